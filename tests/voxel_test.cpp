// The voxel landscape's tables, its relighting and smoothing, and its renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "content/assets.h"
#include "base/cpu.h"
#include "base/frame_hash.h"
#include "fx2d/alpha.h"
#include "formats/png_write.h"
#include "scratch_dir.h"
#include "voxel/voxel.h"
#include "voxel/voxel_local.h"

namespace {

const int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;

uint8_t& at(uint8_t* table, int x, int y) { return table[(y & 255) * 256 + (x & 255)]; }

// An 8-bit picture held by the test; width, height and a palette as a loader would fill them.
struct TestPicture {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
    Image image{};
};

void make_height_map(TestPicture* p, int w, int h, uint8_t grey) {
    p->pixels.assign(size_t(w) * h, grey);
    p->palette.assign(768, 0);
    p->image = Image{w, h, p->pixels.data(), p->palette.data(), 8, 1};
}

// Rolling hills: a smooth, deterministic bump map for the images and the golden hash.
void make_hills(TestPicture* p) {
    make_height_map(p, 256, 256, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Frequencies of whole periods per 256 cells, so the map tiles without a seam.
            const double k = 2 * M_PI / 256;
            double v = 128 + 50 * std::sin(3 * x * k) * std::cos(2 * y * k) +
                       30 * std::sin((5 * x + 7 * y) * k) + 25 * std::cos((11 * x - 9 * y) * k) +
                       15 * std::sin((23 * x + 17 * y) * k);
            p->pixels[y * 256 + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// Palette picture whose entry i runs through one of three colour ramps (6-bit units).
void make_palette_picture(TestPicture* p, int which) {
    make_height_map(p, 1, 1, 0);
    for (int i = 0; i < 256; ++i) {
        int v = i / 4;
        uint8_t rgb[3][3] = {{uint8_t(v / 4), uint8_t(v), uint8_t(v / 3)},
                             {uint8_t(v), uint8_t(v * 3 / 4), uint8_t(v / 4)},
                             {uint8_t(v / 2), uint8_t(v), uint8_t(v / 3)}};
        for (int c = 0; c < 3; ++c)
            p->palette[i * 3 + c] = rgb[which][c];
    }
}

// Builds the landscape from pictures in memory: the hills (or the given map) and three ramps.
void build(const Image* heightMap) {
    static TestPicture palettes[3];
    const Image* images[3];
    for (int p = 0; p < 3; ++p) {
        make_palette_picture(&palettes[p], p);
        images[p] = &palettes[p].image;
    }
    voxel_build(heightMap, images);
}

void build_hills() {
    static TestPicture hills;
    make_hills(&hills);
    build(&hills.image);
}

// The frame hash of a 256x256 byte table, read as the 16,384 words of four bytes it fills.
uint64_t table_hash(const uint8_t* table) {
    std::vector<uint32_t> words(VOXEL_MAP_CELLS / 4);
    std::memcpy(words.data(), table, VOXEL_MAP_CELLS);
    return frame_hash(words.data(), int32_t(words.size()));
}

// "" when the tables agree, else the first cell where they differ and both values there.
std::string first_difference(const uint8_t* got, const uint8_t* expected, int width = 256,
                             int count = VOXEL_MAP_CELLS) {
    for (int i = 0; i < count; ++i)
        if (got[i] != expected[i]) {
            std::ostringstream text;
            text << "cell " << i % width << "," << i / width << ": " << int(got[i]) << " against "
                 << int(expected[i]);
            return text.str();
        }
    return "";
}

// The plain form of every step that has a fast one, and the fast forms to check against them:
// those this machine chooses, and those of the build's baseline that a machine without the
// later extensions chooses.
const VoxelForms PLAIN = {voxel_light_row_plain, voxel_smooth_passes_plain,
                          voxel_build_shade_plain, voxel_render_plain};

struct NamedForms {
    const char* name;
    VoxelForms forms;
};

std::vector<NamedForms> fast_forms() {
    return {{"chosen", voxel_fast_forms(PLAIN)}, {"baseline", voxel_baseline_forms(PLAIN)}};
}

TEST(VoxelTables, LightSpotFallsFrom255InTheMiddleTo0AtRadius128) {
    build(nullptr);
    struct Case { int row, column; uint8_t value; };
    const Case cases[] = {{128, 128, 255}, {128, 129, 249}, {128, 160, 148}, {96, 128, 148},
                          {128, 192, 95},  {128, 224, 47},  {128, 255, 1},   {128, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(lightSpot[c.row * 256 + c.column], c.value) << c.row << "," << c.column;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(lightSpot[i], 0) << "row 0, column " << i;
        EXPECT_EQ(lightSpot[i * 256], 0) << "column 0, row " << i;
    }
}

TEST(VoxelTables, LightCirclesTheMiddleOnALissajousPath) {
    TestPicture map;
    make_height_map(&map, 256, 256, 90);
    build(&map.image);
    const int32_t cases[][3] = {{0, 194, 128}, {96, 62, 193}, {1000, 141, 79}};
    for (const auto& c : cases) {
        int32_t lx, ly;
        voxel_light_position(c[0], &lx, &ly);
        EXPECT_EQ(lx, c[1]) << "t=" << c[0];
        EXPECT_EQ(ly, c[2]) << "t=" << c[0];
    }
}

TEST(VoxelTables, UniformMapLightsTheSpotAroundTheLight) {
    TestPicture map;
    make_height_map(&map, 256, 256, 90);
    build(&map.image);
    for (int32_t t : {0, 96, 1000}) {
        std::memset(relief, 0, VOXEL_MAP_CELLS);
        voxel_light_relief(t);
        int32_t lx, ly;
        voxel_light_position(t, &lx, &ly);
        EXPECT_EQ(at(relief, lx, ly), 255) << "t=" << t;
        // the border cells stay 0
        std::vector<uint8_t> expected(VOXEL_MAP_CELLS, 0);
        for (int y = 1; y < 255; ++y)
            for (int x = 1; x < 255; ++x) {
                int nx = lx - x + 128, ny = ly - y + 128;
                nx = nx < 0 || nx > 255 ? 255 : nx;
                ny = ny < 0 || ny > 255 ? 255 : ny;
                at(expected.data(), x, y) = lightSpot[ny * 256 + nx];
            }
        EXPECT_EQ(first_difference(relief, expected.data()), "") << "t=" << t;
    }
}

TEST(VoxelTables, OutOfRangeLightingReadsIndex255) {
    // With t = 0 the light stands at (194, 128); each slope below makes one index -1 or 256.
    TestPicture map;
    make_height_map(&map, 256, 256, 100);
    auto P = [&](int x, int y) -> uint8_t& { return map.pixels[y * 256 + x]; };
    P(199, 128) = 223; P(201, 128) = 100;  // cell (200,128): nx = -123 + 122 = -1
    P(209, 128) = 100; P(211, 128) = 244;  // cell (210,128): nx = 144 + 112 = 256
    P(194, 59) = 197;  P(194, 61) = 0;     // cell (194,60): ny = -197 + 196 = -1
    P(194, 49) = 0;    P(194, 51) = 50;    // cell (194,50): ny = 50 + 206 = 256
    build(&map.image);
    std::memset(relief, 0, VOXEL_MAP_CELLS);
    voxel_light_relief(0);
    // lightSpot[128][255] and [255][128] are 1; index 0 on either axis would give 0.
    EXPECT_EQ(at(relief, 200, 128), lightSpot[128 * 256 + 255]);
    EXPECT_EQ(at(relief, 210, 128), lightSpot[128 * 256 + 255]);
    EXPECT_EQ(at(relief, 194, 60), lightSpot[255 * 256 + 128]);
    EXPECT_EQ(at(relief, 194, 50), lightSpot[255 * 256 + 128]);
    EXPECT_EQ(lightSpot[128 * 256 + 255], 1);
}

TEST(VoxelTables, RandomMapLightsBySlopeAndDistance) {
    // Steep random slopes put indices past both ends of the spot in every column.
    TestPicture map;
    make_height_map(&map, 256, 256, 0);
    std::mt19937 rng(17);
    for (uint8_t& v : map.pixels)
        v = uint8_t(rng());
    build(&map.image);
    auto P = [&](int x, int y) { return int(map.pixels[y * 256 + x]); };
    for (int32_t t : {0, 96, 1000}) {
        std::memset(relief, 0, VOXEL_MAP_CELLS);
        voxel_light_relief(t);
        int32_t lx, ly;
        voxel_light_position(t, &lx, &ly);
        std::vector<uint8_t> expected(VOXEL_MAP_CELLS, 0);
        for (int y = 1; y < 255; ++y)
            for (int x = 1; x < 255; ++x) {
                int nx = P(x + 1, y) - P(x - 1, y) + lx - x + 128, ny = P(x, y + 1) - P(x, y - 1) + ly - y + 128;
                nx = nx < 0 || nx > 255 ? 255 : nx;
                ny = ny < 0 || ny > 255 ? 255 : ny;
                at(expected.data(), x, y) = lightSpot[ny * 256 + nx];
            }
        EXPECT_EQ(first_difference(relief, expected.data()), "") << "t=" << t;
    }
}

TEST(VoxelTables, ConstantReliefStaysFlat) {
    build(nullptr);
    std::memset(relief, 77, VOXEL_MAP_CELLS);
    for (int pass = 0; pass < 3; ++pass)
        voxel_smooth(relief);
    voxel_build_shade();
    EXPECT_EQ(std::vector<uint8_t>(relief, relief + VOXEL_MAP_CELLS),
              std::vector<uint8_t>(VOXEL_MAP_CELLS, 77));
    EXPECT_EQ(std::vector<uint8_t>(shade, shade + VOXEL_MAP_CELLS),
              std::vector<uint8_t>(VOXEL_MAP_CELLS, 128));
}

TEST(VoxelTables, MissingOrOddHeightMapGivesFlatPlain) {
    TestPicture small, wide, deep;
    make_height_map(&small, 128, 128, 200);
    make_height_map(&wide, 300, 256, 200);
    make_height_map(&deep, 256, 256, 200);
    deep.image.bytesPerPixel = 4;  // 32-bit pictures are not height maps
    Image empty{};
    const struct {
        const char* name;
        const Image* map;
    } rows[] = {{"none", nullptr}, {"empty", &empty}, {"128x128", &small.image},
                {"300x256", &wide.image}, {"32-bit", &deep.image}};
    const std::vector<uint8_t> zero(VOXEL_MAP_CELLS, 0), flat(VOXEL_MAP_CELLS, 128);
    for (const auto& row : rows) {
        build(row.map);
        voxel_update_relief(500);
        EXPECT_EQ(first_difference(relief, zero.data()), "") << row.name << ": relief";
        EXPECT_EQ(first_difference(shade, flat.data()), "") << row.name << ": shade";
    }
}

// Palette 0 black, 1 to 3 from the pictures' 6-bit palettes times 4, 4 and 5 near-black.
TEST(VoxelTables, PalettesAreBlackThePicturesTimesFourAndNearBlack) {
    build(nullptr);
    std::vector<uint32_t> expected[VOXEL_PALETTES];
    expected[0].assign(256, 0);
    for (int p = 1; p <= 3; ++p) {
        TestPicture ramp;
        make_palette_picture(&ramp, p - 1);
        for (int i = 0; i < 256; ++i) {
            const uint8_t* rgb = &ramp.palette[i * 3];
            expected[p].push_back(uint32_t(4 * rgb[0]) << 16 | uint32_t(4 * rgb[1]) << 8 | 4 * rgb[2]);
        }
    }
    expected[4].assign(256, 65793);
    expected[5].assign(256, 65793);
    for (int p = 0; p < VOXEL_PALETTES; ++p)
        EXPECT_EQ(std::vector<uint32_t>(basePalettes[p], basePalettes[p] + 256), expected[p])
            << "palette " << p;
    EXPECT_EQ(basePalettes[2][255], 0xFCBC3Cu);  // 6-bit 63, 47, 15
}

TEST(VoxelTables, PaletteOfAPictureThatDidNotLoadIsBlack) {
    Image missing{};
    TestPicture present;
    make_palette_picture(&present, 0);
    const Image* images[3] = {&present.image, &missing, nullptr};
    voxel_build(nullptr, images);
    const std::vector<uint32_t> black(256, 0);
    EXPECT_EQ(std::vector<uint32_t>(basePalettes[2], basePalettes[2] + 256), black) << "empty picture";
    EXPECT_EQ(std::vector<uint32_t>(basePalettes[3], basePalettes[3] + 256), black) << "no picture";
    EXPECT_NE(basePalettes[1][255], 0u);
}

TEST(VoxelTables, FastSmoothingMatchesPlain) {
    for (const NamedForms& fast : fast_forms()) {
        std::mt19937 rng(3);
        for (int trial = 0; trial < 4; ++trial)
            for (int passes = 1; passes <= 3; ++passes) {
                std::vector<uint8_t> a(VOXEL_MAP_CELLS), b;
                for (uint8_t& v : a)
                    v = uint8_t(trial == 0 ? 255 : rng());
                b = a;
                PLAIN.smooth(a.data(), passes);
                fast.forms.smooth(b.data(), passes);
                EXPECT_EQ(first_difference(b.data(), a.data()), "")
                    << fast.name << " trial " << trial << " passes " << passes;
            }
    }
}

// The lighting of a row against the plain form, with light offsets that put the spot indices
// past either end of the spot: rows of steep random slopes, at widths that take the sixteen-cell
// blocks, their overlapping last block and the single cells after them; the row's first and
// last cells stay as they were.
TEST(VoxelTables, FastLightRowMatchesPlain) {
    // A light spot of scattered values in place of the smooth one, so that a cell taken for its
    // neighbour shows.
    for (int i = 0; i < VOXEL_MAP_CELLS; ++i)
        lightSpot[i] = uint8_t((uint32_t(i) * 2654435761u) >> 24);
    std::mt19937 rng(23);
    for (const NamedForms& fast : fast_forms())
        for (int width : {3, 10, 17, 18, 19, 33, 100, 256})
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<uint8_t> rows(3 * size_t(width));
                for (uint8_t& v : rows)
                    v = uint8_t(rng());
                const int32_t lx = int32_t(rng() % 600) - 200, ly = int32_t(rng() % 600) - 200;
                const int y = int(rng() % 255) + 1;
                const uint8_t *above = rows.data(), *here = above + width, *below = here + width;
                std::vector<uint8_t> plain(width, 0xEE), got(width, 0xEE);
                PLAIN.lightRow(above, here, below, width, lx, ly, y, plain.data());
                fast.forms.lightRow(above, here, below, width, lx, ly, y, got.data());
                EXPECT_EQ(got, plain) << fast.name << " width " << width << " light " << lx << ","
                                      << ly << " row " << y;
            }
    build(nullptr);  // the light spot again
}

// The vector smoothing reads and writes sixteen bytes of a row from any column on, wrapping
// past column 255; every start column, with the row's neighbours in memory fenced off so that
// a read or write outside the row shows (and trips the sanitizers in their build).
TEST(VoxelTables, WrappedSixteenBytesAtEveryColumn) {
    const int fence = 64;
    std::vector<uint8_t> memory(fence + VOXEL_MAP_SIZE + fence, 0xEE);
    uint8_t* row = memory.data() + fence;
    for (int x = 0; x < VOXEL_MAP_SIZE; ++x)
        row[x] = uint8_t(x);
    for (int x = 0; x < VOXEL_MAP_SIZE; ++x) {
        uint8_t bytes[16];
        voxel_read_wrapped(row, x, bytes);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(bytes[k], uint8_t((x + k) & 255)) << "column " << x << " byte " << k;
    }
    for (int x = 0; x < VOXEL_MAP_SIZE; ++x) {
        for (int c = 0; c < VOXEL_MAP_SIZE; ++c)
            row[c] = 0;
        uint8_t bytes[16];
        for (int k = 0; k < 16; ++k)
            bytes[k] = uint8_t(k + 1);
        voxel_write_wrapped(row, x, bytes);
        std::vector<uint8_t> expected(VOXEL_MAP_SIZE, 0);
        for (int k = 0; k < 16; ++k)
            expected[(x + k) & 255] = uint8_t(k + 1);
        EXPECT_EQ(first_difference(row, expected.data(), VOXEL_MAP_SIZE, VOXEL_MAP_SIZE), "")
            << "column " << x;
        for (int f = 0; f < fence; ++f)
            EXPECT_TRUE(memory[f] == 0xEE && row[VOXEL_MAP_SIZE + f] == 0xEE) << "column " << x;
    }
}

TEST(VoxelTables, ShadeOfRandomReliefIsTheLimitedDiagonalSlope) {
    // Random bytes give slopes past both limits, and the last column and row read across the wrap.
    std::mt19937 rng(11);
    for (uint8_t& v : relief)
        v = uint8_t(rng());
    std::vector<uint8_t> expected(VOXEL_MAP_CELLS);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            int s = 4 * (at(relief, x + 1, y + 1) - at(relief, x, y)) + 128;
            at(expected.data(), x, y) = uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
        }
    PLAIN.buildShade();
    EXPECT_EQ(first_difference(shade, expected.data()), "") << "plain";
    for (const NamedForms& fast : fast_forms()) {
        std::memset(shade, 0, VOXEL_MAP_CELLS);
        fast.forms.buildShade();
        EXPECT_EQ(first_difference(shade, expected.data()), "") << fast.name;
    }
}

TEST(VoxelTables, UpdateMatchesThePlainSteps) {
    // The border cells that the lighting leaves come from a random relief.
    build_hills();
    std::mt19937 rng(13);
    for (int32_t t : {0, 777}) {
        std::vector<uint8_t> start(VOXEL_MAP_CELLS);
        for (uint8_t& v : start)
            v = uint8_t(rng());
        std::memcpy(relief, start.data(), VOXEL_MAP_CELLS);
        voxel_update_relief(t);
        std::vector<uint8_t> fastRelief(relief, relief + VOXEL_MAP_CELLS), fastShade(shade, shade + VOXEL_MAP_CELLS);
        std::memcpy(relief, start.data(), VOXEL_MAP_CELLS);
        voxel_light_relief(t);
        for (int pass = 0; pass < 3; ++pass)
            voxel_smooth_plain(relief);
        voxel_build_shade_plain();
        EXPECT_EQ(first_difference(fastRelief.data(), relief), "") << "relief, t=" << t;
        EXPECT_EQ(first_difference(fastShade.data(), shade), "") << "shade, t=" << t;
    }
}

TEST(VoxelRenderer, LinesStepByOneThenWiderEvery64Cells) {
    int32_t g[VOXEL_MAX_LINES];
    int count = voxel_line_distances(400, g, VOXEL_MAX_LINES);
    ASSERT_EQ(count, 160);
    EXPECT_EQ(g[count - 1], 396);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(g[i], i);
    const int32_t later[][2] = {{64, 64}, {65, 66}, {95, 126}, {96, 128}, {97, 131}};
    for (const auto& c : later)
        EXPECT_EQ(g[c[0]], c[1]) << "line " << c[0];
}

TEST(VoxelRenderer, BilinearWrapsAndInterpolates) {
    std::vector<uint8_t> table(VOXEL_MAP_CELLS, 0);
    at(table.data(), 255, 255) = 10; at(table.data(), 0, 255) = 20;
    at(table.data(), 255, 0) = 30;   at(table.data(), 0, 0) = 40;
    // Halfway between the four corners across both wraps; the low 8 bits are ignored.
    int32_t v = voxel_bilinear(table.data(), (255 << 16) | 0x80FF, -65536 | 0x8012);
    EXPECT_EQ(v, 25 << 16);
    EXPECT_EQ(voxel_bilinear(table.data(), 0, 0), 40 << 16);
}

// Every pixel of rows 20..199 drawn over a frame filled with a marker, rows 0..19 kept.
std::vector<uint32_t> marked_frame() { return std::vector<uint32_t>(W * H, 0xABCDEF); }

// "" when rows first..last of the frame all hold the pixel, else the first place they do not.
std::string rows_not(const std::vector<uint32_t>& frame, int first, int last, uint32_t pixel) {
    for (int k = first; k <= last; ++k)
        for (int i = 0; i < W; ++i)
            if (frame[k * W + i] != pixel) {
                std::ostringstream text;
                text << "row " << k << " column " << i << " holds " << std::hex << frame[k * W + i];
                return text.str();
            }
    return "";
}

void expect_top_rows_kept(const std::vector<uint32_t>& frame) {
    EXPECT_EQ(rows_not(frame, 0, 19, 0xABCDEF), "") << "rows 0-19 must keep what they held";
}

void expect_rows_black(const std::vector<uint32_t>& frame, int first, int last) {
    EXPECT_EQ(rows_not(frame, first, last, 0), "") << "rows " << first << "-" << last << " must be black";
}

TEST(VoxelRenderer, FirstFrameIsBlack) {
    build_hills();
    std::vector<uint32_t> frame = marked_frame();
    voxel_frame(frame.data(), 1234);
    expect_top_rows_kept(frame);
    expect_rows_black(frame, 20, 199);
}

TEST(VoxelRenderer, FadeEndsOnPaletteB) {
    build_hills();
    std::vector<uint32_t> frame(W * H);
    voxel_frame(frame.data(), 1000);
    voxel_frame(frame.data(), 1000 + 162);
    EXPECT_EQ(voxel_fade_index(), 0);
    EXPECT_NE(std::memcmp(fadePalette, basePalettes[1], sizeof fadePalette), 0);
    voxel_frame(frame.data(), 1000 + 325);
    EXPECT_EQ(std::memcmp(fadePalette, basePalettes[1], sizeof fadePalette), 0);
    EXPECT_EQ(voxel_fade_index(), 1);
    // The next fade starts from B: at its first frame (e = 0) the palette is still B.
    voxel_frame(frame.data(), 1000 + 325);
    EXPECT_EQ(std::memcmp(fadePalette, basePalettes[1], sizeof fadePalette), 0);
    EXPECT_EQ(voxel_fade_index(), 1);
}

// The weights are 326 - e and e over 325, each quotient truncated: with weights 325 - e the red
// of e = 163 would be 125 and of e = 324 would be 0.
TEST(VoxelRenderer, FadeWeightsAre326LessEAndEOver325) {
    struct Case {
        int32_t e;
        uint32_t expected;
    } cases[] = {
        {0, 0xFC0064},    // 252 * 326 / 325 = 252, 100 * 326 / 325 = 100
        {163, 0x7E6432},  // red 126, green 100, blue 50
        {324, 0x01C700},  // red 1, green 199, blue 0
        {325, 0x00C800},
    };
    std::vector<uint32_t> frame(W * H);
    for (const Case& c : cases) {
        build_hills();  // a new start-up: the fade starts at the next frame
        basePalettes[0][7] = 252u << 16 | 100u;  // red 252, blue 100
        basePalettes[1][7] = 200u << 8;          // green 200
        voxel_frame(frame.data(), 1000);
        voxel_frame(frame.data(), 1000 + c.e);
        EXPECT_EQ(fadePalette[7], c.expected) << "e " << c.e;
    }
}

TEST(VoxelRenderer, LateFrameKeepsColourChannelsApart) {
    build_hills();
    std::vector<uint32_t> frame(W * H);
    voxel_frame(frame.data(), 0);
    voxel_frame(frame.data(), 3000);  // e far past the fade's length
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(fadePalette[i] >> 24, 0u) << "entry " << i;
    EXPECT_EQ(fadePalette[255], 0xFFFFFFu);  // every channel of B's entry 255 is non-zero
}

TEST(VoxelRenderer, CameraFliesOneEighthCellPerUnit) {
    build_hills();
    std::vector<uint32_t> frame(W * H);
    float x, y;
    voxel_frame(frame.data(), 500);
    voxel_camera(&x, &y);
    EXPECT_EQ(x, 30.0f * 65536);
    EXPECT_EQ(y, 30.0f * 65536);
    voxel_frame(frame.data(), 510);
    voxel_camera(&x, &y);
    const double moved = 10 * 8192 * std::cos(M_PI / 4);  // about 0.88 cells
    EXPECT_NEAR(x - 30.0 * 65536, moved, 1.0);
    EXPECT_NEAR(y - 30.0 * 65536, moved, 1.0);
    float again, againY;
    voxel_frame(frame.data(), 510);
    voxel_camera(&again, &againY);
    EXPECT_EQ(again, x);
    EXPECT_EQ(againY, y);
}

// A clock far past two hours: the camera, one eighth of a cell a unit along the diagonal,
// would leave the range of its 32-bit truncation after some 32,768 cells (52 minutes); on the
// repeating map it stays within reach, and every frame still draws a landscape.
TEST(VoxelRenderer, FlightPastTwoHoursStaysWithinTheMap) {
    build_hills();
    std::vector<uint32_t> frame(W * H);
    const int32_t threeHours = 3 * 3600 * 1000 / 12;
    const double reach = 2147483647.0 - 400.0 * 65536;  // the farthest line's end must fit too
    for (int32_t t = 0; t <= threeHours; t += 7919) {
        voxel_frame(frame.data(), t);
        float x, y;
        voxel_camera(&x, &y);
        EXPECT_LT(std::fabs(x), reach) << "t=" << t;
        EXPECT_LT(std::fabs(y), reach) << "t=" << t;
    }
    EXPECT_NE(rows_not(frame, 57, 174, 0), "") << "a frame of landscape, not black";
}

// Start-up sets the whole flight and fade again: two runs of start-up, frames and cleanup in
// one process draw the same frames.
TEST(VoxelRenderer, StartUpAfterCleanupStartsFromNothing) {
    ScratchDir folder("ondrelle_voxel", true);
    std::string error;
    ASSERT_TRUE(assets_write(folder.path(), true, false, &error)) << error;
    uint64_t runs[2];
    for (uint64_t& run : runs) {
        voxel_init();
        std::vector<uint32_t> frame(W * H, 0);
        std::vector<uint32_t> hashes;
        for (int32_t t = 640; t < 1920; t += 37) {
            voxel_frame(frame.data(), t);
            uint64_t h = frame_hash(frame.data(), int32_t(frame.size()));
            hashes.push_back(uint32_t(h));
            hashes.push_back(uint32_t(h >> 32));
        }
        voxel_free();
        run = frame_hash(hashes.data(), int32_t(hashes.size()));
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(VoxelRenderer, ConstantReliefDrawsOneRowPerLine) {
    build(nullptr);
    std::memset(relief, 100, VOXEL_MAP_CELLS);
    std::memset(shade, 128, VOXEL_MAP_CELLS);
    for (int i = 0; i < 256; ++i)
        fadePalette[i] = uint32_t(i + 1);
    fadePalette[128] = 0xFFFFFF;
    std::vector<NamedForms> forms = fast_forms();
    forms.push_back({"plain", PLAIN});
    for (const NamedForms& form : forms) {
        SCOPED_TRACE(form.name);
        std::vector<uint32_t> frame = marked_frame();
        form.forms.render(frame.data(), 7 << 16, 9 << 16, 710, 400, 0.7853981852531433f);
        expect_top_rows_kept(frame);
        // The eye is 740 above the ground everywhere; the farthest lines (f = 64) reach row 48,
        // whose own row stays unfilled.
        expect_rows_black(frame, 20, 48);
        EXPECT_EQ(rows_not(frame, 49, 174, 0xFFFFFF), "");
        expect_rows_black(frame, 175, 199);
    }
}

TEST(VoxelRenderer, FirstVisibleLineFillsFromRow199) {
    build(nullptr);
    std::memset(relief, 0, VOXEL_MAP_CELLS);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            at(shade, x, y) = uint8_t(x);
    for (int i = 0; i < 256; ++i)
        fadePalette[i] = uint32_t(0x100 + i);
    std::vector<uint32_t> frame(W * H, 0);
    voxel_reset_columns();
    // A line at cell 10 projecting below the screen, then one at cell 250 reaching row 100.
    voxel_draw_line(frame.data(), 10 << 16, 0, 10 << 16, 0, -740, 2048);
    voxel_draw_line(frame.data(), 250 << 16, 0, 250 << 16, 0, -740, 208);
    const int32_t step = (250 - 10) * 65536 / (200 - 100);
    std::vector<uint32_t> expected(W * H, 0);
    for (int k = 101; k < 200; ++k)
        for (int i = 0; i < W; ++i)
            expected[k * W + i] = 0x100u + (((10 << 16) + (200 - k) * step) >> 16);
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(frame[199 * W], 0x100u + 12);  // P + I
    EXPECT_EQ(frame[101 * W], 0x100u + 247);
}

TEST(VoxelRenderer, FloatDivisionTruncatesLikeDivision) {
    std::mt19937 rng(5);
    const int32_t edges[] = {0, 1, -1, 254, 255, 256, -255, (1 << 24) - 1, -(1 << 24) + 1,
                             1 << 24, -(1 << 24), 123456789, -987654321};
    // Small divisors, and the far larger ones of fills that start below the screen.
    std::vector<int32_t> divisors;
    for (int32_t d = 1; d < 300; ++d)
        divisors.push_back(d);
    for (int32_t d : {1000, 4097, 65535, 65536, 1 << 20, (1 << 21) + 3})
        divisors.push_back(d);
    for (int32_t d : divisors) {
        for (int32_t n : edges)
            EXPECT_EQ(voxel_divide(n, d), n / d) << n << " / " << d;
        int wrong = 0;
        for (int k = 0; k < 2000 && wrong < 3; ++k) {
            int32_t n = int32_t(rng() % (1u << 25)) - (1 << 24);
            wrong += voxel_divide(n, d) != n / d;
            EXPECT_EQ(voxel_divide(n, d), n / d) << n << " / " << d;
        }
    }
}

TEST(VoxelRenderer, FastRenderMatchesPlain) {
    build_hills();
    for (int32_t t : {0, 777, 4000}) {
        voxel_update_relief(t);
        for (int i = 0; i < 256; ++i)
            fadePalette[i] = uint32_t(i * 0x010203);
        const int32_t cameras[][2] = {{30 << 16, 30 << 16}, {-5 * 65536, 1000 << 16},
                                      {123456789, -987654}};
        // Clearances from the eye on the ground (the nearest lines show) to far above it,
        // the last beyond the 16-bit projection.
        for (const auto& c : cameras)
            for (float heading : {0.7853981852531433f, 2.5f, -1.0f})
                for (int32_t clearance : {710, 0, -200, 5000, 40000}) {
                    std::vector<uint32_t> plain = marked_frame();
                    PLAIN.render(plain.data(), c[0], c[1], clearance, 400, heading);
                    for (const NamedForms& fast : fast_forms()) {
                        std::vector<uint32_t> got = marked_frame();
                        fast.forms.render(got.data(), c[0], c[1], clearance, 400, heading);
                        EXPECT_TRUE(got == plain)
                            << fast.name << " t=" << t << " camera " << c[0] << "," << c[1]
                            << " heading " << heading << " clearance " << clearance;
                    }
                }
    }
}

// Whole frames with the plain forms forced, and with each set of fast forms: the same pixels.
TEST(VoxelRenderer, FramesWithFastFormsMatchFramesWithPlainForms) {
    auto frames = [](const VoxelForms& forms) {
        voxel_use_forms(forms);
        build_hills();
        std::vector<uint32_t> frame = marked_frame(), hashes;
        for (int32_t t = 640; t < 1920; t += 97) {
            voxel_frame(frame.data(), t);
            uint64_t h = frame_hash(frame.data(), int32_t(frame.size()));
            hashes.push_back(uint32_t(h));
            hashes.push_back(uint32_t(h >> 32));
        }
        return hashes;
    };
    const std::vector<uint32_t> plain = frames(PLAIN);
    for (const NamedForms& fast : fast_forms())
        EXPECT_EQ(frames(fast.forms), plain) << fast.name;
    voxel_use_forms(voxel_fast_forms(PLAIN));
}

TEST(VoxelRenderer, FramesOfTheHillsKeepTheirHashes) {
    build_hills();
    std::vector<uint32_t> frame = marked_frame();
    for (int32_t t : {100, 250, 400, 401, 900})
        voxel_frame(frame.data(), t);
    EXPECT_EQ(table_hash(relief), 10115565222158121601ull);
    EXPECT_EQ(table_hash(shade), 8471056533091709743ull);
    EXPECT_EQ(frame_hash(frame.data(), int32_t(frame.size())), 6603716862525002873ull);
}

// A round badge: opaque core, a soft rim of partial alpha, transparent corners.
std::vector<uint32_t> make_badge(int w, int h) {
    std::vector<uint32_t> badge(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
            double d = std::sqrt(dx * dx + dy * dy);
            int alpha = d < 0.7 ? 255 : d < 1.0 ? int(255 * (1.0 - d) / 0.3) : 0;
            uint32_t stripe = ((x / 8 + y / 8) & 1) ? 0xF0E0C0u : 0x3050A0u;
            badge[size_t(y) * w + x] = uint32_t(alpha) << 24 | stripe;
        }
    return badge;
}

// The landscape part of the show: a frame in the second fade with the name badge over it.
TEST(VoxelPicture, BadgeCoversTheLandscapeWhereItIsOpaque) {
    build_hills();
    alpha_init();
    std::vector<uint32_t> frame(W * H, 0);
    for (int32_t t = 0; t <= 520; t += 40)
        voxel_frame(frame.data(), t);
    std::vector<uint32_t> badge = make_badge(120, 80);
    alpha_blit(frame.data(), badge.data(), 160, 100, 120, 80, W);
    alpha_free();
    // The badge's opaque centre replaces the landscape; its corners leave it showing.
    EXPECT_EQ(frame[100 * W + 160], badge[40 * 120 + 60]);
    int coloured = 0;
    for (int k = 57; k < 175; ++k)
        coloured += (frame[k * W + 5] & 0xFFFFFF) != 0;
    EXPECT_GT(coloured, 100);
    std::string path = ::testing::TempDir() + "ondrelle_voxel_logo.png";
    EXPECT_TRUE(png_write_rgb32(path.c_str(), frame.data(), W, H, W)) << path;
}

// The scene as the production shows it: its own height map, palettes and name logo, loaded
// from loose files through voxel_init and the TGA loader.
TEST(VoxelPicture, ProductionAssetsMakeHillsInColourUnderTheNameLogo) {
    Image logo{};
    {
        ScratchDir folder("ondrelle_voxel", true);
        std::string error;
        ASSERT_TRUE(assets_write(folder.path(), true, false, &error)) << error;
        voxel_init();
        load_tga("gfx\\namelogo.tga", &logo);
    }

    int colouredEntries = 0;
    for (int p = 1; p <= 3; ++p)
        for (int i = 0; i < 256; ++i)
            colouredEntries += basePalettes[p][i] != 0;
    EXPECT_GT(colouredEntries, 600);
    uint8_t lowest = 255, highest = 0;
    for (uint8_t v : relief) {
        lowest = v < lowest ? v : lowest;
        highest = v > highest ? v : highest;
    }
    EXPECT_GT(highest - lowest, 40) << "the height map should make hills";

    alpha_init();
    std::vector<uint32_t> frame(W * H, 0);
    for (int32_t t = 0; t <= 560; t += 40)
        voxel_frame(frame.data(), t);
    ASSERT_NE(logo.pixels, nullptr);
    ASSERT_EQ(logo.bytesPerPixel, 4);
    alpha_blit(frame.data(), reinterpret_cast<const uint32_t*>(logo.pixels), 160, 100, logo.width,
               logo.height, W);
    alpha_free();
    image_free(&logo);
    std::string path = ::testing::TempDir() + "ondrelle_voxel_assets.png";
    EXPECT_TRUE(png_write_rgb32(path.c_str(), frame.data(), W, H, W)) << path;
}

}  // namespace
