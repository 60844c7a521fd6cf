#include "platform/heard_position.h"

void position_track_reset(PositionTrack* track) {
    track->count = 0;
    track->first = 0;
}

void position_track_add(PositionTrack* track, uint64_t frame, uint32_t position) {
    int slot = (track->first + track->count) % POSITION_MARK_CAPACITY;
    track->marks[slot] = {frame, position};
    if (track->count < POSITION_MARK_CAPACITY)
        ++track->count;
    else
        track->first = (track->first + 1) % POSITION_MARK_CAPACITY;
}

uint32_t position_track_at(const PositionTrack* track, uint64_t frame) {
    if (track->count == 0)
        return 0;
    uint32_t position = track->marks[track->first].position;
    for (int i = 0; i < track->count; ++i) {
        const PositionMark& mark = track->marks[(track->first + i) % POSITION_MARK_CAPACITY];
        if (mark.frame > frame)
            break;
        position = mark.position;
    }
    return position;
}

uint64_t heard_frame(uint64_t bufferStart, int bufferFrames, int64_t microsSinceCallback, int sampleRate) {
    if (microsSinceCallback < 0)
        microsSinceCallback = 0;
    int64_t played = microsSinceCallback * sampleRate / 1000000;
    int64_t heard = int64_t(bufferStart) - bufferFrames + played;
    int64_t handedOver = int64_t(bufferStart) + bufferFrames;
    if (heard > handedOver)
        heard = handedOver;
    return heard < 0 ? 0 : uint64_t(heard);
}
