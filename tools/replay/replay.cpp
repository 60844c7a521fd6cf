// ondrelle-replay: the core without a clock, for comparing one build of it with another (the
// desktop's and the browser's WebAssembly, under node): the frames of a recorded sequence of
// frame calls, the music as decoded, and when each order starts.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <map>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/frame_hash.h"
#include "base/screen.h"
#include "main/driver.h"
#include "main/frame.h"
#include "platform/music_file.h"

static const char* const USAGE =
    "usage: ondrelle-replay [--profile] SEQUENCE\n"
    "       ondrelle-replay --music SECONDS OUT.f32\n"
    "       ondrelle-replay --order-starts\n"
    "In the folder that holds the assets (ondrel.mo3, ondrel.dat or gfx/):\n"
    "  SEQUENCE        draws the frame calls listed there (\"order row now\" a line, now in\n"
    "                  milliseconds since the music started; - for standard input) and prints\n"
    "                  \"frame N at O:R hash H\" for each, as ondrelle-capture --hash does;\n"
    "                  with --profile, then the median and worst cost of a frame per order\n"
    "  --music         writes the first SECONDS of the music as decoded (44100 Hz, interleaved\n"
    "                  stereo 32-bit floats)\n"
    "  --order-starts  prints the millisecond at which each order is first heard, to the\n"
    "                  grain at which the program reports the position (128 sample frames)\n";

static const char* const MUSIC_FILE = "ondrel.mo3";
static const int SAMPLE_RATE = 44100;
// Positions are read once per decoded block, so this sets the grain of --order-starts: 128 / 44100
// s, about 2.9 ms.
static const int SUB_BLOCK_FRAMES = 128;

static int fail(const std::string& message) {
    std::fprintf(stderr, "ondrelle-replay: %s\n", message.c_str());
    return 1;
}

// The median and worst milliseconds of drawing a frame, per order.
static void print_profile(std::map<unsigned, std::vector<double>>& costs) {
    for (auto& [order, ms] : costs) {
        std::sort(ms.begin(), ms.end());
        std::printf("order %u: %zu frames, median %.3f ms, worst %.3f ms\n", order, ms.size(), ms[ms.size() / 2],
                    ms.back());
    }
}

// Draws the listed calls in file order through one context and one pair of buffers, so whatever a
// frame leaves in them is there for the next. The input is opened before driver_prepare, so a
// missing file returns with nothing to release.
static int replay_sequence(const char* path, bool profile) {
    FILE* in = std::strcmp(path, "-") ? std::fopen(path, "r") : stdin;
    if (!in)
        return fail(std::string("cannot read ") + path + ": " + std::strerror(errno));
    std::vector<uint32_t> frameBuffer(SCREEN_PIXELS, 0), surface(SCREEN_PIXELS, 0);
    FrameContext context = {};
    context.frameBuffer = frameBuffer.data();
    int mountResult = driver_prepare(&context, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);

    std::map<unsigned, std::vector<double>> costs;
    char line[256];
    long frame = 0, lineNumber = 0;
    int status = 0;
    while (std::fgets(line, sizeof line, in)) {
        ++lineNumber;
        // Comments and blank lines are skipped but still counted, which keeps the line number in
        // the error message true to the file.
        if (line[0] == '#' || line[0] == '\n')
            continue;
        unsigned order = 0, row = 0;
        long now = 0;
        // A malformed line stops the replay but not the clean-up: the loop is left by break, the
        // profile so far is printed, and the driver is released before status 1 is returned.
        if (std::sscanf(line, "%u %u %ld", &order, &row, &now) != 3) {
            status = fail(std::string(path) + ":" + std::to_string(lineNumber) + ": not \"order row now\"");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        frame_draw(&context, surface.data(), order, row, int32_t(now));
        // The clock is read again before hashing and printing, so a cost covers the frame_draw
        // call without them.
        if (profile)
            costs[order].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // N counts drawn frames from 0, not lines of the sequence: a first call "0 0 0" prints as
        // frame 0 at 0:0.
        std::printf("frame %ld at %u:%u hash %016" PRIx64 "\n", frame++, order, row,
                    frame_hash(surface.data(), SCREEN_PIXELS));
    }
    if (in != stdin)
        std::fclose(in);
    if (profile)
        print_profile(costs);
    // Needs the result of driver_prepare and the same scene table that was passed there.
    driver_release(&context, mountResult, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);
    return status;
}

static int render_music(const char* secondsText, const char* path) {
    char* end = nullptr;
    double seconds = std::strtod(secondsText, &end);
    // Rejects text without a number, text after the number, and NaN, which fails both comparisons
    // and is caught by the negation.
    if (end == secondsText || *end || !(seconds > 0 && seconds <= 3600))
        return fail(std::string("--music '") + secondsText + "': not a number of seconds from 0 to 3600");
    PlatformMusic* music = platform_music_open(MUSIC_FILE);
    if (!music)
        return fail(std::string("cannot play ") + MUSIC_FILE);
    // Opened only once the music is, because "wb" empties an existing file at once.
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        platform_music_close(music);
        return fail(std::string("cannot write ") + path + ": " + std::strerror(errno));
    }
    std::vector<float> block(SUB_BLOCK_FRAMES * 2);
    // Half a second is 22050 frames: 172 full blocks and a last one of 34. Music that ends sooner
    // gives a shorter file.
    long left = long(seconds * SAMPLE_RATE);
    bool ok = true;
    while (left > 0 && !platform_music_ended(music)) {
        int frames = int(left < SUB_BLOCK_FRAMES ? left : SUB_BLOCK_FRAMES);
        PlatformMusicBlock decoded = platform_music_decode(music, SAMPLE_RATE, frames, block.data());
        // The write comes before "&& ok", so each block is still written after a failure, while
        // one failure keeps ok false to the end.
        ok = std::fwrite(block.data(), sizeof(float) * 2, size_t(decoded.frames), out) == size_t(decoded.frames) && ok;
        left -= frames;
    }
    // Closing flushes buffered data, so a full disk may show only here; the call stands first so
    // that the file is closed even when ok is already false.
    ok = std::fclose(out) == 0 && ok;
    platform_music_close(music);
    return ok ? 0 : fail(std::string("cannot write ") + path + ": " + std::strerror(errno));
}

// Decodes the whole music and reports an order when the block's position first shows it. The time
// comes from counting decoded frames, not from a clock, so it does not depend on the speed of the
// machine.
static int order_starts() {
    PlatformMusic* music = platform_music_open(MUSIC_FILE);
    if (!music)
        return fail(std::string("cannot play ") + MUSIC_FILE);
    std::vector<float> block(SUB_BLOCK_FRAMES * 2);
    uint64_t frame = 0;
    long lastOrder = -1;
    while (!platform_music_ended(music)) {
        PlatformMusicBlock decoded = platform_music_decode(music, SAMPLE_RATE, SUB_BLOCK_FRAMES, block.data());
        long order = long(song_order(decoded.position));
        // lastOrder starts at -1 so that the first order is reported too. An order that comes back
        // after another one is printed again.
        if (decoded.frames > 0 && decoded.inSong && order != lastOrder) {
            std::printf("order %ld starts at %.3f ms\n", order, double(frame) * 1000.0 / SAMPLE_RATE);
            lastOrder = order;
        }
        // Added after the report, so the time printed is that of the block's first frame: a block
        // starting at frame 44160 gives 1001.361 ms.
        frame += uint64_t(decoded.frames);
    }
    platform_music_close(music);
    return 0;
}

// Returns 0 on success, 1 when the work fails and 2 for a command line it does not accept.
int main(int argc, char** argv) {
    std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && first == "--order-starts")
        return order_starts();
    if (argc == 4 && first == "--music")
        return render_music(argv[2], argv[3]);
    bool profile = first == "--profile";
    int operand = profile ? 2 : 1;
    // A lone "-" is standard input; other operands with a leading dash are taken for unknown
    // options and lead to the usage text. The count is tested first, so argv[operand] is read only
    // when it exists.
    if (argc == operand + 1 && (argv[operand][0] != '-' || !std::strcmp(argv[operand], "-")))
        return replay_sequence(argv[operand], profile);
    std::fputs(USAGE, stderr);
    return 2;
}
