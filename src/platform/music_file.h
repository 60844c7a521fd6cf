#pragma once
// The music module and its decoding, shared by the live audio backend and offline rendering:
// both take the music's samples and its position from here, so that they agree on both. The
// record is opaque, so that another decoder can stand behind the same questions.
#include <cstdint>

struct PlatformMusic;

// What one call of platform_music_decode gave.
struct PlatformMusicBlock {
    int frames;                 // stereo frames decoded; fewer than asked once the music ends
    uint32_t position;          // the position at the block's first frame (see inSong)
    bool inSong;                // the block starts before the song's end; past it the position
                                // of the last block inside the song holds
};

// A module file larger than this is refused before it is read: the production's is under 1 MB.
const int64_t PLATFORM_MUSIC_FILE_MAX = int64_t(64) << 20;

// Opens a module file (any format the decoder reads) to be played once, without looping. The
// decoder's messages go to platform_decoder_log(). Null when the file is missing or refused;
// a file that is there but not a regular file, too large or unreadable is also named, with the
// reason, on the standard error stream.
PlatformMusic* platform_music_open(const char* path);
// Null is accepted.
void platform_music_close(PlatformMusic* music);

// Back to order 0, row 0, as at the start.
void platform_music_rewind(PlatformMusic* music);
// Decodes the next frames stereo frames at sampleRate into interleaved (2 floats a frame).
PlatformMusicBlock platform_music_decode(PlatformMusic* music, int sampleRate, int frames, float* interleaved);
// The decoder has given its last sample.
bool platform_music_ended(const PlatformMusic* music);

// The song's outline.
double platform_music_seconds(const PlatformMusic* music);          // played once
int platform_music_orders(const PlatformMusic* music);
int platform_music_order_rows(const PlatformMusic* music, int order); // 0 for no such order
// The moment of an order and row in seconds of the song, negative when the song has no such
// place. Moves the decoder there: rewind before decoding again.
double platform_music_seek(PlatformMusic* music, int order, int row);
// The decoder's order (bits 0-15) and row (bits 16-31) now.
uint32_t platform_music_position(const PlatformMusic* music);
