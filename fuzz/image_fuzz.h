#pragma once
// Shared by the picture loader fuzz targets: each input becomes a file in a scratch directory
// and reaches the loader through the resource layer by its host path. The working directory
// stays put: the fuzzer's corpus and crash files are named relative to it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "res/res.h"

inline char* fuzz_scratch_directory() {
    static char path[] = "/tmp/ondrelle_fuzz_XXXXXX";
    return path;
}

inline std::string& fuzz_input_path() {
    static std::string path;
    return path;
}

inline void fuzz_remove_scratch() {
    std::remove(fuzz_input_path().c_str());
    rmdir(fuzz_scratch_directory());
}

// Makes the scratch directory (removed again at exit) and the input's path in it.
inline void fuzz_prepare_input(const char* name) {
    if (!mkdtemp(fuzz_scratch_directory()))
        std::abort();
    fuzz_input_path() = std::string(fuzz_scratch_directory()) + "/" + name;
    std::atexit(fuzz_remove_scratch);
    res_init();
    res_allow_host_paths(true);
}

// Writes the input and returns the name to load it by.
inline const char* fuzz_write_input(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(fuzz_input_path().c_str(), "wb");
    if (!out || (size && std::fwrite(data, 1, size, out) != size) || std::fclose(out) != 0)
        std::abort();
    return fuzz_input_path().c_str();
}
