#include "fx3d/dots.h"

#include <cstdlib>

#include "fx3d/dots_local.h"
#include "fx3d/matrix.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_scene.h"

namespace {

const char* const kBackgroundName = "gfx\\ilvant1b.jpg";
const char* const kSceneName = "gfx\\dotlin0.3ds";
const char* const kSpriteName = "gfx\\dotlin0.pcx";
const char* const kObjectName = "Object01";

const float kCameraTilt = 1.5707964f;   // a quarter turn about X: look down onto the object
const float kCameraHeight = -250.0f;
const float kSpinZ = 0.002f;
const float kSpinX = 0.0015f;
const float kSpinY = 0.001f;
const int32_t kSpriteScale = 4;         // stored values 0..3 become add tables 0, 4, 8, 12
const int32_t kSizeNumerator = 5000;
const int32_t kMaxSize = 256;
const int32_t kSlideMs = 15394;         // the cloud slides from (300, 190) to (-300, -190)
const int32_t kSlideX = 300;
const int32_t kSlideY = 190;
const uint32_t kHalfMask = 0x00FEFEFEu;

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
int32_t dotsBands[kBandCount + 1] = {1};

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
    if (sprite.width != kSpriteSide || sprite.height != kSpriteSide ||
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
    for (int32_t k = kBandCount; k >= 1; --k)
        if (dotsBands[k - 1] > 0)
            ++dotsBands[k];
    const uint32_t* background = sprite_scene_background(dotsBackground);
    if (!background)
        return;
    for (int32_t k = 1; k <= kBandCount; ++k) {
        const int32_t m = dotsBands[k];
        if (m >= 1 && m <= kBandWidth)
            sprite_scene_copy_column(dotsBackdrop, background, kBandWidth * (k - 1) + (m - 1));
    }
}

void run_step(int32_t n) {
    if (SceneObject* object = turning_object()) {
        object->rotZ += dotsSpin * kSpinZ;
        object->rotX += kSpinX;
        object->rotY += kSpinY;
    }
    if (n % kStepsPerUncover == 0)
        uncover_step();
}

// Each colour byte becomes half the backdrop's plus half its own, so old frames fade out.
void blend_trails(uint32_t* frame) {
    for (int32_t i = 0; i < kFramePixels; ++i)
        frame[i] = ((dotsBackdrop[i] & kHalfMask) + (frame[i] & kHalfMask)) >> 1;
}

int32_t slide(int32_t from, int32_t t) {
    return static_cast<int32_t>(from - int64_t(t) * (2 * from) / kSlideMs);
}

}  // namespace

DotsAssets dots_assets() { return {&dotsScene, &dotsBackground, &dotsSpriteImage}; }

void dots_start() {
    dotsBackdrop = static_cast<uint32_t*>(std::calloc(kFramePixels, sizeof(uint32_t)));
    dotsSprite = usable_sprite(dotsSpriteImage);
    if (dotsSprite)
        for (int32_t i = 0; i < kSpriteBytes; ++i)
            dotsSprite[i] = static_cast<uint8_t>(dotsSprite[i] * kSpriteScale);
    sprite_add_tables_build(&dotsAddTables);
    sprite_cache_init(&dotsCache, dotsSprite, kSpriteSide, kSpriteSide, &dotsAddTables);
    dotsObject = scene_find_object(&dotsScene, kObjectName);
    sprite_scene_place_camera(&dotsScene, kCameraTilt, kCameraHeight);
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
    load_jpeg(kBackgroundName, &dotsBackground);
    scene_load(&dotsScene, kSceneName);
    scene_prepare(&dotsScene);
    load_pcx(kSpriteName, &dotsSpriteImage);
    dots_start();
}

void dots_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos) {
    if (!dotsBackdrop)  // not initialised
        return;
    update_spin(songPos);
    dotsSparkle = songPos % 4 == 0;
    sprite_scene_run_steps(&dotsStep, t, run_step);
    blend_trails(frameBuffer);
    dots_draw(frameBuffer, &dotsScene, slide(kSlideX, t), slide(kSlideY, t));
}

void dots_draw(uint32_t* frame, Scene* scene, int32_t offsetX, int32_t offsetY) {
    scene_transform(scene, kFrameWidth, kFrameHeight);
    if (!scene->vertices)
        return;
    for (int32_t i = 0; i < scene->vertexCount;) {
        const SceneVertex& v = scene->vertices[i];
        if (!(v.tz < kNearDepth)) {
            ++i;
            continue;
        }
        const int32_t size = sprite_scene_size(v.tz, kSizeNumerator, kMaxSize);
        if (size > 0)
            sprite_blit_cached(&dotsCache, v.sx + offsetX, v.sy + offsetY, size, 0, 0,
                               kFrameWidth - 1, kFrameHeight - 1, kFrameWidth, frame, dotsSparkle);
        i += 2;
    }
}

void dots_free() {
    dots_stop();
    image_free(&dotsBackground);
    scene_free(&dotsScene);
    image_free(&dotsSpriteImage);
}
