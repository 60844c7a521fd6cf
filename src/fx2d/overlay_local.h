#pragma once
// Internals of the logo overlay, for tests and benchmarks.
#include <cstdint>

struct Image;

constexpr int32_t kOverlayWidth = 320;
constexpr int32_t kOverlayHeight = 200;
constexpr int32_t kOverlayPixels = kOverlayWidth * kOverlayHeight;
// Each field is a little longer than the screen: the smoothing reads a row and a pixel past
// the last one, and those bytes stay 0.
constexpr int32_t kOverlayFieldBytes = 65535;

// Ray positions: 22 fraction bits.
constexpr int32_t kRayFracBits = 22;
constexpr int32_t kRayOne = 1 << kRayFracBits;
constexpr int32_t kRayHalf = kRayOne / 2;

// lightState values.
constexpr uint8_t kLightUndecided = 0;
constexpr uint8_t kLightLit = 1;
constexpr uint8_t kLightShadow = 2;

// The fields, null before overlay_init.
uint8_t* overlay_obstacle_map();
uint8_t* overlay_light_state();
uint8_t* overlay_lit_mask();
// The logo record; a test may point it at its own picture (and must empty it again).
Image* overlay_logo();

// Where the light stands at t milliseconds.
void overlay_light(int32_t t, int32_t* lightX, int32_t* lightY);

// Walks the ray of pixel (x, y) toward the light and records the pixel's result. All four
// coordinates must lie on the screen.
void overlay_trace(int32_t x, int32_t y, int32_t lightX, int32_t lightY);
// The same walk, faster; every result identical to overlay_trace's.
void overlay_trace_fast(int32_t x, int32_t y, int32_t lightX, int32_t lightY);

// One frame's four sweeps outward from the light, drawing one number per pixel and walking
// the pixels whose draw has its low two bits 0: with overlay_trace, and the fast form (the
// one overlay_frame uses) with overlay_trace_fast.
void overlay_walk_plain(int32_t lightX, int32_t lightY);
void overlay_walk_fast(int32_t lightX, int32_t lightY);
