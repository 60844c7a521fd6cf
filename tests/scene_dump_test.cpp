// The scene loader's dump and trace: exact lines and indents for the chunk tree, the handlers,
// unlisted chunks, key tracks and the loader's own steps; nothing at all with the switches off.
#include "scene_test.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// Main 48 { Object Mesh 42 { Object Block "Box" 36 { Tri-Mesh 26 { Vertex list 20: (1, 2, 3) } } } }
SceneBytes box_file() {
    // Sizes add up from the inside. A chunk header takes 6 bytes, so the Vertex list is 6 + 2 for
    // its count + 12 for one vertex = 20, Tri-Mesh is 6 + 20 = 26, and Object Block is 6 + 4 for
    // "Box" with its terminator + 26 = 36. The two chunk_end calls close Tri-Mesh and Object
    // Block; scene_file supplies the two chunks around them.
    return scene_file([](ChunkWriter* w) {
        chunk_begin_object(w, "Box");
        chunk_begin(w, CHUNK_TRIMESH);
        const float xyz[] = {1, 2, 3};
        chunk_vertices(w, xyz, 1);
        chunk_end(w);
        chunk_end(w);
    });
}

// The byte counts come from sizeof, so a change to SceneVertex or SceneObject does not break the
// expected text. The text has no line for faces and states an empty texture cache, which fits
// box_file, the scene both callers load. Text beyond 255 characters would be cut by snprintf.
std::string loader_lines(int32_t vertices, int32_t objects) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Arrange texture cache\n"
                  "  Arrange result: 0 rows. (Max rows: 0)\n"
                  "Memory allocation\n"
                  "  No texture cache needed. 0\n"
                  "  %d bytes allocated for %d vertices.\n"
                  "  %d bytes allocated for %d objects.\n",
                  int(vertices * sizeof(SceneVertex)), vertices, int(objects * sizeof(SceneObject)), objects);
    return text;
}

// Lines with their numbers of leading spaces, as the dump prints them.
std::string indented(std::initializer_list<std::pair<int, const char*>> lines) {
    // Each pair is a number of leading spaces and the text after them. Every line gets its
    // newline, the last one too, so a match has to reach the end of the printed line.
    std::string text;
    for (const auto& line : lines)
        text += std::string(size_t(line.first), ' ') + line.second + "\n";
    return text;
}

// The newline put before each block pins its first line to the start of a printed line, which
// makes that line's indent exact as well. A block that opens the whole output would therefore not
// be found. Each search starts at the top, so the order of the blocks is not checked.
void expect_blocks(const std::string& printed, const std::vector<std::string>& blocks) {
    for (const std::string& block : blocks)
        EXPECT_NE(printed.find("\n" + block), std::string::npos) << block << "\nin\n" << printed;
}

// Everything after the banner line.
std::string after_banner(const std::string& printed) { return printed.substr(printed.find('\n') + 1); }

// A file whose top level holds one Main chunk wrapping whatever fill writes.
SceneBytes main_file(const std::function<void(ChunkWriter*)>& fill) {
    // Unlike scene_file, this adds no Object Mesh chunk, so what fill writes sits directly under
    // Main. The fill has to close each chunk it opens, or the chunk_end here would close the wrong
    // one.
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    fill(&w);
    chunk_end(&w);
    return chunk_finish(&w);
}

TEST_F(SceneTest, NothingIsPrintedWithTheSwitchesOff) {
    write_map("WOOD.PCX", 8, 8, 1);
    // One load covers a material with a map, a mesh, an unlisted chunk and a key track, each of
    // which prints something in the other tests once a switch is on.
    std::string printed = load_printed(scene_file([](ChunkWriter* w) {
        chunk_material(w, "Wood", CHUNK_TEXTURE_MAP, "WOOD.TGA");
        chunk_mesh_object(w, "Box", mesh_of({1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2}, {0, 0, 1, 1, 0, 1}, "Wood"));
        chunk_raw(w, 0x1234, "abc", 3);
        chunk_begin(w, CHUNK_KEYFRAMER);
        chunk_frames(w, 0, 100);
        chunk_key_track(w, CHUNK_POSITION_KEYS, {ChunkKey{0, 1, {0.5f}, {1, 2, 3}, ""}});
        chunk_end(w);
    }));
    EXPECT_EQ(printed, "");
    // The face count shows that the file really was loaded, so the empty output does not come from
    // a load that stopped early.
    EXPECT_EQ(scene.faceCount, 1);
}

TEST_F(SceneTest, DumpShowsTheChunkTreeWithItsIndents) {
    dumpEnabled = 1;
    std::string printed = load_printed(box_file());
    // Each offset is the parent's offset plus its 6-byte header, and for Tri-Mesh also plus the 4
    // bytes of the name: 0xC + 6 + 4 = 0x16. The banner line is left out here, and its wording is
    // looked at separately below.
    EXPECT_EQ(after_banner(printed),
              "Chunk type \"Main\", offset 0x0, size 48 bytes\n"
              "  Chunk type \"Object Mesh\", offset 0x6, size 42 bytes\n"
              "    Chunk type \"Object Block\", offset 0xC, size 36 bytes\n"
              "      Object name \"Box\"\n"
              "      Chunk type \"Tri-Mesh\", offset 0x16, size 26 bytes\n"
              "        Chunk type \"Vertex list\", offset 0x1C, size 20 bytes\n"
              "          Vertices: 1\n"
              "              X: 1.000000, Y: 2.000000, Z: 3.000000\n" +
                  loader_lines(1, 1));
    EXPECT_NE(printed.find("Ondrelle"), std::string::npos);
    EXPECT_EQ(dumpEnabled, 1);

    // The fixture's scene is loaded a second time, so the arrays of the first load are released
    // before it.
    scene_free(&scene);
    // The terse dump drops the banner and the chunk lines of Object Block and Vertex list. What
    // remains keeps its indent, offset and size, so the whole output can be compared without
    // after_banner.
    terseDump = 1;
    EXPECT_EQ(load_printed(box_file()),
              "Chunk type \"Main\", offset 0x0, size 48 bytes\n"
              "  Chunk type \"Object Mesh\", offset 0x6, size 42 bytes\n"
              "      Object name \"Box\"\n"
              "      Chunk type \"Tri-Mesh\", offset 0x16, size 26 bytes\n"
              "          Vertices: 1\n"
              "              X: 1.000000, Y: 2.000000, Z: 3.000000\n" +
                  loader_lines(1, 1));
}

TEST_F(SceneTest, UnlistedChunksAreListedAndShownInHex) {
    const uint8_t payload[] = {0x01, 0x02, 0xA0, 0xFF};
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    chunk_begin(&w, CHUNK_EDITOR);
    // Thirteen letters and a terminator make this chunk 6 + 14 = 20 bytes. With the two 6-byte
    // headers around it Main ends at 32 = 0x20, which is the offset expected for the first
    // unlisted chunk. The second follows 10 bytes later, at 0x2A.
    chunk_begin_object(&w, "ABCDEFGHIJKLM");
    chunk_end(&w);
    chunk_end(&w);
    chunk_end(&w);
    chunk_raw(&w, 0x0BAD, payload, sizeof payload);
    // One byte more than the 16 that a hex line holds, so the last byte has to wrap onto a line of
    // its own.
    std::vector<uint8_t> seventeen(17, 0x11);
    chunk_raw(&w, 0x0BEE, seventeen.data(), seventeen.size());
    SceneBytes bytes = chunk_finish(&w);
    ASSERT_EQ(bytes.size(), 0x20u + 10 + 23);

    set_dump_switches(true, false, true, true, true);
    std::string printed = load_printed(bytes);
    // Each byte is followed by a space, even at the end of a line. "Arrange" directly after the
    // last hex line shows that nothing else is printed for these chunks.
    EXPECT_NE(printed.find("Unknown chunk: 0x0BAD, offset 0x20, size: 10 bytes.\n  01 02 A0 FF \n"
                           "Unknown chunk: 0x0BEE, offset 0x2A, size: 23 bytes.\n"
                           "  11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 \n  11 \nArrange"),
              std::string::npos)
        << printed;

    scene_free(&scene);
    // With the hex switch cleared the two listing lines must touch: the second chunk's line begins
    // right after the first one's newline.
    hexDumpUnknown = 0;
    printed = load_printed(bytes);
    EXPECT_NE(printed.find("Unknown chunk: 0x0BAD, offset 0x20, size: 10 bytes.\nUnknown chunk: 0x0BEE"),
              std::string::npos)
        << printed;
}

TEST_F(SceneTest, HandlersPrintTheirPayloads) {
    // Smoothing groups are numbered from 1 by bit: 0x5 has bits 0 and 2, printed as groups 1 and
    // 3, and 0x80000000 has bit 31, printed as group 32. Two masks give two lines although the
    // list has one face.
    const uint32_t masks[] = {0x5, 0x80000000u};
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, translation[3] = {4, 5, 6};
    const float target[3] = {1, 2, 3};
    const uint16_t face[] = {0, 1, 2};
    // 0x1D is binary 11101. The clear bit 1 is BC 0; bits 0 and 2 give the other two edges, and
    // bits 3 and 4 the two wraps.
    const uint16_t flags[] = {0x1D};
    dumpEnabled = 1;
    terseDump = 1;
    std::string printed = load_printed(main_file([&](ChunkWriter* w) {
        chunk_rgb_byte(w, 255, 128, 0);
        chunk_rgb_float(w, 0.5f, 0.25f, 1);
        chunk_begin_object(w, "Obj");
        chunk_begin(w, CHUNK_TRIMESH);
        const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        chunk_vertices(w, xyz, 3);
        // The Face list stays open after this call so that the smoothing chunk nests inside it.
        // The next chunk_end closes the list, and the matrix is then a child of Tri-Mesh.
        chunk_begin_faces(w, face, 1, flags);
        chunk_smoothings(w, masks, 2);
        chunk_end(w);
        chunk_matrix(w, rotation, translation);
        chunk_end(w);
        chunk_begin_light(w, 7, 8, 9);
        chunk_spotlight(w, target, 30, 45);
        chunk_end(w);
        // The arrays are reused in other roles here: target supplies the camera's position (1, 2,
        // 3) and translation its target (4, 5, 6), as the expected lines show.
        chunk_camera(w, target, translation, 0, 35);
        chunk_end(w);
    }));
    expect_blocks(printed, {
        indented({{8, "Red: 255, Green: 128, Blue: 0"}}),
        indented({{8, "Red: 0.500000, Green: 0.250000, Blue: 1.000000"}}),
        indented({{8, "Faces: 1"}, {10, "A 0, B 1, C 2, 0x1D: AB 1 BC 0 CA 1 UWrap 1 VWrap 1"}}),
        indented({{10, "Smoothing groups: 1, 3, "}, {10, "Smoothing groups: 32, "}}),
        indented({{8, "Rotation matrix:"}, {12, "1.000000, 0.000000, 0.000000"},
                  {12, "0.000000, 1.000000, 0.000000"}, {12, "0.000000, 0.000000, 1.000000"},
                  {8, "Translation matrix: 4.000000, 5.000000, 6.000000"}}),
        indented({{10, "X: 7.000000, Y: 8.000000, Z: 9.000000"},
                  {12, "Target X: 1.000000, Y: 2.000000, Z: 3.000000; Hotspot 30.000000, Falloff 45.000000"}}),
        indented({{10, "Position: X: 1.000000, Y: 2.000000, Z: 3.000000"},
                  {10, "Target: X: 4.000000, Y: 5.000000, Z: 6.000000"}, {10, "Bank: 0.000000, Lens: 35.000000"}}),
    });
}

// A file that ends inside a Face list's second face: its last seven bytes would read as the
// header of an RGB float chunk of 458,767 bytes, but the list ends at its last whole face.
TEST_F(SceneTest, FaceListCutInsideAFaceEndsAtItsLastWholeFace) {
    // With 17 vertices the second face's corners 16, 15 and 7 are in range, so only the missing
    // byte can keep that face out.
    const std::vector<float> xyz(17 * 3, 1.0f);
    // The second face is made to look like a chunk header: corner 16 reads as chunk type 0x0010,
    // and corners 15 and 7 together as the size 0x0007000F, which is 458,767.
    const uint16_t faces[] = {0, 1, 2, 16, 15, 7};
    SceneBytes file = scene_file([&](ChunkWriter* w) {
        chunk_begin_object(w, "Cut");
        chunk_begin(w, CHUNK_TRIMESH);
        chunk_vertices(w, xyz.data(), 17);
        chunk_begin_faces(w, faces, 2);
        chunk_end(w);
        chunk_end(w);
        chunk_end(w);
    });
    file.pop_back();  // the second face's flags lose their high byte

    dumpEnabled = 1;
    const std::string printed = load_printed(file);
    // The count line still prints the 2 that the file claims, but one face line follows, and then
    // the arrangement at indent 0.
    expect_blocks(printed, {indented({{10, "Faces: 2"}, {12, "A 0, B 1, C 2, 0x7: AB 1 BC 1 CA 1 UWrap 0 VWrap 0"},
                                      {0, "Arrange texture cache"}})});
    EXPECT_EQ(printed.find("RGB"), std::string::npos) << printed;
    scene_free(&scene);

    // The same bytes are loaded again with the switches off, since the stored scene has to end its
    // face list at the same place as the dump.
    set_dump_switches(false, false, false, false, false);
    load(file);
    EXPECT_EQ(scene.faceCount, 1);
    EXPECT_EQ(scene.objects[0].faceCount, 1);
    EXPECT_EQ(scene.faces[0].vertexIndex[2], 2);
}

TEST_F(SceneTest, MaterialAndMapLinesShowTheProbedPicture) {
    write_map("WOOD.PCX", 64, 32, 1);
    const uint16_t face[] = {0};
    dumpEnabled = 1;
    terseDump = 1;
    std::string printed = load_printed(scene_file([&](ChunkWriter* w) {
        // The name keeps its lower-case letters and gets the extension PCX, and still finds
        // WOOD.PCX, so the lookup ignores case. A reflection map is type 2. The map's 32 rows of
        // 256 bytes make the 8192 bytes in the last expected line.
        chunk_material(w, "Wood", CHUNK_REFLECTION_MAP, "wood.gif");
        chunk_mesh_object(w, "Box", mesh_of({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0.25f, 1, 0, 0, 0, 0}));
        // This chunk stands after the mesh object has closed, so it belongs to no object. The dump
        // prints its name and entries all the same.
        chunk_face_material(w, "Wood", face, 1);
    }));
    expect_blocks(printed, {
        indented({{8, "Material name \"Wood\""}}),
        indented({{10, "Map filename \"wood.gif\""}, {12, "(2: \"wood.PCX\"  Width:64 Height:32)"}}),
        indented({{10, "Vertices: 3"}, {14, "U: 0.250000, V: 1.000000"}}),
        indented({{6, "Material name for faces: \"Wood\""}, {6, "Faces with this material: 1"}, {10, "Face 0"}}),
        indented({{0, "Arrange texture cache"}, {2, "Material: 0   Width: 64   Height: 32   Type: 2"},
                  {4, "Cache position: 0,0 / 0"}, {2, "Arrange result: 32 rows. (Max rows: 32)"},
                  {0, "Memory allocation"}, {2, "8192 bytes allocated for texture cache."}}),
    });
}

TEST_F(SceneTest, KeyTracksShowSplineParametersAndValues) {
    const uint16_t header[5] = {0x40, 0, 0, 0, 0};
    // The float nearest to a quarter turn lies slightly above it, by about 0.0000025 degrees, so
    // six decimals print 90.000003 and not 90.000000.
    const float quarterTurn = float(M_PI / 2);
    // A hide key is three words: the frame, then two values printed in hex.
    const uint16_t hides[] = {5, 0x11, 0x22};
    dumpEnabled = 1;
    terseDump = 1;
    std::string printed = load_printed(main_file([&](ChunkWriter* w) {
        chunk_begin(w, CHUNK_KEYFRAMER);
        chunk_frames(w, 0, 240);
        chunk_begin(w, CHUNK_OBJECT_TRACK);
        chunk_track_name(w, "Box", 0x4000, 0, 0xFFFF);
        chunk_pivot(w, 1, 2, 3);
        chunk_object_number(w, 7);
        // Each set flag bit takes one spline value, lowest bit first, so the list in each key has
        // as many values as its flags have bits: two for 0x3, five for 0x1F. Bit 5 in 0x20 has no
        // name but still takes its value; skipping it would shift the position that follows.
        chunk_key_track(w, CHUNK_POSITION_KEYS,
                        {ChunkKey{0, 0x0003, {0.5f, 0.25f}, {1, 2, 3}, ""},
                         ChunkKey{10, 0x0020, {9}, {4, 5, 6}, ""},
                         ChunkKey{20, 0x001F, {1, 2, 3, 4, 5}, {7, 8, 9}, ""}},
                        header);
        chunk_key_track(w, CHUNK_ROTATION_KEYS, {ChunkKey{0, 0, {}, {quarterTurn, 0, 0, 1}, ""}});
        chunk_key_track(w, CHUNK_SCALE_KEYS, {ChunkKey{0, 0, {}, {1, 1, 1}, ""}});
        chunk_key_track(w, CHUNK_MORPH_KEYS, {ChunkKey{3, 0, {}, {}, "Other"}});
        chunk_key_track(w, CHUNK_FOV_KEYS, {ChunkKey{0, 0, {}, {45}, ""}});
        chunk_key_track(w, CHUNK_ROLL_KEYS, {ChunkKey{0, 0, {}, {2}, ""}});
        chunk_hide_track(w, hides, 1);
        chunk_end(w);
        chunk_end(w);
    }));
    expect_blocks(printed, {
        indented({{10, "Start: 0, End: 240"}}),
        indented({{8, "Track object name \"Box\""}, {8, "Object name data: Flags 0x4000, 0x0, Parent 65535"}}),
        indented({{10, "Pivot at X: 1.000000, Y: 2.000000, Z: 3.000000"}}),
        indented({{8, "Object number: 7"}}),
        indented({{8, "Unknown #0: 0x40"}, {8, "Unknown #1: 0x0"}, {8, "Unknown #2: 0x0"}, {8, "Unknown #3: 0x0"},
                  {8, "Unknown #4: 0x0"}, {8, "Position keys: 3"}, {8, "Unknown: 0x0"},
                  {10, "Frame   0: Flags 0x3"},
                  {21, "Tension         = 0.500000"},
                  {21, "Continuity      = 0.250000"},
                  {21, "X: 1.000000, Y: 2.000000, Z: 3.000000"},
                  {10, "Frame  10: Flags 0x20"},
                  {21, "Unknown         = 9.000000"},
                  {21, "X: 4.000000, Y: 5.000000, Z: 6.000000"},
                  {10, "Frame  20: Flags 0x1F"},
                  {21, "Tension         = 1.000000"},
                  {21, "Continuity      = 2.000000"},
                  {21, "Bias            = 3.000000"},
                  {21, "Ease To         = 4.000000"},
                  {21, "Ease From       = 5.000000"},
                  {21, "X: 7.000000, Y: 8.000000, Z: 9.000000"}}),
        indented({{8, "Rotation keys: 1"}, {8, "Unknown: 0x0"}, {10, "Frame   0: Flags 0x0"},
                  {21, "Angle: 90.000003\xA7, X: 0.000000, Y: 0.000000, Z: 1.000000"}}),
        indented({{8, "Scale keys: 1"}, {8, "Unknown: 0x0"}, {10, "Frame   0: Flags 0x0"},
                  {20, "X: 1.000000, Y: 1.000000, Z: 1.000000"}}),
        indented({{10, "Frame   3: Flags 0x0"}, {21, "Object name: \"Other\""}}),
        indented({{8, "FOV keys: 1"}, {8, "Unknown: 0x0"}, {10, "Frame   0: Flags 0x0"}, {20, "FOV: 45.000000"}}),
        indented({{8, "Roll keys: 1"}, {8, "Unknown: 0x0"}, {10, "Frame   0: Flags 0x0"}, {20, "Roll: 2.000000"}}),
        indented({{8, "Hide keys: 1"}, {8, "Unknown: 0x0"}, {10, "Frame: 5"}, {12, "Unknown #0: 0x11"},
                  {12, "Unknown #1: 0x22"}}),
    });
}

TEST_F(SceneTest, TraceFollowsTheLoadingPassOnly) {
    traceEnabled = 1;
    std::string printed = load_printed(scene_file([](ChunkWriter* w) {
        chunk_mesh_object(w, "First", mesh_of({1, 2, 3, 4, 5, 6}));
        chunk_mesh_object(w, "Second", mesh_of({1, 2, 3}, {0, 0, 0}));
    }));
    // Curvert is a running total over the scene, 2 after the first object and 3 after the second.
    // Curobj closes at 1 for two objects because it is the index of the last one. Comparing the
    // whole output shows that no dump line slips in.
    EXPECT_EQ(printed,
              "\n\nLoad scene\n"
              "      Object: First\n"
              "          Curvert: 2\n"
              "      Object: Second\n"
              "          Curvert: 3\n"
              "Curobj: 1\nCurface: 1\nCurvert: 3\n");
    EXPECT_EQ(traceEnabled, 1);
}

TEST_F(SceneTest, MissingFileWithTheDumpOnNamesThePath) {
    // EXPECT_EXIT runs the block in a child process, so the redirected stdout and the changed
    // switches do not reach later tests. The parent then reads the message from the file the child
    // wrote.
    EXPECT_EXIT(
        {
            std::freopen("printed.txt", "w", stdout);
            dumpEnabled = 1;
            terseDump = 1;
            scene_load(&scene, "gfx\\absent.3ds");
        },
        testing::ExitedWithCode(1), "");
    FILE* in = std::fopen("printed.txt", "rb");
    ASSERT_NE(in, nullptr);
    // Zero filled and read to one byte less than its size, so the text is terminated whatever the
    // file's length.
    char text[64] = {};
    std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    EXPECT_STREQ(text, "Can't open gfx\\absent.3ds!\n");
}

}  // namespace
