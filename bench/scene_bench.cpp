// Scene loading against the libraries a user would pick instead, lib3ds and assimp, on the same
// generated files: a textured torus of 5,000 vertices in one object, one of 51,200 vertices in
// four objects (a Face list holds at most 65,535 faces), and a scene as a modeller saves it:
// 32 small objects under five materials, a light and a camera, a keyframer section with tracks
// for every object, and chunks that the loader does not list, some 570 chunks in all. And files
// shaped like a game's real 3D Studio data (see the real-like files below), from 1 KB to 300 KB,
// loaded once in a folder that holds the maps they name and once in one that does not.
// scene_load also decodes the texture maps into its cache, which the peers do not. lib3ds reads
// each file also from memory, through callbacks of our own, so that its time holds no file
// access at all. The set-up checks that all the loaders find the same vertices and faces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "formats/chunk_write.h"
#include "formats/file_write.h"
#include "formats/image_write.h"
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
    std::error_code ignored;
    std::filesystem::remove_all(bench_directory_name(), ignored);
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


// ---- real-like files ----
//
// A game's 3D Studio data, as its statistics go: many small objects whose meshes are open (loose
// quads, short strips and single triangles, about 0.5 faces per vertex, some 1.5 faces per
// chunk), materials with colours and percentages of which about half name a map (.TGA, .RGB,
// .GIF, probed as .PCX), a light or two, a camera and a keyframer track for every node. The
// files run from 1 KB to 300 KB and are the same bytes in two folders: one holding every map
// they name, one holding none of them. lib3ds reads the bytes from memory.

enum { REAL_LIKE_FILES = 8, REAL_LIKE_MAP_POOL = 24 };
const int REAL_LIKE_KILOBYTES[REAL_LIKE_FILES] = {1, 2, 5, 12, 26, 59, 133, 300};

// A small generator of our own, so that the files are the same bytes everywhere.
struct BenchRandom {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u, state >> 8; }
    int below(int n) { return int(next() % uint32_t(n)); }
    float unit() { return float(next() & 0xFFFF) / 65536.0f; }
};

// A map of the pool: its name as the material gives it (the PCX file has the same stem) and its
// size.
std::string real_like_map_name(int k) {
    static const char* const stems[] = {"WALL", "FLOOR", "ROOF", "METAL", "WOOD", "ROCK", "GRASS", "SIGN"};
    static const char* const extensions[] = {".TGA", ".RGB", ".GIF"};
    return std::string(stems[k % 8]) + std::to_string(k / 8 + 1) + extensions[k % 3];
}
std::string real_like_pcx_name(int k) {
    const std::string name = real_like_map_name(k);
    return name.substr(0, name.find('.')) + ".PCX";
}
int real_like_map_width(int k) { return 32 << (k % 4); }        // 32 to 256
int real_like_map_height(int k) { return 32 << (k / 3 % 3); }   // 32 to 128

struct RealLikeMesh {
    std::vector<float> xyz, uv;
    std::vector<uint16_t> faces;
};

// Appends a patch: a quad (4 vertices, 2 faces), a strip of two quads (6, 4) or a triangle (3, 1).
void add_patch(RealLikeMesh& m, BenchRandom& random) {
    const int kind = random.below(20);   // 13 quads, 4 strips, 3 triangles in 20
    const int columns = kind < 13 ? 2 : kind < 17 ? 3 : 0;
    const uint16_t first = uint16_t(m.xyz.size() / 3);
    const float x = random.unit() * 100, y = random.unit() * 100, z = random.unit() * 20;
    if (columns == 0) {
        for (int i = 0; i < 3; ++i) {
            m.xyz.insert(m.xyz.end(), {x + float(i), y + float(i * i), z});
            m.uv.insert(m.uv.end(), {float(i) * 0.5f, random.unit()});
        }
        m.faces.insert(m.faces.end(), {first, uint16_t(first + 1), uint16_t(first + 2)});
        return;
    }
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < columns; ++c) {
            m.xyz.insert(m.xyz.end(), {x + float(c) * 4, y + float(row) * 4, z + random.unit()});
            m.uv.insert(m.uv.end(), {float(c) / float(columns - 1), float(row)});
        }
    for (int c = 0; c + 1 < columns; ++c) {
        const uint16_t a = uint16_t(first + c), b = uint16_t(a + 1), d = uint16_t(a + columns), e = uint16_t(d + 1);
        m.faces.insert(m.faces.end(), {a, b, e, a, e, d});
    }
}

struct RealLikeObject {
    std::string name;
    RealLikeMesh mesh;
    std::vector<int> materials;   // one or two; the faces are split between them
};

struct RealLikeFile {
    std::vector<int> materialMaps;    // per material: its map in the pool, or -1 for none
    std::vector<RealLikeObject> objects;
    int lights;
};

// Objects are added until the file's estimated size reaches its target.
RealLikeFile plan_real_like_file(int kilobytes, uint32_t seed) {
    BenchRandom random = {seed};
    RealLikeFile plan;
    const long target = long(kilobytes) * 1024;
    long size = 400;
    while (size < target) {
        RealLikeObject object;
        object.name = "Obj" + std::to_string(plan.objects.size());
        const int patches = kilobytes < 2 ? 1 + random.below(2) : 3 + random.below(18);
        for (int p = 0; p < patches; ++p)
            add_patch(object.mesh, random);
        size += 330 + long(object.mesh.xyz.size() / 3) * 20 + long(object.mesh.faces.size() / 3) * 14;
        plan.objects.push_back(object);
    }
    const int materials = std::min(24, 1 + int(plan.objects.size()) / 8);
    for (int k = 0; k < materials; ++k)
        plan.materialMaps.push_back(random.below(2) ? random.below(REAL_LIKE_MAP_POOL) : -1);
    for (RealLikeObject& object : plan.objects) {
        object.materials.push_back(random.below(materials));
        if (random.below(5) == 0)
            object.materials.push_back(random.below(materials));
    }
    plan.lights = 1 + int(plan.objects.size()) / 40;
    return plan;
}

std::string real_like_material_name(int k) { return "MAT" + std::to_string(k); }

void write_real_like_material(ChunkWriter* w, int k, int map) {
    chunk_begin(w, CHUNK_MATERIAL);
    chunk_material_name(w, real_like_material_name(k).c_str());
    for (uint16_t colour : {CHUNK_AMBIENT, CHUNK_DIFFUSE, CHUNK_SPECULAR}) {
        chunk_begin(w, colour);
        chunk_rgb_byte(w, uint8_t(20 * k), 100, uint8_t(200 - 5 * k));
        chunk_end(w);
    }
    write_unlisted_percent(w, 0xA040, 20);  // shininess
    write_unlisted_percent(w, 0xA041, 10);  // shininess strength
    write_unlisted_percent(w, 0xA050, 0);   // transparency
    write_unlisted_u32(w, 0xA100, 3);       // shading: a word, written as the modeller pads it
    if (map >= 0) {
        chunk_begin(w, CHUNK_TEXTURE_MAP);
        write_unlisted_percent(w, 0x0030, 100);   // the map's strength, as a bare percentage
        chunk_begin(w, CHUNK_MAP_FILENAME);
        chunk_name(w, real_like_map_name(map).c_str());
        chunk_end(w);
        chunk_end(w);
    }
    chunk_end(w);
}

// Object Block { Tri-Mesh { Vertex list, [Mappings list], Matrix, Face list { Face material per
// material, Smoothings } } }.
void write_real_like_object(ChunkWriter* w, const RealLikeObject& object) {
    const RealLikeMesh& m = object.mesh;
    const uint16_t faceCount = uint16_t(m.faces.size() / 3);
    chunk_begin_object(w, object.name.c_str());
    chunk_begin(w, CHUNK_TRIMESH);
    chunk_vertices(w, m.xyz.data(), uint16_t(m.xyz.size() / 3));
    chunk_mappings(w, m.uv.data(), uint16_t(m.uv.size() / 2));
    const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, origin[3] = {0, 0, 0};
    chunk_matrix(w, axes, origin);
    chunk_begin_faces(w, m.faces.data(), faceCount);
    const size_t parts = object.materials.size();
    for (size_t part = 0; part < parts; ++part) {
        std::vector<uint16_t> named;
        for (uint16_t f = uint16_t(part); f < faceCount; f = uint16_t(f + parts))
            named.push_back(f);
        chunk_face_material(w, real_like_material_name(object.materials[part]).c_str(), named.data(),
                            uint16_t(named.size()));
    }
    std::vector<uint32_t> smoothing(faceCount, 1);
    chunk_smoothings(w, smoothing.data(), smoothing.size());
    chunk_end(w);
    chunk_end(w);
    chunk_end(w);
}

std::vector<uint8_t> write_real_like_file(const RealLikeFile& plan, long* chunks) {
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    write_unlisted_u32(&w, 0x0002, 3);  // file version
    chunk_begin(&w, CHUNK_EDITOR);
    write_unlisted_u32(&w, 0x3D3E, 3);  // mesh version
    chunk_begin(&w, 0x0100);            // master scale
    chunk_float(&w, 1);
    chunk_end(&w);
    for (size_t k = 0; k < plan.materialMaps.size(); ++k)
        write_real_like_material(&w, int(k), plan.materialMaps[k]);
    for (const RealLikeObject& object : plan.objects)
        write_real_like_object(&w, object);
    for (int k = 0; k < plan.lights; ++k) {
        chunk_begin_object(&w, ("Light" + std::to_string(k)).c_str());
        chunk_begin_light(&w, float(k) * 50, 100, 100);
        chunk_rgb_float(&w, 1, 1, 0.9f);
        chunk_end(&w);
        chunk_end(&w);
    }
    chunk_begin_object(&w, "Camera01");
    const float eye[3] = {0, -200, 80}, target[3] = {50, 50, 0};
    chunk_camera(&w, eye, target, 0, 35);
    chunk_end(&w);
    chunk_end(&w);

    chunk_begin(&w, CHUNK_KEYFRAMER);
    chunk_frames(&w, 0, 100);
    uint16_t number = 0;
    for (const RealLikeObject& object : plan.objects) {
        chunk_begin(&w, CHUNK_OBJECT_TRACK);
        chunk_object_number(&w, number++);
        chunk_track_name(&w, object.name.c_str(), 0x4000, 0, 0xFFFF);
        chunk_pivot(&w, 0, 0, 0);
        chunk_key_track(&w, CHUNK_POSITION_KEYS, {{0, 0, {}, {0, 0, 0}, ""}});
        chunk_key_track(&w, CHUNK_ROTATION_KEYS, {{0, 0, {}, {0, 0, 0, 1}, ""}});
        chunk_key_track(&w, CHUNK_SCALE_KEYS, {{0, 0, {}, {1, 1, 1}, ""}});
        chunk_end(&w);
    }
    write_real_track(&w, 0xB003, number, "Camera01", 0);  // camera track
    chunk_end(&w);
    chunk_end(&w);
    *chunks = long(w.chunksWritten);
    return chunk_finish(&w);
}

struct RealLikeBench {
    bool written = false, agreed = false;
    std::vector<uint8_t> bytes[REAL_LIKE_FILES];
    long vertices[REAL_LIKE_FILES], faces[REAL_LIKE_FILES], chunks[REAL_LIKE_FILES];
};
RealLikeBench realLike;

const char* const REAL_LIKE_FOLDERS[2] = {"maps_absent", "maps_present"};

std::string real_like_file_name(int i) { return "level" + std::to_string(i) + ".3ds"; }

// Writes the files into both folders and the pool's maps into the one that holds them, then
// checks that scene_load and lib3ds agree on every file's vertices and faces.
bool prepare_real_like(benchmark::State& state, int i) {
    if (!realLike.written) {
        realLike.written = true;
        realLike.agreed = true;
        const std::string top = bench_directory();
        for (const char* folder : REAL_LIKE_FOLDERS)
            if (mkdir((top + "/" + folder).c_str(), 0755) != 0)
                std::abort();
        std::vector<uint8_t> palette(768, 0);
        for (int k = 0; k < REAL_LIKE_MAP_POOL; ++k) {
            const int width = real_like_map_width(k), height = real_like_map_height(k);
            std::vector<uint8_t> texels(size_t(width) * size_t(height));
            for (size_t t = 0; t < texels.size(); ++t)
                texels[t] = uint8_t(t * 7 / size_t(width) + size_t(k));
            if (!file_write_bytes((top + "/maps_present/" + real_like_pcx_name(k)).c_str(),
                                  image_write_pcx(texels.data(), width, height, palette.data())))
                std::abort();
        }
        for (int f = 0; f < REAL_LIKE_FILES; ++f) {
            const RealLikeFile plan = plan_real_like_file(REAL_LIKE_KILOBYTES[f], 1000u + uint32_t(f));
            realLike.bytes[f] = write_real_like_file(plan, &realLike.chunks[f]);
            realLike.vertices[f] = realLike.faces[f] = 0;
            for (const RealLikeObject& object : plan.objects) {
                realLike.vertices[f] += long(object.mesh.xyz.size() / 3);
                realLike.faces[f] += long(object.mesh.faces.size() / 3);
            }
            for (const char* folder : REAL_LIKE_FOLDERS)
                if (!file_write_bytes((top + "/" + folder + "/" + real_like_file_name(f)).c_str(), realLike.bytes[f]))
                    std::abort();
            long v[2], faces[2];
            InBenchDirectory here;
            counts_ondrelle((std::string(REAL_LIKE_FOLDERS[1]) + "/" + real_like_file_name(f)).c_str(), &v[0], &faces[0]);
            counts_lib3ds(lib3ds_from_memory(realLike.bytes[f]), &v[1], &faces[1]);
            for (int k = 0; k < 2; ++k)
                realLike.agreed = realLike.agreed && v[k] == realLike.vertices[f] && faces[k] == realLike.faces[f];
        }
    }
    if (!realLike.agreed)
        state.SkipWithError("the loaders disagree on a real-like file's vertices or faces");
    state.SetLabel(std::to_string(realLike.vertices[i]) + " vertices, " + std::to_string(realLike.faces[i]) +
                   " faces, " + std::to_string(realLike.chunks[i]) + " chunks, " +
                   std::to_string(realLike.bytes[i].size()) + " bytes");
    return realLike.agreed;
}

// Arguments: the file, then 1 when its folder holds the maps it names.
void BM_scene_load_real_like(benchmark::State& state) {
    const int i = int(state.range(0));
    if (!prepare_real_like(state, i))
        return;
    InBenchDirectory here;
    if (chdir(REAL_LIKE_FOLDERS[state.range(1)]) != 0)
        std::abort();
    const std::string name = real_like_file_name(i);
    for (auto _ : state) {
        Scene scene = {};
        scene_load(&scene, name.c_str());
        benchmark::DoNotOptimize(scene.vertices);
        scene_free(&scene);
    }
}
BENCHMARK(BM_scene_load_real_like)
    ->ArgsProduct({benchmark::CreateDenseRange(0, REAL_LIKE_FILES - 1, 1), {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_scene_lib3ds_memory_real_like(benchmark::State& state) {
    const int i = int(state.range(0));
    if (!prepare_real_like(state, i))
        return;
    for (auto _ : state) {
        Lib3dsFile* scene = lib3ds_from_memory(realLike.bytes[i]);
        benchmark::DoNotOptimize(scene);
        lib3ds_file_free(scene);
    }
}
BENCHMARK(BM_scene_lib3ds_memory_real_like)->DenseRange(0, REAL_LIKE_FILES - 1, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
