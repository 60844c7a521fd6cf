/*
 * Holds no state of its own: counters, camera and backdrop all belong to the caller. Time becomes
 * single steps in sprite_scene_run_steps, and each uncovering step advances the band counters
 * before copying columns. After sprite_scene_rewind the wave stands still until the caller raises
 * its seed counter.
 */
#include "fx3d/sprite_scene.h"

void sprite_scene_rewind(int32_t* step, int32_t* bands) {
    *step = 0;
    for (int32_t k = 0; k <= SPRITE_BAND_COUNT; ++k)
        bands[k] = 0;
}

// With the counter at 6 and t at 8, this runs step(7) and step(8) and leaves 9. A call that runs
// no step still raises the counter by one.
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

SceneObject* sprite_scene_object(Scene* scene, int32_t index) {
    if (index < 0 || index >= scene->objectCount || !scene->objects)
        return nullptr;
    return &scene->objects[index];
}

const uint32_t* sprite_scene_background(const Image& background) {
    // This exact size and depth let copy_column index by SCREEN_WIDTH without further checks.
    if (background.width != SCREEN_WIDTH || background.height != SCREEN_HEIGHT ||
        background.bytesPerPixel != 4 || !background.pixels)
        return nullptr;
    return reinterpret_cast<const uint32_t*>(background.pixels);
}

static void copy_column(uint32_t* to, const uint32_t* from, int32_t column) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y)
        to[y * SCREEN_WIDTH + column] = from[y * SCREEN_WIDTH + column];
}

void sprite_scene_uncover_step(int32_t* bands, SpriteWave wave, uint32_t* backdrop,
                               const Image& background) {
    const bool fromLeft = wave == SpriteWave::FromLeft;
    // The shift makes band[-1] the seed from the left; from the right it is
    // band[SPRITE_BAND_COUNT].
    int32_t* band = fromLeft ? bands + 1 : bands;   // band[b] counts band b
    const int32_t towardSeed = fromLeft ? -1 : 1;
    // From the far edge toward the seed, so that no band sees its neighbour's new count.
    for (int32_t i = 0; i < SPRITE_BAND_COUNT; ++i) {
        const int32_t b = fromLeft ? SPRITE_BAND_COUNT - 1 - i : i;
        if (band[b + towardSeed] > 0)
            ++band[b];
    }
    const uint32_t* pixels = sprite_scene_background(background);
    if (!pixels)
        return;
    // Band 2 at count 3 copies column 8 * 2 + 3 - 1 = 18. Counts keep rising past 8, where nothing
    // more is copied.
    for (int32_t b = 0; b < SPRITE_BAND_COUNT; ++b)
        if (band[b] >= 1 && band[b] <= SPRITE_BAND_WIDTH)
            copy_column(backdrop, pixels, SPRITE_BAND_WIDTH * b + band[b] - 1);
}

// Callers must rule out tz >= -10 first, as the divisor reaches 0 at -9. With numerator 640 and tz
// -25, -640 / -16 gives 40.
int32_t sprite_scene_size(float tz, int32_t numerator, int32_t cap) {
    // For tz < -10 the divisor is below -1, so the quotient lies between 0 and numerator.
    const double size = -numerator / ((static_cast<double>(tz) + 10.0) - 1.0);
    const int32_t whole = static_cast<int32_t>(size);
    return whole > cap ? cap : whole;
}
