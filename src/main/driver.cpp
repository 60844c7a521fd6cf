/*
 * Runs the demo as a small state machine over a platform backend. driver_start opens the audio and
 * then the console, loads pictures and scenes and leaves the run waiting; driver_step does one
 * turn, and driver_run repeats it until it returns false. Once the music is loaded, the way out
 * leads through DRIVER_FADING, after a ConsoleError too, because the audio device is released
 * there. A run's state lives in DriverRun, except musicEnded, which the audio callback sets.
 */
#include "main/driver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx2d/alpha.h"
#include "fx2d/overlay.h"
#include "fx3d/dots.h"
#include "fx3d/wisp.h"
#include "main/reveal.h"
#include "platform/platform.h"
#include "res/res.h"
#include "voxel/voxel.h"

const SceneModule PRODUCTION_SCENES[] = {
    {"voxel", voxel_init, voxel_free},
    {"dots", dots_init, dots_free},
    {"wisp", wisp_init, wisp_free},
    {"overlay", overlay_init, overlay_free},
    {"alpha", alpha_init, alpha_free},
};
const int PRODUCTION_SCENE_COUNT = int(sizeof PRODUCTION_SCENES / sizeof PRODUCTION_SCENES[0]);

static const char* const MUSIC_FILE = "ondrel.mo3";
static const char* const DATA_FILE = "ondrel.dat";
static const uint32_t MUSIC_DELAY_MS = 1500;
static const int FADE_OUT_MS = 1000;

// Set from the audio thread when the music has ended. Unless the viewer asked to end with the
// music, it changes nothing: the last picture stays until a key is pressed.
static std::atomic<bool> musicEnded{false};
static void on_music_end() { musicEnded = true; }

int driver_prepare(FrameContext* context, const SceneModule* scenes, int sceneCount) {
    // driver_start passes a buffer that is already zero; a caller that brings its own relies on
    // this clearing.
    std::memset(context->frameBuffer, 0, SCREEN_PIXELS * sizeof(uint32_t));
    res_init();
    // Mounted before the first load, so that the pictures and the scenes' initialisers can find
    // their data in it.
    int mountResult = archive_mount(DATA_FILE);
    DriverPictures& pictures = context->pictures;
    load_tga("gfx\\namelogo.tga", &pictures.nameLogo);
    load_jpeg("gfx\\vornlogo.jpg", &pictures.puzzlePicture);
    load_tga("gfx\\palapeli.tga", &pictures.pieceMap);
    load_tga("gfx\\pquit.tga", &pictures.quitPicture);
    reveal_init();
    for (int i = 0; i < sceneCount; ++i)
        scenes[i].init();
    return mountResult;
}

void driver_release(FrameContext* context, int mountResult, const SceneModule* scenes, int sceneCount) {
    // The archive goes before the scenes, so a release function must not count on reading from it.
    archive_unmount(mountResult);
    for (int i = 0; i < sceneCount; ++i)
        scenes[i].release();
    image_free(&context->pictures.nameLogo);
    image_free(&context->pictures.puzzlePicture);
    image_free(&context->pictures.pieceMap);
    image_free(&context->pictures.quitPicture);
}

// Plays whichever handle driver_start obtained. The timer is read after the play call, so the time
// that call takes does not count as music time.
static uint32_t start_music(const Platform& platform, uint32_t stream, uint32_t music) {
    platform.audioStart();
    if (stream)
        platform.audioStreamPlay(stream);
    else
        platform.audioMusicPlay(music);
    return platform.timerMs();
}

// The console's objects, in reverse order of their making; any of them may be missing.
static void close_console(DriverRun* run) {
    const Platform& platform = *run->platform;
    if (run->surface)
        platform.surfaceDestroy(run->surface);
    if (run->format)
        platform.formatDestroy(run->format);
    if (run->console)
        platform.consoleDestroy(run->console);
    run->surface = nullptr;
    run->format = nullptr;
    run->console = nullptr;
}

// The scenes released, the window closed, the frame buffer freed; what is left is the fade.
static void close_run(DriverRun* run) {
    // Only a finished driver_prepare is undone: a console that failed earlier leaves prepared
    // false, and the frame buffer may then still be null, which free accepts.
    if (run->prepared) {
        driver_release(&run->context, run->mountResult, run->scenes, run->sceneCount);
        run->prepared = false;
    }
    close_console(run);
    std::free(run->context.frameBuffer);
    run->context.frameBuffer = nullptr;
}

static void begin_fade(DriverRun* run) {
    run->platform->audioSlideVolume(0, FADE_OUT_MS);
    run->phase = DRIVER_FADING;
}

// The console failed: its window closes before the viewer is told why.
static void console_failed(DriverRun* run, const ConsoleError& error) {
    close_run(run);
    run->platform->reportError(error.what());
    run->status = EXIT_FAILED;
    begin_fade(run);
}

// One frame: the music's position picks the scene, the clock drives it.
static void draw_frame(DriverRun* run) {
    const Platform& platform = *run->platform;
    uint32_t position = platform.audioPosition(run->channel);
    uint32_t* pixels = platform.surfaceLock(run->surface);
    // Milliseconds since the music started. The unsigned subtraction stays right when the timer
    // wraps past 2^32.
    int32_t now = int32_t(platform.timerMs() - run->musicStart);
    run->lastOrder = song_order(position);
    run->lastRow = song_row(position);
    run->lastNow = now;
    // The result is not needed: the surface is shown whether the picture was copied from the frame
    // buffer, drawn straight onto it or left alone.
    frame_draw(&run->context, pixels, run->lastOrder, run->lastRow, now);
    ++run->framesDrawn;
    platform.surfaceUnlock(run->surface);
    platform.surfaceCopyToConsole(run->surface, run->console);
    platform.consoleUpdate(run->console);
}

bool driver_start(DriverRun* run, const Platform& platform, const SceneModule* scenes, int sceneCount,
                  const DriverOptions& options) {
    *run = DriverRun{};
    // Only the addresses of the platform and the scene table are kept, so both must outlive the
    // run.
    run->platform = &platform;
    run->scenes = scenes;
    run->sceneCount = sceneCount;
    run->options = options;
    run->status = EXIT_OK;
    // Holds until start-up succeeds, so stepping a run that failed early just returns false.
    run->phase = DRIVER_DONE;
    uint32_t expected = platform.audioExpectedVersion;
    if (platform.audioVersion() != expected) {
        // The top two bytes are major and minor: 0x02040000 prints as 2.4.
        std::printf("%s version %u.%u was not loaded\n", platform.audioLibraryName, expected >> 24,
                    (expected >> 16) & 0xFF);
        run->status = EXIT_FAILED;
        return false;
    }
    if (!platform.audioInit(-1, 44100)) {
        platform.reportError("Can't initialize device");
        run->status = EXIT_FAILED;
        return false;
    }
    run->stream = platform.audioStreamCreate(MUSIC_FILE);
    // The file is tried as a stream first and loaded as a music module only if that fails, so just
    // one of the two handles is non-zero.
    run->music = run->stream ? 0 : platform.audioMusicLoad(MUSIC_FILE);
    if (!run->stream && !run->music) {
        platform.reportError("Can't play the file");
        platform.audioFree();
        run->status = EXIT_FAILED;
        return false;
    }
    run->channel = run->stream ? run->stream : run->music;
    // Cleared before the callback is registered; a leftover true from an earlier run would end
    // this one at once under exitAtEnd.
    musicEnded = false;
    platform.audioSetEndSync(run->channel, on_music_end);

    try {
        run->console = platform.consoleCreate();
        run->format = platform.formatCreate(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
        platform.consoleOpen(run->console, "Ondrelle", SCREEN_WIDTH, SCREEN_HEIGHT, run->format, 0);
        run->surface = platform.surfaceCreate(platform.consoleWidth(run->console),
                                              platform.consoleHeight(run->console), run->format);
        run->context.frameBuffer = static_cast<uint32_t*>(std::calloc(SCREEN_PIXELS, sizeof(uint32_t)));
        run->mountResult = driver_prepare(&run->context, scenes, sceneCount);
        run->prepared = true;
        // Taken after loading, so a slow load does not use up the delay before the music.
        run->waitStart = platform.timerMs();
        run->phase = DRIVER_WAITING;
    } catch (const ConsoleError& error) {
        // Still returns true below: the caller has to keep stepping so that the fade ends and the
        // audio is freed.
        console_failed(run, error);
    }
    return true;
}

bool driver_step(DriverRun* run) {
    const Platform& platform = *run->platform;
    try {
        switch (run->phase) {
        // Wrap-safe as well: with waitStart 0xFFFFFF00 and the timer at 0x4DC the difference is
        // 0x5DC, 1500 ms, and the music starts.
        case DRIVER_WAITING:
            // Loading is over; the music starts a moment later, and with it the clock.
            if (platform.timerMs() - run->waitStart >= MUSIC_DELAY_MS) {
                run->musicStart = start_music(platform, run->stream, run->music);
                run->phase = DRIVER_PLAYING;
            }
            return true;
        case DRIVER_PLAYING:
            if (platform.consoleKeyPending(run->console) || (run->options.exitAtEnd && musicEnded)) {
                // The window closes at once and the sound fades without it. The phase must change
                // in the same step, since draw_frame would find the console and surface null.
                close_run(run);
                begin_fade(run);
                return true;
            }
            draw_frame(run);
            return true;
        case DRIVER_FADING:
            if (platform.audioIsSliding())
                return true;
            // Freed only after the slide is over; doing it sooner would cut the fade short.
            platform.audioFree();
            run->phase = DRIVER_DONE;
            return false;
        case DRIVER_DONE:
            return false;
        }
    } catch (const ConsoleError& error) {
        console_failed(run, error);
        // The phase is now DRIVER_FADING, so further steps are needed to release the audio.
        return true;
    }
    return false;
}

int driver_run(const Platform& platform, const SceneModule* scenes, int sceneCount, const DriverOptions& options) {
    DriverRun run;
    if (!driver_start(&run, platform, scenes, sceneCount, options))
        return run.status;
    while (driver_step(&run)) {
    }
    return run.status;
}
