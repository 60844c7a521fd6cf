// The blend table, the blend rule, and the placement and clipping of the alpha blit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "fx2d/alpha.h"
#include "fx2d/alpha_local.h"

namespace {

const int W = 320, H = 200;

class AlphaTest : public ::testing::Test {
protected:
    void SetUp() override { alpha_init(); }
    void TearDown() override { alpha_free(); }
};

TEST_F(AlphaTest, TableHoldsTruncatedScaledDifferences) {
    struct Case { int a, d; uint8_t byte; };
    const Case cases[] = {{128, 100, 0x32}, {128, -100, 0xCE}, {255, 255, 0xFF}, {255, -255, 0x01},
                          {1, 254, 0x00},   {1, 255, 0x01},    {200, -37, 0xE3}, {100, -256, 0x9C},
                          {0, -256, 0x00},  {0, 255, 0x00}};
    for (const Case& c : cases)
        EXPECT_EQ(alpha_table_entry(c.a, c.d), c.byte) << "a=" << c.a << " d=" << c.d;
    // Every entry, against the quotient worked out directly; the first wrong one is enough.
    for (int a = 0; a < 256; ++a)
        for (int d = -256; d < 256; ++d)
            ASSERT_EQ(alpha_table_entry(a, d), uint8_t(a * d / 255)) << a << "," << d;
}

// A blit without the table is the caller's mistake, and stops the program.
TEST_F(AlphaTest, FreeNullsTheTableAndABlitWithoutItIsStopped) {
    alpha_free();
    EXPECT_EQ(alpha_table(), nullptr);
    std::vector<uint32_t> frame(W * H, 0x123456);
    uint32_t src = 0x80FFFFFF;
    EXPECT_DEATH(alpha_blit(frame.data(), &src, 0, 0, 1, 1, W), "before alpha_init");
    EXPECT_DEATH(alpha_table_entry(128, 0), "before alpha_init");
}

// One pixel of alpha a and colour byte s (all three channels) over destination byte d.
uint32_t blend_one(uint8_t a, uint8_t s, uint8_t d, uint8_t fourth, bool plain) {
    std::vector<uint32_t> frame(W * H, 0);
    uint32_t dst = uint32_t(fourth) << 24 | d * 0x010101u;
    frame[5 * W + 5] = dst;
    uint32_t src = uint32_t(a) << 24 | s * 0x010101u;
    (plain ? alpha_blit_plain : alpha_blit)(frame.data(), &src, 5, 5, 1, 1, W);
    return frame[5 * W + 5];
}

TEST_F(AlphaTest, BlendAddsTheTruncatedScaledDifferenceAndOnlyOpaqueSetsTheFourthByte) {
    struct Case { uint8_t a, src, dst, result; };
    const Case cases[] = {{128, 255, 0, 128}, {128, 0, 255, 127}, {254, 0, 255, 1},
                          {1, 255, 0, 1},     {1, 254, 0, 0},     {100, 200, 50, 108},
                          {0, 255, 7, 7},     {255, 3, 200, 3}};
    for (bool plain : {true, false})
        for (const Case& c : cases) {
            uint32_t got = blend_one(c.a, c.src, c.dst, 0x5A, plain);
            EXPECT_EQ(got & 0xFFFFFF, c.result * 0x010101u)
                << "a=" << int(c.a) << " src=" << int(c.src) << " dst=" << int(c.dst)
                << (plain ? " plain" : " chosen");
            // Opaque pixels copy the source's fourth byte; the others keep the destination's.
            EXPECT_EQ(got >> 24, c.a == 255 ? 255u : 0x5Au)
                << "a=" << int(c.a) << (plain ? " plain" : " chosen");
        }
}

TEST_F(AlphaTest, TransparentSourceLeavesFrameUnchanged) {
    std::vector<uint32_t> frame(W * H), src(100 * 60);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint32_t(i * 2654435761u);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint32_t(i * 40503u) & 0xFFFFFF;
    std::vector<uint32_t> before = frame;
    alpha_blit(frame.data(), src.data(), 160, 100, 100, 60, W);
    alpha_blit_plain(frame.data(), src.data(), 160, 100, 100, 60, W);
    EXPECT_EQ(frame, before);
}

// Opaque source whose pixels name their own position, so the result shows where each landed.
uint32_t source_pixel(int sx, int sy) { return 0xFF000000u | uint32_t(sy) << 12 | uint32_t(sx); }

struct Placement { int cx, cy, w, h, pitch; };

// Checks every destination pixel against the plain intersection of the picture's rectangle
// (top-left cx - w/2, cy - h/2) with the visible 320x200.
void check_placement(const Placement& p, bool plain) {
    std::vector<uint32_t> src(p.w > 0 && p.h > 0 ? size_t(p.w) * p.h : 1);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            src[size_t(y) * p.w + x] = source_pixel(x, y);
    std::vector<uint32_t> frame(size_t(p.pitch) * (H + 2), 0);
    (plain ? alpha_blit_plain : alpha_blit)(frame.data(), src.data(), p.cx, p.cy, p.w, p.h, p.pitch);
    int x0 = p.cx - p.w / 2, y0 = p.cy - p.h / 2;
    for (int y = 0; y < H + 2; ++y)
        for (int x = 0; x < p.pitch; ++x) {
            int sx = x - x0, sy = y - y0;
            bool inside = x < W && y < H && sx >= 0 && sx < p.w && sy >= 0 && sy < p.h;
            uint32_t want = inside ? source_pixel(sx, sy) : 0;
            ASSERT_EQ(frame[size_t(y) * p.pitch + x], want)
                << "at (" << x << "," << y << ") for cx=" << p.cx << " cy=" << p.cy << " w=" << p.w
                << " h=" << p.h << " pitch=" << p.pitch << (plain ? " plain" : " chosen");
        }
}

TEST_F(AlphaTest, PictureIsCentredThenClippedToTheVisible320By200) {
    const Placement cases[] = {
        {160, 100, 4, 3, W},          // even width: columns 158..161
        {160, 100, 5, 3, W},          // odd width: columns 158..162
        {320 + 5, 100, 10, 4, W},     // x0 = 320: nothing
        {100, 200 + 3, 4, 6, W},      // y0 = 200: nothing
        {-10 + 5, 50, 10, 4, W},      // x0 = -w: nothing
        {-9 + 5, 50, 10, 4, W},       // x0 = -w + 1: the last column at column 0
        {50, -6 + 3, 4, 6, W},        // y0 = -h: nothing
        {50, -5 + 3, 4, 6, W},        // y0 = -h + 1: the last row at row 0
        {319, 199, 8, 8, W},          // bottom-right corner
        {160, 100, 400, 300, W},      // larger than the frame: its middle 320x200
        {160, 100, 400, 300, 400},    // wider pitch: still 320 columns by 200 rows
        {300, 150, 100, 120, 336},    // right and bottom bounds at 320 and 200, pitch 336
        {2, 0, 1, 1, W},              // one pixel
        {160, 100, 0, 10, W},         // empty picture
        {160, 100, 10, -4, W},        // negative height
    };
    for (bool plain : {true, false})
        for (const Placement& p : cases)
            check_placement(p, plain);
}

TEST_F(AlphaTest, ExtremePositionsAndMissingPicturesDrawNothing) {
    std::vector<uint32_t> frame(W * H, 0), src(16, 0xFFFFFFFFu);
    const int32_t positions[][2] = {{INT32_MAX, 100}, {INT32_MIN, 100}, {100, INT32_MAX}, {100, INT32_MIN}};
    for (const auto& pos : positions)
        alpha_blit(frame.data(), src.data(), pos[0], pos[1], 4, 4, W);
    // A picture that did not load: no pixels, width and height 0.
    alpha_blit(frame.data(), nullptr, 160, 100, 0, 0, W);
    alpha_blit_plain(frame.data(), nullptr, 160, 100, 0, 0, W);
    EXPECT_EQ(frame, std::vector<uint32_t>(W * H, 0));
}

TEST_F(AlphaTest, ChosenBlendMatchesTheTableForEveryAlphaSourceAndDestination) {
    // Source byte s along a row (each channel offset), alpha down the rows; one blit per
    // destination byte d and half of the alphas.
    const int w = 256, h = 128;
    std::vector<uint32_t> src(w * h), plain(W * H), fast(W * H);
    for (int half = 0; half < 2; ++half) {
        for (int y = 0; y < h; ++y)
            for (int s = 0; s < w; ++s)
                src[y * w + s] = uint32_t(half * h + y) << 24 | uint32_t((s + 85) & 255) << 16 |
                                 uint32_t((s + 170) & 255) << 8 | uint32_t(s);
        for (int d = 0; d < 256; ++d) {
            uint32_t background = uint32_t(d ^ 0x5A) << 24 | uint32_t(d) * 0x010101u;
            std::fill(plain.begin(), plain.end(), background);
            std::fill(fast.begin(), fast.end(), background);
            alpha_blit_plain(plain.data(), src.data(), 128, 64, w, h, W);
            alpha_blit(fast.data(), src.data(), 128, 64, w, h, W);
            EXPECT_TRUE(plain == fast) << "destination " << d << " alphas from " << half * h;
        }
    }
}

TEST_F(AlphaTest, ChosenBlitMatchesPlain) {
    std::mt19937 rng(7);
    const int w = 333, h = 211;
    std::vector<uint32_t> src(w * h), a(W * H), b;
    for (uint32_t& p : src) {
        uint32_t alpha = rng() % 3 == 0 ? 0 : rng() % 3 == 0 ? 255 : rng() & 255;
        p = alpha << 24 | (rng() & 0xFFFFFF);
    }
    for (uint32_t& p : a)
        p = rng();
    b = a;
    const int32_t centres[][2] = {{160, 100}, {0, 0}, {319, 199}, {40, 170}};
    for (const auto& c : centres) {
        alpha_blit_plain(a.data(), src.data(), c[0], c[1], w, h, W);
        alpha_blit(b.data(), src.data(), c[0], c[1], w, h, W);
        ASSERT_EQ(a, b) << c[0] << "," << c[1];
    }
}

}  // namespace
