#pragma once
// Inside the sprite blit: the clipped span that every form draws, the plain forms that the fast
// ones (sprite_simd.cpp) must match byte for byte, and the cache of scaled sprites through which
// the two sprite scenes draw.
#include <cstdint>

#include "fx3d/sprite.h"

const int SPRITE_FRAC_BITS = 16;   // sprite stepping is 16.16 fixed point

// Where the clipped sprite lands and where its sampling starts.
struct SpriteSpan {
    int32_t column, row;      // destination top-left after clipping
    int32_t columns, rows;
    int32_t uStart, vStart;   // 16.16 source position of the first pixel drawn
    int32_t stepU, stepV;
    int32_t skippedColumns, skippedRows;   // clipped away on the left and at the top
};

const int32_t SPRITE_MAX_SIDE = 32767;   // keeps side << 16 within 32 bits

// Centres, rejects and clips: the span's place, size and skipped columns and rows; false when
// nothing is drawn (and so no spark is thrown). Inline: the scenes place thousands a frame.
inline bool sprite_place(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                         int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                         int32_t clipRight, int32_t clipBottom, SpriteSpan* span) {
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return false;
    if (srcWidth > SPRITE_MAX_SIDE || srcHeight > SPRITE_MAX_SIDE)
        return false;
    if (clipLeft > clipRight || clipTop > clipBottom)
        return false;
    // In 64 bits so that positions far off screen cannot overflow the tests.
    const int64_t x0 = int64_t(centreX) - (dstWidth >> 1);
    const int64_t y0 = int64_t(centreY) - (dstHeight >> 1);
    if (x0 > clipRight || y0 > clipBottom || x0 <= int64_t(clipLeft) - dstWidth ||
        y0 <= int64_t(clipTop) - dstHeight)
        return false;

    span->columns = dstWidth;
    span->rows = dstHeight;
    span->column = static_cast<int32_t>(x0);
    span->row = static_cast<int32_t>(y0);
    span->skippedColumns = span->skippedRows = 0;
    if (x0 < clipLeft) {
        const int32_t skipped = clipLeft - span->column;
        span->columns -= skipped;
        span->column = clipLeft;
        span->skippedColumns = skipped;
    }
    if (y0 < clipTop) {
        const int32_t skipped = clipTop - span->row;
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

// The source steps and starts of the sampling, on a span that sprite_place has placed.
void sprite_sample(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                   SpriteSpan* span);
// sprite_place, then sprite_sample.
bool sprite_span(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, SpriteSpan* span);
// The first pixel of row r of the span in dst.
inline uint32_t* sprite_span_row(uint32_t* dst, int32_t pitch, const SpriteSpan& span,
                                int32_t r) {
    return dst + int64_t(span.row + r) * pitch + span.column;
}
// The add table of a sprite byte: bytes above 15 take the last.
inline int sprite_table_index(uint8_t spriteByte) {
    return spriteByte < SPRITE_ADD_TABLE_COUNT ? spriteByte : SPRITE_ADD_TABLE_COUNT - 1;
}
// Sets the green byte of one random pixel near the centre, on the 320 x 200 screen.
void sprite_throw_spark(int32_t centreX, int32_t centreY, uint32_t* dst);

// Scaled copies of one sprite as add words, each size made on its first use by the fast form,
// so that drawing a square sprite is one saturating add per pixel. The sprite and tables must
// stay unchanged while the cache holds copies.
const int32_t SPRITE_MAX_CACHED_SIZE = 256;
struct SpriteCache {
    const uint8_t* src;
    int32_t srcWidth, srcHeight;
    const AddTables* tables;
    uint32_t* scaled[SPRITE_MAX_CACHED_SIZE + 1];   // size n: n x n add words, or null
};

void sprite_cache_init(SpriteCache* cache, const uint8_t* src, int32_t srcWidth,
                       int32_t srcHeight, const AddTables* tables);
void sprite_cache_free(SpriteCache* cache);
// How the sprite scenes draw: sprite_blit of the cache's sprite at size x size, with the same
// bytes.
void sprite_blit_cached(SpriteCache* cache, int32_t centreX, int32_t centreY, int32_t size,
                        int32_t clipLeft, int32_t clipTop, int32_t clipRight, int32_t clipBottom,
                        int32_t pitch, uint32_t* dst, bool spark);

// The plain rows: one table look-up per colour byte of every pixel the sprite covers.
void sprite_rows_plain(const SpriteSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                       int32_t srcWidth, const AddTables& tables);
// sprite_blit drawn with the plain rows.
void sprite_blit_plain(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                       int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                       int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                       const uint8_t* src, const AddTables* tables, bool spark);

// The steps of the blit that have a fast twin: the rows of a sampled span, and the rows of the
// cache's sprite at size x size on a span that is placed but not yet sampled.
struct SpriteForms {
    void (*rows)(const SpriteSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                 int32_t srcWidth, const AddTables& tables);
    void (*cachedRows)(SpriteCache* cache, const SpriteSpan& placed, int32_t size, int32_t pitch,
                       uint32_t* dst);
};

// The forms of sprite_simd.cpp where this machine has them, the given plain ones elsewhere.
SpriteForms sprite_fast_forms(const SpriteForms& plain);
