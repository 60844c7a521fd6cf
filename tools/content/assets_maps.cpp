// The 8-bit pictures: the puzzle's piece map, the landscape's height map and palettes, the two
// sprites and the texture maps of the scenes.
#include <algorithm>
#include <cmath>

#include "content/assets_art.h"
#include "content/assets_local.h"
#include "base/screen.h"

const char* const ASSETS_KNOT_TEXTURE_NAME = "KNOTSKIN.PCX";
const char* const ASSETS_SWIRL_TEXTURE_NAME = "SWIRL.PCX";

namespace {

// The piece map covers the screen; the reveal shows its rows 35 to 164: 8 columns by 2 rows of
// pieces.
const int MAP_WIDTH = SCREEN_WIDTH;
const int MAP_HEIGHT = SCREEN_HEIGHT;
const int BAND_TOP = 35;
const int BAND_BOTTOM = 165;
const int PIECE_COLUMNS = 8;
const int PIECE_ROWS = 2;
const int PIECE_WIDTH = MAP_WIDTH / PIECE_COLUMNS;                  // 40
const int PIECE_HEIGHT = (BAND_BOTTOM - BAND_TOP) / PIECE_ROWS;     // 65

// Placing order: piece number k + 1 is the cell PLACING[k] (row × 8 + column); each step
// jumps to the other row and far along it.
const int PLACING[16] = {2, 14, 4, 8, 7, 11, 1, 13, 6, 9, 3, 15, 0, 12, 5, 10};

ArtPicture indexed(const char* name, ArtKind kind, int width, int height) {
    ArtPicture picture;
    picture.name = name;
    picture.kind = kind;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(size_t(width) * height, 0);
    picture.palette.assign(768, 0);
    return picture;
}

void set_palette(ArtPicture& picture, int index, ArtRgb colour) {
    picture.palette[index * 3 + 0] = uint8_t(art_clamp01(colour.r) * 255.0f + 0.5f);
    picture.palette[index * 3 + 1] = uint8_t(art_clamp01(colour.g) * 255.0f + 0.5f);
    picture.palette[index * 3 + 2] = uint8_t(art_clamp01(colour.b) * 255.0f + 0.5f);
}

void ramp_palette(ArtPicture& picture, const ArtRgb* stops, int count, float gamma) {
    for (int i = 0; i < 256; ++i)
        set_palette(picture, i, rgb_ramp(stops, count, std::pow(i / 255.0f, gamma)));
}

// One interior edge of the jigsaw: the tab of cell `from` bulges into cell `into`. Positions
// are in display units, so that the round heads are round on screen.
struct PieceTab {
    int from, into;
    float cx, cy;      // centre of the round head
    float nx, ny;      // unit direction from the edge into `into`
    float edgeX, edgeY;
    float radius;
};

std::vector<PieceTab> piece_tabs() {
    std::vector<PieceTab> tabs;
    auto add = [&](int a, int b, float ex, float ey, float nx, float ny, float along, uint32_t key) {
        bool flip = art_hash(key, 7, 3) & 1;
        int from = flip ? b : a, into = flip ? a : b;
        if (flip) {
            nx = -nx;
            ny = -ny;
        }
        float jitter = (art_hash_unit(key, 9, 1) - 0.5f) * 0.18f * along;
        float radius = 7.5f;
        ex += ny != 0 ? jitter : 0;
        ey += nx != 0 ? jitter : 0;
        tabs.push_back({from, into, ex + nx * radius * 0.95f, ey + ny * radius * 0.95f, nx, ny,
                        ex, ey, radius});
    };
    const float aspect = ART_PIXEL_ASPECT;
    for (int row = 0; row < PIECE_ROWS; ++row)
        for (int col = 0; col + 1 < PIECE_COLUMNS; ++col)
            add(row * PIECE_COLUMNS + col, row * PIECE_COLUMNS + col + 1,
                float((col + 1) * PIECE_WIDTH), (BAND_TOP + (row + 0.5f) * PIECE_HEIGHT) * aspect, 1, 0,
                PIECE_HEIGHT * aspect, uint32_t(row * 16 + col));
    for (int col = 0; col < PIECE_COLUMNS; ++col)
        add(col, PIECE_COLUMNS + col, (col + 0.5f) * PIECE_WIDTH, (BAND_TOP + PIECE_HEIGHT) * aspect, 0,
            1, float(PIECE_WIDTH), uint32_t(100 + col));
    return tabs;
}

// Head and neck of a tab: a disc joined to its edge by a narrower stem.
bool inside_tab(const PieceTab& tab, float x, float y) {
    float dx = x - tab.cx, dy = y - tab.cy;
    if (dx * dx + dy * dy <= tab.radius * tab.radius)
        return true;
    float ex = x - tab.edgeX, ey = y - tab.edgeY;
    float out = ex * tab.nx + ey * tab.ny;
    float side = std::fabs(ex * tab.ny - ey * tab.nx);
    return out >= 0 && out <= tab.radius && side <= tab.radius * 0.55f;
}

// The cell of pixel (x, y): its square cell, or the neighbour whose tab reaches over it.
int piece_cell(const std::vector<PieceTab>& tabs, int x, int y) {
    int col = std::min(x / PIECE_WIDTH, PIECE_COLUMNS - 1);
    int row = std::min((y - BAND_TOP) / PIECE_HEIGHT, PIECE_ROWS - 1);
    int cell = row * PIECE_COLUMNS + col;
    ArtPoint at = art_display_point(x, y);
    for (const PieceTab& tab : tabs)
        if (tab.into == cell && inside_tab(tab, at.x, at.y))
            return tab.from;
    return cell;
}

// Distance of a cell's centre from the map's nearest seam (between cells 255 and 0), in cells.
float seam_distance(int i) { return std::min(i + 0.5f, 255.5f - i); }

// The landscape is lit by a spot that does not wrap with the map, so across a seam the light
// on either side differs: the ground can only meet itself there where both sides lie beyond
// the spot's reach. A narrow, steep fall into the seam pushes the lighting of the cells beside
// it out of the spot wherever the light stands (the light's offset from a cell jumps by the
// map's width across the seam; a slope of SEAM_SLOPE per cell makes up for the worst side),
// and the land is raised towards the top of the fall over the cells before it, so that the
// fall is short and the hills come right up to it.
const float SEAM_SLOPE = 40.0f / 255.0f;
const float SEAM_RISE = 0.80f;
float seam_fall(float distance) { return distance * SEAM_SLOPE; }
float seam_lift(float distance) { return 1.0f - art_smoothstep(SEAM_RISE / SEAM_SLOPE, SEAM_RISE / SEAM_SLOPE + 5.0f, distance); }

// The relief in the map's middle, 0..1: rounded ranges and valleys between them over rolling
// ground, and a few peaks standing out of it; its finest detail about 9 cells across, since
// the far lines of the landscape sample the map 7 cells apart. Wraps every 256 cells.
float inland(int x, int y) {
    // Seven ranges and four swells of the ground across the map, so that both wrap with it.
    float ranges = noise_ridged(x * 7 / 256.0f + 0.37f, y * 7 / 256.0f + 0.11f, 3, 7, 1301);
    float ground = noise_fbm(x * 4 / 256.0f, y * 4 / 256.0f, 4, 4, 1201);
    const float peaks[][3] = {{70, 84, 17}, {176, 60, 13}, {150, 178, 19}, {52, 196, 12}};
    float rise = 0;
    for (const auto& peak : peaks) {
        float dx = x - peak[0], dy = y - peak[1];
        rise = std::max(rise, std::exp(-(dx * dx + dy * dy) / (2 * peak[2] * peak[2])));
    }
    return 0.6f * ranges + 0.5f * ground + 0.4f * rise;
}

// The relief, in 0..1 before it is spread over the byte range. Wraps every 256 cells.
std::vector<float> relief_field() {
    std::vector<float> field(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            field[size_t(y) * 256 + x] = inland(x, y);
    auto range = std::minmax_element(field.begin(), field.end());
    float low = *range.first, span = *range.second - *range.first;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            float seam = std::min(seam_distance(x), seam_distance(y));
            float& h = field[size_t(y) * 256 + x];
            h = (h - low) / span;
            h += (SEAM_RISE - h) * seam_lift(seam);
            h = std::min(h, seam_fall(seam));
        }
    return field;
}

const std::vector<float>& relief() {
    static const std::vector<float> field = relief_field();
    return field;
}

// The landscape's three colourings, dark (facing away) to bright (facing the light); 128,
// flat ground, lies on the middle stop.
const ArtRgb DUSK[] = {tone::NIGHT, tone::INDIGO, tone::VIOLET, tone::ROSE, tone::PALE_GOLD};
const ArtRgb GLACIER[] = {{0.01f, 0.03f, 0.07f}, {0.03f, 0.13f, 0.26f}, {0.10f, 0.45f, 0.58f},
                        tone::ICE, {1.0f, 1.0f, 1.0f}};
// The dot's rings, in display units from its centre: 160 pixels of core, 160 of inner halo
// and 220 of outer halo.
const float DOT_CORE_RADIUS = 7.8f;
const float DOT_HALO_RADIUS = 11.0f;
const float DOT_RIM_RADIUS = 14.5f;

// The wisp's brightest value: where the galaxy is seen edge on, a few dozen wisps overlap, and
// at this peak their sum still stops short of white over the dark sky.
const int WISP_PEAK = 10;

const ArtRgb EMBER[] = {{0.03f, 0.0f, 0.02f}, {0.26f, 0.03f, 0.08f}, tone::EMBER, tone::GOLD,
                      tone::PALE_GOLD};

}  // namespace

ArtPicture art_piece_map() {
    ArtPicture picture = indexed("gfx\\palapeli.tga", ArtKind::IndexedTga, MAP_WIDTH, MAP_HEIGHT);
    int pieceOfCell[16];
    for (int k = 0; k < 16; ++k)
        pieceOfCell[PLACING[k]] = k + 1;
    std::vector<PieceTab> tabs = piece_tabs();
    for (int y = BAND_TOP; y < BAND_BOTTOM; ++y)
        for (int x = 0; x < MAP_WIDTH; ++x)
            picture.pixels[size_t(y) * MAP_WIDTH + x] =
                uint8_t(pieceOfCell[piece_cell(tabs, x, y)]);
    // Colours only for looking at the map: neighbouring pieces never share one.
    const ArtRgb hues[] = {tone::INDIGO, tone::VIOLET, tone::ROSE, tone::EMBER, tone::GOLD, tone::TEAL};
    for (int k = 0; k < 16; ++k) {
        int col = PLACING[k] % PIECE_COLUMNS, row = PLACING[k] / PIECE_COLUMNS;
        set_palette(picture, k + 1, hues[(col * 2 + row * 3) % 6]);
    }
    return picture;
}

ArtPicture art_height_map() {
    ArtPicture picture = indexed("gfx\\voxel.tga", ArtKind::IndexedTga, 256, 256);
    const std::vector<float>& field = relief();
    for (size_t i = 0; i < field.size(); ++i)
        picture.pixels[i] = uint8_t(field[i] * 255.0f + 0.5f);
    for (int i = 0; i < 256; ++i)
        set_palette(picture, i, {i / 255.0f, i / 255.0f, i / 255.0f});
    return picture;
}

ArtPicture art_landscape_palette(int which) {
    static const char* const names[] = {"gfx\\voxelp1.tga", "gfx\\voxelp2.tga", "gfx\\voxelp3.tga"};
    const ArtRgb* stops[] = {DUSK, GLACIER, EMBER};
    int index = std::clamp(which, 1, 3) - 1;
    ArtPicture picture = indexed(names[index], ArtKind::IndexedTga, 256, 256);
    // The landscape's slopes are gentle: most shades lie within 60 of flat ground, so the
    // colouring spends its whole range there and holds its ends beyond. Around flat ground
    // (128) it changes more slowly, so the small slopes of far ground, sampled sparsely, shade
    // it in calm tones instead of speckling it.
    for (int i = 0; i < 256; ++i) {
        float slope = (i - 128) / 150.0f;
        float calm = 0.9f + 0.1f * art_smoothstep(0.0f, 0.4f, std::fabs(slope));
        set_palette(picture, i, rgb_ramp(stops[index], 5, 0.5f + slope * calm));
    }
    // The pixels show the relief shaded as the landscape shades it: slope towards the light.
    const std::vector<float>& field = relief();
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            float rise = field[size_t((y + 1) & 255) * 256 + ((x + 1) & 255)] - field[size_t(y) * 256 + x];
            int shade = std::clamp(int(128 + rise * 255.0f * 4.0f), 0, 255);
            picture.pixels[size_t(y) * 256 + x] = uint8_t(shade);
        }
    return picture;
}

ArtPicture art_dot_sprite() {
    ArtPicture picture = indexed("gfx\\dotlin0.pcx", ArtKind::IndexedPcx, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // A point of light within the four levels the scene allows: a wide hot core of 3s,
            // the most one dot can add, so that a dot reads as a light and not as haze, and a
            // short soft halo of 2s and 1s around it. Round on screen, where the sprite's
            // pixels are as tall as the frame's.
            ArtPoint at = art_display_point(x, y);
            float radius = std::hypot(at.x - 16.0f, at.y - 16.0f * ART_PIXEL_ASPECT);
            int level = radius < DOT_CORE_RADIUS ? 3 : radius < DOT_HALO_RADIUS ? 2 : radius < DOT_RIM_RADIUS ? 1 : 0;
            picture.pixels[size_t(y) * 32 + x] = uint8_t(level);
        }
    const ArtRgb look[] = {tone::NIGHT, tone::VIOLET, tone::GOLD, tone::PALE_GOLD};
    for (int i = 0; i < 4; ++i)
        set_palette(picture, i, look[i]);
    return picture;
}

ArtPicture art_wisp_sprite() {
    ArtPicture picture = indexed("gfx\\wisp0.pcx", ArtKind::IndexedPcx, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            ArtPoint at = art_display_point(x, y);
            float dx = at.x - 15.0f, dy = at.y - 16.0f * ART_PIXEL_ASPECT;
            float core = std::exp(-(dx * dx + dy * dy) / (2 * 5.2f * 5.2f));
            // A curling tail trailing up and to the right, thinning as it goes.
            float angle = std::atan2(dy, dx), radius = std::sqrt(dx * dx + dy * dy);
            float curl = 6.0f + (angle + 3.14159f) * 1.6f;
            float tail = std::exp(-(radius - curl) * (radius - curl) / 3.5f) *
                         art_smoothstep(15.0f, 5.0f, radius) * 0.45f;
            float grain = 0.85f + 0.3f * noise_value(x / 5.0f, y / 5.0f, 64, 77);
            float edge = art_smoothstep(15.5f, 11.0f, std::max(std::fabs(dx), std::fabs(dy) / ART_PIXEL_ASPECT));
            float v = art_clamp01((core + tail) * grain) * edge;
            picture.pixels[size_t(y) * 32 + x] = uint8_t(std::min(WISP_PEAK, int(v * (WISP_PEAK + 0.999f))));
        }
    const ArtRgb look[] = {tone::NIGHT, tone::TEAL, tone::ICE};
    for (int i = 0; i < 16; ++i)
        set_palette(picture, i, rgb_ramp(look, 3, i / 15.0f));
    return picture;
}

ArtPicture art_knot_texture() {
    ArtPicture picture = indexed(ASSETS_KNOT_TEXTURE_NAME, ArtKind::IndexedPcx, 128, 128);
    ramp_palette(picture, DUSK, 5, 1.2f);
    // Scales: rows of overlapping rounded cells along the tube, lit from above.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            float u = x / 8.0f, v = y / 8.0f + ((int(x / 8.0f) & 1) ? 0.5f : 0.0f);
            float fu = u - std::floor(u) - 0.5f, fv = v - std::floor(v) - 0.5f;
            float cell = art_clamp01(1.0f - 2.0f * std::sqrt(fu * fu + fv * fv));
            float grain = noise_fbm(x / 16.0f, y / 16.0f, 4, 8, 501);
            float value = 0.25f + 0.55f * cell + 0.25f * grain;
            picture.pixels[size_t(y) * 128 + x] = uint8_t(art_clamp01(value) * 255.0f);
        }
    return picture;
}

ArtPicture art_swirl_texture() {
    ArtPicture picture = indexed(ASSETS_SWIRL_TEXTURE_NAME, ArtKind::IndexedPcx, 128, 64);
    ramp_palette(picture, GLACIER, 5, 1.0f);
    // Streaks of gas drawn out along the arms.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            float streak = noise_fbm(x / 32.0f, y / 4.0f, 5, 4, 601);
            float value = art_smoothstep(0.25f, 0.85f, streak) * (1.0f - y / 96.0f);
            picture.pixels[size_t(y) * 128 + x] = uint8_t(art_clamp01(value) * 255.0f);
        }
    return picture;
}
