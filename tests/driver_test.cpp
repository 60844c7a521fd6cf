// The driver: start-up and shutdown through the in-memory backend.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fx2d/alpha.h"
#include "fx2d/overlay.h"
#include "fx3d/wisp_local.h"
#include "formats/file_write.h"
#include "formats/image_write.h"
#include "main/driver.h"
#include "platform/platform_memory.h"
#include "platform/platform.h"
#include "scratch_dir.h"

namespace {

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
    ScratchDir directory{"ondrelle-driver", true};
    void SetUp() override { platform_memory_reset(); }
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
        EXPECT_EQ(driver_run(platform_memory(), SHOWING_SCENES, SHOWING_SCENE_COUNT), EXIT_OK) << "row " << c.row;
        EXPECT_EQ(lastShown.size(), size_t(SCREEN_PIXELS)) << "row " << c.row;
        EXPECT_EQ(!lastShown.empty() && lastShown[0] == quitColour, c.quitShown) << "row " << c.row;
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
