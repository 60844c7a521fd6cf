// The fast forms of the sprite blit: whole pixels added with saturation from add words, and
// the scaled sprites of the cache. Every byte as the plain rows of sprite.cpp give it;
// sprite_fast_forms at the end hands them over.
#include "fx3d/sprite_local.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdlib>

static const int32_t MAX_FAST_COLUMNS = 1024;   // wider spans take the plain form

// The fast form adds whole pixels with saturation, one add word per sprite byte. A sprite
// drawn wider than it is repeats each source pixel over a run of columns; the runs are the
// same on every row, so they are counted once per blit.
struct RowRuns {
    int32_t firstSource;
    int32_t count;
    int32_t length[MAX_FAST_COLUMNS];
};

static void count_runs(const SpriteSpan& span, RowRuns* runs) {
    int32_t u = span.uStart;
    runs->firstSource = u >> SPRITE_FRAC_BITS;
    runs->count = 0;
    int32_t source = runs->firstSource;
    runs->length[0] = 0;
    for (int32_t c = 0; c < span.columns; ++c, u += span.stepU) {
        while ((u >> SPRITE_FRAC_BITS) != source) {
            ++source;
            runs->length[++runs->count] = 0;
        }
        ++runs->length[runs->count];
    }
    ++runs->count;
}

static void expand_source_row(const SpriteSpan& span, const RowRuns* runs,
                              const uint8_t* sourceRow, const AddTables& tables, uint32_t* adds) {
    if (runs) {
        for (int32_t k = 0; k < runs->count; ++k) {
            const uint32_t word = tables.addWord[sourceRow[runs->firstSource + k]];
            for (int32_t n = runs->length[k]; n > 0; --n)
                *adds++ = word;
        }
        return;
    }
    int32_t u = span.uStart;
    for (int32_t c = 0; c < span.columns; ++c, u += span.stepU)
        adds[c] = tables.addWord[sourceRow[u >> SPRITE_FRAC_BITS]];
}

static void add_saturated(uint32_t* out, const uint32_t* adds, int32_t count) {
    int32_t c = 0;
    for (; c + 4 <= count; c += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + c));
        const __m128i amounts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adds + c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_adds_epu8(pixels, amounts));
    }
    for (; c < count; ++c) {
        const __m128i pixel = _mm_cvtsi32_si128(static_cast<int>(out[c]));
        const __m128i amount = _mm_cvtsi32_si128(static_cast<int>(adds[c]));
        out[c] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(pixel, amount)));
    }
}

static void rows_simd(const SpriteSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                      int32_t srcWidth, const AddTables& tables) {
    if (span.columns > MAX_FAST_COLUMNS) {
        sprite_rows_plain(span, pitch, dst, src, srcWidth, tables);
        return;
    }
    uint32_t adds[MAX_FAST_COLUMNS];
    RowRuns runs;
    const bool wider = span.stepU < (1 << SPRITE_FRAC_BITS);
    if (wider)
        count_runs(span, &runs);
    int32_t expandedRow = -1;
    int32_t v = span.vStart;
    for (int32_t r = 0; r < span.rows; ++r, v += span.stepV) {
        // Rows of a sprite drawn taller than it is repeat: expand each source row once.
        const int32_t sourceRow = v >> SPRITE_FRAC_BITS;
        if (sourceRow != expandedRow) {
            expand_source_row(span, wider ? &runs : nullptr, src + sourceRow * srcWidth, tables,
                              adds);
            expandedRow = sourceRow;
        }
        add_saturated(sprite_span_row(dst, pitch, span, r), adds, span.columns);
    }
}

// The sprite at one size as add words: each pixel sampled as the blit samples it unclipped.
static uint32_t* scale_sprite(const SpriteCache& cache, int32_t size) {
    uint32_t* scaled = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * size * size));
    if (!scaled)
        return nullptr;
    const int32_t stepU = (cache.srcWidth << SPRITE_FRAC_BITS) / size;
    const int32_t stepV = (cache.srcHeight << SPRITE_FRAC_BITS) / size;
    int32_t v = stepV / 2;
    for (int32_t r = 0; r < size; ++r, v += stepV) {
        const uint8_t* sourceRow = cache.src + (v >> SPRITE_FRAC_BITS) * cache.srcWidth;
        int32_t u = stepU / 2;
        for (int32_t c = 0; c < size; ++c, u += stepU)
            scaled[r * size + c] = cache.tables->addWord[sourceRow[u >> SPRITE_FRAC_BITS]];
    }
    return scaled;
}

// The cached copy of the size where it can be had, else the rows sampled as the blit samples
// them; sizes above the cache's are never cached.
static void cached_rows_simd(SpriteCache* cache, const SpriteSpan& placed, int32_t size,
                             int32_t pitch, uint32_t* dst) {
    // A copy of its own: the pixels written below could alias the caller's span, and reading
    // it anew after every row costs a sixth of the wisp scene's frame.
    SpriteSpan span = placed;
    uint32_t* scaled = nullptr;
    if (size <= SPRITE_MAX_CACHED_SIZE) {
        if (!cache->scaled[size])
            cache->scaled[size] = scale_sprite(*cache, size);
        scaled = cache->scaled[size];
    }
    if (!scaled) {
        sprite_sample(cache->srcWidth, cache->srcHeight, size, size, &span);
        rows_simd(span, pitch, dst, cache->src, cache->srcWidth, *cache->tables);
        return;
    }
    const uint32_t* first = scaled + span.skippedRows * size + span.skippedColumns;
    for (int32_t r = 0; r < span.rows; ++r)
        add_saturated(sprite_span_row(dst, pitch, span, r), first + r * size, span.columns);
}
#endif

SpriteForms sprite_fast_forms(const SpriteForms& plain) {
#if defined(__SSE2__)
    return {rows_simd, cached_rows_simd};
#else
    return plain;
#endif
}
