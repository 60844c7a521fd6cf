// The yardstick of every ratio: a plain copy of one 320x200 frame of 32-bit pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/screen.h"

// Both buffers start on a cache line, as the frame buffers do: how far apart two buffers happen
// to lie changes a copy's cost by half again, and with it every ratio measured against it.
static void BM_memcpy_frame(benchmark::State& state) {
    auto release = [](uint8_t* p) { std::free(p); };
    std::unique_ptr<uint8_t, decltype(release)> from(static_cast<uint8_t*>(std::aligned_alloc(64, SCREEN_BYTES)), release);
    std::unique_ptr<uint8_t, decltype(release)> to(static_cast<uint8_t*>(std::aligned_alloc(64, SCREEN_BYTES)), release);
    std::memset(from.get(), 7, SCREEN_BYTES);
    std::memset(to.get(), 0, SCREEN_BYTES);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), SCREEN_BYTES);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SCREEN_BYTES);
}
BENCHMARK(BM_memcpy_frame);
