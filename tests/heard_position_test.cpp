// The estimate of which music position is being heard.
#include <gtest/gtest.h>

#include "platform/heard_position.h"

namespace {

TEST(HeardPosition, HeardFrameRunsOneBufferBehindTheLatestCallbackAndNeverAhead) {
    struct Case {
        uint64_t bufferStart;
        int bufferFrames;
        int64_t micros;
        uint64_t expected;
    };
    const Case cases[] = {
        {4096, 1024, 0, 3072},          // the buffer before the latest one is starting to play
        {4096, 1024, 11610, 3584},      // half a buffer later (512 frames at 44100 Hz)
        {4096, 1024, 23220, 4096},      // the latest buffer starts
        {4096, 1024, 5000000, 5120},    // callbacks stopped: never past what was handed over
        {0, 1024, 1000, 0},             // nothing heard yet
        {512, 2048, 0, 0},
        {4096, 1024, -50, 3072},        // a clock read before the callback counts as the callback
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform_heard_frame(c.bufferStart, c.bufferFrames, c.micros, 44100), c.expected)
            << c.bufferStart << " " << c.bufferFrames << " " << c.micros;
}

uint32_t pos(uint32_t order, uint32_t row) { return order | (row << 16); }

TEST(HeardPosition, TrackGivesTheMarkAtOrBeforeTheFrame) {
    PositionTrack track;
    platform_track_reset(&track);
    EXPECT_EQ(platform_track_at(&track, 100), 0u);
    platform_track_add(&track, 1000, pos(0, 0));
    platform_track_add(&track, 1128, pos(0, 0));
    platform_track_add(&track, 1256, pos(0, 1));    // a row boundary
    platform_track_add(&track, 1384, pos(10, 63));  // the song ends here: no marks follow
    struct Case {
        uint64_t frame;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, pos(0, 0)}, {1255, pos(0, 0)}, {1256, pos(0, 1)}, {1383, pos(0, 1)},
        {1384, pos(10, 63)}, {900000, pos(10, 63)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform_track_at(&track, c.frame), c.expected) << c.frame;
}

TEST(HeardPosition, TrackKeepsTheNewestMarks) {
    PositionTrack track;
    platform_track_reset(&track);
    for (uint32_t i = 0; i < PLATFORM_TRACK_MARKS + 10; ++i)
        platform_track_add(&track, i * 128, pos(0, i & 63));
    EXPECT_EQ(track.count, PLATFORM_TRACK_MARKS);
    EXPECT_EQ(platform_track_at(&track, 0), pos(0, 10));  // oldest kept
    uint32_t last = PLATFORM_TRACK_MARKS + 9;
    EXPECT_EQ(platform_track_at(&track, uint64_t(last) * 128 + 5), pos(0, last & 63));
}

}  // namespace
