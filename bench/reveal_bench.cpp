// One step of the puzzle reveal: a scan of the band placing one piece of sixteen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "main/reveal.h"
#include "main/reveal_local.h"

static void BM_reveal_step(benchmark::State& state) {
    const int32_t w = SCREEN_WIDTH, h = SCREEN_HEIGHT;
    std::vector<uint8_t> mapPixels(size_t(w) * h), picturePixels(size_t(w) * h * 4, 0x60);
    // Cuts the screen into a 4x4 grid of 80x50 pieces numbered from 1: the top left is 1, and
    // pixel (319, 199) gives 1 + (3 + 12) % 16 = 16.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            mapPixels[size_t(y) * w + x] = uint8_t(1 + (x / 80 + (y / 50) * 4) % 16);
    const Image map = {w, h, mapPixels.data(), nullptr, 8, 1};
    const Image picture = {w, h, picturePixels.data(), nullptr, 32, 4};
    std::vector<uint32_t> surface(size_t(w) * h);
    for (auto _ : state) {
        // Reset on each pass, so that every timed step starts from the same state and places the
        // same piece.
        reveal_init();
        reveal_step(surface.data(), 0, 0, &map, &picture);  // places piece 1
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_reveal_step);
