#pragma once
// Puzzle reveal of order 0: the picture is placed piece by piece on the beat, then taken apart.
#include <cstdint>

struct Image;

// Builds the step table and rewinds the reveal. Once at start-up.
void reveal_init();
// One step per frame of order 0, drawn straight into the locked surface (rows of 320 pixels).
void reveal_step(uint32_t* surfacePixels, int32_t songPos, int32_t row,
                 const Image* pieceMap, const Image* picture);
