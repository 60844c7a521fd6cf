// The browser backend: the console is a canvas of the page, the music is decoded here with
// libopenmpt and played by an AudioWorklet, the timer is the page's clock. The page's script
// (web/ondrelle.js) supplies the host_* functions below; this file is built only with emcc.
#include "platform/platform_web.h"

#include <emscripten.h>
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_version.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/heard_position.h"
#include "platform/music_file.h"

// ---------------------------------------------------------------------------------------------
// What the page does for us
// ---------------------------------------------------------------------------------------------

// Shows a 320x200 picture of RGBA bytes, scaled as on the desktop.
EM_JS(void, host_present, (const uint8_t* rgba, int width, int height), {
    Module.ondrelleHost.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(int, host_key_pending, (), { return Module.ondrelleHost.keyPending() ? 1 : 0; });
EM_JS(int, host_sample_rate, (), { return Module.ondrelleHost.sampleRate(); });
EM_JS(void, host_audio_start, (), { Module.ondrelleHost.audioStart(); });
// Hands interleaved stereo frames to the worklet's queue.
EM_JS(void, host_audio_push, (const float* interleaved, int frames), {
    Module.ondrelleHost.audioPush(HEAPF32.slice(interleaved >> 2, (interleaved >> 2) + frames * 2));
});
// Music frames the worklet has been given but not yet played.
EM_JS(double, host_audio_queued, (), { return Module.ondrelleHost.audioQueued(); });
// The music frame reaching the speaker now, from the context's output timestamp.
EM_JS(double, host_audio_heard_frame, (), { return Module.ondrelleHost.audioHeardFrame(); });
EM_JS(void, host_audio_fade, (int milliseconds), { Module.ondrelleHost.audioFade(milliseconds); });
EM_JS(int, host_audio_fading, (), { return Module.ondrelleHost.audioFading() ? 1 : 0; });
EM_JS(void, host_audio_stop, (), { Module.ondrelleHost.audioStop(); });
EM_JS(void, host_report_error, (const char* message), { Module.ondrelleHost.reportError(UTF8ToString(message)); });

// ---------------------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------------------

struct WebPixelFormat : PixelFormat {
    int bits;
};

struct WebSurface : Surface {
    int width, height;
    std::vector<uint32_t> pixels;
};

struct WebConsole : Console {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;     // the latest frame as the canvas takes it
};

// The backend's own record behind a handle that the driver holds.
static WebConsole* own(Console* console) { return static_cast<WebConsole*>(console); }
static const WebConsole* own(const Console* console) { return static_cast<const WebConsole*>(console); }
static WebSurface* own(Surface* surface) { return static_cast<WebSurface*>(surface); }
static WebPixelFormat* own(PixelFormat* format) { return static_cast<WebPixelFormat*>(format); }
static const WebPixelFormat* own(const PixelFormat* format) { return static_cast<const WebPixelFormat*>(format); }

static Console* web_console_create() { return new WebConsole(); }

static PixelFormat* web_format_create(int bits, uint32_t, uint32_t, uint32_t, uint32_t) {
    return new WebPixelFormat{{}, bits};
}

static void web_console_open(Console* consoleHandle, const char*, int width, int height, const PixelFormat* formatHandle, int) {
    WebConsole* console = own(consoleHandle);
    const WebPixelFormat* format = own(formatHandle);
    if (format->bits != 32)
        throw ConsoleError("only 32-bit 0x00RRGGBB pixels are supported");
    console->width = width;
    console->height = height;
    console->rgba.assign(size_t(width) * height * 4, 0);
    for (size_t i = 3; i < console->rgba.size(); i += 4)
        console->rgba[i] = 255;
    host_present(console->rgba.data(), width, height);
}

static int web_console_width(const Console* console) { return own(console)->width; }
static int web_console_height(const Console* console) { return own(console)->height; }

static Surface* web_surface_create(int width, int height, const PixelFormat*) {
    if (width <= 0 || height <= 0)
        throw ConsoleError("cannot create a surface of that size");
    return new WebSurface{{}, width, height, std::vector<uint32_t>(size_t(width) * height, 0)};
}

static const WebSurface* lastSurface = nullptr;

static bool web_console_key_pending(Console*) { return host_key_pending() != 0; }
static uint32_t* web_surface_lock(Surface* surface) { return own(surface)->pixels.data(); }
static void web_surface_unlock(Surface*) {}

// 0x00RRGGBB words to the canvas's R, G, B, A bytes, opaque.
static void web_surface_copy_to_console(Surface* surfaceHandle, Console* consoleHandle) {
    WebConsole* console = own(consoleHandle);
    WebSurface* surface = own(surfaceHandle);
    const uint32_t* in = surface->pixels.data();
    uint8_t* out = console->rgba.data();
    size_t count = std::min(surface->pixels.size(), console->rgba.size() / 4);
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel = in[i];
        out[i * 4 + 0] = uint8_t(pixel >> 16);
        out[i * 4 + 1] = uint8_t(pixel >> 8);
        out[i * 4 + 2] = uint8_t(pixel);
        out[i * 4 + 3] = 255;
    }
    lastSurface = surface;
}

// The page paces the frames: one step per animation frame.
static void web_console_update(Console* console) { host_present(own(console)->rgba.data(), own(console)->width, own(console)->height); }

static void web_surface_destroy(Surface* surfaceHandle) {
    WebSurface* surface = own(surfaceHandle);
    if (lastSurface == surface)
        lastSurface = nullptr;
    delete surface;
}
static void web_format_destroy(PixelFormat* format) { delete own(format); }
static void web_console_destroy(Console* console) { delete own(console); }

static void web_report_error(const char* message) {
    std::fprintf(stderr, "Ondrelle: %s\n", message);
    host_report_error(message);
}

const uint32_t* platform_web_shown_pixels() { return lastSurface ? lastSurface->pixels.data() : nullptr; }

// ---------------------------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------------------------

const int SUB_BLOCK_FRAMES = 128;       // the grain of the reported position, as on the desktop
const int PUSH_FRAMES = 1024;           // frames handed to the worklet at a time
const double AHEAD_SECONDS = 0.5;       // decoded ahead of the speaker: covers a page that stalls
const uint32_t MUSIC_HANDLE = 1;

struct WebAudioState {
    int rate = 44100;
    bool playing = false;
    AudioSyncHandler endHandler = nullptr;
    PlatformMusic* music = nullptr;
    uint64_t framesDecoded = 0;         // music frames handed to the worklet so far
    bool endReported = false;
    PositionTrack track;
    uint64_t lastHeard = 0;
};

static WebAudioState audio;

// Decodes one push of sub-blocks, each leaving a mark, and hands it over.
static void decode_push() {
    float block[PUSH_FRAMES * 2];
    int filled = 0;
    while (filled < PUSH_FRAMES && !platform_music_ended(audio.music))
        filled += platform_track_decode(&audio.track, audio.music, audio.rate, SUB_BLOCK_FRAMES, block + filled * 2,
                                        audio.framesDecoded + uint64_t(filled));
    if (filled > 0)
        host_audio_push(block, filled);
    audio.framesDecoded += uint64_t(filled);
}

static uint64_t heard_frame() {
    double heard = host_audio_heard_frame();
    uint64_t frame = heard > 0 ? uint64_t(heard) : 0;
    if (frame > audio.framesDecoded)
        frame = audio.framesDecoded;
    if (frame < audio.lastHeard)
        frame = audio.lastHeard;   // the estimate never runs backwards
    audio.lastHeard = frame;
    return frame;
}

static uint32_t packed_version(uint32_t major, uint32_t minor) { return (major << 24) | (minor << 16); }

void platform_web_pump_audio() {
    if (!audio.playing)
        return;
    while (!platform_music_ended(audio.music) && host_audio_queued() < AHEAD_SECONDS * audio.rate)
        decode_push();
    // The end is told when it is heard, not when it is decoded.
    if (platform_music_ended(audio.music) && !audio.endReported && heard_frame() >= audio.framesDecoded) {
        audio.endReported = true;
        if (audio.endHandler)
            audio.endHandler();
    }
}

static uint32_t web_audio_version() { return openmpt_get_library_version() & 0xFFFF0000u; }

static bool web_audio_init(int, int frequency) {
    int rate = host_sample_rate();
    audio = WebAudioState();
    audio.rate = rate > 0 ? rate : frequency;
    platform_track_reset(&audio.track);
    return rate > 0;
}

static uint32_t web_audio_stream_create(const char*) { return 0; }

static uint32_t web_audio_music_load(const char* file) {
    PlatformMusic* music = platform_music_open(file);
    if (!music)
        return 0;
    platform_music_close(audio.music);
    audio.music = music;
    return MUSIC_HANDLE;
}

static void web_audio_set_end_sync(uint32_t, AudioSyncHandler handler) { audio.endHandler = handler; }

// The worklet starts with the music (web_audio_music_play), once the page has had its gesture.
static bool web_audio_start() { return true; }

static bool web_audio_stream_play(uint32_t) { return false; }

static bool web_audio_music_play(uint32_t music) {
    if (music != MUSIC_HANDLE || !audio.music)
        return false;
    platform_music_rewind(audio.music);
    audio.playing = true;
    host_audio_start();
    platform_web_pump_audio();
    return true;
}

static uint32_t web_audio_position(uint32_t) {
    platform_web_pump_audio();
    return audio.playing ? platform_track_at(&audio.track, heard_frame()) : 0;
}

// The fade runs in the worklet, on the samples as they are played.
static void web_audio_slide_volume(int, int milliseconds) {
    if (audio.playing)
        host_audio_fade(milliseconds);
}

static bool web_audio_is_sliding() { return audio.playing && host_audio_fading() != 0; }

static void web_audio_free() {
    if (audio.playing)
        host_audio_stop();
    platform_music_close(audio.music);
    audio = WebAudioState();
}

static uint32_t web_timer_ms() { return uint32_t(uint64_t(emscripten_get_now())); }

static Platform web_table() {
    Platform p = {};
    p.audioLibraryName = "libopenmpt";
    p.audioExpectedVersion = packed_version(OPENMPT_API_VERSION_MAJOR, OPENMPT_API_VERSION_MINOR);
    p.audioVersion = web_audio_version;
    p.audioInit = web_audio_init;
    p.audioStreamCreate = web_audio_stream_create;
    p.audioMusicLoad = web_audio_music_load;
    p.audioSetEndSync = web_audio_set_end_sync;
    p.audioStart = web_audio_start;
    p.audioStreamPlay = web_audio_stream_play;
    p.audioMusicPlay = web_audio_music_play;
    p.audioPosition = web_audio_position;
    p.audioSlideVolume = web_audio_slide_volume;
    p.audioIsSliding = web_audio_is_sliding;
    p.audioFree = web_audio_free;
    p.consoleCreate = web_console_create;
    p.formatCreate = web_format_create;
    p.consoleOpen = web_console_open;
    p.consoleWidth = web_console_width;
    p.consoleHeight = web_console_height;
    p.surfaceCreate = web_surface_create;
    p.consoleKeyPending = web_console_key_pending;
    p.surfaceLock = web_surface_lock;
    p.surfaceUnlock = web_surface_unlock;
    p.surfaceCopyToConsole = web_surface_copy_to_console;
    p.consoleUpdate = web_console_update;
    p.surfaceDestroy = web_surface_destroy;
    p.formatDestroy = web_format_destroy;
    p.consoleDestroy = web_console_destroy;
    p.reportError = web_report_error;
    p.timerMs = web_timer_ms;
    return p;
}

const Platform& platform_web() {
    static const Platform platform = web_table();
    return platform;
}
