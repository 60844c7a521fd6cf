// Fast forms of the loaders' row conversions, each writing the bytes of its plain twin in
// image.cpp; image_fast_forms at the end hands them over where the processor runs them.
#include <cstdint>

#include "base/cpu.h"
#include "image/image_local.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>

namespace {

__attribute__((target("ssse3"))) inline __m128i load(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Four pixels from the twelve bytes at the front of stored.
__attribute__((target("ssse3"))) inline void store(uint8_t* to, __m128i stored, __m128i order) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(stored, order));
}

// Sixteen pixels a step, four at a time: twelve bytes loaded as the front of a register and
// shuffled by order into four pixels, the fourth byte of each zero (index 0x80). The last step
// loads its fourth quarter four bytes early and shifts it down, so that no load reaches past
// the row; the plain twin converts what is left over.
__attribute__((target("ssse3"))) inline void widen_ssse3(const uint8_t* from, uint8_t* to, int count,
                                                          __m128i order, ImageRowWidening plain) {
    int x = 0;
    for (; x + 16 <= count; x += 16, from += 48, to += 64) {
        store(to, load(from), order);
        store(to + 16, load(from + 12), order);
        store(to + 32, load(from + 24), order);
        store(to + 48, x + 18 <= count ? load(from + 36) : _mm_srli_si128(load(from + 32), 4), order);
    }
    plain(from, to, count - x);
}

__attribute__((target("ssse3"))) void bgr_to_pixels_ssse3(const uint8_t* from, uint8_t* to, int count) {
    widen_ssse3(from, to, count, _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128),
                image_bgr_to_pixels_plain);
}

__attribute__((target("ssse3"))) void rgb_to_pixels_ssse3(const uint8_t* from, uint8_t* to, int count) {
    widen_ssse3(from, to, count, _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128),
                image_rgb_to_pixels_plain);
}

}  // namespace

ImageForms image_fast_forms(const ImageForms& plain) {
    if (cpu_has_ssse3())
        return {bgr_to_pixels_ssse3, rgb_to_pixels_ssse3};
    return plain;
}

#else

ImageForms image_fast_forms(const ImageForms& plain) { return plain; }

#endif
