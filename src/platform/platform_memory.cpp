// The in-memory backend: the same operations as the live one over plain memory, driven by the
// caller, for tests and offline rendering.
#include "platform/platform.h"

#include <cstdio>
#include <vector>

#include "platform/platform_memory.h"

struct MemoryPixelFormat : PixelFormat {
    int bits;
};

struct MemorySurface : Surface {
    int width, height;
    // Rows of width pixels with no gap. The vector is not resized after creation, so the pointer
    // from a lock stays valid until the surface is destroyed.
    std::vector<uint32_t> pixels;
};

// Memory has no display of its own: the console shows the pixels of the surface last copied
// to it, without a second copy.
struct MemoryConsole : Console {
    int width, height;
    // Borrowed from the surface, not owned; null until the first copy. The surface must outlive
    // any update that follows the copy.
    const uint32_t* pixels;
};

// The backend's own record behind a handle that the driver holds.
static MemoryConsole* own(Console* console) { return static_cast<MemoryConsole*>(console); }
static const MemoryConsole* own(const Console* console) { return static_cast<const MemoryConsole*>(console); }
// An unchecked downcast: the handle must have been created by this backend, not by the live one.
static MemorySurface* own(Surface* surface) { return static_cast<MemorySurface*>(surface); }
static MemoryPixelFormat* own(PixelFormat* format) { return static_cast<MemoryPixelFormat*>(format); }

// In the table's (major << 24) | (minor << 16) form this is major 0, minor 6.
static const uint32_t MEMORY_AUDIO_VERSION = 0x00060000;

// The settings a run starts with: the version matches the expected one, the clock moves 1 ms per
// reading, a key is pending after one update, and a fade lasts three polls.
static MemoryPlatform default_state() {
    MemoryPlatform fresh = MemoryPlatform();
    fresh.version = MEMORY_AUDIO_VERSION;
    fresh.timerStep = 1;
    fresh.keyAfterUpdates = 1;
    fresh.slidePolls = 3;
    return fresh;
}

// One state serves the whole program, so consoles and surfaces share its log, clock and update
// count.
static MemoryPlatform state = default_state();

// Drops the log, the counters and every setting of the caller; call it before changing settings
// for a new run, not after.
void platform_memory_reset() { state = default_state(); }

MemoryPlatform& platform_memory_state() { return state; }
void platform_memory_note(const std::string& entry) { state.log.push_back(entry); }

static uint32_t mem_audio_version() { return state.version; }

static bool mem_audio_init(int device, int frequency) {
    platform_memory_note("audio init " + std::to_string(device) + " " + std::to_string(frequency));
    return !state.initFails;
}

static uint32_t mem_audio_stream_create(const char* file) {
    platform_memory_note(std::string("audio stream ") + file);
    // 0 is the refusal that the table prescribes for streams, so a caller has to go on to
    // audioMusicLoad.
    return 0;
}

// Takes any file that exists, as a stand-in for a module the decoder accepts.
static uint32_t mem_audio_music_load(const char* file) {
    platform_memory_note(std::string("audio music ") + file);
    FILE* in = std::fopen(file, "rb");
    if (!in)
        return 0;
    std::fclose(in);
    // Any non-zero handle would do: the other audio operations here ignore the channel they are
    // given.
    return 1;
}

static void mem_audio_set_end_sync(uint32_t, AudioSyncHandler) { platform_memory_note("audio sync"); }
static bool mem_audio_start() {
    // Reads the timer field directly, because mem_timer_ms would move the clock on and shift the
    // times that follow.
    platform_memory_note("audio start at " + std::to_string(state.timer));
    return true;
}
static bool mem_audio_stream_play(uint32_t) { platform_memory_note("audio stream play"); return true; }
static bool mem_audio_music_play(uint32_t) { platform_memory_note("audio music play"); return true; }
static uint32_t mem_audio_position(uint32_t) { return state.position; }

static void mem_audio_slide_volume(int volume, int milliseconds) {
    platform_memory_note("audio slide " + std::to_string(volume) + " " + std::to_string(milliseconds));
    // Volume and duration are only logged. The fade's length is counted in polls, not in
    // milliseconds, so it ends without the clock having to move.
    state.slideLeft = state.slidePolls;
}

// With slidePolls 3 the first three calls return true, the third also logs the end, and the fourth
// returns false. A caller that waits for the fade therefore finishes after a fixed number of
// polls.
static bool mem_audio_is_sliding() {
    if (state.slideLeft <= 0)
        return false;
    --state.slideLeft;
    if (state.slideLeft == 0)
        platform_memory_note("audio slide done");
    return true;
}

static void mem_audio_free() { platform_memory_note("audio free"); }

static Console* mem_console_create() {
    platform_memory_note("console create");
    return new MemoryConsole{{}, 0, 0, nullptr};
}

static PixelFormat* mem_format_create(int bits, uint32_t, uint32_t, uint32_t, uint32_t) {
    platform_memory_note("format create");
    return new MemoryPixelFormat{{}, bits};
}

static void mem_console_open(Console* consoleHandle, const char* title, int width, int height, const PixelFormat*, int) {
    MemoryConsole* console = own(consoleHandle);
    platform_memory_note(std::string("console open ") + title);
    // The attempt is already in the log when this throws, and the console keeps its size of 0 x 0.
    if (state.consoleOpenFails)
        throw ConsoleError("no display");
    console->width = width;
    console->height = height;
}

static int mem_console_width(const Console* console) { return own(console)->width; }
static int mem_console_height(const Console* console) { return own(console)->height; }

static Surface* mem_surface_create(int width, int height, const PixelFormat*) {
    platform_memory_note("surface create");
    // Zero pixels give the black surface that the table promises. The cast makes the product a
    // size_t, so it is not computed in int.
    return new MemorySurface{{}, width, height, std::vector<uint32_t>(size_t(width) * height, 0)};
}

// With keyAfterUpdates 1 no key is pending before the first update, and one is after it. A
// negative value means that no key ever comes, so the caller must end the run in another way.
static bool mem_console_key_pending(Console*) {
    return state.keyAfterUpdates >= 0 && state.updates >= state.keyAfterUpdates;
}

static uint32_t* mem_surface_lock(Surface* surface) { return own(surface)->pixels.data(); }
static void mem_surface_unlock(Surface*) {}

static void mem_surface_copy_to_console(Surface* surface, Console* console) { own(console)->pixels = own(surface)->pixels.data(); }

static void mem_console_update(Console* consoleHandle) {
    MemoryConsole* console = own(consoleHandle);
    ++state.updates;
    // The picture counts as shown from here, not from the copy. Since only a pointer is kept,
    // later drawing into the same surface changes what shown points to.
    state.shown = console->pixels;
}

static void mem_surface_destroy(Surface* surfaceHandle) {
    MemorySurface* surface = own(surfaceHandle);
    platform_memory_note("surface destroy");
    // Without this, the state would go on pointing at freed pixels after the surface is gone.
    if (state.shown == surface->pixels.data())
        state.shown = nullptr;
    // Deleted as a MemorySurface: the base has no virtual destructor, so deleting through the
    // handle's type would be undefined.
    delete surface;
}
static void mem_format_destroy(PixelFormat* format) { platform_memory_note("format destroy"); delete own(format); }
static void mem_console_destroy(Console* consoleHandle) {
    MemoryConsole* console = own(consoleHandle);
    platform_memory_note("console destroy");
    // Cleared whichever surface was shown, as a closed console shows nothing, even if the surface
    // itself still lives.
    state.shown = nullptr;
    delete console;
}
static void mem_report_error(const char* message) { platform_memory_note(std::string("error ") + message); }

// Each reading returns the time and then advances it: from 100 with a step of 1, two calls give
// 100 and 101. With a step of 0 the caller moves the clock alone.
static uint32_t mem_timer_ms() {
    uint32_t now = state.timer;
    state.timer += state.timerStep;
    return now;
}

// Filled by name: several operations share a signature, so a slip in a list by position would
// still compile.
static Platform memory_table() {
    // An operation that is not assigned below stays null, so a new member of Platform needs its
    // line here too.
    Platform p = {};
    p.audioLibraryName = "memory audio";
    // Fixed in the table, while audioVersion reads the state: changing state.version produces a
    // mismatch.
    p.audioExpectedVersion = MEMORY_AUDIO_VERSION;
    p.audioVersion = mem_audio_version;
    p.audioInit = mem_audio_init;
    p.audioStreamCreate = mem_audio_stream_create;
    p.audioMusicLoad = mem_audio_music_load;
    p.audioSetEndSync = mem_audio_set_end_sync;
    p.audioStart = mem_audio_start;
    p.audioStreamPlay = mem_audio_stream_play;
    p.audioMusicPlay = mem_audio_music_play;
    p.audioPosition = mem_audio_position;
    p.audioSlideVolume = mem_audio_slide_volume;
    p.audioIsSliding = mem_audio_is_sliding;
    p.audioFree = mem_audio_free;
    p.consoleCreate = mem_console_create;
    p.formatCreate = mem_format_create;
    p.consoleOpen = mem_console_open;
    p.consoleWidth = mem_console_width;
    p.consoleHeight = mem_console_height;
    p.surfaceCreate = mem_surface_create;
    p.consoleKeyPending = mem_console_key_pending;
    p.surfaceLock = mem_surface_lock;
    p.surfaceUnlock = mem_surface_unlock;
    p.surfaceCopyToConsole = mem_surface_copy_to_console;
    p.consoleUpdate = mem_console_update;
    p.surfaceDestroy = mem_surface_destroy;
    p.formatDestroy = mem_format_destroy;
    p.consoleDestroy = mem_console_destroy;
    p.reportError = mem_report_error;
    p.timerMs = mem_timer_ms;
    return p;
}

const Platform& platform_memory() {
    // Built on the first call and shared by later ones; a reset replaces the state and leaves this
    // table as it is.
    static const Platform platform = memory_table();
    return platform;
}
