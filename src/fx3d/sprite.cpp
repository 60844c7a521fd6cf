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
    if (x0 < clipLeft) {
        const int32_t skipped = clipLeft - span->column;
        span->uStart += skipped * span->stepU;
        span->columns -= skipped;
        span->column = clipLeft;
    }
    if (y0 < clipTop) {
        const int32_t skipped = clipTop - span->row;
        span->vStart += skipped * span->stepV;
        span->rows -= skipped;
        span->row = clipTop;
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

// The fast form adds whole pixels with saturation. A table's first entry is the amount it
// adds, so a pixel's add word is that amount in its blue, green and red bytes.
void expand_source_row(const BlitSpan& span, const uint8_t* sourceRow, const AddTables& tables,
                       uint32_t* adds) {
    int32_t u = span.uStart;
    for (int32_t c = 0; c < span.columns; ++c, u += span.stepU)
        adds[c] = tables.table[table_index(sourceRow[u >> kFracBits])][0] * 0x00010101u;
}

void add_saturated(uint32_t* out, const uint32_t* adds, int32_t count) {
    int32_t c = 0;
#if defined(__SSE2__)
    for (; c + 4 <= count; c += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + c));
        const __m128i amounts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adds + c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_adds_epu8(pixels, amounts));
    }
#endif
    for (; c < count; ++c) {
        uint32_t pixel = out[c];
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sum = ((pixel >> shift) & 0xFF) + ((adds[c] >> shift) & 0xFF);
            pixel = (pixel & ~(0xFFu << shift)) | ((sum > 255 ? 255 : sum) << shift);
        }
        out[c] = pixel;
    }
}

void blit_rows_fast(const BlitSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                    int32_t srcWidth, const AddTables& tables) {
    if (span.columns > kMaxFastColumns) {
        blit_rows_table(span, pitch, dst, src, srcWidth, tables);
        return;
    }
    uint32_t adds[kMaxFastColumns];
    int32_t expandedRow = -1;
    int32_t v = span.vStart;
    for (int32_t r = 0; r < span.rows; ++r, v += span.stepV) {
        // Rows of a sprite drawn larger than it is repeat: expand each source row once.
        const int32_t sourceRow = v >> kFracBits;
        if (sourceRow != expandedRow) {
            expand_source_row(span, src + sourceRow * srcWidth, tables, adds);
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

}  // namespace

void add_tables_build(AddTables* tables) {
    for (int i = 0; i < kAddTableCount; ++i) {
        uint8_t* table = static_cast<uint8_t*>(std::malloc(256));
        for (int j = 0; j < 256; ++j)
            table[j] = static_cast<uint8_t>(i + j > 255 ? 255 : i + j);
        tables->table[i] = table;
    }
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
