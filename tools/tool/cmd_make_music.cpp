// ondrelle-tool make-music OUT: writes the soundtrack module.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "file_write.h"
#include "music.h"
#include "tool_common.h"

namespace {

const ToolHelp HELP = {
    "make-music",
    "usage: ondrelle-tool make-music OUT\n",
    "Composes and synthesises the soundtrack and writes it to OUT as an Extended\n"
    "Module (XM): eight orders of four bars, two of two bars and an ending of a bar\n"
    "and a half (16 rows a bar), speed 6, 125 BPM, 72.0 s, no loop.\n"
    "The demo plays it as \"ondrel.mo3\". The bytes are the same on every run.\n",
};

}  // namespace

int cmd_make_music(int argc, char** argv) {
    if (tool_wants_help(argc, argv)) {
        tool_print_help(HELP, stdout);
        return 0;
    }
    const char* out = nullptr;
    std::string problem;
    if (!tool_parse_arguments(argc, argv, {}, {{"OUT", &out}}, &problem))
        return tool_usage_error(HELP, problem);
    if (!file_replace_bytes(out, music_build_module()))
        return tool_fail(HELP, std::string("cannot write ") + out + ": " + std::strerror(errno));
    return 0;
}
