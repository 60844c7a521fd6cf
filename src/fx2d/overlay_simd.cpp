// The fast form of the logo overlay's walk: the same rays as overlay.cpp's plain walk, with the
// division taken by a reciprocal, the settled case tested at once, and the draws listed first.
// Every result identical to the plain form's; overlay_fast_forms at the end hands it over. It
// holds no vector code, so every machine has it.
#include <cassert>
#include <cstdlib>

#include "fx2d/overlay_local.h"
#include "res/random.h"

// floor(2^32 / n) for every ray length, so the fast walk divides by a multiply.
struct RayReciprocals {
    uint64_t of[SCREEN_WIDTH];
};

static constexpr RayReciprocals ray_reciprocals() {
    RayReciprocals table{};
    for (int32_t n = 1; n < SCREEN_WIDTH; ++n)
        table.of[n] = (uint64_t(1) << 32) / uint64_t(n);
    return table;
}

static constexpr RayReciprocals RAY_RECIPROCALS = ray_reciprocals();

// a / n for 0 <= a < 2^31 and 0 < n < 320, exactly: the floored reciprocal is at most one short.
static int32_t divide_by_length(int32_t a, int32_t n) {
    uint32_t q = uint32_t((uint64_t(a) * RAY_RECIPROCALS.of[n]) >> 32);
    if (int64_t(q + 1) * n <= a)
        ++q;
    return int32_t(q);
}

// The overlay's fields, taken once per walk.
struct Fields {
    const uint8_t* obstacles;
    uint8_t* state;
    uint8_t* lit;
};

static Fields overlay_fields() {
    return {overlay_obstacle_map(), overlay_light_state(), overlay_lit_mask()};
}

// Inlined into the fast walk, which calls it sixteen thousand times a frame.
static inline void trace_fast(const Fields& f, int32_t x, int32_t y, int32_t lightX,
                              int32_t lightY) {
    assert(x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT);
    assert(lightX >= 0 && lightX < SCREEN_WIDTH && lightY >= 0 && lightY < SCREEN_HEIGHT);
    const int32_t pos = y * SCREEN_WIDTH + x;
    // The first sample is the pixel itself: it can only set the run's start, then block.
    int32_t previous = f.state[pos];
    if (f.obstacles[pos]) {
        overlay_set_result(f.state, f.lit, pos, OVERLAY_LIGHT_SHADOW);
        return;
    }
    const int32_t dx = lightX - x, dy = lightY - y;
    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    const bool alongX = adx >= ady;
    const int32_t n = alongX ? adx : ady;
    if (n <= 1) {
        // the light's own pixel or its neighbour: one sample
        overlay_set_result(f.state, f.lit, pos, OVERLAY_LIGHT_LIT);
        return;
    }
    // The major step is a whole pixel; only the minor one needs a division. It is 0 or a
    // whole pixel exactly when the ray is straight or diagonal, and only then is one
    // agreeing sample enough.
    const int32_t minorD = alongX ? dy : dx;
    const int32_t minorMagnitude = divide_by_length(std::abs(minorD) << OVERLAY_RAY_FRAC_BITS, n);
    const int32_t minorStep = minorD < 0 ? -minorMagnitude : minorMagnitude;
    const int32_t majorStep = (alongX ? dx : dy) < 0 ? -OVERLAY_RAY_ONE : OVERLAY_RAY_ONE;
    const int32_t stepX = alongX ? majorStep : minorStep;
    const int32_t stepY = alongX ? minorStep : majorStep;
    const int32_t needed = (minorD == 0 || std::abs(minorD) == n) ? 1 : 2;
    // Positions carry the half pixel, so the nearest pixel is a plain shift.
    int32_t rayX = x * OVERLAY_RAY_ONE + OVERLAY_RAY_HALF + stepX;
    int32_t rayY = y * OVERLAY_RAY_ONE + OVERLAY_RAY_HALF + stepY;
    const int32_t idx1 =
        (rayY >> OVERLAY_RAY_FRAC_BITS) * SCREEN_WIDTH + (rayX >> OVERLAY_RAY_FRAC_BITS);
    if (needed == 2 && n >= 3) {
        // The settled case in one test instead of a chain of unpredictable branches: the
        // next two samples agree with the pixel's own result and the first is open, so the
        // cache decides at the third sample.
        const int32_t idx2 = ((rayY + stepY) >> OVERLAY_RAY_FRAC_BITS) * SCREEN_WIDTH +
                             ((rayX + stepX) >> OVERLAY_RAY_FRAC_BITS);
        if ((f.state[idx1] == previous) & (f.state[idx2] == previous) &
            (f.obstacles[idx1] == 0)) {
            overlay_set_result(f.state, f.lit, pos, uint8_t(previous));
            return;
        }
    }
    int32_t agree = 0;
    for (int32_t i = 1; i < n; ++i) {
        const int32_t idx =
            (rayY >> OVERLAY_RAY_FRAC_BITS) * SCREEN_WIDTH + (rayX >> OVERLAY_RAY_FRAC_BITS);
        const int32_t s = f.state[idx];
        if (s == previous) {
            if (++agree >= needed) {
                overlay_set_result(f.state, f.lit, pos, uint8_t(previous));
                return;
            }
        } else {
            previous = s;
            agree = 0;
        }
        if (f.obstacles[idx]) {
            overlay_set_result(f.state, f.lit, pos, OVERLAY_LIGHT_SHADOW);
            return;
        }
        rayX += stepX;
        rayY += stepY;
    }
    overlay_set_result(f.state, f.lit, pos, OVERLAY_LIGHT_LIT);
}

void overlay_trace_fast(int32_t x, int32_t y, int32_t lightX, int32_t lightY) {
    trace_fast(overlay_fields(), x, y, lightX, lightY);
}

// The pixels chosen for walking this frame, in sweep order.
static uint16_t walkList[SCREEN_PIXELS];

// The draws do not depend on the walks, so the fast form draws them all first, listing the
// chosen pixels without a branch, and then walks the list in the same order.
static void walk_fast(int32_t lightX, int32_t lightY) {
    OverlaySweep sweeps[4];
    overlay_light_sweeps(lightX, lightY, sweeps);
    int32_t count = 0;
    for (const OverlaySweep& w : sweeps)
        for (int32_t y = w.rowFrom; y != w.rowEnd; y += w.rowStep)
            for (int32_t x = w.columnFrom; x != w.columnEnd; x += w.columnStep) {
                walkList[count] = uint16_t(y * SCREEN_WIDTH + x);
                count += (random_next() & 3) == 0;
            }
    const Fields fields = overlay_fields();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t y = walkList[i] / SCREEN_WIDTH;
        trace_fast(fields, walkList[i] - y * SCREEN_WIDTH, y, lightX, lightY);
    }
}

OverlayForms overlay_fast_forms(const OverlayForms&) { return {walk_fast}; }
