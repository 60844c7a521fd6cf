// ondrelle-tool make-music OUT: writes the soundtrack module.
#include <cstdio>
#include <string>
#include <vector>

#include "common/tool_common.h"
#include "content/music.h"
#include "formats/file_write.h"
#include "tool/commands.h"

namespace {

// Builds the whole soundtrack module in memory with music_build_module and writes it to the path
// given, staying silent on success.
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
    const char* out = nullptr;
    int status = tool_start(HELP, argc, argv, {}, {{"OUT", &out}});
    if (status != TOOL_GO_ON)
        return status;
    // The module is complete before the output is touched; a failed write becomes the command's
    // exit status through tool_write_failed, which is given the path for its message.
    if (!file_replace_bytes(out, music_build_module()))
        return tool_write_failed(HELP, out);
    return 0;
}
