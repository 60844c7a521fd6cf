// The logo overlay: the light's path, single ray walks, the sweeps, the logo copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/frame_hash.h"
#include "fx2d/overlay.h"
#include "fx2d/overlay_local.h"
#include "image/image.h"
#include "res/random.h"

namespace {

// The multiplication wraps at 32 bits and the shift leaves 24, so the top byte stays 0xEE:
// logo_pixel(1) is 0xEE9E3779. scene_pixel keeps 0x77 there, so a logo pixel can't equal a scene
// pixel and a frame shows which source each pixel came from.
uint32_t logo_pixel(int32_t i) { return 0xEE000000u | uint32_t(i * 2654435761u >> 8); }
uint32_t scene_pixel(int32_t i) { return 0x77000000u | uint32_t(i); }

// Points the overlay at a made-up logo for the life of the test.
struct TestLogo {
    // The image set in the constructor points into this buffer without owning it, so the buffer
    // must keep its size and place while the logo is set.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(SCREEN_PIXELS * 4);
    TestLogo() {
        for (int32_t i = 0; i < SCREEN_PIXELS; ++i) {
            uint32_t v = logo_pixel(i);
            std::memcpy(&pixels[size_t(i) * 4], &v, 4);
        }
        *overlay_logo() = Image{SCREEN_WIDTH, SCREEN_HEIGHT, pixels.data(), nullptr, 32, 4};
    }
    // The destructor body runs before the members are destroyed, so the overlay loses its pointer
    // while the pixels still exist. Later tests then start without a logo.
    ~TestLogo() { *overlay_logo() = Image{}; }
};

// Seeding must come first, because overlay_init draws from the same generator to build the
// obstacles. The seed thus fixes both the obstacle map and the generator state that the following
// walks start from.
void init_from_seed(uint32_t seed) {
    random_seed(seed);
    overlay_init();
}

// Empty fields: no obstacles, nothing decided.
void init_clear() {
    // The map is wiped after the init, which fills it with random blobs. The light state and the
    // mask need no wiping, as the init leaves them at zero.
    init_from_seed(1);
    std::memset(overlay_obstacle_map(), 0, OVERLAY_FIELD_BYTES);
}

// Returns a reference into the overlay's live field, row by row, so tests can set up a cell by
// assigning to it. Coordinates are not checked against the screen.
uint8_t& state_at(int32_t x, int32_t y) { return overlay_light_state()[y * SCREEN_WIDTH + x]; }
uint8_t& obstacle_at(int32_t x, int32_t y) {
    return overlay_obstacle_map()[y * SCREEN_WIDTH + x];
}
uint8_t mask_at(int32_t x, int32_t y) { return overlay_lit_mask()[y * SCREEN_WIDTH + x]; }

// Steps the generator's recurrence modulo 2^32, so comparing the result with random_state() checks
// how many numbers were drawn without recording them. From state 1, one draw gives 214013 +
// 2531011 = 2745024.
uint32_t lcg_after(uint32_t state, int draws) {
    for (int i = 0; i < draws; ++i)
        state = state * 214013u + 2531011u;
    return state;
}

using TraceFn = void (*)(int32_t, int32_t, int32_t, int32_t);
// Both walks share one signature, so each hand-set case below runs through both and a failure
// names the one that broke.
const TraceFn TRACES[] = {overlay_trace, overlay_trace_fast};

}  // namespace

TEST(Overlay, LightMovesEvery10MsOnTwoSinePathsInsideTheMiddle) {
    struct Case {
        int32_t t, x, y;
    };
    const Case cases[] = {
        {0, 94, 135}, {9, 94, 135}, {-9, 94, 135},  // the time is divided truncating to zero
        {10000, 238, 64},
    };
    for (const Case& c : cases) {
        int32_t x, y;
        overlay_light(c.t, &x, &y);
        EXPECT_EQ(x, c.x) << "t = " << c.t;
        EXPECT_EQ(y, c.y) << "t = " << c.t;
    }
    // Steps of 10 ms visit each distinct light position once, 40000 in all. The bounds are 80
    // columns and 45 rows either side of (160, 100).
    for (int32_t t = 0; t < 400000; t += 10) {
        int32_t x, y;
        overlay_light(t, &x, &y);
        ASSERT_TRUE(x >= 80 && x <= 240 && y >= 55 && y <= 145) << "t = " << t;
    }
}

TEST(Overlay, InitBuildsBlobsAndClearsTheResults) {
    init_from_seed(1);
    // The init must draw exactly one number a pixel. The later checks on the generator's state
    // count on this.
    EXPECT_EQ(random_state(), lcg_after(1, SCREEN_PIXELS));
    const uint8_t* obstacles = overlay_obstacle_map();
    int32_t blocked = 0;
    for (int32_t i = 0; i < OVERLAY_FIELD_BYTES; ++i) {
        ASSERT_LE(obstacles[i], 1) << i;
        ASSERT_EQ(overlay_light_state()[i], 0) << i;
        ASSERT_EQ(overlay_lit_mask()[i], 0) << i;
        // Any bytes of the field past the visible pixels must stay free of obstacles.
        if (i >= SCREEN_PIXELS) {
            ASSERT_EQ(obstacles[i], 0) << i;
        }
        blocked += obstacles[i];
    }
    // Sparse blobs (a few per cent of the screen), fading out toward the bottom rows.
    EXPECT_GT(blocked, SCREEN_PIXELS / 100);
    EXPECT_LT(blocked, SCREEN_PIXELS / 5);
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x)
        EXPECT_EQ(obstacle_at(x, SCREEN_HEIGHT - 1), 0) << x;
}

// Single walks with hand-set neighbourhoods; the light stands at (100, 100).
TEST(Overlay, TraceEndsOnTheCacheAnObstacleOrTheLight) {
    // States are 0 undecided, 1 lit and 2 in shadow; obstacle is 0 or 1. Cells not listed stay 0
    // in both fields.
    struct Cell {
        int32_t x, y;
        uint8_t state, obstacle;
    };
    struct Case {
        const char* what;
        int32_t x, y;
        std::vector<Cell> cells;
        uint8_t expected;
    };
    const int32_t lx = 100, ly = 100;
    // Samples run from the pixel itself toward the light and stop before it. A sample whose state
    // equals the previous one's is an agreement: one settles a straight or diagonal ray, which
    // takes that state, even undecided. From (110, 100), states 1, 2, 1, 2 never agree, so the
    // obstacle at the fourth sample gives shadow; with 1, 2, 1, 1 the fourth agrees first and the
    // pixel is lit. A ray that meets neither reaches the light and is lit.
    const Case cases[] = {
        {"the light's own pixel", 100, 100, {}, OVERLAY_LIGHT_LIT},
        {"the light's own pixel, an obstacle", 100, 100, {{100, 100, 1, 1}}, OVERLAY_LIGHT_SHADOW},
        {"next to the light, which is never sampled", 101, 101, {{100, 100, 2, 1}}, OVERLAY_LIGHT_LIT},
        {"first frame, two right: undecided neighbour", 102, 100, {}, OVERLAY_LIGHT_UNDECIDED},
        {"first frame, two right: neighbour lit", 102, 100, {{101, 100, 1, 0}}, OVERLAY_LIGHT_LIT},
        {"an obstacle whatever it held", 110, 100, {{110, 100, 1, 1}, {109, 100, 1, 0},
                                                    {108, 100, 1, 0}}, OVERLAY_LIGHT_SHADOW},
        {"blocked at the fourth sample", 110, 100,
         {{110, 100, 1, 0}, {109, 100, 2, 0}, {108, 100, 1, 0}, {107, 100, 2, 1}}, OVERLAY_LIGHT_SHADOW},
        {"the cache decides before the obstacle", 110, 100,
         {{110, 100, 1, 0}, {109, 100, 2, 0}, {108, 100, 1, 0}, {107, 100, 1, 1}}, OVERLAY_LIGHT_LIT},
        {"a cached shadow", 100, 90, {{100, 91, 2, 0}, {100, 92, 2, 0}}, OVERLAY_LIGHT_SHADOW},
        {"diagonal rays trust one agreeing sample", 95, 95, {{96, 96, 2, 0}, {95, 95, 2, 0}},
         OVERLAY_LIGHT_SHADOW},
        // Toward (100, 100) from (104, 102) the samples are (104, 102), (103, 102) (the half
        // rounds up), (102, 101), (101, 101); an off-axis ray needs two agreeing samples.
        {"off-axis: one agreement is not enough", 104, 102, {{103, 102, 0, 1}}, OVERLAY_LIGHT_SHADOW},
        {"off-axis: two agreements decide", 104, 102, {{102, 101, 0, 1}}, OVERLAY_LIGHT_UNDECIDED},
        {"off-axis: the half rounds up", 104, 102,
         {{104, 102, 1, 0}, {103, 102, 2, 0}, {103, 101, 1, 1}, {102, 101, 1, 0},
          {101, 101, 2, 0}}, OVERLAY_LIGHT_LIT},
    };
    for (const Case& c : cases)
        for (TraceFn trace : TRACES) {
            SCOPED_TRACE(std::string(c.what) + (trace == overlay_trace ? " (plain)" : " (fast)"));
            // A walk writes its result into the same state field it reads, so each run needs fresh
            // fields or the second walk would start from the first one's answer.
            init_clear();
            for (const Cell& cell : c.cells) {
                state_at(cell.x, cell.y) = cell.state;
                obstacle_at(cell.x, cell.y) = cell.obstacle;
            }
            trace(c.x, c.y, lx, ly);
            EXPECT_EQ(state_at(c.x, c.y), c.expected);
            EXPECT_EQ(mask_at(c.x, c.y), c.expected == OVERLAY_LIGHT_LIT ? 1 : 0);
        }
}

// Every pixel toward lights in the corners and the middle, over random fields: the fast walk
// gives the plain one's result each time.
TEST(Overlay, FastTraceAgreesWithPlain) {
    init_from_seed(99);
    uint8_t* states = overlay_light_state();
    // Random states from 0 to 2 make rays end after varying numbers of samples, where a freshly
    // cleared field would make nearly all of them agree at once.
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i)
        states[i] = uint8_t(random_next() % 3);
    const int32_t lights[][2] = {{0, 0}, {319, 0}, {0, 199}, {319, 199}, {160, 100}, {7, 150}};
    for (const auto& light : lights)
        for (int32_t y = 0; y < SCREEN_HEIGHT; ++y)
            for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
                const int32_t pos = y * SCREEN_WIDTH + x;
                // The pixel's own state is the ray's first sample and the walk overwrites it, so
                // it is put back before the fast walk; otherwise the two would start from
                // different input.
                const uint8_t before = states[pos];
                overlay_trace(x, y, light[0], light[1]);
                const uint8_t plainState = states[pos], plainMask = overlay_lit_mask()[pos];
                states[pos] = before;
                overlay_trace_fast(x, y, light[0], light[1]);
                ASSERT_EQ(states[pos], plainState) << x << ", " << y << " to " << light[0];
                ASSERT_EQ(overlay_lit_mask()[pos], plainMask) << x << ", " << y;
                // Keep a mix of states, so the cache takes both paths.
                states[pos] = uint8_t((before + plainState) % 3);
            }
}

TEST(Overlay, ChosenWalkAgreesWithPlain) {
    const int32_t lights[][2] = {{94, 135}, {238, 64}, {0, 0}, {319, 199}, {319, 0}, {0, 199}};
    // Kept outside the loop, since the second pass's init clears the overlay's own fields. Pass 0
    // records the plain walk's results and pass 1 compares the chosen walk's with them.
    std::vector<uint8_t> plainStates, plainMask;
    for (int pass = 0; pass < 2; ++pass) {
        init_from_seed(7);
        // Each walk starts from the states the previous one left, so 30 walks in a row also test
        // how results carry over from one light position to the next.
        for (int round = 0; round < 5; ++round)
            for (const auto& light : lights)
                (pass == 0 ? overlay_walk_plain : overlay_walk)(light[0], light[1]);
        std::vector<uint8_t> states(overlay_light_state(), overlay_light_state() + SCREEN_PIXELS);
        std::vector<uint8_t> mask(overlay_lit_mask(), overlay_lit_mask() + SCREEN_PIXELS);
        if (pass == 0) {
            plainStates = states;
            plainMask = mask;
            continue;
        }
        // One draw a pixel for the init and for each of the 5 x 6 walks: 1 + 30 = 31 screens of
        // draws.
        EXPECT_EQ(random_state(), lcg_after(7, SCREEN_PIXELS * 31));
        EXPECT_TRUE(states == plainStates);
        EXPECT_TRUE(mask == plainMask);
    }
}

TEST(Overlay, FrameCopiesTheLogoOnlyWhereLit) {
    init_from_seed(3);
    TestLogo logo;
    std::vector<uint32_t> frame(SCREEN_PIXELS);
    int32_t lit = 0;
    for (int32_t t = 0; t < 600; t += 20) {
        // The scene is redrawn before each frame, because the overlay writes into it and logo
        // pixels from an earlier frame would otherwise remain where the light has since gone.
        for (int32_t i = 0; i < SCREEN_PIXELS; ++i)
            frame[i] = scene_pixel(i);
        const uint32_t before = random_state();
        overlay_frame(frame.data(), t);
        ASSERT_EQ(random_state(), lcg_after(before, SCREEN_PIXELS)) << "t = " << t;
        // Restarted each frame, so the count checked after the loop is that of the last frame, t =
        // 580.
        lit = 0;
        for (int32_t i = 0; i < SCREEN_PIXELS; ++i) {
            const bool isLit = overlay_lit_mask()[i] != 0;
            lit += isLit;
            ASSERT_EQ(frame[i], isLit ? logo_pixel(i) : scene_pixel(i)) << i << " t = " << t;
        }
    }
    EXPECT_GT(lit, 1000);  // light has begun to spread out from the light
}

TEST(Overlay, MissingLogoDrawsNothing) {
    init_from_seed(3);
    *overlay_logo() = Image{};
    std::vector<uint32_t> frame(SCREEN_PIXELS);
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i)
        frame[i] = scene_pixel(i);
    // The frame is not refilled between calls, so a pixel changed by any of the ten frames would
    // still show in the comparison at the end.
    const std::vector<uint32_t> scene = frame;
    for (int32_t t = 0; t < 200; t += 20)
        overlay_frame(frame.data(), t);
    EXPECT_TRUE(frame == scene);
}

TEST(Overlay, LightSpreadsAndWallsCastShadows) {
    // A wall right of the light at t = 0, (94, 135); nothing else blocks.
    init_clear();
    // The wall covers columns 150 to 154 and rows 110 to 159, across the light's own row, 135.
    for (int32_t y = 110; y < 160; ++y)
        for (int32_t x = 150; x < 155; ++x)
            obstacle_at(x, y) = 1;
    // From nothing decided the light spreads by about a pixel a frame; let it settle.
    std::vector<uint32_t> frame(SCREEN_PIXELS);
    // The time stays at 0 so that the light stands still. The farthest point checked is 206
    // columns away, well within 600 frames at that pace.
    for (int i = 0; i < 600; ++i)
        overlay_frame(frame.data(), 0);
    EXPECT_EQ(state_at(94, 135), OVERLAY_LIGHT_LIT);
    EXPECT_EQ(state_at(30, 135), OVERLAY_LIGHT_LIT);
    EXPECT_EQ(state_at(140, 60), OVERLAY_LIGHT_LIT);
    // Both points lie behind the wall. The ray from (300, 150) passes column 150 near row 139,
    // inside the wall's rows, while (140, 60) above stands left of the wall and keeps a free path.
    EXPECT_EQ(state_at(200, 135), OVERLAY_LIGHT_SHADOW);
    EXPECT_EQ(state_at(300, 150), OVERLAY_LIGHT_SHADOW);
    // A pixel inside the wall is itself an obstacle, so it is in shadow even on the side facing
    // the light.
    EXPECT_EQ(state_at(152, 130), OVERLAY_LIGHT_SHADOW);
}

TEST(Overlay, GoldenHashOfAFixedRunStaysTheSame) {
    init_from_seed(20240601);
    TestLogo logo;
    std::vector<uint32_t> frame(SCREEN_PIXELS);
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i)
        frame[i] = scene_pixel(i);
    // Forty frames drawn over one another without refilling the scene, so the frame's hash covers
    // logo pixels gathered over the whole run. It depends on the seed, the time steps and both
    // pixel patterns; changing any of them calls for new expected values.
    for (int32_t t = 0; t < 40 * 40; t += 40)
        overlay_frame(frame.data(), t);
    // The frame, and the light state one pixel a word.
    EXPECT_EQ(frame_hash(frame.data(), SCREEN_PIXELS), 0x411334fc218ca449ull);
    const uint8_t* state = overlay_light_state();
    // The range constructor widens each state byte to a 32-bit word, the unit frame_hash takes.
    const std::vector<uint32_t> states(state, state + SCREEN_PIXELS);
    EXPECT_EQ(frame_hash(states.data(), SCREEN_PIXELS), 0x99def8a0b62bcb0full);
}
