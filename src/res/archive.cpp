// Packed data files: "WPAK", count, seed, then the names, sizes, offsets and extra tables,
// each optionally scrambled; the entries' bytes are stored plain and read by res.cpp.
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "res/random.h"
#include "res/res.h"
#include "res/res_local.h"

static constexpr int HEADER_BYTES = 12;
static constexpr int TABLE_BYTES_PER_ENTRY = ARCHIVE_NAME_BYTES + 4 + 4 + ARCHIVE_EXTRA_BYTES;

void archive_scramble(void* buffer, int32_t seed, int32_t length) {
    assert(buffer || length <= 0);
    int32_t resume = random_next();
    random_seed(uint32_t(seed));
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < length; ++i)
        bytes[i] ^= uint8_t(random_next() & 0xff);
    random_seed(uint32_t(resume));
}

static void release_tables(ArchiveSlot& slot) {
    std::free(slot.names);
    std::free(slot.sizes);
    std::free(slot.offsets);
    std::free(slot.extra);
    slot.names = nullptr;
    slot.sizes = nullptr;
    slot.offsets = nullptr;
    slot.extra = nullptr;
}

// Reads one table whole and unscrambles it with a pass of its own from the seed.
static bool read_table(void* table, int32_t length, int32_t seed, FILE* stream, const char* name) {
    if (std::fread(table, 1, size_t(length), stream) != size_t(length)) {
        res_report_read_error(stream, name);
        return false;
    }
    if (seed > 0)
        archive_scramble(table, seed, length);
    return true;
}

// A table of 32-bit little-endian numbers, unscrambled as bytes and then decoded in place.
static bool read_int_table(int32_t* table, int32_t count, int32_t seed, FILE* stream, const char* name) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(table);
    if (!read_table(bytes, count * 4, seed, stream, name))
        return false;
    for (int32_t i = 0; i < count; ++i)
        table[i] = int32_t(get32le(bytes + size_t(i) * 4));
    return true;
}

// Fills the slot's header fields and tables from an open packed file; 0 or a mount code.
// The count is checked against the file's length before anything is allocated, so a
// header claiming more entries than the file holds is refused without a large allocation.
static int load_tables(ArchiveSlot& slot, FILE* stream, int64_t length) {
    uint8_t header[HEADER_BYTES];
    size_t got = std::fread(header, 1, HEADER_BYTES, stream);
    if (got < HEADER_BYTES)
        res_report_read_error(stream, slot.path);
    if (got < 4 || std::memcmp(header, "WPAK", 4) != 0)
        return -3;
    if (got < 8 || int32_t(get32le(header + 4)) <= 0)
        return -4;
    int32_t count = int32_t(get32le(header + 4));
    if (got < HEADER_BYTES || count > (length - HEADER_BYTES) / TABLE_BYTES_PER_ENTRY ||
        count > INT32_MAX / ARCHIVE_NAME_BYTES)
        return -5;   // the file ends inside its header or its tables
    int32_t seed = int32_t(get32le(header + 8));

    slot.names = static_cast<char*>(std::malloc(size_t(count) * ARCHIVE_NAME_BYTES));
    slot.sizes = static_cast<int32_t*>(std::malloc(size_t(count) * 4));
    slot.offsets = static_cast<int32_t*>(std::malloc(size_t(count) * 4));
    slot.extra = static_cast<uint8_t*>(std::malloc(size_t(count) * ARCHIVE_EXTRA_BYTES));
    if (!slot.names || !slot.sizes || !slot.offsets || !slot.extra)
        return -5;

    bool ok = read_table(slot.names, count * ARCHIVE_NAME_BYTES, seed, stream, slot.path) &&
              read_int_table(slot.sizes, count, seed, stream, slot.path) &&
              read_int_table(slot.offsets, count, seed, stream, slot.path);
    ok = ok && read_table(slot.extra, count * ARCHIVE_EXTRA_BYTES, seed, stream, slot.path);
    if (!ok)
        return -5;
    slot.seed = seed;
    slot.count = count;
    return 0;
}

int archive_mount(const char* name) {
    if (!res_initialised())
        res_init();
    ArchiveSlot* slots = res_slot_table();
    int index = ARCHIVE_SLOT_COUNT - 1;
    while (index >= 0 && slots[index].count > 0)
        --index;
    if (index < 0)
        return -1;
    if (!name || std::strlen(name) >= ARCHIVE_NAME_BYTES)
        return -2;   // path holds at most 39 characters and its terminator
    ArchiveSlot& slot = slots[index];
    std::memset(slot.path, 0, sizeof slot.path);
    std::strcpy(slot.path, name);

    // Only a regular file is mounted: anything else (a FIFO would block the read for ever) is
    // refused as a file that cannot be opened is, with a line saying what stands there.
    int64_t length;
    FILE* stream = res_open_regular(name, name, &length);
    if (!stream)
        return -2;
    slot.names = nullptr;
    slot.sizes = nullptr;
    slot.offsets = nullptr;
    slot.extra = nullptr;
    int result = load_tables(slot, stream, length);
    std::fclose(stream);
    if (result != 0) {
        release_tables(slot);
        slot.count = 0;
        return result;
    }
    return index;
}

void archive_unmount(int index) {
    if (index < 0 || index >= ARCHIVE_SLOT_COUNT)
        return;
    ArchiveSlot& slot = res_slot_table()[index];
    if (slot.count <= 0)
        return;
    slot.count = 0;
    slot.seed = 0;
    release_tables(slot);
    std::memset(slot.path, 0, sizeof slot.path);
}

const ArchiveSlot* archive_slot(int index) {
    if (index < 0 || index >= ARCHIVE_SLOT_COUNT)
        return nullptr;
    return &res_slot_table()[index];
}
