// Any bytes as a TGA file, loaded through the resource layer.
#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_prepare_input("in.tga");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = fuzz_write_input(data, size);
    Image image = {};
    load_tga(name, &image);
    image_free(&image);
    return 0;
}
