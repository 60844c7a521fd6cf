#pragma once
// Inside the wisp scene, for its tests, benchmarks and the preview (sprite_preview.cpp): the
// records wisp_init loads into, the set-up between the loads, the state, the sway and the
// drawing step.
#include <cstdint>

#include "fx3d/wisp.h"
#include "image/image.h"
#include "scene3ds/scene.h"

struct WispAssets {
    Scene* scene;
    Image* background;
};

// The module's own records. wisp_init loads into them; a test may fill them itself.
WispAssets wisp_assets();
// What wisp_init does besides loading: a cleared 32 x 32 sprite buffer, add tables, the
// turning object, the camera pose and a black backdrop. Counters start from their initial
// values. A second start needs a wisp_stop between.
void wisp_start();
// Frees what wisp_start made and resets the counters; the loaded records stay.
void wisp_stop();

struct WispState {
    int32_t step;
    int32_t clock;
    int32_t object;
    const int32_t* bands;       // 41 counters; index 40 seeds the wave
    const uint32_t* backdrop;   // 320 x 200 pixels
    uint8_t* sprite;            // 32 x 32 bytes, each selecting an add table
};
WispState wisp_state();

// The sideways sway, in pixels, of the screen row whose phase (clock + row) is given.
int32_t wisp_sway(int32_t phase);

// Advances the sway clock, transforms the scene and draws a swaying sprite for every vertex
// in front of the viewer.
void wisp_draw(uint32_t* frame, Scene* scene);
