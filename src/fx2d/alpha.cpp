#include "fx2d/alpha.h"
#include "fx2d/alpha_local.h"

#include <cstdio>
#include <cstdlib>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The visible area is 320x200 whatever the destination's pitch.
static const int64_t VISIBLE_WIDTH = 320;
static const int64_t VISIBLE_HEIGHT = 200;

static uint8_t* alphaTable = nullptr;

void alpha_init() {
    if (!alphaTable)
        alphaTable = static_cast<uint8_t*>(std::malloc(ALPHA_TABLE_SIZE));
    if (!alphaTable) {
        std::printf("alpha: cannot allocate the %d-byte blend table\n", ALPHA_TABLE_SIZE);
        std::exit(1);
    }
    // Integer only: a*256*d / 255 / 256, both divisions truncating, is trunc(a*d / 255).
    for (int a = 0; a < 256; ++a) {
        int32_t running = -a * 65536;
        for (int c = 0; c < ALPHA_TABLE_ROW; ++c, running += a * 256)
            alphaTable[a * ALPHA_TABLE_ROW + c] = static_cast<uint8_t>(running / 255 / 256);
    }
}

void alpha_free() {
    std::free(alphaTable);
    alphaTable = nullptr;
}

const uint8_t* alpha_table() { return alphaTable; }

uint8_t alpha_table_entry(int a, int d) { return alphaTable[a * ALPHA_TABLE_ROW + d + 256]; }

// The part of a picture that lands inside the visible area.
struct BlitArea {
    int64_t dstStart;  // pixel index into the destination
    int64_t srcStart;  // pixel index into the source
    int32_t columns;
    int32_t rows;
};

// Centres, rejects and clips; false when nothing is drawn. Wide arithmetic so that
// no position or size can overflow.
static bool alpha_clip(int32_t cx, int32_t cy, int32_t w, int32_t h, int32_t dstPitch,
                       BlitArea* area) {
    if (w <= 0 || h <= 0)
        return false;
    int64_t x0 = int64_t(cx) - w / 2, y0 = int64_t(cy) - h / 2;
    if (x0 > VISIBLE_WIDTH - 1 || y0 > VISIBLE_HEIGHT - 1 || x0 <= -int64_t(w) || y0 <= -int64_t(h))
        return false;
    int64_t cw = w, ch = h, dx = x0, dy = y0, srcStart = 0;
    if (x0 < 0) {
        cw = w + x0;
        dx = 0;
        srcStart -= x0;
    }
    if (y0 < 0) {
        ch = h + y0;
        dy = 0;
        srcStart -= y0 * w;
    }
    if (dx + cw - 1 > VISIBLE_WIDTH - 1)
        cw = VISIBLE_WIDTH - dx;
    if (dy + ch - 1 > VISIBLE_HEIGHT - 1)
        ch = VISIBLE_HEIGHT - dy;
    if (ch <= 0 || cw <= 0)
        return false;
    area->dstStart = dy * dstPitch + dx;
    area->srcStart = srcStart;
    area->columns = int32_t(cw);
    area->rows = int32_t(ch);
    return true;
}

static inline uint8_t blend_byte(const uint8_t* row, uint8_t src, uint8_t dst) {
    return uint8_t(dst + row[256 + src - dst]);
}

static void blend_row_plain(uint8_t* dst, const uint8_t* src, int32_t columns) {
    for (int32_t i = 0; i < columns; ++i, dst += 4, src += 4) {
        uint8_t a = src[3];
        if (a == 0)
            continue;
        if (a == 255) {
            for (int b = 0; b < 4; ++b)
                dst[b] = src[b];
            continue;
        }
        const uint8_t* row = alphaTable + a * ALPHA_TABLE_ROW;
        for (int b = 0; b < 3; ++b)
            dst[b] = blend_byte(row, src[b], dst[b]);
    }
}

static inline uint32_t blend_pixel(uint32_t s, uint32_t d) {
    const uint8_t* row = alphaTable + (s >> 24) * ALPHA_TABLE_ROW + 256;
    uint32_t blue = uint8_t(d + row[int(s & 255) - int(d & 255)]);
    uint32_t green = uint8_t((d >> 8) + row[int((s >> 8) & 255) - int((d >> 8) & 255)]);
    uint32_t red = uint8_t((d >> 16) + row[int((s >> 16) & 255) - int((d >> 16) & 255)]);
    return (d & 0xFF000000u) | red << 16 | green << 8 | blue;
}

static inline void blend_pixel_in_place(uint32_t* dst, uint32_t s) {
    uint32_t a = s >> 24;
    if (a == 255)
        *dst = s;
    else if (a != 0)
        *dst = blend_pixel(s, *dst);
}

#ifdef __SSE2__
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
#endif

// Four pixels at a time: a run of transparent or opaque pixels is one test, skipped or copied
// whole; mixed groups are blended together.
static void blend_row_fast(uint32_t* dst, const uint32_t* src, int32_t columns) {
    int32_t i = 0;
#ifdef __SSE2__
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
#endif
    for (; i < columns; ++i)
        blend_pixel_in_place(dst + i, src[i]);
}

void alpha_blit_plain(uint32_t* dst, const uint32_t* src, int32_t cx, int32_t cy,
                      int32_t w, int32_t h, int32_t dstPitch) {
    BlitArea area;
    if (!alphaTable || !alpha_clip(cx, cy, w, h, dstPitch, &area))
        return;
    for (int32_t y = 0; y < area.rows; ++y)
        blend_row_plain(reinterpret_cast<uint8_t*>(dst + area.dstStart + int64_t(y) * dstPitch),
                        reinterpret_cast<const uint8_t*>(src + area.srcStart + int64_t(y) * w),
                        area.columns);
}

void alpha_blit(uint32_t* dst, const uint32_t* src, int32_t cx, int32_t cy,
                int32_t w, int32_t h, int32_t dstPitch) {
    BlitArea area;
    if (!alphaTable || !alpha_clip(cx, cy, w, h, dstPitch, &area))
        return;
    for (int32_t y = 0; y < area.rows; ++y)
        blend_row_fast(dst + area.dstStart + int64_t(y) * dstPitch,
                       src + area.srcStart + int64_t(y) * w, area.columns);
}
