// Replays a sequence of frame calls through the core and prints each frame's hash, in the
// capture's --hash format, so that a build of the core on another machine or in WebAssembly can
// be compared with the desktop's frame by frame.
//
// Input (a file, or - for standard input): one call a line, "order row now", now in milliseconds
// since the music started, as the driver passes them to frame_draw. Lines starting with # are
// skipped. Runs in the folder that holds the assets (ondrel.dat or gfx/).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/frame_hash.h"
#include "base/screen.h"
#include "main/driver.h"
#include "main/frame.h"

static const char* const USAGE =
    "usage: replay SEQUENCE\n"
    "Draws the frame calls listed in SEQUENCE (\"order row now\" a line; - for standard input)\n"
    "from the assets of the working directory and prints \"frame N at O:R hash H\" for each.\n";

int main(int argc, char** argv) {
    if (argc != 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(USAGE, argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    FILE* in = std::strcmp(argv[1], "-") ? std::fopen(argv[1], "r") : stdin;
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::vector<uint32_t> frameBuffer(SCREEN_PIXELS, 0), surface(SCREEN_PIXELS, 0);
    FrameContext context = {};
    context.frameBuffer = frameBuffer.data();
    int mountResult = driver_prepare(&context, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);

    char line[256];
    long frame = 0, lineNumber = 0;
    int status = 0;
    while (std::fgets(line, sizeof line, in)) {
        ++lineNumber;
        if (line[0] == '#' || line[0] == '\n')
            continue;
        unsigned order = 0, row = 0;
        long now = 0;
        if (std::sscanf(line, "%u %u %ld", &order, &row, &now) != 3) {
            std::fprintf(stderr, "replay: %s:%ld: not \"order row now\"\n", argv[1], lineNumber);
            status = 1;
            break;
        }
        frame_draw(&context, surface.data(), order, row, int32_t(now));
        std::printf("frame %ld at %u:%u hash %016" PRIx64 "\n", frame++, order, row,
                    frame_hash(surface.data(), SCREEN_PIXELS));
    }
    if (in != stdin)
        std::fclose(in);
    driver_release(&context, mountResult, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);
    return status;
}
