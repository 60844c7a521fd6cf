#include "fx3d/wisp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fx3d/matrix.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_scene.h"
#include "fx3d/wisp_local.h"

namespace {

const char* const SCENE_NAME = "gfx\\wisp0.3ds";
const char* const SPRITE_NAME = "gfx\\wisp0.pcx";
const char* const BACKGROUND_NAME = "gfx\\sigilbk.jpg";
const char* const OBJECT_NAME = "Object01";

const float CAMERA_TILT = 1.5707964f;   // a quarter turn about X
const float CAMERA_START = 200.0f;      // the camera draws back from here while above 0
const float CAMERA_STEP = 0.05f;
const float TURN_Z = 0.0006659663f;
const float TURN_X = 0.00037433332f;
const float TURN_Y = 0.00051081734f;
const int32_t SIZE_NUMERATOR = 2500;
const int32_t MAX_SIZE = 96;
const double SWAY_AMPLITUDE = 20.0;
const double PI = 3.14159265358979323846;

Scene wispScene;
uint8_t* wispSprite;
AddTables wispAddTables;
SpriteCache wispCache;   // the sprite at the sizes drawn so far
int32_t wispObject;
Image wispBackground;
uint32_t* wispBackdrop;
int32_t wispStep;
int32_t wispBands[SPRITE_BAND_COUNT + 1];
int32_t wispClock;
int32_t wispSway[SCREEN_HEIGHT];   // the sway of each row at wispSwayClock
int32_t wispSwayClock;             // 0: none worked out yet

void reset_counters() {
    wispStep = 0;
    wispClock = 0;
    wispSwayClock = 0;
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
    for (int32_t k = 0; k < SPRITE_BAND_COUNT; ++k)
        if (wispBands[k + 1] > 0)
            ++wispBands[k];
    const uint32_t* background = sprite_scene_background(wispBackground);
    if (!background)
        return;
    for (int32_t k = 0; k < SPRITE_BAND_COUNT; ++k) {
        const int32_t m = wispBands[k];
        if (m >= 1 && m <= SPRITE_BAND_WIDTH)
            sprite_scene_copy_column(wispBackdrop, background, SPRITE_BAND_WIDTH * k + (m - 1));
    }
}

void run_step(int32_t n) {
    if (SceneObject* object = turning_object()) {
        object->rotZ += TURN_Z;
        object->rotX += TURN_X;
        object->rotY += TURN_Y;
    }
    if (wispScene.transY > 0.0f)
        wispScene.transY -= CAMERA_STEP;
    if (n % SPRITE_STEPS_PER_UNCOVER == 0)
        uncover_step();
}

}  // namespace

WispAssets wisp_assets() { return {&wispScene, &wispBackground}; }

void wisp_start() {
    // Cleared, so that a missing sprite picture draws nothing.
    wispSprite = static_cast<uint8_t*>(std::calloc(SPRITE_BYTES, 1));
    sprite_add_tables_build(&wispAddTables);
    sprite_cache_init(&wispCache, wispSprite, SPRITE_SIDE, SPRITE_SIDE, &wispAddTables);
    wispObject = scene_find_object(&wispScene, OBJECT_NAME);
    sprite_scene_place_camera(&wispScene, CAMERA_TILT, CAMERA_START);
    wispBackdrop = static_cast<uint32_t*>(std::calloc(SCREEN_PIXELS, sizeof(uint32_t)));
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
    scene_load(&wispScene, SCENE_NAME);
    scene_prepare(&wispScene);
    wisp_start();
    load_pcx_raw(wispSprite, SPRITE_NAME, SPRITE_BYTES);
    load_jpeg(BACKGROUND_NAME, &wispBackground);
}

void wisp_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos) {
    if (!wispBackdrop)  // not initialised
        return;
    wispBands[SPRITE_BAND_COUNT] = 1;
    if (wispStep == 0) {
        wispStep = t;
        std::memcpy(wispBackdrop, frameBuffer, SCREEN_PIXELS * sizeof(uint32_t));
    }
    std::memcpy(frameBuffer, wispBackdrop, SCREEN_PIXELS * sizeof(uint32_t));
    sprite_scene_run_steps(&wispStep, t, run_step);
    wisp_draw(frameBuffer, &wispScene);
}

int32_t wisp_sway(int32_t phase) {
    return static_cast<int32_t>(SWAY_AMPLITUDE * std::cos(phase * PI / 75.0) *
                                std::sin(phase * PI / 60.0));
}

// Row r sways by wisp_sway(clock + r). A frame later each row has the value its lower
// neighbour had, so only the last row is worked out anew.
static void update_sway() {
    if (wispSwayClock != 0 && wispClock == wispSwayClock + 1) {
        std::memmove(wispSway, wispSway + 1, (SCREEN_HEIGHT - 1) * sizeof(int32_t));
        wispSway[SCREEN_HEIGHT - 1] = wisp_sway(wispClock + SCREEN_HEIGHT - 1);
    } else {
        for (int32_t r = 0; r < SCREEN_HEIGHT; ++r)
            wispSway[r] = wisp_sway(wispClock + r);
    }
    wispSwayClock = wispClock;
}

void wisp_draw(uint32_t* frame, Scene* scene) {
    ++wispClock;
    update_sway();
    scene_transform(scene, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!scene->vertices)
        return;
    for (int32_t i = 0; i < scene->vertexCount; ++i) {
        const SceneVertex& v = scene->vertices[i];
        if (!(v.tz < SPRITE_NEAR_DEPTH))
            continue;
        int32_t x = v.sx;
        if (v.sy >= 0 && v.sy < SCREEN_HEIGHT)
            x += wispSway[v.sy];
        const int32_t size = sprite_scene_size(v.tz, SIZE_NUMERATOR, MAX_SIZE);
        if (size > 0)
            sprite_blit_cached(&wispCache, x, v.sy, size, 0, 0, SCREEN_WIDTH - 1,
                               SCREEN_HEIGHT - 1, SCREEN_WIDTH, frame, false);
    }
}

void wisp_free() {
    wisp_stop();
    image_free(&wispBackground);
    scene_free(&wispScene);
}

void wisp_init_borrowed(const Scene& scene, const uint8_t* sprite, const Image& background) {
    wispScene = scene;
    wispBackground = background;
    wisp_start();
    std::memcpy(wispSprite, sprite, SPRITE_BYTES);
}

void wisp_free_borrowed() {
    wisp_stop();
    wispScene = Scene{};
    wispBackground = Image{};
}
