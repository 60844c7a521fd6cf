#pragma once
// The demo driver: start-up, the frame loop and shutdown, over a platform backend.
#include <cstdint>

#include "main/frame.h"

struct Platform;

// A scene's set-up and release, called in table order at start-up and shutdown.
struct SceneModule {
    const char* name;
    void (*init)();
    void (*release)();
};

// The production's scenes in the order of their initialisers.
extern const SceneModule PRODUCTION_SCENES[];
extern const int PRODUCTION_SCENE_COUNT;

// The process's exit status after a run.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;   // wrong audio library, no audio device, no music, no window, no scene

// Loads what the frame loop needs: clears the frame buffer, initialises the resource layer,
// mounts "ondrel.dat", loads the driver's pictures, rewinds the reveal and calls every scene's
// initialiser. Returns the mount result. The same for the live program and offline rendering.
int driver_prepare(FrameContext* context, const SceneModule* scenes, int sceneCount);
// Unmounts and calls every scene's cleanup, in the order of the initialisers.
void driver_release(FrameContext* context, int mountResult, const SceneModule* scenes, int sceneCount);

// Choices of the viewer's; all off is the production as it always plays.
struct DriverOptions {
    bool exitAtEnd;     // the end of the music ends the run as a key would
};

// Where a run stands: the wait before the music, the frames, the fade after them, the end.
enum DriverPhase {
    DRIVER_WAITING,
    DRIVER_PLAYING,
    DRIVER_FADING,
    DRIVER_DONE,
};

struct Console;
struct PixelFormat;
struct Surface;

// A run of the production, one step at a time: the desktop steps it in a loop, the browser once
// per display frame. Its fields are the driver's own.
struct DriverRun {
    const Platform* platform;
    const SceneModule* scenes;
    int sceneCount;
    DriverOptions options;
    DriverPhase phase;
    int status;                 // the exit status, once the run is over
    uint32_t stream, music, channel;
    Console* console;
    PixelFormat* format;
    Surface* surface;
    FrameContext context;
    int mountResult;
    bool prepared;              // driver_prepare ran and driver_release has not
    uint32_t waitStart;         // timer at the end of loading
    uint32_t musicStart;        // timer when the music started: the clock's origin
    uint64_t framesDrawn;       // frame_draw calls so far; the latest one's arguments below
    uint32_t lastOrder, lastRow;
    int32_t lastNow;
};

// Start-up up to the wait before the music. False when it failed before the console opened
// (status in run->status); a console that fails to open leaves the run fading with status 1.
bool driver_start(DriverRun* run, const Platform& platform, const SceneModule* scenes, int sceneCount,
                  const DriverOptions& options = DriverOptions{});
// One turn of the run: in the wait, starts the music once 1.5 s have passed; while playing,
// draws one frame, or after a key (or the music's end, when asked) closes the console and
// starts the fade; while fading, releases the audio once the fade is over. False once the run
// has ended.
bool driver_step(DriverRun* run);

// The whole run, stepped until it ends: returns the process's exit status.
int driver_run(const Platform& platform, const SceneModule* scenes, int sceneCount,
               const DriverOptions& options = DriverOptions{});
