#include "base/frame_hash.h"

uint64_t frame_hash(const uint32_t* pixels, int32_t count) {
    uint64_t hash = 1469598103934665603ull;
    for (int32_t i = 0; i < count; ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (pixels[i] >> shift) & 0xFF;
            hash *= 1099511628211ull;
        }
    return hash;
}
