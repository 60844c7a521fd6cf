#pragma once
// Voxel landscape: a relief relit every frame, drawn front to back with a palette cross-fade.
#include <cstdint>

// Loads the height map and palettes, builds the tables and puts the flight and the fade at
// their start, so that a start-up after a cleanup starts from nothing. Before the music starts.
void voxel_init();
// Draws one landscape frame into the 320x200 frame buffer; t is the music time divided by 12.
void voxel_frame(uint32_t* frameBuffer, int32_t t);
// The tables live until the process ends; nothing to release.
void voxel_free();
