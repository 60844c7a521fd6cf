#include "fx2d/overlay.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fx2d/overlay_local.h"
#include "image/image.h"
#include "res/random.h"

static uint8_t* obstacleMap = nullptr;
static uint8_t* lightState = nullptr;
static uint8_t* litMask = nullptr;
static Image overlayLogo = {};

static const int32_t kSmoothingPasses = 16;
static const int32_t kObstacleThreshold = 140;

uint8_t* overlay_obstacle_map() { return obstacleMap; }
uint8_t* overlay_light_state() { return lightState; }
uint8_t* overlay_lit_mask() { return litMask; }
Image* overlay_logo() { return &overlayLogo; }

// A cleared field; one taken earlier is cleared again, so a second init does not leak.
static uint8_t* cleared_field(uint8_t* field) {
    if (!field)
        return static_cast<uint8_t*>(std::calloc(kOverlayFieldBytes, 1));
    std::memset(field, 0, kOverlayFieldBytes);
    return field;
}

// Soft random blobs: noise, box-smoothed in place over the flat run of bytes (so the bottom
// rows fade into the zero bytes past the screen), then cut at a threshold.
static void build_obstacles() {
    for (int32_t i = 0; i < kOverlayPixels; ++i)
        obstacleMap[i] = uint8_t(random_next());
    for (int32_t pass = 0; pass < kSmoothingPasses; ++pass)
        for (int32_t j = 0; j < kOverlayPixels; ++j)
            obstacleMap[j] = uint8_t((obstacleMap[j] + obstacleMap[j + 1] +
                                      obstacleMap[j + kOverlayWidth] +
                                      obstacleMap[j + kOverlayWidth + 1]) / 4);
    for (int32_t i = 0; i < kOverlayPixels; ++i)
        obstacleMap[i] = obstacleMap[i] > kObstacleThreshold ? 1 : 0;
}

// floor(2^32 / n) for every ray length, so the fast walk divides by a multiply.
static uint64_t rayReciprocal[kOverlayWidth];

static void build_reciprocals() {
    for (int32_t n = 1; n < kOverlayWidth; ++n)
        rayReciprocal[n] = (uint64_t(1) << 32) / uint64_t(n);
}

// a / n for 0 <= a < 2^31 and 0 < n < 320, exactly: the floored reciprocal is at most one short.
static int32_t divide_by_length(int32_t a, int32_t n) {
    uint32_t q = uint32_t((uint64_t(a) * rayReciprocal[n]) >> 32);
    if (int64_t(q + 1) * n <= a)
        ++q;
    return int32_t(q);
}

void overlay_init() {
    obstacleMap = cleared_field(obstacleMap);
    lightState = cleared_field(lightState);
    litMask = cleared_field(litMask);
    if (obstacleMap)
        build_obstacles();
    build_reciprocals();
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

static void set_result(int32_t pos, uint8_t state) {
    lightState[pos] = state;
    litMask[pos] = state == kLightLit ? 1 : 0;
}

void overlay_trace(int32_t x, int32_t y, int32_t lightX, int32_t lightY) {
    assert(x >= 0 && x < kOverlayWidth && y >= 0 && y < kOverlayHeight);
    assert(lightX >= 0 && lightX < kOverlayWidth && lightY >= 0 && lightY < kOverlayHeight);
    const int32_t pos = y * kOverlayWidth + x;
    const int32_t dx = lightX - x, dy = lightY - y;
    const int32_t n = std::max(std::abs(dx), std::abs(dy));
    int32_t samples = 1, stepX = 0, stepY = 0, needed = 1;
    if (n != 0) {
        samples = n;
        stepX = dx * kRayOne / n;
        stepY = dy * kRayOne / n;
        // A ray off the axes and diagonals changes its minor pixel every step or two, so it
        // takes two agreeing samples to trust the cache.
        int32_t minor = std::abs(std::abs(dx) < std::abs(dy) ? stepX : stepY);
        if (minor > kRayHalf)
            minor = kRayOne - minor;
        needed = minor == 0 ? 1 : std::min(2, kRayOne / minor);
    }
    int32_t rayX = x * kRayOne, rayY = y * kRayOne;
    int32_t previous = -1;  // equal to no state
    int32_t agree = 0;
    for (int32_t i = 0; i < samples; ++i) {
        const int32_t idx = ((rayY + kRayHalf) >> kRayFracBits) * kOverlayWidth +
                            ((rayX + kRayHalf) >> kRayFracBits);
        const int32_t s = lightState[idx];
        if (s == previous) {
            if (++agree >= needed) {
                set_result(pos, uint8_t(previous));
                return;
            }
        } else {
            previous = s;
            agree = 0;
        }
        if (obstacleMap[idx]) {
            set_result(pos, kLightShadow);
            return;
        }
        rayX += stepX;
        rayY += stepY;
    }
    set_result(pos, kLightLit);
}

// Inlined into the fast walk, which calls it sixteen thousand times a frame.
static inline void trace_fast(int32_t x, int32_t y, int32_t lightX, int32_t lightY) {
    assert(x >= 0 && x < kOverlayWidth && y >= 0 && y < kOverlayHeight);
    assert(lightX >= 0 && lightX < kOverlayWidth && lightY >= 0 && lightY < kOverlayHeight);
    const int32_t pos = y * kOverlayWidth + x;
    // The first sample is the pixel itself: it can only set the run's start, then block.
    int32_t previous = lightState[pos];
    if (obstacleMap[pos]) {
        set_result(pos, kLightShadow);
        return;
    }
    const int32_t dx = lightX - x, dy = lightY - y;
    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    const bool alongX = adx >= ady;
    const int32_t n = alongX ? adx : ady;
    if (n <= 1) {
        set_result(pos, kLightLit);  // the light's own pixel or its neighbour: one sample
        return;
    }
    // The major step is a whole pixel; only the minor one needs a division. It is 0 or a
    // whole pixel exactly when the ray is straight or diagonal, and only then is one
    // agreeing sample enough.
    const int32_t minorD = alongX ? dy : dx;
    const int32_t minorMagnitude = divide_by_length(std::abs(minorD) << kRayFracBits, n);
    const int32_t minorStep = minorD < 0 ? -minorMagnitude : minorMagnitude;
    const int32_t majorStep = (alongX ? dx : dy) < 0 ? -kRayOne : kRayOne;
    const int32_t stepX = alongX ? majorStep : minorStep;
    const int32_t stepY = alongX ? minorStep : majorStep;
    const int32_t needed = (minorD == 0 || std::abs(minorD) == n) ? 1 : 2;
    // Positions carry the half pixel, so the nearest pixel is a plain shift.
    int32_t rayX = x * kRayOne + kRayHalf + stepX, rayY = y * kRayOne + kRayHalf + stepY;
    const int32_t idx1 = (rayY >> kRayFracBits) * kOverlayWidth + (rayX >> kRayFracBits);
    if (needed == 2 && n >= 3) {
        // The settled case in one test instead of a chain of unpredictable branches: the
        // next two samples agree with the pixel's own result and the first is open, so the
        // cache decides at the third sample.
        const int32_t idx2 = ((rayY + stepY) >> kRayFracBits) * kOverlayWidth +
                             ((rayX + stepX) >> kRayFracBits);
        if ((lightState[idx1] == previous) & (lightState[idx2] == previous) &
            (obstacleMap[idx1] == 0)) {
            set_result(pos, uint8_t(previous));
            return;
        }
    }
    int32_t agree = 0;
    for (int32_t i = 1; i < n; ++i) {
        const int32_t idx = (rayY >> kRayFracBits) * kOverlayWidth + (rayX >> kRayFracBits);
        const int32_t s = lightState[idx];
        if (s == previous) {
            if (++agree >= needed) {
                set_result(pos, uint8_t(previous));
                return;
            }
        } else {
            previous = s;
            agree = 0;
        }
        if (obstacleMap[idx]) {
            set_result(pos, kLightShadow);
            return;
        }
        rayX += stepX;
        rayY += stepY;
    }
    set_result(pos, kLightLit);
}

void overlay_trace_fast(int32_t x, int32_t y, int32_t lightX, int32_t lightY) {
    trace_fast(x, y, lightX, lightY);
}

// One quarter of the screen: rows from rowFrom by rowStep until rowEnd, columns likewise.
struct Sweep {
    int32_t rowFrom, rowEnd, rowStep, columnFrom, columnEnd, columnStep;
};

// Outward from the light, so pixels near it are settled first and pass their results on:
// down and right, up and left, up and right, down and left. Together they cover the screen.
static void light_sweeps(int32_t lightX, int32_t lightY, Sweep sweeps[4]) {
    sweeps[0] = {lightY, kOverlayHeight, 1, lightX, kOverlayWidth, 1};
    sweeps[1] = {lightY - 1, -1, -1, lightX - 1, -1, -1};
    sweeps[2] = {lightY - 1, -1, -1, lightX, kOverlayWidth, 1};
    sweeps[3] = {lightY, kOverlayHeight, 1, lightX - 1, -1, -1};
}

void overlay_walk_plain(int32_t lightX, int32_t lightY) {
    Sweep sweeps[4];
    light_sweeps(lightX, lightY, sweeps);
    for (const Sweep& w : sweeps)
        for (int32_t y = w.rowFrom; y != w.rowEnd; y += w.rowStep)
            for (int32_t x = w.columnFrom; x != w.columnEnd; x += w.columnStep)
                if ((random_next() & 3) == 0)
                    overlay_trace(x, y, lightX, lightY);
}

// The pixels chosen for walking this frame, in sweep order.
static uint16_t walkList[kOverlayPixels];

// The draws do not depend on the walks, so the fast form draws them all first, listing the
// chosen pixels without a branch, and then walks the list in the same order.
void overlay_walk_fast(int32_t lightX, int32_t lightY) {
    Sweep sweeps[4];
    light_sweeps(lightX, lightY, sweeps);
    int32_t count = 0;
    for (const Sweep& w : sweeps)
        for (int32_t y = w.rowFrom; y != w.rowEnd; y += w.rowStep)
            for (int32_t x = w.columnFrom; x != w.columnEnd; x += w.columnStep) {
                walkList[count] = uint16_t(y * kOverlayWidth + x);
                count += (random_next() & 3) == 0;
            }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t y = walkList[i] / kOverlayWidth;
        trace_fast(walkList[i] - y * kOverlayWidth, y, lightX, lightY);
    }
}

// The logo where the mask is set, read at its own width; a smaller logo covers only its part.
static void copy_lit_logo(uint32_t* frameBuffer) {
    const Image& logo = overlayLogo;
    if (!logo.pixels || logo.bytesPerPixel != 4 || logo.width <= 0 || logo.height <= 0)
        return;
    const int32_t rows = std::min(logo.height, kOverlayHeight);
    const int32_t columns = std::min(logo.width, kOverlayWidth);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* logoRow = logo.pixels + size_t(y) * size_t(logo.width) * 4;
        const uint8_t* maskRow = litMask + y * kOverlayWidth;
        uint32_t* frameRow = frameBuffer + y * kOverlayWidth;
        // A select rather than a branch: the blob edges defeat branch prediction, and a
        // select vectorises. Unlit pixels are written back unchanged.
        for (int32_t x = 0; x < columns; ++x) {
            uint32_t logoPixel;
            std::memcpy(&logoPixel, logoRow + size_t(x) * 4, 4);
            frameRow[x] = maskRow[x] ? logoPixel : frameRow[x];
        }
    }
}

void overlay_frame(uint32_t* frameBuffer, int32_t t) {
    if (!obstacleMap || !lightState || !litMask)
        return;  // overlay_init was not called or its fields could not be had
    int32_t lightX, lightY;
    overlay_light(t, &lightX, &lightY);
    overlay_walk_fast(lightX, lightY);
    copy_lit_logo(frameBuffer);
}

void overlay_free() {}
