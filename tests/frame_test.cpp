// One frame of the production: the scene schedule by order and row, and the scene clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fx2d/overlay.h"
#include "fx3d/dots_local.h"
#include "fx3d/wisp_local.h"
#include "main/frame.h"
#include "main/frame_local.h"
#include "voxel/voxel.h"
#include "voxel/voxel_local.h"

namespace {

TEST(Schedule, NameLogoSlidesOnePixelPer20MsFromTheLastFrameAtRow32) {
    struct Case {
        uint32_t order, row;
        int32_t now;
        int32_t expected;
    };
    // One run: the slide counts from the last frame drawn at row 32 of order 2.
    const Case cases[] = {
        {1, 20, 1000, 100},  {2, 31, 15000, 100}, {2, 32, 15300, 100}, {2, 32, 15400, 100},
        {2, 33, 15419, 100}, {2, 33, 15420, 101}, {2, 40, 16400, 150},
    };
    ScheduleState schedule = {};
    for (const Case& c : cases)
        EXPECT_EQ(frame_name_logo_row(&schedule, c.order, c.row, c.now), c.expected)
            << "order " << c.order << " row " << c.row << " now " << c.now;
}

TEST(Schedule, SlideWithoutAFrameAtRow32StartsAtTheFirstFramePastIt) {
    ScheduleState schedule = {};
    EXPECT_EQ(frame_name_logo_row(&schedule, 2, 34, 9000), 100);
    EXPECT_EQ(frame_name_logo_row(&schedule, 2, 35, 9200), 110);
}

TEST(Schedule, QuitPictureIsDueFromRow48OfOrder7AndStaysOnceShown) {
    ScheduleState schedule = {};
    EXPECT_FALSE(frame_quit_picture_due(&schedule, 6, 63));
    EXPECT_FALSE(frame_quit_picture_due(&schedule, 7, 47));
    EXPECT_TRUE(frame_quit_picture_due(&schedule, 7, 48));
    EXPECT_TRUE(frame_quit_picture_due(&schedule, 8, 0));
    EXPECT_FALSE(frame_quit_picture_due(&schedule, 9, 0));
    schedule.quitShown = true;
    EXPECT_TRUE(frame_quit_picture_due(&schedule, 9, 0));
    EXPECT_TRUE(frame_quit_picture_due(&schedule, 6, 0));
}

struct FrameFixture : ::testing::Test {
    std::vector<uint32_t> frameBuffer = std::vector<uint32_t>(SCREEN_PIXELS, 0x123456);
    std::vector<uint32_t> surface = std::vector<uint32_t>(SCREEN_PIXELS, 0xABCDEF);
    FrameContext context = {};
    // The scenes that orders 3 to 9 draw, started on empty records: a frame function before its
    // start-up is a mistake that stops the program.
    void SetUp() override {
        context.frameBuffer = frameBuffer.data();
        dots_start();
        wisp_start();
        overlay_init();
    }
    void TearDown() override {
        dots_stop();
        wisp_stop();
    }
    bool surface_is(uint32_t pixel) const {
        return std::all_of(surface.begin(), surface.end(), [&](uint32_t p) { return p == pixel; });
    }
};

TEST_F(FrameFixture, OrdersZeroAndTenOnNeverCopyTheFrameBuffer) {
    for (uint32_t order : {0u, 10u, 11u, 200u}) {
        EXPECT_FALSE(frame_draw(&context, surface.data(), order, 5, 1000)) << order;
        EXPECT_TRUE(surface_is(0xABCDEF)) << order;
    }
}

TEST_F(FrameFixture, OrdersOneToNineCopyTheFrameBuffer) {
    for (uint32_t order = 1; order <= 9; ++order) {
        std::fill(surface.begin(), surface.end(), 0xABCDEF);
        EXPECT_TRUE(frame_draw(&context, surface.data(), order, 5, 1000 + int32_t(order))) << order;
        EXPECT_TRUE(std::equal(surface.begin(), surface.end(), frameBuffer.begin())) << order;
    }
}

TEST_F(FrameFixture, SceneClocksStartWithTheirFirstFrame) {
    frame_draw(&context, surface.data(), 3, 0, 16000);
    frame_draw(&context, surface.data(), 4, 0, 20000);
    EXPECT_EQ(context.schedule.dotsStart, 16000);
    // Orders 6 to 9 never record the wisp clock: without an order-5 frame it stays at 0.
    frame_draw(&context, surface.data(), 6, 0, 40000);
    frame_draw(&context, surface.data(), 9, 0, 41000);
    EXPECT_EQ(context.schedule.wispStart, 0);
    frame_draw(&context, surface.data(), 5, 0, 42000);
    frame_draw(&context, surface.data(), 5, 1, 42100);
    EXPECT_EQ(context.schedule.wispStart, 42000);
}

TEST_F(FrameFixture, QuitShownIsSetOnceDrawn) {
    frame_draw(&context, surface.data(), 7, 47, 50000);
    EXPECT_FALSE(context.schedule.quitShown);
    frame_draw(&context, surface.data(), 7, 48, 50100);
    EXPECT_TRUE(context.schedule.quitShown);
}

// The voxel clock is the time since the music started in whole units of 12 ms: now = 23 is
// still tick 1 (the camera holds), now = 24 is tick 2 (one camera step).
TEST_F(FrameFixture, VoxelClockTicksEvery12Ms) {
    voxel_init();
    float x0, y0, x, y;
    frame_draw(&context, surface.data(), 1, 0, 12);  // the first frame: the camera starts at tick 1
    voxel_camera(&x0, &y0);
    frame_draw(&context, surface.data(), 1, 0, 23);
    voxel_camera(&x, &y);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    frame_draw(&context, surface.data(), 1, 0, 24);
    voxel_camera(&x, &y);
    EXPECT_NEAR(x - x0, 8192 * 0.70710678, 1.0);
    EXPECT_NEAR(y - y0, 8192 * 0.70710678, 1.0);
    voxel_init();
}

// The sprite scenes get SongPos = order * 64 + row: the dot scene's first flip is due at the
// next multiple of 4 above it.
TEST_F(FrameFixture, SpriteScenesGetOrderTimes64PlusRow) {
    frame_draw(&context, surface.data(), 3, 5, 16000);
    EXPECT_EQ(dots_state().nextFlip, 200);  // 3 * 64 + 5 = 197
    dots_stop();
    dots_start();
    frame_draw(&context, surface.data(), 4, 63, 17000);
    EXPECT_EQ(dots_state().nextFlip, 320);  // 4 * 64 + 63 = 319
}

}  // namespace
