#pragma once
// Helpers shared by the picture loaders; not part of the public interface.
#include <cstdint>

#include "image/image.h"
#include "image/image_limits.h"
#include "res/res.h"

enum { IMAGE_PALETTE_BYTES = 768 };

// Opens a resource, initialising the resource layer first if nothing has yet; null if missing.
ResFile* image_open(const char* name);

// Whether a picture of width x height pixels may be loaded from a file that holds fileBytes of
// picture data, no more than pixelsPerByte pixels for each: the caps of image_limits.h and the
// densest coding the format has. A refusal says why on the standard error stream, as
// "<name>: a picture of <width> x <height> pixels ...".
bool image_size_acceptable(const char* name, int64_t width, int64_t height, int64_t fileBytes,
                           int64_t pixelsPerByte);

// Fills picture with a width x height size, pixels (zeroed unless the caller writes every byte
// itself) and a zeroed palette. False, with nothing allocated, when a size is not positive, the
// byte count does not fit 31 bits, or the heap refuses.
bool image_allocate(Image* picture, int64_t width, int64_t height, int bytesPerPixel,
                    bool zeroPixels = true);

// Turns width pixels of red, green, blue bytes into blue, green, red, 0: four pixels a step as
// words. image_rgb_to_pixels_plain is the byte-by-byte twin that it must match.
void image_rgb_to_pixels(const uint8_t* rgb, uint8_t* pixels, int width);
void image_rgb_to_pixels_plain(const uint8_t* rgb, uint8_t* pixels, int width);

// The same with the SSSE3 byte shuffle, sixteen pixels a step (jpeg.cpp). Call it only where
// __builtin_cpu_supports("ssse3") holds; the JPEG loader chooses it itself.
#if defined(__x86_64__)
#define IMAGE_HAS_SSSE3_ROWS 1
void image_rgb_to_pixels_ssse3(const uint8_t* rgb, uint8_t* pixels, int width);
#else
#define IMAGE_HAS_SSSE3_ROWS 0
#endif
