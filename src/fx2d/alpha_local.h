#pragma once
// Inside the alpha blit: the blend table, the plain blit that the fast one must match, and the
// record of the forms that have a fast twin.
#include <cstdint>

constexpr int ALPHA_TABLE_ROW = 512;  // one row per alpha, one column per difference + 256
constexpr int ALPHA_TABLE_SIZE = 256 * ALPHA_TABLE_ROW;

// The table built by alpha_init, null before it and after alpha_free.
const uint8_t* alpha_table();
// Byte at row a, difference d (-256..255), as stored.
uint8_t alpha_table_entry(int a, int d);
// The per-pixel branching form of alpha_blit; same arguments, same bytes.
void alpha_blit_plain(uint32_t* dst, const uint32_t* src, int32_t cx, int32_t cy,
                      int32_t w, int32_t h, int32_t dstPitch);

// The plain row: per pixel, transparent skipped, opaque copied, the rest through the table.
void alpha_blend_row_plain(uint32_t* dst, const uint32_t* src, int32_t columns);

// The steps of the blit that have a fast twin: blending one row of columns pixels of src into
// dst.
struct AlphaForms {
    void (*blendRow)(uint32_t* dst, const uint32_t* src, int32_t columns);
};

// The forms of alpha_simd.cpp where this machine has them, the given plain ones elsewhere.
AlphaForms alpha_fast_forms(const AlphaForms& plain);
