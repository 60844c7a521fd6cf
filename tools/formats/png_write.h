#pragma once
// PNG output for tools and tests. On failure errno holds the system's reason (EIO when the
// library failed on its own).
#include <cstdint>

// True when path ends in ".png", in any case: the only names PNG data is written under.
bool png_file_name(const char* path);

// Writes 0x00RRGGBB pixels (rows of pitch pixels) as an RGB PNG; false on failure. forSequence
// trades a little size for much less time, for frames written by the thousand.
bool png_write_rgb32(const char* path, const uint32_t* pixels, int width, int height, int pitch,
                     bool forSequence = false);
// Writes rgba bytes (4 per pixel, tightly packed) or grey bytes; false on failure.
bool png_write_rgba(const char* path, const uint8_t* rgba, int width, int height);
bool png_write_grey(const char* path, const uint8_t* grey, int width, int height);
