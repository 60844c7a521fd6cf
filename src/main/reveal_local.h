#pragma once
// Internals of the puzzle reveal, for tests and benchmarks.
#include <cstdint>

constexpr int32_t kRevealStepCount = 33;
// The surface the reveal draws into: rows of 320 pixels, 200 rows.
constexpr int32_t kRevealSurfaceWidth = 320;
constexpr int32_t kRevealSurfaceHeight = 200;
// Rows of the piece map left untouched at its top and its bottom.
constexpr int32_t kRevealBandMargin = 35;

// Entry i is the song position from which step i + 1 may fire.
int32_t reveal_step_row(int32_t index);
// The index of the next step entry to wait for; after step s has fired it is s.
int32_t reveal_piece_step();
