/*
 * Draws a sliding, turning cloud of sprites over a backdrop, with fading trails. Loading fills the
 * scene and picture records; dots_start derives the backdrop, add tables and sprite cache from
 * them. Each frame settles the spin first, lets the elapsed steps turn the object and uncover the
 * backdrop, fades the old picture toward that backdrop, then adds the sprites on top.
 */
#include "fx3d/dots.h"

#include <cassert>
#include <cstdlib>

#include "fx3d/dots_local.h"
#include "fx3d/matrix.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_local.h"
#include "fx3d/sprite_scene.h"

static const char* const BACKGROUND_NAME = "gfx\\ilvant1b.jpg";
static const char* const SCENE_NAME = "gfx\\dotlin0.3ds";
static const char* const SPRITE_NAME = "gfx\\dotlin0.pcx";
static const char* const OBJECT_NAME = "Object01";

static const float CAMERA_TILT = 1.5707964f;   // a quarter turn about X: look down onto the object
static const float CAMERA_HEIGHT = -250.0f;
// Radians per step; only the Z turn is multiplied by dotsSpin, so only it reverses.
static const float SPIN_Z = 0.002f;
static const float SPIN_X = 0.0015f;
static const float SPIN_Y = 0.001f;
static const int32_t SPRITE_SCALE = 4;         // stored values 0..3 become add tables 0, 4, 8, 12
static const int32_t SIZE_NUMERATOR = 5000;
static const int32_t MAX_SIZE = 256;
static const int32_t SLIDE_MS = 15394;         // the cloud slides from (300, 190) to (-300, -190)
static const int32_t SLIDE_X = 300;
static const int32_t SLIDE_Y = 190;
static const uint32_t HALF_MASK = 0x00FEFEFEu;

static Image dotsBackground;
static uint32_t* dotsBackdrop;
static Scene dotsScene;
static Image dotsSpriteImage;
static uint8_t* dotsSprite;
static AddTables dotsAddTables;
static SpriteCache dotsCache;   // the sprite at the sizes drawn so far
static int32_t dotsObject;
static int32_t dotsStep;
static int32_t dotsNextFlip;
static float dotsSpin = 1.0f;
static bool dotsSparkle;
static int32_t dotsBands[SPRITE_BAND_COUNT + 1] = {1};

static void reset_counters() {
    sprite_scene_rewind(&dotsStep, dotsBands);
    dotsBands[0] = 1;   // the seed of the wave
    dotsNextFlip = 0;
    dotsSpin = 1.0f;
    dotsSparkle = false;
}

// The sprite must be an 8-bit 32 x 32 picture; any other draws nothing.
static uint8_t* usable_sprite(const Image& sprite) {
    if (sprite.width != SPRITE_SIDE || sprite.height != SPRITE_SIDE ||
        sprite.bytesPerPixel != 1 || !sprite.pixels)
        return nullptr;
    return sprite.pixels;
}

static void update_spin(int32_t songPos) {
    // Zero means no flip is planned yet. The result is the next multiple of 4 strictly above
    // songPos: 5 gives 8, and 8 gives 12.
    if (dotsNextFlip == 0)
        dotsNextFlip = (songPos + 4) & ~3;
    // At most one flip per call, so a jump is made up over later frames: with a flip due at 8,
    // position 17 flips on three calls in a row.
    if (songPos >= dotsNextFlip) {
        dotsSpin = dotsSpin > 0 ? -1.0f : 1.0f;
        dotsNextFlip += 4;
    }
}

static void run_step(int32_t n) {
    if (SceneObject* object = sprite_scene_object(&dotsScene, dotsObject)) {
        object->rotZ += dotsSpin * SPIN_Z;
        object->rotX += SPIN_X;
        object->rotY += SPIN_Y;
    }
    if (n % SPRITE_STEPS_PER_UNCOVER == 0)
        sprite_scene_uncover_step(dotsBands, SpriteWave::FromLeft, dotsBackdrop, dotsBackground);
}

// Each colour byte becomes half the backdrop's plus half its own, so old frames fade out.
static void blend_trails(uint32_t* frame) {
    // HALF_MASK clears each colour byte's lowest bit, so a carry lands in an empty bit and the
    // shift returns it to its own byte. Over a black backdrop 200 fades to 100, then 50. The
    // fourth byte becomes 0.
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i)
        frame[i] = ((dotsBackdrop[i] & HALF_MASK) + (frame[i] & HALF_MASK)) >> 1;
}

// Halfway, at t = 7697, the x offset is 300 - 7697 * 600 / 15394 = 0. The product is 64-bit
// because t * 600 leaves the int32 range after about an hour.
static int32_t slide(int32_t from, int32_t t) {
    return static_cast<int32_t>(from - int64_t(t) * (2 * from) / SLIDE_MS);
}

DotsAssets dots_assets() { return {&dotsScene, &dotsBackground, &dotsSpriteImage}; }

void dots_start() {
    assert(!dotsBackdrop && "dots started twice without dots_stop");
    // Zeroed, so trails fade to black until the background is uncovered there.
    dotsBackdrop = static_cast<uint32_t*>(std::calloc(SCREEN_PIXELS, sizeof(uint32_t)));
    dotsSprite = usable_sprite(dotsSpriteImage);
    // Scales the loaded picture's own bytes, not a copy.
    if (dotsSprite)
        for (int32_t i = 0; i < SPRITE_BYTES; ++i)
            dotsSprite[i] = static_cast<uint8_t>(dotsSprite[i] * SPRITE_SCALE);
    sprite_add_tables_build(&dotsAddTables);
    sprite_cache_init(&dotsCache, dotsSprite, SPRITE_SIDE, SPRITE_SIDE, &dotsAddTables);
    dotsObject = scene_find_object(&dotsScene, OBJECT_NAME);
    sprite_scene_place_camera(&dotsScene, CAMERA_TILT, CAMERA_HEIGHT);
    reset_counters();
}

void dots_stop() {
    sprite_cache_free(&dotsCache);
    sprite_add_tables_free(&dotsAddTables);
    std::free(dotsBackdrop);
    dotsBackdrop = nullptr;
    dotsSprite = nullptr;
    reset_counters();
}

// The pointers lead to live data; backdrop is valid only until dots_stop.
DotsState dots_state() {
    return {dotsStep, dotsNextFlip, dotsSpin, dotsSparkle, dotsObject, dotsBands, dotsBackdrop,
            dotsSprite};
}

void dots_init() {
    load_jpeg(BACKGROUND_NAME, &dotsBackground);
    scene_load(&dotsScene, SCENE_NAME);
    scene_prepare(&dotsScene);
    load_pcx(SPRITE_NAME, &dotsSpriteImage);
    dots_start();
}

void dots_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos) {
    assert(frameBuffer);
    assert(dotsBackdrop && "dots_frame before dots_init");
    update_spin(songPos);
    dotsSparkle = songPos % 4 == 0;
    sprite_scene_run_steps(&dotsStep, t, run_step);
    blend_trails(frameBuffer);
    dots_draw(frameBuffer, &dotsScene, slide(SLIDE_X, t), slide(SLIDE_Y, t));
}

void dots_draw(uint32_t* frame, Scene* scene, int32_t offsetX, int32_t offsetY) {
    assert(frame && scene);
    scene_transform(scene, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!scene->vertices)
        return;  // a scene file without vertices: nothing to draw
    for (int32_t i = 0; i < scene->vertexCount;) {
        const SceneVertex& v = scene->vertices[i];
        // The negated test also passes over a NaN depth.
        if (!(v.tz < SPRITE_NEAR_DEPTH)) {
            ++i;
            continue;
        }
        const int32_t size = sprite_scene_size(v.tz, SIZE_NUMERATOR, MAX_SIZE);
        if (size > 0)
            sprite_blit_cached(&dotsCache, v.sx + offsetX, v.sy + offsetY, size, 0, 0,
                               SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, SCREEN_WIDTH, frame,
                               dotsSparkle);
        // A vertex in front uses up its successor even when its size is 0. If only vertex 0 is
        // behind, the loop takes 1, 3, 5 and so on.
        i += 2;
    }
}

// Back to nothing: the records emptied as well as freed, so that what they counted is gone too.
void dots_free() {
    // Comes first because dotsSprite points into the picture that image_free releases below.
    dots_stop();
    image_free(&dotsBackground);
    scene_free(&dotsScene);
    image_free(&dotsSpriteImage);
    dotsBackground = Image{};
    dotsScene = Scene{};
    dotsSpriteImage = Image{};
}
