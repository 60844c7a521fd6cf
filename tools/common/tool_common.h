#pragma once
// Helpers shared by the command-line tools.
#include <cstring>

// True when the arguments ask for help (--help or -h anywhere).
inline bool tool_wants_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            return true;
    return false;
}
