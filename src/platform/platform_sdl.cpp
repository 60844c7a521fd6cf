// The live backend: an SDL2 window for the console, SDL2 audio output fed by libopenmpt.
#include "platform/platform.h"

#include <SDL.h>
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_version.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/heard_position.h"
#include "platform/music_file.h"
#include "platform/window_picture.h"

// ---------------------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------------------

struct SdlPixelFormat : PixelFormat {
    int bits;
    uint32_t red, green, blue, alpha;
};

struct SdlSurface : Surface {
    int width, height;
    std::vector<uint32_t> pixels;
};

struct SdlConsole : Console {
    SDL_Window* window = nullptr;
    // With a graphics processor: the renderer draws the picture.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;     // the 320x200 picture, sampled nearest-neighbour
    SDL_Texture* sharp = nullptr;     // a whole multiple of it, smoothed down to 4:3
    // Without one (a software rasteriser): the same picture made here, on the window's surface.
    bool drawsOnSurface = false;
    WindowPicture picture = {};
    int scale = 1, rowRepeat = 1;
    int surfaceWidth = 0, surfaceHeight = 0;   // the window surface the picture was planned for
    int width = 0, height = 0;
    bool vsync = false;
    uint64_t refreshMicros = 16667;
    std::chrono::steady_clock::time_point nextPresent;
    bool keyPending = false;
};

// The backend's own record behind a handle that the driver holds.
static SdlConsole* own(Console* console) { return static_cast<SdlConsole*>(console); }
static const SdlConsole* own(const Console* console) { return static_cast<const SdlConsole*>(console); }
static SdlSurface* own(Surface* surface) { return static_cast<SdlSurface*>(surface); }
static SdlPixelFormat* own(PixelFormat* format) { return static_cast<SdlPixelFormat*>(format); }
static const SdlPixelFormat* own(const PixelFormat* format) { return static_cast<const SdlPixelFormat*>(format); }

static const int SCREEN_ASPECT_X = 4, SCREEN_ASPECT_Y = 3;

static bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A video driver the viewer named: it may be one without a window (offscreen, dummy).
static bool video_driver_chosen() { return set_in_environment("SDL_VIDEODRIVER"); }

static bool display_available() {
    return video_driver_chosen() || set_in_environment("DISPLAY") || set_in_environment("WAYLAND_DISPLAY");
}

static std::string display_names() {
    std::string names;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (set_in_environment(name))
            names += std::string(names.empty() ? "" : ", ") + name + "=" + std::getenv(name);
    return names;
}

// SDL falls back to a driver that shows nothing when no display server answers; only a viewer
// who asks for one gets it.
static bool windowless_driver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// SDL would turn SIGINT and SIGTERM into a quit event, which nobody reads while the program
// loads or its message box waits: without its handlers either signal ends the program at once,
// with the signal's own status. Set before every start of a subsystem, since SDL_Quit clears
// the hints.
static int start_subsystem(uint32_t subsystem) {
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    return SDL_InitSubSystem(subsystem);
}

[[noreturn]] static void console_fail(const std::string& what) {
    throw ConsoleError(what + (SDL_GetError()[0] ? std::string(": ") + SDL_GetError() : std::string()));
}

static Console* sdl_console_create() { return new SdlConsole(); }

static PixelFormat* sdl_format_create(int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return new SdlPixelFormat{{}, bits, red, green, blue, alpha};
}

static DisplaySettings displaySettings = {false, 0};

void platform_sdl_display(const DisplaySettings& settings) { displaySettings = settings; }

// The largest whole multiple of the 4:3 screen that sits well inside the usable desktop.
static int window_scale(int width) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return 2;
    int screenHeight = width * SCREEN_ASPECT_Y / SCREEN_ASPECT_X;
    int scale = 1;
    while (width * (scale + 1) <= usable.w * 9 / 10 && screenHeight * (scale + 1) <= usable.h * 9 / 10)
        ++scale;
    return scale;
}

// The 4:3 rectangle, centred, that fills as much of an area as it can.
static SDL_Rect letterbox_in(int outW, int outH) {
    int w = outW, h = outW * SCREEN_ASPECT_Y / SCREEN_ASPECT_X;
    if (h > outH) {
        h = outH;
        w = outH * SCREEN_ASPECT_X / SCREEN_ASPECT_Y;
    }
    return SDL_Rect{(outW - w) / 2, (outH - h) / 2, w, h};
}

// An OpenGL window where the library is there (the renderer would make it one anyway, and its
// driver can then be asked what it is), a plain one otherwise.
static SDL_Window* create_window(const char* title, int width, int height, uint32_t flags) {
    flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          flags | SDL_WINDOW_OPENGL);
    return window ? window : SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
}

// Opens the window the settings ask for; *scale is the whole multiple the picture is drawn at
// before it is smoothed to its final size.
static SDL_Window* open_window(const char* title, int width, int* scale) {
    int screenHeight = width * SCREEN_ASPECT_Y / SCREEN_ASPECT_X;
    if (displaySettings.fullscreen) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
            return nullptr;
        SDL_Rect screen = letterbox_in(desktop.w, desktop.h);
        *scale = screen.w / width > 1 ? screen.w / width : 1;
        SDL_Window* window = create_window(title, desktop.w, desktop.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
        if (window)
            SDL_ShowCursor(SDL_DISABLE);
        return window;
    }
    *scale = displaySettings.scale > 0 ? displaySettings.scale : window_scale(width);
    return create_window(title, width * *scale, screenHeight * *scale, SDL_WINDOW_RESIZABLE);
}

// Mesa's drivers that rasterise on the processor, by the names they give as GL_RENDERER.
static bool opengl_is_software() {
    typedef const unsigned char* (*GetString)(unsigned int);
    const unsigned int GL_RENDERER_NAME = 0x1F01;   // GL_RENDERER
    GetString get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME)) : nullptr;
    if (!name)
        return false;
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"})
        if (std::strstr(name, software))
            return true;
    return false;
}

// Asked of a bare OpenGL context: a renderer would first compile its shaders, which costs a
// software driver more memory than the whole show.
static bool window_opengl_is_software(SDL_Window* window) {
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return false;
    bool software = opengl_is_software();
    SDL_GL_DeleteContext(context);
    return software;
}

// A rasteriser that runs on the processor: SDL's own, or an OpenGL driver such as Mesa's
// llvmpipe. Drawing through it costs many times what the frame itself costs.
static bool renderer_is_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    if ((info.flags & SDL_RENDERER_SOFTWARE) || std::strcmp(info.name, "software") == 0)
        return true;
    return std::strncmp(info.name, "opengl", 6) == 0 && SDL_GL_GetCurrentContext() && opengl_is_software();
}

static SDL_Renderer* create_renderer(SDL_Window* window, bool* vsync) {
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer)
        return nullptr;
    SDL_RendererInfo info;
    *vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    return renderer;
}

static void create_textures(SdlConsole* console, int width, int height) {
    console->frame = SDL_CreateTexture(console->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    console->sharp = SDL_CreateTexture(console->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       width * console->scale, height * console->rowRepeat);
    if (!console->frame || !console->sharp)
        console_fail("cannot create the frame textures");
    SDL_SetTextureScaleMode(console->frame, SDL_ScaleModeNearest);
    SDL_SetTextureScaleMode(console->sharp, SDL_ScaleModeLinear);
    std::vector<uint32_t> black(size_t(width) * height, 0);
    SDL_UpdateTexture(console->frame, nullptr, black.data(), width * 4);
}

// The window's own surface, drawn on here: only where its pixels are 0x00RRGGBB words, as the
// frame's are. The hint keeps SDL from putting a renderer behind the surface.
static bool window_surface_takes_frames(SDL_Window* window) {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface)
        return false;
    uint32_t format = surface->format->format;
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

// The renderer where a graphics processor draws; the window's surface where the renderer
// would rasterise on the processor.
static void choose_presentation(SdlConsole* console, int width, int height) {
    if (window_opengl_is_software(console->window) && window_surface_takes_frames(console->window)) {
        console->drawsOnSurface = true;
        return;
    }
    console->renderer = create_renderer(console->window, &console->vsync);
    if (!console->renderer)
        console_fail("cannot create a renderer");
    if (renderer_is_software(console->renderer)) {
        SDL_DestroyRenderer(console->renderer);
        console->renderer = nullptr;
        console->vsync = false;
        console->drawsOnSurface = window_surface_takes_frames(console->window);
        if (console->drawsOnSurface)
            return;
        console->renderer = create_renderer(console->window, &console->vsync);
        if (!console->renderer)
            console_fail("cannot create a renderer");
    }
    create_textures(console, width, height);
}

static void sdl_console_open(Console* consoleHandle, const char* title, int width, int height,
                             const PixelFormat* formatHandle, int pages) {
    SdlConsole* console = own(consoleHandle);
    const SdlPixelFormat* format = own(formatHandle);
    (void)pages;
    if (format->bits != 32 || format->red != 0x00FF0000 || format->green != 0x0000FF00 || format->blue != 0x000000FF)
        throw ConsoleError("only 32-bit 0x00RRGGBB pixels are supported");
    if (!display_available())
        throw ConsoleError("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set)");
    if (start_subsystem(SDL_INIT_VIDEO) != 0)
        console_fail("cannot start the video system");
    if (!video_driver_chosen() && windowless_driver(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw ConsoleError("no display to open the window on (" + display_names() + ": no display server answers)");
    }

    int screenHeight = width * SCREEN_ASPECT_Y / SCREEN_ASPECT_X;
    console->window = open_window(title, width, &console->scale);
    if (!console->window)
        console_fail("cannot open the window");
    // Rows are repeated a whole number of times, then smoothed down to the 4:3 height, so the
    // picture stays crisp without uneven rows.
    console->rowRepeat = (screenHeight * console->scale + height - 1) / height;
    choose_presentation(console, width, height);

    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(console->window);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
        console->refreshMicros = 1000000 / mode.refresh_rate;
    console->nextPresent = std::chrono::steady_clock::now();
    console->width = width;
    console->height = height;
}

static int sdl_console_width(const Console* console) { return own(console)->width; }
static int sdl_console_height(const Console* console) { return own(console)->height; }

static Surface* sdl_surface_create(int width, int height, const PixelFormat*) {
    if (width <= 0 || height <= 0)
        throw ConsoleError("cannot create a surface of that size");
    SdlSurface* surface = new SdlSurface();
    surface->width = width;
    surface->height = height;
    surface->pixels.assign(size_t(width) * height, 0);
    return surface;
}

static bool sdl_console_key_pending(Console* consoleHandle) {
    SdlConsole* console = own(consoleHandle);
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_KEYDOWN || event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
            console->keyPending = true;
    return console->keyPending;
}

static uint32_t* sdl_surface_lock(Surface* surface) { return own(surface)->pixels.data(); }
static void sdl_surface_unlock(Surface*) {}

// The window surface is made anew when the window changes size: plan the picture for it and
// clear the letterbox's bars.
static SDL_Surface* window_surface(SdlConsole* console) {
    SDL_Surface* target = SDL_GetWindowSurface(console->window);
    if (!target)
        console_fail("cannot draw on the window");
    if (target->w != console->surfaceWidth || target->h != console->surfaceHeight) {
        SDL_Rect screen = letterbox_in(target->w, target->h);
        window_picture_plan(&console->picture, console->width, console->height, console->scale,
                            console->rowRepeat, screen.w > 0 ? screen.w : 1, screen.h > 0 ? screen.h : 1);
        SDL_FillRect(target, nullptr, 0);
        console->surfaceWidth = target->w;
        console->surfaceHeight = target->h;
    }
    return target;
}

static void draw_on_window_surface(SdlSurface* surface, SdlConsole* console) {
    SDL_Surface* target = window_surface(console);
    SDL_Rect screen = letterbox_in(target->w, target->h);
    if (screen.w <= 0 || screen.h <= 0)
        return;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0)
        console_fail("cannot draw on the window");
    uint32_t* pixels = static_cast<uint32_t*>(target->pixels);
    int pitch = target->pitch / 4;
    window_picture_draw(&console->picture, surface->pixels.data(), pixels + size_t(screen.y) * pitch + screen.x,
                        pitch);
    if (SDL_MUSTLOCK(target))
        SDL_UnlockSurface(target);
}

static void sdl_surface_copy_to_console(Surface* surfaceHandle, Console* consoleHandle) {
    SdlConsole* console = own(consoleHandle);
    SdlSurface* surface = own(surfaceHandle);
    if (console->drawsOnSurface) {
        draw_on_window_surface(surface, console);
        return;
    }
    if (SDL_UpdateTexture(console->frame, nullptr, surface->pixels.data(), surface->width * 4) != 0)
        console_fail("cannot copy the frame");
}

// The 4:3 rectangle, centred, that fills as much of the window as it can.
static SDL_Rect letterbox(SDL_Renderer* renderer) {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    return letterbox_in(outW, outH);
}

// Without vertical sync, wait out the rest of the display's refresh period, so that effects
// that advance per frame move at the pace of a real screen.
static void pace_to_refresh(SdlConsole* console) {
    using namespace std::chrono;
    auto now = steady_clock::now();
    auto period = microseconds(console->refreshMicros);
    console->nextPresent += period;
    if (console->nextPresent < now - period || console->nextPresent > now + period)
        console->nextPresent = now + period;
    std::this_thread::sleep_until(console->nextPresent);
}

static void present_with_renderer(SdlConsole* console) {
    SDL_SetRenderTarget(console->renderer, console->sharp);
    SDL_RenderCopy(console->renderer, console->frame, nullptr, nullptr);
    SDL_SetRenderTarget(console->renderer, nullptr);
    SDL_SetRenderDrawColor(console->renderer, 0, 0, 0, 255);
    SDL_RenderClear(console->renderer);
    SDL_Rect screen = letterbox(console->renderer);
    SDL_RenderCopy(console->renderer, console->sharp, nullptr, &screen);
    SDL_RenderPresent(console->renderer);
}

static void sdl_console_update(Console* consoleHandle) {
    SdlConsole* console = own(consoleHandle);
    if (console->drawsOnSurface) {
        if (SDL_UpdateWindowSurface(console->window) != 0)
            console_fail("cannot show the frame");
    } else {
        present_with_renderer(console);
    }
    if (!console->vsync)
        pace_to_refresh(console);
}

static void sdl_surface_destroy(Surface* surface) { delete own(surface); }
static void sdl_format_destroy(PixelFormat* format) { delete own(format); }

static void sdl_console_destroy(Console* consoleHandle) {
    SdlConsole* console = own(consoleHandle);
    SDL_ShowCursor(SDL_ENABLE);
    if (console->sharp)
        SDL_DestroyTexture(console->sharp);
    if (console->frame)
        SDL_DestroyTexture(console->frame);
    if (console->renderer)
        SDL_DestroyRenderer(console->renderer);
    if (console->window) {
        SDL_DestroyWindow(console->window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    delete console;
}

// What the viewer can do about the failure reported next, said on the standard error stream
// after its message.
static std::string errorAdvice;

// SDL shows its X11 message box from a child process and waits for it. A signal that ends the
// program while the box waits ends that child too, or the box would stay on the screen.
static char childrenList[64];   // the /proc file that lists the main thread's children

static void end_with_children(int signal) {
    int list = open(childrenList, O_RDONLY);
    if (list >= 0) {
        char text[512];
        ssize_t got = read(list, text, sizeof text - 1);
        close(list);
        pid_t child = 0;
        for (ssize_t i = 0; i < got; ++i) {
            if (text[i] >= '0' && text[i] <= '9') {
                child = child * 10 + (text[i] - '0');
            } else {
                if (child > 0)
                    kill(child, SIGKILL);
                child = 0;
            }
        }
    }
    // The signal's own ending, once this handler returns.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

static void show_message_box(const char* message) {
    std::snprintf(childrenList, sizeof childrenList, "/proc/%d/task/%d/children", int(getpid()), int(getpid()));
    struct sigaction ending = {}, previousTerm = {}, previousInt = {};
    ending.sa_handler = end_with_children;
    sigaction(SIGTERM, &ending, &previousTerm);
    sigaction(SIGINT, &ending, &previousInt);
    int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Ondrelle", message, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGINT, &previousInt, nullptr);
    // The message is already on the stream; say why no box came with it.
    if (shown != 0) {
        std::fprintf(stderr, "Ondrelle: could not show the message in a box either (SDL: %s)\n", SDL_GetError());
        std::fflush(stderr);
    }
}

// The message always goes to the standard error stream; the box is shown as well where a
// display is, and where it cannot open the message on the stream stands alone.
static void sdl_report_error(const char* message) {
    std::fprintf(stderr, "Ondrelle: %s\n", message);
    if (!errorAdvice.empty()) {
        std::fprintf(stderr, "Ondrelle: %s\n", errorAdvice.c_str());
        errorAdvice.clear();
    }
    std::fflush(stderr);
    if (display_available())
        show_message_box(message);
}

// ---------------------------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------------------------


static const int SUB_BLOCK_FRAMES = 128;   // 2.9 ms at 44100 Hz: the grain of the reported position
static const int DEVICE_BUFFER_FRAMES = 1024;
static const uint32_t MUSIC_HANDLE = 1;

// Everything below the line is shared with the audio callback thread: touch it only with
// the device locked (or before the device is opened).
struct SdlAudioState {
    SDL_AudioDeviceID device = 0;
    int rate = 44100;
    int bufferFrames = DEVICE_BUFFER_FRAMES;
    bool started = false;
    AudioSyncHandler endHandler = nullptr;
    // ---
    PlatformMusic* music = nullptr;
    bool playing = false;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int rampFrames = 0;
    uint64_t framesOut = 0;          // frames handed to the device so far
    uint64_t lastBufferStart = 0;
    uint64_t lastCallbackTicks = 0;
    bool called = false;
    PositionTrack track;
    uint64_t lastHeard = 0;
};

static SdlAudioState audio;

// Decodes one sub-block into out (interleaved stereo), leaving a position mark for it.
static void render_sub_block(float* out, int frames) {
    int decoded = 0;
    if (audio.playing && !platform_music_ended(audio.music)) {
        decoded = platform_track_decode(&audio.track, audio.music, audio.rate, frames, out, audio.framesOut);
        if (platform_music_ended(audio.music) && audio.endHandler)
            audio.endHandler();
    }
    std::memset(out + decoded * 2, 0, size_t(frames - decoded) * 2 * sizeof(float));
    for (int i = 0; i < decoded; ++i) {
        if (audio.rampFrames > 0) {
            audio.gain += audio.gainStep;
            if (--audio.rampFrames == 0)
                audio.gainStep = 0.0f;
        }
        out[i * 2] *= audio.gain;
        out[i * 2 + 1] *= audio.gain;
    }
    // A fade still runs on silence, so that is-sliding ends.
    if (decoded < frames && audio.rampFrames > 0) {
        int rest = std::min(audio.rampFrames, frames - decoded);
        audio.gain += audio.gainStep * rest;
        audio.rampFrames -= rest;
    }
    audio.framesOut += uint64_t(frames);
}

static void audio_callback(void*, Uint8* stream, int length) {
    float* out = reinterpret_cast<float*>(stream);
    int frames = length / int(2 * sizeof(float));
    audio.lastBufferStart = audio.framesOut;
    audio.lastCallbackTicks = SDL_GetPerformanceCounter();
    audio.called = true;
    for (int done = 0; done < frames; done += SUB_BLOCK_FRAMES)
        render_sub_block(out + done * 2, std::min(SUB_BLOCK_FRAMES, frames - done));
}

static uint32_t packed_version(uint32_t major, uint32_t minor) { return (major << 24) | (minor << 16); }


static uint32_t sdl_audio_version() { return openmpt_get_library_version() & 0xFFFF0000u; }

std::string platform_sdl_versions() {
    SDL_version sdl;
    SDL_GetVersion(&sdl);
    const char* openmpt = openmpt_get_string("library_version");
    std::string text = "SDL2 " + std::to_string(sdl.major) + "." + std::to_string(sdl.minor) + "." +
                       std::to_string(sdl.patch) + ", libopenmpt " + (openmpt ? openmpt : "?");
    openmpt_free_string(openmpt);
    return text;
}

static bool audioMuted = false;

void platform_sdl_mute(bool mute) { audioMuted = mute; }

// ALSA prints every failed probe of a missing device on the standard error stream; the reason
// that counts comes back through SDL_GetError. Its handler is set on the library that SDL loads
// after us (the same instance: the loaded copy is kept).
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int error, const char* format, ...);
static void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

static void quiet_alsa_probes() {
    static void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa)
        return;
    typedef int (*SetHandler)(AlsaErrorHandler);
    SetHandler set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler)
        set_handler(alsa_quiet);
}

static bool audio_device_failed(const char* what) {
    errorAdvice = std::string("no sound device (") + what + (SDL_GetError()[0] ? std::string(": ") + SDL_GetError() : "") +
                  "); to play without sound, run with --mute or with SDL_AUDIODRIVER=dummy";
    return false;
}

// Muted, the music is decoded and timed by SDL's dummy output, which takes the samples at the
// pace of a real device and plays them nowhere.
static bool sdl_audio_init(int device, int frequency) {
    (void)device;   // the default output device
    if (audioMuted)
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    quiet_alsa_probes();
    if (start_subsystem(SDL_INIT_AUDIO) != 0)
        return audio_device_failed("cannot start the audio system");
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = DEVICE_BUFFER_FRAMES;
    want.callback = audio_callback;
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (audio.device == 0) {
        audio_device_failed("cannot open the default output");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    audio.rate = have.freq;
    audio.bufferFrames = have.samples;
    platform_track_reset(&audio.track);
    return true;
}

// Sampled streams are not played by this layer: every file goes the module path.
static uint32_t sdl_audio_stream_create(const char*) { return 0; }

static uint32_t sdl_audio_music_load(const char* file) {
    PlatformMusic* music = platform_music_open(file);
    if (!music)
        return 0;
    SDL_LockAudioDevice(audio.device);
    platform_music_close(audio.music);
    audio.music = music;
    SDL_UnlockAudioDevice(audio.device);
    return MUSIC_HANDLE;
}

static void sdl_audio_set_end_sync(uint32_t, AudioSyncHandler handler) {
    SDL_LockAudioDevice(audio.device);
    audio.endHandler = handler;
    SDL_UnlockAudioDevice(audio.device);
}

static bool sdl_audio_start() {
    SDL_PauseAudioDevice(audio.device, 0);
    audio.started = true;
    return true;
}

static bool sdl_audio_stream_play(uint32_t) { return false; }

static bool sdl_audio_music_play(uint32_t music) {
    if (music != MUSIC_HANDLE)
        return false;
    SDL_LockAudioDevice(audio.device);
    bool ok = audio.music != nullptr;
    if (ok) {
        platform_music_rewind(audio.music);
        audio.playing = true;
    }
    SDL_UnlockAudioDevice(audio.device);
    return ok;
}

static uint32_t sdl_audio_position(uint32_t) {
    SDL_LockAudioDevice(audio.device);
    uint32_t position = 0;
    if (audio.called) {
        int64_t ticks = int64_t(SDL_GetPerformanceCounter() - audio.lastCallbackTicks);
        int64_t micros = ticks * 1000000 / int64_t(SDL_GetPerformanceFrequency());
        uint64_t heard = platform_heard_frame(audio.lastBufferStart, audio.bufferFrames, micros, audio.rate);
        if (heard < audio.lastHeard)
            heard = audio.lastHeard;   // the estimate never runs backwards
        audio.lastHeard = heard;
        position = platform_track_at(&audio.track, heard);
    }
    SDL_UnlockAudioDevice(audio.device);
    return position;
}

// volume is 0 to 100; the fade is a linear ramp applied to every sample.
static void sdl_audio_slide_volume(int volume, int milliseconds) {
    SDL_LockAudioDevice(audio.device);
    float target = float(volume < 0 ? 0 : volume > 100 ? 100 : volume) / 100.0f;
    int frames = int(int64_t(milliseconds) * audio.rate / 1000);
    bool audible = audio.started && SDL_GetAudioDeviceStatus(audio.device) == SDL_AUDIO_PLAYING;
    if (!audible || frames <= 0) {
        audio.gain = target;
        audio.rampFrames = 0;
        audio.gainStep = 0.0f;
    } else {
        audio.rampFrames = frames;
        audio.gainStep = (target - audio.gain) / float(frames);
    }
    SDL_UnlockAudioDevice(audio.device);
}

static bool sdl_audio_is_sliding() {
    SDL_LockAudioDevice(audio.device);
    bool sliding = audio.rampFrames > 0;
    SDL_UnlockAudioDevice(audio.device);
    return sliding;
}

static void sdl_audio_free() {
    if (audio.device) {
        SDL_CloseAudioDevice(audio.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    platform_music_close(audio.music);
    audio = SdlAudioState();
    // The audio is the last of SDL to go: SDL_Quit also releases what SDL started on its own.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

static uint32_t steady_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Filled by name: several operations share a signature, so a slip in a list by position would
// still compile.
static Platform sdl_table() {
    Platform p = {};
    p.audioLibraryName = "libopenmpt";
    p.audioExpectedVersion = packed_version(OPENMPT_API_VERSION_MAJOR, OPENMPT_API_VERSION_MINOR);
    p.audioVersion = sdl_audio_version;
    p.audioInit = sdl_audio_init;
    p.audioStreamCreate = sdl_audio_stream_create;
    p.audioMusicLoad = sdl_audio_music_load;
    p.audioSetEndSync = sdl_audio_set_end_sync;
    p.audioStart = sdl_audio_start;
    p.audioStreamPlay = sdl_audio_stream_play;
    p.audioMusicPlay = sdl_audio_music_play;
    p.audioPosition = sdl_audio_position;
    p.audioSlideVolume = sdl_audio_slide_volume;
    p.audioIsSliding = sdl_audio_is_sliding;
    p.audioFree = sdl_audio_free;
    p.consoleCreate = sdl_console_create;
    p.formatCreate = sdl_format_create;
    p.consoleOpen = sdl_console_open;
    p.consoleWidth = sdl_console_width;
    p.consoleHeight = sdl_console_height;
    p.surfaceCreate = sdl_surface_create;
    p.consoleKeyPending = sdl_console_key_pending;
    p.surfaceLock = sdl_surface_lock;
    p.surfaceUnlock = sdl_surface_unlock;
    p.surfaceCopyToConsole = sdl_surface_copy_to_console;
    p.consoleUpdate = sdl_console_update;
    p.surfaceDestroy = sdl_surface_destroy;
    p.formatDestroy = sdl_format_destroy;
    p.consoleDestroy = sdl_console_destroy;
    p.reportError = sdl_report_error;
    p.timerMs = steady_ms;
    return p;
}

const Platform& platform_sdl() {
    static const Platform platform = sdl_table();
    return platform;
}
