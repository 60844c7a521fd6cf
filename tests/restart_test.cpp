// Start-up after cleanup is start-up from nothing: every initialiser sets all of its module's
// state, so two runs of start-up, frames and cleanup in one process draw the same frames. Each
// run starts as the program does, with the shared generator at 1, from the production's own
// packed data file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "content/assets.h"
#include "base/frame_hash.h"
#include "base/screen.h"
#include "fx2d/alpha.h"
#include "fx2d/overlay.h"
#include "fx3d/dots.h"
#include "fx3d/wisp.h"
#include "image/image.h"
#include "main/driver.h"
#include "main/frame.h"
#include "main/reveal.h"
#include "res/random.h"
#include "res/res.h"
#include "scratch_dir.h"

namespace {

const uint32_t PROGRAM_START_SEED = 1;  // the generator's state when the program starts

// The production's assets, written once for the file's tests.
class Restart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        assets = new ScratchDir("ondrelle_restart");
        std::string error;
        ASSERT_TRUE(assets_write(assets->path(), false, false, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete assets;
        assets = nullptr;
    }
    static ScratchDir* assets;
};

ScratchDir* Restart::assets = nullptr;

// The working directory for one test, restored after it.
struct InDirectory {
    std::string previous = std::filesystem::current_path();
    explicit InDirectory(const std::string& directory) { std::filesystem::current_path(directory); }
    ~InDirectory() { std::filesystem::current_path(previous); }
};

// One module's start-up, frames and cleanup; the frames fill hashes, one a frame.
struct ModuleRun {
    const char* name;
    void (*init)();
    void (*frames)(std::vector<uint64_t>* hashes);
    void (*release)();
};

void hash_frame(const std::vector<uint32_t>& frame, std::vector<uint64_t>* hashes) {
    hashes->push_back(frame_hash(frame.data(), SCREEN_PIXELS));
}

// A second or so of every sprite scene at about 60 frames a second, long enough for steps,
// uncovering and the spin's flips to have moved on.
void dots_frames(std::vector<uint64_t>* hashes) {
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0x00302010u);
    for (int32_t t = 0; t <= 1200; t += 17) {
        dots_frame(frame.data(), t, 3 * SONG_ROWS_PER_ORDER + t / 125);
        hash_frame(frame, hashes);
    }
}

void wisp_frames(std::vector<uint64_t>* hashes) {
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0x00302010u);
    for (int32_t t = 0; t <= 1200; t += 17) {
        wisp_frame(frame.data(), t, 5 * SONG_ROWS_PER_ORDER);
        hash_frame(frame, hashes);
    }
}

void overlay_frames(std::vector<uint64_t>* hashes) {
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0x00302010u);
    for (int32_t t = 0; t <= 1200; t += 20) {
        overlay_frame(frame.data(), t);
        hash_frame(frame, hashes);
    }
}

// The name logo over a plain frame, at the places the schedule puts it.
void alpha_frames(std::vector<uint64_t>* hashes) {
    Image logo{};
    load_tga("gfx\\namelogo.tga", &logo);
    ASSERT_NE(logo.pixels, nullptr);
    for (int32_t row : {100, 150, 240}) {
        std::vector<uint32_t> frame(SCREEN_PIXELS, 0x00808080u);
        alpha_blit(frame.data(), reinterpret_cast<const uint32_t*>(logo.pixels), 160, row,
                   logo.width, logo.height, SCREEN_WIDTH);
        hash_frame(frame, hashes);
    }
    image_free(&logo);
}

// The reveal has no cleanup; its rewind is reveal_init. Every row of order 0, each frame drawn
// onto the surface that the last one left.
void no_release() {}
void reveal_frames(std::vector<uint64_t>* hashes) {
    Image pieceMap{}, picture{};
    load_tga("gfx\\palapeli.tga", &pieceMap);
    load_jpeg("gfx\\vornlogo.jpg", &picture);
    std::vector<uint32_t> surface(SCREEN_PIXELS, 0);
    for (int32_t row = 0; row < SONG_ROWS_PER_ORDER; ++row) {
        reveal_step(surface.data(), row, row, &pieceMap, &picture);
        hash_frame(surface, hashes);
    }
    image_free(&pieceMap);
    image_free(&picture);
}

// The module started, run and cleaned up, with the files of the packed data file.
std::vector<uint64_t> run_module(const ModuleRun& module) {
    random_seed(PROGRAM_START_SEED);
    res_init();
    const int slot = archive_mount("ondrel.dat");
    EXPECT_GE(slot, 0);
    std::vector<uint64_t> hashes;
    module.init();
    module.frames(&hashes);
    module.release();
    archive_unmount(slot);
    return hashes;
}

const ModuleRun MODULES[] = {
    {"dots", dots_init, dots_frames, dots_free},
    {"wisp", wisp_init, wisp_frames, wisp_free},
    {"overlay", overlay_init, overlay_frames, overlay_free},
    {"alpha", alpha_init, alpha_frames, alpha_free},
    {"reveal", reveal_init, reveal_frames, no_release},
};

// Frames of every order of the production, each a few times, the clock running as it would.
struct ProductionRun {
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> orders;   // the order of each hash
};

const uint32_t LAST_ORDER = 10;
const uint32_t ROWS[] = {0, 16, 32, 40, 48, 63};
const int32_t MS_PER_ROW = 125;

ProductionRun run_production() {
    random_seed(PROGRAM_START_SEED);
    std::vector<uint32_t> frameBuffer(SCREEN_PIXELS, 0), surface(SCREEN_PIXELS, 0);
    FrameContext context = {};
    context.frameBuffer = frameBuffer.data();
    const int mountResult = driver_prepare(&context, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);
    EXPECT_GE(mountResult, 0);
    ProductionRun run;
    for (uint32_t order = 0; order <= LAST_ORDER; ++order)
        for (uint32_t row : ROWS) {
            const int32_t now = int32_t(song_pos(order, row)) * MS_PER_ROW;
            frame_draw(&context, surface.data(), order, row, now);
            run.hashes.push_back(frame_hash(surface.data(), SCREEN_PIXELS));
            run.orders.push_back(order);
        }
    driver_release(&context, mountResult, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);
    return run;
}

}  // namespace

TEST_F(Restart, EachModuleStartedAgainAfterItsCleanupDrawsTheSameFrames) {
    InDirectory here(assets->path());
    for (const ModuleRun& module : MODULES) {
        const std::vector<uint64_t> first = run_module(module);
        const std::vector<uint64_t> second = run_module(module);
        ASSERT_FALSE(first.empty()) << module.name;
        EXPECT_TRUE(first == second) << module.name << " draws other frames after a restart";
    }
}

TEST_F(Restart, WholeProductionStartedAgainAfterItsCleanupDrawsTheSameFrames) {
    InDirectory here(assets->path());
    const ProductionRun first = run_production();
    const ProductionRun second = run_production();
    ASSERT_EQ(first.hashes.size(), second.hashes.size());
    for (size_t i = 0; i < first.hashes.size(); ++i)
        EXPECT_EQ(first.hashes[i], second.hashes[i])
            << "order " << first.orders[i] << ", frame " << i << " differs after a restart";
}
