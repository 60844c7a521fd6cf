// ondrelle-capture: renders the production offline to frames, sound and video.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture.h"

namespace {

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
    "  --scale N         enlarge written frames N times, nearest neighbour (default 1)\n"
    "  --aspect          write 4:3 frames (320x240 per scale), as on the original screen\n"
    "  --hash            print a hash of every captured frame and shot\n"
    "  --data DIR        play the assets in DIR, as if started there (output paths stay\n"
    "                    where the command runs)\n"
    "  --jobs N          threads that write frames, 1 to 256 (default: one per core)\n"
    "  --profile         print, per order, the median and worst cost of drawing a frame\n"
    "  --quiet           no progress bar\n"
    "\n"
    "A time T is seconds (12.5) or an order and row of the music (3:16, the first frame there);\n"
    "it must lie inside the song, and --from must come before --to.\n"
    "\n"
    "The reveal of order 0 places at most one piece a frame, so a low rate makes it fall behind\n"
    "the beat: at --rate 2 it fires one step every frame and has not finished when order 0 ends.\n"
    "The frames, the hashes and the sound are the same for any --jobs.\n";

const char* const X264_PRESETS[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow"};

int fail(const char* message, const char* argument) {
    std::fprintf(stderr, "ondrelle-capture: %s%s%s\n", message, argument ? " " : "", argument ? argument : "");
    std::fprintf(stderr, "'ondrelle-capture --help' lists the options.\n");
    return 2;
}

bool parse_count(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end || parsed < low || parsed > high)
        return false;
    *value = int(parsed);
    return true;
}

bool is_x264_preset(const std::string& name) {
    for (const char* preset : X264_PRESETS)
        if (name == preset)
            return true;
    return false;
}

// A relative output path names a place in the folder the command runs in, also when --data
// moves the capture into the assets' folder.
void keep_outputs_here(CaptureOptions* options) {
    char* here = getcwd(nullptr, 0);
    if (!here)
        return;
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

}  // namespace

int main(int argc, char** argv) {
    CaptureOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (arg == "--aspect") {
            options.aspect = true;
        } else if (arg == "--hash") {
            options.printHashes = true;
        } else if (arg == "--profile") {
            options.profile = true;
        } else if (arg == "--quiet") {
            options.progress = false;
        } else if (arg == "--shot") {
            CaptureShot shot;
            if (i + 2 >= argc || !capture_parse_time(argv[i + 1], &shot.time))
                return fail("--shot needs a time and a file name", nullptr);
            shot.path = argv[i + 2];
            options.shots.push_back(shot);
            i += 2;
        } else if (!hasValue) {
            return fail("unknown option or missing value:", argv[i]);
        } else if (arg == "--png") {
            options.pngDirectory = argv[++i];
        } else if (arg == "--strip") {
            options.stripPath = argv[++i];
        } else if (arg == "--wav") {
            options.wavPath = argv[++i];
        } else if (arg == "--video") {
            options.videoPath = argv[++i];
        } else if (arg == "--video-preset") {
            options.videoPreset = argv[++i];
            if (!is_x264_preset(options.videoPreset))
                return fail("--video-preset takes an x264 preset (ultrafast to veryslow), not", argv[i]);
        } else if (arg == "--data") {
            options.dataDirectory = argv[++i];
        } else if (arg == "--from" || arg == "--to") {
            CaptureTime* time = arg == "--from" ? &options.from : &options.to;
            if (!capture_parse_time(argv[++i], time))
                return fail("not a time (seconds, or order:row):", argv[i]);
            (arg == "--from" ? options.hasFrom : options.hasTo) = true;
        } else if (arg == "--rate") {
            if (!parse_count(argv[++i], 1, 1000, &options.rate))
                return fail("--rate takes 1 to 1000 frames per second, not", argv[i]);
        } else if (arg == "--scale") {
            if (!parse_count(argv[++i], 1, 16, &options.scale))
                return fail("--scale takes 1 to 16, not", argv[i]);
        } else if (arg == "--jobs") {
            if (!parse_count(argv[++i], 1, 256, &options.jobs))
                return fail("--jobs takes 1 to 256 threads, not", argv[i]);
        } else {
            return fail("unknown option", argv[i]);
        }
    }
    if (options.pngDirectory.empty() && options.wavPath.empty() && options.videoPath.empty() &&
        options.shots.empty() && !options.printHashes && !options.profile)
        return fail("nothing to write: give --png, --wav, --video, --shot, --hash or --profile", nullptr);
    if (!options.stripPath.empty() && options.shots.empty())
        return fail("--strip gathers shots: give at least one --shot", nullptr);
    if (!options.videoPreset.empty() && options.videoPath.empty())
        return fail("--video-preset sets the encoder of --video: give --video too", nullptr);
    if (!options.dataDirectory.empty()) {
        keep_outputs_here(&options);
        if (chdir(options.dataDirectory.c_str()) != 0)
            return fail("--data needs a folder that exists, not", options.dataDirectory.c_str());
    }
    if (!capture_check_times(options))
        return 2;
    if (!options.videoPath.empty() && capture_find_on_path("ffmpeg").empty()) {
        std::fprintf(stderr, "ondrelle-capture: --video needs ffmpeg, which is not on PATH "
                             "(on Debian: apt-get install ffmpeg)\n");
        return 1;
    }
    return capture_run(options);
}
