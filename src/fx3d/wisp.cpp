#include "fx3d/wisp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fx3d/matrix.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_scene.h"
#include "fx3d/wisp_local.h"

namespace {

const char* const kSceneName = "gfx\\wisp0.3ds";
const char* const kSpriteName = "gfx\\wisp0.pcx";
const char* const kBackgroundName = "gfx\\sigilbk.jpg";
const char* const kObjectName = "Object01";

const float kCameraTilt = 1.5707964f;   // a quarter turn about X
const float kCameraStart = 200.0f;      // the camera draws back from here while above 0
const float kCameraStep = 0.05f;
const float kTurnZ = 0.0006659663f;
const float kTurnX = 0.00037433332f;
const float kTurnY = 0.00051081734f;
const int32_t kSizeNumerator = 2500;
const int32_t kMaxSize = 96;
const double kSwayAmplitude = 20.0;
const double kPi = 3.14159265358979323846;

Scene wispScene;
uint8_t* wispSprite;
AddTables wispAddTables;
SpriteCache wispCache;   // the sprite at the sizes drawn so far
int32_t wispObject;
Image wispBackground;
uint32_t* wispBackdrop;
int32_t wispStep;
int32_t wispBands[kBandCount + 1];
int32_t wispClock;

void reset_counters() {
    wispStep = 0;
    wispClock = 0;
    for (int32_t& band : wispBands)
        band = 0;
}

SceneObject* turning_object() {
    if (wispObject < 0 || wispObject >= wispScene.objectCount || !wispScene.objects)
        return nullptr;
    return &wispScene.objects[wispObject];
}

// The wave runs from the right: each band starts one step after its right neighbour.
void uncover_step() {
    for (int32_t k = 0; k < kBandCount; ++k)
        if (wispBands[k + 1] > 0)
            ++wispBands[k];
    const uint32_t* background = sprite_scene_background(wispBackground);
    if (!background)
        return;
    for (int32_t k = 0; k < kBandCount; ++k) {
        const int32_t m = wispBands[k];
        if (m >= 1 && m <= kBandWidth)
            sprite_scene_copy_column(wispBackdrop, background, kBandWidth * k + (m - 1));
    }
}

void run_step(int32_t n) {
    if (SceneObject* object = turning_object()) {
        object->rotZ += kTurnZ;
        object->rotX += kTurnX;
        object->rotY += kTurnY;
    }
    if (wispScene.transY > 0.0f)
        wispScene.transY -= kCameraStep;
    if (n % kStepsPerUncover == 0)
        uncover_step();
}

}  // namespace

WispAssets wisp_assets() { return {&wispScene, &wispBackground}; }

void wisp_start() {
    // Cleared, so that a missing sprite picture draws nothing.
    wispSprite = static_cast<uint8_t*>(std::calloc(kSpriteBytes, 1));
    sprite_add_tables_build(&wispAddTables);
    sprite_cache_init(&wispCache, wispSprite, kSpriteSide, kSpriteSide, &wispAddTables);
    wispObject = scene_find_object(&wispScene, kObjectName);
    sprite_scene_place_camera(&wispScene, kCameraTilt, kCameraStart);
    wispBackdrop = static_cast<uint32_t*>(std::calloc(kFramePixels, sizeof(uint32_t)));
    reset_counters();
}

void wisp_stop() {
    sprite_cache_free(&wispCache);
    sprite_add_tables_free(&wispAddTables);
    std::free(wispSprite);
    wispSprite = nullptr;
    std::free(wispBackdrop);
    wispBackdrop = nullptr;
    reset_counters();
}

WispState wisp_state() {
    return {wispStep, wispClock, wispObject, wispBands, wispBackdrop, wispSprite};
}

void wisp_init() {
    scene_load(&wispScene, kSceneName);
    scene_prepare(&wispScene);
    wisp_start();
    load_pcx_raw(wispSprite, kSpriteName, kSpriteBytes);
    load_jpeg(kBackgroundName, &wispBackground);
}

void wisp_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos) {
    if (!wispBackdrop)  // not initialised
        return;
    wispBands[kBandCount] = 1;
    if (wispStep == 0) {
        wispStep = t;
        std::memcpy(wispBackdrop, frameBuffer, kFramePixels * sizeof(uint32_t));
    }
    std::memcpy(frameBuffer, wispBackdrop, kFramePixels * sizeof(uint32_t));
    sprite_scene_run_steps(&wispStep, t, run_step);
    wisp_draw(frameBuffer, &wispScene);
}

int32_t wisp_sway(int32_t phase) {
    return static_cast<int32_t>(kSwayAmplitude * std::cos(phase * kPi / 75.0) *
                                std::sin(phase * kPi / 60.0));
}

void wisp_draw(uint32_t* frame, Scene* scene) {
    int32_t sway[kFrameHeight];
    ++wispClock;
    for (int32_t r = 0; r < kFrameHeight; ++r)
        sway[r] = wisp_sway(wispClock + r);
    scene_transform(scene, kFrameWidth, kFrameHeight);
    if (!scene->vertices)
        return;
    for (int32_t i = 0; i < scene->vertexCount; ++i) {
        const SceneVertex& v = scene->vertices[i];
        if (!(v.tz < kNearDepth))
            continue;
        int32_t x = v.sx;
        if (v.sy >= 0 && v.sy < kFrameHeight)
            x += sway[v.sy];
        const int32_t size = sprite_scene_size(v.tz, kSizeNumerator, kMaxSize);
        if (size > 0)
            sprite_blit_cached(&wispCache, x, v.sy, size, 0, 0, kFrameWidth - 1,
                               kFrameHeight - 1, kFrameWidth, frame, false);
    }
}

void wisp_free() {
    wisp_stop();
    image_free(&wispBackground);
    scene_free(&wispScene);
}
