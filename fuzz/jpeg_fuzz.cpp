// Any bytes as a JPEG file, loaded through the resource layer.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/image.h"
#include "image_fuzz.h"

static FILE* quiet;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_prepare_input("in.jpg");
    quiet = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = fuzz_write_input(data, size);
    Image image = {};
    // Nearly every input draws a message from the library; sent to the log, they would swamp it.
    // The sanitizers and the fuzzer report through their own handles.
    FILE* messages = stderr;
    stderr = quiet;
    load_jpeg(name, &image);
    stderr = messages;
    image_free(&image);
    return 0;
}
