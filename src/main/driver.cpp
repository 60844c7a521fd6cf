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
    std::memset(context->frameBuffer, 0, SCREEN_PIXELS * sizeof(uint32_t));
    res_init();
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
    archive_unmount(mountResult);
    for (int i = 0; i < sceneCount; ++i)
        scenes[i].release();
    image_free(&context->pictures.nameLogo);
    image_free(&context->pictures.puzzlePicture);
    image_free(&context->pictures.pieceMap);
    image_free(&context->pictures.quitPicture);
}

// Runs frames until a key is pressed (or, when asked, the music has ended).
static void run_frames(const Platform& platform, Console* console, Surface* surface, uint32_t channel,
                       uint32_t musicStart, FrameContext* context, bool exitAtEnd) {
    while (!platform.consoleKeyPending(console) && !(exitAtEnd && musicEnded)) {
        uint32_t position = platform.audioPosition(channel);
        uint32_t order = song_order(position);
        uint32_t row = song_row(position);
        uint32_t* pixels = platform.surfaceLock(surface);
        int32_t now = int32_t(platform.timerMs() - musicStart);
        frame_draw(context, pixels, order, row, now);
        platform.surfaceUnlock(surface);
        platform.surfaceCopyToConsole(surface, console);
        platform.consoleUpdate(console);
    }
}

static void wait_after_loading(const Platform& platform) {
    uint32_t start = platform.timerMs();
    while (platform.timerMs() - start < MUSIC_DELAY_MS) {
    }
}

static uint32_t start_music(const Platform& platform, uint32_t stream, uint32_t music) {
    platform.audioStart();
    if (stream)
        platform.audioStreamPlay(stream);
    else
        platform.audioMusicPlay(music);
    return platform.timerMs();
}

static void fade_out_and_release(const Platform& platform) {
    platform.audioSlideVolume(0, FADE_OUT_MS);
    while (platform.audioIsSliding()) {
    }
    platform.audioFree();
}

int driver_run(const Platform& platform, const SceneModule* scenes, int sceneCount, const DriverOptions& options) {
    uint32_t expected = platform.audioExpectedVersion;
    if (platform.audioVersion() != expected) {
        std::printf("%s version %u.%u was not loaded\n", platform.audioLibraryName, expected >> 24,
                    (expected >> 16) & 0xFF);
        return EXIT_FAILED;
    }
    if (!platform.audioInit(-1, 44100)) {
        platform.reportError("Can't initialize device");
        return EXIT_FAILED;
    }
    uint32_t stream = platform.audioStreamCreate(MUSIC_FILE);
    uint32_t music = stream ? 0 : platform.audioMusicLoad(MUSIC_FILE);
    if (!stream && !music) {
        platform.reportError("Can't play the file");
        platform.audioFree();
        return EXIT_FAILED;
    }
    uint32_t channel = stream ? stream : music;
    musicEnded = false;
    platform.audioSetEndSync(channel, on_music_end);

    int status = EXIT_OK;
    Console* console = nullptr;
    PixelFormat* format = nullptr;
    Surface* surface = nullptr;
    FrameContext context = {};
    try {
        console = platform.consoleCreate();
        format = platform.formatCreate(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
        platform.consoleOpen(console, "Ondrelle", SCREEN_WIDTH, SCREEN_HEIGHT, format, 0);
        surface = platform.surfaceCreate(platform.consoleWidth(console), platform.consoleHeight(console), format);
        context.frameBuffer = static_cast<uint32_t*>(std::calloc(SCREEN_PIXELS, sizeof(uint32_t)));
        int mountResult = driver_prepare(&context, scenes, sceneCount);
        wait_after_loading(platform);
        uint32_t musicStart = start_music(platform, stream, music);
        run_frames(platform, console, surface, channel, musicStart, &context, options.exitAtEnd);
        driver_release(&context, mountResult, scenes, sceneCount);
        platform.surfaceDestroy(surface);
        platform.formatDestroy(format);
        platform.consoleDestroy(console);
    } catch (const ConsoleError& error) {
        if (surface)
            platform.surfaceDestroy(surface);
        if (format)
            platform.formatDestroy(format);
        if (console)
            platform.consoleDestroy(console);
        platform.reportError(error.what());
        status = EXIT_FAILED;
    }
    std::free(context.frameBuffer);
    fade_out_and_release(platform);
    return status;
}
