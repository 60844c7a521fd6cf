#include "voxel/voxel.h"
#include "voxel/voxel_internal.h"

#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// 16.16 map coordinates: bits 16-23 pick the cell, bits 8-15 are the interpolation fraction.
static const int FRAC_BITS = 16;
static const int32_t FRAC_ONE = 1 << FRAC_BITS;
static const int MAP_MASK = VOXEL_MAP_SIZE - 1;

static const int32_t FADE_LENGTH = 325;
static const double CAMERA_SPEED = 8192.0;  // 16.16 units per clock unit: 1/8 cell
static const float HALF_FOV = 0.78539816339744830962f;
static const int32_t CLEARANCE = 710;
static const int32_t EYE_OFFSET = 30;
static const int32_t VIEW_DISTANCE = 400;
static const int32_t SCALE_NUMERATOR = 25600;
static const int32_t HORIZON_ROW = 25;
static const int32_t SKY_FIRST_ROW = 20;  // rows 0-19 belong to whoever drew them
static const int32_t SKY_ROWS = 40;
static const int32_t GROUND_FIRST_ROW = 175;
static const int32_t NEAR_BLACK = 0x010101;
static const int32_t NO_SHADE = -1;

uint8_t lightSpot[VOXEL_MAP_CELLS];
uint8_t relief[VOXEL_MAP_CELLS];
uint8_t shade[VOXEL_MAP_CELLS];
uint32_t basePalettes[VOXEL_PALETTES][256];
uint32_t fadePalette[256];

static uint8_t heightPixels[VOXEL_MAP_CELLS];
static Image heightImage;  // width and height 0 when the map is missing

static int fadeIndex = 0;
static int32_t fadeStart = 0;
static float camX = 30.0f * FRAC_ONE;
static float camY = 30.0f * FRAC_ONE;
static float camHeading = 0.78539816339744830962f;
static int32_t camLastStep = 0;
static bool firstFrameDone = false;

static int32_t columnTop[VOXEL_SCREEN_WIDTH];
static int32_t columnShade[VOXEL_SCREEN_WIDTH];

static inline int cell(int x, int y) { return (y & MAP_MASK) * VOXEL_MAP_SIZE + (x & MAP_MASK); }

// 64c^9 + 191c with c = 1 - distance / 128: a bright core with a soft rim.
static void build_light_spot() {
    for (int i = 0; i < VOXEL_MAP_SIZE; ++i)
        for (int j = 0; j < VOXEL_MAP_SIZE; ++j) {
            double a = (i - 128) / 128.0, b = (j - 128) / 128.0;
            double c = 1.0 - std::sqrt(a * a + b * b);
            if (c < 0)
                c = 0;
            lightSpot[i * VOXEL_MAP_SIZE + j] = uint8_t(c * (64.0 * std::pow(c, 8) + 191.0));
        }
}

static void build_palette(uint32_t* palette, const Image* picture) {
    if (!picture || !picture->palette) {
        std::memset(palette, 0, 256 * sizeof(uint32_t));
        return;
    }
    const uint8_t* rgb = picture->palette;
    for (int i = 0; i < 256; ++i) {
        // 6-bit units; the mask keeps a stray value from spilling into the next channel
        uint32_t red = rgb[i * 3] & 63, green = rgb[i * 3 + 1] & 63, blue = rgb[i * 3 + 2] & 63;
        palette[i] = (4 * red) << 16 | (4 * green) << 8 | (4 * blue);
    }
}

static void keep_height_map(const Image* heightMap) {
    heightImage = Image{};
    bool usable = heightMap && heightMap->pixels && heightMap->width == VOXEL_MAP_SIZE &&
                  heightMap->height == VOXEL_MAP_SIZE && heightMap->bytesPerPixel == 1;
    if (!usable)
        return;
    std::memcpy(heightPixels, heightMap->pixels, VOXEL_MAP_CELLS);
    heightImage.width = VOXEL_MAP_SIZE;
    heightImage.height = VOXEL_MAP_SIZE;
    heightImage.pixels = heightPixels;
    heightImage.bitsPerPixel = 8;
    heightImage.bytesPerPixel = 1;
}

void voxel_build(const Image* heightMap, const Image* const paletteImages[3]) {
    keep_height_map(heightMap);
    build_light_spot();
    std::memset(relief, 0, sizeof relief);
    voxel_update_relief(0);
    std::memset(basePalettes[0], 0, sizeof basePalettes[0]);
    for (int p = 0; p < 3; ++p)
        build_palette(basePalettes[p + 1], paletteImages ? paletteImages[p] : nullptr);
    for (int i = 0; i < 256; ++i)
        basePalettes[4][i] = basePalettes[5][i] = NEAR_BLACK;
}

void voxel_init() {
    Image heightMap{};
    load_tga("gfx\\voxel.tga", &heightMap);
    Image pictures[3]{};
    static const char* const paletteNames[3] = {"gfx\\voxelp1.tga", "gfx\\voxelp2.tga",
                                                "gfx\\voxelp3.tga"};
    const Image* paletteImages[3];
    for (int p = 0; p < 3; ++p) {
        load_tga(paletteNames[p], &pictures[p]);
        paletteImages[p] = &pictures[p];
    }
    voxel_build(&heightMap, paletteImages);
    image_free(&heightMap);
    for (Image& picture : pictures)
        image_free(&picture);
}

void voxel_free() {}

void voxel_restart() {
    fadeIndex = 0;
    fadeStart = 0;
    camX = camY = 30.0f * FRAC_ONE;
    camLastStep = 0;
    firstFrameDone = false;
}

void voxel_camera(float* x, float* y) {
    *x = camX;
    *y = camY;
}

int voxel_fade_index() { return fadeIndex; }

void voxel_light_position(int32_t t, int32_t* lx, int32_t* ly) {
    *lx = int32_t(heightImage.width / 2 + 66.0 * std::cos(t * 0.03278688524590164));
    *ly = int32_t(heightImage.height / 2 + 66.0 * std::sin(t * 0.018018018018018018));
}

// Lighting index from a slope and the distance to the light; outside the table it reads the
// spot's last entry on either side.
static inline int light_index(int v) { return (v < 0 || v > 255) ? 255 : v; }

void voxel_light_relief(int32_t t) {
    int32_t lx, ly;
    voxel_light_position(t, &lx, &ly);
    const int w = heightImage.width, h = heightImage.height;
    const uint8_t* p = heightImage.pixels;
    // The spot's cells (ny * 256 + nx) first, as plain vector work; then the look-ups.
    uint16_t spotCell[VOXEL_MAP_SIZE];
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* above = p + (y - 1) * w;
        const uint8_t* here = p + y * w;
        const uint8_t* below = p + (y + 1) * w;
        int x = 1;
#ifdef __SSE2__
        // Sixteen-bit lanes: every slope and distance term here lies well within them.
        const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
        const __m128i rowTerm = _mm_set1_epi16(int16_t(ly - y + 128));
        __m128i columnTerm = _mm_setr_epi16(0, -1, -2, -3, -4, -5, -6, -7);
        columnTerm = _mm_add_epi16(columnTerm, _mm_set1_epi16(int16_t(lx - x + 128)));
        auto bytes = [&](const uint8_t* from) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)), zero);
        };
        auto limit = [&](__m128i v) {
            __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(v, top), _mm_cmpgt_epi16(zero, v));
            return _mm_or_si128(_mm_andnot_si128(outside, v), _mm_and_si128(outside, top));
        };
        for (; x + 8 <= w - 1; x += 8) {
            __m128i nx = _mm_add_epi16(_mm_sub_epi16(bytes(here + x + 1), bytes(here + x - 1)), columnTerm);
            __m128i ny = _mm_add_epi16(_mm_sub_epi16(bytes(below + x), bytes(above + x)), rowTerm);
            __m128i cells = _mm_or_si128(_mm_slli_epi16(limit(ny), 8), limit(nx));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(spotCell + x), cells);
            columnTerm = _mm_sub_epi16(columnTerm, _mm_set1_epi16(8));
        }
#endif
        for (; x < w - 1; ++x)
            spotCell[x] = uint16_t(light_index(below[x] - above[x] + (ly - y) + 128) * VOXEL_MAP_SIZE +
                                   light_index(here[x + 1] - here[x - 1] + (lx - x) + 128));
        uint8_t* out = relief + y * VOXEL_MAP_SIZE;
        for (x = 1; x < w - 1; ++x)
            out[x] = lightSpot[spotCell[x]];
    }
}

void voxel_smooth_plain(uint8_t* map) {
    for (int y = 0; y < VOXEL_MAP_SIZE; ++y)
        for (int x = 0; x < VOXEL_MAP_SIZE; ++x)
            map[cell(x, y)] = uint8_t((map[cell(x - 1, y)] + map[cell(x + 1, y)] +
                                       map[cell(x, y - 1)] + map[cell(x, y + 1)]) >> 2);
}

// The same pass a row at a time. Within a row each new cell is (left + c) >> 2, where
// c = right + up + down does not depend on the row's new values and the left neighbour is the
// cell just replaced. Nested floors fold: floor((floor(p / 4) + q) / 4) = floor((p + 4q) / 16),
// so four steps at once give new[x] = (new[x - 4] + c[x - 3] + 4c[x - 2] + 16c[x - 1] + 64c[x])
// >> 8, whose sum stays below 65536. Four independent chains in place of one, and the sums
// are plain vector work.
void voxel_smooth(uint8_t* map) {
    const int last = VOXEL_MAP_SIZE - 1;
    uint16_t c[VOXEL_MAP_SIZE];
    uint16_t folded[VOXEL_MAP_SIZE];
    for (int y = 0; y < VOXEL_MAP_SIZE; ++y) {
        uint8_t* row = map + y * VOXEL_MAP_SIZE;
        const uint8_t* up = map + ((y - 1) & MAP_MASK) * VOXEL_MAP_SIZE;    // already new
        const uint8_t* down = map + ((y + 1) & MAP_MASK) * VOXEL_MAP_SIZE;  // new once it wraps to row 0
        for (int x = 0; x < last; ++x)
            c[x] = uint16_t(row[x + 1] + up[x] + down[x]);
        for (int x = 4; x < last; ++x)
            folded[x] = uint16_t(c[x - 3] + 4 * c[x - 2] + 16 * c[x - 1] + 64 * c[x]);
        int left = row[last];  // column 0 sees column 255 as it was
        for (int x = 0; x < 4; ++x)
            row[x] = uint8_t(left = (left + c[x]) >> 2);
        int x = 4;
#ifdef __SSE2__
        // The four chains side by side in one register, kept there from block to block.
        uint32_t firstFour;
        std::memcpy(&firstFour, row, 4);
        __m128i chains = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(firstFour)), _mm_setzero_si128());
        for (; x + 4 <= last; x += 4) {
            __m128i sums = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(folded + x));
            chains = _mm_srli_epi16(_mm_add_epi16(chains, sums), 8);
            int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(chains, chains));
            std::memcpy(row + x, &bytes, 4);
        }
#endif
        for (; x < last; ++x)
            row[x] = uint8_t((row[x - 4] + folded[x]) >> 8);
        // Column 255 sees column 0 already replaced.
        row[last] = uint8_t((row[last - 1] + row[0] + up[last] + down[last]) >> 2);
    }
}

// 4 x the diagonal slope + 128, limited to a byte: a row at a time against the row below,
// its last column against column 0.
static inline uint8_t slope_shade(int lower, int here) {
    int s = 4 * (lower - here) + 128;
    return uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
}

void voxel_build_shade() {
    const int last = VOXEL_MAP_SIZE - 1;
    for (int y = 0; y < VOXEL_MAP_SIZE; ++y) {
        const uint8_t* row = relief + y * VOXEL_MAP_SIZE;
        const uint8_t* below = relief + ((y + 1) & MAP_MASK) * VOXEL_MAP_SIZE;
        uint8_t* out = shade + y * VOXEL_MAP_SIZE;
        for (int x = 0; x < last; ++x)
            out[x] = slope_shade(below[x + 1], row[x]);
        out[last] = slope_shade(below[0], row[last]);
    }
}

void voxel_update_relief(int32_t t) {
    voxel_light_relief(t);
    for (int pass = 0; pass < 3; ++pass)
        voxel_smooth(relief);
    voxel_build_shade();
}

int voxel_line_distances(int32_t distance, int32_t* g, int max) {
    int count = 0;
    for (int32_t d = 0; d < distance && count < max; d += (d >> 6) + 1)
        g[count++] = d;
    return count;
}

int32_t voxel_bilinear(const uint8_t* table, int32_t x, int32_t y) {
    int ix = (x >> 16) & MAP_MASK, fx = (x >> 8) & 255;
    int iy = (y >> 16) & MAP_MASK, fy = (y >> 8) & 255;
    const uint8_t* row0 = table + iy * VOXEL_MAP_SIZE;
    const uint8_t* row1 = table + ((iy + 1) & MAP_MASK) * VOXEL_MAP_SIZE;
    int ix1 = (ix + 1) & MAP_MASK;
    int32_t top = (row0[ix1] - row0[ix]) * fx + row0[ix] * 256;
    int32_t bottom = (row1[ix1] - row1[ix]) * fx + row1[ix] * 256;
    return (bottom - top) * fy + top * 256;
}

// The screen row of ground at depth H on a line of scale f.
static inline int32_t project(int32_t depth, int32_t e, int32_t f) {
    return (((depth - e) * f) >> 11) + HORIZON_ROW;
}

void voxel_reset_columns() {
    for (int i = 0; i < VOXEL_SCREEN_WIDTH; ++i) {
        columnShade[i] = NO_SHADE;
        columnTop[i] = VOXEL_SCREEN_HEIGHT;
    }
}

// Fills column i from its current top up to row r, the shade running from the previous
// line's value to this one's.
static void fill_column(uint32_t* frame, int i, int32_t r, int32_t shadeHere) {
    if (columnShade[i] == NO_SHADE)
        columnShade[i] = shadeHere;
    int32_t top = columnTop[i];
    int32_t from = columnShade[i];
    int32_t step = (shadeHere - from) / (top - r);
    int32_t s = top < VOXEL_SCREEN_HEIGHT - 1 ? top : VOXEL_SCREEN_HEIGHT - 1;
    int32_t rClamped = r > 0 ? r : 0;
    for (int32_t k = s; k > rClamped; --k)
        frame[k * VOXEL_SCREEN_WIDTH + i] = fadePalette[((from + (top - k) * step) >> 16) & 255];
    columnTop[i] = rClamped;
}

void voxel_draw_line(uint32_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t e, int32_t f) {
    int32_t dx = (x1 - x0) / VOXEL_SCREEN_WIDTH, dy = (y1 - y0) / VOXEL_SCREEN_WIDTH;
    for (int i = 0; i < VOXEL_SCREEN_WIDTH; ++i) {
        int32_t px = x0 + i * dx, py = y0 + i * dy;
        int32_t depth = voxel_bilinear(relief, px, py) >> 16;
        int32_t shadeHere = voxel_bilinear(shade, px, py);
        int32_t r = project(depth, e, f);
        if (r < columnTop[i])
            fill_column(frame, i, r, shadeHere);
        columnShade[i] = shadeHere;
    }
}

static void clear_rows(uint32_t* frame, int32_t first, int32_t count) {
    std::memset(frame + first * VOXEL_SCREEN_WIDTH, 0,
                size_t(count) * VOXEL_SCREEN_WIDTH * sizeof(uint32_t));
}

// The end of a line at distance G (16.16) from (x, y) in the given direction.
static int32_t line_end(int32_t from, double G, double direction) {
    return int32_t(from + G * direction);
}

typedef void (*LineDrawer)(uint32_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t e, int32_t f);

// With a lower bound on the depth, the first line that can reach above the bottom of the
// screen: every earlier line projects at row 200 or below in every column, however the ground
// lies, so it draws nothing and only the shade of the last of them is ever read.
static int first_visible_line(const int32_t* g, int lines, int32_t leastDepth, int32_t e) {
    for (int n = 0; n < lines; ++n)
        if (project(leastDepth, e, SCALE_NUMERATOR / (g[n] + 1)) < VOXEL_SCREEN_HEIGHT)
            return n;
    return lines;
}

// The frame around the lines: the band above the landscape cleared, the eye level, the line
// ends and scales front to back, and the rows below the landscape cleared. With shadeOnly,
// lines that cannot show are skipped and the last of them only records its shade.
static void render_with(LineDrawer drawLine, LineDrawer shadeOnly, uint32_t* frame, int32_t x,
                        int32_t y, int32_t clearance, int32_t distance, float heading) {
    clear_rows(frame, SKY_FIRST_ROW, SKY_ROWS);
    voxel_reset_columns();
    int32_t eye = (voxel_bilinear(relief, x, y) >> 16) - clearance - EYE_OFFSET;
    float leftAngle = heading - HALF_FOV, rightAngle = heading + HALF_FOV;
    double leftCos = std::cos(leftAngle), leftSin = std::sin(leftAngle);
    double rightCos = std::cos(rightAngle), rightSin = std::sin(rightAngle);
    int32_t g[VOXEL_MAX_LINES];
    int lines = voxel_line_distances(distance, g, VOXEL_MAX_LINES);
    int firstShown = 0;
    if (shadeOnly) {
        uint8_t leastDepth = 255;
        for (int i = 0; i < VOXEL_MAP_CELLS; ++i)
            leastDepth = relief[i] < leastDepth ? relief[i] : leastDepth;
        firstShown = first_visible_line(g, lines, leastDepth, eye);
    }
    for (int n = firstShown > 0 ? firstShown - 1 : 0; n < lines; ++n) {
        double G = double(g[n]) * FRAC_ONE;
        LineDrawer draw = n < firstShown ? shadeOnly : drawLine;
        draw(frame, line_end(x, G, leftCos), line_end(y, G, leftSin), line_end(x, G, rightCos),
             line_end(y, G, rightSin), eye, SCALE_NUMERATOR / (g[n] + 1));
    }
    clear_rows(frame, GROUND_FIRST_ROW, VOXEL_SCREEN_HEIGHT - GROUND_FIRST_ROW);
}

void voxel_render_plain(uint32_t* frame, int32_t x, int32_t y, int32_t clearance,
                        int32_t distance, float heading) {
    render_with(voxel_draw_line, nullptr, frame, x, y, clearance, distance, heading);
}

// Exact truncating division for the fills' shade steps: |n| < 2^24 and d < 256, so
// floor(|n| * ceil(2^32 / d) / 2^32) is floor(|n| / d) (n * d stays below 2^32).
struct Reciprocals {
    uint64_t of[256];
};

static constexpr Reciprocals make_reciprocals() {
    Reciprocals table{};
    for (uint64_t d = 1; d < 256; ++d)
        table.of[d] = ((uint64_t(1) << 32) + d - 1) / d;
    return table;
}

static constexpr Reciprocals reciprocals = make_reciprocals();
static const int32_t RECIPROCAL_LIMIT = 1 << 24;

int32_t voxel_divide(int32_t n, int32_t d) {
    uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    if (d <= 0 || d > 255 || magnitude >= uint32_t(RECIPROCAL_LIMIT))
        return n / d;
    int32_t q = int32_t((magnitude * reciprocals.of[d]) >> 32);
    return n < 0 ? -q : q;
}

// Corner quads: byte k of a cell's quad is corner k of its bilinear square, (x, y), (x + 1, y),
// (x, y + 1), (x + 1, y + 1), so that one load fetches all four.
static uint32_t reliefQuads[VOXEL_MAP_CELLS];
static uint32_t shadeQuads[VOXEL_MAP_CELLS];

static void build_quads(const uint8_t* table, uint32_t* quads) {
    for (int y = 0; y < VOXEL_MAP_SIZE; ++y) {
        const uint8_t* row = table + y * VOXEL_MAP_SIZE;
        const uint8_t* next = table + ((y + 1) & MAP_MASK) * VOXEL_MAP_SIZE;
        uint32_t* out = quads + y * VOXEL_MAP_SIZE;
        int x = 0;
#ifdef __SSE2__
        for (; x + 17 <= VOXEL_MAP_SIZE; x += 16) {
            auto load = [](const uint8_t* from) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            };
            __m128i a = load(row + x), b = load(row + x + 1), c = load(next + x), d = load(next + x + 1);
            __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
            __m128i cd0 = _mm_unpacklo_epi8(c, d), cd1 = _mm_unpackhi_epi8(c, d);
            __m128i* to = reinterpret_cast<__m128i*>(out + x);
            _mm_storeu_si128(to, _mm_unpacklo_epi16(ab0, cd0));
            _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(ab0, cd0));
            _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(ab1, cd1));
            _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(ab1, cd1));
        }
#endif
        for (; x < VOXEL_MAP_SIZE; ++x) {
            int x1 = (x + 1) & MAP_MASK;
            out[x] = uint32_t(row[x]) | uint32_t(row[x1]) << 8 | uint32_t(next[x]) << 16 |
                     uint32_t(next[x1]) << 24;
        }
    }
}

// The screen row (from the relief) and the 16.16 shade of the 320 samples of one line.
static void sample_line_scalar(int32_t x0, int32_t y0, int32_t dx, int32_t dy, int32_t e,
                               int32_t f, int32_t* rows, int32_t* shades) {
    for (int i = 0; i < VOXEL_SCREEN_WIDTH; ++i) {
        int32_t px = x0 + i * dx, py = y0 + i * dy;
        rows[i] = project(voxel_bilinear(relief, px, py) >> 16, e, f);
        shades[i] = voxel_bilinear(shade, px, py);
    }
}

#ifdef __SSE2__
// Four columns at once. The first lerp runs in 16-bit pairs, a * (256 - fx) + b * fx; the
// second in single floats, exact because every value on the way is an integer below 2^24.
// The projection multiplies 16-bit depths by a 16-bit scale, so the caller checks e and f.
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

static void sample_line_sse2(int32_t x0, int32_t y0, int32_t dx, int32_t dy, int32_t e,
                             int32_t f, int32_t* rows, int32_t* shades) {
    const __m128i mask = _mm_set1_epi32(255), full = _mm_set1_epi32(256);
    __m128i px = _mm_setr_epi32(x0, x0 + dx, x0 + 2 * dx, x0 + 3 * dx);
    __m128i py = _mm_setr_epi32(y0, y0 + dy, y0 + 2 * dy, y0 + 3 * dy);
    const __m128i pxStep = _mm_set1_epi32(4 * dx), pyStep = _mm_set1_epi32(4 * dy);
    const __m128i eye = _mm_set1_epi32(e), scale = _mm_set1_epi32(f);
    alignas(16) int32_t cells[4];
    for (int i = 0; i < VOXEL_SCREEN_WIDTH; i += 4) {
        __m128i ix = _mm_and_si128(_mm_srai_epi32(px, 16), mask);
        __m128i fx = _mm_and_si128(_mm_srai_epi32(px, 8), mask);
        __m128i iy = _mm_and_si128(_mm_srai_epi32(py, 16), mask);
        __m128 fy = _mm_cvtepi32_ps(_mm_and_si128(_mm_srai_epi32(py, 8), mask));
        _mm_store_si128(reinterpret_cast<__m128i*>(cells), _mm_or_si128(_mm_slli_epi32(iy, 8), ix));
        __m128i reliefs = _mm_setr_epi32(int(reliefQuads[cells[0]]), int(reliefQuads[cells[1]]),
                                         int(reliefQuads[cells[2]]), int(reliefQuads[cells[3]]));
        __m128i shadesHere = _mm_setr_epi32(int(shadeQuads[cells[0]]), int(shadeQuads[cells[1]]),
                                            int(shadeQuads[cells[2]]), int(shadeQuads[cells[3]]));
        __m128i xWeights = _mm_or_si128(_mm_slli_epi32(fx, 16), _mm_sub_epi32(full, fx));
        __m128i depth = _mm_srai_epi32(lerp_quads(reliefs, xWeights, fy), 16);
        __m128i product = _mm_madd_epi16(_mm_sub_epi32(depth, eye), scale);
        __m128i r = _mm_add_epi32(_mm_srai_epi32(product, 11), _mm_set1_epi32(HORIZON_ROW));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + i), r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(shades + i), lerp_quads(shadesHere, xWeights, fy));
        px = _mm_add_epi32(px, pxStep);
        py = _mm_add_epi32(py, pyStep);
    }
}
#endif

// Fills every column whose sample rises above what the column shows so far.
static void fill_columns(uint32_t* frame, const int32_t* rows, const int32_t* shades) {
    for (int i = 0; i < VOXEL_SCREEN_WIDTH; ++i) {
        int32_t r = rows[i], shadeHere = shades[i], top = columnTop[i];
        if (r < top) {
            int32_t from = columnShade[i] == NO_SHADE ? shadeHere : columnShade[i];
            int32_t step = voxel_divide(shadeHere - from, top - r);
            int32_t s = top < VOXEL_SCREEN_HEIGHT - 1 ? top : VOXEL_SCREEN_HEIGHT - 1;
            int32_t rClamped = r > 0 ? r : 0;
            int32_t value = from + (top - s) * step;
            uint32_t* pixel = frame + s * VOXEL_SCREEN_WIDTH + i;
            for (int32_t k = s; k > rClamped; --k, value += step, pixel -= VOXEL_SCREEN_WIDTH)
                *pixel = fadePalette[(value >> 16) & 255];
            columnTop[i] = rClamped;
        }
        columnShade[i] = shadeHere;
    }
}

static void draw_line_fast(uint32_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t e, int32_t f) {
    int32_t dx = (x1 - x0) / VOXEL_SCREEN_WIDTH, dy = (y1 - y0) / VOXEL_SCREEN_WIDTH;
    alignas(16) int32_t rows[VOXEL_SCREEN_WIDTH];
    alignas(16) int32_t shades[VOXEL_SCREEN_WIDTH];
#ifdef __SSE2__
    // Depths 0..255 less the eye, and the scale, must fit the 16-bit multiply.
    if (e >= 255 - 32767 && e <= 32767 && f >= 0 && f <= 32767)
        sample_line_sse2(x0, y0, dx, dy, e, f, rows, shades);
    else
#endif
        sample_line_scalar(x0, y0, dx, dy, e, f, rows, shades);
    fill_columns(frame, rows, shades);
}

// A line that shows nowhere: only its shade is kept, for the fills of the next line.
static void shade_line(uint32_t*, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t,
                       int32_t) {
    int32_t dx = (x1 - x0) / VOXEL_SCREEN_WIDTH, dy = (y1 - y0) / VOXEL_SCREEN_WIDTH;
    for (int i = 0; i < VOXEL_SCREEN_WIDTH; ++i)
        columnShade[i] = voxel_bilinear(shade, x0 + i * dx, y0 + i * dy);
}

void voxel_render(uint32_t* frame, int32_t x, int32_t y, int32_t clearance, int32_t distance,
                  float heading) {
    build_quads(relief, reliefQuads);
    build_quads(shade, shadeQuads);
    render_with(draw_line_fast, shade_line, frame, x, y, clearance, distance, heading);
}

static uint32_t fade_component(uint32_t a, uint32_t b, int shift, int32_t e) {
    int32_t ac = int32_t((a >> shift) & 255), bc = int32_t((b >> shift) & 255);
    int32_t c = ac * (FADE_LENGTH + 1 - e) / FADE_LENGTH + bc * e / FADE_LENGTH;
    // Past the fade's end (a late frame) the weights leave 0..255; keep the channels apart.
    return uint32_t(c < 0 ? 0 : c > 255 ? 255 : c) << shift;
}

static void fade_palette(int32_t t) {
    int32_t e = t - fadeStart;
    const uint32_t* from = basePalettes[fadeIndex];
    const uint32_t* to = basePalettes[(fadeIndex + 1) % VOXEL_PALETTES];
    for (int i = 0; i < 256; ++i)
        fadePalette[i] = fade_component(from[i], to[i], 16, e) |
                         fade_component(from[i], to[i], 8, e) | fade_component(from[i], to[i], 0, e);
    if (e >= FADE_LENGTH) {
        fadeStart = t;
        fadeIndex = (fadeIndex + 1) % VOXEL_PALETTES;
    }
}

static void step_camera(int32_t t) {
    for (int32_t step = camLastStep; step < t; ++step) {
        camX = float(camX + std::cos(camHeading) * CAMERA_SPEED);
        camY = float(camY + std::sin(camHeading) * CAMERA_SPEED);
    }
    camLastStep = t;
}

void voxel_frame(uint32_t* frameBuffer, int32_t t) {
    if (!firstFrameDone) {
        fadeStart = t;
        camLastStep = t;
        firstFrameDone = true;
    }
    fade_palette(t);
    voxel_update_relief(t);
    voxel_render(frameBuffer, int32_t(camX), int32_t(camY), CLEARANCE, VIEW_DISTANCE, camHeading);
    step_camera(t);
}
