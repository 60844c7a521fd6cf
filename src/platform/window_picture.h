#pragma once
// The window's picture made on the processor, for displays without a graphics processor: the
// same picture the renderer path shows (each frame pixel repeated a whole number of times
// across and down, then smoothed bilinearly to the letterbox), at about the cost of one pass
// over the window's pixels.
#include <cstdint>
#include <vector>

// Where one window column (or row) samples the enlarged frame: between frame pixels first and
// second, with weight 0..256 on second (0: first alone).
struct PictureTap {
    int first;
    int second;
    uint32_t weight;
};

struct WindowPicture {
    int frameWidth, frameHeight;
    int width, height;                  // the letterbox in the window, in pixels
    std::vector<PictureTap> columns;    // one per letterbox column
    std::vector<PictureTap> rows;       // one per letterbox row
    std::vector<uint32_t> wideRows;     // each frame row at the letterbox's width
};

// Plans a picture of width x height from a frame repeated repeatX times across and repeatY times
// down (the enlarged frame the smoothing starts from).
void window_picture_plan(WindowPicture* picture, int frameWidth, int frameHeight, int repeatX, int repeatY,
                         int width, int height);
// Draws the frame (rows of frameWidth pixels, 0x00RRGGBB) into out, rows pitch pixels apart.
void window_picture_draw(WindowPicture* picture, const uint32_t* frame, uint32_t* out, int pitch);
