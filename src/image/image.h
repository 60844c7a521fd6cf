#pragma once
// The picture record shared by every loader, and the TGA, PCX and JPEG loaders.
// A loader that cannot find its resource, or refuses a picture beyond the limits of
// image_limits.h (saying why on the standard error stream), leaves the caller's record untouched.
#include <cstdint>

struct Image {
    int32_t width;
    int32_t height;
    uint8_t* pixels;        // width * height * bytesPerPixel bytes, rows top to bottom
    uint8_t* palette;       // 768 bytes: 256 entries of red, green, blue in 6-bit units
    int32_t bitsPerPixel;   // 8 (palette indices) or 32 (bytes blue, green, red, fourth)
    int32_t bytesPerPixel;  // 1 or 4
};

// Releases pixels and palette and nulls them; sizes stay. Safe on an already freed record.
void image_free(Image* image);

void load_tga(const char* name, Image* image);
void load_pcx(const char* name, Image* image);
// Sets only width and height from the PCX header.
void load_pcx_size(const char* name, Image* image);
// Decodes the PCX pixel stream into buffer, writing at most length bytes.
void load_pcx_raw(uint8_t* buffer, const char* name, int32_t length);
void load_jpeg(const char* name, Image* image);

// "libjpeg-turbo a.b.c": the JPEG library the loader was built with.
const char* image_jpeg_library_version();
