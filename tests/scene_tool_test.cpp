// ondrelle-tool scene: the summary of a loaded scene, the cache picture, the dump behind its
// switches, and a missing file.
#include "scene_test.h"

#include <fstream>

#include "tool_run.h"

namespace {

class SceneToolTest : public SceneTest {
protected:
    // Runs the tool in the scratch directory; its exit status, with everything it printed.
    int run(const std::string& arguments, std::string* printed) {
        ToolRun run = tool_run("scene " + arguments);
        *printed = run.output;
        return run.status;
    }
};

TEST_F(SceneToolTest, PrintsObjectsMaterialsAndCache) {
    write_map("gfx/WOOD.PCX", 64, 32, 1);
    write_file("gfx/box.3ds", scene_file([](ChunkWriter* w) {
        chunk_material(w, "Wood", CHUNK_TEXTURE_MAP, "gfx\\WOOD.GIF");
        chunk_material(w, "Plain");
        chunk_mesh_object(w, "Object01", mesh_of({2, 0, 0, 4, 0, 0, 6, 2, 0}, {0, 1, 2}, {}, "Wood"));
        chunk_begin_object(w, "Light01");
        chunk_begin_light(w, 1, 2, 3);
        chunk_end(w);
        chunk_end(w);
    }));
    std::string printed;
    ASSERT_EQ(run("gfx/box.3ds", &printed), 0) << printed;
    const char* expected[] = {
        "gfx/box.3ds: 2 objects, 3 vertices, 1 faces, 2 materials\n",
        "    0 \"Object01\": 3 vertices, 1 faces, centre (-4, -0.666667, 0)\n",
        "    1 \"Light01\": 0 vertices, 0 faces, centre (0, 0, 0)\n",
        "    0 \"Wood\": texture map gfx\\WOOD.PCX",
        "    1 \"Plain\": no map\n",
        "texture cache: 32 rows of 256 bytes, 8192 bytes\n",
    };
    for (const char* line : expected)
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\nin\n" << printed;
    EXPECT_EQ(printed.find("Chunk type"), std::string::npos);

    // The cache as a picture: 256 texels wide, one row per cache row.
    ASSERT_EQ(run("gfx/box.3ds --cache cache.png", &printed), 0) << printed;
    std::ifstream png("cache.png", std::ios::binary);
    std::vector<uint8_t> header(24);
    png.read(reinterpret_cast<char*>(header.data()), 24);
    ASSERT_TRUE(png.good());
    EXPECT_EQ(header[18] << 8 | header[19], 256);  // IHDR width and height, big-endian
    EXPECT_EQ(header[22] << 8 | header[23], 32);
}

TEST_F(SceneToolTest, SwitchesTurnOnTheDumpAndMissingFilesFail) {
    write_file("box.3ds", scene_file([](ChunkWriter* w) { chunk_mesh_object(w, "Box", mesh_of({1, 2, 3})); }));
    std::string printed;
    ASSERT_EQ(run("box.3ds --dump --terse --trace", &printed), 0) << printed;
    EXPECT_NE(printed.find("      Object name \"Box\"\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Load scene\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("box.3ds: 1 objects"), std::string::npos) << printed;

    EXPECT_EQ(run("absent.3ds", &printed), 1);
    EXPECT_NE(printed.find("absent.3ds"), std::string::npos) << printed;
    EXPECT_EQ(run("box.3ds --bogus", &printed), 2);
}

}  // namespace
