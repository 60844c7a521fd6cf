#include "fx3d/sprite_scene.h"

void sprite_scene_run_steps(int32_t* counter, int32_t t, void (*step)(int32_t n)) {
    if (*counter == 0)
        *counter = t;
    for (;;) {
        const int32_t last = *counter;
        *counter = last + 1;
        if (last >= t)
            return;
        step(*counter);
    }
}

void sprite_scene_place_camera(Scene* scene, float tilt, float height) {
    scene->rotX = tilt;
    scene->rotY = 0.0f;
    scene->rotZ = 0.0f;
    scene->transX = 0.0f;
    scene->transY = height;
    scene->transZ = 0.0f;
}

const uint32_t* sprite_scene_background(const Image& background) {
    if (background.width != SCREEN_WIDTH || background.height != SCREEN_HEIGHT ||
        background.bytesPerPixel != 4 || !background.pixels)
        return nullptr;
    return reinterpret_cast<const uint32_t*>(background.pixels);
}

void sprite_scene_copy_column(uint32_t* to, const uint32_t* from, int32_t column) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y)
        to[y * SCREEN_WIDTH + column] = from[y * SCREEN_WIDTH + column];
}

int32_t sprite_scene_size(float tz, int32_t numerator, int32_t cap) {
    // For tz < -10 the divisor is below -1, so the quotient lies between 0 and numerator.
    const double size = -numerator / ((static_cast<double>(tz) + 10.0) - 1.0);
    const int32_t whole = static_cast<int32_t>(size);
    return whole > cap ? cap : whole;
}
