/*
 * Folds pixels into a 64-bit value by xor, then multiply, so their order matters too; no pixels
 * give the offset basis.
 */
#include "base/frame_hash.h"

static const uint64_t FNV_OFFSET_BASIS = 1469598103934665603ull;
static const uint64_t FNV_PRIME = 1099511628211ull;

uint64_t frame_hash(const uint32_t* pixels, int32_t count) {
    uint64_t hash = FNV_OFFSET_BASIS;
    int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        hash ^= uint64_t(pixels[i]) | uint64_t(pixels[i + 1]) << 32;
        hash *= FNV_PRIME;
    }
    // With count 5, the pairs leave i at 4.
    if (i < count) {
        hash ^= pixels[i];
        hash *= FNV_PRIME;
    }
    return hash;
}
