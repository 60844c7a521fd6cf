#pragma once
// Shared by the fuzz targets: each input is served from an anonymous file in memory
// (memfd_create), rewritten in place for every input, so that no input touches a disk.
// /proc/self/fd/<n> names it; the resource layer opens that name like any host file, and a
// symbolic link to it lets a target name the input by a plain relative name.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct FuzzInput {
    int descriptor;
    std::string path;
};

inline const FuzzInput& fuzz_input() {
    static const FuzzInput input = [] {
        int descriptor = memfd_create("fuzz_input", 0);
        if (descriptor < 0)
            std::abort();
        return FuzzInput{descriptor, "/proc/self/fd/" + std::to_string(descriptor)};
    }();
    return input;
}

// Replaces the file's bytes with the input; returns the name that opens it.
inline const char* fuzz_write_input(const uint8_t* data, size_t size) {
    const FuzzInput& input = fuzz_input();
    if (ftruncate(input.descriptor, off_t(size)) != 0 ||
        (size && pwrite(input.descriptor, data, size, 0) != ssize_t(size)))
        std::abort();
    return input.path.c_str();
}

// Runs load with the standard error stream sent nowhere: nearly every input draws a refusal or a
// library message, and in the log they would swamp it. The sanitizers and the fuzzer report
// through their own handles.
template <typename Load>
void fuzz_quietly(Load load) {
    static FILE* quiet = std::fopen("/dev/null", "w");
    FILE* messages = stderr;
    stderr = quiet;
    load();
    stderr = messages;
}
