// ondrelle-tool sprite-scene: plays the dot-sprite or wisp scene up to a moment, frame by
// frame as the program would, and writes that frame as a PNG file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/screen.h"
#include "common/tool_assets.h"
#include "common/tool_common.h"
#include "fixtures/sprite_fixture.h"
#include "formats/png_write.h"
#include "fx3d/dots.h"
#include "fx3d/sprite_preview.h"
#include "fx3d/wisp.h"
#include "tool/commands.h"

namespace {

// Replays one of two scenes into a single frame buffer from time 0 to the requested moment and
// saves what the buffer then holds. Each run follows the same path: start the scene from assets or
// from a made-up fixture, call its frame function through play_until, then release it with the
// function that matches how it was started. The buffer is kept between frames. Arguments are
// checked in full before any data file is mounted.
const ToolHelp HELP = {
    "sprite-scene",
    "usage: ondrelle-tool sprite-scene dots|wisp OUT.png [--at MS] [--fixture]\n"
    "                                  [--pack FILE.dat]\n",
    "Runs the dot-sprite scene (dots) or the wisp scene (wisp) from its first frame\n"
    "to MS milliseconds (default 8000) in frames of 17 ms, and writes the last frame\n"
    "to OUT.png. The scene loads its assets as the program does, from the packed\n"
    "data file or loose files; the wisp scene starts over a grey gradient.\n\n"
    "  --at MS          the moment to draw, 0 to 3600000\n"
    "  --fixture        use made-up scene, sprite and background instead of assets\n"
    "  --pack FILE.dat  read from this packed data file (default: ondrel.dat in the\n"
    "                   working directory, when there is one)\n",
};

const int32_t FRAME_MS = 17;             // about 60 frames a second
const int32_t ROW_MS = 125;              // music rows as the scene sees them
// Added to the elapsed rows in run_dots: at 8000 ms the scene is given position 192 + 8000 / 125 =
// 256.
const int32_t DOTS_FIRST_SONG_POS = 3 * 64;
const int64_t AT_MAX_MS = 3600000;

// The initial values are the defaults the help names. The text of --at is kept apart until
// check_arguments has turned it into a number.
struct SceneArguments {
    const char* scene = nullptr;
    const char* out = nullptr;
    const char* pack = nullptr;
    int32_t at = 8000;
    bool fixture = false;
};

// What the command line alone can tell is wrong, after it has been read.
bool check_arguments(SceneArguments& a, const char* at, std::string* problem) {
    // strcmp returns 0 on a match, so the condition holds only when the name differs from both
    // scenes.
    if (std::strcmp(a.scene, "dots") && std::strcmp(a.scene, "wisp")) {
        *problem = std::string("no scene called '") + a.scene + "': the scenes are dots and wisp";
        return false;
    }
    // Starts from the default, so without --at the value passes through unchanged. AT_MAX_MS is
    // far below INT32_MAX, which makes the cast back lossless.
    int64_t ms = a.at;
    if (at && !command_line_number("--at", at, 0, AT_MAX_MS, &ms, problem))
        return false;
    a.at = int32_t(ms);
    return tool_png_name("OUT.png", a.out, problem);
}

// Made-up assets, kept alive while the scene runs.
struct Fixture {
    FixtureScene scene;
    FixturePicture sprite, background;
};

// With a fixture the scene works on data owned by the caller's Fixture, which must therefore
// outlive it and be paired with dots_free_borrowed in place of dots_free.
void start_dots(const SceneArguments& arguments, Fixture& fixture) {
    if (!arguments.fixture) {
        dots_init();
        return;
    }
    fixture_scene(&fixture.scene, FixtureShape::Sphere, 1500, 110.0f, 0.0f);
    fixture_glow_sprite(&fixture.sprite, 3);
    fixture_background(&fixture.background, 0);
    dots_init_borrowed(fixture.scene.scene, fixture.sprite.image, fixture.background.image);
}

// The same contract as start_dots, with wisp_free_borrowed as the partner; here the sprite is
// passed as its raw bytes and not as an image.
void start_wisp(const SceneArguments& arguments, Fixture& fixture) {
    if (!arguments.fixture) {
        wisp_init();
        return;
    }
    fixture_scene(&fixture.scene, FixtureShape::Torus, 2000, 160.0f, -300.0f);
    fixture_glow_sprite(&fixture.sprite, 15);
    fixture_background(&fixture.background, 1);
    wisp_init_borrowed(fixture.scene.scene, fixture.sprite.bytes.data(), fixture.background.image);
}

void grey_gradient(std::vector<uint32_t>& frame) {
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i) {
        // Dividing by the pitch gives the row, and the level rises by one every two rows: rows 0
        // and 1 get 40, rows 2 and 3 get 41.
        const uint32_t level = 40 + static_cast<uint32_t>(i / SCREEN_PITCH) / 2;
        // Copies the level into the three low bytes, 40 becoming 0x282828. The level has to stay
        // below 256 or it would carry into the next byte.
        frame[i] = level * 0x010101u;
    }
}

// Calls draw for every 17 ms frame from 0 up to and including the moment asked for.
template <typename Draw>
void play_until(int32_t until, Draw draw) {
    // The last step is cut short to land exactly on the moment: until = 40 draws at 0, 17, 34 and
    // 40. With until = 0 there is a single draw at 0. A negative until would draw once at that
    // time; the range check on --at rules it out.
    for (int32_t t = 0;; t += FRAME_MS) {
        const int32_t at = t < until ? t : until;
        draw(at);
        if (at == until)
            break;
    }
}

void run_dots(const SceneArguments& arguments, std::vector<uint32_t>& frame) {
    // Declared before the scene starts and destroyed after it is freed, so borrowed data stays
    // valid throughout.
    Fixture fixture;
    start_dots(arguments, fixture);
    play_until(arguments.at, [&](int32_t at) { dots_frame(frame.data(), at, DOTS_FIRST_SONG_POS + at / ROW_MS); });
    if (arguments.fixture)
        dots_free_borrowed();
    else
        dots_free();
}

void run_wisp(const SceneArguments& arguments, std::vector<uint32_t>& frame) {
    Fixture fixture;
    start_wisp(arguments, fixture);
    // Filled once, before the first frame; later frames draw over whatever the previous one left
    // in the buffer.
    grey_gradient(frame);
    play_until(arguments.at, [&](int32_t at) { wisp_frame(frame.data(), at, 0); });
    if (arguments.fixture)
        wisp_free_borrowed();
    else
        wisp_free();
}

}  // namespace

int cmd_sprite_scene(int argc, char** argv) {
    SceneArguments arguments;
    const char* at = nullptr;
    int status = tool_start(HELP, argc, argv,
                            {{"--fixture", &arguments.fixture}, {"--at", &at}, {"--pack", &arguments.pack}},
                            {{"dots|wisp", &arguments.scene}, {"OUT.png", &arguments.out}});
    if (status != TOOL_GO_ON)
        return status;
    std::string problem;
    if (!check_arguments(arguments, at, &problem))
        return tool_usage_error(HELP, problem);
    // A fixture run needs no assets, so it works without any data file.
    if (!arguments.fixture && !tool_mount(HELP, arguments.pack))
        return 1;
    // Zeroed, so the dots scene starts on black; the wisp scene overwrites this with its gradient.
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0);
    if (!std::strcmp(arguments.scene, "dots"))
        run_dots(arguments, frame);
    else
        run_wisp(arguments, frame);
    if (!png_write_rgb32(arguments.out, frame.data(), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_PITCH))
        return tool_write_failed(HELP, arguments.out);
    return 0;
}
