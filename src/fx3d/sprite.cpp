/*
 * Draws a scaled sprite by brightening the pixels beneath it, each colour byte stopping at 255. A
 * blit checks that it has a sprite and built tables, places and clips a span, then hands the rows
 * to a SpriteForms pair: the plain one, or the one sprite_fast_forms picked. The add tables have
 * to be built before anything shows, and a cache needs sprite_cache_init before its first blit.
 * The cache borrows its sprite and tables but owns its scaled copies.
 */
#include "fx3d/sprite.h"

#include <cassert>
#include <cstdlib>

#include "base/screen.h"
#include "fx3d/sprite_local.h"
#include "res/random.h"

static const uint32_t GREEN_BYTE = 0x0000FF00u;

// Needs a span already filled by sprite_place, whose skipped counts go into the starts. Scaling 32
// columns to 64 gives stepU 32768; with 10 columns clipped on the left, uStart is 16384 + 10 *
// 32768 = 344064, source column 5. Steps are rounded down, so the last sample stays inside the
// source and the row loops need no bounds check.
void sprite_sample(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                   SpriteSpan* span) {
    // Each destination pixel samples the source at its centre; clipped pixels are stepped over.
    span->stepU = (srcWidth << SPRITE_FRAC_BITS) / dstWidth;
    span->stepV = (srcHeight << SPRITE_FRAC_BITS) / dstHeight;
    span->uStart = span->stepU / 2 + span->skippedColumns * span->stepU;
    span->vStart = span->stepV / 2 + span->skippedRows * span->stepV;
}

bool sprite_span(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, SpriteSpan* span) {
    if (!sprite_place(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft,
                      clipTop, clipRight, clipBottom, span))
        return false;
    sprite_sample(srcWidth, srcHeight, dstWidth, dstHeight, span);
    return true;
}

// The spark always lands in the screen, whatever the clip and pitch of the blit.
void sprite_throw_spark(int32_t centreX, int32_t centreY, uint32_t* dst) {
    // Offsets run from -3 to 4. Both random numbers are drawn before the screen test, so a spark
    // that misses the screen still uses them up.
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
            // A sprite byte of 20 takes table 15, which turns 100 into 115 and 250 into 255. The
            // pixel's fourth byte is not written.
            const uint8_t* add = tables.table[sprite_table_index(b)];
            out[0] = add[out[0]];
            out[1] = add[out[1]];
            out[2] = add[out[2]];
        }
    }
}

// The sprite at size x size through the plain rows; the cache is not needed.
static void cached_rows_plain(SpriteCache* cache, const SpriteSpan& placed, int32_t size,
                              int32_t pitch, uint32_t* dst) {
    // The placed span has its skipped counts but no steps or starts yet, so they are worked out on
    // a copy.
    SpriteSpan span = placed;
    sprite_sample(cache->srcWidth, cache->srcHeight, size, size, &span);
    sprite_rows_plain(span, pitch, dst, cache->src, cache->srcWidth, *cache->tables);
}

static const SpriteForms PLAIN_FORMS = {sprite_rows_plain, cached_rows_plain};
// The forms every blit uses: chosen here, once.
static const SpriteForms FORMS = sprite_fast_forms(PLAIN_FORMS);

// A missing sprite is the answer to an unusable sprite picture (the scene's file decides): it
// draws nothing, as do tables that were never built.
static bool can_draw(const uint8_t* src, const AddTables* tables) {
    // Table 0 stands for the whole set, as the tables are built and freed together.
    return src && tables && tables->table[0];
}

// Shared body of sprite_blit and sprite_blit_plain, which differ only in the forms they pass. An
// early return leaves both dst and the random sequence untouched.
static void blit(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                 const uint8_t* src, const AddTables* tables, bool spark,
                 const SpriteForms& forms) {
    assert(dst);
    SpriteSpan span;
    if (!can_draw(src, tables))
        return;
    if (!sprite_span(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft,
                     clipTop, clipRight, clipBottom, &span))
        return;
    forms.rows(span, pitch, dst, src, srcWidth, *tables);
    if (spark)
        sprite_throw_spark(centreX, centreY, dst);
}

// Overwrites the table pointers, so tables already built must be freed first. Each add word
// repeats its amount in the three low bytes: sprite byte 3 gives 0x00030303, and 200 gives
// 0x000F0F0F. The top byte stays 0, so adding the word leaves a pixel's fourth byte alone.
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
        // The null makes can_draw refuse these tables and a second free harmless.
        tables->table[i] = nullptr;
    }
}

void sprite_blit_plain(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                       int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                       int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                       const uint8_t* src, const AddTables* tables, bool spark) {
    blit(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft, clipTop, clipRight,
         clipBottom, pitch, dst, src, tables, spark, PLAIN_FORMS);
}

void sprite_blit(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                 const uint8_t* src, const AddTables* tables, bool spark) {
    blit(centreX, centreY, srcWidth, srcHeight, dstWidth, dstHeight, clipLeft, clipTop, clipRight,
         clipBottom, pitch, dst, src, tables, spark, FORMS);
}

// Clears the scaled pointers without freeing them, so a cache holding copies must go through
// sprite_cache_free first.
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
    // With src null, can_draw turns blits away until the next sprite_cache_init.
    cache->src = nullptr;
}

void sprite_blit_cached(SpriteCache* cache, int32_t centreX, int32_t centreY, int32_t size,
                        int32_t clipLeft, int32_t clipTop, int32_t clipRight, int32_t clipBottom,
                        int32_t pitch, uint32_t* dst, bool spark) {
    assert(cache && dst);
    SpriteSpan span;
    if (!can_draw(cache->src, cache->tables))
        return;
    // Only the span's place: the cached copy needs no sampling, which the forms work out where
    // they need it.
    if (!sprite_place(centreX, centreY, cache->srcWidth, cache->srcHeight, size, size, clipLeft,
                      clipTop, clipRight, clipBottom, &span))
        return;
    // sprite_place has refused sizes of 0 and below, so a form can divide by size and index the
    // cached copies with it.
    FORMS.cachedRows(cache, span, size, pitch, dst);
    if (spark)
        sprite_throw_spark(centreX, centreY, dst);
}
