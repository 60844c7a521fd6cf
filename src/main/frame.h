#pragma once
// Drawing one frame of the production: the scene schedule by the music's order and row.
// The live loop and the offline renderer both call frame_draw, so they draw the same frames.
#include <cstdint>

#include "base/screen.h"
#include "image/image.h"

// The pictures that the driver draws itself.
struct DriverPictures {
    Image nameLogo;
    Image puzzlePicture;
    Image pieceMap;
    Image quitPicture;
};

// What the schedule keeps from frame to frame; all zero at the start of a run.
struct ScheduleState {
    int32_t dotsStart;      // now of the first dot-scene frame; 0 = not yet recorded
    int32_t wispStart;      // now of the first frame of order 5; 0 = not yet recorded
    int32_t slideStart;     // now of the last frame drawn at row 32 of order 2
    bool slideStarted;      // slideStart has been set
    bool quitShown;         // the quit picture has been drawn
};

struct FrameContext {
    uint32_t* frameBuffer;  // 320x200, never cleared between frames
    DriverPictures pictures;
    ScheduleState schedule;
};

// Draws the frame of (order, row) at now milliseconds since the music started into the locked
// surface (rows of 320 pixels, no gap). Returns true when the frame buffer was copied onto it.
bool frame_draw(FrameContext* context, uint32_t* surfacePixels, uint32_t order, uint32_t row, int32_t now);
