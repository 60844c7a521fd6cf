#pragma once
// The browser backend (built with emcc only): a canvas for the console, an AudioWorklet for the
// music, the page's clock. See web/ondrelle.js for the page's half.
#include <cstdint>

#include "platform/platform.h"

const Platform& platform_web();
// Decodes music until half a second is queued ahead of the speaker; the page calls it
// between frames too, so the music goes on while frames are held back.
void platform_web_pump_audio();
// The pixels of the latest frame copied to the console (320x200), or null before the first.
const uint32_t* platform_web_shown_pixels();
