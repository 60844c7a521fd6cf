#include "fx2d/overlay.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx2d/overlay_local.h"
#include "image/image.h"
#include "res/random.h"

static uint8_t* obstacleMap = nullptr;
static uint8_t* lightState = nullptr;
static uint8_t* litMask = nullptr;
static Image overlayLogo = {};

static const int32_t SMOOTHING_PASSES = 16;
static const int32_t OBSTACLE_THRESHOLD = 140;

uint8_t* overlay_obstacle_map() { return obstacleMap; }
uint8_t* overlay_light_state() { return lightState; }
uint8_t* overlay_lit_mask() { return litMask; }
Image* overlay_logo() { return &overlayLogo; }

// A cleared field; one taken earlier is cleared again, so a second init does not leak. The
// fields live until the process ends, so a start-up that cannot have them stops, as the alpha
// table's does.
static uint8_t* cleared_field(uint8_t* field) {
    if (!field)
        field = static_cast<uint8_t*>(std::malloc(OVERLAY_FIELD_BYTES));
    if (!field) {
        std::printf("overlay: cannot allocate a %d-byte field\n", OVERLAY_FIELD_BYTES);
        std::exit(1);
    }
    std::memset(field, 0, OVERLAY_FIELD_BYTES);
    return field;
}

// Soft random blobs: noise, box-smoothed in place over the flat run of bytes (so the bottom
// rows fade into the zero bytes past the screen), then cut at a threshold.
static void build_obstacles() {
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i)
        obstacleMap[i] = uint8_t(random_next());
    for (int32_t pass = 0; pass < SMOOTHING_PASSES; ++pass)
        for (int32_t j = 0; j < SCREEN_PIXELS; ++j)
            obstacleMap[j] = uint8_t((obstacleMap[j] + obstacleMap[j + 1] +
                                      obstacleMap[j + SCREEN_WIDTH] +
                                      obstacleMap[j + SCREEN_WIDTH + 1]) / 4);
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i)
        obstacleMap[i] = obstacleMap[i] > OBSTACLE_THRESHOLD ? 1 : 0;
}

// Every field and the logo afresh: a start-up after another is a start-up from nothing, the
// obstacles drawn from the generator's state of the moment.
void overlay_init() {
    obstacleMap = cleared_field(obstacleMap);
    lightState = cleared_field(lightState);
    litMask = cleared_field(litMask);
    build_obstacles();
    image_free(&overlayLogo);
    overlayLogo = Image{};
    load_jpeg("gfx\\sigil.jpg", &overlayLogo);
}

void overlay_light(int32_t t, int32_t* lightX, int32_t* lightY) {
    // The light moves every 10 ms; the offset starts both paths at a chosen phase.
    const int32_t k = t / 10 + 235732;
    *lightY = int32_t(100 + 45 * std::cos(k * 0.0018152387563987564));
    *lightX = int32_t(160 + 80 * std::sin(k * 0.0027412876578346576));
}

void overlay_trace(int32_t x, int32_t y, int32_t lightX, int32_t lightY) {
    assert(x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT);
    assert(lightX >= 0 && lightX < SCREEN_WIDTH && lightY >= 0 && lightY < SCREEN_HEIGHT);
    const int32_t pos = y * SCREEN_WIDTH + x;
    const int32_t dx = lightX - x, dy = lightY - y;
    const int32_t n = std::max(std::abs(dx), std::abs(dy));
    int32_t samples = 1, stepX = 0, stepY = 0, needed = 1;
    if (n != 0) {
        samples = n;
        stepX = dx * OVERLAY_RAY_ONE / n;
        stepY = dy * OVERLAY_RAY_ONE / n;
        // A ray off the axes and diagonals changes its minor pixel every step or two, so it
        // takes two agreeing samples to trust the cache.
        int32_t minor = std::abs(std::abs(dx) < std::abs(dy) ? stepX : stepY);
        if (minor > OVERLAY_RAY_HALF)
            minor = OVERLAY_RAY_ONE - minor;
        needed = minor == 0 ? 1 : std::min(2, OVERLAY_RAY_ONE / minor);
    }
    int32_t rayX = x * OVERLAY_RAY_ONE, rayY = y * OVERLAY_RAY_ONE;
    int32_t previous = -1;  // equal to no state
    int32_t agree = 0;
    for (int32_t i = 0; i < samples; ++i) {
        const int32_t idx = ((rayY + OVERLAY_RAY_HALF) >> OVERLAY_RAY_FRAC_BITS) * SCREEN_WIDTH +
                            ((rayX + OVERLAY_RAY_HALF) >> OVERLAY_RAY_FRAC_BITS);
        const int32_t s = lightState[idx];
        if (s == previous) {
            if (++agree >= needed) {
                overlay_set_result(lightState, litMask, pos, uint8_t(previous));
                return;
            }
        } else {
            previous = s;
            agree = 0;
        }
        if (obstacleMap[idx]) {
            overlay_set_result(lightState, litMask, pos, OVERLAY_LIGHT_SHADOW);
            return;
        }
        rayX += stepX;
        rayY += stepY;
    }
    overlay_set_result(lightState, litMask, pos, OVERLAY_LIGHT_LIT);
}

// Outward from the light, so pixels near it are settled first and pass their results on:
// down and right, up and left, up and right, down and left. Together they cover the screen.
void overlay_light_sweeps(int32_t lightX, int32_t lightY, OverlaySweep sweeps[4]) {
    sweeps[0] = {lightY, SCREEN_HEIGHT, 1, lightX, SCREEN_WIDTH, 1};
    sweeps[1] = {lightY - 1, -1, -1, lightX - 1, -1, -1};
    sweeps[2] = {lightY - 1, -1, -1, lightX, SCREEN_WIDTH, 1};
    sweeps[3] = {lightY, SCREEN_HEIGHT, 1, lightX - 1, -1, -1};
}

void overlay_walk_plain(int32_t lightX, int32_t lightY) {
    OverlaySweep sweeps[4];
    overlay_light_sweeps(lightX, lightY, sweeps);
    for (const OverlaySweep& w : sweeps)
        for (int32_t y = w.rowFrom; y != w.rowEnd; y += w.rowStep)
            for (int32_t x = w.columnFrom; x != w.columnEnd; x += w.columnStep)
                if ((random_next() & 3) == 0)
                    overlay_trace(x, y, lightX, lightY);
}

// The logo where the mask is set, read at its own width; a smaller logo covers only its part.
static void copy_lit_logo(uint32_t* frameBuffer) {
    const Image& logo = overlayLogo;
    if (!logo.pixels || logo.bytesPerPixel != 4 || logo.width <= 0 || logo.height <= 0)
        return;  // the logo did not load or is no 32-bit picture: the scene shows unchanged
    const int32_t rows = std::min(logo.height, SCREEN_HEIGHT);
    const int32_t columns = std::min(logo.width, SCREEN_WIDTH);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* logoRow = logo.pixels + size_t(y) * size_t(logo.width) * 4;
        const uint8_t* maskRow = litMask + y * SCREEN_WIDTH;
        uint32_t* frameRow = frameBuffer + y * SCREEN_WIDTH;
        // A select rather than a branch: the blob edges defeat branch prediction, and a
        // select vectorises. Unlit pixels are written back unchanged.
        for (int32_t x = 0; x < columns; ++x) {
            uint32_t logoPixel;
            std::memcpy(&logoPixel, logoRow + size_t(x) * 4, 4);
            frameRow[x] = maskRow[x] ? logoPixel : frameRow[x];
        }
    }
}

static const OverlayForms PLAIN_FORMS = {overlay_walk_plain};
// The forms every frame uses: chosen here, once.
static const OverlayForms FORMS = overlay_fast_forms(PLAIN_FORMS);

void overlay_walk(int32_t lightX, int32_t lightY) { FORMS.walk(lightX, lightY); }

void overlay_frame(uint32_t* frameBuffer, int32_t t) {
    assert(frameBuffer);
    assert(obstacleMap && lightState && litMask && "overlay_frame before overlay_init");
    int32_t lightX, lightY;
    overlay_light(t, &lightX, &lightY);
    FORMS.walk(lightX, lightY);
    copy_lit_logo(frameBuffer);
}

void overlay_free() {}
