#pragma once
// Inside the dot-sprite scene, for its tests, benchmarks and the preview (sprite_preview.cpp):
// the records dots_init loads into, the set-up that follows the loading, the state, and the
// drawing step.
#include <cstdint>

#include "fx3d/dots.h"
#include "image/image.h"
#include "scene3ds/scene.h"

struct DotsAssets {
    Scene* scene;
    Image* background;
    Image* sprite;
};

// The module's own records. dots_init loads into them; a test may fill them itself.
DotsAssets dots_assets();
// What dots_init does after loading: backdrop, sprite bytes times 4, add tables, the turning
// object and the camera pose. Counters start from their initial values. A second start needs a
// dots_stop between.
void dots_start();
// Frees what dots_start made and resets the counters; the loaded records stay.
void dots_stop();

struct DotsState {
    int32_t step;
    int32_t nextFlip;
    float spin;
    bool sparkle;
    int32_t object;
    const int32_t* bands;       // 41 counters; index 0 seeds the wave
    const uint32_t* backdrop;   // 320 x 200 pixels
    const uint8_t* sprite;      // 32 x 32 bytes, null when the sprite picture was unusable
};
DotsState dots_state();

// Transforms the scene and draws a sprite for vertices in front of the viewer, displaced by
// the offset; the vertex after each one in front is passed over.
void dots_draw(uint32_t* frame, Scene* scene, int32_t offsetX, int32_t offsetY);
