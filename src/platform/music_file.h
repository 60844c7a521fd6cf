#pragma once
// The music module and its decoding, shared by the live audio backend and offline rendering:
// both take the music's samples and its position from here, so that they agree on both.
#include <libopenmpt/libopenmpt.h>

#include <cstdint>

struct PlatformMusic {
    openmpt_module* module;
    double durationSeconds;     // of the song, played once
    uint32_t position;          // order (bits 0-15), row (bits 16-31) of the latest block in the song
    bool ended;                 // the decoder has given its last sample
};

// What one call of platform_music_decode gave.
struct PlatformMusicBlock {
    int frames;                 // stereo frames decoded; fewer than asked once the music ends
    uint32_t position;          // the position at the block's first frame (see inSong)
    bool inSong;                // the block starts before the song's end; past it the position
                                // of the last block inside the song holds
};

// Opens a module file (any format the decoder reads) to be played once, without looping. The
// decoder's messages go to platform_decoder_log(). False when the file is missing or refused.
bool platform_music_open(PlatformMusic* music, const char* path);
// Back to order 0, row 0, as at the start.
void platform_music_rewind(PlatformMusic* music);
// Decodes the next frames stereo frames at sampleRate into interleaved (2 floats a frame).
PlatformMusicBlock platform_music_decode(PlatformMusic* music, int sampleRate, int frames, float* interleaved);
void platform_music_close(PlatformMusic* music);
