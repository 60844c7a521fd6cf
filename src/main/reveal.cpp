#include "main/reveal.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "image/image.h"
#include "main/reveal_local.h"

static int8_t stepRows[REVEAL_STEP_COUNT];
static int32_t pieceStep = 0;

// Pieces 1 to 16 are shown; steps 1 to 16 place them and steps 17 to 32 remove them again.
static const int32_t SHOWN_PIECES = 16;
// The row of order 0 from which a step removes instead of places.
static const int32_t REMOVE_FROM_ROW = 32;

void reveal_init() {
    // A beat on rows 0, 2, 3 and 6 of every group of eight; the final 64 is never reached.
    static const int8_t beat[4] = {0, 2, 3, 6};
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t b = 0; b < 4; ++b)
            stepRows[j * 4 + b] = int8_t(j * 8 + beat[b]);
    stepRows[REVEAL_STEP_COUNT - 1] = 64;
    pieceStep = 0;
}

int32_t reveal_step_row(int32_t index) {
    assert(index >= 0 && index < REVEAL_STEP_COUNT);
    return stepRows[index];
}
int32_t reveal_piece_step() { return pieceStep; }

static bool is_usable(const Image* image, int32_t bytesPerPixel) {
    return image && image->pixels && image->bytesPerPixel == bytesPerPixel &&
           image->width > 0 && image->height > 0;
}

// Writes every band pixel of the map whose piece number is piece: the picture's pixel at the
// same place, or black when picture is null. The map and the picture are read by (x, y) with
// their own widths, so a map or picture of another size only draws where map, picture and
// surface all have the pixel.
static void draw_piece(uint32_t* surface, const Image* pieceMap, int32_t piece,
                       const Image* picture) {
    if (piece < 0 || piece > 255)
        return;  // no map byte can hold it
    const int32_t mapWidth = pieceMap->width;
    int32_t bandEnd = std::min(pieceMap->height - REVEAL_BAND_MARGIN, SCREEN_HEIGHT);
    int32_t columns = std::min(mapWidth, SCREEN_WIDTH);
    if (picture) {
        bandEnd = std::min(bandEnd, picture->height);
        columns = std::min(columns, picture->width);
    }
    for (int32_t y = REVEAL_BAND_MARGIN; y < bandEnd; ++y) {
        const uint8_t* mapRow = pieceMap->pixels + size_t(y) * size_t(mapWidth);
        uint32_t* surfaceRow = surface + size_t(y) * SCREEN_WIDTH;
        const uint8_t* pictureRow =
            picture ? picture->pixels + size_t(y) * size_t(picture->width) * 4 : nullptr;
        for (int32_t x = 0; x < columns; ++x) {
            if (mapRow[x] != piece)
                continue;
            if (pictureRow)
                std::memcpy(&surfaceRow[x], pictureRow + size_t(x) * 4, 4);
            else
                surfaceRow[x] = 0;
        }
    }
}

void reveal_step(uint32_t* surfacePixels, int32_t songPos, int32_t row,
                 const Image* pieceMap, const Image* picture) {
    assert(surfacePixels);
    // The last entry is the end of the table: an order 0 longer than 64 rows fires no more.
    if (pieceStep >= REVEAL_STEP_COUNT - 1 || songPos < stepRows[pieceStep])
        return;
    const int32_t s = ++pieceStep;
    if (!is_usable(pieceMap, 1))
        return;  // a missing or unusable map: an empty band, and the step only counts
    if (row < REMOVE_FROM_ROW) {
        if (is_usable(picture, 4))
            draw_piece(surfacePixels, pieceMap, s, picture);
    } else {
        draw_piece(surfacePixels, pieceMap, s - SHOWN_PIECES, nullptr);
    }
}
