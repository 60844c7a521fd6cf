// ondrelle-tool sprite-scene: plays the dot-sprite or wisp scene up to a moment, frame by
// frame as the program would, and writes that frame as a PNG file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands.h"
#include "fx3d/dots_local.h"
#include "fx3d/sprite_scene.h"
#include "fx3d/wisp_local.h"
#include "png_write.h"
#include "sprite_fixture.h"
#include "tool_assets.h"
#include "tool_common.h"

namespace {

const int32_t kFrameMs = 17;             // about 60 frames a second
const int32_t kRowMs = 125;              // music rows as the scene sees them
const int32_t kDotsFirstSongPos = 3 * 64;

void print_help(FILE* out) {
    std::fprintf(out,
                 "usage: ondrelle-tool sprite-scene dots|wisp OUT.png [--at MS] [--fixture]\n"
                 "                                  [--pack FILE.dat]\n\n"
                 "Runs the dot-sprite scene (dots) or the wisp scene (wisp) from its first frame\n"
                 "to MS milliseconds (default 8000) in frames of 17 ms, and writes the last frame\n"
                 "to OUT.png. The scene loads its assets as the program does, from the packed\n"
                 "data file or loose files; the wisp scene starts over a grey gradient.\n\n"
                 "  --at MS          the moment to draw\n"
                 "  --fixture        use made-up scene, sprite and background instead of assets\n"
                 "  --pack FILE.dat  read from this packed data file (default: ondrel.dat in the\n"
                 "                   working directory, when there is one)\n");
}

struct SceneArguments {
    const char* scene = nullptr;
    const char* out = nullptr;
    const char* pack = nullptr;
    int32_t at = 8000;
    bool fixture = false;
};

bool parse_arguments(int argc, char** argv, SceneArguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--fixture")) {
            arguments.fixture = true;
        } else if (!std::strcmp(argv[i], "--at") || !std::strcmp(argv[i], "--pack")) {
            if (i + 1 == argc)
                return false;
            if (argv[i][2] == 'a') {
                char* end = nullptr;
                const long at = std::strtol(argv[i + 1], &end, 10);
                if (*end || at < 0 || at > 3600000)
                    return false;
                arguments.at = static_cast<int32_t>(at);
            } else {
                arguments.pack = argv[i + 1];
            }
            ++i;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return false;
        } else if (!arguments.scene) {
            arguments.scene = argv[i];
        } else if (!arguments.out) {
            arguments.out = argv[i];
        } else {
            return false;
        }
    }
    return arguments.scene && arguments.out &&
           (!std::strcmp(arguments.scene, "dots") || !std::strcmp(arguments.scene, "wisp"));
}

// Made-up assets, kept alive while the scene runs.
struct Fixture {
    FixtureScene scene;
    FixturePicture sprite, background;
};

void start_dots_fixture(Fixture& fixture) {
    fixture_scene(&fixture.scene, FixtureShape::Sphere, 1500, 110.0f, 0.0f);
    fixture_glow_sprite(&fixture.sprite, 3);
    fixture_background(&fixture.background, 0);
    const DotsAssets assets = dots_assets();
    *assets.scene = fixture.scene.scene;
    *assets.sprite = fixture.sprite.image;
    *assets.background = fixture.background.image;
    dots_start();
}

void start_wisp_fixture(Fixture& fixture) {
    fixture_scene(&fixture.scene, FixtureShape::Torus, 2000, 160.0f, -300.0f);
    fixture_glow_sprite(&fixture.sprite, 15);
    fixture_background(&fixture.background, 1);
    const WispAssets assets = wisp_assets();
    *assets.scene = fixture.scene.scene;
    *assets.background = fixture.background.image;
    wisp_start();
    std::memcpy(wisp_state().sprite, fixture.sprite.bytes.data(), SPRITE_BYTES);
}

void grey_gradient(std::vector<uint32_t>& frame) {
    for (int32_t i = 0; i < SCREEN_PIXELS; ++i) {
        const uint32_t level = 40 + static_cast<uint32_t>(i / SCREEN_WIDTH) / 2;
        frame[i] = level * 0x010101u;
    }
}

void run_dots(const SceneArguments& arguments, std::vector<uint32_t>& frame) {
    Fixture fixture;
    if (arguments.fixture)
        start_dots_fixture(fixture);
    else
        dots_init();
    for (int32_t t = 0;; t += kFrameMs) {
        const int32_t at = t < arguments.at ? t : arguments.at;
        dots_frame(frame.data(), at, kDotsFirstSongPos + at / kRowMs);
        if (at == arguments.at)
            break;
    }
    if (arguments.fixture) {
        dots_stop();
        const DotsAssets assets = dots_assets();
        *assets.scene = Scene{};
        *assets.sprite = Image{};
        *assets.background = Image{};
    } else {
        dots_free();
    }
}

void run_wisp(const SceneArguments& arguments, std::vector<uint32_t>& frame) {
    Fixture fixture;
    if (arguments.fixture)
        start_wisp_fixture(fixture);
    else
        wisp_init();
    grey_gradient(frame);
    for (int32_t t = 0;; t += kFrameMs) {
        const int32_t at = t < arguments.at ? t : arguments.at;
        wisp_frame(frame.data(), at, 0);
        if (at == arguments.at)
            break;
    }
    if (arguments.fixture) {
        wisp_stop();
        const WispAssets assets = wisp_assets();
        *assets.scene = Scene{};
        *assets.background = Image{};
    } else {
        wisp_free();
    }
}

}  // namespace

int cmd_sprite_scene(int argc, char** argv) {
    if (tool_wants_help(argc, argv)) {
        print_help(stdout);
        return 0;
    }
    SceneArguments arguments;
    if (!parse_arguments(argc, argv, arguments)) {
        print_help(stderr);
        return 2;
    }
    if (!arguments.fixture && !tool_mount(arguments.pack))
        return 1;
    std::vector<uint32_t> frame(SCREEN_PIXELS, 0);
    if (!std::strcmp(arguments.scene, "dots"))
        run_dots(arguments, frame);
    else
        run_wisp(arguments, frame);
    if (!png_write_rgb32(arguments.out, frame.data(), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH)) {
        std::fprintf(stderr, "ondrelle-tool sprite-scene: cannot write %s\n", arguments.out);
        return 1;
    }
    return 0;
}
