#pragma once
// The frame buffer every scene draws into, and the song position the scenes are timed by.
#include <cstdint>

// 320x200 pixels of 0x00RRGGBB, rows top to bottom with no gap between them.
constexpr int32_t SCREEN_WIDTH = 320;
constexpr int32_t SCREEN_HEIGHT = 200;
constexpr int32_t SCREEN_PITCH = SCREEN_WIDTH;  // pixels from one row to the next
constexpr int32_t SCREEN_PIXELS = SCREEN_PITCH * SCREEN_HEIGHT;
constexpr int32_t SCREEN_BYTES = SCREEN_PIXELS * 4;

// The music's position as one number: order * 64 + row.
constexpr int32_t SONG_ROWS_PER_ORDER = 64;
inline int32_t song_pos(uint32_t order, uint32_t row) {
    return int32_t(order * SONG_ROWS_PER_ORDER + row);
}

// The audio layer reports a position as one word: the order in the low 16 bits, the row in the
// high 16 bits.
inline uint32_t song_order(uint32_t position) { return position & 0xFFFF; }
inline uint32_t song_row(uint32_t position) { return position >> 16; }
