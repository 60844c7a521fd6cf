// The voxel landscape's per-frame work; compare with BM_memcpy_frame of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "voxel/voxel.h"
#include "production_assets.h"
#include "voxel/voxel_local.h"

// Hills with whole periods over the 256 cells, and three colour ramps.
static void build_landscape() {
    static std::vector<uint8_t> heights(VOXEL_MAP_CELLS), palettes(3 * 768);
    const double k = 2 * M_PI / 256;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            double v = 128 + 50 * std::sin(3 * x * k) * std::cos(2 * y * k) +
                       30 * std::sin((5 * x + 7 * y) * k) + 25 * std::cos((11 * x - 9 * y) * k) +
                       15 * std::sin((23 * x + 17 * y) * k);
            heights[y * 256 + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    for (int i = 0; i < 3 * 768; ++i)
        palettes[i] = uint8_t((i * 7) % 64);
    Image heightMap{256, 256, heights.data(), palettes.data(), 8, 1};
    Image pictures[3];
    const Image* images[3];
    for (int p = 0; p < 3; ++p) {
        pictures[p] = Image{1, 1, heights.data(), palettes.data() + p * 768, 8, 1};
        images[p] = &pictures[p];
    }
    voxel_build(&heightMap, images);
}

static void BM_voxel_update_relief(benchmark::State& state) {
    build_landscape();
    int32_t t = 0;
    for (auto _ : state) {
        voxel_update_relief(t++);
        benchmark::DoNotOptimize(relief);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_voxel_update_relief);

static void BM_voxel_smooth_plain(benchmark::State& state) {
    build_landscape();
    for (auto _ : state) {
        voxel_smooth_plain(relief);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_voxel_smooth_plain);

static void BM_voxel_smooth(benchmark::State& state) {
    build_landscape();
    for (auto _ : state) {
        voxel_smooth(relief);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_voxel_smooth);

template <void (*Render)(uint32_t*, int32_t, int32_t, int32_t, int32_t, float)>
static void render_bench(benchmark::State& state) {
    build_landscape();
    voxel_update_relief(777);
    std::vector<uint32_t> frame(SCREEN_WIDTH * SCREEN_HEIGHT);
    int32_t x = 30 << 16;
    for (auto _ : state) {
        Render(frame.data(), x, x, 710, 400, 0.7853981852531433f);
        x += 5793;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
static void BM_voxel_render_plain(benchmark::State& state) { render_bench<voxel_render_plain>(state); }
static void BM_voxel_render(benchmark::State& state) { render_bench<voxel_render>(state); }
BENCHMARK(BM_voxel_render_plain);
BENCHMARK(BM_voxel_render);

static void BM_voxel_frame(benchmark::State& state) {
    build_landscape();
    std::vector<uint32_t> frame(SCREEN_WIDTH * SCREEN_HEIGHT);
    int32_t t = 100;
    for (auto _ : state) {
        voxel_frame(frame.data(), t);
        t += 2;  // about 40 frames a second in units of 12 ms
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_voxel_frame);

// The production's landscape over its whole run, orders 1 and 2 (15.36 s from 7.68 s), a frame
// every 24 ms, from start-up on as the driver calls it.
static const int32_t VOXEL_FIRST_TICK = 64 * 120 / 12;
static const int32_t VOXEL_RUN_TICKS = 2 * 64 * 120 / 12;
static const int32_t VOXEL_FRAME_TICKS = 2;

static void BM_voxel_frame_production(benchmark::State& state) {
    if (!bench_production_assets()) {
        state.SkipWithError("the production's assets could not be made");
        return;
    }
    voxel_init();
    std::vector<uint32_t> frame(SCREEN_WIDTH * SCREEN_HEIGHT);
    int32_t t = VOXEL_FIRST_TICK;
    for (auto _ : state) {
        voxel_frame(frame.data(), t);
        t += VOXEL_FRAME_TICKS;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_voxel_frame_production)->Iterations(VOXEL_RUN_TICKS / VOXEL_FRAME_TICKS);

// The dearest second of that run (the frames' cost varies little over it: the same 160 lines
// are drawn, and only the near ones that project below the screen are skipped), over and over:
// the camera is flown to its start between rounds, out of the timing.
static const int32_t VOXEL_DEAREST_TICK = 1240;
static const int32_t VOXEL_SECOND_TICKS = 1000 / 12;

static void fly_to(int32_t t, std::vector<uint32_t>* frame) {
    voxel_init();
    voxel_frame(frame->data(), VOXEL_FIRST_TICK);
    voxel_frame(frame->data(), t);
}

// The forms of the frames: 0 those of the build's baseline (SSE2 on x86), 1 the chosen ones.
static VoxelForms bench_forms(int which) {
    static const VoxelForms plain = {voxel_light_row_plain, voxel_smooth_passes_plain,
                                     voxel_build_shade_plain, voxel_render_plain};
    return which ? voxel_fast_forms(plain) : voxel_baseline_forms(plain);
}

static void BM_voxel_frame_dearest(benchmark::State& state) {
    if (!bench_production_assets()) {
        state.SkipWithError("the production's assets could not be made");
        return;
    }
    voxel_use_forms(bench_forms(int(state.range(0))));
    std::vector<uint32_t> frame(SCREEN_WIDTH * SCREEN_HEIGHT);
    fly_to(VOXEL_DEAREST_TICK, &frame);
    int32_t t = VOXEL_DEAREST_TICK + VOXEL_FRAME_TICKS;
    for (auto _ : state) {
        voxel_frame(frame.data(), t);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        t += VOXEL_FRAME_TICKS;
        if (t >= VOXEL_DEAREST_TICK + VOXEL_SECOND_TICKS) {
            state.PauseTiming();
            fly_to(VOXEL_DEAREST_TICK, &frame);
            t = VOXEL_DEAREST_TICK + VOXEL_FRAME_TICKS;
            state.ResumeTiming();
        }
    }
    voxel_use_forms(bench_forms(1));
}
BENCHMARK(BM_voxel_frame_dearest)->ArgName("chosen")->Arg(0)->Arg(1);
