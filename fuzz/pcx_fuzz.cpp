// Any bytes as a PCX file, through all three entry points and the resource layer.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "image/image.h"
#include "res/res.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    res_init();
    res_allow_host_paths(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = fuzz_write_input(data, size);
    fuzz_quietly([&] {
        Image image = {};
        load_pcx(name, &image);
        image_free(&image);
        load_pcx_size(name, &image);
        // The wisp sprite's length, in a buffer of exactly that size.
        static uint8_t sprite[1024];
        load_pcx_raw(sprite, name, sizeof sprite);
    });
    return 0;
}
