// Any bytes as a TGA file, loaded through the resource layer.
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
    Image image = {};
    fuzz_quietly([&] { load_tga(name, &image); });
    image_free(&image);
    return 0;
}
