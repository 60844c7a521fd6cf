#pragma once
// Helpers shared by the picture loaders; not part of the public interface.
#include <cstdint>

#include "image/image.h"
#include "image/image_limits.h"
#include "res/res.h"

constexpr int IMAGE_PALETTE_BYTES = 768;

// Opens a resource, initialising the resource layer first if nothing has yet; null if missing.
ResFile* image_open(const char* name);

// Whether a picture of width x height pixels may be loaded from a file that holds fileBytes of
// picture data, no more than pixelsPerByte pixels for each: the caps of image_limits.h and the
// densest coding the format has. A refusal says why on the standard error stream, as
// "<name>: a picture of <width> x <height> pixels ...".
bool image_size_acceptable(const char* name, int64_t width, int64_t height, int64_t fileBytes,
                           int64_t pixelsPerByte);

// Reads a picture's header of headerBytes; false when the file ends inside it, said on the
// standard error stream as "<name>: the file ends inside its <n>-byte header".
bool image_read_header(const char* name, ResFile* file, uint8_t* header, int32_t headerBytes);

// Fills picture with a width x height size, pixels (zeroed unless the caller writes every byte
// itself) and a zeroed palette. False, with nothing allocated, when the size is outside the caps
// of image_limits.h or the heap refuses.
bool image_allocate(Image* picture, int64_t width, int64_t height, int bytesPerPixel,
                    bool zeroPixels = true);

// Row conversions, three bytes a pixel to four with a fourth byte 0: blue, green, red kept in
// their order (24-bit TGA), or red, green, blue turned round (JPEG rows). The plain loops in
// image.cpp are the reference.
using ImageRowWidening = void (*)(const uint8_t* from, uint8_t* to, int count);
void image_bgr_to_pixels_plain(const uint8_t* stored, uint8_t* pixels, int count);
void image_rgb_to_pixels_plain(const uint8_t* rgb, uint8_t* pixels, int count);

// The conversions that have a fast twin, each writing exactly what its plain form writes.
struct ImageForms {
    ImageRowWidening bgrToPixels;
    ImageRowWidening rgbToPixels;
};
// The forms of image_simd.cpp where this processor runs them, the given plain ones elsewhere.
ImageForms image_fast_forms(const ImageForms& plain);

// What the loaders call: the forms chosen once, in image.cpp.
void image_bgr_to_pixels(const uint8_t* stored, uint8_t* pixels, int count);
void image_rgb_to_pixels(const uint8_t* rgb, uint8_t* pixels, int count);
