#include "fx2d/alpha.h"
#include "fx2d/alpha_local.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "base/screen.h"

// The visible area is the screen whatever the destination's pitch.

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

uint8_t alpha_table_entry(int a, int d) {
    assert(alphaTable && "alpha_table_entry before alpha_init");
    assert(a >= 0 && a < 256 && d >= -256 && d < 256);
    return alphaTable[a * ALPHA_TABLE_ROW + d + 256];
}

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
    if (x0 > SCREEN_WIDTH - 1 || y0 > SCREEN_HEIGHT - 1 || x0 <= -int64_t(w) || y0 <= -int64_t(h))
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
    if (dx + cw - 1 > SCREEN_WIDTH - 1)
        cw = SCREEN_WIDTH - dx;
    if (dy + ch - 1 > SCREEN_HEIGHT - 1)
        ch = SCREEN_HEIGHT - dy;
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

void alpha_blend_row_plain(uint32_t* dstPixels, const uint32_t* srcPixels, int32_t columns) {
    uint8_t* dst = reinterpret_cast<uint8_t*>(dstPixels);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(srcPixels);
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

static const AlphaForms PLAIN_FORMS = {alpha_blend_row_plain};
// The forms every blit uses: chosen here, once.
static const AlphaForms FORMS = alpha_fast_forms(PLAIN_FORMS);

static void blit_rows(uint32_t* dst, const uint32_t* src, int32_t cx, int32_t cy, int32_t w,
                      int32_t h, int32_t dstPitch, const AlphaForms& forms) {
    // The caller's mistakes; a picture's position and size, which its file decides, are never
    // one: they are rejected or clipped below.
    assert(alphaTable && "alpha_blit before alpha_init");
    assert(dst && dstPitch >= SCREEN_WIDTH);
    assert((src || w <= 0 || h <= 0) && "a picture with pixels to draw but none given");
    BlitArea area;
    if (!alpha_clip(cx, cy, w, h, dstPitch, &area))
        return;
    for (int32_t y = 0; y < area.rows; ++y)
        forms.blendRow(dst + area.dstStart + int64_t(y) * dstPitch,
                       src + area.srcStart + int64_t(y) * w, area.columns);
}

void alpha_blit_plain(uint32_t* dst, const uint32_t* src, int32_t cx, int32_t cy,
                      int32_t w, int32_t h, int32_t dstPitch) {
    blit_rows(dst, src, cx, cy, w, h, dstPitch, PLAIN_FORMS);
}

void alpha_blit(uint32_t* dst, const uint32_t* src, int32_t cx, int32_t cy,
                int32_t w, int32_t h, int32_t dstPitch) {
    blit_rows(dst, src, cx, cy, w, h, dstPitch, FORMS);
}
