#pragma once
// Helpers that the dot-sprite and wisp scenes share: the step counter, the turning object, the
// uncovering of background columns and the sprite size rule.
#include <cstdint>

#include "base/screen.h"
#include "image/image.h"
#include "scene3ds/scene.h"

const int32_t SPRITE_SIDE = 32;
const int32_t SPRITE_BYTES = SPRITE_SIDE * SPRITE_SIDE;
const int32_t SPRITE_BAND_COUNT = 40;         // bands of 8 columns uncovered one column per step
const int32_t SPRITE_BAND_WIDTH = 8;
const int32_t SPRITE_STEPS_PER_UNCOVER = 60;  // one uncovering step every 60 one-millisecond steps
const float SPRITE_NEAR_DEPTH = -10.0f;       // vertices are drawn only in front of this depth

// Back to the start: the step counter at 0 (not started) and all SPRITE_BAND_COUNT + 1 band
// counters at 0.
void sprite_scene_rewind(int32_t* step, int32_t* bands);

// Runs step(n) once for each n from the stored counter + 1 up to t and leaves the counter at
// max(stored, t) + 1. A counter of 0 means not started: it first becomes t, so no step runs.
void sprite_scene_run_steps(int32_t* counter, int32_t t, void (*step)(int32_t n));

// Sets the camera turned by tilt about X, unturned about Y and Z, at height on Y over the
// origin.
void sprite_scene_place_camera(Scene* scene, float tilt, float height);

// The object at index, or null when the scene has none there.
SceneObject* sprite_scene_object(Scene* scene, int32_t index);

// The background's pixels when it is the 320 x 200 32-bit picture the scenes need, else null.
const uint32_t* sprite_scene_background(const Image& background);

// The edge the uncovering wave starts from. bands holds SPRITE_BAND_COUNT + 1 counters: from
// the left, the seed is counter 0 and band b (columns 8b to 8b + 7) is counter b + 1; from the
// right, band b is counter b and the seed is the last counter.
enum class SpriteWave { FromLeft, FromRight };
// One uncovering step: every band whose neighbour toward the seed has started counts one on
// (each seeing its neighbour's count from before the step, so the wave moves a band a step), and
// each band whose count is 1 to 8 copies its column count - 1 from the background into the
// backdrop. A background that sprite_scene_background refuses copies nothing.
void sprite_scene_uncover_step(int32_t* bands, SpriteWave wave, uint32_t* backdrop,
                               const Image& background);

// The sprite size for a vertex at depth tz < -10: numerator / (1 - (tz + 10)) truncated,
// at most cap.
int32_t sprite_scene_size(float tz, int32_t numerator, int32_t cap);
