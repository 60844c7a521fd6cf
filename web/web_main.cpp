// The page's entry points: the production started on the viewer's first gesture, then stepped
// once per animation frame. Every frame call is handed to the page with its frame's hash, so
// that a test can replay the same calls through the desktop's core and compare.
#include <emscripten.h>

#include <cstdint>

#include "base/frame_hash.h"
#include "base/screen.h"
#include "main/driver.h"
#include "platform/platform_web.h"

EM_JS(void, host_frame_drawn, (uint32_t order, uint32_t row, int32_t now, uint32_t hashHigh, uint32_t hashLow), {
    Module.ondrelleHost.frameDrawn(order, row, now, hashHigh, hashLow);
});

static DriverRun run;
static bool running = false;

extern "C" {

// Starts a run (again after an earlier one has ended); false when start-up failed at once.
EMSCRIPTEN_KEEPALIVE int web_begin(int exitAtEnd) {
    DriverOptions options = {};
    options.exitAtEnd = exitAtEnd != 0;
    running = driver_start(&run, platform_web(), PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT, options);
    return running;
}

// One animation frame: true while the run goes on.
EMSCRIPTEN_KEEPALIVE int web_step() {
    if (!running)
        return 0;
    uint64_t drawn = run.framesDrawn;
    running = driver_step(&run);
    if (run.framesDrawn != drawn) {
        const uint32_t* pixels = platform_web_shown_pixels();
        uint64_t hash = pixels ? frame_hash(pixels, SCREEN_PIXELS) : 0;
        host_frame_drawn(run.lastOrder, run.lastRow, run.lastNow, uint32_t(hash >> 32), uint32_t(hash));
    }
    return running;
}

// Between animation frames (also while the page is hidden), so the music keeps flowing.
EMSCRIPTEN_KEEPALIVE void web_pump_audio() { platform_web_pump_audio(); }

// Where the run stands: 0 waiting, 1 playing, 2 fading, 3 over.
EMSCRIPTEN_KEEPALIVE int web_phase() { return int(run.phase); }

EMSCRIPTEN_KEEPALIVE int web_status() { return run.status; }

}
