#pragma once
// Internals of the logo overlay, for its fast form (overlay_simd.cpp), tests and benchmarks.
#include <cstdint>

#include "base/screen.h"

struct Image;

// Each field is a little longer than the screen: the smoothing reads a row and a pixel past
// the last one, and those bytes stay 0.
constexpr int32_t OVERLAY_FIELD_BYTES = 65535;

// Ray positions: 22 fraction bits.
constexpr int32_t OVERLAY_RAY_FRAC_BITS = 22;
constexpr int32_t OVERLAY_RAY_ONE = 1 << OVERLAY_RAY_FRAC_BITS;
constexpr int32_t OVERLAY_RAY_HALF = OVERLAY_RAY_ONE / 2;

// lightState values.
constexpr uint8_t OVERLAY_LIGHT_UNDECIDED = 0;
constexpr uint8_t OVERLAY_LIGHT_LIT = 1;
constexpr uint8_t OVERLAY_LIGHT_SHADOW = 2;

// The fields, null before overlay_init.
uint8_t* overlay_obstacle_map();
uint8_t* overlay_light_state();
uint8_t* overlay_lit_mask();
// The logo record; a test may point it at its own picture (and must empty it again).
Image* overlay_logo();

// Records a pixel's result: its light state, and whether the logo shows there.
inline void overlay_set_result(uint8_t* lightState, uint8_t* litMask, int32_t pos,
                               uint8_t state) {
    lightState[pos] = state;
    litMask[pos] = state == OVERLAY_LIGHT_LIT ? 1 : 0;
}

// Where the light stands at t milliseconds.
void overlay_light(int32_t t, int32_t* lightX, int32_t* lightY);

// Walks the ray of pixel (x, y) toward the light and records the pixel's result. All four
// coordinates must lie on the screen.
void overlay_trace(int32_t x, int32_t y, int32_t lightX, int32_t lightY);
// The fast walk's trace of one pixel, for its twin test; every result identical to
// overlay_trace's.
void overlay_trace_fast(int32_t x, int32_t y, int32_t lightX, int32_t lightY);

// One quarter of the screen: rows from rowFrom by rowStep until rowEnd, columns likewise.
struct OverlaySweep {
    int32_t rowFrom, rowEnd, rowStep, columnFrom, columnEnd, columnStep;
};
// The four sweeps of a frame, outward from the light.
void overlay_light_sweeps(int32_t lightX, int32_t lightY, OverlaySweep sweeps[4]);

// One frame's four sweeps outward from the light, drawing one number per pixel and walking
// the pixels whose draw has its low two bits 0 with overlay_trace.
void overlay_walk_plain(int32_t lightX, int32_t lightY);
// The same sweeps with the form chosen in overlay.cpp, the one overlay_frame uses: every result
// and every draw as the plain walk's.
void overlay_walk(int32_t lightX, int32_t lightY);

// The steps of a frame that have a fast twin: the four sweeps.
struct OverlayForms {
    void (*walk)(int32_t lightX, int32_t lightY);
};

// The forms of overlay_simd.cpp. They hold no vector code and so exist on every machine.
OverlayForms overlay_fast_forms(const OverlayForms& plain);
