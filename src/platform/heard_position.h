#pragma once
// Which music position is being heard. Music is decoded ahead of the speaker in short
// sub-blocks; each sub-block leaves a mark (its first frame, the position there). The frame
// being heard is estimated from the latest audio callback, and the mark at or before it is
// the position to report, so that picture and sound meet.
#include <cstdint>

constexpr int PLATFORM_TRACK_MARKS = 512;

struct PositionMark {
    uint64_t frame;      // first sample frame of a decoded sub-block
    uint32_t position;   // order in bits 0-15, row in bits 16-31, at that frame
};

// A ring of the most recent marks, oldest first.
struct PositionTrack {
    PositionMark marks[PLATFORM_TRACK_MARKS];
    int count;
    int first;
};

void platform_track_reset(PositionTrack* track);
// Marks must be added in increasing frame order.
void platform_track_add(PositionTrack* track, uint64_t frame, uint32_t position);
// The position of the last mark at or before frame; the oldest mark's when frame precedes them
// all; 0 when there is no mark. After the song's end no marks follow, so the last one holds.
uint32_t platform_track_at(const PositionTrack* track, uint64_t frame);

struct PlatformMusic;

// Decodes the next frames of music into out (interleaved stereo) and marks them as starting at
// firstFrame; a block past the song's end is left unmarked, so that the last position inside
// it holds. Returns the frames decoded, fewer than asked once the music ends.
int platform_track_decode(PositionTrack* track, PlatformMusic* music, int sampleRate, int frames, float* out,
                          uint64_t firstFrame);

// The frame being heard microsSinceCallback after a callback that handed over bufferFrames
// frames starting at bufferStart: the device plays the buffer before it first. Never beyond
// what has been handed over, never negative.
uint64_t platform_heard_frame(uint64_t bufferStart, int bufferFrames, int64_t microsSinceCallback, int sampleRate);
