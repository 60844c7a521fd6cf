#pragma once
// The two sprite scenes started on records that the caller made, in place of the files their
// initialisers load: made-up scenes for previews. Between start and stop the scene's frame
// function draws as it does after its initialiser.
#include <cstdint>

struct Image;
struct Scene;

// The dot-sprite scene on a scene, sprite picture and background that the caller keeps until
// dots_free_borrowed. The sprite's bytes are scaled in place, as dots_init scales those of the
// sprite it loads.
void dots_init_borrowed(const Scene& scene, Image& sprite, const Image& background);
// Ends a scene begun by dots_init_borrowed; the caller's records are left to the caller.
void dots_free_borrowed();

// The wisp scene on a scene, 32 x 32 sprite bytes (copied) and a background that the caller
// keeps until wisp_free_borrowed.
void wisp_init_borrowed(const Scene& scene, const uint8_t* sprite, const Image& background);
// Ends a scene begun by wisp_init_borrowed; the caller's records are left to the caller.
void wisp_free_borrowed();
