// TGA loader: colour-mapped (types 1, 9) and true-colour (types 2, 10) pictures, stored
// uncompressed or run-length encoded, either row order.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "image/image.h"
#include "image/image_local.h"
#include "res/res.h"

namespace {

static constexpr int TGA_HEADER_BYTES = 18;
static constexpr int TGA_PACKET_MAX = 128;
static constexpr int TGA_TOP_DOWN = 0x20;
static constexpr int TGA_BLOCK_BYTES = 65536;
static constexpr int TGA_MAPPED = 1;
static constexpr int TGA_TRUECOLOUR = 2;
static constexpr int TGA_MAPPED_RLE = 9;
static constexpr int TGA_TRUECOLOUR_RLE = 10;

// A run packet of two bytes stands for up to 128 pixels: no honest file packs more pixels than
// this per byte after the header, so a larger picture is refused before anything is allocated
// (as is one beyond the caps of image_limits.h).
const int64_t TGA_PIXELS_PER_BYTE_MAX = 128;

struct TgaHeader {
    int idLength;
    int mapType;
    int imageType;
    int mapFirst;
    int mapLength;
    int mapEntryBits;
    int width;
    int height;
    int depth;
    bool topDown;
};

TgaHeader tga_parse_header(const uint8_t* bytes) {
    TgaHeader header;
    header.idLength = bytes[0];
    header.mapType = bytes[1];
    header.imageType = bytes[2];
    header.mapFirst = get16le(bytes + 3);
    header.mapLength = get16le(bytes + 5);
    header.mapEntryBits = bytes[7];
    header.width = get16le(bytes + 12);
    header.height = get16le(bytes + 14);
    header.depth = bytes[16];
    header.topDown = (bytes[17] & TGA_TOP_DOWN) != 0;
    return header;
}

bool tga_is_mapped(int imageType) { return imageType == TGA_MAPPED || imageType == TGA_MAPPED_RLE; }

bool tga_truecolour_depth(int depth) { return depth == 16 || depth == 24 || depth == 32; }

// Skips bytes; a skip past the end leaves the file at its end, so nothing more is read.
void tga_skip(ResFile* file, int32_t bytes) {
    if (res_seek(file, bytes, 1) != 0)
        res_seek(file, 0, 2);
}

// The pixel data after the colour map, read in blocks rather than a packet or a row at a time.
struct TgaStream {
    ResFile* file;
    uint8_t* block;  // TGA_BLOCK_BYTES
    uint8_t* work;   // where a stretch that runs past the block's end is put together
    int32_t filled;  // bytes in the block
    int32_t next;    // the next byte of the block to hand out
};

// The next count bytes of the stream (count at most the work buffer's size), straight from the
// block where they lie in it. *got is the number the stream still had; the rest read as zero.
const uint8_t* tga_take(TgaStream& stream, int32_t count, int32_t* got) {
    if (stream.filled - stream.next >= count) {
        *got = count;
        stream.next += count;
        return stream.block + (stream.next - count);
    }
    int32_t have = 0;
    while (have < count) {
        if (stream.next == stream.filled) {
            stream.filled = res_read(stream.block, 1, TGA_BLOCK_BYTES, stream.file);
            stream.next = 0;
            if (stream.filled <= 0) {
                stream.filled = 0;
                break;
            }
        }
        int32_t part = stream.filled - stream.next;
        if (part > count - have)
            part = count - have;
        std::memcpy(stream.work + have, stream.block + stream.next, size_t(part));
        have += part;
        stream.next += part;
    }
    std::memset(stream.work + have, 0, size_t(count - have));
    *got = have;
    return stream.work;
}

// One colour-map entry as red, green, blue in 6-bit units.
void tga_map_entry(const uint8_t* stored, int entryBytes, uint8_t* rgb) {
    if (entryBytes == 2) {
        int value = get16le(stored);
        rgb[0] = uint8_t(((value >> 10) & 31) * 2);
        rgb[1] = uint8_t(((value >> 5) & 31) * 2);
        rgb[2] = uint8_t((value & 31) * 2);
        return;
    }
    rgb[0] = stored[2] >> 2;
    rgb[1] = stored[1] >> 2;
    rgb[2] = stored[0] >> 2;
}

// Fills the palette of a colour-mapped picture, or skips a map that the picture does not use.
// 15-bit entries are stored in two bytes like 16-bit ones; other sizes are skipped.
void tga_read_colour_map(ResFile* file, const TgaHeader& header, uint8_t* palette) {
    if (header.mapType != 1)
        return;
    int entryBytes = header.mapEntryBits / 8;
    bool readable = header.mapEntryBits == 15 || header.mapEntryBits == 16 ||
                    header.mapEntryBits == 24 || header.mapEntryBits == 32;
    if (!tga_is_mapped(header.imageType) || !readable) {
        tga_skip(file, int32_t(header.mapLength) * entryBytes);
        return;
    }
    if (header.mapEntryBits == 15)
        entryBytes = 2;
    uint8_t stored[4];
    for (int i = 0; i < header.mapLength; ++i) {
        if (res_read(stored, uint32_t(entryBytes), 1, file) != 1)
            return;
        // Entries beyond index 255 are consumed and dropped.
        int index = header.mapFirst + i;
        if (index < 256)
            tga_map_entry(stored, entryBytes, palette + 3 * index);
    }
}

// Widens count stored true-colour pixels to blue, green, red, fourth byte.
void tga_widen(const uint8_t* stored, uint8_t* dest, int count, int depth) {
    if (depth == 32) {
        std::memcpy(dest, stored, size_t(count) * 4);
        return;
    }
    if (depth == 24) {
        image_bgr_to_pixels(stored, dest, count);
        return;
    }
    for (int i = 0; i < count; ++i, stored += 2, dest += 4) {
        int value = get16le(stored);
        dest[0] = uint8_t((value & 31) << 3);
        dest[1] = uint8_t(((value >> 5) & 31) << 3);
        dest[2] = uint8_t(((value >> 10) & 31) << 3);
        dest[3] = (value & 0x8000) ? 255 : 0;
    }
}

uint8_t* tga_row(const Image& picture, int row) {
    return picture.pixels + size_t(row) * size_t(picture.width) * size_t(picture.bytesPerPixel);
}

// Types 1 and 2: one stored row after another, in the order the descriptor gives; whatever the
// file no longer holds reads as zero.
void tga_read_rows(TgaStream& stream, const TgaHeader& header, const Image& picture) {
    bool direct = header.imageType == TGA_MAPPED || header.depth == 32;
    if (!direct && !tga_truecolour_depth(header.depth))
        return;
    int32_t storedBytes = int32_t(picture.width) * (header.depth / 8);
    for (int k = 0; k < picture.height; ++k) {
        uint8_t* dest = tga_row(picture, header.topDown ? k : picture.height - 1 - k);
        int32_t got;
        const uint8_t* stored = tga_take(stream, storedBytes, &got);
        if (direct)
            std::memcpy(dest, stored, size_t(storedBytes));
        else
            tga_widen(stored, dest, picture.width, header.depth);
    }
}

// Where the next decoded pixel goes; packets run on across row ends in the direction of travel.
struct TgaCursor {
    int row;
    int step;
    int column;
    int64_t count;
};

// Places n pixels from the cursor on. fill(dest, first, length) writes pixels first to
// first + length - 1 of the packet at dest; pixels beyond the last row are dropped.
template <typename Fill>
void tga_place(TgaCursor& cursor, const Image& picture, int n, Fill fill) {
    int first = 0;
    while (first < n && cursor.row >= 0 && cursor.row < picture.height) {
        int length = n - first;
        if (length > picture.width - cursor.column)
            length = picture.width - cursor.column;
        fill(tga_row(picture, cursor.row) + size_t(cursor.column) * size_t(picture.bytesPerPixel),
             first, length);
        first += length;
        cursor.column += length;
        if (cursor.column == picture.width) {
            cursor.column = 0;
            cursor.row += cursor.step;
        }
    }
    cursor.count += n;
}

void tga_fill_run(uint8_t* dest, int length, const uint8_t* value, int bytesPerPixel) {
    if (bytesPerPixel == 1) {
        std::memset(dest, value[0], size_t(length));
        return;
    }
    uint32_t word;
    std::memcpy(&word, value, 4);
    for (int i = 0; i < length; ++i)
        std::memcpy(dest + size_t(i) * 4, &word, 4);
}

// Types 9 and 10. Decoding ends at the last row, at the picture's pixel count, or where the
// stream ends before a packet is whole.
void tga_read_rle(TgaStream& stream, const TgaHeader& header, const Image& picture) {
    if (header.imageType == TGA_TRUECOLOUR_RLE && !tga_truecolour_depth(header.depth))
        return;
    int storedBytes = header.depth / 8;
    int bytesPerPixel = picture.bytesPerPixel;
    int64_t total = int64_t(picture.width) * picture.height;
    TgaCursor cursor = {header.topDown ? 0 : picture.height - 1, header.topDown ? 1 : -1, 0, 0};
    while (cursor.row >= 0 && cursor.row < picture.height && cursor.count < total) {
        int32_t got;
        int packet = *tga_take(stream, 1, &got);
        if (got != 1)
            return;
        int n = (packet & 0x7F) + 1;
        if (packet & 0x80) {
            const uint8_t* stored = tga_take(stream, storedBytes, &got);
            if (got != storedBytes)
                return;
            uint8_t value[4];
            if (bytesPerPixel == 1)
                value[0] = stored[0];
            else
                tga_widen(stored, value, 1, header.depth);
            tga_place(cursor, picture, n, [&](uint8_t* dest, int, int length) {
                tga_fill_run(dest, length, value, bytesPerPixel);
            });
            continue;
        }
        const uint8_t* packetBytes = tga_take(stream, n * storedBytes, &got);
        if (got != n * storedBytes)
            return;
        tga_place(cursor, picture, n, [&](uint8_t* dest, int first, int length) {
            const uint8_t* stored = packetBytes + size_t(first) * size_t(storedBytes);
            if (bytesPerPixel == 1)
                std::memcpy(dest, stored, size_t(length));
            else
                tga_widen(stored, dest, length, header.depth);
        });
    }
}

// Uncompressed pictures of a depth that is decoded fill every byte of every row themselves
// (whatever the file lacks reads as zero), so their pixels need no clearing first.
bool tga_writes_every_row(const TgaHeader& header) {
    if (header.imageType == TGA_MAPPED)
        return header.depth == 8;
    return header.imageType == TGA_TRUECOLOUR && tga_truecolour_depth(header.depth);
}

// Sizes and depths that cannot be decoded leave the caller's record as a missing file would;
// a size is refused with a message.
bool tga_decodable(const char* name, const TgaHeader& header, int32_t fileSize) {
    if (tga_is_mapped(header.imageType) && header.depth != 8)
        return false;
    return image_size_acceptable(name, header.width, header.height, int64_t(fileSize) - TGA_HEADER_BYTES,
                                 TGA_PIXELS_PER_BYTE_MAX);
}

}  // namespace

void load_tga(const char* name, Image* image) {
    ResFile* file = image_open(name);
    if (!file)
        return;
    uint8_t headerBytes[TGA_HEADER_BYTES];
    Image picture;
    if (!image_read_header(name, file, headerBytes, TGA_HEADER_BYTES)) {
        res_close(file);
        return;
    }
    TgaHeader header = tga_parse_header(headerBytes);
    int bytesPerPixel = header.depth == 8 ? 1 : 4;
    if (!tga_decodable(name, header, res_size(file)) ||
        !image_allocate(&picture, header.width, header.height, bytesPerPixel, !tga_writes_every_row(header))) {
        res_close(file);
        return;
    }
    // The work buffer holds one stored row (at most 4 bytes a pixel) or one packet of 128 pixels.
    int workPixels = header.width > TGA_PACKET_MAX ? header.width : TGA_PACKET_MAX;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(TGA_BLOCK_BYTES + size_t(workPixels) * 4));
    if (!block) {
        image_free(&picture);
        res_close(file);
        return;
    }
    tga_skip(file, header.idLength);
    tga_read_colour_map(file, header, picture.palette);
    TgaStream stream = {file, block, block + TGA_BLOCK_BYTES, 0, 0};
    if (header.imageType == TGA_MAPPED || header.imageType == TGA_TRUECOLOUR)
        tga_read_rows(stream, header, picture);
    else if (header.imageType == TGA_MAPPED_RLE || header.imageType == TGA_TRUECOLOUR_RLE)
        tga_read_rle(stream, header, picture);
    std::free(block);
    res_close(file);
    *image = picture;
}
