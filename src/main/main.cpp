// Ondrelle: plays the music and draws the production in step with it until a key is pressed.
// With no arguments it plays in a window, from the assets of the working directory.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/command_line.h"
#include "image/image.h"
#include "main/driver.h"
#include "platform/platform.h"

static const int EXIT_USAGE = 2;
// The upper bound given to command_line_int below; the help text states the same 1 to 16 in words,
// so the two must change together.
static const int SCALE_MAX = 16;

static const char* const USAGE =
    "Usage: ondrelle [--fullscreen] [--scale N] [--data DIR] [--exit-at-end] [--mute]\n"
    "       ondrelle --help | --version\n"
    "Plays the Ondrelle demo. Any key, or closing the window, ends it.\n"
    "\n"
    "  --fullscreen    the whole screen at the desktop's resolution, the picture at 4:3\n"
    "                  letterboxed, the mouse pointer hidden\n"
    "  --scale N       a window of N x 320x240 (1 to 16); by default the largest whole\n"
    "                  multiple within 90 % of the desktop\n"
    "  --data DIR      play the assets in DIR (ondrel.mo3, ondrel.dat, gfx/), as if started there;\n"
    "                  by default the working directory\n"
    "  --exit-at-end   end, with the usual fade, once the music has ended; by default the last\n"
    "                  picture stays until a key is pressed\n"
    "  --mute          play without a sound device: the music is decoded and keeps the time\n"
    "                  as always, and is not heard\n"
    "  -h, --help      this text\n"
    "  --version       the program's version and those of the libraries it runs with\n"
    "\n"
    "Exit status: 0 after a normal run, 1 on a failure (no sound device, no music, no window,\n"
    "a scene or directory that cannot be read), 2 on a wrong command line.\n";

// main zeroes this before parsing. With no arguments mute stays false, dataDir null and
// display.scale 0, which asks for the largest whole multiple that fits the desktop.
struct ProgramOptions {
    DisplaySettings display;
    DriverOptions driver;
    const char* dataDir;
    bool mute;
};

// Returns the exit status as well as printing, so that a caller can report the problem and leave
// in one statement.
static int usage_error(const std::string& message) {
    std::fprintf(stderr, "ondrelle: %s\nTry 'ondrelle --help'.\n", message.c_str());
    return EXIT_USAGE;
}

// Returns -1 when the run goes ahead, otherwise the exit status.
static int parse_options(int argc, char** argv, ProgramOptions* options) {
    // Asked before the parse, so a request for help is answered even when the rest of the line
    // would be refused.
    if (command_line_wants_help(argc, argv)) {
        std::fputs(USAGE, stdout);
        return EXIT_OK;
    }
    bool version = false;
    // Kept as text until the parse is over; null then means that --scale was not given, and the
    // range check is skipped.
    const char* scale = nullptr;
    std::string problem;
    if (!command_line_parse(argc, argv,
                            {{"--version", &version},
                             {"--fullscreen", &options->display.fullscreen},
                             {"--exit-at-end", &options->driver.exitAtEnd},
                             {"--mute", &options->mute},
                             {"--scale", &scale},
                             {"--data", &options->dataDir}},
                            {}, &problem))
        return usage_error(problem);
    // Comes before the check of the scale's value: --version together with --scale 99 prints the
    // versions and succeeds.
    if (version) {
        std::printf("ondrelle %s\n%s\n%s (built with)\n", ONDRELLE_VERSION, platform_sdl_versions().c_str(),
                    image_jpeg_library_version());
        return EXIT_OK;
    }
    if (scale && !command_line_int("--scale", scale, 1, SCALE_MAX, &options->display.scale, &problem))
        return usage_error(problem);
    // An accepted scale is at least 1, so a non-zero value here means that --scale was given.
    if (options->display.fullscreen && options->display.scale)
        return usage_error("--fullscreen and --scale cannot be used together");
    return -1;
}

int main(int argc, char** argv) {
    ProgramOptions options = {};
    int status = parse_options(argc, argv, &options);
    // Exit statuses are 0 or more, so only -1 lets the run go on; help and version leave here with
    // success.
    if (status >= 0)
        return status;
    // Must come before driver_run, since the assets are opened by paths relative to the working
    // directory. Without --data the directory is left as it is.
    if (options.dataDir && chdir(options.dataDir) != 0) {
        std::fprintf(stderr, "ondrelle: --data %s: %s\n", options.dataDir, std::strerror(errno));
        return EXIT_FAILED;
    }
    // Both settings have to be in place before driver_run, which opens the console and starts the
    // audio.
    platform_sdl_display(options.display);
    platform_sdl_mute(options.mute);
    return driver_run(platform_sdl(), PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT, options.driver);
}
