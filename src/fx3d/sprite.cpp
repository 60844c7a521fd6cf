#include "fx3d/sprite.h"

#include <cstdlib>

#include "res/random.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const int kFracBits = 16;                   // sprite stepping is 16.16 fixed point
const int32_t kMaxSpriteSide = 32767;       // keeps side << 16 within 32 bits
const int32_t kMaxFastColumns = 1024;       // wider spans take the plain form
const int32_t kSparkRowLength = 320;        // the spark always lands in the 320 x 200 frame
const int32_t kSparkRows = 200;
const uint32_t kGreenByte = 0x0000FF00u;

// Where the clipped sprite lands and where its sampling starts.
struct BlitSpan {
    int32_t column, row;      // destination top-left after clipping
    int32_t columns, rows;
    int32_t uStart, vStart;   // 16.16 source position of the first pixel drawn
    int32_t stepU, stepV;
    int32_t skippedColumns, skippedRows;   // clipped away on the left and at the top
};

// False when nothing is drawn (and so no spark is thrown).
bool blit_span(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
               int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
               int32_t clipRight, int32_t clipBottom, BlitSpan* span) {
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return false;
    if (srcWidth > kMaxSpriteSide || srcHeight > kMaxSpriteSide)
        return false;
    if (clipLeft > clipRight || clipTop > clipBottom)
        return false;
    // In 64 bits so that positions far off screen cannot overflow the tests.
    const int64_t x0 = int64_t(centreX) - (dstWidth >> 1);
    const int64_t y0 = int64_t(centreY) - (dstHeight >> 1);
    if (x0 > clipRight || y0 > clipBottom || x0 <= int64_t(clipLeft) - dstWidth ||
        y0 <= int64_t(clipTop) - dstHeight)
        return false;

    span->stepU = (srcWidth << kFracBits) / dstWidth;
    span->stepV = (srcHeight << kFracBits) / dstHeight;
    span->uStart = span->stepU / 2;
    span->vStart = span->stepV / 2;
    span->columns = dstWidth;
    span->rows = dstHeight;
    span->column = static_cast<int32_t>(x0);
    span->row = static_cast<int32_t>(y0);
    span->skippedColumns = span->skippedRows = 0;
    if (x0 < clipLeft) {
        const int32_t skipped = clipLeft - span->column;
        span->uStart += skipped * span->stepU;
        span->columns -= skipped;
        span->column = clipLeft;
        span->skippedColumns = skipped;
    }
    if (y0 < clipTop) {
        const int32_t skipped = clipTop - span->row;
        span->vStart += skipped * span->stepV;
        span->rows -= skipped;
        span->row = clipTop;
        span->skippedRows = skipped;
    }
    if (int64_t(span->column) + span->columns - 1 > clipRight)
        span->columns = clipRight - span->column + 1;
    if (int64_t(span->row) + span->rows - 1 > clipBottom)
        span->rows = clipBottom - span->row + 1;
    return true;
}

int table_index(uint8_t spriteByte) {
    return spriteByte < kAddTableCount ? spriteByte : kAddTableCount - 1;
}

void throw_spark(int32_t centreX, int32_t centreY, uint32_t* dst) {
    const int32_t px = centreX + (random_next() & 7) - 3;
    const int32_t py = centreY + (random_next() & 7) - 3;
    if (py >= 0 && py < kSparkRows && px >= 0 && px < kSparkRowLength)
        dst[py * kSparkRowLength + px] |= kGreenByte;
}

uint32_t* span_row(uint32_t* dst, int32_t pitch, const BlitSpan& span, int32_t r) {
    return dst + int64_t(span.row + r) * pitch + span.column;
}

void blit_rows_table(const BlitSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                     int32_t srcWidth, const AddTables& tables) {
    int32_t v = span.vStart;
    for (int32_t r = 0; r < span.rows; ++r, v += span.stepV) {
        const uint8_t* sourceRow = src + (v >> kFracBits) * srcWidth;
        uint8_t* out = reinterpret_cast<uint8_t*>(span_row(dst, pitch, span, r));
        int32_t u = span.uStart;
        for (int32_t c = 0; c < span.columns; ++c, u += span.stepU, out += 4) {
            const uint8_t b = sourceRow[u >> kFracBits];
            if (!b)
                continue;
            const uint8_t* add = tables.table[table_index(b)];
            out[0] = add[out[0]];
            out[1] = add[out[1]];
            out[2] = add[out[2]];
        }
    }
}

// The fast form adds whole pixels with saturation, one add word per sprite byte. A sprite
// drawn wider than it is repeats each source pixel over a run of columns; the runs are the
// same on every row, so they are counted once per blit.
struct RowRuns {
    int32_t firstSource;
    int32_t count;
    int32_t length[kMaxFastColumns];
};

void count_runs(const BlitSpan& span, RowRuns* runs) {
    int32_t u = span.uStart;
    runs->firstSource = u >> kFracBits;
    runs->count = 0;
    int32_t source = runs->firstSource;
    runs->length[0] = 0;
    for (int32_t c = 0; c < span.columns; ++c, u += span.stepU) {
        while ((u >> kFracBits) != source) {
            ++source;
            runs->length[++runs->count] = 0;
        }
        ++runs->length[runs->count];
    }
    ++runs->count;
}

void expand_source_row(const BlitSpan& span, const RowRuns* runs, const uint8_t* sourceRow,
                       const AddTables& tables, uint32_t* adds) {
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
        adds[c] = tables.addWord[sourceRow[u >> kFracBits]];
}

void add_saturated(uint32_t* out, const uint32_t* adds, int32_t count) {
    int32_t c = 0;
#if defined(__SSE2__)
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
#else
    for (; c < count; ++c) {
        uint32_t pixel = out[c];
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sum = ((pixel >> shift) & 0xFF) + ((adds[c] >> shift) & 0xFF);
            pixel = (pixel & ~(0xFFu << shift)) | ((sum > 255 ? 255 : sum) << shift);
        }
        out[c] = pixel;
    }
#endif
}

void blit_rows_fast(const BlitSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                    int32_t srcWidth, const AddTables& tables) {
    if (span.columns > kMaxFastColumns) {
        blit_rows_table(span, pitch, dst, src, srcWidth, tables);
        return;
    }
    uint32_t adds[kMaxFastColumns];
    RowRuns runs;
    const bool wider = span.stepU < (1 << kFracBits);
    if (wider)
        count_runs(span, &runs);
    int32_t expandedRow = -1;
    int32_t v = span.vStart;
    for (int32_t r = 0; r < span.rows; ++r, v += span.stepV) {
        // Rows of a sprite drawn taller than it is repeat: expand each source row once.
        const int32_t sourceRow = v >> kFracBits;
        if (sourceRow != expandedRow) {
            expand_source_row(span, wider ? &runs : nullptr, src + sourceRow * srcWidth, tables,
                              adds);
            expandedRow = sourceRow;
        }
        add_saturated(span_row(dst, pitch, span, r), adds, span.columns);
    }
}

using BlitRows = void (*)(const BlitSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                         int32_t srcWidth, const AddTables& tables);

void blit(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
          int32_t dstHeight, int32_t clipLeft, int32_t clipTop, int32_t clipRight,
          int32_t clipBottom, int32_t pitch, uint32_t* dst, const uint8_t* src,
          const AddTables* tables, bool spark, BlitRows rows) {
    BlitSpan span;
    if (!src || !dst || !tables || !tables->table[0])
        return;
    if (!blit_span(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft, clipTop,
                   clipRight, clipBottom, &span))
        return;
    rows(span, pitch, dst, src, srcWidth, *tables);
    if (spark)
        throw_spark(centreX, centreY, dst);
}

// The sprite at one size as add words: each pixel sampled as the blit samples it unclipped.
uint32_t* scale_sprite(const SpriteCache& cache, int32_t size) {
    uint32_t* scaled = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * size * size));
    if (!scaled)
        return nullptr;
    const int32_t stepU = (cache.srcWidth << kFracBits) / size;
    const int32_t stepV = (cache.srcHeight << kFracBits) / size;
    int32_t v = stepV / 2;
    for (int32_t r = 0; r < size; ++r, v += stepV) {
        const uint8_t* sourceRow = cache.src + (v >> kFracBits) * cache.srcWidth;
        int32_t u = stepU / 2;
        for (int32_t c = 0; c < size; ++c, u += stepU)
            scaled[r * size + c] = cache.tables->addWord[sourceRow[u >> kFracBits]];
    }
    return scaled;
}

}  // namespace

void add_tables_build(AddTables* tables) {
    for (int i = 0; i < kAddTableCount; ++i) {
        uint8_t* table = static_cast<uint8_t*>(std::malloc(256));
        for (int j = 0; j < 256; ++j)
            table[j] = static_cast<uint8_t>(i + j > 255 ? 255 : i + j);
        tables->table[i] = table;
    }
    // A table's first entry is the amount it adds.
    for (int b = 0; b < 256; ++b)
        tables->addWord[b] = tables->table[table_index(static_cast<uint8_t>(b))][0] * 0x00010101u;
}

void add_tables_free(AddTables* tables) {
    for (int i = 0; i < kAddTableCount; ++i) {
        std::free(tables->table[i]);
        tables->table[i] = nullptr;
    }
}

void sprite_blit_table(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                       int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                       int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                       const uint8_t* src, const AddTables* tables, bool spark) {
    blit(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft, clipTop, clipRight,
         clipBottom, pitch, dst, src, tables, spark, blit_rows_table);
}

void sprite_blit(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                 const uint8_t* src, const AddTables* tables, bool spark) {
    blit(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft, clipTop, clipRight,
         clipBottom, pitch, dst, src, tables, spark, blit_rows_fast);
}

void sprite_cache_init(SpriteCache* cache, const uint8_t* src, int32_t srcWidth,
                       int32_t srcHeight, const AddTables* tables) {
    cache->src = src;
    cache->srcWidth = srcWidth;
    cache->srcHeight = srcHeight;
    cache->tables = tables;
    for (uint32_t*& scaled : cache->scaled)
        scaled = nullptr;
}

void sprite_cache_free(SpriteCache* cache) {
    for (uint32_t*& scaled : cache->scaled) {
        std::free(scaled);
        scaled = nullptr;
    }
    cache->src = nullptr;
}

void sprite_blit_cached(SpriteCache* cache, int32_t centreX, int32_t centreY, int32_t size,
                        int32_t clipLeft, int32_t clipTop, int32_t clipRight, int32_t clipBottom,
                        int32_t pitch, uint32_t* dst, bool spark) {
    if (size > kMaxCachedSize) {
        sprite_blit(centreX, centreY, cache->srcWidth, cache->srcHeight, size, size, clipLeft,
                    clipTop, clipRight, clipBottom, pitch, dst, cache->src, cache->tables, spark);
        return;
    }
    BlitSpan span;
    if (!cache->src || !dst || !cache->tables || !cache->tables->table[0])
        return;
    if (!blit_span(centreX, centreY, cache->srcWidth, cache->srcHeight, size, size, clipLeft,
                   clipTop, clipRight, clipBottom, &span))
        return;
    uint32_t*& scaled = cache->scaled[size];
    if (!scaled)
        scaled = scale_sprite(*cache, size);
    if (scaled) {
        const uint32_t* first = scaled + span.skippedRows * size + span.skippedColumns;
        for (int32_t r = 0; r < span.rows; ++r)
            add_saturated(span_row(dst, pitch, span, r), first + r * size, span.columns);
    } else {
        blit_rows_fast(span, pitch, dst, cache->src, cache->srcWidth, *cache->tables);
    }
    if (spark)
        throw_spark(centreX, centreY, dst);
}
