// The yardstick of every ratio: a plain copy of one 320x200 frame of 32-bit pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

static void BM_memcpy_frame(benchmark::State& state) {
    std::vector<uint8_t> from(256000, 7), to(256000);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 256000);
}
BENCHMARK(BM_memcpy_frame);
