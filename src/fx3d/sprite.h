#pragma once
// Saturating add tables and the scaled additive sprite blit shared by the two sprite scenes.
#include <cstdint>

const int SPRITE_ADD_TABLE_COUNT = 16;

// Table i holds min(i + j, 255) at entry j: looking a colour byte up in it adds i, saturating.
// addWord holds, for each sprite byte, the amount its table adds in the blue, green and red
// bytes of a pixel, for the fast forms that add whole pixels with saturation.
struct AddTables {
    uint8_t* table[SPRITE_ADD_TABLE_COUNT];
    uint32_t addWord[256];
};

// Builds the 16 tables from the heap; sprite_add_tables_free releases them (safe on empty
// tables).
void sprite_add_tables_build(AddTables* tables);
void sprite_add_tables_free(AddTables* tables);

// Scales the src sprite (srcWidth x srcHeight bytes) to dstWidth x dstHeight pixels centred
// on (centreX, centreY) in dst (rows of pitch pixels), clipped to the inclusive rectangle.
// Source pixels are sampled at pixel centres in 16.16 steps; a sprite byte b brightens the
// blue, green and red bytes by add table b (0 leaves the pixel alone, above 15 acts as 15).
// With spark set, a drawn sprite also sets the green byte of one random pixel within 3 to 4
// pixels of its centre to 255, on a screen of 320 x 200. Nothing is drawn for an empty size,
// a missing sprite or missing tables.
void sprite_blit(int32_t centreX, int32_t centreY, int32_t srcWidth, int32_t srcHeight,
                 int32_t dstWidth, int32_t dstHeight, int32_t clipLeft, int32_t clipTop,
                 int32_t clipRight, int32_t clipBottom, int32_t pitch, uint32_t* dst,
                 const uint8_t* src, const AddTables* tables, bool spark);
