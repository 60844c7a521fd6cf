#include "fx3d/sprite.h"

#include <cstdlib>

#include "base/screen.h"
#include "fx3d/sprite_local.h"
#include "res/random.h"

static const uint32_t GREEN_BYTE = 0x0000FF00u;

bool sprite_span(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, SpriteSpan* span) {
    if (!sprite_place(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft,
                      clipTop, clipRight, clipBottom, span))
        return false;
    // Each destination pixel samples the source at its centre; clipped pixels are stepped over.
    span->stepU = (srcWidth << SPRITE_FRAC_BITS) / dstWidth;
    span->stepV = (srcHeight << SPRITE_FRAC_BITS) / dstHeight;
    span->uStart = span->stepU / 2 + span->skippedColumns * span->stepU;
    span->vStart = span->stepV / 2 + span->skippedRows * span->stepV;
    return true;
}

// The spark always lands in the screen, whatever the clip and pitch of the blit.
void sprite_throw_spark(int32_t centreX, int32_t centreY, uint32_t* dst) {
    const int32_t px = centreX + (random_next() & 7) - 3;
    const int32_t py = centreY + (random_next() & 7) - 3;
    if (py >= 0 && py < SCREEN_HEIGHT && px >= 0 && px < SCREEN_WIDTH)
        dst[py * SCREEN_WIDTH + px] |= GREEN_BYTE;
}

void sprite_rows_plain(const SpriteSpan& span, int32_t pitch, uint32_t* dst, const uint8_t* src,
                       int32_t srcWidth, const AddTables& tables) {
    int32_t v = span.vStart;
    for (int32_t r = 0; r < span.rows; ++r, v += span.stepV) {
        const uint8_t* sourceRow = src + (v >> SPRITE_FRAC_BITS) * srcWidth;
        uint8_t* out = reinterpret_cast<uint8_t*>(sprite_span_row(dst, pitch, span, r));
        int32_t u = span.uStart;
        for (int32_t c = 0; c < span.columns; ++c, u += span.stepU, out += 4) {
            const uint8_t b = sourceRow[u >> SPRITE_FRAC_BITS];
            if (!b)
                continue;
            const uint8_t* add = tables.table[sprite_table_index(b)];
            out[0] = add[out[0]];
            out[1] = add[out[1]];
            out[2] = add[out[2]];
        }
    }
}

static void blit(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                 const uint8_t* src, const AddTables* tables, bool spark, SpriteRows rows) {
    SpriteSpan span;
    if (!src || !dst || !tables || !tables->table[0])
        return;
    if (!sprite_span(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft,
                     clipTop, clipRight, clipBottom, &span))
        return;
    rows(span, pitch, dst, src, srcWidth, *tables);
    if (spark)
        sprite_throw_spark(centreX, centreY, dst);
}

void sprite_add_tables_build(AddTables* tables) {
    for (int i = 0; i < SPRITE_ADD_TABLE_COUNT; ++i) {
        uint8_t* table = static_cast<uint8_t*>(std::malloc(256));
        for (int j = 0; j < 256; ++j)
            table[j] = static_cast<uint8_t>(i + j > 255 ? 255 : i + j);
        tables->table[i] = table;
    }
    // A table's first entry is the amount it adds.
    for (int b = 0; b < 256; ++b)
        tables->addWord[b] =
            tables->table[sprite_table_index(static_cast<uint8_t>(b))][0] * 0x00010101u;
}

void sprite_add_tables_free(AddTables* tables) {
    for (int i = 0; i < SPRITE_ADD_TABLE_COUNT; ++i) {
        std::free(tables->table[i]);
        tables->table[i] = nullptr;
    }
}

void sprite_blit_table(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                       int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                       int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                       const uint8_t* src, const AddTables* tables, bool spark) {
    blit(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft, clipTop, clipRight,
         clipBottom, pitch, dst, src, tables, spark, sprite_rows_plain);
}

void sprite_blit(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                 const uint8_t* src, const AddTables* tables, bool spark) {
    // The fast rows of sprite_simd.cpp, the same bytes as the plain ones.
    blit(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft, clipTop, clipRight,
         clipBottom, pitch, dst, src, tables, spark, sprite_rows_fast);
}

