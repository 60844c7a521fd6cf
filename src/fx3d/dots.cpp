#include "fx3d/dots.h"

#include <cstdlib>

#include "fx3d/dots_local.h"
#include "fx3d/matrix.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_scene.h"

namespace {

const char* const BACKGROUND_NAME = "gfx\\ilvant1b.jpg";
const char* const SCENE_NAME = "gfx\\dotlin0.3ds";
const char* const SPRITE_NAME = "gfx\\dotlin0.pcx";
const char* const OBJECT_NAME = "Object01";

const float CAMERA_TILT = 1.5707964f;   // a quarter turn about X: look down onto the object
const float CAMERA_HEIGHT = -250.0f;
const float SPIN_Z = 0.002f;
const float SPIN_X = 0.0015f;
const float SPIN_Y = 0.001f;
const int32_t SPRITE_SCALE = 4;         // stored values 0..3 become add tables 0, 4, 8, 12
const int32_t SIZE_NUMERATOR = 5000;
const int32_t MAX_SIZE = 256;
const int32_t SLIDE_MS = 15394;         // the cloud slides from (300, 190) to (-300, -190)
const int32_t SLIDE_X = 300;
const int32_t SLIDE_Y = 190;
const uint32_t HALF_MASK = 0x00FEFEFEu;

Image dotsBackground;
uint32_t* dotsBackdrop;
Scene dotsScene;
Image dotsSpriteImage;
uint8_t* dotsSprite;
AddTables dotsAddTables;
SpriteCache dotsCache;   // the sprite at the sizes drawn so far
int32_t dotsObject;
int32_t dotsStep;
int32_t dotsNextFlip;
float dotsSpin = 1.0f;
bool dotsSparkle;
int32_t dotsBands[SPRITE_BAND_COUNT + 1] = {1};

void reset_counters() {
    dotsStep = 0;
    dotsNextFlip = 0;
    dotsSpin = 1.0f;
    dotsSparkle = false;
    for (int32_t& band : dotsBands)
        band = 0;
    dotsBands[0] = 1;
}

// The sprite must be an 8-bit 32 x 32 picture; any other draws nothing.
uint8_t* usable_sprite(const Image& sprite) {
    if (sprite.width != SPRITE_SIDE || sprite.height != SPRITE_SIDE ||
        sprite.bytesPerPixel != 1 || !sprite.pixels)
        return nullptr;
    return sprite.pixels;
}

SceneObject* turning_object() {
    if (dotsObject < 0 || dotsObject >= dotsScene.objectCount || !dotsScene.objects)
        return nullptr;
    return &dotsScene.objects[dotsObject];
}

void update_spin(int32_t songPos) {
    if (dotsNextFlip == 0)
        dotsNextFlip = (songPos + 4) & ~3;
    if (songPos >= dotsNextFlip) {
        dotsSpin = dotsSpin > 0 ? -1.0f : 1.0f;
        dotsNextFlip += 4;
    }
}

// The wave runs from the left: each band starts one step after its left neighbour.
void uncover_step() {
    for (int32_t k = SPRITE_BAND_COUNT; k >= 1; --k)
        if (dotsBands[k - 1] > 0)
            ++dotsBands[k];
    const uint32_t* background = sprite_scene_background(dotsBackground);
    if (!background)
        return;
    for (int32_t k = 1; k <= SPRITE_BAND_COUNT; ++k) {
        const int32_t m = dotsBands[k];
        if (m >= 1 && m <= SPRITE_BAND_WIDTH)
            sprite_scene_copy_column(dotsBackdrop, background,
                                     SPRITE_BAND_WIDTH * (k - 1) + (m - 1));
    }
}

void run_step(int32_t n) {
    if (SceneObject* object = turning_object()) {
        object->rotZ += dotsSpin * SPIN_Z;
        object->rotX += SPIN_X;
        object->rotY += SPIN_Y;
    }
    if (n % SPRITE_STEPS_PER_UNCOVER == 0)
        uncover_step();
}

// Each colour byte becomes half the backdrop's plus half its own, so old frames fade out.
void blend_trails(uint32_t* frame) {
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i)
        frame[i] = ((dotsBackdrop[i] & HALF_MASK) + (frame[i] & HALF_MASK)) >> 1;
}

int32_t slide(int32_t from, int32_t t) {
    return static_cast<int32_t>(from - int64_t(t) * (2 * from) / SLIDE_MS);
}

}  // namespace

DotsAssets dots_assets() { return {&dotsScene, &dotsBackground, &dotsSpriteImage}; }

void dots_start() {
    dotsBackdrop = static_cast<uint32_t*>(std::calloc(SCREEN_PIXELS, sizeof(uint32_t)));
    dotsSprite = usable_sprite(dotsSpriteImage);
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
    if (!dotsBackdrop)  // not initialised
        return;
    update_spin(songPos);
    dotsSparkle = songPos % 4 == 0;
    sprite_scene_run_steps(&dotsStep, t, run_step);
    blend_trails(frameBuffer);
    dots_draw(frameBuffer, &dotsScene, slide(SLIDE_X, t), slide(SLIDE_Y, t));
}

void dots_draw(uint32_t* frame, Scene* scene, int32_t offsetX, int32_t offsetY) {
    scene_transform(scene, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!scene->vertices)
        return;
    for (int32_t i = 0; i < scene->vertexCount;) {
        const SceneVertex& v = scene->vertices[i];
        if (!(v.tz < SPRITE_NEAR_DEPTH)) {
            ++i;
            continue;
        }
        const int32_t size = sprite_scene_size(v.tz, SIZE_NUMERATOR, MAX_SIZE);
        if (size > 0)
            sprite_blit_cached(&dotsCache, v.sx + offsetX, v.sy + offsetY, size, 0, 0,
                               SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, SCREEN_WIDTH, frame,
                               dotsSparkle);
        i += 2;
    }
}

void dots_free() {
    dots_stop();
    image_free(&dotsBackground);
    scene_free(&dotsScene);
    image_free(&dotsSpriteImage);
}

void dots_init_borrowed(const Scene& scene, Image& sprite, const Image& background) {
    dotsScene = scene;
    dotsSpriteImage = sprite;
    dotsBackground = background;
    dots_start();
}

void dots_free_borrowed() {
    dots_stop();
    dotsScene = Scene{};
    dotsSpriteImage = Image{};
    dotsBackground = Image{};
}
