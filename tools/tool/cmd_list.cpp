// ondrelle-tool list: the directory of a packed data file, as archive_mount reads it.
#include <cstdio>
#include <string>

#include "common/tool_assets.h"
#include "common/tool_common.h"
#include "res/res.h"
#include "tool/commands.h"

namespace {

// Mounts one packed file into an archive slot, prints a heading line and then a row for each
// directory entry straight from the slot's parallel size, offset and name arrays, and unmounts it
// at the end. Any status from argument parsing other than TOOL_GO_ON becomes the exit status at
// once.
const ToolHelp HELP = {
    "list",
    "usage: ondrelle-tool list FILE.dat\n",
    "Mounts a packed data file as the program does and prints its seed and, for each\n"
    "entry in directory order, its size and offset in bytes and its name.\n",
};

// Names come from the file: bytes that are not printable are shown as \xNN.
void print_name(const char* record) {
    // A name that fills its whole record has no terminating zero, so the record length bounds the
    // loop as well.
    for (int i = 0; i < ARCHIVE_NAME_BYTES && record[i]; ++i) {
        // Where char is signed, byte 0x80 would otherwise widen to a negative int and print as
        // ffffff80.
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
    const char* path = nullptr;
    int status = tool_start(HELP, argc, argv, {}, {{"FILE.dat", &path}});
    if (status != TOOL_GO_ON)
        return status;
    int slotIndex = tool_mount_file(path);
    if (slotIndex < 0)
        return tool_fail(HELP, tool_mount_failure(path, slotIndex) + " (code " + std::to_string(slotIndex) + ")");
    const ArchiveSlot& slot = *archive_slot(slotIndex);
    std::printf("%s: %d %s, seed %d (%s)\n", path, int(slot.count), slot.count == 1 ? "entry" : "entries",
                int(slot.seed),
                slot.seed > 0 ? "tables scrambled" : "tables stored plain");
    std::printf("%10s %10s  %s\n", "size", "offset", "name");
    for (int i = 0; i < slot.count; ++i) {
        std::printf("%10d %10d  ", int(slot.sizes[i]), int(slot.offsets[i]));
        // Names are fixed-size records in one block: entry 2 starts at byte 2 *
        // ARCHIVE_NAME_BYTES.
        print_name(slot.names + size_t(i) * ARCHIVE_NAME_BYTES);
    }
    archive_unmount(slotIndex);
    return 0;
}
