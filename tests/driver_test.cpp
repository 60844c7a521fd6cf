// The driver: the scene schedule, and start-up and shutdown through the in-memory backend.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fx2d/alpha.h"
#include "fx2d/overlay.h"
#include "fx3d/dots_local.h"
#include "fx3d/wisp_local.h"
#include "file_write.h"
#include "image_write.h"
#include "main/driver.h"
#include "main/frame.h"
#include "platform/platform_memory.h"
#include "platform/platform.h"
#include "voxel/voxel_local.h"

namespace {

TEST(Schedule, NameLogoRow) {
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

TEST(Schedule, QuitPicture) {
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
        EXPECT_TRUE(frame_draw(&context, surface.data(), order, 5, 1000 + int32_t(order)));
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
    voxel_restart();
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
    voxel_restart();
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

// Scene doubles that write their calls to the backend's log.
void note_init(const char* name) { platform_memory_note(std::string("init ") + name); }
void note_free(const char* name) { platform_memory_note(std::string("free ") + name); }
void init_a() { note_init("a"); }
void init_b() { note_init("b"); }
void free_a() { note_free("a"); }
void free_b() { note_free("b"); }
// The last initialiser notes the clock, so the wait after loading can be measured.
void init_last() { platform_memory_note("init last at " + std::to_string(platform_memory_state().timer)); }
void free_last() { note_free("last"); }
const SceneModule TEST_SCENES[] = {{"a", init_a, free_a}, {"b", init_b, free_b}, {"last", init_last, free_last}};

struct DriverFixture : ::testing::Test {
    std::string directory;
    std::string previous;
    void SetUp() override {
        char cwd[4096];
        previous = getcwd(cwd, sizeof cwd);
        char pattern[] = "/tmp/ondrelle-driver-XXXXXX";
        directory = mkdtemp(pattern);
        ASSERT_EQ(chdir(directory.c_str()), 0);
        platform_memory_reset();
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous.c_str()), 0);
        std::system(("rm -rf " + directory).c_str());
    }
    void write_music() {
        FILE* f = std::fopen("ondrel.mo3", "wb");
        std::fputs("module", f);
        std::fclose(f);
    }
    int run() { return driver_run(platform_memory(), TEST_SCENES, 3); }
    const std::vector<std::string>& log() { return platform_memory_state().log; }
    // Index of the first log entry that starts with prefix, or -1.
    int find(const std::string& prefix) {
        for (size_t i = 0; i < log().size(); ++i)
            if (log()[i].compare(0, prefix.size(), prefix) == 0)
                return int(i);
        return -1;
    }
};

TEST_F(DriverFixture, StartUpAndShutdownRunInOrder) {
    write_music();
    platform_memory_state().keyAfterUpdates = 2;
    EXPECT_EQ(run(), EXIT_OK);
    const char* const order[] = {
        "audio init -1 44100", "audio stream ondrel.mo3", "audio music ondrel.mo3", "audio sync",
        "console create", "format create", "console open Ondrelle", "surface create",
        "init a", "init b", "init last", "audio start", "audio music play",
        "free a", "free b", "free last", "surface destroy", "format destroy", "console destroy",
        "audio slide 0 1000", "audio slide done", "audio free",
    };
    int previousIndex = -1;
    for (const char* entry : order) {
        int index = find(entry);
        EXPECT_GT(index, previousIndex) << entry;
        previousIndex = index;
    }
    EXPECT_EQ(platform_memory_state().updates, 2);
    EXPECT_EQ(log().back(), "audio free");
}

// The last frame the console showed, taken by a scene's cleanup (before the surface goes).
std::vector<uint32_t> lastShown;
void keep_last_shown() {
    const uint32_t* shown = platform_memory_state().shown;
    lastShown.assign(shown, shown ? shown + SCREEN_PIXELS : shown);
}
void no_init() {}
// The scenes that order 7 draws (the wisp scene on empty records), then the alpha blit.
const SceneModule SHOWING_SCENES[] = {{"wisp", wisp_start, wisp_stop},
                                     {"overlay", overlay_init, overlay_free},
                                     {"alpha", alpha_init, alpha_free},
                                     {"shown", no_init, keep_last_shown}};
const int SHOWING_SCENE_COUNT = int(sizeof SHOWING_SCENES / sizeof SHOWING_SCENES[0]);

// The audio word holds the order in its low 16 bits and the row in its high 16 bits. The quit
// picture is due from row 48 of order 7: at row 10 it is not, at row 48 it is. Row 10 taken
// from bits 8 up instead (2560) would show it too.
TEST_F(DriverFixture, AudioPositionSplitsIntoOrderLowAndRowHigh) {
    write_music();
    const uint32_t quitColour = 0xFF13579Bu;
    std::vector<uint32_t> quit(SCREEN_PIXELS, quitColour);
    ASSERT_EQ(mkdir("gfx", 0755), 0);
    ASSERT_TRUE(file_write_bytes("gfx/pquit.tga",
                           image_write_tga_rgb(quit.data(), SCREEN_WIDTH, SCREEN_HEIGHT, TgaOptions())));
    struct Case {
        uint32_t row;
        bool quitShown;
    } cases[] = {{10, false}, {47, false}, {48, true}};
    for (const Case& c : cases) {
        platform_memory_reset();
        platform_memory_state().position = c.row << 16 | 7;
        lastShown.clear();
        EXPECT_EQ(driver_run(platform_memory(), SHOWING_SCENES, SHOWING_SCENE_COUNT), EXIT_OK);
        ASSERT_EQ(lastShown.size(), size_t(SCREEN_PIXELS)) << c.row;
        EXPECT_EQ(lastShown[0] == quitColour, c.quitShown) << "row " << c.row;
    }
}

TEST_F(DriverFixture, MusicStartsAtLeast1500MsAfterTheLastInitialiser) {
    write_music();
    run();
    int loaded = std::atoi(log()[size_t(find("init last at "))].substr(13).c_str());
    int started = std::atoi(log()[size_t(find("audio start at "))].substr(15).c_str());
    EXPECT_GE(started - loaded, 1500);
    EXPECT_LT(started - loaded, 1510);
}

TEST_F(DriverFixture, ConsoleErrorReleasesWhatExistsReportsFadesAndFails) {
    write_music();
    platform_memory_state().consoleOpenFails = true;
    EXPECT_EQ(run(), EXIT_FAILED);
    EXPECT_EQ(find("surface create"), -1);
    EXPECT_EQ(find("init a"), -1);
    EXPECT_EQ(find("free a"), -1);
    EXPECT_LT(find("format destroy"), find("console destroy"));
    EXPECT_LT(find("console destroy"), find("error no display"));
    EXPECT_LT(find("error no display"), find("audio slide 0"));
    EXPECT_EQ(log().back(), "audio free");
}

TEST_F(DriverFixture, MissingMusicIsReportedWithoutAWindow) {
    EXPECT_EQ(run(), EXIT_FAILED);
    EXPECT_GE(find("error Can't play the file"), 0);
    EXPECT_EQ(find("console create"), -1);
}

TEST_F(DriverFixture, NoAudioDeviceIsReportedWithoutAWindow) {
    write_music();
    platform_memory_state().initFails = true;
    EXPECT_EQ(run(), EXIT_FAILED);
    EXPECT_GE(find("error Can't initialize device"), 0);
    EXPECT_EQ(find("audio music"), -1);
    EXPECT_EQ(find("console create"), -1);
}

TEST_F(DriverFixture, WrongAudioVersionDoesNothingElse) {
    write_music();
    platform_memory_state().version = 0x00050000;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), EXIT_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "memory audio version 0.6 was not loaded\n");
    EXPECT_TRUE(log().empty());
}

}  // namespace
