/*
 * Runs the wisp effect on made-up assets and checks its pixels, backdrop and counters. A test
 * builds a WispRun, calls frame_at with rising times, then reads wisp_state() and wisp_assets().
 * Both are reached without a handle, so one WispRun has to end before the next begins. The first
 * call captures the frame as backdrop; later calls copy the backdrop to the frame before the wave
 * changes it. The draw test skips that path and compares wisp_draw with sprites blitted one by
 * one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "base/frame_hash.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_preview.h"
#include "fx3d/sprite_scene.h"
#include "fx3d/wisp_local.h"
#include "one_object_scene.h"
#include "fixtures/sprite_fixture.h"

namespace {

// Puts made-up assets into the scene's records and starts it; takes them out again after.
struct WispRun {
    FixtureScene scene;
    // The effect borrows these bytes, so they must outlive it. Members are destroyed after the
    // destructor body, so wisp_free_borrowed still finds them alive.
    FixturePicture sprite, background;
    std::vector<uint32_t> frame = std::vector<uint32_t>(SCREEN_PIXELS, 0);

    explicit WispRun(int32_t points = 0, bool withBackground = true) {
        fixture_scene(&scene, FixtureShape::Torus, points, 150.0f, -300.0f);
        fixture_glow_sprite(&sprite, 15);
        fixture_background(&background, 1);
        wisp_init_borrowed(scene.scene, sprite.bytes.data(),
                           withBackground ? background.image : Image{});
        // The low byte runs from 64 to 160 and never carries into the next one. As 97 does not
        // divide 320, neighbouring rows differ and a shifted copy would show.
        for (int32_t i = 0; i < SCREEN_PIXELS; ++i)  // the picture the scene before left
            frame[i] = 0x00203040u + static_cast<uint32_t>(i % 97);
    }
    ~WispRun() { wisp_free_borrowed(); }
    void frame_at(int32_t t) { wisp_frame(frame.data(), t, 0); }
    const uint32_t* background_pixels() const {
        return reinterpret_cast<const uint32_t*>(background.bytes.data());
    }
    // The columns of the backdrop that now hold the background.
    std::set<int32_t> uncovered() const {
        // A column counts only if its top and bottom pixels both match, so a chance match in one
        // row is not enough.
        std::set<int32_t> columns;
        const uint32_t* backdrop = wisp_state().backdrop;
        for (int32_t x = 0; x < SCREEN_WIDTH; ++x)
            if (backdrop[x] == background_pixels()[x] &&
                backdrop[199 * SCREEN_WIDTH + x] == background_pixels()[199 * SCREEN_WIDTH + x])
                columns.insert(x);
        return columns;
    }
};

}  // namespace

TEST(WispFrame, StartLooksDownOntoObject01From200) {
    WispRun run(10);
    const Scene& scene = *wisp_assets().scene;
    EXPECT_FLOAT_EQ(scene.rotX, 1.5707964f);
    EXPECT_EQ(scene.transY, 200.0f);
    EXPECT_EQ(scene.rotY + scene.rotZ + scene.transX + scene.transZ, 0.0f);
    EXPECT_EQ(wisp_state().object, 1);
}

TEST(WispFrame, FirstCallCapturesTheFrameAndReturnsItUnchanged) {
    WispRun run;
    const std::vector<uint32_t> before = run.frame;
    run.frame_at(0);
    EXPECT_TRUE(run.frame == before);
    EXPECT_EQ(0, std::memcmp(wisp_state().backdrop, before.data(), SCREEN_PIXELS * 4));
    EXPECT_EQ(wisp_state().step, 1);
    EXPECT_EQ(wisp_state().clock, 1);

    // Later frames start from the backdrop: what was drawn over it is gone.
    std::fill(run.frame.begin(), run.frame.end(), 0x00FFFFFFu);
    run.frame_at(10);
    EXPECT_TRUE(run.frame == before);
    EXPECT_EQ(wisp_state().step, 11);
    EXPECT_EQ(wisp_state().clock, 2);
}

TEST(WispFrame, WaveUncoversFromTheRightEdge) {
    WispRun run;
    run.frame_at(0);
    // The wave moves once per 60 time units, in bands 8 columns wide, starting with band 39 at
    // column 312. Column 8 * b + k is uncovered at wave step 40 - b + k: 313 at step 2, 304 also
    // at step 2, and 7 at step 47.
    run.frame_at(58);
    EXPECT_TRUE(run.uncovered().empty());
    run.frame_at(60);
    EXPECT_EQ(run.uncovered(), (std::set<int32_t>{312}));
    // Copied after the backdrop went to the screen: it shows with the next call.
    EXPECT_NE(run.frame[312], run.background_pixels()[312]);
    run.frame_at(62);
    EXPECT_EQ(run.frame[312], run.background_pixels()[312]);
    run.frame_at(120);
    EXPECT_EQ(run.uncovered(), (std::set<int32_t>{304, 312, 313}));
    EXPECT_EQ(wisp_state().bands[39], 2);
    EXPECT_EQ(wisp_state().bands[38], 1);

    run.frame_at(46 * 60);
    EXPECT_EQ(run.uncovered().count(7), 0u);  // the last column, at step 47
    EXPECT_EQ(run.uncovered().size(), 319u);
    run.frame_at(47 * 60);
    EXPECT_EQ(run.uncovered().size(), 320u);
}

TEST(WispFrame, MissingOrWrongBackgroundKeepsTheCapturedPicture) {
    for (int wrong = 0; wrong < 2; ++wrong) {
        WispRun run(0, wrong == 0);
        if (wrong == 0)
            wisp_assets().background->bytesPerPixel = 1;
        const std::vector<uint32_t> before = run.frame;
        run.frame_at(0);
        run.frame_at(50 * 60);
        // A changed backdrop reaches the frame one call later, so this extra call would reveal a
        // wrongly uncovered column.
        run.frame_at(50 * 60 + 1);
        EXPECT_TRUE(run.frame == before);
    }
}

TEST(WispFrame, CameraDrawsBackUntilNotAboveZero) {
    WispRun run(1);
    run.frame_at(0);
    // The height falls by about 0.05 a step, so 200 takes 4000 steps. Each call leaves the counter
    // at t + 1 and the next resumes one above that, which is why 4001 and 4003 are not run.
    run.frame_at(4000);  // steps 2 to 4000: 3999 steps
    EXPECT_GT(wisp_assets().scene->transY, 0.0f);
    run.frame_at(4002);  // step 4002 only: 4000 in all
    const float end = wisp_assets().scene->transY;
    EXPECT_NEAR(end, -0.0076f, 0.0005f);
    EXPECT_GT(end, -0.05f);
    run.frame_at(9000);  // steps 4004 to 9000
    EXPECT_EQ(wisp_assets().scene->transY, end);

    // The turn goes on after the camera stops. It is summed step by step because float rounding
    // builds up, and one multiplication could miss the exact value.
    float turned = 0.0f;
    for (int i = 0; i < 3999 + 1 + 4997; ++i)
        turned += 0.0006659663f;
    EXPECT_EQ(wisp_assets().scene->objects[1].rotZ, turned);
}

TEST(WispDraw, RowSwayIsTwentyTimesCosineTimesSineTruncated) {
    struct Case {
        int32_t phase, sway;
    } cases[] = {{1, 1}, {150, 20}, {0, 0}, {75, 14}, {45, -4}, {100, 8}, {120, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(wisp_sway(c.phase), c.sway) << c.phase;
}

TEST(WispDraw, SpritesSwayOnlyOnScreenRowsAndEveryVertexIsLookedAt) {
    // Scene at rest: tz is the model z. At z = -192, y = 101, 100, -100 land on rows -1, 0, 200.
    struct Vertex {
        // The sway phase is the screen row plus the clock, here 1: y = 20 lands on row 80 and
        // gives phase 81. Rows -1 and 200 are off screen, so they keep sway 0 though their sprites
        // are drawn.
        float x, y, z;
        int32_t sway;
        bool drawn;
    } vertices[] = {
        {100, 101, -192, 0, true},
        {0, 100, -192, 1, true},         // row 0 at clock 1: sway 1
        {-100, -100, -192, 0, true},
        {-60, 20, -192, wisp_sway(1 + 80), true},
        {0, 0, -10.0f, 0, false},
        {0, 0, -2510.0f, 0, false},      // size 0
        {40, 0, -40.0f, wisp_sway(101), true},  // size 80, right after one of size 0
    };
    // The run supplies the sprite and clock; its own scene is not drawn here.
    WispRun run;
    std::vector<ScenePoint> points;
    for (const Vertex& v : vertices)
        points.push_back({v.x, v.y, v.z});
    OneObjectScene one(points);
    const std::vector<SceneVertex>& records = one.vertices;

    std::fill(run.frame.begin(), run.frame.end(), 0u);
    wisp_draw(run.frame.data(), &one.scene);

    EXPECT_EQ(records[0].sy, -1);
    EXPECT_EQ(records[1].sy, 0);
    EXPECT_EQ(records[2].sy, 200);
    AddTables tables{};
    sprite_add_tables_build(&tables);
    std::vector<uint32_t> expected(SCREEN_PIXELS, 0);
    for (size_t i = 0; i < records.size(); ++i)
        if (vertices[i].drawn) {
            const int32_t size = sprite_scene_size(records[i].tz, 2500, 96);
            sprite_blit(records[i].sx + vertices[i].sway, records[i].sy, 32, 32, size, size, 0, 0,
                        319, 199, 320, expected.data(), wisp_state().sprite, &tables, false);
        }
    sprite_add_tables_free(&tables);
    // These sizes fit 2500 / (-tz - 9), truncated and capped by the last argument: 2500 / 11 gives
    // 227, or 96 under the lower cap, and 2500 / 241 gives 10.
    EXPECT_EQ(sprite_scene_size(-20.0f, 2500, 1000), 227);
    EXPECT_EQ(sprite_scene_size(-20.0f, 2500, 96), 96);
    EXPECT_EQ(sprite_scene_size(-250.0f, 2500, 96), 10);
    EXPECT_TRUE(run.frame == expected);
}

TEST(WispFrame, GoldenHashOfAFixedRunStaysTheSame) {
    WispRun run(600);
    // Eleven coarse calls up to 5000, then 58 calls 17 apart, ending at 5986. Sway depends on the
    // clock, which rises per call, so another schedule would change the hash.
    for (int32_t t = 0; t <= 6000; t += t < 5000 ? 500 : 17)
        run.frame_at(t);
    EXPECT_EQ(frame_hash(run.frame.data(), SCREEN_PIXELS), 0x993caf2762e56d79ull);
}
