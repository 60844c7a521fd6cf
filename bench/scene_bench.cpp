// Scene loading against the libraries a user would pick instead, lib3ds and assimp, on the same
// generated files: a textured torus of 5,000 vertices in one object, and one of 51,200 vertices
// in four objects (a Face list holds at most 65,535 faces). scene_load also decodes the 128 x 128
// texture map into its cache, which the peers do not. The set-up checks that all three find the
// same vertices and faces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    int objects, rings, segments;  // each object a torus of rings x segments vertices
    bool checked;
    bool agreed;
};

BenchScene benchScenes[] = {
    {"small.3ds", 1, 50, 100, false, false},
    {"large.3ds", 4, 100, 128, false, false},
};

std::string& bench_directory_name() {
    static std::string directory;
    return directory;
}

void remove_bench_directory() {
    for (const char* name : {"small.3ds", "large.3ds", "SKIN.PCX"})
        std::remove((bench_directory_name() + "/" + name).c_str());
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

// A torus with wrapping indices: every vertex is shared by six faces, as in a modelled mesh.
void write_torus(ChunkWriter* w, const char* name, int rings, int segments, float offset) {
    std::vector<float> xyz, uv;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            double a = 2 * M_PI * r / rings, b = 2 * M_PI * s / segments;
            xyz.push_back(float((10 + 3 * std::cos(b)) * std::cos(a)) + offset);
            xyz.push_back(float((10 + 3 * std::cos(b)) * std::sin(a)));
            xyz.push_back(float(3 * std::sin(b)));
            uv.push_back(float(r) / float(rings));
            uv.push_back(float(s) / float(segments));
        }
    std::vector<uint16_t> faces, all;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            uint16_t here = uint16_t(r * segments + s), right = uint16_t(r * segments + (s + 1) % segments);
            uint16_t down = uint16_t((r + 1) % rings * segments + s);
            uint16_t diagonal = uint16_t((r + 1) % rings * segments + (s + 1) % segments);
            faces.insert(faces.end(), {here, right, diagonal, here, diagonal, down});
        }
    for (size_t f = 0; f < faces.size() / 3; ++f)
        all.push_back(uint16_t(f));
    std::vector<uint32_t> smoothing(all.size(), 1);
    chunk_begin_object(w, name);
    chunk_begin(w, CHUNK_TRIMESH);
    chunk_vertices(w, xyz.data(), uint16_t(xyz.size() / 3));
    chunk_mappings(w, uv.data(), uint16_t(uv.size() / 2));
    chunk_begin_faces(w, faces.data(), uint16_t(all.size()));
    chunk_face_material(w, "Skin", all.data(), uint16_t(all.size()));
    chunk_smoothings(w, smoothing.data(), smoothing.size());
    chunk_end(w);
    chunk_end(w);
    chunk_end(w);
}

void write_bench_scene(const BenchScene& bench) {
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    chunk_begin(&w, CHUNK_EDITOR);
    chunk_material(&w, "Skin", CHUNK_TEXTURE_MAP, "SKIN.PCX");
    for (int k = 0; k < bench.objects; ++k)
        write_torus(&w, k ? "Part" : "Object01", bench.rings, bench.segments, float(k) * 30);
    chunk_end(&w);
    chunk_end(&w);
    std::string path = std::string(bench_directory()) + "/" + bench.file;
    if (!file_write_bytes(path.c_str(), chunk_finish(&w)))
        std::abort();

    std::vector<uint8_t> texels(128 * 128), palette(768, 0);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i / 128 ^ i % 128);
    if (!file_write_bytes((std::string(bench_directory()) + "/SKIN.PCX").c_str(),
                          image_write_pcx(texels.data(), 128, 128, palette.data())))
        std::abort();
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

void counts_ondrelle(const char* file, long* vertices, long* faces) {
    Scene scene = {};
    scene_load(&scene, file);
    *vertices = scene.vertexCount;
    *faces = scene.faceCount;
    scene_free(&scene);
}

void counts_lib3ds(const char* file, long* vertices, long* faces) {
    *vertices = *faces = 0;
    Lib3dsFile* scene = lib3ds_file_load(file);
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

// Writes the scene once and checks that the three loaders agree on it; false skips the run.
bool prepare(benchmark::State& state, BenchScene& bench) {
    if (!bench.checked) {
        bench.checked = true;
        write_bench_scene(bench);
        InBenchDirectory here;
        long expected = long(bench.objects) * bench.rings * bench.segments;
        long v[3], f[3];
        counts_ondrelle(bench.file, &v[0], &f[0]);
        counts_lib3ds(bench.file, &v[1], &f[1]);
        counts_assimp(bench.file, &v[2], &f[2]);
        bench.agreed = true;
        for (int i = 0; i < 3; ++i)
            bench.agreed = bench.agreed && v[i] == expected && f[i] == 2 * expected;
    }
    if (!bench.agreed)
        state.SkipWithError("the loaders disagree on the scene's vertices or faces");
    state.SetLabel(std::to_string(long(bench.objects) * bench.rings * bench.segments) + " vertices");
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
BENCHMARK(BM_scene_load)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_scene_lib3ds)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_scene_assimp)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
