// Scene loading: object and vertex runs, centring, faces and their materials, the texture cache
// arrangement, lookups by name, and files that claim more than they hold.
#include "scene_test.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

#include "formats/pack_write.h"
#include "scene3ds/scene_local.h"

namespace {

// Every inner vector is a flat run of x, y, z values. Objects and stored hold one run per object,
// three values to a vertex; centres holds a single triple per object.
struct CentringCase {
    const char* name;
    std::vector<std::vector<float>> objects;  // file vertices of each object
    std::vector<std::vector<float>> centres;
    std::vector<std::vector<float>> stored;   // vertices after negation and centring
};

TEST_F(SceneTest, ObjectsAreNegatedThenCentredEachOnItsOwnVertices) {
    // The first case has y values 0, 0 and 2, with mean 2/3. Negated they are 0, 0 and -2 around
    // -2/3, so the stored values become 2/3, 2/3 and -4/3.
    const float third = 2.0f / 3.0f;
    const CentringCase cases[] = {
        {"one object", {{2, 0, 0, 4, 0, 0, 6, 2, 0}}, {{-4, -third, 0}}, {{2, third, 0, 0, third, 0, -2, -2 * third, 0}}},
        {"two objects", {{10, 0, 0, 12, 0, 0}, {0, 0, 0, 0, 2, 0}},
         {{-11, 0, 0}, {0, -1, 0}},
         {{1, 0, 0, -1, 0, 0}, {0, 1, 0, 0, -1, 0}}},
    };
    // In the second case a centre shared by both objects would be (-5.5, -0.5, 0). The expected
    // (-11, 0, 0) and (0, -1, 0) hold only if each object is averaged over its own vertices.
    for (const CentringCase& c : cases) {
        load(scene_file([&](ChunkWriter* w) {
            for (size_t k = 0; k < c.objects.size(); ++k)
                chunk_mesh_object(w, k ? "Second" : "First", mesh_of(c.objects[k]));
        }));
        EXPECT_EQ(scene.objectCount, int32_t(c.objects.size())) << c.name;
        // The second bound keeps a load that yields too few objects to a failed expectation,
        // instead of reading past the end of scene.objects.
        for (size_t k = 0; k < c.objects.size() && k < size_t(scene.objectCount); ++k) {
            const SceneObject& object = scene.objects[k];
            EXPECT_NEAR(object.posX, c.centres[k][0], 1e-6) << c.name;
            EXPECT_NEAR(object.posY, c.centres[k][1], 1e-6) << c.name;
            EXPECT_NEAR(object.posZ, c.centres[k][2], 1e-6) << c.name;
            EXPECT_EQ(object.vertexCount * 3, int32_t(c.stored[k].size())) << c.name;
            EXPECT_EQ(object.transformCount, object.vertexCount) << c.name;
            for (int32_t i = 0; i < object.vertexCount && size_t(i * 3) < c.stored[k].size(); ++i) {
                EXPECT_NEAR(object.vertices[i].x, c.stored[k][i * 3], 1e-6) << c.name;
                EXPECT_NEAR(object.vertices[i].y, c.stored[k][i * 3 + 1], 1e-6) << c.name;
                EXPECT_NEAR(object.vertices[i].z, c.stored[k][i * 3 + 2], 1e-6) << c.name;
            }
        }
        scene_free(&scene);
    }
}

TEST_F(SceneTest, ObjectRunsFollowEachOtherAndFacesIndexTheWholeScene) {
    std::vector<float> eight(24, 1.0f), four(12, 2.0f);
    load(scene_file([&](ChunkWriter* w) {
        chunk_mesh_object(w, "Box", mesh_of(eight, {0, 1, 2}));
        // An object without a mesh still takes a slot in scene.objects, with no vertices. It sits
        // between the two meshes to show that it does not disturb the runs of the object after it.
        chunk_begin_object(w, "Camera01");
        chunk_end(w);
        chunk_mesh_object(w, "Object01", mesh_of(four, {0, 1, 2, 2, 3, 0}));
    }));
    EXPECT_EQ(scene.vertexCount, 12);
    EXPECT_EQ(scene.faceCount, 3);
    ASSERT_EQ(scene.objectCount, 3);
    EXPECT_STREQ(scene.objects[2].name, "Object01");
    EXPECT_EQ(scene.objects[1].vertexCount, 0);
    // Eight vertices and one face belong to Box, so Object01 starts at vertex 8 and face 1. Its
    // corners are stored as scene indices: 0 becomes 8, 2 becomes 10, and the second face, which
    // begins with corner 2, also starts at 10.
    EXPECT_EQ(scene.objects[2].vertices, scene.vertices + 8);
    EXPECT_EQ(scene.objects[2].faces, scene.faces + 1);
    const SceneFace& first = scene.objects[2].faces[0];
    EXPECT_EQ(first.vertexIndex[0], 8);
    EXPECT_EQ(first.vertexIndex[2], 10);
    EXPECT_EQ(scene.objects[2].faces[1].vertexIndex[0], 10);
    EXPECT_EQ(first.vertex[1], scene.vertices + 9);
    EXPECT_EQ(first.mapType, 0);
    EXPECT_EQ(first.texture, nullptr);

    // After scene_prepare the fields checked here read as zero for every vertex of the scene,
    // those of all objects included, and so does the object's rotation.
    scene_prepare(&scene);
    for (int32_t i = 0; i < scene.vertexCount; ++i) {
        EXPECT_EQ(scene.vertices[i].tz, 0.0f);
        EXPECT_EQ(scene.vertices[i].sx, 0);
        EXPECT_EQ(scene.vertices[i].sy, 0);
    }
    EXPECT_EQ(scene.objects[2].rotY, 0.0f);
}

TEST_F(SceneTest, FindObjectMatchesWholeNamesCaseSensitively) {
    struct Case {
        const char* name;
        std::vector<const char*> names;
        // The result is 0 when nothing matches and also when the first object matches, so a caller
        // cannot tell the two apart from the number alone. The cases pin both meanings, the empty
        // scene included.
        int32_t expected;
    };
    const Case cases[] = {
        {"second of two", {"Box", "Object01"}, 1}, {"the only object", {"Object01"}, 0},
        {"none of that name", {"Box", "Sphere"}, 0}, {"another case", {"Box", "object01"}, 0},
        {"a longer name", {"Box", "Object011"}, 0}, {"no objects", {}, 0},
    };
    for (const Case& c : cases) {
        load(scene_file([&](ChunkWriter* w) {
            for (const char* name : c.names)
                chunk_mesh_object(w, name, mesh_of({1, 2, 3}));
        }));
        EXPECT_EQ(scene_find_object(&scene, "Object01"), c.expected) << c.name;
        scene_free(&scene);
    }
}

TEST_F(SceneTest, SceneWithoutFacesOrMapsHasNoFaceArrayNoCacheAndFreesTwice) {
    load(scene_file([](ChunkWriter* w) { chunk_mesh_object(w, "Dots", mesh_of({1, 2, 3, 4, 5, 6})); }));
    EXPECT_EQ(scene.faces, nullptr);
    EXPECT_EQ(scene.objects[0].faces, nullptr);
    EXPECT_EQ(scene.textureCache, nullptr);
    EXPECT_EQ(scene.textureCacheSize, 0);
    // The first call sets the array pointers to null, which lets the second call pass. The counts
    // are not reset: vertexCount still reads 2 afterwards, so code that runs after a free must not
    // take a count as proof that the array exists.
    scene_free(&scene);
    scene_free(&scene);
    EXPECT_EQ(scene.vertices, nullptr);
    EXPECT_EQ(scene.objects, nullptr);
    EXPECT_EQ(scene.vertexCount, 2);
}

TEST_F(SceneTest, ShortMainChunkAndUnlistedChunksLeaveTheRestReadable) {
    ChunkWriter w;
    // A size of 6 covers just the header itself, so this Main is complete but empty, and the load
    // has to end with every count at 0.
    chunk_header(&w, CHUNK_MAIN, 6);
    load(chunk_finish(&w));
    EXPECT_EQ(scene.objectCount + scene.vertexCount + scene.faceCount + scene.materialCount, 0);
    scene_free(&scene);

    const uint8_t junk[5] = {1, 2, 3, 4, 5};
    load(scene_file([&](ChunkWriter* w2) {
        // The loader has no handler for this type and must step over it by its size. A wrong step
        // would land inside the junk bytes and lose the mesh that follows.
        chunk_raw(w2, 0x1234, junk, sizeof junk);
        chunk_mesh_object(w2, "After", mesh_of({1, 2, 3}));
    }));
    ASSERT_EQ(scene.objectCount, 1);
    EXPECT_STREQ(scene.objects[0].name, "After");
    EXPECT_EQ(scene.vertexCount, 1);
}

TEST_F(SceneTest, MapNamesTakeThePcxExtensionFromTheirFirstDot) {
    struct Case {
        const char* written;
        const char* probed;
    };
    // The name is cut at its first dot, not its last: A.B.C becomes A.PCX and not A.B.PCX. A name
    // without a dot just gets the extension added.
    const Case cases[] = {{"WOOD.TGA", "WOOD.PCX"}, {"FLOOR", "FLOOR.PCX"}, {"A.B.C", "A.PCX"}};
    for (const Case& c : cases) {
        write_map(c.probed, 8, 4, 1);
        auto materials = load_materials(scene_file(
            [&](ChunkWriter* w) { chunk_material(w, "Mat", CHUNK_TEXTURE_MAP, c.written); }));
        EXPECT_EQ(materials.size(), 1u) << c.written;
        // The size was checked with EXPECT so that the loop goes on to the next name; this guard
        // keeps a failed case from indexing an empty vector.
        if (materials.size() == 1) {
            EXPECT_STREQ(materials[0].mapName, c.probed) << c.written;
            EXPECT_EQ(materials[0].mapWidth, 8) << c.written;
        }
        // The cache is counted in whole rows of 256 bytes, so a map 8 wide and 4 high costs 4
        // rows, or 1024 bytes, and not 32.
        EXPECT_EQ(scene.textureCacheSize, 4 * 256) << c.written;
        scene_free(&scene);
    }
}

TEST_F(SceneTest, MapTypeComesFromTheLatestMapContainerAnywhereEarlier) {
    write_map("B.PCX", 4, 4, 1);
    auto inherited = load_materials(scene_file([](ChunkWriter* w) {
        // A.PCX is not written, so this material has no picture to load. Its texture container
        // still sets the current map type to 1, which the bump map of the next material then takes
        // over.
        chunk_material(w, "First", CHUNK_TEXTURE_MAP, "A.GIF");
        chunk_material(w, "Bumpy", CHUNK_BUMP_MAP, "B.GIF");
    }));
    ASSERT_EQ(inherited.size(), 2u);
    EXPECT_EQ(inherited[1].mapType, 1);
    EXPECT_TRUE(inherited[1].placed);
    scene_free(&scene);

    // Without an earlier container the same bump map is left with type 0. It gets no place in the
    // cache although B.PCX exists, and as it is the sole material, no cache is made.
    auto none = load_materials(scene_file([](ChunkWriter* w) { chunk_material(w, "Bumpy", CHUNK_BUMP_MAP, "B.GIF"); }));
    EXPECT_EQ(none[0].mapType, 0);
    EXPECT_FALSE(none[0].placed);
    EXPECT_EQ(scene.textureCache, nullptr);
}

TEST_F(SceneTest, FaceMaterialSetsTexelCoordinatesAndFallsBackToTheLastMaterial) {
    write_map("WOOD.PCX", 64, 32, 1);
    write_map("STONE.PCX", 16, 16, 2);
    // Corner 0 maps to (0.5, 0.75), so tx 0.5 and ty 0.25; the list also has (0.25, 1.0). The
    // fourth vertex belongs to no face, so the one face's corners are formed one by one.
    auto mesh = mesh_of({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2}, {0.5f, 0.75f, 0.25f, 1.0f, 1, 1, 0, 0}, "Wood");
    load(scene_file([&](ChunkWriter* w) {
        chunk_material(w, "Wood", CHUNK_TEXTURE_MAP, "WOOD.PCX");
        chunk_material(w, "Stone", CHUNK_REFLECTION_MAP, "STONE.PCX");
        chunk_mesh_object(w, "Plank", mesh);
        // The file has no material called Steel, so the face takes the last one read, Stone, whose
        // type 2 and width 16 show in the checks below. The mesh is captured by reference, so the
        // first object has to be written before this change.
        mesh.material = "Steel";
        chunk_mesh_object(w, "Rock", mesh);
    }));
    EXPECT_FLOAT_EQ(scene.vertices[1].tx, 0.75f);
    EXPECT_FLOAT_EQ(scene.vertices[1].ty, 0.0f);
    const SceneFace& wood = scene.faces[0];
    EXPECT_EQ(wood.mapType, 1);
    // Coordinates are stored in 64ths of a texel: u = (1 - 0.5) * 64 * 64 = 2048 for the 64 texels
    // across, and v = (1 - 0.75) * 32 * 64 = 512 for the 32 down.
    EXPECT_EQ(wood.u[0], 2048);
    EXPECT_EQ(wood.v[0], 512);
    EXPECT_EQ(wood.u[1], 64 * 64 * 3 / 4);
    EXPECT_EQ(wood.texture, scene.textureCache);
    EXPECT_EQ(wood.texture[0], map_texel(1, 0, 0));

    const SceneFace& rock = scene.faces[1];
    EXPECT_EQ(rock.mapType, 2);
    // Row 3, column 5 of the map. Rows are 256 bytes apart whatever the map's own width, here 16.
    EXPECT_EQ(rock.texture[3 * 256 + 5], map_texel(2, 5, 3));
    EXPECT_EQ(rock.u[0], 16 * 64 / 2);
}

TEST_F(SceneTest, MappingsBeyondThirtyTwoBitsGiveTheIndefiniteValue) {
    write_map("WOOD.PCX", 64, 32, 1);
    // Converting a float outside the range of int32_t, or a NaN, is undefined in C++, so a plain
    // cast could give different results on different machines. The test fixes the result as
    // INT32_MIN for both signs and for NaN. Corner 2 has mapping 1, and 1 - 1 = 0 shows that a
    // normal value beside them is unharmed.
    const float huge = 1e30f, nan = std::nanf("");
    load(scene_file([&](ChunkWriter* w) {
        chunk_material(w, "Wood", CHUNK_TEXTURE_MAP, "WOOD.PCX");
        chunk_mesh_object(w, "Plank", mesh_of({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {huge, -huge, nan, nan, 1, 1}, "Wood"));
    }));
    const SceneFace& face = scene.faces[0];
    EXPECT_EQ(face.u[0], INT32_MIN);  // 1 - 1e30
    EXPECT_EQ(face.v[0], INT32_MIN);  // 1 + 1e30
    EXPECT_EQ(face.u[1], INT32_MIN);  // NaN
    EXPECT_EQ(face.u[2], 0);
}

// A width of 0 marks a material that is written without a picture and must be left out of the
// arrangement, while still keeping its place in the list of materials.
struct MapCase {
    const char* name;
    uint16_t container;
    int width, height;  // 0: no map
};

// An offset is row * 256 + column, in bytes. The rowsTotal field is the sum of all map heights,
// the rows needed if no two maps shared any, and rowsUsed is what remains after sharing.
struct ArrangeCase {
    const char* name;
    std::vector<MapCase> maps;
    std::vector<int32_t> offsets;
    int32_t rowsUsed, rowsTotal;
};

TEST_F(SceneTest, MapsShareRowsFilledFromTheLeftInTheFirstWindowThatFits) {
    // In the first case B sits beside A at column 128. C needs 200 free columns, so it starts
    // below A at row 64: 64 * 256 = 16384. E needs 64 rows in a run with 128 free columns; rows 32
    // to 63 have them, but C fills 200 columns of rows 64 to 79, so E starts at row 80: 80 * 256 =
    // 20480. The last row used is 143.
    const ArrangeCase cases[] = {
        {"E fits beside A in rows 32 to 63 but not in rows 64 to 79 where C lies",
         {{"A", CHUNK_TEXTURE_MAP, 128, 64}, {"B", CHUNK_TEXTURE_MAP, 64, 32}, {"C", CHUNK_REFLECTION_MAP, 200, 16},
          {"D", 0, 0, 0}, {"E", CHUNK_TEXTURE_MAP, 128, 64}},
         {0, 128, 16384, 0, 20480}, 144, 176},
        {"a row whose fill is exactly 256 - w still takes the map",
         {{"A", CHUNK_TEXTURE_MAP, 128, 64}, {"B", CHUNK_TEXTURE_MAP, 128, 64}}, {0, 128}, 64, 128},
    };
    for (const ArrangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each picture gets its own seed, so a texel tells which map it came from. The check loop
        // below starts again at 1 and must advance the seed for the same materials, which is why
        // it skips those without a picture before the increment.
        int seed = 1;
        for (const MapCase& m : c.maps)
            if (m.width)
                write_map(std::string(m.name) + ".PCX", m.width, m.height, seed++);
        dumpEnabled = 1;
        terseDump = 1;
        // The summary has to be switched on before the load for the material records to be
        // readable after it.
        scene_keep_material_summary(true);
        const std::string printed = load_printed(scene_file([&](ChunkWriter* w) {
            for (const MapCase& m : c.maps)
                chunk_material(w, m.name, m.container, m.width ? m.name : "");
        }));
        const SceneMaterialSummary* materials;
        EXPECT_EQ(scene_material_summary(&materials), int32_t(c.maps.size()));
        // Going on would index materials up to the expected count, so a wrong count ends this
        // case. The scene is freed first because continue skips the free at the end of the loop.
        if (scene_material_summary(&materials) != int32_t(c.maps.size())) {
            scene_free(&scene);
            continue;
        }
        const std::string result = "  Arrange result: " + std::to_string(c.rowsUsed) + " rows. (Max rows: " +
                                   std::to_string(c.rowsTotal) + ")\n";
        EXPECT_NE(printed.find(result), std::string::npos) << printed;
        EXPECT_EQ(scene.textureCacheSize, c.rowsUsed * 256);
        EXPECT_EQ(scene.materialCount, int32_t(c.maps.size()));

        // Each map's texels land at its offset with the 256-byte pitch.
        seed = 1;
        for (size_t i = 0; i < c.maps.size(); ++i) {
            const MapCase& m = c.maps[i];
            EXPECT_EQ(materials[i].cacheOffset, c.offsets[i]) << m.name;
            EXPECT_EQ(materials[i].placed, m.width > 0) << m.name;
            if (!m.width)
                continue;
            const uint8_t* map = scene.textureCache + c.offsets[i];
            const int s = m.width - 1, t = m.height - 1;
            EXPECT_EQ(map[0], map_texel(seed, 0, 0)) << m.name;
            // The last texel of the last row is checked along with the first, because a wrong
            // pitch would still leave the first one right.
            EXPECT_EQ(map[t * 256 + s], map_texel(seed, s, t)) << m.name;
            ++seed;
        }
        scene_free(&scene);
    }
    EXPECT_EQ(scene.textureCache, nullptr);
}

// The cache's cap, SCENE_CACHE_MAX_BYTES, is 262,144 rows: maps of 256 texels a side fill
// whole rows, so a file fills the cache exactly or by one row more.
struct CacheCapRow {
    const char* name;
    std::vector<const char*> maps;   // in file order, one material each
    bool fits;
};

TEST_F(SceneTest, TextureCacheFillsToItsCapAndOneRowOverEndsTheProgram) {
    // Maps 256 wide leave no room beside them, so each one adds exactly its height in rows. That
    // turns the cap into a plain sum: 16 * 16384 = 262,144 rows, or 67,108,864 bytes.
    for (const auto& [file, height] : {std::pair<const char*, int>{"TALL.PCX", 16384}, {"LESS.PCX", 16383}, {"ROW.PCX", 1}}) {
        std::vector<uint8_t> pixels(size_t(256) * size_t(height), 0), palette(768, 0);
        write_file(file, image_write_pcx(pixels.data(), 256, height, palette.data()));
    }
    const std::vector<const char*> sixteen(16, "TALL.PCX"), fifteen(15, "TALL.PCX");
    // The list is taken by value, so adding to it leaves the shared fifteen or sixteen names
    // unchanged for the next row.
    auto with = [](std::vector<const char*> maps, std::initializer_list<const char*> more) {
        maps.insert(maps.end(), more);
        return maps;
    };
    const CacheCapRow rows[] = {
        {"16 maps of 16384 rows fill the cap", sixteen, true},
        {"15 of 16384 rows, one of 16383 and one of 1 fill it too", with(fifteen, {"LESS.PCX", "ROW.PCX"}), true},
        {"16 of 16384 rows and one of 1 are one row over", with(sixteen, {"ROW.PCX"}), false},
        {"17 of 16384 rows are a map over", with(sixteen, {"TALL.PCX"}), false},
    };
    ASSERT_EQ(SCENE_CACHE_MAX_BYTES, int64_t(262144) * SCENE_CACHE_ROW_BYTES);
    for (const CacheCapRow& row : rows) {
        const SceneBytes bytes = scene_file([&](ChunkWriter* w) {
            for (size_t k = 0; k < row.maps.size(); ++k)
                chunk_material(w, ("M" + std::to_string(k)).c_str(), CHUNK_TEXTURE_MAP, row.maps[k]);
        });
        // Added up from the names, as the message on failure gives the bytes asked for and not the
        // cap. Sixteen tall maps and one row come to 262,145 rows, or 67,109,120 bytes.
        int64_t rowsAsked = 0;
        for (const char* map : row.maps)
            rowsAsked += std::string(map) == "TALL.PCX" ? 16384 : std::string(map) == "LESS.PCX" ? 16383 : 1;
        if (row.fits) {
            load(bytes);
            EXPECT_EQ(scene.textureCacheSize, SCENE_CACHE_MAX_BYTES) << row.name;
            scene_free(&scene);
            continue;
        }
        // The child process below opens the scene by this name, so the file has to be on disk
        // before it starts.
        write_file("scene.3ds", bytes);
        const int64_t asked = rowsAsked * SCENE_CACHE_ROW_BYTES;
        for (bool dump : {false, true}) {
            EXPECT_EXIT(
                {
                    dumpEnabled = dump;
                    terseDump = 1;
                    if (std::freopen("printed.txt", "w", stdout))
                        scene_load(&scene, "scene.3ds");
                },
                testing::ExitedWithCode(1), "")
                << row.name;
            std::ifstream in("printed.txt");
            std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // With the dump on, the message is one line among others and ends with a newline. With
            // it off, the message has another wording and no newline, and it must be the entire
            // output.
            if (dump)
                EXPECT_NE(printed.find("Can't allocate memory for texture cache! (" + std::to_string(asked) + " bytes)\n"),
                          std::string::npos) << row.name << "\n" << printed.substr(0, 2000);
            else
                EXPECT_EQ(printed, "Not enough memory for texture cache! " + std::to_string(asked)) << row.name;
        }
    }
}

TEST_F(SceneTest, SingleMapLeavesTheRestOfEveryRowClear) {
    write_map("ONE.PCX", 64, 64, 3);
    auto materials = load_materials(scene_file([](ChunkWriter* w) { chunk_material(w, "One", CHUNK_TEXTURE_MAP, "ONE.BMP"); }));
    EXPECT_EQ(scene.textureCacheSize, 16384);
    EXPECT_EQ(materials[0].cacheOffset, 0);
    // Bytes that differ are counted over all 64 rows of 256, and one check at the end replaces
    // 16,384. Columns 0 to 63 must hold the map, and columns 64 to 255 must be zero.
    size_t stray = 0;
    for (int t = 0; t < 64; ++t)
        for (int s = 0; s < 256; ++s)
            stray += s >= 64 ? scene.textureCache[t * 256 + s] != 0
                             : scene.textureCache[t * 256 + s] != map_texel(3, s, t);
    EXPECT_EQ(stray, 0u);
}

TEST_F(SceneTest, MissingOrRefusedSceneFileEndsTheProgramWithItsMessage) {
    // The scene exists, but only a plain name below the working directory may reach it.
    write_file("scene.3ds", scene_file([](ChunkWriter* w) { chunk_mesh_object(w, "Box", mesh_of({1, 2, 3})); }));
    std::filesystem::create_directory("sub");
    // The child starts the load from inside sub, so both parent-directory names and the absolute
    // path point at the scene file that does exist. They must fail just like the absent one,
    // whichever kind of slash is used.
    const std::string names[] = {"gfx\\absent.3ds", "..\\scene.3ds", "../scene.3ds", scratch + "/scene.3ds"};
    for (const std::string& name : names) {
        EXPECT_EXIT(
            {
                if (chdir("sub") == 0 && std::freopen("../printed.txt", "w", stdout))
                    scene_load(&scene, name.c_str());
            },
            testing::ExitedWithCode(1), "")
            << name;
        std::ifstream in("printed.txt");
        std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(printed, "Scene file not found!") << name;
    }
}

// ---- files that hold less, or other, than they claim ----

TEST_F(SceneTest, CountsAreLimitedToWhatTheirPayloadHolds) {
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    chunk_begin_object(&w, "Liar");
    chunk_begin(&w, CHUNK_TRIMESH);
    chunk_begin(&w, CHUNK_VERTICES);
    // The payload holds 12 bytes after the count, room for one vertex, and that must win over the
    // 65,535 claimed. Trusting the claim would read the following chunks as vertices.
    chunk_u16(&w, 65535);  // one vertex follows
    chunk_float(&w, 1), chunk_float(&w, 2), chunk_float(&w, 3);
    chunk_end(&w);
    chunk_begin(&w, CHUNK_FACES);
    chunk_u16(&w, 65535);  // one face follows
    // Three corners, all naming vertex 0, which is the only vertex there is, and then the flags
    // word. The face is valid, so the limit on the count is what is tested here.
    for (uint16_t word : {0, 0, 0, 7})
        chunk_u16(&w, word);
    chunk_end(&w);
    chunk_end(&w);
    chunk_end(&w);
    chunk_end(&w);
    load(chunk_finish(&w));
    EXPECT_EQ(scene.vertexCount, 1);
    EXPECT_EQ(scene.faceCount, 1);
}

// A file larger than the loader reads at a time: a chunk header across the end of the first
// read (at 65,533), and a vertex list larger than one read.
TEST_F(SceneTest, ChunksAcrossAReadAndListsLargerThanOneAreReadWhole) {
    // 7000 vertices of 12 bytes are 84,000 bytes, more than the 65,536 of one read, so this list
    // has to be put together from several.
    std::vector<float> many(3 * 7000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = float(i);
    const std::vector<uint8_t> padding(65515, 0x55);  // Main and Object Mesh headers, then 6 + 65515
    load(scene_file([&](ChunkWriter* w) {
        chunk_raw(w, 0x1234, padding.data(), padding.size());
        chunk_mesh_object(w, "Small", mesh_of({1, 2, 3, 3, 4, 5}));
        chunk_mesh_object(w, "Many", mesh_of(many));
        chunk_raw(w, 0x1234, padding.data(), padding.size());
        chunk_mesh_object(w, "Last", mesh_of({7, 8, 9}));
    }));
    ASSERT_EQ(scene.objectCount, 3);
    EXPECT_EQ(scene.vertexCount, 2 + 7000 + 1);
    // The header of Small is the one split between two reads. Its x values 1 and 3 give the centre
    // -2, and its z values 3 and 5 become -3 and -5 around -4, so the second is stored as -1.
    EXPECT_FLOAT_EQ(scene.objects[0].posX, -2.0f);
    EXPECT_FLOAT_EQ(scene.objects[0].vertices[1].z, -1.0f);
    // Many's x runs -0, -3, ... -20997 before centring on its mean, -10498.5.
    EXPECT_FLOAT_EQ(scene.objects[1].posX, -10498.5f);
    EXPECT_FLOAT_EQ(scene.objects[1].vertices[0].x, 10498.5f);
    EXPECT_FLOAT_EQ(scene.objects[1].vertices[6999].x, -10498.5f);
    // Last comes after the long list and a second padding chunk, so a right value here shows that
    // the file position was still correct after both.
    EXPECT_FLOAT_EQ(scene.objects[2].posZ, -9.0f);
}

// An entry of a packed file that claims more bytes than the packed file holds: the load keeps
// the whole vertices that came, and the counts agree with them.
TEST_F(SceneTest, SceneCutShortByItsPackedFileKeepsTheWholeVerticesThatCame) {
    const std::vector<float> hundred(300, 2.0f);
    const SceneBytes bytes = scene_file([&](ChunkWriter* w) {
        chunk_mesh_object(w, "A", mesh_of({1, 2, 3, 4, 5, 6, 7, 8, 9}));
        chunk_mesh_object(w, "B", mesh_of(hundred));
    });
    std::vector<uint8_t> packed = pack_build({{"scene.3ds", bytes}}, 0);
    ASSERT_FALSE(packed.empty());
    // B's list is 1200 bytes. Taking off 90 * 12 - 6 = 1074 leaves 126, which is 10 whole vertices
    // and half of another. The sizes recorded in the packed file and in the chunks are left as
    // they were, so both claim more than is there.
    packed.resize(packed.size() - 90 * 12 + 6);  // B's list, last in the file, keeps 10.5 vertices
    write_file("cut.dat", packed);
    const int slot = archive_mount("cut.dat");
    ASSERT_GE(slot, 0);
    scene_load(&scene, "scene.3ds");
    // Unmounted before the checks, since a failing ASSERT leaves the test at once and would keep
    // the archive mounted for the tests after it.
    archive_unmount(slot);
    ASSERT_EQ(scene.objectCount, 2);
    EXPECT_EQ(scene.objects[0].vertexCount, 3);
    EXPECT_EQ(scene.objects[1].vertexCount, 10);
    EXPECT_EQ(scene.vertexCount, 13);
}

TEST_F(SceneTest, EntriesOutsideTheirObjectAreRefusedOneByOne) {
    write_map("M.PCX", 8, 8, 1);
    // Faces 1 and 3 name vertex 3 and vertex 9 of 3 (0 to 2).
    const uint16_t faces[] = {0, 1, 2, 0, 1, 3, 2, 1, 0, 9, 0, 1};
    const uint16_t chosen[] = {2, 1, 3, 40};               // faces 1 and 3 were refused, 40 never existed
    const float uv[] = {0, 0, 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f};  // 5 entries for 3 vertices
    const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    load(scene_file([&](ChunkWriter* w) {
        // These two lists stand directly in the Object Mesh chunk, where there is no object to own
        // them. They must add nothing, or the counts of 3 vertices and 2 faces below would be
        // higher.
        chunk_vertices(w, xyz, 3);                           // outside any object
        chunk_begin_faces(w, faces, 1);
        chunk_end(w);
        chunk_material(w, "M", CHUNK_TEXTURE_MAP, "M.PCX");
        chunk_begin_object(w, "Tri");
        chunk_begin(w, CHUNK_TRIMESH);
        chunk_vertices(w, xyz, 3);
        chunk_mappings(w, uv, 5);
        chunk_begin_faces(w, faces, 4);
        chunk_face_material(w, "M", chosen, 4);
        chunk_end(w);
        chunk_end(w);
        chunk_end(w);
    }));
    EXPECT_EQ(scene.vertexCount, 3);
    ASSERT_EQ(scene.faceCount, 2);
    EXPECT_EQ(scene.objects[0].faceCount, 2);
    // The material list uses the file's numbers. Its entry 2 must reach the stored face 1, while
    // the entries for refused faces and for face 40 are passed over and must not fall on a
    // neighbour such as face 0.
    EXPECT_EQ(scene.faces[0].mapType, 0);
    EXPECT_EQ(scene.faces[1].vertexIndex[0], 2);  // the file's face 2
    EXPECT_EQ(scene.faces[1].mapType, 1);
    EXPECT_EQ(scene.faces[1].texture, scene.textureCache);
}

// A face's corners count from its object's first vertex and must stay below the object's vertex
// count, whichever corner it is: the object here has 3 vertices after one of 5.
struct CornerRow {
    const char* name;
    uint16_t corner[3];
    bool kept;
};

TEST_F(SceneTest, FaceWithAnyCornerAtItsObjectsVertexCountIsRefused) {
    const CornerRow rows[] = {
        {"corner A at the count", {3, 1, 2}, false},
        {"corner B at the count", {0, 3, 2}, false},
        {"corner C at the count", {0, 1, 3}, false},
        {"every corner at the last vertex", {2, 2, 2}, true},
        {"corners below the count", {0, 1, 2}, true},
    };
    // The five vertices before this object bring the scene to 8. A corner of 3 is below 8, so a
    // check against the scene's count would let it through, though it would then point at index 5
    // + 3 = 8, one past the last vertex.
    const std::vector<float> five(15, 1.0f);
    const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (const CornerRow& row : rows) {
        load(scene_file([&](ChunkWriter* w) {
            chunk_mesh_object(w, "Before", mesh_of(five));
            chunk_begin_object(w, "Tri");
            chunk_begin(w, CHUNK_TRIMESH);
            chunk_vertices(w, xyz, 3);
            chunk_begin_faces(w, row.corner, 1);
            chunk_end(w);
            chunk_end(w);
            chunk_end(w);
        }));
        EXPECT_EQ(scene.faceCount, row.kept ? 1 : 0) << row.name;
        EXPECT_EQ(scene.objects[1].faceCount, row.kept ? 1 : 0) << row.name;
        // The loop runs only when a face was both expected and stored, so a wrong count shows as a
        // failed check above and not as a read from an empty face array.
        for (int k = 0; row.kept && scene.faceCount == 1 && k < 3; ++k) {
            EXPECT_EQ(scene.faces[0].vertexIndex[k], 5 + row.corner[k]) << row.name;
            EXPECT_EQ(scene.faces[0].vertex[k], &scene.vertices[5 + row.corner[k]]) << row.name;
        }
        scene_free(&scene);
    }
}

// One picture named by two materials, under two extensions: each material gets its own area
// holding the whole map.
TEST_F(SceneTest, MaterialsThatShareAMapEachGetItsTexels) {
    write_map("SHARED.PCX", 16, 8, 4);
    auto materials = load_materials(scene_file([](ChunkWriter* w) {
        chunk_material(w, "First", CHUNK_TEXTURE_MAP, "SHARED.TGA");
        chunk_material(w, "Second", CHUNK_REFLECTION_MAP, "SHARED.GIF");
    }));
    ASSERT_EQ(materials.size(), 2u);
    for (const SceneMaterialSummary& m : materials) {
        EXPECT_TRUE(m.placed) << m.name;
        EXPECT_EQ(m.mapWidth, 16) << m.name;
        EXPECT_EQ(m.mapHeight, 8) << m.name;
        EXPECT_EQ(scene.textureCache[m.cacheOffset], map_texel(4, 0, 0)) << m.name;
        // Row 7, column 15 is the last texel of a 16 by 8 map, so the copy has to be complete in
        // both areas and not just begun.
        EXPECT_EQ(scene.textureCache[m.cacheOffset + 7 * SCENE_CACHE_ROW_BYTES + 15], map_texel(4, 15, 7)) << m.name;
    }
    EXPECT_NE(materials[0].cacheOffset, materials[1].cacheOffset);
}

TEST_F(SceneTest, MaterialsWithoutUsableMapsGetNoCacheArea) {
    write_map("WIDE.PCX", 300, 2, 1);
    write_map("BIG.PCX", 32, 32, 2);
    write_map("SMALL.PCX", 8, 4, 3);
    const uint16_t first[] = {0};
    auto mesh = mesh_of({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0, 0, 1, 0, 0, 1});
    auto materials = load_materials(scene_file([&](ChunkWriter* w) {
        // WIDE.PCX is 300 texels across and cannot fit a row of 256, GONE.PCX is not written at
        // all, and LONGFILENAME.GIF is too long to be kept and leaves an empty map name. None of
        // the three gets an area.
        chunk_material(w, "Wide", CHUNK_TEXTURE_MAP, "WIDE.PCX");
        chunk_material(w, "Gone", CHUNK_TEXTURE_MAP, "GONE.PCX");
        chunk_material(w, "LongName", CHUNK_TEXTURE_MAP, "LONGFILENAME.GIF");
        // Built by hand because this material carries two maps. The later one decides its size.
        chunk_begin(w, CHUNK_MATERIAL);
        chunk_material_name(w, "Shrunk");
        chunk_map(w, CHUNK_TEXTURE_MAP, "BIG.PCX");
        chunk_map(w, CHUNK_TEXTURE_MAP, "SMALL.PCX");
        chunk_end(w);
        chunk_begin_object(w, "Tri");
        chunk_begin(w, CHUNK_TRIMESH);
        chunk_vertices(w, mesh.xyz.data(), 3);
        chunk_mappings(w, mesh.uv.data(), 3);
        chunk_begin_faces(w, mesh.faces.data(), 1);
        chunk_face_material(w, "Gone", first, 1);
        chunk_end(w);
        chunk_end(w);
        chunk_end(w);
    }));
    ASSERT_EQ(materials.size(), 4u);
    EXPECT_FALSE(materials[0].placed);
    EXPECT_FALSE(materials[1].placed);
    EXPECT_EQ(materials[2].mapName[0], '\0');
    EXPECT_TRUE(materials[3].placed);
    // Only the last map's 8 x 4 area is reserved, and the larger earlier one stays inside it.
    EXPECT_EQ(scene.textureCacheSize, 4 * 256);
    EXPECT_EQ(scene.textureCache[0], map_texel(3, 0, 0));
    // Column 8 lies just right of the small map. The larger map, 32 texels wide, would have
    // written here if its own width had been used for the copy.
    EXPECT_EQ(scene.textureCache[8], 0);
    EXPECT_EQ(scene.faces[0].mapType, 1);  // Gone's kind, but without texels to point at
    EXPECT_EQ(scene.faces[0].texture, nullptr);
    EXPECT_EQ(scene.faces[0].u[1], 0);
}

TEST_F(SceneTest, FaceMaterialWithoutMaterialsAndLongNamesAreHarmless) {
    const uint16_t all[] = {0};
    load(scene_file([&](ChunkWriter* w) {
        chunk_begin_object(w, "AVeryLongObjectName");
        chunk_begin(w, CHUNK_TRIMESH);
        const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const uint16_t face[] = {0, 1, 2};
        chunk_vertices(w, xyz, 3);
        chunk_begin_faces(w, face, 1);
        // With no material in the file there is not even a last one to fall back on, so the face
        // has to stay unmapped.
        chunk_face_material(w, "NoSuchMaterialAnywhereAtAll", all, 1);
        chunk_end(w);
        chunk_end(w);
        chunk_end(w);
    }));
    // Object names are cut to 11 characters.
    EXPECT_STREQ(scene.objects[0].name, "AVeryLongOb");
    EXPECT_EQ(scene.faces[0].mapType, 0);
}

TEST_F(SceneTest, FaceMaterialBetweenMaterialsKeepsEachNameWithItsRecord) {
    write_map("A.PCX", 4, 4, 1);
    write_map("B.PCX", 4, 4, 2);
    const uint16_t face[] = {0};
    auto materials = load_materials(scene_file([&](ChunkWriter* w) {
        chunk_material(w, "A", CHUNK_TEXTURE_MAP, "A.PCX");
        // The mesh names a material that does not exist while A is the only one read so far.
        // Handling that name must not use up or overwrite the record that B is about to fill,
        // which the check on materials[1].name would reveal.
        chunk_mesh_object(w, "Early", mesh_of({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {}, "Nothing"));
        chunk_material(w, "B", CHUNK_TEXTURE_MAP, "B.PCX");
        chunk_face_material(w, "A", face, 1);
    }));
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_STREQ(materials[1].name, "B");
    // B's texels went to B's area, not over A's.
    EXPECT_EQ(scene.textureCache[materials[0].cacheOffset], map_texel(1, 0, 0));
    EXPECT_EQ(scene.textureCache[materials[1].cacheOffset], map_texel(2, 0, 0));
}

TEST_F(SceneTest, DeepNestingAndOverlongChunksEndQuietly) {
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    // Far deeper than real files go. The loader gives up on the mesh at the bottom, so Deep is
    // missing from the objects, but it must return from the nesting and go on to the second Main
    // chunk.
    for (int level = 0; level < 5000; ++level)
        chunk_begin(&w, CHUNK_EDITOR);
    chunk_mesh_object(&w, "Deep", mesh_of({1, 2, 3}));
    for (int level = 0; level < 5000; ++level)
        chunk_end(&w);
    chunk_end(&w);
    // A chunk that claims to reach past its parent and the file.
    chunk_begin(&w, CHUNK_MAIN);
    // This writes a bare header and opens no chunk, so it has no chunk_end of its own. The claimed
    // size has to be limited to what the parent holds; the mesh inside it is then still found.
    chunk_header(&w, CHUNK_EDITOR, 0x7FFFFFF0);
    chunk_mesh_object(&w, "Inside", mesh_of({1, 2, 3}));
    chunk_end(&w);
    load(chunk_finish(&w));
    ASSERT_EQ(scene.objectCount, 1);
    EXPECT_STREQ(scene.objects[0].name, "Inside");
}

// Faces that a Face material names are stored with their map, the others without; the faces a
// second Face material names take its map; entries beyond the list are passed over. The same
// faces come out whether the list is whole or one face of it is refused.
TEST_F(SceneTest, FacesTakeTheLatestMaterialThatNamesThemWhetherOrNotTheListRefusedAFace) {
    write_map("WOOD.PCX", 64, 32, 1);
    write_map("STONE.PCX", 16, 8, 2);
    const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const float uv[] = {0, 0, 0.5f, 0.25f, 1, 0.75f, 0.125f, 2};
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "a refused face first" : "every face kept");
        // Four faces over four vertices. The face put in front for the second round names corner
        // 4, which is out of range, so after its refusal the stored faces are the same four as in
        // the first round.
        std::vector<uint16_t> abc = {0, 1, 2, 1, 2, 3, 3, 2, 0, 2, 0, 1};
        if (refused)
            abc.insert(abc.begin(), {0, 1, 4});
        const uint16_t shift = refused ? 1 : 0;  // the refused face comes first in the file
        // Material lists count faces as the file does, the refused one included. Adding the shift
        // keeps each list pointing at the same faces in both rounds.
        auto entries = [shift](std::vector<uint16_t> faces) {
            for (uint16_t& i : faces)
                i = uint16_t(i + shift);
            return faces;
        };
        // Face 0 is named by Wood and then by Stone and ends with Stone. Face 3 goes from Wood to
        // Plain, which has no map and so clears it again. Face 2 keeps Wood, and face 1 is named
        // by none. Entry 9 is beyond the list in both rounds.
        const std::vector<uint16_t> named[3] = {entries({2, 0, 3}), entries({0, 9}), entries({3})};
        // Freed at the start of a round and not at its end, because the continue below can leave a
        // round early.
        scene_free(&scene);
        load(scene_file([&](ChunkWriter* w) {
            chunk_material(w, "Wood", CHUNK_TEXTURE_MAP, "WOOD.PCX");
            chunk_material(w, "Stone", CHUNK_REFLECTION_MAP, "STONE.PCX");
            chunk_material(w, "Plain");
            chunk_begin_object(w, "Quad");
            chunk_begin(w, CHUNK_TRIMESH);
            chunk_vertices(w, xyz, 4);
            chunk_mappings(w, uv, 4);
            chunk_begin_faces(w, abc.data(), uint16_t(abc.size() / 3));
            chunk_face_material(w, "Wood", named[0].data(), uint16_t(named[0].size()));
            chunk_face_material(w, "Stone", named[1].data(), uint16_t(named[1].size()));
            chunk_face_material(w, "Plain", named[2].data(), uint16_t(named[2].size()));
            chunk_end(w);
            chunk_end(w);
            chunk_end(w);
        }));
        EXPECT_EQ(scene.faceCount, 4);
        if (scene.faceCount != 4)
            continue;
        // Face f: its material (-1 none, 0 Wood, 1 Stone, 2 Plain).
        const int material[4] = {1, -1, 0, 2};
        const int side[2][2] = {{64, 32}, {16, 8}};
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE(f);
            const SceneFace& face = scene.faces[f];
            for (int k = 0; k < 3; ++k) {
                // The corner is looked up in the file's list, so the refused face at its front has
                // to be skipped here too.
                const int corner = abc[size_t(3 * (f + shift) + k)];
                EXPECT_EQ(face.vertexIndex[k], corner);
                EXPECT_EQ(face.vertex[k], &scene.vertices[corner]);
                const bool mapped = material[f] == 0 || material[f] == 1;
                const int w = mapped ? side[material[f]][0] : 0, h = mapped ? side[material[f]][1] : 0;
                // Face 0 has Stone, 16 by 8, and its corner 1 has the mapping (0.5, 0.25): u is 16
                // * 64 * 0.5 = 512 and v is 8 * 64 * 0.75 = 384. Vertex 3 has v = 2, which gives a
                // negative coordinate: -2048 on Wood's 32 rows. Faces without a map use a size of
                // 0 and so expect 0.
                EXPECT_EQ(face.u[k], int32_t(w * 64.0 * double(1.0f - uv[2 * corner])));
                EXPECT_EQ(face.v[k], int32_t(h * 64.0 * double(1.0f - uv[2 * corner + 1])));
            }
            EXPECT_EQ(face.mapType, material[f] == 0 ? 1 : material[f] == 1 ? 2 : 0);
            // Wood takes columns 0 to 63 from row 0, and Stone, 16 wide, fits beside it in the
            // same rows, at offset 64.
            EXPECT_EQ(face.texture, material[f] == 0   ? scene.textureCache
                                    : material[f] == 1 ? scene.textureCache + 64
                                                       : nullptr);
        }
    }
}

}  // namespace
