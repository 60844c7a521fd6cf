/*
 * Checks a blitter that brightens a 32-bit frame by adding sprite bytes to its colour channels
 * through saturating lookup tables. The tests draw into frames held in vectors and compare the
 * pixels with values worked out by hand, by formula or by the plain form of the blitter. The last
 * two tests feed random sprites, sizes and clips to two forms at once, from fixed seeds so that a
 * failure repeats. Sparks draw on a random generator whose state outlives a call, so tests that
 * reseed it put the earlier state back at their end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fx3d/sprite.h"
#include "fx3d/sprite_local.h"
#include "res/random.h"

namespace {

const int WIDTH = 320, HEIGHT = 200;

// The destructor frees the tables even when a failed ASSERT returns from the test early.
struct Tables {
    AddTables t{};
    Tables() { sprite_add_tables_build(&t); }
    ~Tables() { sprite_add_tables_free(&t); }
};

std::vector<uint8_t> uniform_sprite(uint8_t value) { return std::vector<uint8_t>(32 * 32, value); }

// Every cell distinct enough to tell which source pixel landed where: 1 to 15.
std::vector<uint8_t> patterned_sprite() {
    std::vector<uint8_t> s(32 * 32);
    // No cell is 0, so every drawn pixel changes a black frame. A step of one column adds 3 and
    // one row adds 7 before the remainder, so neighbours differ; the values repeat five columns
    // on, as 5 * 3 = 15.
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            s[r * 32 + c] = static_cast<uint8_t>(1 + (r * 7 + c * 3) % 15);
    return s;
}

// A pixel written with the background's own value is not counted, so callers use sprite values
// that change it.
int changed_pixels(const std::vector<uint32_t>& frame, uint32_t background) {
    int n = 0;
    for (uint32_t p : frame)
        n += p != background;
    return n;
}

// The clip's right and bottom are the last column and row drawn, hence WIDTH - 1 and HEIGHT - 1,
// while the pitch is the full WIDTH in pixels.
void blit_full_screen(std::vector<uint32_t>& frame, int32_t x, int32_t y, int32_t size,
                      const std::vector<uint8_t>& sprite, const AddTables& tables,
                      bool spark = false) {
    sprite_blit(x, y, 32, 32, size, size, 0, 0, WIDTH - 1, HEIGHT - 1, WIDTH, frame.data(),
                sprite.data(), &tables, spark);
}

}  // namespace

TEST(AddTables, EachTableAddsItsIndexWithSaturation) {
    Tables tables;
    for (int i = 0; i < SPRITE_ADD_TABLE_COUNT; ++i)
        for (int j = 0; j < 256; ++j)
            ASSERT_EQ(tables.t.table[i][j], std::min(i + j, 255)) << i << " " << j;
}

TEST(SpriteBlit, BrightensColourBytesAndLeavesTheFourthAndEmptyPixelsAlone) {
    Tables tables;
    // Dot sprites store 0 to 3 and are multiplied by 4: value 3 arrives as byte 12.
    std::vector<uint8_t> sprite = uniform_sprite(12);
    for (int c = 0; c < 16; ++c)
        sprite[c] = 0;  // top row half empty
    std::vector<uint32_t> frame(WIDTH * HEIGHT, 0xAAFA6405u);  // red 250, green 100, blue 5
    // Centre 16 less half of size 32 is 0, so source cell and screen pixel have the same
    // coordinates. Adding 12 takes red 250 to 262, held at 255; green 100 becomes 112 (0x70) and
    // blue 5 becomes 17 (0x11), while the top byte stays 0xAA.
    blit_full_screen(frame, 16, 16, 32, sprite, tables.t);
    EXPECT_EQ(frame[1 * WIDTH + 0], 0xAAFF7011u);
    EXPECT_EQ(frame[0 * WIDTH + 0], 0xAAFA6405u);
    EXPECT_EQ(frame[0 * WIDTH + 16], 0xAAFF7011u);

    // Bytes that select no table act as the last one.
    std::vector<uint32_t> other(WIDTH * HEIGHT, 0x00101010u);
    blit_full_screen(other, 16, 16, 32, uniform_sprite(200), tables.t);
    // Value 200 adds only 15, the last table's amount: 0x10 + 0x0F = 0x1F.
    EXPECT_EQ(other[5 * WIDTH + 5], 0x001F1F1Fu);
}

TEST(SpriteBlit, Size256StepsEightPixelsPerSourcePixel) {
    Tables tables;
    const std::vector<uint8_t> sprite = patterned_sprite();
    std::vector<uint32_t> frame(WIDTH * HEIGHT, 0);
    blit_full_screen(frame, 160, 100, 256, sprite, tables.t);
    // Top-left corner at (32, -28); rows above the screen are clipped away.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            uint32_t expected = 0;
            // The drawn columns are 160 - 128 = 32 up to 287. Row 0 of the screen shows source row
            // 28 / 8 = 3, and row 199 shows 227 / 8 = 28. Multiplying by 0x010101 copies the value
            // into all three channels, which is what adding to black gives.
            if (x >= 32 && x < 288)
                expected = sprite[((y + 28) / 8) * 32 + (x - 32) / 8] * 0x010101u;
            ASSERT_EQ(frame[y * WIDTH + x], expected) << x << "," << y;
        }
}

TEST(SpriteBlit, CentredOnTheOriginDrawsTheLowerRightQuarter) {
    Tables tables;
    const std::vector<uint8_t> sprite = patterned_sprite();
    std::vector<uint32_t> frame(WIDTH * HEIGHT, 0);
    blit_full_screen(frame, 0, 0, 20, sprite, tables.t);
    // Source starts at uStart + 10 * stepU = 52428 + 10 * 104857, i.e. column and row 16.
    EXPECT_EQ(frame[0], sprite[16 * 32 + 16] * 0x010101u);
    // Screen pixel 9 is the twentieth step of the sprite: 52428 + 19 * 104857 = 2044711, which
    // over 65536 truncates to 31, the last source cell.
    EXPECT_EQ(frame[9 * WIDTH + 9], sprite[31 * 32 + 31] * 0x010101u);
    EXPECT_EQ(frame[9 * WIDTH + 0], sprite[31 * 32 + 16] * 0x010101u);
    // Ten by ten pixels remain on the screen, and since the pattern has no 0 each of them counts.
    EXPECT_EQ(changed_pixels(frame, 0), 100);
    EXPECT_EQ(frame[10], 0u);
    EXPECT_EQ(frame[10 * WIDTH], 0u);
}

TEST(SpriteBlit, ClipRectangleIsInclusive) {
    Tables tables;
    const std::vector<uint8_t> sprite = uniform_sprite(1);
    // A span starts at the centre less half the size: centre 323 with size 8 starts at 319,
    // leaving one column of 8 rows. The rows with huge centres check that positions near the ends
    // of the 32-bit range do not come back onto the screen through overflow.
    struct Case {
        int32_t centreX, centreY, size;
        int32_t left, top, right, bottom;
        int expectedPixels;
    } cases[] = {
        {100, 100, 8, 98, 99, 101, 100, 8},   // 4 columns by 2 rows of the clip
        {100, 100, 8, 0, 0, 319, 199, 64},
        {6, 100, 8, 10, 0, 319, 199, 0},      // x0 = 10 - 8: last column at 9
        {7, 100, 8, 10, 0, 319, 199, 8},      // one column at x = 10
        {100, 6, 8, 0, 10, 319, 199, 0},
        {100, 7, 8, 0, 10, 319, 199, 8},
        {323, 100, 8, 0, 0, 319, 199, 8},     // x0 = 319
        {324, 100, 8, 0, 0, 319, 199, 0},
        {100, 100, 8, 101, 0, 100, 199, 0},   // empty clip
        {100, 100, 0, 0, 0, 319, 199, 0},
        {100, 100, -8, 0, 0, 319, 199, 0},
        {100, 100, 1, 0, 0, 319, 199, 1},
        {-2000000000, 100, 8, 0, 0, 319, 199, 0},
        {2147483647, 2147483647, 8, 0, 0, 319, 199, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> frame(WIDTH * HEIGHT, 0);
        sprite_blit(c.centreX, c.centreY, 32, 32, c.size, c.size, c.left, c.top, c.right, c.bottom,
                    WIDTH, frame.data(), sprite.data(), &tables.t, false);
        EXPECT_EQ(changed_pixels(frame, 0), c.expectedPixels)
            << "centre " << c.centreX << "," << c.centreY << " size " << c.size << " clip "
            << c.left << "," << c.top << ".." << c.right << "," << c.bottom;
    }
}

TEST(SpriteBlit, MissingSpriteOrTablesDrawNothing) {
    Tables tables;
    // Zeroed and never built, unlike the tables above.
    AddTables none{};
    const std::vector<uint8_t> sprite = uniform_sprite(1);
    std::vector<uint32_t> frame(WIDTH * HEIGHT, 0);
    // Both calls ask for a spark, so an unchanged state shows that they return before taking a
    // random number.
    const uint32_t state = random_state();
    sprite_blit(100, 100, 32, 32, 16, 16, 0, 0, 319, 199, WIDTH, frame.data(), nullptr,
                &tables.t, true);
    sprite_blit(100, 100, 32, 32, 16, 16, 0, 0, 319, 199, WIDTH, frame.data(), sprite.data(),
                &none, true);
    EXPECT_EQ(changed_pixels(frame, 0), 0);
    EXPECT_EQ(random_state(), state);
}

TEST(SpriteBlit, SparkLandsNearTheCentreOnlyWhenTheSpriteIsDrawn) {
    Tables tables;
    const std::vector<uint8_t> empty = uniform_sprite(0);
    const uint32_t saved = random_state();
    for (uint32_t seed : {1u, 7u, 12345u, 0xDEADBEEFu}) {
        random_seed(seed);
        // Repeats the blitter's own draws, x before y. Three bits less 3 give an offset of -3 to
        // 4, so px lies between 97 and 104.
        const int32_t px = 100 + (random_next() & 7) - 3;
        const int32_t py = 50 + (random_next() & 7) - 3;
        // Seeding again hands the blit the same two numbers that were just used for the
        // prediction.
        random_seed(seed);
        std::vector<uint32_t> frame(WIDTH * HEIGHT, 0x00102030u);
        blit_full_screen(frame, 100, 50, 16, empty, tables.t, true);
        // The spark sets green to 255 and keeps the red 0x10 and blue 0x30 beneath it. The empty
        // sprite adds nothing, so this is the only changed pixel.
        EXPECT_EQ(frame[py * WIDTH + px], 0x0010FF30u) << seed;
        EXPECT_EQ(changed_pixels(frame, 0x00102030u), 1) << seed;
    }

    // A sprite rejected by the clip throws nothing and draws nothing from the generator.
    random_seed(99);
    std::vector<uint32_t> frame(WIDTH * HEIGHT, 0);
    // The sprite would start at column 400 - 8 = 392, past the last column, 319.
    blit_full_screen(frame, 400, 50, 16, empty, tables.t, true);
    EXPECT_EQ(random_state(), 99u);

    // Near the corner the spark may fall off the frame: it is dropped, not wrapped.
    int outside = 0;
    for (uint32_t seed = 1; seed < 200; ++seed) {
        random_seed(seed);
        std::vector<uint32_t> corner(WIDTH * HEIGHT, 0);
        blit_full_screen(corner, 0, 0, 4, empty, tables.t, true);
        const int n = changed_pixels(corner, 0);
        ASSERT_LE(n, 1);
        outside += n == 0;
        for (int y = 0; y < 5; ++y)  // a wrapped spark would land at the right edge
            for (int x = WIDTH - 3; x < WIDTH; ++x)
                ASSERT_EQ(corner[y * WIDTH + x], 0u);
    }
    // Proves that some seeds did throw the spark off the frame; otherwise the checks for wrapping
    // would have had nothing to catch.
    EXPECT_GT(outside, 0);
    random_seed(saved);
}

TEST(SpriteBlit, FastFormMatchesThePlainFormByteForByte) {
    Tables tables;
    std::mt19937 rng(20261220);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 400; ++round) {
        const int32_t srcWidth = pick(1, 40), srcHeight = pick(1, 40);
        std::vector<uint8_t> sprite(srcWidth * srcHeight);
        // At least a quarter of the cells are empty. Every third round takes values up to 255,
        // beyond the last table; the others stay within 0 to 15.
        for (uint8_t& b : sprite)
            b = static_cast<uint8_t>(pick(0, 3) == 0 ? 0 : pick(0, round % 3 ? 15 : 255));
        const bool wide = round % 50 == 0;  // spans beyond the fast form's row buffer
        const int32_t pitch = wide ? 1400 : 333;
        const int32_t rows = 210;
        std::vector<uint32_t> a(pitch * rows);
        for (uint32_t& p : a)
            p = static_cast<uint32_t>(rng());
        // Both forms start from the same random background, so a stray write outside the sprite or
        // a changed fourth byte shows in the comparison.
        std::vector<uint32_t> b = a;
        const int32_t w = wide ? pick(1030, 1300) : pick(1, 300);
        const int32_t h = pick(1, 300);
        const int32_t left = pick(0, 40), top = pick(0, 40);
        const int32_t right = wide ? pitch - 1 : pick(left, pitch - 1);
        // Right is at least left and bottom at least top, so the clip is never empty here.
        const int32_t bottom = pick(top, rows - 1);
        // Centres reach 300 pixels beyond the frame, so some sprites are cut at an edge and others
        // miss it altogether.
        const int32_t x = pick(-300, pitch + 300), y = pick(-300, rows + 300);
        sprite_blit(x, y, srcWidth, srcHeight, w, h, left, top, right, bottom, pitch, a.data(),
                    sprite.data(), &tables.t, false);
        sprite_blit_plain(x, y, srcWidth, srcHeight, w, h, left, top, right, bottom, pitch,
                          b.data(), sprite.data(), &tables.t, false);
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * 4)) << "round " << round;
    }
}

TEST(SpriteBlit, CachedSizesMatchThePlainForm) {
    Tables tables;
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<uint8_t> sprite(32 * 32);
    // Values of 16 to 20 lie past the last table, so the cached form must limit them as the plain
    // one does.
    for (uint8_t& b : sprite)
        b = static_cast<uint8_t>(pick(0, 2) == 0 ? 0 : pick(0, 20));
    const uint32_t saved = random_state();
    SpriteCache cache;
    sprite_cache_init(&cache, sprite.data(), 32, 32, &tables.t);
    // Each size twice: once made, once taken from the cache, at different clips.
    for (int round = 0; round < 300; ++round) {
        // The first 40 rounds run through sizes 1 to 20 twice: rounds 0 and 20 both use size 1.
        // Later rounds pick freely up to 300.
        const int32_t size = round < 40 ? 1 + round % 20 : pick(1, 300);
        std::vector<uint32_t> a(WIDTH * HEIGHT);
        for (uint32_t& p : a)
            p = static_cast<uint32_t>(rng());
        std::vector<uint32_t> b = a;
        const int32_t x = pick(-150, 470), y = pick(-150, 350);
        const int32_t left = pick(0, 100), top = pick(0, 60);
        const int32_t right = pick(left, 319), bottom = pick(top, 199);
        const uint32_t state = random_state();
        sprite_blit_cached(&cache, x, y, size, left, top, right, bottom, WIDTH, a.data(), true);
        // The cached blit may have moved the generator on. Going back to the state before it gives
        // the plain form the same spark; without this the two frames would differ by a pixel.
        random_seed(state);
        sprite_blit_plain(x, y, 32, 32, size, size, left, top, right, bottom, WIDTH, b.data(),
                          sprite.data(), &tables.t, true);
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * 4))
            << "round " << round << ", size " << size;
    }
    // Freed while the sprite and the tables it was set up with still exist.
    sprite_cache_free(&cache);
    random_seed(saved);
}
