#pragma once
// Inside the voxel landscape: its tables, the steps of a frame, and the plain forms that the
// fast ones must match byte for byte.
#include <cstdint>

#include "image/image.h"

constexpr int VOXEL_MAP_SIZE = 256;  // the maps repeat every 256 cells in both directions
constexpr int VOXEL_MAP_CELLS = VOXEL_MAP_SIZE * VOXEL_MAP_SIZE;
constexpr int VOXEL_PALETTES = 6;
constexpr int VOXEL_SCREEN_WIDTH = 320;
constexpr int VOXEL_SCREEN_HEIGHT = 200;
constexpr int VOXEL_MAX_LINES = 256;  // more than the 160 lines of the view distance 400

// Tables, row by row: cell (x, y) is entry y * 256 + x.
extern uint8_t lightSpot[VOXEL_MAP_CELLS];
extern uint8_t relief[VOXEL_MAP_CELLS];
extern uint8_t shade[VOXEL_MAP_CELLS];
extern uint32_t basePalettes[VOXEL_PALETTES][256];
extern uint32_t fadePalette[256];

// What voxel_init does once its pictures are loaded: keeps the height map if it is 256x256
// at 8 bits (any other is taken as missing), builds the light spot, relights for t = 0 and
// fills the palettes. A null or palette-less picture gives a black palette.
void voxel_build(const Image* heightMap, const Image* const paletteImages[3]);
// Back to the state before the first frame: black fade from palette 0, camera at its start.
void voxel_restart();
void voxel_camera(float* x, float* y);
int voxel_fade_index();

void voxel_light_position(int32_t t, int32_t* lx, int32_t* ly);
// Relights, smooths three times and rebuilds the shade: the whole per-frame table work.
void voxel_update_relief(int32_t t);
// Its first and last steps: the lighting pass over the inner cells, and the shade map.
void voxel_light_relief(int32_t t);
void voxel_build_shade();
// One pass of in-place smoothing over a 256x256 map, and its plain cell-by-cell form.
void voxel_smooth(uint8_t* map);
void voxel_smooth_plain(uint8_t* map);

// The distances g of the lines drawn up to distance; returns how many (at most max).
int voxel_line_distances(int32_t distance, int32_t* g, int max);
// Bilinear sample of a 256x256 table at a 16.16 point; a 16.16 result.
int32_t voxel_bilinear(const uint8_t* table, int32_t x, int32_t y);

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
