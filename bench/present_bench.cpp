// Presenting one frame in the in-memory backend: the frame buffer copied onto the locked
// surface, then the surface copied to the console.
#include <benchmark/benchmark.h>

#include <vector>

#include "main/frame.h"
#include "platform/platform_memory.h"
#include "platform/platform.h"

#include <cstring>

static void BM_present_frame_memory(benchmark::State& state) {
    const Platform& platform = platform_memory();
    // Starts from a clean backend, so nothing left by earlier use of it enters the measurement.
    platform_memory_reset();
    Console* console = platform.consoleCreate();
    // The masks match the frame buffer's layout, so 0x00406080 has red 0x40, green 0x60 and blue
    // 0x80.
    PixelFormat* format = platform.formatCreate(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    platform.consoleOpen(console, "Ondrelle", SCREEN_WIDTH, SCREEN_HEIGHT, format, 0);
    Surface* surface = platform.surfaceCreate(SCREEN_WIDTH, SCREEN_HEIGHT, format);
    std::vector<uint32_t> frameBuffer(SCREEN_PIXELS, 0x00406080);
    for (auto _ : state) {
        uint32_t* pixels = platform.surfaceLock(surface);
        // One copy for the whole frame, which relies on the surface's rows following each other
        // without padding.
        std::memcpy(pixels, frameBuffer.data(), SCREEN_PIXELS * sizeof(uint32_t));
        platform.surfaceUnlock(surface);
        platform.surfaceCopyToConsole(surface, console);
        platform.consoleUpdate(console);
        benchmark::ClobberMemory();
    }
    // The surface goes before the format it was created with.
    platform.surfaceDestroy(surface);
    platform.formatDestroy(format);
    platform.consoleDestroy(console);
}
BENCHMARK(BM_present_frame_memory);
