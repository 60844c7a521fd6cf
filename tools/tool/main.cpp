// ondrelle-tool: the project's command-line tool for its asset files.
#include <cstdio>
#include <cstring>

#include "tool/commands.h"

namespace {

// Looks up the first argument in a fixed table of names, summaries and functions and passes
// control to the match, whose return value becomes the exit status. The same table feeds the usage
// text, so a command added to it is both runnable and listed.
struct ToolCommand {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

const ToolCommand COMMANDS[] = {
    {"pack", "write a packed data file from loose files", cmd_pack},
    {"list", "list the entries of a packed data file", cmd_list},
    {"extract", "copy one entry of a packed data file to a file", cmd_extract},
    {"image", "write a picture as the program loads it to a PNG file", cmd_image},
    {"make-assets", "generate every asset of the production into a directory", cmd_make_assets},
    {"make-music", "compose and write the soundtrack module", cmd_make_music},
    {"sprite-scene", "draw a moment of the dot-sprite or wisp scene to a PNG file", cmd_sprite_scene},
    {"scene", "load a 3D Studio scene and print its objects, materials and chunks", cmd_scene},
};

void print_usage(FILE* out) {
    std::fprintf(out, "usage: ondrelle-tool COMMAND [ARGS...]\n\ncommands:\n");
    // The width of 12 fits "sprite-scene", the longest name; a longer one would push its summary
    // out of line.
    for (const ToolCommand& command : COMMANDS)
        std::fprintf(out, "  %-12s %s\n", command.name, command.summary);
    std::fprintf(out, "\n'ondrelle-tool COMMAND --help' describes one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Usage errors print to stderr and return 2, while help that was asked for goes to stdout and
    // returns 0.
    if (argc < 2) {
        print_usage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        print_usage(stdout);
        return 0;
    }
    // Dropping the program's own name makes the command's name its argv[0].
    for (const ToolCommand& command : COMMANDS)
        if (!std::strcmp(argv[1], command.name))
            return command.run(argc - 1, argv + 1);
    std::fprintf(stderr, "ondrelle-tool: unknown command '%s'\n", argv[1]);
    print_usage(stderr);
    return 2;
}
