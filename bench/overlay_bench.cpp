// The logo overlay in a settled state: light and shadow spread out, the light moving at 50 fps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fx2d/overlay.h"
#include "fx2d/overlay_local.h"
#include "image/image.h"
#include "res/random.h"

const int32_t FRAME_STEP = 20;

// Fields from a fixed seed, a made-up logo, and enough frames for the light to have spread.
struct SettledOverlay {
    std::vector<uint8_t> logoPixels = std::vector<uint8_t>(SCREEN_PIXELS * 4, 0x80);
    std::vector<uint32_t> frame = std::vector<uint32_t>(SCREEN_PIXELS, 0x00102030);
    int32_t t = 0;
    SettledOverlay() {
        random_seed(1);
        overlay_init();
        *overlay_logo() = Image{SCREEN_WIDTH, SCREEN_HEIGHT, logoPixels.data(), nullptr, 32, 4};
        for (int i = 0; i < 1000; ++i, t += FRAME_STEP)
            overlay_frame(frame.data(), t);
    }
    ~SettledOverlay() { *overlay_logo() = Image{}; }
};


static void BM_overlay_frame(benchmark::State& state) {
    SettledOverlay overlay;
    for (auto _ : state) {
        overlay_frame(overlay.frame.data(), overlay.t);
        overlay.t += FRAME_STEP;
        benchmark::DoNotOptimize(overlay.frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_overlay_frame);

// The sweeps alone, plain and as chosen, to show what the fast walk saves.
static void walk_bench(benchmark::State& state, void (*walk)(int32_t, int32_t)) {
    SettledOverlay overlay;
    for (auto _ : state) {
        int32_t lightX, lightY;
        overlay_light(overlay.t, &lightX, &lightY);
        walk(lightX, lightY);
        overlay.t += FRAME_STEP;
        benchmark::ClobberMemory();
    }
}
static void BM_overlay_walk_plain(benchmark::State& state) { walk_bench(state, overlay_walk_plain); }
static void BM_overlay_walk(benchmark::State& state) { walk_bench(state, overlay_walk); }
BENCHMARK(BM_overlay_walk_plain);
BENCHMARK(BM_overlay_walk);
