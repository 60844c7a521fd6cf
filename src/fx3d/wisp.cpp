/*
 * Draws a swarm of sprites, one for each scene vertex in front of the viewer, over a backdrop that
 * starts as the last picture on screen and is gradually replaced by the background image.
 * wisp_init loads the assets around wisp_start, which makes the working buffers; wisp_frame then
 * restores the backdrop, runs the steps due by time t and hands over to wisp_draw. Turning, camera
 * and uncovering advance by steps of time, whereas the sway advances once per drawn frame. All
 * state is static, so there is one wisp scene at a time, and wisp_stop must come before another
 * start.
 */
#include "fx3d/wisp.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fx3d/matrix.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_local.h"
#include "fx3d/sprite_scene.h"
#include "fx3d/wisp_local.h"

static const char* const SCENE_NAME = "gfx\\wisp0.3ds";
static const char* const SPRITE_NAME = "gfx\\wisp0.pcx";
static const char* const BACKGROUND_NAME = "gfx\\sigilbk.jpg";
static const char* const OBJECT_NAME = "Object01";

static const float CAMERA_TILT = 1.5707964f;   // a quarter turn about X
static const float CAMERA_START = 200.0f;      // the camera draws back from here while above 0
// From 200 at 0.05 a step, the camera's move lasts about 4000 steps.
static const float CAMERA_STEP = 0.05f;
static const float TURN_Z = 0.0006659663f;
static const float TURN_X = 0.00037433332f;
static const float TURN_Y = 0.00051081734f;
static const int32_t SIZE_NUMERATOR = 2500;
static const int32_t MAX_SIZE = 96;
static const double SWAY_AMPLITUDE = 20.0;
static const double PI = 3.14159265358979323846;

static Scene wispScene;
static uint8_t* wispSprite;
static AddTables wispAddTables;
static SpriteCache wispCache;   // the sprite at the sizes drawn so far
static int32_t wispObject;
static Image wispBackground;
static uint32_t* wispBackdrop;
static int32_t wispStep;
static int32_t wispBands[SPRITE_BAND_COUNT + 1];
static int32_t wispClock;
static int32_t wispSway[SCREEN_HEIGHT];   // the sway of each row at wispSwayClock
static int32_t wispSwayClock;             // 0: none worked out yet

static void reset_counters() {
    // A step of 0 also makes the next wisp_frame capture a new backdrop.
    sprite_scene_rewind(&wispStep, wispBands);
    wispClock = 0;
    wispSwayClock = 0;
    std::memset(wispSway, 0, sizeof wispSway);
}

static void run_step(int32_t n) {
    // Without the named object only the turning is lost; the camera and the uncovering go on.
    if (SceneObject* object = sprite_scene_object(&wispScene, wispObject)) {
        object->rotZ += TURN_Z;
        object->rotX += TURN_X;
        object->rotY += TURN_Y;
    }
    if (wispScene.transY > 0.0f)
        wispScene.transY -= CAMERA_STEP;
    // The uncovering works on the backdrop, not on the frame, so what it has revealed is still
    // there in later frames.
    if (n % SPRITE_STEPS_PER_UNCOVER == 0)
        sprite_scene_uncover_step(wispBands, SpriteWave::FromRight, wispBackdrop, wispBackground);
}

WispAssets wisp_assets() { return {&wispScene, &wispBackground}; }

void wisp_start() {
    // A non-null backdrop is the mark of a started scene; a second start would lose the buffers of
    // the first.
    assert(!wispBackdrop && "wisp started twice without wisp_stop");
    // Cleared, so that a missing sprite picture draws nothing.
    wispSprite = static_cast<uint8_t*>(std::calloc(SPRITE_BYTES, 1));
    sprite_add_tables_build(&wispAddTables);
    // The cache is given the buffer while it is still blank; wisp_init writes the picture into the
    // same memory before the first frame.
    sprite_cache_init(&wispCache, wispSprite, SPRITE_SIDE, SPRITE_SIDE, &wispAddTables);
    wispObject = scene_find_object(&wispScene, OBJECT_NAME);
    sprite_scene_place_camera(&wispScene, CAMERA_TILT, CAMERA_START);
    wispBackdrop = static_cast<uint32_t*>(std::calloc(SCREEN_PIXELS, sizeof(uint32_t)));
    reset_counters();
}

void wisp_stop() {
    // The cache goes first, since it was set up with the tables and the sprite freed below.
    sprite_cache_free(&wispCache);
    sprite_add_tables_free(&wispAddTables);
    std::free(wispSprite);
    wispSprite = nullptr;
    std::free(wispBackdrop);
    wispBackdrop = nullptr;
    reset_counters();
}

WispState wisp_state() {
    // The numbers are a snapshot, but the pointers lead to the live buffers: backdrop and sprite
    // dangle after wisp_stop.
    return {wispStep, wispClock, wispObject, wispBands, wispBackdrop, wispSprite};
}

void wisp_init() {
    scene_load(&wispScene, SCENE_NAME);
    scene_prepare(&wispScene);
    // Must follow the scene load, because it looks up the object and poses the camera in that
    // scene, and precede the sprite load, which needs the buffer allocated here.
    wisp_start();
    load_pcx_raw(wispSprite, SPRITE_NAME, SPRITE_BYTES);
    load_jpeg(BACKGROUND_NAME, &wispBackground);
}

void wisp_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos) {
    assert(frameBuffer);
    assert(wispBackdrop && "wisp_frame before wisp_init");
    // Set before the steps run, since they pass the bands to the uncovering.
    wispBands[SPRITE_BAND_COUNT] = 1;
    if (wispStep == 0) {
        wispStep = t;
        std::memcpy(wispBackdrop, frameBuffer, SCREEN_PIXELS * sizeof(uint32_t));
    }
    // Starting from the backdrop wipes out the sprites of the frame before, which are never drawn
    // into it.
    std::memcpy(frameBuffer, wispBackdrop, SCREEN_PIXELS * sizeof(uint32_t));
    sprite_scene_run_steps(&wispStep, t, run_step);
    wisp_draw(frameBuffer, &wispScene);
}

int32_t wisp_sway(int32_t phase) {
    // The factors repeat every 150 and 120 phases, the product every 600. The cast drops the
    // fraction towards zero: phase 30 gives 20 * 0.309 * 1 = 6.18, so 6 pixels.
    return static_cast<int32_t>(SWAY_AMPLITUDE * std::cos(phase * PI / 75.0) *
                                std::sin(phase * PI / 60.0));
}

// Row r sways by wisp_sway(clock + r). A frame later each row has the value its lower
// neighbour had, so only the last row is worked out anew.
static void update_sway() {
    // The shift holds only for a clock exactly one further on. From clock 5 to 6, row 0 needs the
    // sway of phase 6, which row 1 already has.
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
    assert(frame && scene);
    // Counted before the sway is worked out, so the first clock is 1 and 0 stays free to mean an
    // empty table.
    ++wispClock;
    update_sway();
    scene_transform(scene, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!scene->vertices)
        return;  // a scene file without vertices: nothing to draw
    for (int32_t i = 0; i < scene->vertexCount; ++i) {
        const SceneVertex& v = scene->vertices[i];
        // Put as a negation so that a depth that is not a number is skipped too.
        if (!(v.tz < SPRITE_NEAR_DEPTH))
            continue;
        int32_t x = v.sx;
        // The check guards the table index only; a sprite centred above or below the screen is
        // still passed on, unswayed, as its edge may reach into view.
        if (v.sy >= 0 && v.sy < SCREEN_HEIGHT)
            x += wispSway[v.sy];
        const int32_t size = sprite_scene_size(v.tz, SIZE_NUMERATOR, MAX_SIZE);
        if (size > 0)
            sprite_blit_cached(&wispCache, x, v.sy, size, 0, 0, SCREEN_WIDTH - 1,
                               SCREEN_HEIGHT - 1, SCREEN_WIDTH, frame, false);
    }
}

// Back to nothing: the records emptied as well as freed, so that what they counted is gone too.
void wisp_free() {
    wisp_stop();
    image_free(&wispBackground);
    scene_free(&wispScene);
    // image_free leaves the width and height standing; this clears them.
    wispBackground = Image{};
    wispScene = Scene{};
}
