#pragma once
// Inside the sprite blit: the clipped span that both forms draw, the plain form that the fast
// one (sprite_simd.cpp) must match byte for byte, and what they share.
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

// Centres, rejects and clips: the span's place, size and skipped columns and rows; false when
// nothing is drawn (and so no spark is thrown).
bool sprite_place(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                  int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                  int32_t clipRight, int32_t clipBottom, SpriteSpan* span);
// sprite_place, and the source steps and starts of the sampling.
bool sprite_span(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, SpriteSpan* span);
// The first pixel of row r of the span in dst.
inline uint32_t* sprite_span_row(uint32_t* dst, int32_t pitch, const SpriteSpan& span, int32_t r) {
    return dst + int64_t(span.row + r) * pitch + span.column;
}
// The add table of a sprite byte: bytes above 15 take the last.
inline int sprite_table_index(uint8_t spriteByte) {
    return spriteByte < SPRITE_ADD_TABLE_COUNT ? spriteByte : SPRITE_ADD_TABLE_COUNT - 1;
}
// Sets the green byte of one random pixel near the centre, on the 320 x 200 screen.
void sprite_throw_spark(int32_t centreX, int32_t centreY, uint32_t* dst);

// Draws the rows of a span: one table look-up per colour byte, and the faster form that adds
// whole pixels with saturation.
using SpriteRows = void (*)(const SpriteSpan& span, int32_t pitch, uint32_t* dst,
                            const uint8_t* src, int32_t srcWidth, const AddTables& tables);
void sprite_rows_plain(const SpriteSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                       int32_t srcWidth, const AddTables& tables);
void sprite_rows_fast(const SpriteSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                      int32_t srcWidth, const AddTables& tables);

// sprite_blit drawn with the plain rows.
void sprite_blit_table(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                       int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                       int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                       const uint8_t* src, const AddTables* tables, bool spark);
