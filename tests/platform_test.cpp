// The backends' tables of operations: every operation of each is filled in.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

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

}  // namespace
