#pragma once
// One hash for comparing frames: golden frames in the tests, --hash in the capture.
#include <cstdint>

// FNV-1a over the bytes of count 32-bit pixels (each pixel's bytes from the lowest).
uint64_t frame_hash(const uint32_t* pixels, int32_t count);
