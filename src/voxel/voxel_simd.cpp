// The fast forms of the landscape's per-frame work, each giving the bytes of its plain twin
// in voxel.cpp; voxel_fast_forms at the end chooses among them for this machine.
#include "voxel/voxel_local.h"

#include <cstring>

#include "base/cpu.h"
#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The bytes up to the row's end first, then the rest from its start; the split is counted
// before any pointer is formed, so none points past the end of the buffer or of the row.
void voxel_read_wrapped(const uint8_t* row, int x, uint8_t (&bytes)[16]) {
    const int first = VOXEL_MAP_SIZE - x < 16 ? VOXEL_MAP_SIZE - x : 16;
    std::memcpy(bytes, row + x, size_t(first));
    std::memcpy(bytes + first, row, size_t(16 - first));
}

void voxel_write_wrapped(uint8_t* row, int x, const uint8_t (&bytes)[16]) {
    const int first = VOXEL_MAP_SIZE - x < 16 ? VOXEL_MAP_SIZE - x : 16;
    std::memcpy(row + x, bytes, size_t(first));
    std::memcpy(row, bytes + first, size_t(16 - first));
}

// Truncating division through single floats: for |n| < 2^24 the quotient rounds to within
// half a unit in its last place, less than 1/d, and no quotient of integers lies that close
// to an integer it does not equal, so truncation gives n / d exactly. The fills divide so, four
// columns at once.
static const int32_t FLOAT_EXACT = 1 << 24;

int32_t voxel_divide(int32_t n, int32_t d) {
    if (d <= 0 || d >= FLOAT_EXACT || n <= -FLOAT_EXACT || n >= FLOAT_EXACT)
        return n / d;
    return int32_t(float(n) / float(d));
}

#if defined(__SSE2__)
// The light spot's value at each of the cells: the look-ups that no vector instruction does
// faster here, four to a step.
static void look_up_spots(const uint16_t* spotCell, int w, uint8_t* out) {
    int x = 1;
    for (; x + 4 <= w - 1; x += 4) {
        uint8_t a = lightSpot[spotCell[x]], b = lightSpot[spotCell[x + 1]];
        uint8_t c = lightSpot[spotCell[x + 2]], d = lightSpot[spotCell[x + 3]];
        out[x] = a;
        out[x + 1] = b;
        out[x + 2] = c;
        out[x + 3] = d;
    }
    for (; x < w - 1; ++x)
        out[x] = lightSpot[spotCell[x]];
}

static inline __m128i load16(const uint8_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// The spot cells of one row, sixteen at a time.
static void spot_row_sse2(const uint8_t* above, const uint8_t* here, const uint8_t* below,
                          int w, int32_t lx, int32_t ly, int y, uint16_t* spotCell) {
    int x = 1;
    // Sixteen-bit lanes: every slope and distance term here lies well within them. Taken as
    // unsigned, an index below 0 or above 255 is one above 255, and adding 0xFF00 with
    // saturation leaves index + 0xFF00 for the others and 0xFFFF for it: 255 either way once
    // 0xFF00 is taken off again, or shifted out of the row byte.
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(int16_t(0xFF00));
    const __m128i rowTerm = _mm_set1_epi16(int16_t(ly - y + 128));
    const __m128i ramp = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), eight = _mm_set1_epi16(8);
    auto sixteen = [&](int at) {
        __m128i left = load16(here + at - 1), right = load16(here + at + 1);
        __m128i up = load16(above + at), down = load16(below + at);
        __m128i columnTerm = _mm_sub_epi16(_mm_set1_epi16(int16_t(lx - at + 128)), ramp);
        for (int half = 0; half < 2; ++half) {
            auto widen = [&](__m128i v) { return half ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
            __m128i nx = _mm_add_epi16(_mm_sub_epi16(widen(right), widen(left)), columnTerm);
            __m128i ny = _mm_add_epi16(_mm_sub_epi16(widen(down), widen(up)), rowTerm);
            __m128i cells = _mm_add_epi16(_mm_slli_epi16(_mm_adds_epu16(ny, bias), 8),
                                          _mm_sub_epi16(_mm_adds_epu16(nx, bias), bias));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(spotCell + at + 8 * half), cells);
            columnTerm = _mm_sub_epi16(columnTerm, eight);
        }
    };
    for (; x + 16 <= w - 1; x += 16)
        sixteen(x);
    if (x < w - 1 && w >= 18) {  // the last sixteen again, overlapping
        sixteen(w - 17);
        x = w - 1;
    }
    for (; x < w - 1; ++x)
        spotCell[x] = voxel_spot_cell(above, here, below, x, lx, ly, y);
}

static void light_row_sse2(const uint8_t* above, const uint8_t* here, const uint8_t* below, int w,
                           int32_t lx, int32_t ly, int y, uint8_t* out) {
    uint16_t spotCell[VOXEL_MAP_SIZE];
    spot_row_sse2(above, here, below, w, lx, ly, y, spotCell);
    look_up_spots(spotCell, w, out);
}

// The smoothing pass reordered. A cell reads its left and upper neighbours new and its right
// and lower ones old, and the wrapped reads follow from the same rule: column 0 sees column 255
// old, column 255 sees column 0 new, and likewise for the rows. So any order in which every
// cell comes after its left and upper neighbours gives the same bytes, and the diagonals
// d = x + y, 0 to 510, one after the other, are such an order; the cells of one diagonal do
// not read each other. The map is kept skewed for it: cell (x, y) at skewed row (x + y) & 255,
// column y, so that diagonal d is a run of skewed row d & 255 (columns 0..d below 256, columns
// d - 255..255 from there) whose neighbours are runs of the rows on either side:
// new = (left[y] + left[y - 1] + right[y] + right[y + 1]) >> 2, left being row d - 1 and right
// row d + 1.
alignas(32) static uint8_t skewedMap[VOXEL_MAP_CELLS];

// Sixteen bytes of a map row from column x on, the columns taken modulo 256.
static inline __m128i load_wrapped(const uint8_t* row, int x) {
    if (x <= VOXEL_MAP_SIZE - 16)
        return load16(row + x);
    alignas(16) uint8_t bytes[16];
    voxel_read_wrapped(row, x, bytes);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

static inline void store_wrapped(uint8_t* row, int x, __m128i value) {
    if (x <= VOXEL_MAP_SIZE - 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), value);
        return;
    }
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), value);
    voxel_write_wrapped(row, x, bytes);
}

// A 16 x 16 block of bytes turned over its diagonal: four rounds of interleaving row i with
// row i + 8.
static inline void transpose16(__m128i* rows) {
    __m128i next[16];
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            next[2 * i] = _mm_unpacklo_epi8(rows[i], rows[i + 8]);
            next[2 * i + 1] = _mm_unpackhi_epi8(rows[i], rows[i + 8]);
        }
        for (int i = 0; i < 16; ++i)
            rows[i] = next[i];
    }
}

// Skewed row t, column y holds cell ((t - y) & 255, y): block by block, the map's rows read
// from column t - y on and turned over.
static void skew_map(const uint8_t* map) {
    for (int y0 = 0; y0 < VOXEL_MAP_SIZE; y0 += 16)
        for (int t0 = 0; t0 < VOXEL_MAP_SIZE; t0 += 16) {
            __m128i rows[16];
            for (int i = 0; i < 16; ++i)
                rows[i] = load_wrapped(map + (y0 + i) * VOXEL_MAP_SIZE, (t0 - y0 - i) & VOXEL_MAP_MASK);
            transpose16(rows);
            for (int i = 0; i < 16; ++i)
                _mm_store_si128(reinterpret_cast<__m128i*>(skewedMap + (t0 + i) * VOXEL_MAP_SIZE + y0), rows[i]);
        }
}

static void unskew_map(uint8_t* map) {
    for (int t0 = 0; t0 < VOXEL_MAP_SIZE; t0 += 16)
        for (int y0 = 0; y0 < VOXEL_MAP_SIZE; y0 += 16) {
            __m128i rows[16];
            for (int i = 0; i < 16; ++i)
                rows[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(skewedMap + (t0 + i) * VOXEL_MAP_SIZE + y0));
            transpose16(rows);
            for (int i = 0; i < 16; ++i)
                store_wrapped(map + (y0 + i) * VOXEL_MAP_SIZE, (t0 - y0 - i) & VOXEL_MAP_MASK, rows[i]);
        }
}

// floor((a + b + c + d) / 4) of sixteen bytes, in bytes. avg rounds up: floor((a + b) / 2) is
// avg(a, b) less the low bit of a ^ b, which is also the bit that halving a + b dropped. With
// h1, h2 the halved pairs and l1, l2 their dropped bits, the sum is 2(h1 + h2) + l1 + l2, whose
// quarter is floor((h1 + h2 + (l1 & l2)) / 2): avg(h1, h2), less 1 where h1 + h2 is odd and
// not both bits are set.
static inline __m128i average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i l1 = _mm_and_si128(_mm_xor_si128(a, b), one), l2 = _mm_and_si128(_mm_xor_si128(c, d), one);
    __m128i h1 = _mm_sub_epi8(_mm_avg_epu8(a, b), l1), h2 = _mm_sub_epi8(_mm_avg_epu8(c, d), l2);
    __m128i odd = _mm_and_si128(_mm_xor_si128(h1, h2), one);
    return _mm_sub_epi8(_mm_avg_epu8(h1, h2), _mm_andnot_si128(_mm_and_si128(l1, l2), odd));
}

// Bytes first..last of a 16-byte block set, the others clear (first <= 15, last >= 0).
static inline __m128i run_mask(int first, int last) {
    static const uint8_t ramp[48] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     255, 255, 255, 255, 255, 255, 255, 255,
                                     255, 255, 255, 255, 255, 255, 255, 255};
    first = first < 0 ? 0 : first;
    last = last > 15 ? 15 : last;
    return _mm_and_si128(load16(ramp + 16 - first), load16(ramp + 31 - last));
}

// One pass over skewedMap, diagonal by diagonal.
static void smooth_skewed() {
    const int last = VOXEL_MAP_SIZE - 1;
    for (int d = 0; d <= 2 * last; ++d) {
        int t = d & VOXEL_MAP_MASK;
        uint8_t* row = skewedMap + t * VOXEL_MAP_SIZE;
        const uint8_t* left = skewedMap + ((t - 1) & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE;
        const uint8_t* right = skewedMap + ((t + 1) & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE;
        auto aligned = [](const uint8_t* from) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(from));
        };
        // The row just replaced is read in whole aligned blocks, as it was stored: a load
        // across two fresh stores would wait for them to reach the cache. The block before
        // the first is the last (column -1 is column 255).
        __m128i before;
        // Block y of the run: the 16 new values, of which the bytes first..last are stored.
        auto block = [&](int y, bool edge, int first, int end) {
            __m128i here = aligned(left + y), ahead = load16(right + y);
            __m128i above = _mm_or_si128(_mm_slli_si128(here, 1), _mm_srli_si128(before, 15));
            __m128i below = y + 16 < VOXEL_MAP_SIZE  // column 256 is column 0
                                ? load16(right + y + 1)
                                : _mm_or_si128(_mm_srli_si128(ahead, 1), _mm_slli_si128(load16(right), 15));
            __m128i value = average4(here, above, ahead, below);
            if (edge) {
                __m128i mask = run_mask(first, end);
                value = _mm_or_si128(_mm_and_si128(mask, value), _mm_andnot_si128(mask, aligned(row + y)));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(row + y), value);
            before = here;
        };
        int boundary = (d < VOXEL_MAP_SIZE ? t : t + 1) & ~15;
        before = aligned(left + (boundary > 0 && d >= VOXEL_MAP_SIZE ? boundary - 16 : last - 15));
        if (d < VOXEL_MAP_SIZE) {  // columns 0..t: whole blocks up to the one that holds t
            for (int y = 0; y < boundary; y += 16)
                block(y, false, 0, 15);
            block(boundary, true, 0, t & 15);
        } else {  // columns t + 1..255: the block that holds t + 1, then whole blocks
            block(boundary, true, (t + 1) & 15, 15);
            for (int y = boundary + 16; y < VOXEL_MAP_SIZE; y += 16)
                block(y, false, 0, 15);
        }
    }
}


// Passes of the smoothing over the skewed map, skewed and unskewed once for all of them.
static void smooth_sse2(uint8_t* map, int passes) {
    skew_map(map);
    for (int pass = 0; pass < passes; ++pass)
        smooth_skewed();
    unskew_map(map);
}

// The shade map in 16-bit lanes; the saturating pack is the limit to a byte.
static void build_shade_sse2() {
    for (int y = 0; y < VOXEL_MAP_SIZE; ++y) {
        const uint8_t* row = relief + y * VOXEL_MAP_SIZE;
        const uint8_t* below = relief + ((y + 1) & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE;
        uint8_t* out = shade + y * VOXEL_MAP_SIZE;
        const __m128i zero = _mm_setzero_si128(), middle = _mm_set1_epi16(128);
        for (int x = 0; x < VOXEL_MAP_SIZE; x += 16) {
            // the last column's lower right neighbour is column 0
            __m128i here = load16(row + x);
            __m128i lower = x + 16 < VOXEL_MAP_SIZE
                                ? load16(below + x + 1)
                                : _mm_or_si128(_mm_srli_si128(load16(below + x), 1), _mm_slli_si128(load16(below), 15));
            auto slope = [&](__m128i a, __m128i b) {
                return _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 2), middle);
            };
            __m128i low = slope(_mm_unpacklo_epi8(here, zero), _mm_unpacklo_epi8(lower, zero));
            __m128i high = slope(_mm_unpackhi_epi8(here, zero), _mm_unpackhi_epi8(lower, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
        }
    }
}

// Both corner quads of a cell in one word: the relief's in the low half, the shade's in the
// high. Byte k of a quad is corner k of its bilinear square, (x, y), (x + 1, y), (x, y + 1),
// (x + 1, y + 1), so that one load fetches all eight.
static uint64_t cellQuads[VOXEL_MAP_CELLS];

// Builds cellQuads; returns the least relief value.
static uint8_t build_cell_quads() {
    __m128i least = _mm_set1_epi8(char(-1));
    for (int y = 0; y < VOXEL_MAP_SIZE; ++y) {
        const int next = ((y + 1) & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE;
        const uint8_t* tables[2][2] = {{relief + y * VOXEL_MAP_SIZE, relief + next},
                                       {shade + y * VOXEL_MAP_SIZE, shade + next}};
        uint64_t* out = cellQuads + y * VOXEL_MAP_SIZE;
        for (int x = 0; x < VOXEL_MAP_SIZE; x += 16) {
            __m128i quads[2][4];
            for (int k = 0; k < 2; ++k) {
                auto load = [](const uint8_t* from) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
                };
                // the neighbours of the last column are those of column 0
                auto shifted = [&](const uint8_t* row) {
                    if (x + 16 < VOXEL_MAP_SIZE)
                        return load(row + x + 1);
                    return _mm_or_si128(_mm_srli_si128(load(row + x), 1), _mm_slli_si128(load(row), 15));
                };
                __m128i a = load(tables[k][0] + x), b = shifted(tables[k][0]);
                __m128i c = load(tables[k][1] + x), d = shifted(tables[k][1]);
                if (k == 0)
                    least = _mm_min_epu8(least, a);
                __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
                __m128i cd0 = _mm_unpacklo_epi8(c, d), cd1 = _mm_unpackhi_epi8(c, d);
                quads[k][0] = _mm_unpacklo_epi16(ab0, cd0);
                quads[k][1] = _mm_unpackhi_epi16(ab0, cd0);
                quads[k][2] = _mm_unpacklo_epi16(ab1, cd1);
                quads[k][3] = _mm_unpackhi_epi16(ab1, cd1);
            }
            __m128i* to = reinterpret_cast<__m128i*>(out + x);
            for (int q = 0; q < 4; ++q) {
                _mm_storeu_si128(to + 2 * q, _mm_unpacklo_epi32(quads[0][q], quads[1][q]));
                _mm_storeu_si128(to + 2 * q + 1, _mm_unpackhi_epi32(quads[0][q], quads[1][q]));
            }
        }
    }
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), least);
    uint8_t value = 255;
    for (uint8_t lane : lanes)
        value = lane < value ? lane : value;
    return value;
}

// With a lower bound on the depth, the first line that can reach above the bottom of the
// screen: every earlier line projects at row 200 or below in every column, however the ground
// lies, so it draws nothing and only the shade of the last of them is ever read.
static int first_visible_line(const VoxelView& view, int32_t leastDepth) {
    for (int n = 0; n < view.lines; ++n)
        if (voxel_project(leastDepth, view.eye, voxel_line_scale(view, n)) < SCREEN_HEIGHT)
            return n;
    return view.lines;
}

// Four columns at once. The first lerp runs in 16-bit pairs, a * (256 - fx) + b * fx; the
// second in single floats, exact because every value on the way is an integer below 2^24.
static inline __m128i lerp_quads(__m128i quads, __m128i xWeights, __m128 fy) {
    const __m128i zero = _mm_setzero_si128();
    __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(quads, zero), _mm_unpacklo_epi32(xWeights, xWeights));
    __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(quads, zero), _mm_unpackhi_epi32(xWeights, xWeights));
    __m128 lowF = _mm_cvtepi32_ps(low), highF = _mm_cvtepi32_ps(high);
    __m128 tops = _mm_shuffle_ps(lowF, highF, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 bottoms = _mm_shuffle_ps(lowF, highF, _MM_SHUFFLE(3, 1, 3, 1));
    __m128 value = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(bottoms, tops), fy), _mm_mul_ps(tops, _mm_set1_ps(256.0f)));
    return _mm_cvttps_epi32(value);
}

// The samples of four columns of a line: the screen rows (from the relief) and the 16.16
// shades. The projection multiplies 16-bit depths by a 16-bit scale, so the caller checks e.
struct LineSampler {
    __m128i px, py, pxStep, pyStep, eye, scale;

    LineSampler(const int32_t* ends, int32_t e, int32_t f) {
        int32_t dx = (ends[2] - ends[0]) / SCREEN_WIDTH, dy = (ends[3] - ends[1]) / SCREEN_WIDTH;
        px = _mm_add_epi32(_mm_set1_epi32(ends[0]), _mm_setr_epi32(0, dx, 2 * dx, 3 * dx));
        py = _mm_add_epi32(_mm_set1_epi32(ends[1]), _mm_setr_epi32(0, dy, 2 * dy, 3 * dy));
        pxStep = _mm_set1_epi32(4 * dx);
        pyStep = _mm_set1_epi32(4 * dy);
        eye = _mm_set1_epi32(e);
        scale = _mm_set1_epi32(f);
    }

    // The next four columns.
    void next(__m128i* rows, __m128i* shades) {
        const __m128i mask = _mm_set1_epi32(255), full = _mm_set1_epi32(256);
        __m128i ix = _mm_and_si128(_mm_srai_epi32(px, VOXEL_FRAC_BITS), mask);
        __m128i fx = _mm_and_si128(_mm_srai_epi32(px, VOXEL_LERP_SHIFT), mask);
        __m128i iy = _mm_and_si128(_mm_srai_epi32(py, VOXEL_FRAC_BITS), mask);
        __m128 fy = _mm_cvtepi32_ps(_mm_and_si128(_mm_srai_epi32(py, VOXEL_LERP_SHIFT), mask));
        alignas(16) int32_t cells[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(cells), _mm_or_si128(_mm_slli_epi32(iy, 8), ix));
        auto quad = [&](int k) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cellQuads + cells[k]));
        };
        __m128 first = _mm_castsi128_ps(_mm_unpacklo_epi64(quad(0), quad(1)));
        __m128 second = _mm_castsi128_ps(_mm_unpacklo_epi64(quad(2), quad(3)));
        __m128i reliefs = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        __m128i shadesHere = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
        __m128i xWeights = _mm_or_si128(_mm_slli_epi32(fx, 16), _mm_sub_epi32(full, fx));
        __m128i depth = _mm_srai_epi32(lerp_quads(reliefs, xWeights, fy), VOXEL_FRAC_BITS);
        __m128i product = _mm_madd_epi16(_mm_sub_epi32(depth, eye), scale);
        *rows = _mm_add_epi32(_mm_srai_epi32(product, VOXEL_SCALE_BITS), _mm_set1_epi32(VOXEL_HORIZON_ROW));
        *shades = lerp_quads(shadesHere, xWeights, fy);
        px = _mm_add_epi32(px, pxStep);
        py = _mm_add_epi32(py, pyStep);
    }
};

// The fills go to a palette index per pixel, column by column from the bottom: byte p of
// column i is row 199 - p. Every fill writes four bytes at once, also above its top row, and
// sometimes for a column it does not fill at all: the rows above a column's top are always
// written again before they show, or never show. Room above row 0 for those extra bytes, and
// a stride of an odd number of 16 bytes, so that the columns spread over the cache sets.
static const int RUN_STRIDE = 208;
static uint8_t columnRuns[SCREEN_WIDTH * RUN_STRIDE];
static const int RUN_BYTES = 4;

// Bits 16-23 of value + j * step, j = 0..3, for each of four columns: four bytes a column.
static inline __m128i shade_bytes(__m128i value, __m128i step) {
    const __m128i low = _mm_set1_epi16(255);
    __m128i v1 = _mm_add_epi32(value, step), v2 = _mm_add_epi32(v1, step), v3 = _mm_add_epi32(v2, step);
    // bits 16-31 fit the signed 16-bit pack exactly after an arithmetic shift
    __m128i first = _mm_packs_epi32(_mm_srai_epi32(value, VOXEL_FRAC_BITS), _mm_srai_epi32(v1, VOXEL_FRAC_BITS));
    __m128i second = _mm_packs_epi32(_mm_srai_epi32(v2, VOXEL_FRAC_BITS), _mm_srai_epi32(v3, VOXEL_FRAC_BITS));
    __m128i rows = _mm_packus_epi16(_mm_and_si128(first, low), _mm_and_si128(second, low));
    // rows j = 0..3 of four bytes each (a byte a column) into columns of four bytes each
    __m128i pairs01 = _mm_unpacklo_epi8(rows, _mm_srli_si128(rows, 4));
    __m128i pairs23 = _mm_unpacklo_epi8(_mm_srli_si128(rows, 8), _mm_srli_si128(rows, 12));
    return _mm_unpacklo_epi16(pairs01, pairs23);
}

// One line over the 320 columns, four at a time and without a branch per column.
static void fill_line(LineSampler sampler, int32_t* columnTops, int32_t* columnShades) {
    const __m128i bottom = _mm_set1_epi32(SCREEN_HEIGHT), lastRow = _mm_set1_epi32(SCREEN_HEIGHT - 1);
    const __m128i runBytes = _mm_set1_epi32(RUN_BYTES);
    const __m128 one = _mm_set1_ps(1.0f);
    for (int i = 0; i < SCREEN_WIDTH; i += 4) {
        __m128i r, shadeHere;
        sampler.next(&r, &shadeHere);
        __m128i top = _mm_load_si128(reinterpret_cast<const __m128i*>(columnTops + i));
        __m128i from = _mm_load_si128(reinterpret_cast<const __m128i*>(columnShades + i));
        __m128i visible = _mm_cmpgt_epi32(top, r);
        // the divisor of a column that is not filled is 1; its bytes go above its top
        __m128 divisor = _mm_max_ps(_mm_cvtepi32_ps(_mm_sub_epi32(top, r)), one);
        __m128i step = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(shadeHere, from)), divisor));
        __m128i unfilled = _mm_cmpeq_epi32(top, bottom);  // s = top - 1 there, else top
        __m128i s = _mm_add_epi32(top, unfilled);
        __m128i value = _mm_add_epi32(from, _mm_and_si128(unfilled, step));
        __m128i rClamped = _mm_andnot_si128(_mm_srai_epi32(r, 31), r);
        __m128i newTop = _mm_or_si128(_mm_and_si128(visible, rClamped), _mm_andnot_si128(visible, top));
        _mm_store_si128(reinterpret_cast<__m128i*>(columnTops + i), newTop);
        _mm_store_si128(reinterpret_cast<__m128i*>(columnShades + i), shadeHere);
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_sub_epi32(lastRow, s));
        __m128i bytes = shade_bytes(value, step);
        uint8_t* column = columnRuns + i * RUN_STRIDE;
        for (int c = 0; c < 4; ++c, bytes = _mm_srli_si128(bytes, 4)) {
            int32_t word = _mm_cvtsi128_si32(bytes);
            std::memcpy(column + c * RUN_STRIDE + at[c], &word, RUN_BYTES);
        }
        // Fills of more than four rows, rare but for the first lines, go on a byte at a time.
        __m128i count = _mm_sub_epi32(s, rClamped);
        int longFills = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(visible, _mm_cmpgt_epi32(count, runBytes))));
        if (longFills) {
            alignas(16) int32_t counts[4], values[4], steps[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(counts), count);
            _mm_store_si128(reinterpret_cast<__m128i*>(values), value);
            _mm_store_si128(reinterpret_cast<__m128i*>(steps), step);
            for (int c = 0; c < 4; ++c)
                if (longFills >> c & 1)
                    for (int32_t j = RUN_BYTES; j < counts[c]; ++j)
                        column[c * RUN_STRIDE + at[c] + j] = uint8_t((values[c] + j * steps[c]) >> VOXEL_FRAC_BITS);
        }
    }
}

// The runs into the frame through the palette: rows below a column's top show its run, rows
// 20-59 above it are black, other rows above it keep what they held, rows 175-199 are black.
static void compose_frame(uint32_t* frame, const int32_t* columnTops) {
    int32_t least = SCREEN_HEIGHT, most = 0;
    for (int i = 0; i < SCREEN_WIDTH; ++i) {
        least = columnTops[i] < least ? columnTops[i] : least;
        most = columnTops[i] > most ? columnTops[i] : most;
    }
    for (int32_t k = 0; k < VOXEL_GROUND_FIRST_ROW; ++k) {
        uint32_t* out = frame + k * SCREEN_WIDTH;
        const uint8_t* run = columnRuns + (SCREEN_HEIGHT - 1 - k);
        bool sky = k >= VOXEL_SKY_FIRST_ROW && k < VOXEL_SKY_FIRST_ROW + VOXEL_SKY_ROWS;
        if (k > most) {
            for (int i = 0; i < SCREEN_WIDTH; i += 8, run += 8 * RUN_STRIDE)
                for (int c = 0; c < 8; ++c)
                    out[i + c] = fadePalette[run[c * RUN_STRIDE]];
        } else if (k <= least) {
            if (sky)
                std::memset(out, 0, SCREEN_WIDTH * sizeof(uint32_t));
        } else {
            for (int i = 0; i < SCREEN_WIDTH; ++i)
                if (k > columnTops[i])
                    out[i] = fadePalette[run[i * RUN_STRIDE]];
                else if (sky)
                    out[i] = 0;
        }
    }
    voxel_clear_rows(frame, VOXEL_GROUND_FIRST_ROW, SCREEN_HEIGHT - VOXEL_GROUND_FIRST_ROW);
}

// A line that shows nowhere: only its shade is kept, for the fills of the next line.
static void shade_line(const int32_t* ends, int32_t* columnShades) {
    int32_t dx = (ends[2] - ends[0]) / SCREEN_WIDTH, dy = (ends[3] - ends[1]) / SCREEN_WIDTH;
    for (int i = 0; i < SCREEN_WIDTH; ++i)
        columnShades[i] = voxel_bilinear(shade, ends[0] + i * dx, ends[1] + i * dy);
}

// Fills the runs from one line with the given ends, eye level and scale: the step of a render
// that has a form for each instruction set.
typedef void (*FillLine)(const int32_t* ends, int32_t e, int32_t f, int32_t* columnTops,
                         int32_t* columnShades);

static void fill_line_sse2(const int32_t* ends, int32_t e, int32_t f, int32_t* columnTops,
                           int32_t* columnShades) {
    fill_line(LineSampler(ends, e, f), columnTops, columnShades);
}

// The lines that cannot show are skipped, the shade of the last of them recorded (for the first
// line itself when it can show, which gives its fills the start the plain form takes when a
// column has no shade yet); the lines that can are filled into the runs, and the runs composed
// into the frame.
static void render_lines(FillLine fillLine, uint32_t* frame, int32_t x, int32_t y, int32_t clearance,
                         int32_t distance, float heading) {
    VoxelView view;
    voxel_plan_view(x, y, clearance, distance, heading, &view);
    // Depths 0..255 less the eye must fit the 16-bit multiply of the projection.
    if (view.eye >= 255 - 32767 && view.eye <= 32767) {
        int firstShown = first_visible_line(view, build_cell_quads());
        alignas(32) int32_t columnTops[SCREEN_WIDTH];
        alignas(32) int32_t columnShades[SCREEN_WIDTH];
        for (int32_t& top : columnTops)
            top = SCREEN_HEIGHT;
        int32_t ends[4];
        if (view.lines > 0) {
            voxel_line_ends(view, firstShown > 0 ? firstShown - 1 : 0, x, y, ends);
            shade_line(ends, columnShades);
        }
        for (int n = firstShown; n < view.lines; ++n) {
            voxel_line_ends(view, n, x, y, ends);
            fillLine(ends, view.eye, voxel_line_scale(view, n), columnTops, columnShades);
        }
        compose_frame(frame, columnTops);
        return;
    }
    voxel_render_plain(frame, x, y, clearance, distance, heading);
}

static void render_sse2(uint32_t* frame, int32_t x, int32_t y, int32_t clearance, int32_t distance,
                        float heading) {
    render_lines(fill_line_sse2, frame, x, y, clearance, distance, heading);
}

#if defined(__x86_64__) || defined(__i386__)
// The fills of a line eight columns at a time, in AVX2, which the build's baseline does not
// include: these functions alone are compiled for it, and chosen only where the processor has
// it. The steps are those of LineSampler and fill_line above, lane for lane.
#define AVX2 __attribute__((target("avx2")))

// Four bilinear lerps of the corner quads per 128-bit half: the first as lerp_quads does, the
// second in 32-bit integers, where AVX2 multiplies them.
static inline AVX2 __m256i lerp_quads8(__m256i quads, __m256i xWeights, __m256i fy) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(quads, zero), _mm256_unpacklo_epi32(xWeights, xWeights));
    __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(quads, zero), _mm256_unpackhi_epi32(xWeights, xWeights));
    __m256i tops = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
    __m256i bottoms = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(bottoms, tops), fy), _mm256_slli_epi32(tops, 8));
}

// Bits 16-23 of value + j * step, j = 0..3, four bytes a column, as shade_bytes per half.
static inline AVX2 __m256i shade_bytes8(__m256i value, __m256i step) {
    const __m256i low = _mm256_set1_epi16(255);
    __m256i v1 = _mm256_add_epi32(value, step), v2 = _mm256_add_epi32(v1, step), v3 = _mm256_add_epi32(v2, step);
    __m256i first = _mm256_packs_epi32(_mm256_srai_epi32(value, VOXEL_FRAC_BITS), _mm256_srai_epi32(v1, VOXEL_FRAC_BITS));
    __m256i second = _mm256_packs_epi32(_mm256_srai_epi32(v2, VOXEL_FRAC_BITS), _mm256_srai_epi32(v3, VOXEL_FRAC_BITS));
    __m256i rows = _mm256_packus_epi16(_mm256_and_si256(first, low), _mm256_and_si256(second, low));
    __m256i pairs01 = _mm256_unpacklo_epi8(rows, _mm256_srli_si256(rows, 4));
    __m256i pairs23 = _mm256_unpacklo_epi8(_mm256_srli_si256(rows, 8), _mm256_srli_si256(rows, 12));
    return _mm256_unpacklo_epi16(pairs01, pairs23);
}

// The corner quads of cells a and b in the low half, c and d in the high half.
static inline AVX2 __m256i quad_pairs(const uint64_t* quads, int32_t a, int32_t b, int32_t c, int32_t d) {
    auto pair = [&](int32_t first, int32_t second) {
        __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(quads + first)));
        return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(quads + second)));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(pair(a, b)), pair(c, d), 1);
}

static AVX2 void fill_line_avx2(const int32_t* ends, int32_t e, int32_t f, int32_t* columnTops,
                                int32_t* columnShades) {
    const int32_t dx = (ends[2] - ends[0]) / SCREEN_WIDTH, dy = (ends[3] - ends[1]) / SCREEN_WIDTH;
    const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i px = _mm256_add_epi32(_mm256_set1_epi32(ends[0]), _mm256_mullo_epi32(ramp, _mm256_set1_epi32(dx)));
    __m256i py = _mm256_add_epi32(_mm256_set1_epi32(ends[1]), _mm256_mullo_epi32(ramp, _mm256_set1_epi32(dy)));
    const __m256i pxStep = _mm256_set1_epi32(8 * dx), pyStep = _mm256_set1_epi32(8 * dy);
    const __m256i eye = _mm256_set1_epi32(e), scale = _mm256_set1_epi32(f);
    const __m256i mask = _mm256_set1_epi32(255), full = _mm256_set1_epi32(256);
    const __m256i horizon = _mm256_set1_epi32(VOXEL_HORIZON_ROW);
    const __m256i bottom = _mm256_set1_epi32(SCREEN_HEIGHT), lastRow = _mm256_set1_epi32(SCREEN_HEIGHT - 1);
    const __m256i runBytes = _mm256_set1_epi32(RUN_BYTES);
    const __m256 one = _mm256_set1_ps(1.0f);
    const uint64_t* quads = cellQuads;
    for (int i = 0; i < SCREEN_WIDTH; i += 8) {
        // the samples of eight columns
        __m256i ix = _mm256_and_si256(_mm256_srai_epi32(px, VOXEL_FRAC_BITS), mask);
        __m256i fx = _mm256_and_si256(_mm256_srai_epi32(px, VOXEL_LERP_SHIFT), mask);
        __m256i iy = _mm256_and_si256(_mm256_srai_epi32(py, VOXEL_FRAC_BITS), mask);
        __m256i fy = _mm256_and_si256(_mm256_srai_epi32(py, VOXEL_LERP_SHIFT), mask);
        // The quads of columns 0, 1, 4, 5 into one register and 2, 3, 6, 7 into the other, so
        // that taking the low and the high words of each pair gives the columns in order. Loads
        // one by one: on the processors measured they beat the gather instruction.
        alignas(32) int32_t cells[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(cells), _mm256_or_si256(_mm256_slli_epi32(iy, 8), ix));
        __m256 first = _mm256_castsi256_ps(quad_pairs(quads, cells[0], cells[1], cells[4], cells[5]));
        __m256 second = _mm256_castsi256_ps(quad_pairs(quads, cells[2], cells[3], cells[6], cells[7]));
        __m256i reliefs = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        __m256i shadesHere = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
        __m256i xWeights = _mm256_or_si256(_mm256_slli_epi32(fx, 16), _mm256_sub_epi32(full, fx));
        __m256i depth = _mm256_srai_epi32(lerp_quads8(reliefs, xWeights, fy), VOXEL_FRAC_BITS);
        __m256i product = _mm256_madd_epi16(_mm256_sub_epi32(depth, eye), scale);
        __m256i r = _mm256_add_epi32(_mm256_srai_epi32(product, VOXEL_SCALE_BITS), horizon);
        __m256i shadeHere = lerp_quads8(shadesHere, xWeights, fy);
        px = _mm256_add_epi32(px, pxStep);
        py = _mm256_add_epi32(py, pyStep);

        // the fills, as in fill_line
        __m256i top = _mm256_load_si256(reinterpret_cast<const __m256i*>(columnTops + i));
        __m256i from = _mm256_load_si256(reinterpret_cast<const __m256i*>(columnShades + i));
        __m256i visible = _mm256_cmpgt_epi32(top, r);
        _mm256_store_si256(reinterpret_cast<__m256i*>(columnShades + i), shadeHere);
        // Eight columns hidden behind nearer ground: only their shades change.
        if (_mm256_testz_si256(visible, visible))
            continue;
        __m256 divisor = _mm256_max_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(top, r)), one);
        __m256i step = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(shadeHere, from)), divisor));
        __m256i unfilled = _mm256_cmpeq_epi32(top, bottom);
        __m256i s = _mm256_add_epi32(top, unfilled);
        __m256i value = _mm256_add_epi32(from, _mm256_and_si256(unfilled, step));
        __m256i rClamped = _mm256_andnot_si256(_mm256_srai_epi32(r, 31), r);
        _mm256_store_si256(reinterpret_cast<__m256i*>(columnTops + i), _mm256_blendv_epi8(top, rClamped, visible));
        alignas(32) int32_t at[8], words[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_sub_epi32(lastRow, s));
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), shade_bytes8(value, step));
        uint8_t* column = columnRuns + i * RUN_STRIDE;
        for (int c = 0; c < 8; ++c)
            std::memcpy(column + c * RUN_STRIDE + at[c], &words[c], RUN_BYTES);
        __m256i count = _mm256_sub_epi32(s, rClamped);
        int longFills = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(visible, _mm256_cmpgt_epi32(count, runBytes))));
        if (longFills) {
            alignas(32) int32_t counts[8], values[8], steps[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(counts), count);
            _mm256_store_si256(reinterpret_cast<__m256i*>(values), value);
            _mm256_store_si256(reinterpret_cast<__m256i*>(steps), step);
            for (int c = 0; c < 8; ++c)
                if (longFills >> c & 1)
                    for (int32_t j = RUN_BYTES; j < counts[c]; ++j)
                        column[c * RUN_STRIDE + at[c] + j] = uint8_t((values[c] + j * steps[c]) >> VOXEL_FRAC_BITS);
        }
    }
}
// The spot cells of a row as spot_row_sse2 makes them, sixteen 16-bit lanes at once.
static inline AVX2 __m256i widen16(const uint8_t* from) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

static AVX2 void spot_row_avx2(const uint8_t* above, const uint8_t* here, const uint8_t* below,
                               int w, int32_t lx, int32_t ly, int y, uint16_t* spotCell) {
    const __m256i bias = _mm256_set1_epi16(int16_t(0xFF00));
    const __m256i rowTerm = _mm256_set1_epi16(int16_t(ly - y + 128));
    const __m256i ramp = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int x = 1;
    for (; x + 16 <= w - 1 || (x < w - 1 && w >= 18); x += 16) {
        const int at = x + 16 <= w - 1 ? x : w - 17;  // the last sixteen again, overlapping
        __m256i columnTerm = _mm256_sub_epi16(_mm256_set1_epi16(int16_t(lx - at + 128)), ramp);
        __m256i nx = _mm256_add_epi16(_mm256_sub_epi16(widen16(here + at + 1), widen16(here + at - 1)), columnTerm);
        __m256i ny = _mm256_add_epi16(_mm256_sub_epi16(widen16(below + at), widen16(above + at)), rowTerm);
        __m256i cells = _mm256_add_epi16(_mm256_slli_epi16(_mm256_adds_epu16(ny, bias), 8),
                                         _mm256_sub_epi16(_mm256_adds_epu16(nx, bias), bias));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(spotCell + at), cells);
    }
    for (; x < w - 1; ++x)
        spotCell[x] = voxel_spot_cell(above, here, below, x, lx, ly, y);
}

// One pass over skewedMap as smooth_skewed makes it, in blocks of 32 bytes. (Lambdas would not
// take the functions' instruction set, so the loads have functions of their own.)
static inline AVX2 __m256i load32(const uint8_t* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

static inline AVX2 __m256i load32_aligned(const uint8_t* from) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(from));
}

static inline AVX2 __m256i average4_avx2(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i one = _mm256_set1_epi8(1);
    __m256i l1 = _mm256_and_si256(_mm256_xor_si256(a, b), one), l2 = _mm256_and_si256(_mm256_xor_si256(c, d), one);
    __m256i h1 = _mm256_sub_epi8(_mm256_avg_epu8(a, b), l1), h2 = _mm256_sub_epi8(_mm256_avg_epu8(c, d), l2);
    __m256i odd = _mm256_and_si256(_mm256_xor_si256(h1, h2), one);
    return _mm256_sub_epi8(_mm256_avg_epu8(h1, h2), _mm256_andnot_si256(_mm256_and_si256(l1, l2), odd));
}

// Bytes first..last of a 32-byte block set, the others clear (first <= 31, last >= 0).
static inline AVX2 __m256i run_mask32(int first, int last) {
    static const uint8_t ramp[96] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                     255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                     255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    first = first < 0 ? 0 : first;
    last = last > 31 ? 31 : last;
    return _mm256_and_si256(load32(ramp + 32 - first), load32(ramp + 63 - last));
}

// Block y of a diagonal's run: the 32 new values of row from the rows left and right of it, of
// which the bytes first..end are stored; before is the block of left ahead of y. Returns the
// block of left at y, the next block's before.
static inline AVX2 __m256i smooth_block32(uint8_t* row, const uint8_t* left, const uint8_t* right, int y,
                                          __m256i before, bool edge, int first, int end) {
    __m256i here = load32_aligned(left + y), ahead = load32(right + y);
    // here moved up a byte, the last byte of before in front: a shift across the two halves
    __m256i above = _mm256_alignr_epi8(here, _mm256_permute2x128_si256(before, here, 0x21), 15);
    __m256i below;
    if (y + 32 < VOXEL_MAP_SIZE) {
        below = load32(right + y + 1);
    } else {  // column 256 is column 0
        below = _mm256_alignr_epi8(_mm256_permute2x128_si256(ahead, load32(right), 0x21), ahead, 1);
    }
    __m256i value = average4_avx2(here, above, ahead, below);
    if (edge)
        value = _mm256_blendv_epi8(load32_aligned(row + y), value, run_mask32(first, end));
    _mm256_store_si256(reinterpret_cast<__m256i*>(row + y), value);
    return here;
}

static AVX2 void smooth_skewed_avx2() {
    const int last = VOXEL_MAP_SIZE - 1;
    for (int d = 0; d <= 2 * last; ++d) {
        int t = d & VOXEL_MAP_MASK;
        uint8_t* row = skewedMap + t * VOXEL_MAP_SIZE;
        const uint8_t* left = skewedMap + ((t - 1) & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE;
        const uint8_t* right = skewedMap + ((t + 1) & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE;
        int boundary = (d < VOXEL_MAP_SIZE ? t : t + 1) & ~31;
        __m256i before = load32_aligned(left + (boundary > 0 && d >= VOXEL_MAP_SIZE ? boundary - 32 : last - 31));
        if (d < VOXEL_MAP_SIZE) {
            for (int y = 0; y < boundary; y += 32)
                before = smooth_block32(row, left, right, y, before, false, 0, 31);
            smooth_block32(row, left, right, boundary, before, true, 0, t & 31);
        } else {
            before = smooth_block32(row, left, right, boundary, before, true, (t + 1) & 31, 31);
            for (int y = boundary + 32; y < VOXEL_MAP_SIZE; y += 32)
                before = smooth_block32(row, left, right, y, before, false, 0, 31);
        }
    }
}
// The skew and unskew of the map as skew_map and unskew_map make them, two 16 x 16 blocks side
// by side at once, one in each half: thirty-two bytes of a map row from column x on, the
// columns taken modulo 256, and back.
static inline AVX2 __m256i load_wrapped32(const uint8_t* row, int x) {
    if (x <= VOXEL_MAP_SIZE - 32)
        return load32(row + x);
    alignas(32) uint8_t bytes[32];
    const int first = VOXEL_MAP_SIZE - x;
    std::memcpy(bytes, row + x, size_t(first));
    std::memcpy(bytes + first, row, size_t(32 - first));
    return load32_aligned(bytes);
}

static inline AVX2 void store_wrapped32(uint8_t* row, int x, __m256i value) {
    if (x <= VOXEL_MAP_SIZE - 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), value);
        return;
    }
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), value);
    const int first = VOXEL_MAP_SIZE - x;
    std::memcpy(row + x, bytes, size_t(first));
    std::memcpy(row, bytes + first, size_t(32 - first));
}

static inline AVX2 void transpose16_pair(__m256i* rows) {
    __m256i next[16];
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            next[2 * i] = _mm256_unpacklo_epi8(rows[i], rows[i + 8]);
            next[2 * i + 1] = _mm256_unpackhi_epi8(rows[i], rows[i + 8]);
        }
        for (int i = 0; i < 16; ++i)
            rows[i] = next[i];
    }
}

static AVX2 void skew_map_avx2(const uint8_t* map) {
    for (int y0 = 0; y0 < VOXEL_MAP_SIZE; y0 += 16)
        for (int t0 = 0; t0 < VOXEL_MAP_SIZE; t0 += 32) {
            __m256i rows[16];
            for (int i = 0; i < 16; ++i)
                rows[i] = load_wrapped32(map + (y0 + i) * VOXEL_MAP_SIZE, (t0 - y0 - i) & VOXEL_MAP_MASK);
            transpose16_pair(rows);
            for (int i = 0; i < 16; ++i) {
                uint8_t* to = skewedMap + (t0 + i) * VOXEL_MAP_SIZE + y0;
                _mm_store_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(rows[i]));
                _mm_store_si128(reinterpret_cast<__m128i*>(to + 16 * VOXEL_MAP_SIZE), _mm256_extracti128_si256(rows[i], 1));
            }
        }
}

static AVX2 void unskew_map_avx2(uint8_t* map) {
    for (int t0 = 0; t0 < VOXEL_MAP_SIZE; t0 += 32)
        for (int y0 = 0; y0 < VOXEL_MAP_SIZE; y0 += 16) {
            __m256i rows[16];
            for (int i = 0; i < 16; ++i) {
                const uint8_t* from = skewedMap + (t0 + i) * VOXEL_MAP_SIZE + y0;
                __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(from));
                __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(from + 16 * VOXEL_MAP_SIZE));
                rows[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
            }
            transpose16_pair(rows);
            for (int i = 0; i < 16; ++i)
                store_wrapped32(map + (y0 + i) * VOXEL_MAP_SIZE, (t0 - y0 - i) & VOXEL_MAP_MASK, rows[i]);
        }
}

static AVX2 void smooth_avx2(uint8_t* map, int passes) {
    skew_map_avx2(map);
    for (int pass = 0; pass < passes; ++pass)
        smooth_skewed_avx2();
    unskew_map_avx2(map);
}
#undef AVX2

static void light_row_avx2(const uint8_t* above, const uint8_t* here, const uint8_t* below, int w,
                           int32_t lx, int32_t ly, int y, uint8_t* out) {
    uint16_t spotCell[VOXEL_MAP_SIZE];
    spot_row_avx2(above, here, below, w, lx, ly, y, spotCell);
    look_up_spots(spotCell, w, out);
}

static void render_avx2(uint32_t* frame, int32_t x, int32_t y, int32_t clearance, int32_t distance,
                        float heading) {
    render_lines(fill_line_avx2, frame, x, y, clearance, distance, heading);
}
#endif

VoxelForms voxel_baseline_forms(const VoxelForms&) {
    return {light_row_sse2, smooth_sse2, build_shade_sse2, render_sse2};
}

// The lighting, the smoothing and the render's fills in AVX2 where the processor has it.
VoxelForms voxel_fast_forms(const VoxelForms& plain) {
    VoxelForms forms = voxel_baseline_forms(plain);
#if defined(__x86_64__) || defined(__i386__)
    if (cpu_has_avx2()) {
        forms.lightRow = light_row_avx2;
        forms.smooth = smooth_avx2;
        forms.render = render_avx2;
    }
#endif
    return forms;
}
#else
// Without SSE2 (a WebAssembly build among others) every step takes its plain form.
VoxelForms voxel_baseline_forms(const VoxelForms& plain) { return plain; }
VoxelForms voxel_fast_forms(const VoxelForms& plain) { return plain; }
#endif
