#pragma once
// Dot-sprite scene: a spinning cloud of glowing dots with trails over a background that is
// uncovered column by column.
#include <cstdint>

// Loads the scene, sprite and background. Once, before the music starts.
void dots_init();
// Draws one frame; t is the milliseconds since the scene's first frame.
void dots_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos);
void dots_free();
