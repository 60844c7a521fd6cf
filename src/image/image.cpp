// The picture record: allocation shared by the loaders, its release, and the row conversions
// that the loaders share, with the one choice of their fast forms.
#include "image/image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/image_local.h"

void image_free(Image* image) {
    if (!image)
        return;
    // Freeing null does nothing, so the nulling below is what allows a second call on the same
    // record.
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
    // The sides are tested before they are multiplied, so the product cannot overflow. At the
    // release's caps 16384 x 4096 is exactly the limit and passes; 16384 x 4097 does not.
    return width > 0 && height > 0 && width <= IMAGE_SIDE_MAX && height <= IMAGE_SIDE_MAX &&
           width * height <= IMAGE_PIXELS_MAX;
}

bool image_size_acceptable(const char* name, int64_t width, int64_t height, int64_t fileBytes,
                           int64_t pixelsPerByte) {
    // Copies in the type that %lld expects, which int64_t need not be.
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
    // Both sides are within the caps by now, so the product is small. At 512 pixels a byte, 100
    // bytes allow 51200 pixels: 320 x 160 passes, 320 x 200 is refused. A negative byte count is
    // taken as 0 and refuses every picture.
    if (width * height > pixelsPerByte * (fileBytes > 0 ? fileBytes : 0)) {
        std::fprintf(stderr, "%s: a picture of %lld x %lld pixels cannot be stored in %lld bytes\n", name, w, h,
                     (long long)fileBytes);
        return false;
    }
    return true;
}

bool image_read_header(const char* name, ResFile* file, uint8_t* header, int32_t headerBytes) {
    // Read in items of one byte, so the result is a byte count and a short read shows as a smaller
    // number.
    if (res_read(header, 1, headerBytes, file) == headerBytes)
        return true;
    std::fprintf(stderr, "%s: the file ends inside its %d-byte header\n", name, int(headerBytes));
    return false;
}

bool image_allocate(Image* picture, int64_t width, int64_t height, int bytesPerPixel, bool zeroPixels) {
    // Checked here as well, whatever the caller did, so that the byte count below fits: at most
    // 2^26 pixels of 4 bytes, or 2^28.
    if (!image_size_allowed(width, height))
        return false;
    size_t bytes = size_t(width * height * bytesPerPixel);
    uint8_t* pixels = static_cast<uint8_t*>(zeroPixels ? std::calloc(bytes, 1) : std::malloc(bytes));
    uint8_t* palette = static_cast<uint8_t*>(std::calloc(IMAGE_PALETTE_BYTES, 1));
    // Either allocation may have succeeded alone, so both are released. The caller's record is
    // written only after this point.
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

// Blue, green, red triples to blue, green, red and a fourth byte 0.
void image_bgr_to_pixels_plain(const uint8_t* stored, uint8_t* pixels, int count) {
    // The two buffers must not overlap: the fourth byte of the first pixel would land on the first
    // byte of the second triple.
    for (int i = 0; i < count; ++i, stored += 3, pixels += 4) {
        pixels[0] = stored[0];
        pixels[1] = stored[1];
        pixels[2] = stored[2];
        pixels[3] = 0;
    }
}

// Red, green, blue triples (a JPEG row) to blue, green, red and a fourth byte 0.
void image_rgb_to_pixels_plain(const uint8_t* rgb, uint8_t* pixels, int count) {
    for (int i = 0; i < count; ++i, rgb += 3, pixels += 4) {
        // The outer two bytes change places: 10, 20, 30 becomes 30, 20, 10, 0.
        pixels[0] = rgb[2];
        pixels[1] = rgb[1];
        pixels[2] = rgb[0];
        pixels[3] = 0;
    }
}

static const ImageForms PLAIN_FORMS = {image_bgr_to_pixels_plain, image_rgb_to_pixels_plain};
// The forms every load uses: chosen here, once.
static const ImageForms FORMS = image_fast_forms(PLAIN_FORMS);

void image_bgr_to_pixels(const uint8_t* stored, uint8_t* pixels, int count) {
    // FORMS is filled by a call during static initialisation, so no conversion may run from
    // another source file's static initialisers, which can come earlier.
    FORMS.bgrToPixels(stored, pixels, count);
}

void image_rgb_to_pixels(const uint8_t* rgb, uint8_t* pixels, int count) {
    // Any count will do, as the fast form leaves the pixels beyond a multiple of 16 to the plain
    // one.
    FORMS.rgbToPixels(rgb, pixels, count);
}
