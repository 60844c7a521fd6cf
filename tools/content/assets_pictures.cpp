// The full-screen pictures, the name logo and the closing picture.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/screen.h"
#include "content/assets_art.h"
#include "content/assets_local.h"

namespace {

const double PI = 3.14159265358979323846;

// The name's lettering in the reveal and the lit logo: cap height and spacing, display units.
const double NAME_CAP = 17.0;
const double NAME_GAP = 6.0;
// Stroke weight of the lit logo's emblem, in radii: bold enough for a shaft of light to land
// on a stroke.
const double SIGIL_BOLD_WEIGHT = 0.10;
// The lit logo's emblem: centred on the frame, its radius in display units.
const double SIGIL_RADIUS = 96;

ArtPicture canvas_picture(const char* name, ArtKind kind, const ArtCanvas& canvas, std::vector<uint8_t> pixels) {
    ArtPicture picture;
    picture.name = name;
    picture.kind = kind;
    picture.width = canvas.width;
    picture.height = canvas.height;
    picture.pixels = std::move(pixels);
    return picture;
}

ArtPicture photo(const char* name, const ArtCanvas& canvas) {
    return canvas_picture(name, ArtKind::Photo, canvas, canvas_rgb_bytes(canvas));
}

ArtPicture with_alpha(const char* name, const ArtCanvas& canvas) {
    return canvas_picture(name, ArtKind::TrueColourAlpha, canvas, canvas_bgra_straight(canvas));
}

// Two hairlines one pixel row high that fade outwards from a gap, drawn as light.
void paint_rules(ArtCanvas& canvas, double y, double gapLeft, double gapRight, double margin) {
    ArtLayer layer = layer_for(canvas);
    for (int side = 0; side < 2; ++side) {
        double inner = side ? gapRight : gapLeft;
        double outer = side ? canvas.width - margin : margin;
        cairo_pattern_t* fade = cairo_pattern_create_linear(inner, 0, outer, 0);
        cairo_pattern_add_color_stop_rgba(fade, 0, tone::GOLD.r, tone::GOLD.g, tone::GOLD.b, 0.9);
        cairo_pattern_add_color_stop_rgba(fade, 1, tone::ROSE.r, tone::ROSE.g, tone::ROSE.b, 0.0);
        cairo_set_source(layer.cr, fade);
        cairo_rectangle(layer.cr, std::min(inner, outer), y, std::fabs(outer - inner), canvas.aspect);
        cairo_fill(layer.cr);
        cairo_pattern_destroy(fade);
    }
    canvas_add(canvas, layer_canvas(layer), 1.0f);
    layer_free(layer);
}

// Soft light pooled around a point, added to the canvas.
void add_glow(ArtCanvas& canvas, float cx, float cy, float radius, ArtRgb colour, float strength) {
    canvas_visit(canvas, [&](ArtRgba& p, float x, float y) {
        float dx = (x - cx) / radius, dy = (y - cy) / radius;
        float k = strength / (1.0f + 6.0f * (dx * dx + dy * dy));
        k *= 1.0f - art_smoothstep(0.6f, 1.6f, std::sqrt(dx * dx + dy * dy));
        p.r += colour.r * k;
        p.g += colour.g * k;
        p.b += colour.b * k;
    });
}

// Light beams fanning out of a centre, faint and uneven.
void add_rays(ArtCanvas& canvas, float cx, float cy, float reach, ArtRgb colour, float strength,
              uint32_t seed) {
    canvas_visit(canvas, [&](ArtRgba& p, float x, float y) {
        float dx = x - cx, dy = y - cy;
        float angle = float(std::atan2(dy, dx) / (2 * PI)) + 0.5f;
        float beam = noise_fbm(angle * 48.0f, 0.5f, 3, 48, seed);
        beam = art_smoothstep(0.45f, 0.8f, beam);
        float distance = std::sqrt(dx * dx + dy * dy) / reach;
        float k = strength * beam * std::exp(-distance * 2.2f);
        p.r += colour.r * k;
        p.g += colour.g * k;
        p.b += colour.b * k;
    });
}

// A darkened, rounded panel for lettering, coverage falling off at its edges.
ArtCanvas panel(int width, int height, double x, double y, double w, double h, double opacity) {
    ArtLayer layer = layer_new(width, height);
    cairo_set_source_rgba(layer.cr, tone::NIGHT.r, tone::NIGHT.g, tone::NIGHT.b, opacity);
    cairo_rectangle(layer.cr, x, y, w, h);
    cairo_fill(layer.cr);
    ArtCanvas canvas = layer_canvas(layer);
    layer_free(layer);
    canvas_blur(canvas, 10.0f);
    return canvas;
}

// Dusk over still water: the sky's gradient runs down to a rose and gold horizon and is
// mirrored, darker and rippled, below it. The horizon is in display units.
ArtCanvas paint_dusk(float horizon) {
    const ArtRgb sky[] = {tone::NIGHT, tone::INDIGO, tone::VIOLET, tone::ROSE, tone::GOLD};
    ArtCanvas canvas = canvas_new(SCREEN_WIDTH, SCREEN_HEIGHT, {0, 0, 0, 1});
    const float bottom = canvas_display_height(canvas);
    canvas_shade(canvas, [&](float x, float y) {
        if (y < horizon) {
            float t = std::pow(y / horizon, 2.2f);
            float haze = noise_fbm(x / 80.0f, y / 24.0f, 4, 1 << 8, 41);
            return rgb_ramp(sky, 5, t * 0.82f + (haze - 0.5f) * 0.08f);
        }
        float depth = (y - horizon) / (bottom - horizon);
        float ripple = noise_fbm(x / 40.0f, (y - horizon) * (y - horizon) / 30.0f, 3, 1 << 8, 42);
        float t = std::pow(1.0f - depth, 3.0f) * 0.78f + (ripple - 0.5f) * 0.12f;
        return rgb_scale(rgb_ramp(sky, 5, t), 0.55f);
    });
    // Stars only high up, fading into the glow of the horizon.
    ArtCanvas stars = paint_stars(SCREEN_WIDTH, SCREEN_HEIGHT, 43);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        float k = 1.0f - art_smoothstep(36.0f, 132.0f, art_display_point(0, y).y);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            ArtRgba& p = canvas.px[size_t(y) * SCREEN_WIDTH + x];
            const ArtRgba& star = stars.px[size_t(y) * SCREEN_WIDTH + x];
            p.r += star.r * k;
            p.g += star.g * k;
            p.b += star.b * k;
        }
    }
    return canvas;
}

// A planet lit from the setting side, its tilted ring passing behind it and in front.
void paint_ringed_planet(ArtCanvas& canvas, double cx, double cy, double radius) {
    add_glow(canvas, float(cx), float(cy), float(radius * 4), tone::ROSE, 0.25f);
    ArtLayer planet = layer_for(canvas);
    auto ring = [&](double from, double to) {
        cairo_save(planet.cr);
        cairo_translate(planet.cr, cx, cy);
        cairo_rotate(planet.cr, -0.32);
        cairo_scale(planet.cr, 1.0, 0.22);
        cairo_new_path(planet.cr);
        cairo_arc(planet.cr, 0, 0, radius * 1.93, from, to);
        cairo_restore(planet.cr);
        cairo_set_source_rgba(planet.cr, tone::GOLD.r, tone::GOLD.g, tone::GOLD.b, 0.75);
        cairo_set_line_width(planet.cr, radius * 0.073);
        cairo_stroke(planet.cr);
    };
    ring(PI, 2 * PI);
    cairo_pattern_t* body = cairo_pattern_create_radial(cx - radius * 0.47, cy - radius * 0.4,
                                                        radius * 0.13, cx, cy, radius * 1.13);
    cairo_pattern_add_color_stop_rgb(body, 0, tone::PALE_GOLD.r, tone::PALE_GOLD.g, tone::PALE_GOLD.b);
    cairo_pattern_add_color_stop_rgb(body, 0.55, tone::ROSE.r, tone::ROSE.g * 0.8, tone::ROSE.b);
    cairo_pattern_add_color_stop_rgb(body, 1, tone::VIOLET.r * 0.6, tone::VIOLET.g * 0.5, tone::VIOLET.b * 0.8);
    cairo_set_source(planet.cr, body);
    cairo_arc(planet.cr, cx, cy, radius, 0, 2 * PI);
    cairo_fill(planet.cr);
    cairo_pattern_destroy(body);
    ring(0, PI);
    canvas_over(canvas, layer_canvas(planet), 1.0f);
    layer_free(planet);
}

// Two ranges of distant mountains standing on the horizon, the far one in violet haze. The
// horizon and the heights are in display units; the coverage is worked out in pixel rows.
void paint_ridges(ArtCanvas& canvas, float horizon) {
    for (int range = 0; range < 2; ++range) {
        float base = horizon - (range == 0 ? 7.0f : 1.0f);
        float height = range == 0 ? 31.0f : 17.0f;
        ArtRgb colour = range == 0 ? rgb_mix(tone::INDIGO, tone::VIOLET, 0.4f) : tone::NIGHT;
        for (int x = 0; x < canvas.width; ++x) {
            float ridge = noise_ridged(x / 70.0f + range * 5.0f, 0.5f, 5, 1 << 8, 50 + range);
            float top = (base - ridge * height) / canvas.aspect;
            for (int y = 0; y <= int(horizon / canvas.aspect); ++y) {
                float cover = art_clamp01(float(y) + 1.0f - top);
                ArtRgba& p = canvas.px[size_t(y) * canvas.width + x];
                p.r += (colour.r - p.r) * cover;
                p.g += (colour.g - p.g) * cover;
                p.b += (colour.b - p.b) * cover;
            }
        }
    }
}

}  // namespace

ArtPicture art_puzzle_picture() {
    ArtCanvas canvas = paint_nebula(SCREEN_WIDTH, SCREEN_HEIGHT, 11, 1.0f);
    add_glow(canvas, 160, 101, 90, tone::VIOLET, 0.45f);
    add_rays(canvas, 160, 101, 120, tone::ROSE, 0.35f, 3);
    paint_sigil(canvas, 160, 101, 43, 1.0f);
    double width = name_width(NAME_CAP, NAME_GAP);
    paint_name(canvas, 160, 184, NAME_CAP, NAME_GAP, 0.8f);
    paint_rules(canvas, 174 - NAME_CAP * 0.25, 160 - width / 2 - 10, 160 + width / 2 + 10, 16);
    canvas_vignette(canvas, 0.55f);
    return photo("gfx\\vornlogo.jpg", canvas);
}

// The lit logo, made for the light that reveals it: the light walks columns 80 to 240 and rows
// 55 to 145, and the shadows cut its reach into shafts, so the emblem fills that whole range
// with bold strokes whose edges are soft, over a warm disc that glows inside its ring and a
// darker field outside it. Wherever the light stands it falls on a stroke of the emblem, and
// a shaft reads as light spilling over gold, not as a scratch across fine lines. The name
// stands under it, low enough for the closing picture's band to cover it.
ArtPicture art_sigil_logo() {
    const double cx = 160, cy = 100 * ART_PIXEL_ASPECT, radius = SIGIL_RADIUS;
    ArtCanvas canvas = paint_nebula(SCREEN_WIDTH, SCREEN_HEIGHT, 23, 0.5f);
    add_glow(canvas, float(cx), float(cy), float(radius * 1.5), tone::ROSE, 0.5f);
    add_glow(canvas, float(cx), float(cy), float(radius * 0.9), tone::EMBER, 0.85f);
    add_rays(canvas, float(cx), float(cy), float(radius * 1.6), tone::PALE_GOLD, 0.25f, 8);
    ArtLayer mask = layer_for(canvas);
    cairo_set_source_rgb(mask.cr, 1, 1, 1);
    draw_sigil(mask, cx, cy, radius, radius * SIGIL_BOLD_WEIGHT);
    ArtCanvas shape = layer_canvas(mask);
    layer_free(mask);
    // A dark bed under the strokes sets them off from the glowing ground, then a warm halo.
    ArtCanvas bed = canvas_tint(shape, tone::NIGHT);
    canvas_blur(bed, 2.0f);
    canvas_over(canvas, bed, 0.5f);
    ArtCanvas halo = canvas_tint(shape, tone::GOLD);
    canvas_blur(halo, 6.0f);
    canvas_add(canvas, halo, 0.45f);
    ArtLayer crisp = layer_for(canvas);
    cairo_pattern_t* gold = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgb(gold, 0.0, tone::PALE_GOLD.r, tone::PALE_GOLD.g, tone::PALE_GOLD.b);
    cairo_pattern_add_color_stop_rgb(gold, 0.7, tone::GOLD.r, tone::GOLD.g, tone::GOLD.b);
    cairo_pattern_add_color_stop_rgb(gold, 1.0, tone::EMBER.r, tone::EMBER.g, tone::EMBER.b);
    cairo_set_source(crisp.cr, gold);
    draw_sigil(crisp, cx, cy, radius, radius * SIGIL_BOLD_WEIGHT);
    cairo_pattern_destroy(gold);
    ArtCanvas strokes = layer_canvas(crisp);
    layer_free(crisp);
    canvas_blur(strokes, 0.9f);
    canvas_over(canvas, strokes, 1.0f);
    paint_name(canvas, 160, 214, NAME_CAP * 0.8, NAME_GAP * 0.8, 0.6f);
    canvas_vignette(canvas, 0.4f);
    return photo("gfx\\sigil.jpg", canvas);
}

ArtPicture art_wisp_background() {
    ArtCanvas canvas = paint_nebula(SCREEN_WIDTH, SCREEN_HEIGHT, 37, 0.55f);
    // Shift the sky towards deep teal so the white wisps read as cold light.
    for (ArtRgba& p : canvas.px) {
        ArtRgb c = rgb_mix({p.r, p.g, p.b}, {p.b * 0.5f, p.g + p.b * 0.6f, p.b * 1.1f}, 0.55f);
        p = {c.r, c.g, c.b, 1.0f};
    }
    add_glow(canvas, 250, 72, 160, tone::TEAL, 0.18f);
    // A vast engraved emblem, barely there, as a watermark.
    ArtLayer layer = layer_new(SCREEN_WIDTH, SCREEN_HEIGHT);
    cairo_set_source_rgb(layer.cr, tone::ICE.r, tone::ICE.g, tone::ICE.b);
    draw_sigil(layer, 232, 134, 150, 3.0);
    ArtCanvas engraving = layer_canvas(layer);
    layer_free(layer);
    ArtCanvas soft = engraving;
    canvas_blur(soft, 3.0f);
    canvas_add(canvas, soft, 0.10f);
    canvas_add(canvas, engraving, 0.07f);
    canvas_vignette(canvas, 0.7f);
    return photo("gfx\\sigilbk.jpg", canvas);
}

ArtPicture art_dots_background() {
    const float horizon = 166.0f;
    ArtCanvas canvas = paint_dusk(horizon);
    paint_ringed_planet(canvas, 236, 84, 30);
    paint_ridges(canvas, horizon);
    canvas_vignette(canvas, 0.45f);
    // Held dark: the dots add their light on top and need the room.
    for (ArtRgba& p : canvas.px) {
        p.r *= 0.72f;
        p.g *= 0.72f;
        p.b *= 0.72f;
    }
    // The last light of the day, low on the left: the scene uncovers the picture from its
    // left edge, so these columns are what the screen shows first after the landscape has
    // faded out, and they carry the cut.
    add_glow(canvas, -10, 150, 160, tone::EMBER, 0.62f);
    add_glow(canvas, 10, 170, 70, tone::GOLD, 0.5f);
    return photo("gfx\\ilvant1b.jpg", canvas);
}

// The name over the landscape, in the production's own capitals, as the reveal and the closing
// picture show it.
ArtPicture art_name_logo() {
    const int width = 288, height = 76;
    const double gap = 8.0, baseline = 63.0;
    const double capHeight = (252.0 - 7 * gap) / name_width(1.0, 0.0);
    ArtCanvas canvas = canvas_new(width, height, {0, 0, 0, 0});
    // A dark soft shadow under everything keeps the name readable over bright hills.
    ArtLayer shadow = layer_new(width, height);
    cairo_set_source_rgba(shadow.cr, tone::NIGHT.r, tone::NIGHT.g, tone::NIGHT.b, 0.8);
    draw_name(shadow, (width - name_width(capHeight, gap)) / 2, baseline, capHeight, gap);
    ArtCanvas shade = layer_canvas(shadow);
    layer_free(shadow);
    canvas_blur(shade, 6.0f);
    canvas_over(canvas, shade, 0.9f);
    canvas_over(canvas, shade, 0.6f);
    paint_name(canvas, width / 2.0, baseline, capHeight, gap, 1.0f);
    return with_alpha("gfx\\namelogo.tga", canvas);
}

// The closing picture: a dark band across the foot of the frame, over the lit logo's name,
// with the thanks and credits between two small emblems; the lit emblem shows above it,
// through a veil that darkens the rest of the scene.
ArtPicture art_quit_picture() {
    ArtCanvas canvas = canvas_new(SCREEN_WIDTH, SCREEN_HEIGHT, {0, 0, 0, 0});
    // The last picture: what stands behind the band is dimmed, lightly over the emblem and
    // more towards the corners, so that the frame that stays when the music has ended reads as
    // a card with the emblem at its heart and not as a scene stopped in its motion.
    const float cx = SCREEN_WIDTH / 2.0f, cy = 100 * ART_PIXEL_ASPECT;
    canvas_visit(canvas, [&](ArtRgba& p, float x, float y) {
        float reach = std::hypot((x - cx) / 190.0f, (y - cy) / 150.0f);
        float a = 0.30f + 0.5f * art_smoothstep(0.35f, 1.1f, reach);
        p = {tone::NIGHT.r * a, tone::NIGHT.g * a, tone::NIGHT.b * a, a};
    });
    // The emblem engraved faintly exactly over the lit one, so that the last picture shows it
    // whole: bright where the light stands, a gold outline where the shadows fall.
    ArtLayer engraving = layer_for(canvas);
    cairo_set_source_rgb(engraving.cr, tone::GOLD.r, tone::GOLD.g, tone::GOLD.b);
    draw_sigil(engraving, cx, cy, SIGIL_RADIUS, SIGIL_RADIUS * SIGIL_BOLD_WEIGHT);
    ArtCanvas outline = layer_canvas(engraving);
    layer_free(engraving);
    canvas_blur(outline, 1.0f);
    canvas_over(canvas, outline, 0.35f);
    canvas_over(canvas, panel(SCREEN_WIDTH, SCREEN_HEIGHT, -40, 160, SCREEN_WIDTH + 80, 120, 1.0), 1.0f);
    double titleWidth = paint_title(canvas, "THANK YOU FOR WATCHING", ArtFont::SansBold, 11, 160, 197, 2.2, 0.6f);
    // The emblems stand clear of the title on either side, each centred on a pixel so that
    // its small rim falls evenly over the rows and columns.
    for (int side = -1; side <= 1; side += 2) {
        ArtPoint centre = art_display_point(int(160 + side * (titleWidth / 2 + 20)), 160);
        paint_sigil(canvas, centre.x, centre.y, 13, 0.8f);
    }
    paint_rules(canvas, 203, 150, 170, 64);
    ArtLayer credits = layer_new(SCREEN_WIDTH, SCREEN_HEIGHT);
    layer_font(credits, ArtFont::Sans, 8);
    const char* lines[] = {"code, music and pictures made by our own tools",
                           "ondrelle  \xC2\xB7  a real-time production  \xC2\xB7  2026"};
    for (int i = 0; i < 2; ++i) {
        double w = text_width(credits, lines[i], 0.6);
        text_path(credits, lines[i], 160 - w / 2, 216 + i * 12, 0.6);
    }
    cairo_set_source_rgb(credits.cr, tone::ICE.r, tone::ICE.g * 0.95, tone::ICE.b * 0.95);
    cairo_fill(credits.cr);
    canvas_over(canvas, layer_canvas(credits), 0.9f);
    layer_free(credits);
    return with_alpha("gfx\\pquit.tga", canvas);
}

// The desktop entry's icon: the emblem glowing on a dark round ground, drawn for square pixels.
ArtPicture art_desktop_icon() {
    const int side = 256;
    ArtCanvas canvas = canvas_new(side, side, {0, 0, 0, 0}, 1.0f);
    ArtLayer ground = layer_for(canvas);
    cairo_pattern_t* fill = cairo_pattern_create_radial(side / 2.0, side / 2.0, 0, side / 2.0, side / 2.0, 124);
    cairo_pattern_add_color_stop_rgb(fill, 0, tone::INDIGO.r, tone::INDIGO.g, tone::INDIGO.b);
    cairo_pattern_add_color_stop_rgb(fill, 1, tone::NIGHT.r, tone::NIGHT.g, tone::NIGHT.b);
    cairo_set_source(ground.cr, fill);
    cairo_arc(ground.cr, side / 2.0, side / 2.0, 124, 0, 2 * PI);
    cairo_fill(ground.cr);
    cairo_pattern_destroy(fill);
    canvas_over(canvas, layer_canvas(ground), 1.0f);
    layer_free(ground);
    paint_sigil(canvas, side / 2.0, side / 2.0, 100, 1.0f);
    return with_alpha("ondrelle.png", canvas);
}
