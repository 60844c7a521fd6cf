// ondrelle-capture: renders the production offline to frames, sound and video.
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "capture/capture.h"
#include "formats/png_write.h"
#include "platform/music_file.h"

namespace {

// Turns the command line into CaptureOptions and runs one capture with them, mapping each kind of
// failure to an exit status. Option values are first gathered as raw text in GivenOptions, then
// converted to numbers, times and paths, and last checked against each other; the first problem
// found ends the parsing and travels back to main as a string. Next main enters the data folder,
// checks the times against the song and the outputs against the disk, and only then starts
// capture_run. That order matters: the music is opened from the working directory, so the folder
// change comes before it.
const char* const USAGE =
    "usage: ondrelle-capture [OPTIONS]\n"
    "\n"
    "Renders the production in the working directory (ondrel.mo3, ondrel.dat or gfx/) offline:\n"
    "the same start-up and frame drawing as the program, on a simulated clock, with the music\n"
    "decoded without a sound device. Two captures of the same assets are identical.\n"
    "\n"
    "options:\n"
    "  --png DIR         write every frame as DIR/frameNNNNNN.png\n"
    "  --wav FILE        write the music as rendered (16-bit stereo, 44100 Hz)\n"
    "  --video FILE.mp4  encode frames and sound with ffmpeg (must be on PATH)\n"
    "  --video-preset P  the x264 preset (ultrafast ... veryslow); by default veryfast up to\n"
    "                    640x480, superfast up to 1280x960, ultrafast above\n"
    "  --shot T OUT.png  write the frame at time T (repeatable); alone, stops after the last shot\n"
    "  --strip OUT.png   also gather every shot into one picture, three to a row\n"
    "  --from T          start writing at T;  --to T  stop at T (default: the end of the song)\n"
    "  --rate N          frames per second, 1 to 1000 (default 60)\n"
    "  --scale N         enlarge written frames N times, 1 to 16, nearest neighbour (default 1)\n"
    "  --aspect          write 4:3 frames (320x240 per scale), as on the original screen\n"
    "  --hash            print a hash of every captured frame and shot\n"
    "  --data DIR        play the assets in DIR, as if started there (output paths stay\n"
    "                    where the command runs)\n"
    "  --jobs N          threads that write frames, 1 to 256 (default: one per core)\n"
    "  --profile         print, per order, the median and worst cost of drawing a frame\n"
    "  --quiet           no progress bar\n"
    "  -h, --help        this help\n"
    "\n"
    "A time T is seconds (12.5) or an order and row of the music (3:16, the first frame there);\n"
    "it must lie inside the song, and --from must come before --to. Shots and the strip are\n"
    "PNG files, and their names end in .png. Every output's folder is checked before the\n"
    "capture starts. Exit status: 0 when everything was written, 2 for a mistake in the\n"
    "command line, 1 for any other failure.\n"
    "\n"
    "The reveal of order 0 places at most one piece a frame, so a low rate makes it fall behind\n"
    "the beat: at --rate 2 it fires one step every frame and has not finished when order 0 ends.\n"
    "The frames, the hashes and the sound are the same for any --jobs.\n";

// The first and last names here are also spelled out in the usage text and in the message of
// check_combination, so a change at either end has to be made there too.
const char* const X264_PRESETS[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow"};

// Upper limits that read_numbers passes on with a lower limit of 1. The usage text repeats the
// numbers by hand, so both change together.
const int RATE_MAX = 1000, SCALE_MAX = 16, JOBS_MAX = 256;

// A mistake in the command line: status 2.
int usage_error(const std::string& problem) {
    std::fprintf(stderr, "ondrelle-capture: %s\n'ondrelle-capture --help' lists the options.\n", problem.c_str());
    return 2;
}

// Anything else that stops the capture before it starts: status 1.
int failure(const std::string& problem) {
    std::fprintf(stderr, "ondrelle-capture: %s\n", problem.c_str());
    return 1;
}

// The comparison is exact, including case: "fast" is found, "Fast" is not.
bool is_x264_preset(const std::string& name) {
    for (const char* preset : X264_PRESETS)
        if (name == preset)
            return true;
    return false;
}

// The options' values as given, before they are checked and turned into CaptureOptions.
struct GivenOptions {
    // A null pointer means that the option was not given, which leaves the default in
    // CaptureOptions in force.
    const char *png = nullptr, *wav = nullptr, *video = nullptr, *preset = nullptr, *strip = nullptr,
               *data = nullptr, *from = nullptr, *to = nullptr, *rate = nullptr, *scale = nullptr,
               *jobs = nullptr;
    std::vector<const char*> shots;   // time, file, time, file...
    bool quiet = false;
};

// Plain switches go straight into options, except --quiet, whose sense is reversed later in
// take_paths. Options with a value are kept as text in given, so that the readers after this one
// can name the option and quote the text when they refuse it.
bool read_command_line(int argc, char** argv, CaptureOptions* options, GivenOptions* given, std::string* problem) {
    return command_line_parse(
        argc, argv,
        {{"--aspect", &options->aspect}, {"--hash", &options->printHashes}, {"--profile", &options->profile},
         {"--quiet", &given->quiet}, {"--shot", &given->shots, 2, "a time and a file name"},
         {"--png", &given->png}, {"--strip", &given->strip}, {"--wav", &given->wav}, {"--video", &given->video},
         {"--video-preset", &given->preset}, {"--data", &given->data}, {"--from", &given->from},
         {"--to", &given->to}, {"--rate", &given->rate}, {"--scale", &given->scale}, {"--jobs", &given->jobs}},
        {}, problem);
}

// On success the problem is left untouched, which check_combination relies on. "3:16" gives order
// 3 and row 16, "12.5" gives seconds.
bool read_time(const char* option, const char* text, CaptureTime* time, std::string* problem) {
    if (capture_parse_time(text, time))
        return true;
    *problem = std::string(option) + " wants a time (seconds, or order:row), not '" + text + "'";
    return false;
}

// Each line passes at once when its option is absent, and the chain stops at the first bad number,
// so the problem holds one message. Leaving out --jobs keeps the 0 in CaptureOptions, which
// run_start replaces with one thread per core.
bool read_numbers(const GivenOptions& given, CaptureOptions* options, std::string* problem) {
    return (!given.rate || command_line_int("--rate", given.rate, 1, RATE_MAX, &options->rate, problem)) &&
           (!given.scale || command_line_int("--scale", given.scale, 1, SCALE_MAX, &options->scale, problem)) &&
           (!given.jobs || command_line_int("--jobs", given.jobs, 1, JOBS_MAX, &options->jobs, problem));
}

bool read_times(const GivenOptions& given, CaptureOptions* options, std::string* problem) {
    options->hasFrom = given.from != nullptr;
    options->hasTo = given.to != nullptr;
    if ((given.from && !read_time("--from", given.from, &options->from, problem)) ||
        (given.to && !read_time("--to", given.to, &options->to, problem)))
        return false;
    // Two values belong to each shot, so with four entries i takes the values 0 and 2: entries 0
    // and 2 are times, entries 1 and 3 are file names.
    for (size_t i = 0; i + 1 < given.shots.size(); i += 2) {
        CaptureShot shot;
        if (!read_time("--shot", given.shots[i], &shot.time, problem))
            return false;
        shot.path = given.shots[i + 1];
        if (!png_file_name(shot.path.c_str())) {
            *problem = "--shot " + std::string(given.shots[i]) + " " + shot.path +
                       ": a shot is written as PNG data, so its name must end in .png";
            return false;
        }
        // The order given is kept, and a shot's index here is also the index by which it is placed
        // in the strip.
        options->shots.push_back(shot);
    }
    return true;
}

void take_paths(const GivenOptions& given, CaptureOptions* options) {
    // A std::string must not be built from a null pointer, so an absent option becomes the empty
    // string, which the rest of the capture reads as "not asked for".
    auto text = [](const char* value) { return std::string(value ? value : ""); };
    options->pngDirectory = text(given.png);
    options->wavPath = text(given.wav);
    options->videoPath = text(given.video);
    options->videoPreset = text(given.preset);
    options->stripPath = text(given.strip);
    options->dataDirectory = text(given.data);
    options->progress = !given.quiet;
}

// The rules between options, once each has been read.
bool check_combination(const CaptureOptions& options, std::string* problem) {
    // The order of the tests decides which message appears. "--strip a.png" alone is reported as
    // nothing to write, since a strip is no output by itself; with --hash added it gets as far as
    // the message asking for a shot.
    if (!options.videoPreset.empty() && !is_x264_preset(options.videoPreset))
        *problem = "--video-preset takes an x264 preset (ultrafast to veryslow), not " + options.videoPreset;
    else if (options.pngDirectory.empty() && options.wavPath.empty() && options.videoPath.empty() &&
             options.shots.empty() && !options.printHashes && !options.profile)
        *problem = "nothing to write: give --png, --wav, --video, --shot, --hash or --profile";
    else if (!options.stripPath.empty() && options.shots.empty())
        *problem = "--strip gathers shots: give at least one --shot";
    else if (!options.stripPath.empty() && !png_file_name(options.stripPath.c_str()))
        *problem = "--strip " + options.stripPath + ": the strip is written as PNG data, so its name must end in .png";
    else if (!options.videoPreset.empty() && options.videoPath.empty())
        *problem = "--video-preset sets the encoder of --video: give --video too";
    // The string doubles as the result, so it has to be empty on entry; parse_options gets here
    // only after every reader has succeeded.
    return problem->empty();
}

// The command line as options; false, with the problem, for a mistake in it.
bool parse_options(int argc, char** argv, CaptureOptions* options, std::string* problem) {
    GivenOptions given;
    if (!read_command_line(argc, argv, options, &given, problem) || !read_numbers(given, options, problem) ||
        !read_times(given, options, problem))
        return false;
    take_paths(given, options);
    return check_combination(*options, problem);
}

// A relative output path names a place in the folder the command runs in, also when --data
// moves the capture into the assets' folder.
void keep_outputs_here(CaptureOptions* options) {
    // With a null buffer, getcwd allocates the string itself, hence the free at the end.
    char* here = getcwd(nullptr, 0);
    if (!here)
        return;
    // Run in /home/me, "out/a.wav" becomes "/home/me/out/a.wav". Absolute paths stay as they are,
    // and an empty path must stay empty, or an output nobody asked for would seem to be requested.
    auto anchor = [&](std::string* path) {
        if (!path->empty() && (*path)[0] != '/')
            *path = std::string(here) + "/" + *path;
    };
    anchor(&options->pngDirectory);
    anchor(&options->wavPath);
    anchor(&options->videoPath);
    anchor(&options->stripPath);
    for (CaptureShot& shot : options->shots)
        anchor(&shot.path);
    std::free(here);
}

// Enters the --data folder, if one is given; false, with the problem, when it cannot be entered.
bool enter_data_folder(CaptureOptions* options, std::string* problem) {
    if (options->dataDirectory.empty())
        return true;
    // This has to come before chdir, because afterwards getcwd would return the data folder.
    keep_outputs_here(options);
    if (chdir(options->dataDirectory.c_str()) == 0)
        return true;
    *problem = "cannot enter the --data folder " + options->dataDirectory + ": " + std::strerror(errno);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (command_line_wants_help(argc, argv)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    CaptureOptions options;
    std::string problem;
    if (!parse_options(argc, argv, &options, &problem))
        return usage_error(problem);
    if (!enter_data_folder(&options, &problem))
        return failure(problem);
    // Opened here only to check the times. The check moves the decoder, so this one is closed
    // again and capture_run opens its own, which starts at the beginning.
    PlatformMusic* music = capture_open_music();
    if (!music)
        return 1;
    bool timesFit = capture_check_times(options, music);
    platform_music_close(music);
    // A time outside the song is a mistake in the command line, so the status is 2, although it
    // only shows once the music is open.
    if (!timesFit)
        return 2;
    if (!capture_check_outputs(options))
        return 1;
    // Looked up before capture_run, so that a missing encoder is reported before any frame is
    // drawn.
    if (!options.videoPath.empty() && capture_find_on_path("ffmpeg").empty())
        return failure("--video needs ffmpeg, which is not on PATH (on Debian: apt-get install ffmpeg)");
    return capture_run(options);
}
