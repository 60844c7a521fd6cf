#pragma once
// Internals of the puzzle reveal, for tests and benchmarks.
// The surface the reveal draws into is the screen of base/screen.h.
#include <cstdint>

#include "base/screen.h"

constexpr int32_t REVEAL_STEP_COUNT = 33;
// Rows of the piece map left untouched at its top and its bottom.
constexpr int32_t REVEAL_BAND_MARGIN = 35;

// Entry i is the song position from which step i + 1 may fire.
int32_t reveal_step_row(int32_t index);
// The index of the next step entry to wait for; after step s has fired it is s.
int32_t reveal_piece_step();
