#pragma once
// The smoothing a texture unit does, in floating point, as the reference for the window's
// picture: a frame of 0x00RRGGBB pixels repeated repeatX times across and repeatY times down,
// sampled bilinearly at the centre of each of width x height pixels, the edges clamped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

inline uint32_t smoothed_pixel(const std::vector<uint32_t>& frame, int frameWidth, int frameHeight, int repeatX,
                               int repeatY, int width, int height, int x, int y) {
    auto texel = [&](int tx, int ty) {
        tx = std::min(std::max(tx, 0), frameWidth * repeatX - 1);
        ty = std::min(std::max(ty, 0), frameHeight * repeatY - 1);
        return frame[size_t(ty / repeatY) * size_t(frameWidth) + size_t(tx / repeatX)];
    };
    double sx = (x + 0.5) * frameWidth * repeatX / width - 0.5;
    double sy = (y + 0.5) * frameHeight * repeatY / height - 0.5;
    int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
    double fx = sx - x0, fy = sy - y0;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        auto channel = [&](int tx, int ty) { return double(texel(tx, ty) >> shift & 0xFF); };
        double top = channel(x0, y0) * (1 - fx) + channel(x0 + 1, y0) * fx;
        double bottom = channel(x0, y0 + 1) * (1 - fx) + channel(x0 + 1, y0 + 1) * fx;
        out |= uint32_t(std::lround(top * (1 - fy) + bottom * fy)) << shift;
    }
    return out;
}

// The largest difference of one colour channel between two pixels.
inline int channel_difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return worst;
}
