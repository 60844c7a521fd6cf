// A full-screen alpha blit; compare with BM_memcpy_frame of the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fx2d/alpha.h"
#include "fx2d/alpha_local.h"

// A 320x200 picture of mixed coverage: transparent and opaque runs as in a logo, with soft
// edges of partial alpha between them, plus scattered single pixels of each kind.
static std::vector<uint32_t> mixed_picture() {
    std::mt19937 rng(11);
    std::vector<uint32_t> picture(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int band = (x + y / 2) % 40;
            uint32_t alpha = band < 12 ? 0 : band < 16 ? (band - 12) * 64 + 10 : band < 32 ? 255 : (40 - band) * 30;
            if (rng() % 16 == 0)
                alpha = rng() & 255;
            picture[y * 320 + x] = alpha << 24 | (rng() & 0xFFFFFF);
        }
    return picture;
}

template <void (*Blit)(uint32_t*, const uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t)>
static void blit_bench(benchmark::State& state) {
    alpha_init();
    std::vector<uint32_t> picture = mixed_picture(), frame(320 * 200, 0x00406080);
    for (auto _ : state) {
        Blit(frame.data(), picture.data(), 160, 100, 320, 200, 320);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    alpha_free();
}
static void BM_alpha_blit_plain(benchmark::State& state) { blit_bench<alpha_blit_plain>(state); }
static void BM_alpha_blit(benchmark::State& state) { blit_bench<alpha_blit>(state); }
BENCHMARK(BM_alpha_blit_plain);
BENCHMARK(BM_alpha_blit);
