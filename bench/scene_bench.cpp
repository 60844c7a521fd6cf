// Scene loading against the libraries a user would pick instead, lib3ds and assimp, on the same
// generated files: a textured torus of 5,000 vertices in one object, one of 51,200 vertices in
// four objects (a Face list holds at most 65,535 faces), and a scene as a modeller saves it:
// 32 small objects under five materials, a light and a camera, a keyframer section with tracks
// for every object, and chunks that the loader does not list, some 570 chunks in all.
// scene_load also decodes the texture maps into its cache, which the peers do not. lib3ds reads
// each file also from memory, through callbacks of our own, so that its time holds no file
// access at all. The set-up checks that all the loaders find the same vertices and faces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/mesh.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chunk_write.h"
#include "file_write.h"
#include "image_write.h"
#include "res/res.h"
#include "scene3ds/scene.h"

namespace {

struct BenchScene {
    const char* file;
    std::function<void(ChunkWriter*)> write;  // the chunks inside Object Mesh and after it
    long vertices, faces;                      // what every loader must find
    bool checked;
    bool agreed;
    std::vector<uint8_t> bytes;                // the file, for the readers from memory
};

// A torus of rings x segments vertices, 10 units across its ring, moved by (dx, dy).
struct Torus {
    std::vector<float> xyz, uv;
    std::vector<uint16_t> faces, all;
};

// Every vertex is shared by six faces, as in a modelled mesh; the indices wrap.
Torus make_torus(int rings, int segments, float dx, float dy, float scale) {
    Torus t;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            double a = 2 * M_PI * r / rings, b = 2 * M_PI * s / segments;
            t.xyz.push_back(scale * float((10 + 3 * std::cos(b)) * std::cos(a)) + dx);
            t.xyz.push_back(scale * float((10 + 3 * std::cos(b)) * std::sin(a)) + dy);
            t.xyz.push_back(scale * float(3 * std::sin(b)));
            t.uv.push_back(float(r) / float(rings));
            t.uv.push_back(float(s) / float(segments));
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            uint16_t here = uint16_t(r * segments + s), right = uint16_t(r * segments + (s + 1) % segments);
            uint16_t down = uint16_t((r + 1) % rings * segments + s);
            uint16_t diagonal = uint16_t((r + 1) % rings * segments + (s + 1) % segments);
            t.faces.insert(t.faces.end(), {here, right, diagonal, here, diagonal, down});
        }
    for (size_t f = 0; f < t.faces.size() / 3; ++f)
        t.all.push_back(uint16_t(f));
    return t;
}

// Object Block { Tri-Mesh { Vertex list, Mappings list, [Matrix], Face list { Face material,
// Smoothings } } }.
void write_torus_object(ChunkWriter* w, const char* name, const Torus& t, const char* material, bool matrix) {
    std::vector<uint32_t> smoothing(t.all.size(), 1);
    chunk_begin_object(w, name);
    chunk_begin(w, CHUNK_TRIMESH);
    chunk_vertices(w, t.xyz.data(), uint16_t(t.xyz.size() / 3));
    chunk_mappings(w, t.uv.data(), uint16_t(t.uv.size() / 2));
    if (matrix) {
        const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, origin[3] = {0, 0, 0};
        chunk_matrix(w, axes, origin);
    }
    chunk_begin_faces(w, t.faces.data(), uint16_t(t.all.size()));
    chunk_face_material(w, material, t.all.data(), uint16_t(t.all.size()));
    chunk_smoothings(w, smoothing.data(), smoothing.size());
    chunk_end(w);
    chunk_end(w);
    chunk_end(w);
}

void write_tori(ChunkWriter* w, int objects, int rings, int segments) {
    chunk_begin(w, CHUNK_EDITOR);
    chunk_material(w, "Skin", CHUNK_TEXTURE_MAP, "SKIN.PCX");
    for (int k = 0; k < objects; ++k)
        write_torus_object(w, k ? "Part" : "Object01", make_torus(rings, segments, float(k) * 30, 0, 1), "Skin",
                           false);
    chunk_end(w);
}

// Chunks that the loader does not list, with the payloads a modeller writes.
void write_unlisted_u32(ChunkWriter* w, uint16_t id, uint32_t value) {
    chunk_begin(w, id);
    chunk_u32(w, value);
    chunk_end(w);
}

void write_unlisted_percent(ChunkWriter* w, uint16_t id, uint16_t percent) {
    chunk_begin(w, id);
    chunk_begin(w, 0x0030);  // a percentage as a word
    chunk_u16(w, percent);
    chunk_end(w);
    chunk_end(w);
}

enum { REAL_OBJECTS = 32, REAL_RINGS = 12, REAL_SEGMENTS = 16, REAL_KEYS = 4 };
const char* const REAL_MATERIALS[] = {"Brick", "Wood", "Chrome", "Paint", "Rubber"};

void write_real_material(ChunkWriter* w, int k) {
    static const uint16_t containers[] = {CHUNK_TEXTURE_MAP, CHUNK_TEXTURE_MAP, CHUNK_REFLECTION_MAP, 0, 0};
    static const char* const maps[] = {"BRICK.TGA", "WOOD.TGA", "CHROME.TGA", "", ""};
    chunk_begin(w, CHUNK_MATERIAL);
    chunk_material_name(w, REAL_MATERIALS[k]);
    for (uint16_t colour : {CHUNK_AMBIENT, CHUNK_DIFFUSE, CHUNK_SPECULAR}) {
        chunk_begin(w, colour);
        chunk_rgb_byte(w, uint8_t(40 * k), 128, uint8_t(255 - 40 * k));
        chunk_end(w);
    }
    write_unlisted_percent(w, 0xA040, 30);  // shininess
    write_unlisted_percent(w, 0xA050, 0);   // transparency
    if (containers[k])
        chunk_map(w, containers[k], maps[k]);
    chunk_end(w);
}

void write_real_track(ChunkWriter* w, uint16_t container, uint16_t number, const char* name, int k) {
    std::vector<ChunkKey> position, rotation, scale;
    for (int i = 0; i < REAL_KEYS; ++i) {
        const uint16_t frame = uint16_t(25 * i);
        position.push_back({frame, uint16_t(i ? 0 : 1), i ? std::vector<float>{} : std::vector<float>{0.5f},
                            {float(k), float(i), 0}, ""});
        rotation.push_back({frame, 0, {}, {float(i) * 0.5f, 0, 0, 1}, ""});
        scale.push_back({frame, 0, {}, {1, 1, 1}, ""});
    }
    chunk_begin(w, container);
    chunk_object_number(w, number);
    chunk_track_name(w, name, 0x4000, 0, 0xFFFF);
    if (container == CHUNK_OBJECT_TRACK)
        chunk_pivot(w, 0, 0, 0);
    chunk_key_track(w, CHUNK_POSITION_KEYS, position);
    if (container == CHUNK_OBJECT_TRACK) {
        chunk_key_track(w, CHUNK_ROTATION_KEYS, rotation);
        chunk_key_track(w, CHUNK_SCALE_KEYS, scale);
    }
    if (container == 0xB003) {  // camera track
        chunk_key_track(w, CHUNK_FOV_KEYS, {{0, 0, {}, {45}, ""}});
        chunk_key_track(w, CHUNK_ROLL_KEYS, {{0, 0, {}, {0}, ""}});
    }
    chunk_end(w);
}

void write_real_scene(ChunkWriter* w) {
    write_unlisted_u32(w, 0x0002, 3);  // file version
    chunk_begin(w, CHUNK_EDITOR);
    write_unlisted_u32(w, 0x3D3E, 3);  // mesh version
    chunk_begin(w, 0x0100);            // master scale
    chunk_float(w, 1);
    chunk_end(w);
    for (int k = 0; k < 5; ++k)
        write_real_material(w, k);
    for (int k = 0; k < REAL_OBJECTS; ++k) {
        const std::string name = k ? "Part" + std::to_string(k) : "Object01";
        write_torus_object(w, name.c_str(), make_torus(REAL_RINGS, REAL_SEGMENTS, float(k % 8) * 30, float(k / 8) * 30, 0.5f),
                           REAL_MATERIALS[k % 5], true);
    }
    chunk_begin_object(w, "Light01");
    chunk_begin_light(w, 0, 100, 100);
    chunk_rgb_float(w, 1, 1, 0.9f);
    chunk_end(w);
    chunk_end(w);
    chunk_begin_object(w, "Camera01");
    const float eye[3] = {0, -200, 80}, target[3] = {100, 50, 0};
    chunk_camera(w, eye, target, 0, 35);
    chunk_end(w);
    chunk_end(w);

    chunk_begin(w, CHUNK_KEYFRAMER);
    chunk_begin(w, 0xB00A);  // keyframer header: revision, name, length
    chunk_u16(w, 5);
    chunk_name(w, "MAXSCENE");
    chunk_u32(w, 100);
    chunk_end(w);
    chunk_frames(w, 0, 100);
    for (int k = 0; k < REAL_OBJECTS; ++k) {
        const std::string name = k ? "Part" + std::to_string(k) : "Object01";
        write_real_track(w, CHUNK_OBJECT_TRACK, uint16_t(k), name.c_str(), k);
    }
    write_real_track(w, 0xB005, REAL_OBJECTS, "Light01", 0);       // point light track
    write_real_track(w, 0xB003, REAL_OBJECTS + 1, "Camera01", 0);  // camera track
    chunk_end(w);
}

BenchScene benchScenes[] = {
    {"small.3ds", [](ChunkWriter* w) { write_tori(w, 1, 50, 100); }, 5000, 10000, false, false, {}},
    {"large.3ds", [](ChunkWriter* w) { write_tori(w, 4, 100, 128); }, 51200, 102400, false, false, {}},
    {"real.3ds", write_real_scene, REAL_OBJECTS * REAL_RINGS * REAL_SEGMENTS,
     2 * REAL_OBJECTS * REAL_RINGS * REAL_SEGMENTS, false, false, {}},
};

struct BenchMap {
    const char* name;
    int width, height;
};
const BenchMap BENCH_MAPS[] = {{"SKIN.PCX", 128, 128}, {"BRICK.PCX", 64, 64}, {"WOOD.PCX", 128, 64}, {"CHROME.PCX", 64, 32}};

std::string& bench_directory_name() {
    static std::string directory;
    return directory;
}

void remove_bench_directory() {
    for (const BenchScene& bench : benchScenes)
        std::remove((bench_directory_name() + "/" + bench.file).c_str());
    for (const BenchMap& map : BENCH_MAPS)
        std::remove((bench_directory_name() + "/" + map.name).c_str());
    rmdir(bench_directory_name().c_str());
}

const char* bench_directory() {
    std::string& directory = bench_directory_name();
    if (directory.empty()) {
        char pattern[] = "/tmp/ondrelle_scene_bench_XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        directory = pattern;
        std::atexit(remove_bench_directory);
    }
    return directory.c_str();
}

void write_bench_scene(BenchScene& bench) {
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    bench.write(&w);
    chunk_end(&w);
    bench.bytes = chunk_finish(&w);
    std::string path = std::string(bench_directory()) + "/" + bench.file;
    if (!file_write_bytes(path.c_str(), bench.bytes))
        std::abort();

    std::vector<uint8_t> palette(768, 0);
    for (const BenchMap& map : BENCH_MAPS) {
        std::vector<uint8_t> texels(size_t(map.width) * size_t(map.height));
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t(i / size_t(map.width) ^ i % size_t(map.width));
        if (!file_write_bytes((std::string(bench_directory()) + "/" + map.name).c_str(),
                              image_write_pcx(texels.data(), map.width, map.height, palette.data())))
            std::abort();
    }
}

// Runs the benchmark's body with the scene's directory as the working directory, where
// scene_load finds the scene and its map by their resource names.
struct InBenchDirectory {
    int home = open(".", O_RDONLY | O_DIRECTORY);
    InBenchDirectory() {
        if (home < 0 || chdir(bench_directory()) != 0)
            std::abort();
    }
    ~InBenchDirectory() {
        if (fchdir(home) != 0)
            std::abort();
        close(home);
    }
};

// lib3ds's reader over a file held in memory.
struct MemoryStream {
    const std::vector<uint8_t>* bytes;
    long pos;
};

Lib3dsBool memory_error(void*) { return LIB3DS_FALSE; }

long memory_seek(void* self, long offset, Lib3dsIoSeek origin) {
    MemoryStream* stream = static_cast<MemoryStream*>(self);
    const long size = long(stream->bytes->size());
    long target = origin == LIB3DS_SEEK_SET ? offset : origin == LIB3DS_SEEK_CUR ? stream->pos + offset : size + offset;
    if (target < 0 || target > size)
        return -1;
    stream->pos = target;
    return 0;
}

long memory_tell(void* self) { return static_cast<MemoryStream*>(self)->pos; }

size_t memory_read(void* self, void* buffer, size_t size) {
    MemoryStream* stream = static_cast<MemoryStream*>(self);
    size_t left = stream->bytes->size() - size_t(stream->pos);
    size = std::min(size, left);
    std::memcpy(buffer, stream->bytes->data() + stream->pos, size);
    stream->pos += long(size);
    return size;
}

size_t memory_write(void*, const void*, size_t) { return 0; }

Lib3dsFile* lib3ds_from_memory(const std::vector<uint8_t>& bytes) {
    MemoryStream stream = {&bytes, 0};
    Lib3dsIo* io = lib3ds_io_new(&stream, memory_error, memory_seek, memory_tell, memory_read, memory_write);
    Lib3dsFile* scene = lib3ds_file_new();
    if (!lib3ds_file_read(scene, io)) {
        lib3ds_file_free(scene);
        scene = nullptr;
    }
    lib3ds_io_free(io);
    return scene;
}

void counts_ondrelle(const char* file, long* vertices, long* faces) {
    Scene scene = {};
    scene_load(&scene, file);
    *vertices = scene.vertexCount;
    *faces = scene.faceCount;
    scene_free(&scene);
}

void counts_lib3ds(Lib3dsFile* scene, long* vertices, long* faces) {
    *vertices = *faces = 0;
    if (!scene)
        return;
    for (Lib3dsMesh* mesh = scene->meshes; mesh; mesh = mesh->next) {
        *vertices += long(mesh->points);
        *faces += long(mesh->faces);
    }
    lib3ds_file_free(scene);
}

// assimp's 3D Studio importer gives every face its own three vertices; the shared vertices are
// the distinct positions of each mesh.
void counts_assimp(const char* file, long* vertices, long* faces) {
    *vertices = *faces = 0;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file, 0);
    if (!scene)
        return;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        std::set<std::tuple<float, float, float>> positions;
        for (unsigned i = 0; i < mesh->mNumVertices; ++i)
            positions.insert({mesh->mVertices[i].x, mesh->mVertices[i].y, mesh->mVertices[i].z});
        *vertices += long(positions.size());
        *faces += long(mesh->mNumFaces);
    }
}

// Writes the scene once and checks that the loaders agree on it; false skips the run.
bool prepare(benchmark::State& state, BenchScene& bench) {
    if (!bench.checked) {
        bench.checked = true;
        write_bench_scene(bench);
        InBenchDirectory here;
        long v[4], f[4];
        counts_ondrelle(bench.file, &v[0], &f[0]);
        counts_lib3ds(lib3ds_file_load(bench.file), &v[1], &f[1]);
        counts_lib3ds(lib3ds_from_memory(bench.bytes), &v[2], &f[2]);
        counts_assimp(bench.file, &v[3], &f[3]);
        bench.agreed = true;
        for (int i = 0; i < 4; ++i)
            bench.agreed = bench.agreed && v[i] == bench.vertices && f[i] == bench.faces;
    }
    if (!bench.agreed)
        state.SkipWithError("the loaders disagree on the scene's vertices or faces");
    state.SetLabel(std::to_string(bench.vertices) + " vertices, " + std::to_string(bench.bytes.size()) + " bytes");
    return bench.agreed;
}

void BM_scene_load(benchmark::State& state) {
    BenchScene& bench = benchScenes[state.range(0)];
    if (!prepare(state, bench))
        return;
    InBenchDirectory here;
    for (auto _ : state) {
        Scene scene = {};
        scene_load(&scene, bench.file);
        benchmark::DoNotOptimize(scene.vertices);
        scene_free(&scene);
    }
}
BENCHMARK(BM_scene_load)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_scene_lib3ds(benchmark::State& state) {
    BenchScene& bench = benchScenes[state.range(0)];
    if (!prepare(state, bench))
        return;
    InBenchDirectory here;
    for (auto _ : state) {
        Lib3dsFile* scene = lib3ds_file_load(bench.file);
        benchmark::DoNotOptimize(scene);
        lib3ds_file_free(scene);
    }
}
BENCHMARK(BM_scene_lib3ds)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_scene_lib3ds_memory(benchmark::State& state) {
    BenchScene& bench = benchScenes[state.range(0)];
    if (!prepare(state, bench))
        return;
    for (auto _ : state) {
        Lib3dsFile* scene = lib3ds_from_memory(bench.bytes);
        benchmark::DoNotOptimize(scene);
        lib3ds_file_free(scene);
    }
}
BENCHMARK(BM_scene_lib3ds_memory)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_scene_assimp(benchmark::State& state) {
    BenchScene& bench = benchScenes[state.range(0)];
    if (!prepare(state, bench))
        return;
    InBenchDirectory here;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(bench.file, 0);
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(BM_scene_assimp)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
