// The fast form of the alpha blit's row blend, every byte as the plain row of alpha.cpp gives
// it; alpha_fast_forms at the end hands it over.
#include "fx2d/alpha_local.h"

#if defined(__SSE2__)
#include <emmintrin.h>

// Four pixels at once, giving the table's bytes without reading it: with m = |s - d| (at most
// 255) and a at most 255, m * a fits 16 bits and (x + 1 + (x >> 8)) >> 8 is x / 255 exactly
// for every such x, so dst + sign * (m * a / 255) is dst + trunc(a * (s - d) / 255).
static inline __m128i blend_channels(__m128i s, __m128i d) {
    const __m128i one = _mm_set1_epi16(1);
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i diff = _mm_sub_epi16(s, d);
    __m128i sign = _mm_srai_epi16(diff, 15);
    __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(diff, sign), sign);
    __m128i product = _mm_mullo_epi16(magnitude, alpha);
    __m128i quotient =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(product, one), _mm_srli_epi16(product, 8)), 8);
    return _mm_add_epi16(d, _mm_sub_epi16(_mm_xor_si128(quotient, sign), sign));
}

static inline __m128i blend_four(__m128i s, __m128i d, __m128i opaque, __m128i alphaMask) {
    const __m128i zero = _mm_setzero_si128();
    __m128i low = blend_channels(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    __m128i high = blend_channels(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    __m128i colours = _mm_andnot_si128(alphaMask, _mm_packus_epi16(low, high));
    // The fourth byte: 255 where opaque, the destination's elsewhere.
    __m128i fourth = _mm_and_si128(_mm_or_si128(d, opaque), alphaMask);
    return _mm_or_si128(colours, fourth);
}

// Four pixels at a time: a run of transparent or opaque pixels is one test, skipped or copied
// whole; mixed groups are blended together. The last pixels of a row go through the plain row.
static void blend_row_simd(uint32_t* dst, const uint32_t* src, int32_t columns) {
    int32_t i = 0;
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    for (; i + 4 <= columns; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i alpha = _mm_and_si128(s, alphaMask);
        __m128i opaque = _mm_cmpeq_epi32(alpha, alphaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF)
            continue;
        __m128i* out = reinterpret_cast<__m128i*>(dst + i);
        if (_mm_movemask_epi8(opaque) == 0xFFFF)
            _mm_storeu_si128(out, s);
        else
            _mm_storeu_si128(out, blend_four(s, _mm_loadu_si128(out), opaque, alphaMask));
    }
    alpha_blend_row_plain(dst + i, src + i, columns - i);
}

#endif

AlphaForms alpha_fast_forms(const AlphaForms& plain) {
#if defined(__SSE2__)
    return {blend_row_simd};
#else
    return plain;
#endif
}
