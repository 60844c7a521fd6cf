/*
 * Builds a packed file in one zero-filled buffer whose size is settled before anything is written.
 * pack_build checks the entries while adding up that size, then fills the name, size and offset
 * tables together with the data. Only the finished tables go through scramble_table; header and
 * data stay plain, and the header carries the seed that the reader needs.
 */
#include "formats/pack_write.h"

#include <climits>
#include <cstring>

#include "base/byte_order.h"
#include "res/random.h"
#include "res/res.h"

namespace {

const int HEADER_BYTES = 12;
const int TABLE_BYTES_PER_ENTRY = ARCHIVE_NAME_BYTES + 4 + 4 + ARCHIVE_EXTRA_BYTES;

// Each table is scrambled by a pass of its own from the seed, as the reader undoes it.
void scramble_table(std::vector<uint8_t>& file, size_t start, size_t length, int32_t seed) {
    if (seed > 0)
        archive_scramble(file.data() + start, seed, int32_t(length));
}

}  // namespace

std::vector<uint8_t> pack_build(const std::vector<PackEntry>& entries, int32_t seed) {
    const size_t count = entries.size();
    if (count == 0 || count > size_t(INT32_MAX / TABLE_BYTES_PER_ENTRY))
        return {};
    int64_t total = HEADER_BYTES + int64_t(count) * TABLE_BYTES_PER_ENTRY;
    for (const PackEntry& entry : entries) {
        // The name must leave at least one zero byte of its field in the zero-filled buffer to end
        // it.
        if (entry.name.empty() || entry.name.size() >= size_t(ARCHIVE_NAME_BYTES) ||
            entry.name.find('\0') != std::string::npos)
            return {};
        total += int64_t(entry.data.size());
        // Tested after each addition to the 64-bit sum, so the offsets and table lengths cast to
        // 32 bits below are known to fit.
        if (total > INT32_MAX)
            return {};
    }

    std::vector<uint8_t> file(size_t(total), 0);
    std::memcpy(file.data(), "WPAK", 4);
    put32le(&file[4], uint32_t(count));
    put32le(&file[8], uint32_t(seed));
    const size_t names = HEADER_BYTES;
    const size_t sizes = names + count * ARCHIVE_NAME_BYTES;
    const size_t offsets = sizes + count * 4;
    const size_t extra = offsets + count * 4;
    size_t dataAt = extra + count * ARCHIVE_EXTRA_BYTES;
    for (size_t i = 0; i < count; ++i) {
        const PackEntry& entry = entries[i];
        std::memcpy(&file[names + i * ARCHIVE_NAME_BYTES], entry.name.data(), entry.name.size());
        put32le(&file[sizes + i * 4], uint32_t(entry.data.size()));
        put32le(&file[offsets + i * 4], uint32_t(dataAt));
        // When the last entry is empty, dataAt equals the file size and must not be indexed.
        if (!entry.data.empty())
            std::memcpy(&file[dataAt], entry.data.data(), entry.data.size());
        dataAt += entry.data.size();
    }

    uint32_t generator = random_state();
    scramble_table(file, names, count * ARCHIVE_NAME_BYTES, seed);
    scramble_table(file, sizes, count * 4, seed);
    scramble_table(file, offsets, count * 4, seed);
    scramble_table(file, extra, count * ARCHIVE_EXTRA_BYTES, seed);
    random_seed(generator);
    return file;
}
