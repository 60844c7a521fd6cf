/*
 * Keeps a ring of decoded music positions and works out which of them the speaker has reached.
 * platform_track_decode leaves a mark for each sub-block inside the song, platform_heard_frame
 * turns the time since the last callback into a frame, and platform_track_at looks that frame up.
 * Frames given to all three must be counted from the same start.
 */
#include "platform/heard_position.h"

#include "platform/music_file.h"

void platform_track_reset(PositionTrack* track) {
    track->count = 0;
    track->first = 0;
}

void platform_track_add(PositionTrack* track, uint64_t frame, uint32_t position) {
    // In a full ring this is the oldest mark's slot: it is overwritten, and first then moves to
    // the next oldest.
    int slot = (track->first + track->count) % PLATFORM_TRACK_MARKS;
    track->marks[slot] = {frame, position};
    if (track->count < PLATFORM_TRACK_MARKS)
        ++track->count;
    else
        track->first = (track->first + 1) % PLATFORM_TRACK_MARKS;
}

uint32_t platform_track_at(const PositionTrack* track, uint64_t frame) {
    if (track->count == 0)
        return 0;
    uint32_t position = track->marks[track->first].position;
    for (int i = 0; i < track->count; ++i) {
        const PositionMark& mark = track->marks[(track->first + i) % PLATFORM_TRACK_MARKS];
        if (mark.frame > frame)
            break;
        position = mark.position;
    }
    return position;
}

uint64_t platform_heard_frame(uint64_t bufferStart, int bufferFrames, int64_t microsSinceCallback, int sampleRate) {
    if (microsSinceCallback < 0)
        microsSinceCallback = 0;
    // With bufferStart 4096, bufferFrames 1024 and 10000 microseconds at 48000 Hz, played is 480
    // and heard is 4096 - 1024 + 480 = 3552, under the cap of 5120.
    int64_t played = microsSinceCallback * sampleRate / 1000000;
    int64_t heard = int64_t(bufferStart) - bufferFrames + played;
    int64_t handedOver = int64_t(bufferStart) + bufferFrames;
    if (heard > handedOver)
        heard = handedOver;
    return heard < 0 ? 0 : uint64_t(heard);
}

int platform_track_decode(PositionTrack* track, PlatformMusic* music, int sampleRate, int frames, float* out,
                          uint64_t firstFrame) {
    PlatformMusicBlock block = platform_music_decode(music, sampleRate, frames, out);
    if (block.frames > 0 && block.inSong)
        platform_track_add(track, firstFrame, block.position);
    return block.frames;
}
