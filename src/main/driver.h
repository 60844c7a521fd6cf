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

// The whole run: returns the process's exit status.
int driver_run(const Platform& platform, const SceneModule* scenes, int sceneCount,
               const DriverOptions& options = DriverOptions{});
