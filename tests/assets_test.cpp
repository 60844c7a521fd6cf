// The generated assets, read back through the demo's own loaders from ondrel.dat alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "content/assets.h"
#include "content/assets_art.h"
#include "content/assets_local.h"
#include "fx3d/dots_local.h"
#include "fx3d/matrix.h"
#include "fx3d/sprite_scene.h"
#include "fx3d/wisp_local.h"
#include "image/image.h"
#include "voxel/voxel.h"
#include "voxel/voxel_local.h"
#include "res/res.h"
#include "scene3ds/scene.h"
#include "scene3ds/scene_dump.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One directory holding what make-assets writes without --loose: ondrel.dat, ondrel.mo3 and
// the icon.
class AssetsPacked : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        packedDir = new ScratchDir("assets_test");
        std::string error;
        ASSERT_TRUE(assets_write(packedDir->path(), false, false, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete packedDir;
        packedDir = nullptr;
    }
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(packedDir->path());
        res_init();
        slot = archive_mount("ondrel.dat");
        ASSERT_GE(slot, 0);
    }
    void TearDown() override {
        archive_unmount(slot);
        fs::current_path(previous);
    }

    static ScratchDir* packedDir;
    fs::path previous;
    int slot = -1;
};

ScratchDir* AssetsPacked::packedDir = nullptr;

// Every resource the program and its scenes open by name.
const char* const DEMO_RESOURCES[] = {
    "gfx\\namelogo.tga", "gfx\\vornlogo.jpg", "gfx\\palapeli.tga", "gfx\\pquit.tga",
    "gfx\\voxel.tga",    "gfx\\voxelp1.tga",  "gfx\\voxelp2.tga",  "gfx\\voxelp3.tga",
    "gfx\\dotlin0.pcx",  "gfx\\wisp0.pcx",    "gfx\\ilvant1b.jpg", "gfx\\sigilbk.jpg",
    "gfx\\sigil.jpg",    "gfx\\dotlin0.3ds",  "gfx\\wisp0.3ds",
};

TEST_F(AssetsPacked, EveryResourceIsFoundInThePackWithNoLooseFile) {
    std::set<std::string> present;
    for (const fs::directory_entry& entry : fs::directory_iterator("."))
        present.insert(entry.path().filename().string());
    EXPECT_EQ(present, (std::set<std::string>{"ondrel.dat", "ondrel.mo3", "ondrelle.png"}));
    for (const char* name : DEMO_RESOURCES)
        EXPECT_TRUE(res_exists(name)) << name;
    EXPECT_GT(fs::file_size("ondrel.mo3"), 1000u);
}

TEST(Assets, LooseFilesStandWhereTheDemoLooksWithoutThePack) {
    ScratchDir loose("assets_loose", true);
    std::string error;
    ASSERT_TRUE(assets_write(loose.path(), true, false, &error)) << error;
    fs::remove(loose / "ondrel.dat");
    res_init();
    for (const char* name : DEMO_RESOURCES)
        EXPECT_TRUE(res_exists(name)) << name;
    // Texture maps are looked up by the bare name the scene gives.
    EXPECT_TRUE(fs::is_regular_file("KNOTSKIN.PCX"));
    EXPECT_TRUE(fs::is_regular_file("SWIRL.PCX"));
}

TEST(Assets, TwoRunsWriteIdenticalBytes) {
    ScratchDir twice("assets_twice");
    fs::path first = twice / "first", second = twice / "second";
    std::string error;
    ASSERT_TRUE(assets_write(first.string(), true, false, &error)) << error;
    // The second run is a separate process, so nothing left over in this one can hide a
    // dependence on memory contents or the order of earlier work.
    std::string command = std::string(ONDRELLE_TOOL) + " make-assets '" + second.string() + "' --loose > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(first)) {
        if (!entry.is_regular_file())
            continue;
        fs::path twin = second / fs::relative(entry.path(), first);
        EXPECT_EQ(file_bytes(entry.path()), file_bytes(twin)) << twin;
        ++files;
    }
    // ondrel.dat, ondrel.mo3, the icon, 15 resources under gfx/ and the two texture maps.
    EXPECT_EQ(files, 20u);
}

struct PictureCase {
    const char* name;
    char format;          // 't' TGA, 'p' PCX, 'j' JPEG
    int width, height;    // 0: any
    int bitsPerPixel;
    int maxValue;         // 8-bit pictures: the largest value the scene can use
};

const PictureCase PICTURES[] = {
    {"gfx\\vornlogo.jpg", 'j', 320, 200, 32, 0},
    {"gfx\\ilvant1b.jpg", 'j', 320, 200, 32, 0},
    {"gfx\\sigilbk.jpg", 'j', 320, 200, 32, 0},
    {"gfx\\sigil.jpg", 'j', 320, 200, 32, 0},
    {"gfx\\namelogo.tga", 't', 0, 0, 32, 0},
    {"gfx\\pquit.tga", 't', 0, 0, 32, 0},
    {"gfx\\palapeli.tga", 't', 320, 200, 8, 16},
    {"gfx\\voxel.tga", 't', 256, 256, 8, 255},
    {"gfx\\voxelp1.tga", 't', 0, 0, 8, 255},
    {"gfx\\voxelp2.tga", 't', 0, 0, 8, 255},
    {"gfx\\voxelp3.tga", 't', 0, 0, 8, 255},
    {"gfx\\dotlin0.pcx", 'p', 32, 32, 8, 3},
    {"gfx\\wisp0.pcx", 'p', 32, 32, 8, 15},
    {"KNOTSKIN.PCX", 'p', 0, 0, 8, 255},
    {"SWIRL.PCX", 'p', 0, 0, 8, 255},
};

Image load(const char* name, char format) {
    Image image{};
    if (format == 'j')
        load_jpeg(name, &image);
    else if (format == 'p')
        load_pcx(name, &image);
    else
        load_tga(name, &image);
    return image;
}

TEST_F(AssetsPacked, PicturesHaveTheSizeDepthAndRangeTheirScenesNeed) {
    for (const PictureCase& c : PICTURES) {
        SCOPED_TRACE(c.name);
        Image image = load(c.name, c.format);
        ASSERT_NE(image.pixels, nullptr);
        if (c.width) {
            EXPECT_EQ(image.width, c.width);
            EXPECT_EQ(image.height, c.height);
        }
        EXPECT_LE(image.width, 320);
        EXPECT_LE(image.height, 256);
        EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel);
        if (c.bitsPerPixel == 8) {
            int top = *std::max_element(image.pixels, image.pixels + image.width * image.height);
            EXPECT_LE(top, c.maxValue);
        }
        image_free(&image);
    }
}

// Alpha of a 32-bit picture, row by row.
std::vector<int> alpha_of(const Image& image) {
    std::vector<int> alpha(size_t(image.width) * image.height);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = image.pixels[i * 4 + 3];
    return alpha;
}

TEST_F(AssetsPacked, NameLogoFitsTheLandscapeWithAGlowThatFadesToNothing) {
    Image logo = load("gfx\\namelogo.tga", 't');
    ASSERT_NE(logo.pixels, nullptr);
    EXPECT_GE(logo.width, 260);
    EXPECT_LE(logo.width, 300);
    EXPECT_LE(logo.height, 120);
    std::vector<int> alpha = alpha_of(logo);
    std::set<int> levels(alpha.begin(), alpha.end());
    EXPECT_TRUE(levels.count(0) && levels.count(255));
    EXPECT_GT(levels.size(), 200u) << "the edges should fall off through many levels";
    // The glow ends inside the picture: no hard cut at its border.
    for (int x = 0; x < logo.width; ++x) {
        EXPECT_EQ(alpha[x], 0);
        EXPECT_EQ(alpha[size_t(logo.height - 1) * logo.width + x], 0);
    }
    for (int y = 0; y < logo.height; ++y) {
        EXPECT_EQ(alpha[size_t(y) * logo.width], 0);
        EXPECT_EQ(alpha[size_t(y) * logo.width + logo.width - 1], 0);
    }
    image_free(&logo);
}

TEST_F(AssetsPacked, QuitPictureVeilsTheSceneAboveItsBandAndLeavesItShowing) {
    Image quit = load("gfx\\pquit.tga", 't');
    ASSERT_NE(quit.pixels, nullptr);
    std::vector<int> alpha = alpha_of(quit);
    // Above the band the scene shows through a veil, lightest over the emblem in the middle.
    int lightest = 255, darkest = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < quit.width; ++x) {
            lightest = std::min(lightest, alpha[size_t(y) * quit.width + x]);
            darkest = std::max(darkest, alpha[size_t(y) * quit.width + x]);
        }
    EXPECT_GE(lightest, 60);
    EXPECT_LE(darkest, 220);
    EXPECT_LT(alpha[size_t(100) * quit.width + 160], alpha[size_t(10) * quit.width + 5]);
    // The band at the foot is solid.
    size_t solid = std::count_if(alpha.begin() + size_t(170) * quit.width, alpha.end(), [](int a) { return a >= 240; });
    EXPECT_GT(solid, size_t(30) * quit.width * 9 / 10);
    image_free(&quit);
}

TEST_F(AssetsPacked, PieceMapHoldsSixteenWholePiecesInsideTheBandOnly) {
    Image map = load("gfx\\palapeli.tga", 't');
    ASSERT_EQ(map.width, 320);
    ASSERT_EQ(map.height, 200);
    const int W = 320, bandTop = 35, bandEnd = 165;
    std::vector<int> area(17, 0);
    std::vector<double> sumX(17, 0), sumY(17, 0);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < W; ++x) {
            int piece = map.pixels[y * W + x];
            bool inBand = y >= bandTop && y < bandEnd;
            ASSERT_EQ(piece == 0, !inBand) << "at " << x << "," << y;
            ASSERT_LE(piece, 16);
            ++area[piece];
            sumX[piece] += x;
            sumY[piece] += y;
        }
    for (int piece = 1; piece <= 16; ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_GT(area[piece], 40 * 65 * 2 / 3);
        EXPECT_LT(area[piece], 40 * 65 * 4 / 3);
        // One connected shape: a tab cut off from its piece would be a stray island.
        std::vector<int> stack;
        std::vector<bool> seen(size_t(W) * 200, false);
        int start = int(std::find(map.pixels, map.pixels + W * 200, piece) - map.pixels);
        stack.push_back(start);
        seen[start] = true;
        int reached = 0;
        while (!stack.empty()) {
            int at = stack.back();
            stack.pop_back();
            ++reached;
            int x = at % W, y = at / W;
            const int next[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& d : next) {
                int nx = x + d[0], ny = y + d[1];
                if (nx < 0 || nx >= W || ny < 0 || ny >= 200)
                    continue;
                int n = ny * W + nx;
                if (!seen[n] && map.pixels[n] == piece) {
                    seen[n] = true;
                    stack.push_back(n);
                }
            }
        }
        EXPECT_EQ(reached, area[piece]);
    }
    // The placing order jumps around the picture instead of filling it in reading order.
    for (int piece = 1; piece < 16; ++piece) {
        double dx = sumX[piece + 1] / area[piece + 1] - sumX[piece] / area[piece];
        double dy = sumY[piece + 1] / area[piece + 1] - sumY[piece] / area[piece];
        EXPECT_GT(std::sqrt(dx * dx + dy * dy), 60.0) << "pieces " << piece << " and " << piece + 1;
    }
    image_free(&map);
}

TEST_F(AssetsPacked, HeightMapTilesSeamlesslyAcrossBothEdges) {
    Image height = load("gfx\\voxel.tga", 't');
    ASSERT_EQ(height.width, 256);
    ASSERT_EQ(height.height, 256);
    auto at = [&](int x, int y) { return int(height.pixels[(y & 255) * 256 + (x & 255)]); };
    double inner = 0, acrossX = 0, acrossY = 0;
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 255; ++j)
            inner += std::abs(at(j + 1, i) - at(j, i)) + std::abs(at(i, j + 1) - at(i, j));
        acrossX += std::abs(at(0, i) - at(255, i));
        acrossY += std::abs(at(i, 0) - at(i, 255));
    }
    inner /= 2 * 256 * 255;
    EXPECT_LT(acrossX / 256, 2 * inner + 1);
    EXPECT_LT(acrossY / 256, 2 * inner + 1);
    auto range = std::minmax_element(height.pixels, height.pixels + 65536);
    EXPECT_GE(*range.second - *range.first, 200);
    // The ground falls into the seams in a few cells only: six cells from a seam the hills
    // stand high again, so the seam shows as a narrow cut and not as a wide low slab.
    double seam = 0, beside = 0;
    for (int i = 0; i < 256; ++i) {
        seam += at(0, i) + at(i, 0);
        beside += at(6, i) + at(249, i) + at(i, 6) + at(i, 249);
    }
    EXPECT_LE(seam / 512, 30);
    EXPECT_GE(beside / 1024, 150);
    image_free(&height);
}

double brightness(const uint8_t* palette, int index) {
    return 0.3 * palette[index * 3] + 0.59 * palette[index * 3 + 1] + 0.11 * palette[index * 3 + 2];
}

TEST_F(AssetsPacked, LandscapePalettesAreThreeColouringsLitTowardsHighIndices) {
    std::vector<Image> palettes;
    for (const char* name : {"gfx\\voxelp1.tga", "gfx\\voxelp2.tga", "gfx\\voxelp3.tga"}) {
        SCOPED_TRACE(name);
        palettes.push_back(load(name, 't'));
        const uint8_t* p = palettes.back().palette;
        ASSERT_NE(p, nullptr);
        EXPECT_LT(brightness(p, 0) + 4, brightness(p, 128));
        EXPECT_LT(brightness(p, 128) + 4, brightness(p, 255));
        for (int i = 1; i < 256; ++i)
            EXPECT_GE(brightness(p, i) + 0.5, brightness(p, i - 1)) << "entry " << i;
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const uint8_t *p = palettes[a].palette, *q = palettes[b].palette;
            int difference = 0;
            for (int c = 0; c < 3; ++c)
                difference += std::abs(p[128 * 3 + c] - q[128 * 3 + c]);
            EXPECT_GT(difference, 20) << "palettes " << a + 1 << " and " << b + 1;
        }
    for (Image& image : palettes)
        image_free(&image);
}

TEST_F(AssetsPacked, SpritesAreRoundGlowsBrightestInTheMiddle) {
    Image dot = load("gfx\\dotlin0.pcx", 'p');
    ASSERT_EQ(dot.width * dot.height, 1024);
    EXPECT_EQ(dot.pixels[16 * 32 + 16], 3);
    // A point of light: a wide core of the brightest value and a soft halo of the two below.
    size_t levels[4] = {};
    for (int i = 0; i < 1024; ++i)
        ++levels[std::min<int>(dot.pixels[i], 3)];
    EXPECT_GE(levels[3], 144u);
    EXPECT_GE(levels[1] + levels[2], 250u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(dot.pixels[y * 32 + x], dot.pixels[(31 - y) * 32 + (31 - x)]) << x << "," << y;
    EXPECT_EQ(dot.pixels[0], 0);
    image_free(&dot);

    // The wisp scene decodes only the pixel stream; it must match the whole picture's pixels.
    Image wisp = load("gfx\\wisp0.pcx", 'p');
    ASSERT_EQ(wisp.width * wisp.height, 1024);
    uint8_t raw[1024];
    std::memset(raw, 0xEE, sizeof raw);
    load_pcx_raw(raw, "gfx\\wisp0.pcx", 1024);
    EXPECT_EQ(std::memcmp(raw, wisp.pixels, 1024), 0);
    // Bright enough to glow, dim enough that a few dozen overlapping wisps stop short of white.
    EXPECT_GE(*std::max_element(raw, raw + 1024), 6);
    EXPECT_LE(*std::max_element(raw, raw + 1024), 10);
    EXPECT_EQ(raw[0], 0);
    image_free(&wisp);
}

struct Pose {
    float transY;
    int offsetX, offsetY;
    double minOnScreen;
};

struct Coverage {
    double inFront, onScreen;
};

// The share of vertices in front of the viewer, and of those landing on the screen, with the
// camera turned as both sprite scenes turn it.
Coverage coverage(Scene* scene, const Pose& pose) {
    scene_prepare(scene);
    scene->rotX = float(M_PI / 2);
    scene->transY = pose.transY;
    scene_transform(scene, 320, 200);
    int front = 0, visible = 0;
    for (int i = 0; i < scene->vertexCount; ++i) {
        const SceneVertex& v = scene->vertices[i];
        if (!(v.tz < -10.0f))
            continue;
        ++front;
        int x = v.sx + pose.offsetX, y = v.sy + pose.offsetY;
        if (x >= 0 && x < 320 && y >= 0 && y < 200)
            ++visible;
    }
    return {double(front) / scene->vertexCount, double(visible) / scene->vertexCount};
}

TEST_F(AssetsPacked, ScenesLoadWithATexturedObject01ThatTheCameraShowsWell) {
    struct SceneCase {
        const char* path;
        std::vector<Pose> poses;
        double minFront;
    };
    // The dot scene's camera stands 250 units back while the cloud slides across the screen
    // (its still ring of sparks is wider than the screen, so that an arc of it always shows);
    // the wisp camera starts 200 units forward, where the galaxy's rim reaches past the
    // screen's edges, and draws back to 0, where nearly all of it is in view.
    const SceneCase cases[] = {
        {"gfx\\dotlin0.3ds", {{-250, 0, 0, 0.45}, {-250, 150, 95, 0.2}, {-250, -150, -95, 0.2}}, 0.95},
        {"gfx\\wisp0.3ds", {{200, 0, 0, 0.2}, {100, 0, 0, 0.5}, {-0.0076f, 0, 0, 0.8}}, 0.9},
    };
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.path);
        Scene scene{};
        scene_load(&scene, c.path);
        int index = scene_find_object(&scene, "Object01");
        ASSERT_GT(scene.objectCount, index);
        const SceneObject& object = scene.objects[index];
        EXPECT_STREQ(object.name, "Object01");
        EXPECT_GE(object.vertexCount, 1000);
        EXPECT_LE(object.vertexCount, 8000);
        EXPECT_GE(scene.materialCount, 1);
        ASSERT_NE(scene.textureCache, nullptr) << "the texture map did not reach the cache";
        int textured = 0;
        for (int f = 0; f < scene.faceCount; ++f)
            textured += scene.faces[f].mapType == 1 && scene.faces[f].texture != nullptr;
        EXPECT_EQ(textured, scene.faceCount);
        for (const Pose& pose : c.poses) {
            SCOPED_TRACE(pose.transY);
            Coverage seen = coverage(&scene, pose);
            EXPECT_GE(seen.inFront, c.minFront);
            EXPECT_GE(seen.onScreen, pose.minOnScreen);
        }
        scene_free(&scene);
    }
}

TEST_F(AssetsPacked, SceneDumpShowsTheKeyframerTracksAndTheTextureMap) {
    struct DumpCase {
        const char* path;
        const char* mapLine;
    };
    const DumpCase cases[] = {{"gfx\\dotlin0.3ds", "Map filename \"KNOTSKIN.PCX\""},
                              {"gfx\\wisp0.3ds", "Map filename \"SWIRL.PCX\""}};
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.path);
        Scene scene{};
        dumpEnabled = 1;
        testing::internal::CaptureStdout();
        scene_load(&scene, c.path);
        std::string dump = testing::internal::GetCapturedStdout();
        dumpEnabled = 0;
        for (const char* line : {c.mapLine, "Track object name \"Object01\"", "Frames",
                                 "Rotation keys: 3", "Scale keys: 2", "FOV keys: 1", "Roll keys: 2",
                                 "Object name \"Light01\"", "Object name \"Camera01\""})
            EXPECT_NE(dump.find(line), std::string::npos) << line;
        scene_free(&scene);
    }
}

// The show at 60 frames a second: an order lasts 64 rows of 120 milliseconds.
const int FRAME_RATE = 60;
const int ORDER_MS = 64 * 120;

int32_t frame_ms(int frame) { return int32_t(int64_t(frame) * 1000 / FRAME_RATE); }

// Sizes of the dot sprites whose glow reaches the screen in the frame the dot scene has just
// drawn, by the scene's own rules: depth test, size rule, the vertex after each drawn one
// passed over, and the slide of the cloud across the screen. A dot's glow fills the middle
// three quarters of its sprite.
std::vector<int> dot_sizes_on_screen(const Scene& scene, int32_t t) {
    const int32_t offsetX = 300 - t * 600 / 15394, offsetY = 190 - t * 380 / 15394;
    std::vector<int> sizes;
    for (int i = 0; i < scene.vertexCount;) {
        const SceneVertex& v = scene.vertices[i];
        if (!(v.tz < SPRITE_NEAR_DEPTH)) {
            ++i;
            continue;
        }
        int size = sprite_scene_size(v.tz, 5000, 256), glow = size * 3 / 8;
        int x = v.sx + offsetX, y = v.sy + offsetY;
        if (size > 0 && x - glow < 320 && y - glow < 200 && x + glow >= 0 && y + glow >= 0)
            sizes.push_back(size);
        i += 2;
    }
    return sizes;
}

int median(std::vector<int> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

TEST_F(AssetsPacked, DotCloudStaysACloudOfSmallDotsOnScreenThroughBothOrders) {
    dots_init();
    std::vector<uint32_t> frame(320 * 200, 0);
    const int frames = 2 * ORDER_MS * FRAME_RATE / 1000;
    int lastOnScreen = -1, firstOnScreen = -1;
    size_t fewest = SIZE_MAX;
    for (int f = 0; f < frames; ++f) {
        int32_t t = frame_ms(f);
        dots_frame(frame.data(), t, 3 * 64 + t / 120);
        std::vector<int> sizes = dot_sizes_on_screen(*dots_assets().scene, t);
        if (!sizes.empty())
            lastOnScreen = f;
        if (!sizes.empty() && firstOnScreen < 0)
            firstOnScreen = f;
        // From the first frame to the last half second, a good number of dots stands on screen.
        if (f == 0 || f >= frames - FRAME_RATE / 2)
            fewest = std::min(fewest, sizes.size());
        if (f == frames / 4 || f == frames / 2 || f == frames * 3 / 4) {
            SCOPED_TRACE(f);
            EXPECT_GE(median(sizes), 8);
            EXPECT_LE(median(sizes), 48);
            std::printf("dots at %d%%: %zu on screen, median size %d\n", f * 100 / frames, sizes.size(), median(sizes));
        }
    }
    std::printf("frames with dots: %d to %d of %d; at least %zu in the first frame and the last half second\n",
                firstOnScreen, lastOnScreen, frames, fewest);
    EXPECT_EQ(lastOnScreen, frames - 1);
    EXPECT_GE(fewest, 24u);
    dots_free();
}

TEST_F(AssetsPacked, WispSwarmStartsWithinHalfTheFrameAndSettlesIntoIt) {
    wisp_init();
    std::vector<uint32_t> frame(320 * 200, 0), before(320 * 200);
    for (int f = 0; f <= FRAME_RATE; ++f) {
        if (f > 0)
            std::memcpy(before.data(), wisp_state().backdrop, before.size() * 4);
        wisp_frame(frame.data(), frame_ms(f), 5 * 64);
        // Lit: brightened by at least 16 of 255, as a sprite's glow shows over a dark sky.
        size_t lit = 0;
        for (size_t i = 0; i < frame.size(); ++i)
            lit += int((frame[i] >> 8) & 255) - int((before[i] >> 8) & 255) >= 16;
        // In the first second the swarm stands within half the frame and shrinks as the
        // camera draws back, yet always fills a good part of it.
        SCOPED_TRACE(f);
        EXPECT_LE(lit, frame.size() / 2);
        EXPECT_GE(lit, frame.size() / 8);
        if (f % 30 == 0)
            std::printf("wisp frame %d: %.1f%% of the frame lit\n", f, lit * 100.0 / frame.size());
    }
    wisp_free();
}

TEST_F(AssetsPacked, WispSwarmStaysSingleWispsWithoutABurntWhiteMass) {
    wisp_init();
    std::vector<uint32_t> frame(320 * 200, 0);
    double whitest = 0;
    for (int f = 0; f < ORDER_MS * FRAME_RATE / 1000; ++f) {
        wisp_frame(frame.data(), frame_ms(f), 5 * 64 + frame_ms(f) / 120);
        size_t white = std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; });
        whitest = std::max(whitest, white * 100.0 / frame.size());
    }
    std::printf("wisp: at most %.2f%% of a frame pure white\n", whitest);
    EXPECT_LE(whitest, 0.5);
    wisp_free();
}

// Mean brightness of a 32-bit picture's columns from first to last, 0 to 255.
double column_luma(const Image& image, int first, int last) {
    double sum = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = first; x <= last; ++x) {
            const uint8_t* p = image.pixels + (size_t(y) * image.width + x) * 4;
            sum += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
        }
    return sum / (double(image.height) * (last - first + 1));
}

TEST_F(AssetsPacked, DotBackdropLightsTheColumnsItUncoversFirst) {
    // The dot scene uncovers its backdrop from the left edge, about 70 columns by the time a
    // quarter of its first order has passed; the landscape has faded to black before, so those
    // columns must carry the cut while the rest stays dark enough for the dots.
    Image backdrop = load("gfx\\ilvant1b.jpg", 'j');
    ASSERT_EQ(backdrop.width, 320);
    double first = column_luma(backdrop, 0, 67), all = column_luma(backdrop, 0, 319);
    EXPECT_GE(first, 55.0);
    EXPECT_LE(all, 45.0);
    image_free(&backdrop);
}

TEST_F(AssetsPacked, LandscapeIsReliefRightUpToTheSeamsOfItsMap) {
    // The band of cells 6 to 24 from the map's seams, against the cells further in: wherever
    // the light stands over the show's two orders, the band is lit into hills and valleys
    // nearly as much as the rest (it lies further from the light's path), not held down as an
    // even slab beside the seam.
    voxel_init();
    auto seam = [](int i) { return std::min(i, 255 - i); };
    for (int32_t t = 640; t <= 1700; t += 53) {
        voxel_update_relief(t);
        int band = 0, bandLit = 0, inner = 0, innerLit = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                int d = std::min(seam(x), seam(y));
                bool lit = relief[y * 256 + x] > 4;
                if (d >= 6 && d <= 24) {
                    ++band;
                    bandLit += lit;
                } else if (d > 24) {
                    ++inner;
                    innerLit += lit;
                }
            }
        double bandShare = double(bandLit) / band, innerShare = double(innerLit) / inner;
        EXPECT_GE(bandShare, innerShare * 0.55) << "at voxel time " << t << ": band " << bandShare
                                                << ", further in " << innerShare;
    }
}

// Width over height of what a layer covers, as a screen of the layer's pixel aspect shows it.
double shown_aspect(ArtLayer& layer) {
    ArtCanvas drawn = layer_canvas(layer);
    int left = drawn.width, right = -1, top = drawn.height, bottom = -1;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (drawn.px[size_t(y) * drawn.width + x].a > 0.5f) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return double(right - left + 1) / ((bottom - top + 1) * drawn.aspect);
}

TEST(Assets, EmblemRingIsRoundOnTheScreenItIsDrawnFor) {
    // The 320 x 200 frame is shown at 4:3; the icon on square pixels.
    const float aspects[] = {ART_PIXEL_ASPECT, 1.0f};
    for (float aspect : aspects) {
        SCOPED_TRACE(aspect);
        ArtLayer layer = layer_new(320, 200, aspect);
        cairo_set_source_rgb(layer.cr, 1, 1, 1);
        draw_sigil(layer, 160, 100 * aspect, 80, 3.0);
        EXPECT_NEAR(shown_aspect(layer), 1.0, 0.03);
        layer_free(layer);
    }
}

TEST(Assets, DesktopIconIsASquarePngWithAlphaOutsideThePack) {
    ScratchDir icons("assets_icon");
    std::string error;
    ASSERT_TRUE(assets_write(icons.path(), false, false, &error)) << error;
    std::vector<uint8_t> png = file_bytes(icons / "ondrelle.png");
    ASSERT_GT(png.size(), 33u);
    auto be32 = [&](size_t at) { return uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
    EXPECT_EQ(be32(16), 256u);
    EXPECT_EQ(be32(20), 256u);
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
    ArtPicture icon = art_desktop_icon();
    EXPECT_EQ(icon.pixels[3], 0) << "the corners are transparent";
    EXPECT_EQ(icon.pixels[(128 * 256 + 128) * 4 + 3], 255);
    for (const AssetFile& file : assets_build())
        EXPECT_EQ(file.name.find("ondrelle"), std::string::npos) << file.name;
}

}  // namespace
