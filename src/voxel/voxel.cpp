#include "voxel/voxel.h"
#include "voxel/voxel_local.h"

#include <cassert>
#include <cmath>
#include <cstring>

static const int32_t FADE_LENGTH = 325;
static const double CAMERA_SPEED = 8192.0;  // 16.16 units per clock unit: 1/8 cell
static const float HALF_FOV = 0.78539816339744830962f;
static const int32_t CLEARANCE = 710;
static const int32_t EYE_OFFSET = 30;
static const int32_t VIEW_DISTANCE = 400;
static const int32_t NEAR_BLACK = 0x010101;
static const int32_t NO_SHADE = -1;
static const int RED_SHIFT = 16, GREEN_SHIFT = 8, BLUE_SHIFT = 0;  // of a 0x00RRGGBB colour
// The light's path: its cosine and sine advance by 1/30.5 and 1/55.5 radians per clock unit,
// two speeds that never line up, so the light wanders over the map on a Lissajous figure.
static const double LIGHT_X_RATE = 1 / 30.5, LIGHT_Y_RATE = 1 / 55.5;
static const double LIGHT_RADIUS = 66.0;
static const float START_CELL = 30.0f;
static const float HEADING = 0.78539816339744830962f;  // pi/4: the flight runs diagonally
// The map repeats every 256 cells, so the camera may be moved by whole periods without a
// change of picture. A float camera cannot stay exact for ever, though, and its truncation to
// 32 bits overflows past 32,768 cells; the production flies about 140 cells. Past 64 periods
// (16,384 cells, some 26 minutes of flight) the camera is brought back into the first period,
// which is exact at that size; every frame before that is drawn from the unreduced path.
static const float MAP_PERIOD = float(VOXEL_MAP_SIZE) * VOXEL_FRAC_ONE;
static const float CAMERA_REDUCE_AT = 64 * MAP_PERIOD;

uint8_t lightSpot[VOXEL_MAP_CELLS];
uint8_t relief[VOXEL_MAP_CELLS];
uint8_t shade[VOXEL_MAP_CELLS];
uint32_t basePalettes[VOXEL_PALETTES][256];
uint32_t fadePalette[256];

static uint8_t heightPixels[VOXEL_MAP_CELLS];
static Image heightImage;  // width and height 0 when the map is missing

// The flight and the fade: start_flight sets every one of them again at each start-up.
static int fadeIndex = 0;
static int32_t fadeStart = 0;
static float camX = START_CELL * VOXEL_FRAC_ONE;
static float camY = START_CELL * VOXEL_FRAC_ONE;
static float camHeading = HEADING;
static int32_t camLastStep = 0;
static bool firstFrameDone = false;

static int32_t columnTop[SCREEN_WIDTH];
static int32_t columnShade[SCREEN_WIDTH];

static inline int cell(int x, int y) {
    return (y & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE + (x & VOXEL_MAP_MASK);
}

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
        palette[i] = (4 * red) << RED_SHIFT | (4 * green) << GREEN_SHIFT | (4 * blue) << BLUE_SHIFT;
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

// Black, at the start cell, waiting for its first frame to set the clocks.
static void start_flight() {
    fadeIndex = 0;
    fadeStart = 0;
    std::memset(fadePalette, 0, sizeof fadePalette);
    camX = camY = START_CELL * VOXEL_FRAC_ONE;
    camHeading = HEADING;
    camLastStep = 0;
    firstFrameDone = false;
}

void voxel_build(const Image* heightMap, const Image* const paletteImages[3]) {
    start_flight();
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

void voxel_camera(float* x, float* y) {
    *x = camX;
    *y = camY;
}

int voxel_fade_index() { return fadeIndex; }

void voxel_light_position(int32_t t, int32_t* lx, int32_t* ly) {
    *lx = int32_t(heightImage.width / 2 + LIGHT_RADIUS * std::cos(t * LIGHT_X_RATE));
    *ly = int32_t(heightImage.height / 2 + LIGHT_RADIUS * std::sin(t * LIGHT_Y_RATE));
}

void voxel_light_row_plain(const uint8_t* above, const uint8_t* here, const uint8_t* below,
                           int width, int32_t lx, int32_t ly, int y, uint8_t* out) {
    for (int x = 1; x < width - 1; ++x)
        out[x] = lightSpot[voxel_spot_cell(above, here, below, x, lx, ly, y)];
}

void voxel_smooth_passes_plain(uint8_t* map, int passes) {
    for (int pass = 0; pass < passes; ++pass)
        voxel_smooth_plain(map);
}

static const VoxelForms PLAIN_FORMS = {voxel_light_row_plain, voxel_smooth_passes_plain,
                                       voxel_build_shade_plain, voxel_render_plain};
// The forms every frame uses: chosen here, once (voxel_use_forms only for tests and benchmarks).
static VoxelForms chosenForms = voxel_fast_forms(PLAIN_FORMS);

void voxel_use_forms(const VoxelForms& forms) { chosenForms = forms; }

void voxel_light_relief(int32_t t) {
    int32_t lx, ly;
    voxel_light_position(t, &lx, &ly);
    const int w = heightImage.width, h = heightImage.height;
    const uint8_t* pixels = heightImage.pixels;
    for (int y = 1; y < h - 1; ++y)
        chosenForms.lightRow(pixels + (y - 1) * w, pixels + y * w, pixels + (y + 1) * w, w, lx, ly, y,
                             relief + y * VOXEL_MAP_SIZE);
}

void voxel_smooth_plain(uint8_t* map) {
    for (int y = 0; y < VOXEL_MAP_SIZE; ++y)
        for (int x = 0; x < VOXEL_MAP_SIZE; ++x)
            map[cell(x, y)] = uint8_t((map[cell(x - 1, y)] + map[cell(x + 1, y)] +
                                       map[cell(x, y - 1)] + map[cell(x, y + 1)]) >> 2);
}

void voxel_smooth(uint8_t* map) { chosenForms.smooth(map, 1); }

// 4 x the diagonal slope + 128, limited to a byte: a row at a time against the row below,
// its last column against column 0.
static inline uint8_t slope_shade(int lower, int here) {
    int s = 4 * (lower - here) + 128;
    return uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
}

void voxel_build_shade_plain() {
    const int last = VOXEL_MAP_SIZE - 1;
    for (int y = 0; y < VOXEL_MAP_SIZE; ++y) {
        const uint8_t* row = relief + y * VOXEL_MAP_SIZE;
        const uint8_t* below = relief + ((y + 1) & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE;
        uint8_t* out = shade + y * VOXEL_MAP_SIZE;
        for (int x = 0; x < last; ++x)
            out[x] = slope_shade(below[x + 1], row[x]);
        out[last] = slope_shade(below[0], row[last]);
    }
}

void voxel_build_shade() { chosenForms.buildShade(); }

void voxel_update_relief(int32_t t) {
    voxel_light_relief(t);
    chosenForms.smooth(relief, 3);
    voxel_build_shade();
}

int voxel_line_distances(int32_t distance, int32_t* g, int max) {
    int count = 0;
    for (int32_t d = 0; d < distance && count < max; d += (d >> 6) + 1)
        g[count++] = d;
    return count;
}

int32_t voxel_bilinear(const uint8_t* table, int32_t x, int32_t y) {
    int ix = (x >> VOXEL_FRAC_BITS) & VOXEL_MAP_MASK, fx = (x >> VOXEL_LERP_SHIFT) & 255;
    int iy = (y >> VOXEL_FRAC_BITS) & VOXEL_MAP_MASK, fy = (y >> VOXEL_LERP_SHIFT) & 255;
    const uint8_t* row0 = table + iy * VOXEL_MAP_SIZE;
    const uint8_t* row1 = table + ((iy + 1) & VOXEL_MAP_MASK) * VOXEL_MAP_SIZE;
    int ix1 = (ix + 1) & VOXEL_MAP_MASK;
    int32_t top = (row0[ix1] - row0[ix]) * fx + row0[ix] * VOXEL_LERP_ONE;
    int32_t bottom = (row1[ix1] - row1[ix]) * fx + row1[ix] * VOXEL_LERP_ONE;
    return (bottom - top) * fy + top * VOXEL_LERP_ONE;
}

void voxel_reset_columns() {
    for (int i = 0; i < SCREEN_WIDTH; ++i) {
        columnShade[i] = NO_SHADE;
        columnTop[i] = SCREEN_HEIGHT;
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
    int32_t s = top < SCREEN_HEIGHT - 1 ? top : SCREEN_HEIGHT - 1;
    int32_t rClamped = r > 0 ? r : 0;
    for (int32_t k = s; k > rClamped; --k)
        frame[k * SCREEN_WIDTH + i] = fadePalette[((from + (top - k) * step) >> VOXEL_FRAC_BITS) & 255];
    columnTop[i] = rClamped;
}

void voxel_draw_line(uint32_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t e, int32_t f) {
    int32_t dx = (x1 - x0) / SCREEN_WIDTH, dy = (y1 - y0) / SCREEN_WIDTH;
    for (int i = 0; i < SCREEN_WIDTH; ++i) {
        int32_t px = x0 + i * dx, py = y0 + i * dy;
        int32_t depth = voxel_bilinear(relief, px, py) >> VOXEL_FRAC_BITS;
        int32_t shadeHere = voxel_bilinear(shade, px, py);
        int32_t r = voxel_project(depth, e, f);
        if (r < columnTop[i])
            fill_column(frame, i, r, shadeHere);
        columnShade[i] = shadeHere;
    }
}

void voxel_clear_rows(uint32_t* frame, int32_t first, int32_t count) {
    std::memset(frame + first * SCREEN_WIDTH, 0,
                size_t(count) * SCREEN_WIDTH * sizeof(uint32_t));
}

// The end of a line at distance G (16.16) from (x, y) in the given direction.
static int32_t line_end(int32_t from, double G, double direction) {
    return int32_t(from + G * direction);
}

void voxel_plan_view(int32_t x, int32_t y, int32_t clearance, int32_t distance, float heading,
                     VoxelView* view) {
    view->eye = (voxel_bilinear(relief, x, y) >> VOXEL_FRAC_BITS) - clearance - EYE_OFFSET;
    float leftAngle = heading - HALF_FOV, rightAngle = heading + HALF_FOV;
    view->leftCos = std::cos(leftAngle);
    view->leftSin = std::sin(leftAngle);
    view->rightCos = std::cos(rightAngle);
    view->rightSin = std::sin(rightAngle);
    view->lines = voxel_line_distances(distance, view->g, VOXEL_MAX_LINES);
}

// The two ends of line n, from the camera at (x, y).
void voxel_line_ends(const VoxelView& view, int n, int32_t x, int32_t y, int32_t* ends) {
    double G = double(view.g[n]) * VOXEL_FRAC_ONE;
    ends[0] = line_end(x, G, view.leftCos);
    ends[1] = line_end(y, G, view.leftSin);
    ends[2] = line_end(x, G, view.rightCos);
    ends[3] = line_end(y, G, view.rightSin);
}

void voxel_render_plain(uint32_t* frame, int32_t x, int32_t y, int32_t clearance,
                        int32_t distance, float heading) {
    voxel_clear_rows(frame, VOXEL_SKY_FIRST_ROW, VOXEL_SKY_ROWS);
    voxel_reset_columns();
    VoxelView view;
    voxel_plan_view(x, y, clearance, distance, heading, &view);
    for (int n = 0; n < view.lines; ++n) {
        int32_t ends[4];
        voxel_line_ends(view, n, x, y, ends);
        voxel_draw_line(frame, ends[0], ends[1], ends[2], ends[3], view.eye, voxel_line_scale(view, n));
    }
    voxel_clear_rows(frame, VOXEL_GROUND_FIRST_ROW, SCREEN_HEIGHT - VOXEL_GROUND_FIRST_ROW);
}

void voxel_render(uint32_t* frame, int32_t x, int32_t y, int32_t clearance, int32_t distance,
                  float heading) {
    chosenForms.render(frame, x, y, clearance, distance, heading);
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
        fadePalette[i] = fade_component(from[i], to[i], RED_SHIFT, e) |
                         fade_component(from[i], to[i], GREEN_SHIFT, e) |
                         fade_component(from[i], to[i], BLUE_SHIFT, e);
    if (e >= FADE_LENGTH) {
        fadeStart = t;
        fadeIndex = (fadeIndex + 1) % VOXEL_PALETTES;
    }
}

// Whole map periods off a coordinate far out; fmod of a float by a power of two is exact.
static float within_map(float coordinate) {
    return std::fabs(coordinate) < CAMERA_REDUCE_AT ? coordinate : std::fmod(coordinate, MAP_PERIOD);
}

static void step_camera(int32_t t) {
    for (int32_t step = camLastStep; step < t; ++step) {
        camX = within_map(float(camX + std::cos(camHeading) * CAMERA_SPEED));
        camY = within_map(float(camY + std::sin(camHeading) * CAMERA_SPEED));
    }
    camLastStep = t;
}

void voxel_frame(uint32_t* frameBuffer, int32_t t) {
    assert(frameBuffer);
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
