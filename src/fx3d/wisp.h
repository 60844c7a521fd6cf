#pragma once
// Wisp scene: a swaying swarm of soft sprites over a background that replaces the last picture.
#include <cstdint>

// Loads the scene, sprite and background. Once, before the music starts.
void wisp_init();
// Draws one frame; t is the milliseconds since the first frame of order 5.
void wisp_frame(uint32_t* frameBuffer, int32_t t, int32_t songPos);
void wisp_free();

struct Image;
struct Scene;
// Starts the scene on a scene, 32 x 32 sprite bytes and a background that the caller made and
// keeps until wisp_free_borrowed, in place of the files wisp_init loads (made-up scenes for
// previews).
void wisp_init_borrowed(const Scene& scene, const uint8_t* sprite, const Image& background);
// Ends a scene begun by wisp_init_borrowed; the caller's records are left to the caller.
void wisp_free_borrowed();
