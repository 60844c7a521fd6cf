// Any bytes as a PCX file, through all three entry points and the resource layer.
#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_prepare_input("in.pcx");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = fuzz_write_input(data, size);
    Image image = {};
    load_pcx(name, &image);
    image_free(&image);
    load_pcx_size(name, &image);
    // The wisp sprite's length, in a buffer of exactly that size.
    static uint8_t sprite[1024];
    load_pcx_raw(sprite, name, sizeof sprite);
    return 0;
}
