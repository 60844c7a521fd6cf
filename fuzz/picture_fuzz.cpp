// Any bytes as a picture file, loaded through the resource layer by every entry point of one
// format. One source, three targets: the build names the format (fuzz/CMakeLists.txt), and the
// loaders below are all that differs between them.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "image/image.h"
#include "res/res.h"

#if defined(FUZZ_PICTURE_TGA)
static void load_picture(const char* name) {
    Image image = {};
    load_tga(name, &image);
    image_free(&image);
}
#elif defined(FUZZ_PICTURE_PCX)
static void load_picture(const char* name) {
    Image image = {};
    load_pcx(name, &image);
    image_free(&image);
    load_pcx_size(name, &image);
    // The wisp sprite's length, in a buffer of exactly that size.
    static uint8_t sprite[1024];
    load_pcx_raw(sprite, name, sizeof sprite);
}
#elif defined(FUZZ_PICTURE_JPEG)
static void load_picture(const char* name) {
    Image image = {};
    load_jpeg(name, &image);
    image_free(&image);
}
#else
#error "the build names the picture format: FUZZ_PICTURE_TGA, FUZZ_PICTURE_PCX or FUZZ_PICTURE_JPEG"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    res_init();
    res_allow_host_paths(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = fuzz_write_input(data, size);
    fuzz_quietly([&] { load_picture(name); });
    return 0;
}
