#pragma once
// Shared by the scene loader tests: a scratch working directory, fixtures built with the chunk
// writer, texture maps as PCX files, and the dump switches reset after every test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/chunk_write.h"
#include "formats/image_write.h"
#include "res/res.h"
#include "scene3ds/scene.h"
#include "scene3ds/scene_dump.h"
#include "scratch_dir.h"

using SceneBytes = std::vector<uint8_t>;

// Main { Object Mesh { whatever fill writes } }.
inline SceneBytes scene_file(const std::function<void(ChunkWriter*)>& fill) {
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    chunk_begin(&w, CHUNK_EDITOR);
    fill(&w);
    chunk_end(&w);
    chunk_end(&w);
    return chunk_finish(&w);
}

inline ChunkMesh mesh_of(std::vector<float> xyz, std::vector<uint16_t> faces = {},
                         std::vector<float> uv = {}, std::string material = "") {
    ChunkMesh mesh;
    mesh.xyz = std::move(xyz);
    mesh.faces = std::move(faces);
    mesh.uv = std::move(uv);
    mesh.material = std::move(material);
    return mesh;
}

// The texel value a test map holds at (s, t): distinct per map through its seed.
inline uint8_t map_texel(int seed, int s, int t) { return uint8_t(1 + (seed * 31 + s * 7 + t * 3) % 190); }

inline void set_dump_switches(bool dump, bool trace, bool unknown, bool terse, bool hex) {
    dumpEnabled = dump;
    traceEnabled = trace;
    listUnknownChunks = unknown;
    terseDump = terse;
    hexDumpUnknown = hex;
}

// Each test runs in a scratch directory of its own as the working directory, where the loader
// finds scenes and maps by their resource names.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!res_initialised())
            res_init();
    }
    void TearDown() override {
        scene_free(&scene);
        set_dump_switches(false, false, false, false, false);
        scene_keep_material_summary(false);
    }

    // Writes bytes to a path under the scratch directory, making its directories.
    static void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
        write_test_file(path, bytes);
    }

    void load(const SceneBytes& bytes) {
        write_file("scene.3ds", bytes);
        scene_load(&scene, "scene.3ds");
    }

    // Loads with the summary kept; the materials in file order.
    std::vector<SceneMaterialSummary> load_materials(const SceneBytes& bytes) {
        scene_keep_material_summary(true);
        load(bytes);
        const SceneMaterialSummary* first;
        int32_t count = scene_material_summary(&first);
        return std::vector<SceneMaterialSummary>(first, first + count);
    }

    // Everything the load prints on the standard output.
    std::string load_printed(const SceneBytes& bytes) {
        write_file("scene.3ds", bytes);
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        scene_load(&scene, "scene.3ds");
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // A PCX map of width x height whose texels follow map_texel(seed).
    void write_map(const std::string& name, int width, int height, int seed) {
        std::vector<uint8_t> pixels(size_t(width) * size_t(height));
        for (int t = 0; t < height; ++t)
            for (int s = 0; s < width; ++s)
                pixels[size_t(t) * size_t(width) + size_t(s)] = map_texel(seed, s, t);
        std::vector<uint8_t> palette(768, 0);
        write_file(name, image_write_pcx(pixels.data(), width, height, palette.data()));
    }

    ScratchDir scratchDir{"scene_test", true};
    const std::string scratch = scratchDir.path();
    Scene scene = {};
};
