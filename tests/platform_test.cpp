// The backends' tables of operations: every operation of each is filled in; the music's
// decoding that the live backend and the capture share; the window's picture made without a
// graphics processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "base/screen.h"
#include "content/music.h"
#include "platform/music_file.h"
#include "platform/platform.h"
#include "platform/window_picture.h"
#include "scratch_dir.h"
#include "smoothing_reference.h"

namespace {

struct Operation {
    const char* name;
    std::function<bool(const Platform&)> isSet;
};

#define OPERATION(field) Operation{#field, [](const Platform& p) { return p.field != nullptr; }}

const Operation OPERATIONS[] = {
    OPERATION(audioLibraryName),  OPERATION(audioVersion),       OPERATION(audioInit),
    OPERATION(audioStreamCreate), OPERATION(audioMusicLoad),     OPERATION(audioSetEndSync),
    OPERATION(audioStart),        OPERATION(audioStreamPlay),    OPERATION(audioMusicPlay),
    OPERATION(audioPosition),     OPERATION(audioSlideVolume),   OPERATION(audioIsSliding),
    OPERATION(audioFree),         OPERATION(consoleCreate),      OPERATION(formatCreate),
    OPERATION(consoleOpen),       OPERATION(consoleWidth),       OPERATION(consoleHeight),
    OPERATION(surfaceCreate),     OPERATION(consoleKeyPending),  OPERATION(surfaceLock),
    OPERATION(surfaceUnlock),     OPERATION(surfaceCopyToConsole), OPERATION(consoleUpdate),
    OPERATION(surfaceDestroy),    OPERATION(formatDestroy),      OPERATION(consoleDestroy),
    OPERATION(reportError),       OPERATION(timerMs),
};

#undef OPERATION

// Every pointer of the record is listed above: one added to Platform without a line here fails.
TEST(Platform, TheListCoversTheWholeRecord) {
    size_t pointers = sizeof OPERATIONS / sizeof OPERATIONS[0];
    // The one field that is not a pointer, audioExpectedVersion, takes a pointer's room once padded.
    EXPECT_EQ(sizeof(Platform), (pointers + 1) * sizeof(void*));
}

TEST(Platform, EveryOperationOfEachBackendIsSet) {
    struct Backend {
        const char* name;
        const Platform& table;
    };
    const Backend backends[] = {{"sdl", platform_sdl()}, {"memory", platform_memory()}};
    for (const Backend& backend : backends) {
        for (const Operation& operation : OPERATIONS)
            EXPECT_TRUE(operation.isSet(backend.table)) << backend.name << " " << operation.name;
        EXPECT_NE(backend.table.audioExpectedVersion, 0u) << backend.name;
    }
}

// The production's own module: 11 orders, the last three shorter than the rest, no loop.
TEST(PlatformMusic, PositionHoldsTheLastOrderAndRowPastTheEnd) {
    ScratchDir directory("ondrelle-music");
    std::string path = directory / "ondrel.mo3";
    std::vector<uint8_t> bytes = music_build_module();
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    PlatformMusic* music = platform_music_open(path.c_str());
    ASSERT_NE(music, nullptr);

    const int rate = 8000, frames = 400;
    std::vector<float> samples(frames * 2);
    uint32_t lastInSong = 0;
    int blocksPastTheEnd = 0;
    bool wentBack = false;
    while (!platform_music_ended(music)) {
        PlatformMusicBlock block = platform_music_decode(music, rate, frames, samples.data());
        if (block.inSong) {
            wentBack = wentBack || song_order(block.position) < song_order(lastInSong);
            lastInSong = block.position;
        } else if (block.frames > 0) {
            ++blocksPastTheEnd;
            EXPECT_EQ(block.position, lastInSong);
        }
    }
    EXPECT_FALSE(wentBack);
    EXPECT_EQ(song_order(lastInSong), 10u);
    EXPECT_EQ(song_row(lastInSong), 23u);   // the ending is a bar and a half long
    EXPECT_GT(blocksPastTheEnd, 0) << "the last notes ring out past the song's end";
    PlatformMusicBlock after = platform_music_decode(music, rate, frames, samples.data());
    EXPECT_EQ(after.frames, 0);
    EXPECT_EQ(after.position, lastInSong);

    platform_music_rewind(music);
    PlatformMusicBlock first = platform_music_decode(music, rate, frames, samples.data());
    EXPECT_EQ(first.frames, frames);
    EXPECT_TRUE(first.inSong);
    EXPECT_EQ(first.position, 0u);
    platform_music_close(music);
}

TEST(PlatformMusic, MissingFileIsRefused) {
    EXPECT_EQ(platform_music_open("/nonexistent/ondrel.mo3"), nullptr);
}

// Window sizes the program opens: exact multiples across (3 and 4 times, rows repeated and
// smoothed down to 4:3), a full screen smoothed both ways, and a window resized smaller.
TEST(WindowPicture, MatchesBilinearSmoothingOfTheWholeMultipleWithinRounding) {
    struct Case {
        const char* name;
        int repeatX, repeatY, width, height;
    } cases[] = {
        {"960x720", 3, 4, 960, 720}, {"1280x960", 4, 5, 1280, 960},
        {"1200x900 full screen", 3, 5, 1200, 900}, {"500x375 resized", 2, 2, 500, 375},
    };
    const int frameWidth = 16, frameHeight = 10;
    std::vector<uint32_t> frame(size_t(frameWidth) * frameHeight);
    srand(5);
    for (uint32_t& p : frame)
        p = uint32_t(rand()) & 0xFFFFFF;
    for (const Case& c : cases) {
        WindowPicture picture = {};
        window_picture_plan(&picture, frameWidth, frameHeight, c.repeatX, c.repeatY, c.width, c.height);
        const int pitch = c.width + 7;
        std::vector<uint32_t> out(size_t(pitch) * c.height, 0xDEADBEEF);
        window_picture_draw(&picture, frame.data(), out.data(), pitch);
        int worst = 0, beyondPitch = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < pitch; ++x) {
                uint32_t got = out[size_t(y) * pitch + x];
                if (x >= c.width) {
                    beyondPitch += got != 0xDEADBEEF;
                    continue;
                }
                uint32_t want = smoothed_pixel(frame, frameWidth, frameHeight, c.repeatX, c.repeatY, c.width,
                                                c.height, x, y);
                worst = std::max(worst, channel_difference(got, want));
            }
        }
        EXPECT_LE(worst, 2) << c.name;
        EXPECT_EQ(beyondPitch, 0) << c.name;
    }
}

// Where the window is an exact multiple across, its columns repeat frame pixels untouched.
TEST(WindowPicture, ExactMultipleAcrossRepeatsPixelsUnmixed) {
    const int frameWidth = 8, frameHeight = 4;
    std::vector<uint32_t> frame(size_t(frameWidth) * frameHeight);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint32_t(i * 0x0A0B0C) & 0xFFFFFF;
    WindowPicture picture = {};
    window_picture_plan(&picture, frameWidth, frameHeight, 3, 3, 24, 12);
    std::vector<uint32_t> out(24 * 12);
    window_picture_draw(&picture, frame.data(), out.data(), 24);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            EXPECT_EQ(out[size_t(y) * 24 + x], frame[size_t(y / 3) * frameWidth + x / 3]) << x << "," << y;
}

}  // namespace
