// ondrelle-tool scene: the summary of a loaded scene, the cache picture, the dump behind its
// switches, and a missing file.
#include "scene_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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

}

TEST_F(SceneToolTest, BadRequestsFail) {
    write_file("box.3ds", scene_file([](ChunkWriter* w) { chunk_mesh_object(w, "Box", mesh_of({1, 2, 3})); }));
    write_file("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    write_file("empty.3ds", {});
    write_file("gfx/inside", {});
    const ToolCase cases[] = {
        {"scene absent.3ds", 1, "no such scene: absent.3ds"},
        {"scene '..\\box.3ds'", 1, "refused name ..\\box.3ds: it steps out of the working directory"},
        {"scene notes.txt", 1, "notes.txt is not a 3D Studio scene: it does not start with the Main chunk"},
        {"scene empty.3ds", 1, "empty.3ds is not a 3D Studio scene"},
        {"scene box.3ds --pack missing.dat", 1, "cannot mount missing.dat: the file cannot be opened"},
        {"scene", 2, "missing FILE.3ds\nusage: ondrelle-tool scene"},
        {"scene box.3ds --bogus", 2, "unknown option --bogus"},
        {"scene box.3ds other.3ds", 2, "unexpected argument 'other.3ds'"},
        {"scene box.3ds --cache", 2, "--cache needs a value"},
        {"scene box.3ds --cache cache.txt", 2, "--cache is written as PNG data, so its name must end in .png"},
        {"scene gfx", 1, "gfx is a directory, not a scene file"},
    };
    expect_tool_cases(cases);

    std::string printed;
    ASSERT_EQ(run("--help", &printed), 0);
    EXPECT_NE(printed.find("under the working directory\n(not beside the scene)"), std::string::npos) << printed;
}

// The file created for the test at a free absolute path of at most 8 characters ("/tmp/oab"),
// short enough for a texture map's 8.3 name; empty when every such name is taken.
std::string claim_short_absolute_map() {
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) {
            const std::string stem = std::string("/tmp/o") + a + b;
            const int descriptor = open((stem + ".PCX").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            if (descriptor >= 0) {
                close(descriptor);
                return stem;
            }
        }
    return "";
}

// A scene named by its path on disk is read there, but the names inside it stay confined to the
// working directory: a map named by an absolute path is not opened. (A map name cannot lead
// outward with "..": its extension, from the first '.', becomes ".PCX".)
TEST_F(SceneToolTest, MapsNamedInsideAHostPathSceneStayConfined) {
    const std::string outside = claim_short_absolute_map();
    ASSERT_FALSE(outside.empty());
    write_map(outside + ".PCX", 16, 16, 2);
    write_file("box.3ds", scene_file([&](ChunkWriter* w) {
        chunk_material(w, "Far", CHUNK_TEXTURE_MAP, outside.c_str());
        chunk_mesh_object(w, "Object01", mesh_of({2, 0, 0, 4, 0, 0, 6, 2, 0}, {0, 1, 2}, {}, "Far"));
    }));
    std::string printed;
    const int status = run("'" + scratch + "/box.3ds'", &printed);
    std::remove((outside + ".PCX").c_str());
    ASSERT_EQ(status, 0) << printed;
    EXPECT_NE(printed.find("\"Far\": texture map " + outside + ".PCX, not found or empty"), std::string::npos) << printed;
    EXPECT_NE(printed.find("texture cache: none"), std::string::npos) << printed;
}

}  // namespace
