#pragma once
// Wisp scene: a swaying swarm of soft sprites over a background that replaces the last picture.
#include <cstdint>

// Loads the scene, sprite and background. Once, before the music starts.
void wisp_init();
// Draws one frame; t is the milliseconds since the first frame of order 5.
void wisp_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos);
void wisp_free();
