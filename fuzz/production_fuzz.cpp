// The whole production from any packed data file: the input, held in memory, is reached as
// "ondrel.dat" through a link in an otherwise empty scratch directory, so that every asset comes
// from it; the driver's start-up runs every initialiser, the first frames of every scene are
// drawn onto a surface of the in-memory platform, and the release frees everything again.
//
// A scene that cannot be found ends the process by design (the scene loader prints its message
// and exits), so inputs without both scenes are passed over before start-up.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "main/driver.h"
#include "main/frame.h"
#include "platform/platform_memory.h"
#include "platform/platform.h"
#include "res/random.h"
#include "res/res.h"

static char scratch[] = "/tmp/ondrelle_production_fuzz_XXXXXX";
static int homeDirectory = -1;

static const char* const DATA_FILE = "ondrel.dat";
// The scenes that the dot-sprite and wisp initialisers load.
static const char* const SCENE_FILES[] = {"gfx\\dotlin0.3ds", "gfx\\wisp0.3ds"};
// What the data can reach is start-up and the first frames of each scene: later frames repeat
// them with other numbers. So the landscape gets one frame, with the name logo sliding over it;
// each sprite scene its first two (the first takes its backdrop, the second steps it); the
// overlay one, with the closing picture over it; and the last order the frame that draws
// nothing. A frame under the sanitizers costs about a tenth of a start-up; there are no more.
struct FuzzFrame {
    uint32_t order;
    uint32_t row;
};
static const FuzzFrame FRAMES[] = {
    {0, 0}, {2, 48}, {3, 0}, {4, 0}, {5, 0}, {7, 48}, {10, 0},
};
static const int32_t FRAME_MS = 500;

static void remove_scratch() {
    std::remove((std::string(scratch) + "/" + DATA_FILE).c_str());
    rmdir(scratch);
}

static bool holds_every_scene() {
    res_init();
    int slot = archive_mount(DATA_FILE);
    bool found = slot >= 0;
    for (const char* name : SCENE_FILES)
        found = found && res_exists(name);
    archive_unmount(slot);
    return found;
}

static void run_production() {
    const Platform& platform = platform_memory();
    Console* console = platform.consoleCreate();
    PixelFormat* format = platform.formatCreate(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    platform.consoleOpen(console, "Ondrelle", SCREEN_WIDTH, SCREEN_HEIGHT, format, 0);
    Surface* surface = platform.surfaceCreate(platform.consoleWidth(console), platform.consoleHeight(console), format);
    FrameContext context = {};
    context.frameBuffer = static_cast<uint32_t*>(std::calloc(SCREEN_PIXELS, sizeof(uint32_t)));

    int mountResult = driver_prepare(&context, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);
    int32_t now = 0;
    for (const FuzzFrame& frame : FRAMES) {
        frame_draw(&context, platform.surfaceLock(surface), frame.order, frame.row, now);
        platform.surfaceUnlock(surface);
        platform.surfaceCopyToConsole(surface, console);
        platform.consoleUpdate(console);
        now += FRAME_MS;
    }
    driver_release(&context, mountResult, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);

    std::free(context.frameBuffer);
    platform.surfaceDestroy(surface);
    platform.formatDestroy(format);
    platform.consoleDestroy(console);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    homeDirectory = open(".", O_RDONLY | O_DIRECTORY);
    if (homeDirectory < 0 || !mkdtemp(scratch) ||
        symlink(fuzz_input().path.c_str(), (std::string(scratch) + "/" + DATA_FILE).c_str()) != 0)
        std::abort();
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer names its corpus relative to its own directory: the scratch one is the working
    // directory only while an input runs.
    fuzz_write_input(data, size);
    if (chdir(scratch) != 0)
        std::abort();
    random_seed(1);
    platform_memory_reset();
    if (holds_every_scene())
        run_production();
    if (fchdir(homeDirectory) != 0)
        std::abort();
    return 0;
}
