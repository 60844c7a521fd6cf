// The backends' tables of operations: every operation of each is filled in; and the music's
// decoding that the live backend and the capture share.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

#include "base/screen.h"
#include "music.h"
#include "platform/music_file.h"
#include "platform/platform.h"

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
    char path[] = "/tmp/ondrelle-music-XXXXXX";
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    std::vector<uint8_t> bytes = music_build_module();
    FILE* out = fdopen(descriptor, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    PlatformMusic* music = platform_music_open(path);
    ASSERT_NE(music, nullptr);
    std::remove(path);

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

}  // namespace
