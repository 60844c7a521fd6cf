#pragma once
// The thin layer between the driver and the machine: a framebuffer console (window, keys,
// presentation), a player for the music module, and the millisecond timer.
//
// Two backends fill the same table of operations: platform_sdl() (an SDL2 window and audio
// output, libopenmpt decoding) and platform_memory() (surfaces in memory, no window, a music
// position and clock set by the caller) for tests and offline rendering.
//
// What each operation stands for, in the driver's terms:
//
// | operation            | role                                                            |
// |----------------------|-----------------------------------------------------------------|
// | audioVersion         | version of the audio library; must equal audioExpectedVersion   |
// | audioInit            | open the default output device at the given rate                |
// | audioStreamCreate    | open the file as a sampled stream (this layer refuses: 0)       |
// | audioMusicLoad       | open the file as a tracker module; a channel handle or 0        |
// | audioSetEndSync      | handler called at the end of the music                          |
// | audioStart           | start the output                                                |
// | audioStreamPlay      | play a stream from its start                                    |
// | audioMusicPlay       | play a module from its start, once                              |
// | audioPosition        | order (bits 0-15) and row (bits 16-31) being heard              |
// | audioSlideVolume     | start fading the music to a volume over a number of ms          |
// | audioIsSliding       | true while that fade runs                                       |
// | audioFree            | release the device and the module                               |
// | consoleCreate        | a console object, not yet open                                  |
// | formatCreate         | a direct-colour pixel format (bits, masks)                      |
// | consoleOpen          | open the window: title, width, height, format, pages            |
// | consoleWidth/Height  | the console's size                                              |
// | surfaceCreate        | an off-screen surface, black, rows of width pixels, no gap      |
// | consoleKeyPending    | true once a key was pressed (or the window closed)              |
// | surfaceLock/Unlock   | lock gives the first pixel                                      |
// | surfaceCopyToConsole | copy the surface's pixels to the console                        |
// | consoleUpdate        | show the copied frame, paced to the display's refresh           |
// | *Destroy             | release an object; destroying the console closes its window     |
// | reportError          | show an error to the viewer (standard error, message box)       |
// | timerMs              | milliseconds, unsigned 32-bit, monotonic                        |
//
// Console operations raise ConsoleError on failure; audio operations report by result.
#include <cstdint>
#include <stdexcept>
#include <string>

// The handles the driver holds. Each backend derives its own records from them (SdlConsole,
// MemorySurface, ...), so that two backends linked into one program never define one type twice.
struct Console {};
struct PixelFormat {};
struct Surface {};

// The console's failure: what the driver catches in one place.
class ConsoleError : public std::runtime_error {
public:
    explicit ConsoleError(const std::string& message) : std::runtime_error(message) {}
};

typedef void (*AudioSyncHandler)();

struct Platform {
    const char* audioLibraryName;       // for the version message
    uint32_t audioExpectedVersion;      // (major << 24) | (minor << 16)
    uint32_t (*audioVersion)();         // (major << 24) | (minor << 16), patch dropped
    bool (*audioInit)(int device, int frequency);
    uint32_t (*audioStreamCreate)(const char* file);
    uint32_t (*audioMusicLoad)(const char* file);
    void (*audioSetEndSync)(uint32_t channel, AudioSyncHandler handler);
    bool (*audioStart)();
    bool (*audioStreamPlay)(uint32_t stream);
    bool (*audioMusicPlay)(uint32_t music);
    uint32_t (*audioPosition)(uint32_t channel);
    void (*audioSlideVolume)(int volume, int milliseconds);
    bool (*audioIsSliding)();
    void (*audioFree)();

    Console* (*consoleCreate)();
    PixelFormat* (*formatCreate)(int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
    void (*consoleOpen)(Console* console, const char* title, int width, int height,
                        const PixelFormat* format, int pages);
    int (*consoleWidth)(const Console* console);
    int (*consoleHeight)(const Console* console);
    Surface* (*surfaceCreate)(int width, int height, const PixelFormat* format);
    bool (*consoleKeyPending)(Console* console);
    uint32_t* (*surfaceLock)(Surface* surface);
    void (*surfaceUnlock)(Surface* surface);
    void (*surfaceCopyToConsole)(Surface* surface, Console* console);
    void (*consoleUpdate)(Console* console);
    void (*surfaceDestroy)(Surface* surface);
    void (*formatDestroy)(PixelFormat* format);
    void (*consoleDestroy)(Console* console);
    void (*reportError)(const char* message);

    uint32_t (*timerMs)();
};

// The live backend: SDL2 window and audio output, libopenmpt decoding.
const Platform& platform_sdl();

// How the live backend's console opens: a window of scale x 320x240 (0: the largest whole
// multiple within 90 % of the usable desktop), or the desktop's whole screen with the picture
// letterboxed at 4:3 and the pointer hidden. Set before the console opens.
struct DisplaySettings {
    bool fullscreen;
    int scale;
};
void platform_sdl_display(const DisplaySettings& settings);

// Muted, the live backend decodes and times the music as always, with no sound device. Set
// before the audio starts.
void platform_sdl_mute(bool mute);

// "SDL2 a.b.c, libopenmpt x.y.z": the versions the live backend runs with.
std::string platform_sdl_versions();

// The in-memory backend; its controls are in platform/platform_memory.h.
const Platform& platform_memory();

// Messages of the module decoder (kept out of the terminal), newest last.
const std::string& platform_decoder_log();
