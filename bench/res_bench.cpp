// Loose lookups that ignore case, where they add up: a scene of 20,000 materials, each naming a
// texture map that is missing, in a folder of 3,000 files. Every missing map is looked for in
// both of the loader's passes, and every lookup that is not found as written searches the
// folder's listing. Measured with the listings read for every lookup, and held for the load
// (read once); the same scene in a folder that holds only it is the peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/chunk_write.h"
#include "formats/file_write.h"
#include "res/res.h"
#include "scene3ds/scene.h"

namespace {

const int MATERIALS = 20000;
const int FOLDER_FILES = 3000;
const char* const SCENE_FILE = "many.3ds";

std::vector<uint8_t> many_materials_scene() {
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    chunk_begin(&w, CHUNK_EDITOR);
    char name[16], map[16];
    for (int k = 0; k < MATERIALS; ++k) {
        std::snprintf(name, sizeof name, "M%05d", k);
        std::snprintf(map, sizeof map, "MAP%05d.TGA", k);
        chunk_material(&w, name, CHUNK_TEXTURE_MAP, map);
    }
    ChunkMesh mesh;
    mesh.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.faces = {0, 1, 2};
    mesh.material = "M00000";
    chunk_mesh_object(&w, "Object01", mesh);
    chunk_end(&w);
    chunk_end(&w);
    return chunk_finish(&w);
}

// A scratch folder holding the scene and, when crowded, FOLDER_FILES other files.
struct SceneFolder {
    std::string path;
    int files = 0;

    explicit SceneFolder(bool crowded) {
        char pattern[] = "/tmp/ondrelle_res_bench_XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        path = pattern;
        if (!file_write_bytes((path + "/" + SCENE_FILE).c_str(), many_materials_scene()))
            std::abort();
        for (; crowded && files < FOLDER_FILES; ++files)
            if (!file_write_bytes(file_name(files).c_str(), {uint8_t(files)}))
                std::abort();
    }
    ~SceneFolder() {
        for (int i = 0; i < files; ++i)
            std::remove(file_name(i).c_str());
        std::remove((path + "/" + SCENE_FILE).c_str());
        rmdir(path.c_str());
    }
    std::string file_name(int i) const {
        char name[24];
        std::snprintf(name, sizeof name, "/FILE%04d.DAT", i);
        return path + name;
    }
};

const SceneFolder& scene_folder(bool crowded) {
    static const SceneFolder empty(false), full(true);
    return crowded ? full : empty;
}

// Loads the scene in its folder as the working directory; held: the listings for the load.
void load_in(const SceneFolder& folder, bool held) {
    int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(folder.path.c_str()) != 0)
        std::abort();
    if (held)
        res_listings_hold();
    Scene scene = {};
    scene_load(&scene, SCENE_FILE);
    if (held)
        res_listings_release();
    benchmark::DoNotOptimize(scene.materialCount);
    scene_free(&scene);
    if (fchdir(home) != 0)
        std::abort();
    close(home);
}

// Args: crowded folder (0 or 1), listings held (0 or 1).
void BM_res_many_missing_maps(benchmark::State& state) {
    const SceneFolder& folder = scene_folder(state.range(0) != 0);
    for (auto _ : state)
        load_in(folder, state.range(1) != 0);
    state.SetLabel(std::string(state.range(0) ? "3000 files" : "alone") + (state.range(1) ? ", held" : ""));
}
// The unheld load in the crowded folder takes seconds: one iteration tells it.
BENCHMARK(BM_res_many_missing_maps)->Args({1, 0})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_res_many_missing_maps)->Args({0, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace
