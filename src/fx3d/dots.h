#pragma once
// Dot-sprite scene: a spinning cloud of glowing dots with trails over a background that is
// uncovered column by column.
#include <cstdint>

// Loads the scene, sprite and background. Once, before the music starts.
void dots_init();
// Draws one frame; t is the milliseconds since the scene's first frame.
void dots_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos);
void dots_free();

struct Image;
struct Scene;
// Starts the scene on a scene, sprite and background that the caller made and keeps until
// dots_free_borrowed, in place of the files dots_init loads (made-up scenes for previews).
// The sprite's bytes are scaled in place, as dots_init scales those of the sprite it loads.
void dots_init_borrowed(const Scene& scene, Image& sprite, const Image& background);
// Ends a scene begun by dots_init_borrowed; the caller's records are left to the caller.
void dots_free_borrowed();
