#include "formats/png_write.h"

#include <png.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Frames of a sequence are written by the thousand. Measured on a frame of every scene: the
// fastest deflate level with the Up filter alone takes a sixth of the time of libpng's defaults
// (level 6, the filter chosen row by row) for files 11 % larger; at scale 3, where rows repeat
// and Up leaves nothing of them, a quarter of the time for files 20 % larger. Sub, Sub with Up,
// every filter, and levels 2 and 3 were slower or larger (Sub alone: 45 % larger at scale 3).
const int SEQUENCE_COMPRESSION_LEVEL = 1;
const int SEQUENCE_ROW_FILTER = PNG_FILTER_UP;

bool write_png(const char* path, const uint8_t* rows, int width, int height, int channels, int colorType,
               bool forSequence = false) {
    FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    errno = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, out);
        if (forSequence) {
            png_set_compression_level(png, SEQUENCE_COMPRESSION_LEVEL);
            png_set_filter(png, PNG_FILTER_TYPE_BASE, SEQUENCE_ROW_FILTER);
        }
        png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(rows + size_t(y) * width * channels));
        png_write_end(png, nullptr);
        ok = true;
    }
    // The reason of the first call that failed, not of the clean-up after it.
    int reason = ok ? 0 : errno ? errno : EIO;
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    errno = reason;
    return ok;
}

}  // namespace

bool png_file_name(const char* path) {
    size_t length = std::strlen(path);
    return length >= 4 && !strcasecmp(path + length - 4, ".png");
}

bool png_write_rgb32(const char* path, const uint32_t* pixels, int width, int height, int pitch, bool forSequence) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[size_t(y) * pitch + x];
            uint8_t* o = &rgb[(size_t(y) * width + x) * 3];
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
        }
    return write_png(path, rgb.data(), width, height, 3, PNG_COLOR_TYPE_RGB, forSequence);
}

bool png_write_rgba(const char* path, const uint8_t* rgba, int width, int height) {
    return write_png(path, rgba, width, height, 4, PNG_COLOR_TYPE_RGBA);
}

bool png_write_grey(const char* path, const uint8_t* grey, int width, int height) {
    return write_png(path, grey, width, height, 1, PNG_COLOR_TYPE_GRAY);
}
