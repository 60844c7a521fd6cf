// Mounts the input as a packed data file, then opens, reads and seeks every entry it names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "fuzz_input.h"
#include "res/res.h"

namespace {

void exercise(ResFile* file, const uint8_t* data, size_t size) {
    uint8_t buffer[4096];
    while (res_read(buffer, 1, sizeof buffer, file) > 0) {}
    int32_t offset = size >= 4 ? int32_t(get32le(data)) : 0;
    for (int origin = 0; origin < 4; ++origin) {
        res_seek(file, offset, origin);
        res_seek(file, -offset, origin);
        res_getc(file);
        res_eof(file);
        res_tell(file);
        res_read(buffer, 3, 5, file);
    }
    res_seek(file, 0, 0);
    for (int i = 0; i < 64 && !res_eof(file); ++i)
        res_getc(file);
    if (res_seek(file, -1, 2) == 0 && res_getc(file) < 0 && res_size(file) > 0)
        res_eof(file);   // an entry past the end of the file: the stream has no byte left
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The name is short enough for a slot's 39 characters.
    int slotIndex = archive_mount(fuzz_write_input(data, size));
    if (slotIndex < 0)
        return 0;
    const ArchiveSlot* slot = archive_slot(slotIndex);
    for (int entry = 0; entry < slot->count; ++entry) {
        char name[ARCHIVE_NAME_BYTES + 1] = {};
        std::memcpy(name, slot->names + size_t(entry) * ARCHIVE_NAME_BYTES, ARCHIVE_NAME_BYTES);
        if (archive_find(slotIndex, name) < 0)
            continue;   // an entry that the layer skips; a loose file of its name is no concern here
        if (ResFile* file = res_open(name)) {
            exercise(file, data, size);
            res_close(file);
        }
    }
    archive_unmount(slotIndex);
    return 0;
}
