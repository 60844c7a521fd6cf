#pragma once
// Inside the voxel landscape: its tables, the steps of a frame, the plain forms that the fast
// ones must match byte for byte, and what the fast forms in voxel_simd.cpp share with them.
#include <cstdint>

#include "base/screen.h"
#include "image/image.h"

constexpr int VOXEL_MAP_SIZE = 256;  // the maps repeat every 256 cells in both directions
constexpr int VOXEL_MAP_CELLS = VOXEL_MAP_SIZE * VOXEL_MAP_SIZE;
constexpr int VOXEL_MAP_MASK = VOXEL_MAP_SIZE - 1;
constexpr int VOXEL_PALETTES = 6;
constexpr int VOXEL_MAX_LINES = 256;  // more than the 160 lines of the view distance 400

// 16.16 map coordinates: bits 16-23 pick the cell, bits 8-15 are the interpolation fraction
// (the top 8 of the 16 fraction bits), bits 0-7 are ignored.
constexpr int VOXEL_FRAC_BITS = 16;
constexpr int32_t VOXEL_FRAC_ONE = 1 << VOXEL_FRAC_BITS;
constexpr int VOXEL_LERP_SHIFT = VOXEL_FRAC_BITS - 8;
constexpr int32_t VOXEL_LERP_ONE = 256;  // the weight of a whole cell in one interpolation step
// The line scale f counts 1/2048ths of a screen row per unit of depth: 25600 / 2048 = 12.5 rows
// per unit on the nearest line, falling as 1 / (g + 1) with the distance g.
constexpr int VOXEL_SCALE_BITS = 11;

constexpr int32_t VOXEL_HORIZON_ROW = 25;
constexpr int32_t VOXEL_SCALE_NUMERATOR = 25600;
constexpr int32_t VOXEL_SKY_FIRST_ROW = 20;  // rows 0-19 belong to whoever drew them
constexpr int32_t VOXEL_SKY_ROWS = 40;
constexpr int32_t VOXEL_GROUND_FIRST_ROW = 175;

// Tables, row by row: cell (x, y) is entry y * 256 + x.
extern uint8_t lightSpot[VOXEL_MAP_CELLS];
extern uint8_t relief[VOXEL_MAP_CELLS];
extern uint8_t shade[VOXEL_MAP_CELLS];
extern uint32_t basePalettes[VOXEL_PALETTES][256];
extern uint32_t fadePalette[256];

// What voxel_init does once its pictures are loaded: keeps the height map if it is 256x256
// at 8 bits (any other is taken as missing), builds the light spot, relights for t = 0 and
// fills the palettes. A null or palette-less picture gives a black palette. It also sets the
// flight and the fade as before the first frame (black, from palette 0, the camera at its
// start), so that every start-up starts from nothing.
void voxel_build(const Image* heightMap, const Image* const paletteImages[3]);
void voxel_camera(float* x, float* y);
int voxel_fade_index();

void voxel_light_position(int32_t t, int32_t* lx, int32_t* ly);
// Relights, smooths three times and rebuilds the shade: the whole per-frame table work.
void voxel_update_relief(int32_t t);
// Its first and last steps: the lighting pass over the inner cells, and the shade map.
void voxel_light_relief(int32_t t);
void voxel_build_shade();
void voxel_build_shade_plain();
// One pass of in-place smoothing over a 256x256 map, and its plain cell-by-cell form.
void voxel_smooth(uint8_t* map);
void voxel_smooth_plain(uint8_t* map);
void voxel_smooth_passes_plain(uint8_t* map, int passes);

// Lighting index from a slope and the distance to the light; outside the table it reads the
// spot's last entry on either side.
inline int voxel_light_index(int v) { return (v < 0 || v > 255) ? 255 : v; }

// The light spot's cell (ny * 256 + nx) for inner cell x of a height map row, given the rows
// above, at and below it; (lx, ly) is the light, y the row.
inline uint16_t voxel_spot_cell(const uint8_t* above, const uint8_t* here, const uint8_t* below,
                                int x, int32_t lx, int32_t ly, int y) {
    return uint16_t(voxel_light_index(below[x] - above[x] + (ly - y) + 128) * VOXEL_MAP_SIZE +
                    voxel_light_index(here[x + 1] - here[x - 1] + (lx - x) + 128));
}

// The distances g of the lines drawn up to distance; returns how many (at most max).
int voxel_line_distances(int32_t distance, int32_t* g, int max);
// Bilinear sample of a 256x256 table at a 16.16 point; a 16.16 result.
int32_t voxel_bilinear(const uint8_t* table, int32_t x, int32_t y);

// The screen row of ground at depth H on a line of scale f.
inline int32_t voxel_project(int32_t depth, int32_t e, int32_t f) {
    return (((depth - e) * f) >> VOXEL_SCALE_BITS) + VOXEL_HORIZON_ROW;
}

// The view of one render: the eye level, the directions of the two line ends and the
// distances of the lines.
struct VoxelView {
    int32_t eye;
    double leftCos, leftSin, rightCos, rightSin;
    int32_t g[VOXEL_MAX_LINES];
    int lines;
};

void voxel_plan_view(int32_t x, int32_t y, int32_t clearance, int32_t distance, float heading,
                     VoxelView* view);
// The two ends of line n, from the camera at (x, y): x0, y0, x1, y1 in 16.16.
void voxel_line_ends(const VoxelView& view, int n, int32_t x, int32_t y, int32_t* ends);
inline int32_t voxel_line_scale(const VoxelView& view, int n) {
    return VOXEL_SCALE_NUMERATOR / (view.g[n] + 1);
}
void voxel_clear_rows(uint32_t* frame, int32_t first, int32_t count);

void voxel_render(uint32_t* frame, int32_t x, int32_t y, int32_t clearance, int32_t distance,
                  float heading);
void voxel_render_plain(uint32_t* frame, int32_t x, int32_t y, int32_t clearance,
                        int32_t distance, float heading);
// Samples one line of the landscape and fills the 320 columns; call within a render, or after
// voxel_reset_columns for a line on its own.
void voxel_draw_line(uint32_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t e, int32_t f);
void voxel_reset_columns();
// n / d truncated toward zero, as the fills of the fast renderer divide (d > 0).
int32_t voxel_divide(int32_t n, int32_t d);

// The per-frame steps that have a fast twin: the lighting of one row of the height map (inner
// cells 1..width-2 of out, from the rows above, at and below it), passes of the smoothing over
// a map, the shade map, and the render.
struct VoxelForms {
    void (*lightRow)(const uint8_t* above, const uint8_t* here, const uint8_t* below, int width,
                     int32_t lx, int32_t ly, int y, uint8_t* out);
    void (*smooth)(uint8_t* map, int passes);
    void (*buildShade)();
    void (*render)(uint32_t* frame, int32_t x, int32_t y, int32_t clearance, int32_t distance,
                   float heading);
};

void voxel_light_row_plain(const uint8_t* above, const uint8_t* here, const uint8_t* below,
                           int width, int32_t lx, int32_t ly, int y, uint8_t* out);

// The forms of voxel_simd.cpp where this machine has them, the given plain ones elsewhere.
VoxelForms voxel_fast_forms(const VoxelForms& plain);
// The fast forms that need nothing beyond the build's baseline (SSE2 on x86): what a machine
// without the later extensions runs, so that the tests check them on any machine.
VoxelForms voxel_baseline_forms(const VoxelForms& plain);
// For tests and benchmarks: the forms that the frames take from now on, in place of the
// chosen ones.
void voxel_use_forms(const VoxelForms& forms);

// Sixteen bytes of a map row from column x (0 to 255) on, the columns taken modulo 256,
// through a buffer: the vector smoothing's loads and stores across the end of a row.
void voxel_read_wrapped(const uint8_t* row, int x, uint8_t (&bytes)[16]);
void voxel_write_wrapped(uint8_t* row, int x, const uint8_t (&bytes)[16]);
