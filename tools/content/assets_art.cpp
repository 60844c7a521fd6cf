/*
 * A painting kit for generated pictures: float canvases, vector layers drawn through Cairo, seeded
 * noise, and ready-made stars, nebula, sigil and lettering. Shapes are drawn on an ArtLayer, read
 * back as an ArtCanvas by layer_canvas, then tinted, blurred and blended onto the target; a last
 * step turns the canvas into bytes. Canvas colours are premultiplied by alpha throughout, as
 * Cairo's are, and may exceed 1 until that last step clamps them. Randomness comes from hashing
 * coordinates with a seed, so the same seed repeats the same noise. The font library and faces are
 * shared by all layers.
 */
#include "content/assets_art.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const double PI = 3.14159265358979323846;

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Running box filter over one line of count samples, stride apart, edges clamped.
void box_line(ArtRgba* line, int count, int stride, int radius, std::vector<ArtRgba>& scratch) {
    // The samples are copied first because the line is overwritten while later windows still need
    // the old values. The caller passes the same scratch each time to save allocations.
    scratch.resize(count);
    for (int i = 0; i < count; ++i)
        scratch[i] = line[size_t(i) * stride];
    ArtRgba sum{0, 0, 0, 0};
    auto at = [&](int i) { return scratch[std::clamp(i, 0, count - 1)]; };
    // Sums the window around sample 0. With radius 2 it covers -2 to 2, and clamping reads sample
    // 0 three times, then 1 and 2.
    for (int i = -radius; i <= radius; ++i) {
        ArtRgba s = at(i);
        sum.r += s.r; sum.g += s.g; sum.b += s.b; sum.a += s.a;
    }
    float norm = 1.0f / float(2 * radius + 1);
    for (int i = 0; i < count; ++i) {
        line[size_t(i) * stride] = {sum.r * norm, sum.g * norm, sum.b * norm, sum.a * norm};
        // Slides the window one step, so the cost does not grow with the radius. With radius 2 at
        // i = 10 the window 8 to 12 becomes 9 to 13: sample 13 enters and 8 leaves.
        ArtRgba in = at(i + radius + 1), out = at(i - radius);
        sum.r += in.r - out.r; sum.g += in.g - out.g; sum.b += in.b - out.b; sum.a += in.a - out.a;
    }
}

FT_Library fontLibrary = nullptr;
// Indexed by int(face), so the ArtFont values must stay within 0 to 4; another font needs a larger
// array and a path in face_file.
cairo_font_face_t* fontFaces[5] = {};

const char* face_file(ArtFont face) {
    switch (face) {
    case ArtFont::Sans: return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    case ArtFont::SansBold: return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    case ArtFont::Serif: return "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    case ArtFont::SerifBold: return "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
    case ArtFont::MonoBold: return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
    }
    return "";
}

// Loaded once per process and kept: Cairo holds the FreeType face for its whole life.
cairo_font_face_t* face_for(ArtFont face) {
    int index = int(face);
    if (fontFaces[index])
        return fontFaces[index];
    if (!fontLibrary && FT_Init_FreeType(&fontLibrary) != 0)
        return nullptr;
    FT_Face ftFace = nullptr;
    // A failed load leaves the slot null, so the next request tries again and layer_font uses its
    // fallback meanwhile.
    if (FT_New_Face(fontLibrary, face_file(face), 0, &ftFace) != 0)
        return nullptr;
    fontFaces[index] = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    return fontFaces[index];
}

// Lets Cairo place the glyphs with the layer's current font, then moves glyph i by spacing * i: a
// spacing of 2 shifts the first three by 0, 2 and 4. Set the font with layer_font first. A failure
// gives an empty list.
std::vector<cairo_glyph_t> spaced_glyphs(ArtLayer& layer, const char* text, double x, double baseline,
                                         double spacing) {
    cairo_scaled_font_t* font = cairo_get_scaled_font(layer.cr);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    std::vector<cairo_glyph_t> out;
    if (cairo_scaled_font_text_to_glyphs(font, x, baseline, text, -1, &glyphs, &count, nullptr,
                                         nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
        return out;
    out.assign(glyphs, glyphs + count);
    // Cairo allocated this array because glyphs went in as null; it is freed once copied.
    cairo_glyph_free(glyphs);
    for (int i = 0; i < count; ++i)
        out[i].x += spacing * i;
    return out;
}

}  // namespace

ArtRgb rgb_mix(ArtRgb a, ArtRgb b, float t) { return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)}; }
ArtRgb rgb_scale(ArtRgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
float art_clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// An S-shaped rise from 0 at edge0 to 1 at edge1, flat at both ends. The edges must differ, since
// their difference is the divisor.
float art_smoothstep(float edge0, float edge1, float v) {
    float t = art_clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// Spreads the stops evenly over 0 to 1. With 4 stops, t = 0.5 gives position 1.5, halfway between
// stops 1 and 2.
ArtRgb rgb_ramp(const ArtRgb* stops, int count, float t) {
    float position = art_clamp01(t) * float(count - 1);
    // At t = 1 the position is count - 1; the cap keeps index + 1 inside the array and the
    // fraction becomes 1. At least two stops are needed.
    int index = std::min(int(position), count - 2);
    return rgb_mix(stops[index], stops[index + 1], position - float(index));
}

ArtCanvas canvas_new(int width, int height, ArtRgba fill, float aspect) {
    ArtCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.aspect = aspect;
    canvas.px.assign(size_t(width) * height, fill);
    return canvas;
}

// Source-over for premultiplied colours: the source is added as it is, and the target keeps the
// share the source leaves uncovered. Both canvases must have the same size, because pixels are
// matched by index alone.
void canvas_over(ArtCanvas& dst, const ArtCanvas& src, float opacity) {
    for (size_t i = 0; i < dst.px.size(); ++i) {
        const ArtRgba& s = src.px[i];
        ArtRgba& d = dst.px[i];
        float keep = 1.0f - s.a * opacity;
        d = {s.r * opacity + d.r * keep, s.g * opacity + d.g * keep, s.b * opacity + d.b * keep,
             s.a * opacity + d.a * keep};
    }
}

// Adds light without covering what is below. Colour is left free to pass 1, while alpha is capped
// because canvas_over uses it as coverage. The canvases must match in size.
void canvas_add(ArtCanvas& dst, const ArtCanvas& src, float gain) {
    for (size_t i = 0; i < dst.px.size(); ++i) {
        const ArtRgba& s = src.px[i];
        ArtRgba& d = dst.px[i];
        d.r += s.r * gain;
        d.g += s.g * gain;
        d.b += s.b * gain;
        d.a = std::min(1.0f, d.a + s.a * gain);
    }
}

void canvas_blur(ArtCanvas& canvas, float radius) {
    // Three box passes of this width approximate a Gaussian of the given radius.
    // Columns are blurred over fewer pixels, since each pixel is taller than it is wide.
    int box = std::max(1, int(radius * 0.58f + 0.5f));
    // A radius of 9 gives a row box of 5 (5.72 cut down); with an aspect of 1.2 the column box is
    // 4 (4.85 cut down). The minimum of 1 means that even a tiny radius blurs a little.
    int columnBox = std::max(1, int(radius * 0.58f / canvas.aspect + 0.5f));
    std::vector<ArtRgba> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        // The box filter is separable, so blurring rows and then columns equals a two-dimensional
        // box. Columns step through memory by the canvas width.
        for (int y = 0; y < canvas.height; ++y)
            box_line(&canvas.px[size_t(y) * canvas.width], canvas.width, 1, box, scratch);
        for (int x = 0; x < canvas.width; ++x)
            box_line(&canvas.px[x], canvas.height, canvas.width, columnBox, scratch);
    }
}

// Takes just the alpha of the mask as the shape; its own colours are dropped. Multiplying by alpha
// keeps the result premultiplied.
ArtCanvas canvas_tint(const ArtCanvas& mask, ArtRgb colour) {
    ArtCanvas out = mask;
    for (ArtRgba& p : out.px)
        p = {colour.r * p.a, colour.g * p.a, colour.b * p.a, p.a};
    return out;
}

void canvas_vignette(ArtCanvas& canvas, float strength) {
    float cx = canvas.width * 0.5f, cy = canvas_display_height(canvas) * 0.5f;
    // The distance from centre to corner, so that distances below run from 0 to 1. Pixels within
    // 0.35 stay as they are, and a corner is scaled by 1 - strength.
    float reach = std::sqrt(cx * cx + cy * cy);
    canvas_visit(canvas, [&](ArtRgba& p, float x, float y) {
        float dx = (x - cx) / reach, dy = (y - cy) / reach;
        float k = 1.0f - strength * art_smoothstep(0.35f, 1.0f, std::sqrt(dx * dx + dy * dy));
        p.r *= k; p.g *= k; p.b *= k;
    });
}

// The caller owns the surface and context and must hand the layer to layer_free.
ArtLayer layer_new(int width, int height, float aspect) {
    ArtLayer layer;
    layer.width = width;
    layer.height = height;
    layer.aspect = aspect;
    layer.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    layer.cr = cairo_create(layer.surface);
    // Callers draw in display units, in which a circle is round. An aspect of 1.2 squeezes y by 1
    // / 1.2, since each pixel is that much taller than wide.
    cairo_scale(layer.cr, 1.0, 1.0 / aspect);
    layer_text_options(layer);
    return layer;
}

ArtLayer layer_for(const ArtCanvas& canvas) { return layer_new(canvas.width, canvas.height, canvas.aspect); }

void layer_free(ArtLayer& layer) {
    if (layer.cr)
        cairo_destroy(layer.cr);
    if (layer.surface)
        cairo_surface_destroy(layer.surface);
    // Cleared so that freeing the same layer twice does nothing the second time.
    layer.cr = nullptr;
    layer.surface = nullptr;
}

ArtCanvas layer_canvas(ArtLayer& layer) {
    // Cairo may hold back drawing, so it must be flushed before the pixels are read directly.
    cairo_surface_flush(layer.surface);
    ArtCanvas canvas = canvas_new(layer.width, layer.height, {0, 0, 0, 0}, layer.aspect);
    const uint8_t* data = cairo_image_surface_get_data(layer.surface);
    // Rows may be padded, so the step between them comes from Cairo and not from the width.
    int stride = cairo_image_surface_get_stride(layer.surface);
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            uint32_t v;
            // An ARGB32 pixel is one word in the machine's own byte order with alpha on top, so it
            // is read as a word and split by shifts. Its colours are premultiplied already and
            // need a plain division by 255.
            std::memcpy(&v, data + size_t(y) * stride + size_t(x) * 4, 4);
            canvas.px[size_t(y) * layer.width + x] = {((v >> 16) & 255) / 255.0f,
                                                      ((v >> 8) & 255) / 255.0f,
                                                      (v & 255) / 255.0f, (v >> 24) / 255.0f};
        }
    return canvas;
}

void layer_text_options(ArtLayer& layer) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Without hinting, outlines and advances are not snapped to whole pixels, so letters keep
    // their proportions under the layer's vertical scaling.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(layer.cr, options);
    cairo_font_options_destroy(options);
}

// Each layer has its own context, so call this on every new layer before measuring or drawing
// text. If the font file cannot be loaded, every face falls back to bold DejaVu Sans.
void layer_font(ArtLayer& layer, ArtFont face, double size) {
    cairo_font_face_t* fontFace = face_for(face);
    if (fontFace)
        cairo_set_font_face(layer.cr, fontFace);
    else
        cairo_select_font_face(layer.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(layer.cr, size);
}

double text_width(ArtLayer& layer, const char* text, double spacing) {
    std::vector<cairo_glyph_t> glyphs = spaced_glyphs(layer, text, 0, 0, spacing);
    if (glyphs.empty())
        return 0;
    cairo_text_extents_t last;
    cairo_glyph_extents(layer.cr, &glyphs.back(), 1, &last);
    // Measures from the first glyph's origin to the end of the last one's advance. Spacing counts
    // between glyphs and not after the last: three glyphs at spacing 2 add 4.
    return glyphs.back().x + last.x_advance - glyphs.front().x;
}

// Adds the outlines to the current path and paints nothing; the caller fills or strokes them.
void text_path(ArtLayer& layer, const char* text, double x, double baseline, double spacing) {
    std::vector<cairo_glyph_t> glyphs = spaced_glyphs(layer, text, x, baseline, spacing);
    cairo_glyph_path(layer.cr, glyphs.data(), int(glyphs.size()));
}

uint32_t art_hash(uint32_t a, uint32_t b, uint32_t c) {
    // A different odd multiplier for each input makes (1, 2) and (2, 1) hash apart. The shifts and
    // multiplications then spread every input bit; unsigned arithmetic wraps by definition, so the
    // result is the same everywhere.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Keeps the top 24 bits, which a float holds exactly, so the result reaches 0 but stays below 1.
float art_hash_unit(uint32_t a, uint32_t b, uint32_t c) { return (art_hash(a, b, c) >> 8) / 16777216.0f; }

float noise_value(float x, float y, int period, uint32_t seed) {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    // Gradient noise: a random slope at every lattice point, which hides the lattice far
    // better than random values do.
    auto corner = [&](int cx, int cy, float dx, float dy) {
        // Wraps lattice points so the noise repeats every period cells. The second remainder
        // handles negatives: for period 8, -1 becomes 7.
        uint32_t wx = uint32_t(((cx % period) + period) % period);
        uint32_t wy = uint32_t(((cy % period) + period) % period);
        float angle = art_hash_unit(wx, wy, seed) * 6.2831853f;
        return std::cos(angle) * dx + std::sin(angle) * dy;
    };
    // Quintic fade: continuous slope across lattice cells, so no creases in the relief.
    float sx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    float sy = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    // Each corner contributes its slope times the offset from that corner, hence tx - 1 on the
    // right and ty - 1 below.
    float top = lerp(corner(ix, iy, tx, ty), corner(ix + 1, iy, tx - 1, ty), sx);
    float bottom = lerp(corner(ix, iy + 1, tx, ty - 1), corner(ix + 1, iy + 1, tx - 1, ty - 1), sx);
    // Centres the noise on 0.5 and widens its range, with the clamp catching the extremes. At a
    // lattice point the offset is zero, so the value there is exactly 0.5.
    return art_clamp01(0.5f + 0.75f * lerp(top, bottom, sy));
}

// Sums octaves of doubling frequency and halving weight. The period doubles with the coordinates,
// so all octaves repeat over the same distance, and each has its own seed so that their patterns
// do not line up. Dividing by the total weight (0.875 for three octaves) keeps the result in 0 to
// 1; octaves must be at least 1.
float noise_fbm(float x, float y, int octaves, int period, uint32_t seed) {
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * noise_value(x, y, period, seed + uint32_t(o) * 101u);
        total += amplitude;
        x *= 2;
        y *= 2;
        period *= 2;
        amplitude *= 0.5f;
    }
    return sum / total;
}

float noise_ridged(float x, float y, int octaves, int period, uint32_t seed) {
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        // Folds the noise so that its middle value forms a crest: 0.5 gives 1, while 0 and 1 give
        // 0. Squaring narrows the crest, so 0.25 folds to 0.5 and ends as 0.25.
        float n = 1.0f - std::fabs(noise_value(x, y, period, seed + uint32_t(o) * 131u) * 2 - 1);
        sum += amplitude * n * n;
        total += amplitude;
        x *= 2;
        y *= 2;
        period *= 2;
        amplitude *= 0.5f;
    }
    return sum / total;
}

ArtCanvas paint_stars(int width, int height, uint32_t seed) {
    // A faint dust of single pixels and a few brighter ones with a halo.
    ArtCanvas stars = canvas_new(width, height, {0, 0, 0, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float h = art_hash_unit(uint32_t(x), uint32_t(y), seed);
            // About 0.9 percent of the pixels pass and become stars.
            if (h > 0.991f) {
                float k = (h - 0.991f) / 0.009f;
                // The cube keeps most stars faint: halfway up the range gives 0.25 + 0.75 * 0.125,
                // about 0.34, and full brightness comes at the very top.
                k = 0.25f + 0.75f * k * k * k;
                ArtRgb tint = rgb_mix(tone::ICE, tone::PALE_GOLD, art_hash_unit(uint32_t(x), uint32_t(y), seed + 5));
                stars.px[size_t(y) * width + x] = {tint.r * k, tint.g * k, tint.b * k, k};
            }
        }
    ArtCanvas halo = stars;
    canvas_blur(halo, 1.6f);
    // Blurring spreads one pixel's light over many, so the halo needs a gain above 1 to show.
    canvas_add(stars, halo, 2.8f);
    return stars;
}

ArtCanvas paint_nebula(int width, int height, uint32_t seed, float brightness) {
    ArtCanvas canvas = canvas_new(width, height, {0, 0, 0, 1});
    const ArtRgb deep[] = {tone::NIGHT, tone::INDIGO, tone::VIOLET, tone::ROSE};
    canvas_shade(canvas, [&](float x, float y) {
        // One noise cell spans 64 display units. The period of 1024 cells puts the first repeat
        // tens of thousands of units away.
        float u = x / 64.0f, v = y / 64.0f;
        float cloud = noise_fbm(u, v, 5, 1 << 10, seed);
        float veil = noise_ridged(u * 0.7f + 3.1f, v * 0.9f, 4, 1 << 10, seed + 7);
        // The weights add up to 1, and the 0.9 below stops the ramp at position 2.7 of 3, short of
        // pure rose.
        float t = art_smoothstep(0.30f, 0.85f, cloud) * 0.55f + art_smoothstep(0.55f, 0.95f, veil) * 0.45f;
        ArtRgb c = rgb_ramp(deep, 4, t * 0.9f);
        // Teal shows where a strong veil crosses dense cloud; either factor at zero removes it.
        float wisp = art_smoothstep(0.72f, 0.98f, veil) * art_smoothstep(0.45f, 0.7f, cloud);
        c = rgb_mix(c, tone::TEAL, wisp * 0.25f);
        return rgb_scale(c, brightness);
    });
    canvas_add(canvas, paint_stars(width, height, seed + 99), brightness);
    return canvas;
}

// Draws in the layer's current source, so the caller picks the colour first. Sizes are fractions
// of radius and pen widths are multiples of lineWidth, so the figure scales as a whole.
void draw_sigil(ArtLayer& layer, double cx, double cy, double radius, double lineWidth) {
    cairo_t* cr = layer.cr;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    auto ring = [&](double r, double width) {
        // Starts a fresh subpath so that no line joins an earlier point to the start of the arc.
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, r * radius, 0, 2 * PI);
        cairo_set_line_width(cr, width * lineWidth);
        cairo_stroke(cr);
    };
    ring(1.0, 1.0);
    ring(0.84, 0.55);
    ring(0.30, 0.7);
    // Tick marks between the two outer rings, a long one every sixth.
    for (int i = 0; i < 48; ++i) {
        // 48 ticks stand 7.5 degrees apart, all gathered in one path and stroked together after
        // the loop.
        double a = i * 2 * PI / 48;
        double inner = (i % 6 == 0) ? 0.80 : 0.88;
        cairo_move_to(cr, std::cos(a) * inner * radius, std::sin(a) * inner * radius);
        cairo_line_to(cr, std::cos(a) * 0.95 * radius, std::sin(a) * 0.95 * radius);
    }
    cairo_set_line_width(cr, 0.45 * lineWidth);
    cairo_stroke(cr);
    // Eight-pointed star {8/3}.
    for (int i = 0; i <= 8; ++i) {
        // Stepping by 3 visits the points 0, 3, 6, 1, 4, 7, 2, 5 and returns to 0, one unbroken
        // line. Subtracting a quarter turn puts the first point at the top.
        double a = (i * 3 % 8) * 2 * PI / 8 - PI / 2;
        double x = std::cos(a) * 0.76 * radius, y = std::sin(a) * 0.76 * radius;
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    cairo_set_line_width(cr, 0.8 * lineWidth);
    cairo_stroke(cr);
    // Two tilted orbits.
    for (int k = -1; k <= 1; k += 2) {
        cairo_save(cr);
        cairo_rotate(cr, k * PI / 6);
        cairo_scale(cr, 1.0, 0.36);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 0.70 * radius, 0, 2 * PI);
        // Restoring before the stroke keeps the flattened path but drops the squash from the pen,
        // so the orbit has an even width.
        cairo_restore(cr);
        cairo_set_line_width(cr, 0.5 * lineWidth);
        cairo_stroke(cr);
    }
    // Diamonds at the cardinal points and a bright core.
    for (int i = 0; i < 4; ++i) {
        double a = i * PI / 2 - PI / 2;
        double x = std::cos(a) * radius, y = std::sin(a) * radius;
        double s = 0.07 * radius;
        cairo_move_to(cr, x, y - s);
        cairo_line_to(cr, x + s * 0.7, y);
        cairo_line_to(cr, x, y + s);
        cairo_line_to(cr, x - s * 0.7, y);
        cairo_close_path(cr);
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 0.09 * radius, 0, 2 * PI);
    // Fills the four diamonds and the core together, as they share one path.
    cairo_fill(cr);
    cairo_restore(cr);
}

namespace {

// A vertical gold gradient over the given span, pale at the top and ember at the foot.
cairo_pattern_t* gold_gradient(double top, double bottom) {
    // The caller must destroy the pattern; it may do so once the source is set, since the context
    // holds its own reference.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgb(pattern, 0.0, tone::PALE_GOLD.r, tone::PALE_GOLD.g, tone::PALE_GOLD.b);
    cairo_pattern_add_color_stop_rgb(pattern, 0.45, tone::GOLD.r, tone::GOLD.g, tone::GOLD.b);
    cairo_pattern_add_color_stop_rgb(pattern, 1.0, tone::EMBER.r, tone::EMBER.g * 0.9, tone::EMBER.b);
    return pattern;
}

// Halo from a white mask: blurred wide in rose and tight in gold, added as light.
void add_halo(ArtCanvas& canvas, const ArtCanvas& mask, float glow) {
    ArtCanvas wide = canvas_tint(mask, tone::ROSE);
    canvas_blur(wide, 9.0f);
    ArtCanvas tight = canvas_tint(mask, tone::GOLD);
    canvas_blur(tight, 2.5f);
    canvas_add(canvas, wide, 0.9f * glow);
    canvas_add(canvas, tight, 0.8f * glow);
}

}  // namespace

// Draws the figure twice: a white mask feeds the halo, then a gold copy goes over it. The halo
// comes first so that the lines on top stay sharp.
void paint_sigil(ArtCanvas& canvas, double cx, double cy, double radius, float glow) {
    ArtLayer mask = layer_for(canvas);
    cairo_set_source_rgb(mask.cr, 1, 1, 1);
    draw_sigil(mask, cx, cy, radius, radius * 0.045);
    add_halo(canvas, layer_canvas(mask), glow);
    layer_free(mask);

    ArtLayer crisp = layer_for(canvas);
    cairo_pattern_t* gradient = gold_gradient(cy - radius, cy + radius);
    cairo_set_source(crisp.cr, gradient);
    draw_sigil(crisp, cx, cy, radius, radius * 0.045);
    cairo_pattern_destroy(gradient);
    canvas_over(canvas, layer_canvas(crisp), 1.0f);
    layer_free(crisp);
}

double paint_title(ArtCanvas& canvas, const char* text, ArtFont face, double size, double cx,
                   double baseline, double spacing, float glow) {
    ArtLayer mask = layer_for(canvas);
    layer_font(mask, face, size);
    double width = text_width(mask, text, spacing);
    // Centres the text on cx: a width of 200 at cx = 320 starts at 220. Both layers use this x, so
    // halo and letters line up.
    double x = cx - width / 2;
    text_path(mask, text, x, baseline, spacing);
    cairo_set_source_rgb(mask.cr, 1, 1, 1);
    cairo_fill(mask.cr);
    add_halo(canvas, layer_canvas(mask), glow);
    layer_free(mask);

    ArtLayer crisp = layer_for(canvas);
    layer_font(crisp, face, size);
    text_path(crisp, text, x, baseline, spacing);
    // A dark rim under the fill keeps the letters legible over bright ground.
    cairo_set_source_rgba(crisp.cr, tone::NIGHT.r, tone::NIGHT.g, tone::NIGHT.b, 0.85);
    cairo_set_line_width(crisp.cr, std::max(1.0, size * 0.06));
    cairo_set_line_join(crisp.cr, CAIRO_LINE_JOIN_ROUND);
    // Keeps the path for the fill, which then covers the inner half of the rim. At size 40 the
    // stroke is 2.4 wide and 1.2 of it shows outside the letter.
    cairo_stroke_preserve(crisp.cr);
    cairo_pattern_t* gradient = gold_gradient(baseline - size * 0.75, baseline);
    cairo_set_source(crisp.cr, gradient);
    cairo_fill(crisp.cr);
    cairo_pattern_destroy(gradient);
    canvas_over(canvas, layer_canvas(crisp), 1.0f);
    layer_free(crisp);
    return width;
}

namespace {

// "ONDRELLE": the letters' widths in cap heights, and each letter's strokes.
const char NAME_LETTERS[] = "ONDRELLE";
const double NAME_STROKE = 0.17;  // stroke weight, in cap heights

double letter_width(char letter) {
    switch (letter) {
    case 'O': return 0.98;
    case 'N': return 0.78;
    case 'D': return 0.82;
    case 'R': return 0.76;
    case 'E': return 0.60;
    case 'L': return 0.56;
    }
    // A letter without a case gets this width, but letter_strokes draws nothing for it, so a new
    // letter needs a case in both.
    return 0.7;
}

// One letter's strokes, centre lines inset by half the weight so that the outer edges meet the
// letter's box; stroked with square ends.
void letter_strokes(cairo_t* cr, char letter, double x, double base, double h) {
    // For an L with h = 100 the weight is 17 and the width 56, so the centre lines run from x +
    // 8.5 to x + 47.5 and the ink fills the box exactly.
    const double s = NAME_STROKE * h, half = s / 2, w = letter_width(letter) * h;
    const double left = x + half, right = x + w - half, top = base - h + half, foot = base - half;
    const double middle = base - h / 2;
    auto line = [&](double x0, double y0, double x1, double y1) {
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
    };
    switch (letter) {
    case 'O':
        cairo_save(cr);
        cairo_translate(cr, x + w / 2, middle);
        cairo_scale(cr, (w - s) / 2, (h - s) / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * PI);
        // The ellipse's scaling is undone before draw_name strokes it, otherwise the pen would be
        // stretched too.
        cairo_restore(cr);
        break;
    case 'N':
        // The pen has butt ends, so a free end must reach the box's edge itself: foot + half is
        // the baseline and top - half the cap height.
        line(left, foot + half, left, top);
        line(left, top, right, foot);
        line(right, foot, right, top - half);
        break;
    case 'D': {
        double bowl = (h - s) / 2;
        cairo_move_to(cr, left, top);
        cairo_line_to(cr, right - bowl, top);
        cairo_arc(cr, right - bowl, middle, bowl, -PI / 2, PI / 2);
        cairo_line_to(cr, left, foot);
        cairo_close_path(cr);
        break;
    }
    case 'R': {
        // The bowl closes at half the cap height: with h = 100 its radius is 20.75, and 91.5 -
        // 41.5 puts join 50 above the baseline.
        double bowl = (h / 2 - s / 2) / 2, join = top + 2 * bowl;
        line(left, foot + half, left, top);
        // Goes on from the stem without a new move, so the corner is joined with a mitre.
        cairo_line_to(cr, right - bowl, top);
        cairo_arc(cr, right - bowl, top + bowl, bowl, -PI / 2, PI / 2);
        cairo_line_to(cr, left, join);
        line(x + w * 0.45, join, right, foot + half * 0.3);
        break;
    }
    case 'E':
        line(right, top, left, top);
        cairo_line_to(cr, left, foot);
        cairo_line_to(cr, right, foot);
        line(left, middle, right - w * 0.12, middle);
        break;
    case 'L':
        line(left, top - half, left, foot);
        cairo_line_to(cr, right, foot);
        break;
    }
}

}  // namespace

// Strokes the name in the layer's current source, starting at x. The pen is set here for
// letter_strokes, which adds paths alone.
void draw_name(ArtLayer& layer, double x, double baseline, double capHeight, double gap) {
    cairo_t* cr = layer.cr;
    cairo_save(cr);
    cairo_set_line_width(cr, NAME_STROKE * capHeight);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    for (const char* c = NAME_LETTERS; *c; ++c) {
        letter_strokes(cr, *c, x, baseline, capHeight);
        // Stroking also clears the path, so the next letter starts empty.
        cairo_stroke(cr);
        x += letter_width(*c) * capHeight + gap;
    }
    cairo_restore(cr);
}

double name_width(double capHeight, double gap) {
    double width = 0;
    for (const char* c = NAME_LETTERS; *c; ++c)
        width += letter_width(*c) * capHeight;
    // sizeof counts the closing zero, so 9 - 2 gives the 7 gaps between 8 letters. The widths add
    // up to 5.66, so a cap height of 100 and a gap of 10 give 636.
    return width + gap * (sizeof NAME_LETTERS - 2);
}

void paint_name(ArtCanvas& canvas, double cx, double baseline, double capHeight, double gap, float glow) {
    double x = cx - name_width(capHeight, gap) / 2;
    ArtLayer mask = layer_for(canvas);
    cairo_set_source_rgb(mask.cr, 1, 1, 1);
    draw_name(mask, x, baseline, capHeight, gap);
    // Kept because both the halo and the rim are made from this one shape.
    ArtCanvas shape = layer_canvas(mask);
    layer_free(mask);
    add_halo(canvas, shape, glow);
    // A dark rim under the gold keeps the letters legible over bright ground.
    ArtCanvas rim = canvas_tint(shape, tone::NIGHT);
    // The blur carries the dark colour past the letters' edges; without it the gold would hide the
    // rim completely.
    canvas_blur(rim, std::max(1.0f, float(capHeight) * 0.05f));
    canvas_over(canvas, rim, 0.9f);
    ArtLayer crisp = layer_for(canvas);
    cairo_pattern_t* gradient = gold_gradient(baseline - capHeight, baseline);
    cairo_set_source(crisp.cr, gradient);
    draw_name(crisp, x, baseline, capHeight, gap);
    cairo_pattern_destroy(gradient);
    canvas_over(canvas, layer_canvas(crisp), 1.0f);
    layer_free(crisp);
}

// Drops alpha and writes the premultiplied colour as it stands, which suits opaque canvases.
// Adding 0.5 rounds to nearest: 0.5 becomes 128.
std::vector<uint8_t> canvas_rgb_bytes(const ArtCanvas& canvas) {
    std::vector<uint8_t> out(canvas.px.size() * 3);
    for (size_t i = 0; i < canvas.px.size(); ++i) {
        const ArtRgba& p = canvas.px[i];
        out[i * 3 + 0] = uint8_t(art_clamp01(p.r) * 255.0f + 0.5f);
        out[i * 3 + 1] = uint8_t(art_clamp01(p.g) * 255.0f + 0.5f);
        out[i * 3 + 2] = uint8_t(art_clamp01(p.b) * 255.0f + 0.5f);
    }
    return out;
}

// Divides the colours by alpha again and writes them in B, G, R, A order. A red of 0.25 at alpha
// 0.5 comes out as red 128, alpha 128.
std::vector<uint8_t> canvas_bgra_straight(const ArtCanvas& canvas) {
    std::vector<uint8_t> out(canvas.px.size() * 4);
    for (size_t i = 0; i < canvas.px.size(); ++i) {
        const ArtRgba& p = canvas.px[i];
        float a = art_clamp01(p.a);
        uint8_t alpha = uint8_t(a * 255.0f + 0.5f);
        // Tests the rounded alpha, so a pixel that ends up fully transparent is written as four
        // zeros and nothing is divided by zero.
        float inv = alpha ? 1.0f / a : 0.0f;
        out[i * 4 + 0] = alpha ? uint8_t(art_clamp01(p.b * inv) * 255.0f + 0.5f) : 0;
        out[i * 4 + 1] = alpha ? uint8_t(art_clamp01(p.g * inv) * 255.0f + 0.5f) : 0;
        out[i * 4 + 2] = alpha ? uint8_t(art_clamp01(p.r * inv) * 255.0f + 0.5f) : 0;
        out[i * 4 + 3] = alpha;
    }
    return out;
}
