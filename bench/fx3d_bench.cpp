// The sprite scenes' costs, to be read as ratios to BM_memcpy_frame from the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/screen.h"
#include "fx3d/dots_local.h"
#include "fx3d/matrix.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_local.h"
#include "fx3d/sprite_preview.h"
#include "fx3d/wisp_local.h"
#include "production_assets.h"
#include "fixtures/sprite_fixture.h"

// Vertex count for the transform alone. The drawn fixture scenes use the smaller count below, so
// the two kinds of timing are for different scene sizes.
const int32_t SCENE_VERTICES = 5000;
const int32_t FRAME_SCENE_VERTICES = 3000;  // about the production's scenes


static void BM_scene_transform(benchmark::State& state) {
    FixtureScene fixture;
    fixture_scene(&fixture, FixtureShape::Sphere, SCENE_VERTICES, 100.0f, 0.0f);
    fixture.scene.rotX = 1.5707964f;
    fixture.scene.transY = -250.0f;
    for (auto _ : state) {
        // A small turn on each pass gives the transform new input, so no pass repeats the one
        // before it.
        fixture.objects[1].rotZ += 0.002f;
        scene_transform(&fixture.scene, 320, 200);
        benchmark::DoNotOptimize(fixture.vertices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_scene_transform);

// The blit is a template argument, so both variants run with the same set-up, the same arguments
// and a call target fixed at compile time. Only the blit sits in the timed loop; building the
// sprite, the tables and the frame does not.
template <void (*Blit)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t, int32_t, int32_t, uint32_t*, const uint8_t*, const AddTables*,
                       bool)>
static void blit_benchmark(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    FixturePicture sprite;
    fixture_glow_sprite(&sprite, 15);
    AddTables tables{};
    sprite_add_tables_build(&tables);
    // Filled once and not cleared between passes: each pass adds onto the result of the last.
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0x00202020u);
    for (auto _ : state) {
        Blit(160, 100, 32, 32, size, size, 0, 0, 319, 199, 320, frame.data(),
             sprite.bytes.data(), &tables, false);
        benchmark::ClobberMemory();  // saturated bytes cost the same as any others
    }
    sprite_add_tables_free(&tables);
}

static void BM_sprite_blit(benchmark::State& state) { blit_benchmark<sprite_blit>(state); }
// The sprite is 32x32, so 16 shrinks it while 96 and 256 enlarge it. 256 is also taller than the
// 200 rows of the frame, so that run cannot draw the whole sprite.
BENCHMARK(BM_sprite_blit)->Arg(16)->Arg(96)->Arg(256);

static void BM_sprite_blit_plain(benchmark::State& state) {
    blit_benchmark<sprite_blit_plain>(state);
}
BENCHMARK(BM_sprite_blit_plain)->Arg(256);

// The form the scenes draw with: each size scaled once, then one saturating add per pixel.
static void BM_sprite_blit_cached(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    FixturePicture sprite;
    fixture_glow_sprite(&sprite, 15);
    AddTables tables{};
    sprite_add_tables_build(&tables);
    // One cache serves the whole run, so the scaling falls in the timed loop once and is spread
    // over all its passes.
    SpriteCache cache;
    sprite_cache_init(&cache, sprite.bytes.data(), 32, 32, &tables);
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0x00202020u);
    for (auto _ : state) {
        sprite_blit_cached(&cache, 160, 100, size, 0, 0, 319, 199, 320, frame.data(), false);
        benchmark::ClobberMemory();
    }
    // The cache goes before the tables because it was given their address.
    sprite_cache_free(&cache);
    sprite_add_tables_free(&tables);
}
BENCHMARK(BM_sprite_blit_cached)->Arg(16)->Arg(96)->Arg(256);

// From the middle of the slide, where the whole cloud is on screen.
static void time_dots_frames(benchmark::State& state) {
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0);
    int32_t t = 7000;
    // One untimed frame at time 0 keeps the cost of a first call out of the loop.
    dots_frame(frame.data(), 0, 192);
    for (auto _ : state) {
        // The last argument follows the time: 7000 / 125 = 56 gives 248, and the latest time
        // reached, 8411, gives 192 + 67 = 259.
        dots_frame(frame.data(), t, 192 + t / 125);
        // Steps of 17 from 7000 pass 8394, still below 8400, and reach 8411, after which the time
        // returns to 7000. The cycle is 84 frames, so any iteration count stays within this
        // stretch.
        t = t < 8400 ? t + 17 : 7000;
        benchmark::ClobberMemory();
    }
}

// The wisp scene's whole run from its first frame, orders 5 to 9 (38.4 s), at about 60 frames
// a second: its opening seconds, with the camera still near, cost up to twice the later ones.
const int32_t WISP_RUN_MS = 5 * 64 * 120;
const int32_t WISP_FRAME_MS = 17;
// 38400 / 17 = 2258 whole frames, the last of them drawn at 2257 * 17 = 38369 ms.
const int32_t WISP_RUN_FRAMES = WISP_RUN_MS / WISP_FRAME_MS;

// The time runs on without wrapping, so this loop depends on its benchmarks being registered with
// WISP_RUN_FRAMES iterations. A count chosen by the library would average a different part of the
// scene.
static void time_wisp_frames(benchmark::State& state) {
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0x00404040u);
    int32_t t = 0;
    for (auto _ : state) {
        wisp_frame(frame.data(), t, 0);
        t += WISP_FRAME_MS;
        benchmark::ClobberMemory();
    }
}

static void BM_dots_frame(benchmark::State& state) {
    FixtureScene scene;
    FixturePicture sprite, background;
    fixture_scene(&scene, FixtureShape::Sphere, FRAME_SCENE_VERTICES, 110.0f, 0.0f);
    fixture_glow_sprite(&sprite, 3);
    fixture_background(&background, 0);
    dots_init_borrowed(scene.scene, sprite.image, background.image);
    time_dots_frames(state);
    // Released while the fixtures it was lent are still alive; they are destroyed when the
    // function returns.
    dots_free_borrowed();
}
BENCHMARK(BM_dots_frame);

static void BM_wisp_frame(benchmark::State& state) {
    FixtureScene scene;
    FixturePicture sprite, background;
    fixture_scene(&scene, FixtureShape::Torus, FRAME_SCENE_VERTICES, 160.0f, -300.0f);
    fixture_glow_sprite(&sprite, 15);
    fixture_background(&background, 1);
    wisp_init_borrowed(scene.scene, sprite.bytes.data(), background.image);
    time_wisp_frames(state);
    wisp_free_borrowed();
}
BENCHMARK(BM_wisp_frame)->Iterations(WISP_RUN_FRAMES);

// The production's own scenes, from assets built for the run.
static void BM_dots_frame_production(benchmark::State& state) {
    if (!bench_production_assets()) {
        state.SkipWithError("the production's assets could not be made");
        // SkipWithError only marks the run as failed, so the return is what keeps the scene from
        // being initialised without its assets.
        return;
    }
    dots_init();
    time_dots_frames(state);
    // Read before dots_free, while the scene is still loaded. The counter lets this time be set
    // against the fixture scene of 3,000 vertices.
    state.counters["vertices"] = dots_assets().scene->vertexCount;
    dots_free();
}
BENCHMARK(BM_dots_frame_production);

static void BM_wisp_frame_production(benchmark::State& state) {
    if (!bench_production_assets()) {
        state.SkipWithError("the production's assets could not be made");
        return;
    }
    wisp_init();
    time_wisp_frames(state);
    state.counters["vertices"] = wisp_assets().scene->vertexCount;
    wisp_free();
}
BENCHMARK(BM_wisp_frame_production)->Iterations(WISP_RUN_FRAMES);
