// ondrelle-tool make-music OUT: writes the soundtrack module.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "music.h"
#include "tool_common.h"

int cmd_make_music(int argc, char** argv) {
    if (tool_wants_help(argc, argv)) {
        std::printf("usage: ondrelle-tool make-music OUT\n\n"
                    "Composes and synthesises the soundtrack and writes it to OUT as an Extended\n"
                    "Module (XM): 10 orders of 64 rows and an ending of 32, speed 6, 125 BPM,\n"
                    "about 80.6 s, no loop.\n"
                    "The demo plays it as \"ondrel.mo3\". The bytes are the same on every run.\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: ondrelle-tool make-music OUT\n");
        return 2;
    }
    const std::vector<uint8_t> module = music_build_module();
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(module.data(), 1, module.size(), out) == module.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "ondrelle-tool make-music: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
