// Placeholder until the packing commands land; delete with them.
#include <cstdio>
#include "commands.h"
static int pending(const char* name) { std::fprintf(stderr, "ondrelle-tool %s: not built yet\n", name); return 1; }
int cmd_pack(int, char**) { return pending("pack"); }
int cmd_list(int, char**) { return pending("list"); }
int cmd_extract(int, char**) { return pending("extract"); }
