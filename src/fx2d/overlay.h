#pragma once
// Logo overlay: a logo that shows only where a moving light falls past random shadows.
#include <cstdint>

// Builds the random obstacle field and loads the logo. Once, before the music starts.
void overlay_init();
// Draws the lit parts of the logo over the frame; t is the milliseconds since order 5 began.
void overlay_frame(uint32_t* frameBuffer, int32_t t);
// The fields live until the process ends; nothing to release.
void overlay_free();
