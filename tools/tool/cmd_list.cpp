// ondrelle-tool list: the directory of a packed data file, as archive_mount reads it.
#include <cstdio>

#include "commands.h"
#include "res/res.h"
#include "tool_assets.h"
#include "tool_common.h"

namespace {

void print_help(FILE* out) {
    std::fprintf(out,
                 "usage: ondrelle-tool list FILE.dat\n\n"
                 "Mounts a packed data file as the program does and prints its seed and, for each\n"
                 "entry in directory order, its size and offset in bytes and its name.\n");
}

// Names come from the file: bytes that are not printable are shown as \xNN.
void print_name(const char* record) {
    for (int i = 0; i < ARCHIVE_NAME_BYTES && record[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(record[i]);
        if (c >= 0x20 && c < 0x7f)
            std::putchar(c);
        else
            std::printf("\\x%02x", c);
    }
    std::putchar('\n');
}

}  // namespace

int cmd_list(int argc, char** argv) {
    if (tool_wants_help(argc, argv)) {
        print_help(stdout);
        return 0;
    }
    if (argc != 2) {
        print_help(stderr);
        return 2;
    }
    int slotIndex = tool_mount_file(argv[1]);
    if (slotIndex < 0) {
        std::fprintf(stderr, "ondrelle-tool list: cannot mount %s: %s (code %d)\n", argv[1],
                     tool_mount_error(slotIndex), slotIndex);
        return 1;
    }
    const ArchiveSlot& slot = *archive_slot(slotIndex);
    std::printf("%s: %d %s, seed %d (%s)\n", argv[1], int(slot.count), slot.count == 1 ? "entry" : "entries",
                int(slot.seed),
                slot.seed > 0 ? "tables scrambled" : "tables stored plain");
    std::printf("%10s %10s  %s\n", "size", "offset", "name");
    for (int i = 0; i < slot.count; ++i) {
        std::printf("%10d %10d  ", int(slot.sizes[i]), int(slot.offsets[i]));
        print_name(slot.names + size_t(i) * ARCHIVE_NAME_BYTES);
    }
    archive_unmount(slotIndex);
    return 0;
}
