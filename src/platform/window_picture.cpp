#include "platform/window_picture.h"

#include <cassert>
#include <cstring>

static const uint32_t WEIGHT_ONE = 256;   // 8-bit fractions, as a texture unit filters

// Output pixel i of outSize samples the enlarged axis (enlargedSize texels) at its centre,
// (i + 0.5) * enlargedSize / outSize, between the two texels around it; texel t shows frame
// pixel t / repeat, and the edges clamp.
static PictureTap axis_tap(int i, int outSize, int enlargedSize, int repeat) {
    int64_t twice = int64_t(2 * i + 1) * enlargedSize - outSize;   // 2 * outSize * (centre - 0.5)
    if (twice <= 0)
        return PictureTap{0, 0, 0};
    int64_t span = 2 * int64_t(outSize);
    int texel = int(twice / span);
    uint32_t weight = uint32_t(((twice % span) * WEIGHT_ONE + span / 2) / span);
    int next = texel + 1 < enlargedSize ? texel + 1 : texel;
    if (weight == WEIGHT_ONE) {
        texel = next;
        weight = 0;
    }
    PictureTap tap = {texel / repeat, next / repeat, weight};
    if (tap.first == tap.second)
        tap.weight = 0;
    return tap;
}

static void plan_axis(std::vector<PictureTap>* taps, int outSize, int frameSize, int repeat) {
    taps->resize(size_t(outSize));
    for (int i = 0; i < outSize; ++i)
        (*taps)[size_t(i)] = axis_tap(i, outSize, frameSize * repeat, repeat);
}

void window_picture_plan(WindowPicture* picture, int frameWidth, int frameHeight, int repeatX, int repeatY,
                         int width, int height) {
    assert(frameWidth > 0 && frameHeight > 0 && repeatX > 0 && repeatY > 0 && width > 0 && height > 0);
    picture->frameWidth = frameWidth;
    picture->frameHeight = frameHeight;
    picture->width = width;
    picture->height = height;
    plan_axis(&picture->columns, width, frameWidth, repeatX);
    plan_axis(&picture->rows, height, frameHeight, repeatY);
    picture->wideRows.resize(size_t(width) * size_t(frameHeight));
}

// a and b mixed, weight 0..256 on b, red and blue in one multiply and green in another.
static uint32_t mix(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t keep = WEIGHT_ONE - weight;
    uint32_t redBlue = (((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8) & 0xFF00FF;
    uint32_t green = (((a & 0x00FF00) * keep + (b & 0x00FF00) * weight) >> 8) & 0x00FF00;
    return redBlue | green;
}

static void mix_row(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, int count) {
    if (weight == 0) {
        std::memcpy(out, a, size_t(count) * sizeof(uint32_t));
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = mix(a[i], b[i], weight);
}

void window_picture_draw(WindowPicture* picture, const uint32_t* frame, uint32_t* out, int pitch) {
    assert(frame && out && pitch >= picture->width);
    int width = picture->width;
    // Across first, once per frame row; then each window row mixes two of those rows.
    for (int y = 0; y < picture->frameHeight; ++y) {
        const uint32_t* source = frame + size_t(y) * size_t(picture->frameWidth);
        uint32_t* wide = &picture->wideRows[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x) {
            const PictureTap& tap = picture->columns[size_t(x)];
            wide[x] = tap.weight ? mix(source[tap.first], source[tap.second], tap.weight) : source[tap.first];
        }
    }
    for (int y = 0; y < picture->height; ++y) {
        const PictureTap& tap = picture->rows[size_t(y)];
        mix_row(&picture->wideRows[size_t(tap.first) * size_t(width)],
                &picture->wideRows[size_t(tap.second) * size_t(width)], tap.weight, out + size_t(y) * size_t(pitch),
                width);
    }
}
