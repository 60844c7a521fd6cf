/*
 * Starts and stops the two sprite scenes on the caller's records, by filling the asset slots
 * before the scene's start call and emptying them after its stop.
 */
#include "fx3d/sprite_preview.h"

#include <cstring>

#include "fx3d/dots_local.h"
#include "fx3d/sprite_scene.h"
#include "fx3d/wisp_local.h"

void dots_init_borrowed(const Scene& scene, Image& sprite, const Image& background) {
    const DotsAssets assets = dots_assets();
    *assets.scene = scene;
    *assets.sprite = sprite;
    *assets.background = background;
    dots_start();
}

void dots_free_borrowed() {
    // The scene stops while its records are still in place; only then do empty ones replace them,
    // dropping the borrowed contents.
    dots_stop();
    const DotsAssets assets = dots_assets();
    *assets.scene = Scene{};
    *assets.sprite = Image{};
    *assets.background = Image{};
}

void wisp_init_borrowed(const Scene& scene, const uint8_t* sprite, const Image& background) {
    const WispAssets assets = wisp_assets();
    *assets.scene = scene;
    *assets.background = background;
    wisp_start();
    std::memcpy(wisp_state().sprite, sprite, SPRITE_BYTES);
}

void wisp_free_borrowed() {
    wisp_stop();
    const WispAssets assets = wisp_assets();
    *assets.scene = Scene{};
    *assets.background = Image{};
}
