// The picture record: allocation shared by the loaders, and its release.
#include "image/image.h"

#include <cstdint>
#include <cstdlib>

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

bool image_allocate(Image* picture, int64_t width, int64_t height, int bytesPerPixel) {
    if (width <= 0 || height <= 0 || width * height > INT32_MAX / bytesPerPixel)
        return false;
    size_t bytes = size_t(width * height * bytesPerPixel);
    uint8_t* pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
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
