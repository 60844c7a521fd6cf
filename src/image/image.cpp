// The picture record: allocation shared by the loaders, and its release.
#include "image/image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/image_local.h"

void image_free(Image* image) {
    if (!image)
        return;
    std::free(image->pixels);
    std::free(image->palette);
    image->pixels = nullptr;
    image->palette = nullptr;
}

ResFile* image_open(const char* name) {
    if (!res_initialised())
        res_init();
    return res_open(name);
}

bool image_size_allowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= IMAGE_SIDE_MAX && height <= IMAGE_SIDE_MAX &&
           width * height <= IMAGE_PIXELS_MAX;
}

bool image_size_acceptable(const char* name, int64_t width, int64_t height, int64_t fileBytes,
                           int64_t pixelsPerByte) {
    long long w = width, h = height;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "%s: a picture of %lld x %lld pixels has no pixels\n", name, w, h);
        return false;
    }
    if (!image_size_allowed(width, height)) {
        std::fprintf(stderr, "%s: a picture of %lld x %lld pixels is over the limit of %d a side, %lld in all\n",
                     name, w, h, int(IMAGE_SIDE_MAX), (long long)IMAGE_PIXELS_MAX);
        return false;
    }
    if (width * height > pixelsPerByte * (fileBytes > 0 ? fileBytes : 0)) {
        std::fprintf(stderr, "%s: a picture of %lld x %lld pixels cannot be stored in %lld bytes\n", name, w, h,
                     (long long)fileBytes);
        return false;
    }
    return true;
}

bool image_allocate(Image* picture, int64_t width, int64_t height, int bytesPerPixel, bool zeroPixels) {
    if (!image_size_allowed(width, height))
        return false;
    size_t bytes = size_t(width * height * bytesPerPixel);
    uint8_t* pixels = static_cast<uint8_t*>(zeroPixels ? std::calloc(bytes, 1) : std::malloc(bytes));
    uint8_t* palette = static_cast<uint8_t*>(std::calloc(IMAGE_PALETTE_BYTES, 1));
    if (!pixels || !palette) {
        std::free(pixels);
        std::free(palette);
        return false;
    }
    picture->width = int32_t(width);
    picture->height = int32_t(height);
    picture->pixels = pixels;
    picture->palette = palette;
    picture->bitsPerPixel = bytesPerPixel * 8;
    picture->bytesPerPixel = bytesPerPixel;
    return true;
}
