/*
 * Draws one frame for a given music position and time. The order number picks the effect: 0 the
 * reveal, 1 and 2 the voxels with the name logo, 3 and 4 the dots, 5 to 9 the wisp, joined by the
 * overlay from 6. ScheduleState carries start times and flags from frame to frame, so a picture
 * can depend on the frames drawn before it.
 */
#include "main/frame.h"

#include <cassert>
#include <cstring>

#include "fx2d/alpha.h"
#include "fx2d/overlay.h"
#include "fx3d/dots.h"
#include "fx3d/wisp.h"
#include "main/frame_local.h"
#include "main/reveal.h"
#include "voxel/voxel.h"

static const int32_t LOGO_CENTRE_ROW = 100;
static const int32_t LOGO_CENTRE_COLUMN = 160;
static const uint32_t SLIDE_ROW = 32;          // the name logo slides away from this row of order 2
static const int32_t SLIDE_MS_PER_PIXEL = 20;
static const uint32_t QUIT_FIRST_ROW = 48;     // of order 7
static const int32_t VOXEL_MS_PER_TICK = 12;

// The logo moves one row per 20 ms: with slideStart 10000 and now 10400 it stands at 100 + 20 =
// 120. If no frame falls on row 32, the first later one starts the slide.
int32_t frame_name_logo_row(ScheduleState* schedule, uint32_t order, uint32_t row, int32_t now) {
    if (order != 2 || row < SLIDE_ROW)
        return LOGO_CENTRE_ROW;
    // Every frame at the slide row restarts it, so it counts from the last one.
    if (row == SLIDE_ROW || !schedule->slideStarted) {
        schedule->slideStart = now;
        schedule->slideStarted = true;
    }
    return LOGO_CENTRE_ROW + (now - schedule->slideStart) / SLIDE_MS_PER_PIXEL;
}

// Once shown, the picture stays: order 9 draws it only because quitShown was set earlier.
bool frame_quit_picture_due(const ScheduleState* schedule, uint32_t order, uint32_t row) {
    return order == 8 || (order == 7 && row >= QUIT_FIRST_ROW) || schedule->quitShown;
}

// Skips a picture that has no pixels or is stored at one byte a pixel, since the blit reads 32-bit
// pixels.
static void blit_picture(uint32_t* frameBuffer, const Image& picture, int32_t cx, int32_t cy) {
    if (!picture.pixels || picture.bytesPerPixel != 4)
        return;
    alpha_blit(frameBuffer, reinterpret_cast<const uint32_t*>(picture.pixels), cx, cy, picture.width,
               picture.height, SCREEN_WIDTH);
}

// The music's position and time are never checked: any order draws something or nothing.
bool frame_draw(FrameContext* context, uint32_t* surfacePixels, uint32_t order, uint32_t row, int32_t now) {
    assert(context && context->frameBuffer && surfacePixels);
    uint32_t* frame = context->frameBuffer;
    ScheduleState* schedule = &context->schedule;
    const DriverPictures& pictures = context->pictures;
    int32_t songPos = song_pos(order, row);

    if (order == 0) {
        // Draws on the surface itself, so it returns before the copy at the end, which would
        // overwrite it.
        reveal_step(surfacePixels, songPos, int32_t(row), &pictures.pieceMap, &pictures.puzzlePicture);
        return false;
    }
    if (order >= 10)
        return false;

    if (order <= 2) {
        voxel_frame(frame, now / VOXEL_MS_PER_TICK);
        blit_picture(frame, pictures.nameLogo, LOGO_CENTRE_COLUMN,
                     frame_name_logo_row(schedule, order, row, now));
    } else if (order <= 4) {
        // Zero means not started; the effect's clock begins at its first frame, whatever the row.
        if (schedule->dotsStart == 0)
            schedule->dotsStart = now;
        dots_frame(frame, now - schedule->dotsStart, songPos);
    } else {
        // Only order 5 sets this start, which the overlay shares; entered at order 6 directly,
        // both count from the music's start.
        if (order == 5 && schedule->wispStart == 0)
            schedule->wispStart = now;
        wisp_frame(frame, now - schedule->wispStart, songPos);
        if (order >= 6) {
            overlay_frame(frame, now - schedule->wispStart);
            if (frame_quit_picture_due(schedule, order, row)) {
                blit_picture(frame, pictures.quitPicture, pictures.quitPicture.width / 2,
                             pictures.quitPicture.height / 2);
                schedule->quitShown = true;
            }
        }
    }
    std::memcpy(surfacePixels, frame, SCREEN_PIXELS * sizeof(uint32_t));
    return true;
}
