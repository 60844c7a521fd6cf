#pragma once
// Drawing kit shared by the asset generators: premultiplied float canvases, Cairo layers,
// blur for glows, wrapping fractal noise, the DejaVu faces and the production's colours.
// Everything here is deterministic: no clock, no global random state.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct ArtRgb {
    float r, g, b;
};

// Premultiplied colour with coverage.
struct ArtRgba {
    float r, g, b, a;
};

// The screen shows its 320 x 200 pixels at 4:3, so each pixel is this many times as tall as it
// is wide. Art is drawn in display units, in which a circle is round on that screen: x in
// pixels, y in pixel rows times the pixel's aspect. A picture for a square-pixel screen (the
// desktop icon) is drawn with an aspect of 1.
const float ART_PIXEL_ASPECT = 1.2f;

struct ArtCanvas {
    int width = 0;
    int height = 0;
    float aspect = ART_PIXEL_ASPECT;  // height of a pixel over its width
    std::vector<ArtRgba> px;
};

// The display position of the centre of pixel (x, y) on a screen of the given pixel aspect.
struct ArtPoint {
    float x, y;
};
inline ArtPoint art_display_point(int x, int y, float aspect = ART_PIXEL_ASPECT) {
    return {x + 0.5f, (y + 0.5f) * aspect};
}

// The palette that carries through the whole production.
namespace tone {
constexpr ArtRgb NIGHT{0.020f, 0.016f, 0.070f};
constexpr ArtRgb INDIGO{0.085f, 0.060f, 0.240f};
constexpr ArtRgb VIOLET{0.330f, 0.150f, 0.520f};
constexpr ArtRgb ROSE{0.880f, 0.360f, 0.520f};
constexpr ArtRgb EMBER{0.950f, 0.420f, 0.150f};
constexpr ArtRgb GOLD{1.000f, 0.760f, 0.340f};
constexpr ArtRgb PALE_GOLD{1.000f, 0.930f, 0.730f};
constexpr ArtRgb TEAL{0.180f, 0.700f, 0.820f};
constexpr ArtRgb ICE{0.780f, 0.950f, 1.000f};
}  // namespace tone

ArtRgb rgb_mix(ArtRgb a, ArtRgb b, float t);
ArtRgb rgb_scale(ArtRgb c, float k);
float art_clamp01(float v);
float art_smoothstep(float edge0, float edge1, float v);
// Piecewise linear ramp through count stops spread evenly over 0..1.
ArtRgb rgb_ramp(const ArtRgb* stops, int count, float t);

ArtCanvas canvas_new(int width, int height, ArtRgba fill, float aspect = ART_PIXEL_ASPECT);
// The canvas' height in display units.
inline float canvas_display_height(const ArtCanvas& canvas) { return canvas.height * canvas.aspect; }
// Calls visit(pixel, x, y) for every pixel with the display position of its centre.
template <typename Visit>
void canvas_visit(ArtCanvas& canvas, Visit visit) {
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            ArtPoint at = art_display_point(x, y, canvas.aspect);
            visit(canvas.px[size_t(y) * canvas.width + x], at.x, at.y);
        }
}
// Fills every pixel from a function of the display position of its centre; opaque.
template <typename Shade>
void canvas_shade(ArtCanvas& canvas, Shade shade) {
    canvas_visit(canvas, [&](ArtRgba& p, float x, float y) {
        ArtRgb c = shade(x, y);
        p = {c.r, c.g, c.b, 1.0f};
    });
}
// dst = src over dst, src scaled by opacity.
void canvas_over(ArtCanvas& dst, const ArtCanvas& src, float opacity);
// Light added on top: colour grows by src × gain, coverage grows by src coverage × gain.
void canvas_add(ArtCanvas& dst, const ArtCanvas& src, float gain);
// Approximate Gaussian blur (three box passes per axis), edges clamped; the radius is in
// display units, so a blurred dot stays round on screen.
void canvas_blur(ArtCanvas& canvas, float radius);
// Every pixel's coverage × colour replaced by coverage × the given colour (a tinted mask).
ArtCanvas canvas_tint(const ArtCanvas& mask, ArtRgb colour);
// Darkens towards the corners; strength 0 leaves the picture, 1 blackens the corners.
void canvas_vignette(ArtCanvas& canvas, float strength);

// A Cairo drawing surface of the canvas' size, cleared to transparent. Its user space is in
// display units: everything drawn into it is squeezed by the pixel aspect on its way to the
// pixels, lettering included.
struct ArtLayer {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int width = 0;
    int height = 0;
    float aspect = ART_PIXEL_ASPECT;
};
ArtLayer layer_new(int width, int height, float aspect = ART_PIXEL_ASPECT);
// A layer of the canvas' size and aspect.
ArtLayer layer_for(const ArtCanvas& canvas);
void layer_free(ArtLayer& layer);
ArtCanvas layer_canvas(ArtLayer& layer);

// DejaVu faces from fonts-dejavu-core, loaded from their files so every machine draws the
// same outlines. Null (Cairo falls back to its toy face) when the file is missing.
enum class ArtFont { Sans, SansBold, Serif, SerifBold, MonoBold };
void layer_font(ArtLayer& layer, ArtFont face, double size);
// Unhinted grey anti-aliasing: the same coverage on every machine.
void layer_text_options(ArtLayer& layer);
// Horizontal extent of text with letter spacing added between glyphs.
double text_width(ArtLayer& layer, const char* text, double spacing);
// Appends text as a path, starting at (x, baseline), glyphs spaced apart by spacing.
void text_path(ArtLayer& layer, const char* text, double x, double baseline, double spacing);

// Fractal noise in 0..1 that wraps with the given period (in cells of the first octave).
float noise_value(float x, float y, int period, uint32_t seed);
float noise_fbm(float x, float y, int octaves, int period, uint32_t seed);
// Ridged variant: sharp crests where the noise crosses its middle.
float noise_ridged(float x, float y, int octaves, int period, uint32_t seed);
// A 32-bit hash of three integers, for scattered details (stars, dither).
uint32_t art_hash(uint32_t a, uint32_t b, uint32_t c);
float art_hash_unit(uint32_t a, uint32_t b, uint32_t c);

// Shared motifs.
// Star light to add over a sky: single pixels and a few brighter stars with halos.
ArtCanvas paint_stars(int width, int height, uint32_t seed);
// A night sky: indigo nebula with violet and rose veils and a scatter of stars.
ArtCanvas paint_nebula(int width, int height, uint32_t seed, float brightness);
// The production's emblem: rings, an eight-pointed star, orbit arcs and tick marks, as a path
// stroked and filled into the layer in its current source colour.
void draw_sigil(ArtLayer& layer, double cx, double cy, double radius, double lineWidth);
// Glowing gold emblem composed over canvas: a blurred halo, then the crisp emblem.
void paint_sigil(ArtCanvas& canvas, double cx, double cy, double radius, float glow);
// Lettering in gold with a dark rim and a soft halo, composed over canvas; returns its width.
double paint_title(ArtCanvas& canvas, const char* text, ArtFont face, double size, double cx,
                   double baseline, double spacing, float glow);

// The production's name as drawn for it: wide geometric capitals, each built from strokes of
// one weight, spaced apart. draw_name strokes it into the layer in its current source, its
// left end at x and its foot on baseline (display units), letters capHeight tall and gap
// apart; name_width gives its width. paint_name composes it over canvas like paint_title,
// centred on cx.
double name_width(double capHeight, double gap);
void draw_name(ArtLayer& layer, double x, double baseline, double capHeight, double gap);
void paint_name(ArtCanvas& canvas, double cx, double baseline, double capHeight, double gap, float glow);

// Conversions to file pixels.
std::vector<uint8_t> canvas_rgb_bytes(const ArtCanvas& canvas);       // r, g, b per pixel
std::vector<uint8_t> canvas_bgra_straight(const ArtCanvas& canvas);   // b, g, r, a, not premultiplied
