// PCX loader: 8-bit pictures with one plane and a 256-colour palette at the end of the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "image/image.h"
#include "image/image_local.h"
#include "res/res.h"

namespace {

static constexpr int PCX_HEADER_BYTES = 128;
static constexpr int PCX_BLOCK_BYTES = 10000;
static constexpr int PCX_RUN_FLAG = 0xC0;

// A run of two bytes writes at most 63 pixels: a window larger than that many pixels for every
// byte after the header cannot come from an honest file and is refused.
const int64_t PCX_PIXELS_PER_BYTE_MAX = 63;

// The run-length stream, read in blocks of 10000 bytes.
struct PcxStream {
    ResFile* file;
    uint8_t* block;
    int32_t toRead;  // bytes of the resource not yet read into a block
    int32_t filled;  // bytes in the current block
    int32_t next;    // the next byte of the block to hand out
};

// The next byte of the stream, or -1 once it is used up.
int pcx_next_byte(PcxStream& stream) {
    if (stream.next == stream.filled) {
        if (stream.toRead <= 0)
            return -1;
        int32_t want = stream.toRead < PCX_BLOCK_BYTES ? stream.toRead : PCX_BLOCK_BYTES;
        stream.filled = res_read(stream.block, 1, want, stream.file);
        stream.toRead -= PCX_BLOCK_BYTES;
        stream.next = 0;
        if (stream.filled == 0)
            return -1;
    }
    return stream.block[stream.next++];
}

bool pcx_is_run(int code) { return (code & PCX_RUN_FLAG) == PCX_RUN_FLAG; }

// Writes a run of value, cut at room bytes; returns the bytes written.
int64_t pcx_put_run(uint8_t* out, int64_t room, int code, int value) {
    int64_t run = code & 0x3F;
    if (run > room)
        run = room;
    std::memset(out, value, size_t(run));
    return run;
}

// Decodes into target until length bytes are written or the stream ends; a run is cut at the
// target, so nothing is written past it. Codes whose value byte lies in the same block are
// decoded on local copies of the block position, which the stores into target cannot disturb;
// the rest (a run code as a block's last byte, a refill, the end) byte by byte.
void pcx_decode(PcxStream& stream, uint8_t* target, int64_t length) {
    int64_t written = 0;
    while (written < length) {
        const uint8_t* block = stream.block;
        int32_t next = stream.next;
        int32_t lastPair = stream.filled - 1;
        while (next < lastPair && written < length) {
            int code = block[next++];
            if (pcx_is_run(code))
                written += pcx_put_run(target + written, length - written, code, block[next++]);
            else
                target[written++] = uint8_t(code);
        }
        stream.next = next;
        if (written == length)
            return;
        int code = pcx_next_byte(stream);
        if (code < 0)
            return;
        if (!pcx_is_run(code)) {
            target[written++] = uint8_t(code);
            continue;
        }
        int value = pcx_next_byte(stream);
        if (value < 0)
            return;
        written += pcx_put_run(target + written, length - written, code, value);
    }
}

// Runs the decoder over the stream after the header; false if no block buffer can be had.
bool pcx_decode_file(ResFile* file, uint8_t* target, int64_t length) {
    PcxStream stream = {file, static_cast<uint8_t*>(std::malloc(PCX_BLOCK_BYTES)),
                        res_size(file) - PCX_HEADER_BYTES, 0, 0};
    if (!stream.block)
        return false;
    pcx_decode(stream, target, length);
    std::free(stream.block);
    return true;
}

// Reads the header's picture window. False with a message when the header is short, or the
// window is empty or inverted (Xmax below Xmin), beyond the caps, or holds more pixels than the
// file could encode.
bool pcx_read_window(const char* name, ResFile* file, int64_t* width, int64_t* height) {
    uint8_t header[PCX_HEADER_BYTES];
    if (!image_read_header(name, file, header, PCX_HEADER_BYTES))
        return false;
    int xMin = int16_t(get16le(header + 4));
    int yMin = int16_t(get16le(header + 6));
    int xMax = int16_t(get16le(header + 8));
    int yMax = int16_t(get16le(header + 10));
    *width = int64_t(xMax) - xMin + 1;
    *height = int64_t(yMax) - yMin + 1;
    return image_size_acceptable(name, *width, *height, int64_t(res_size(file)) - PCX_HEADER_BYTES,
                                 PCX_PIXELS_PER_BYTE_MAX);
}

// The last 768 bytes of the file, scaled from 8-bit to 6-bit units; zero where the file is
// shorter than a palette.
void pcx_read_palette(ResFile* file, uint8_t* palette) {
    if (res_seek(file, -IMAGE_PALETTE_BYTES, 2) != 0)
        return;
    int32_t got = res_read(palette, 1, IMAGE_PALETTE_BYTES, file);
    for (int32_t i = 0; i < got; ++i)
        palette[i] >>= 2;
}

}  // namespace

void load_pcx(const char* name, Image* image) {
    ResFile* file = image_open(name);
    if (!file)
        return;
    int64_t width = 0, height = 0;
    Image picture;
    if (!pcx_read_window(name, file, &width, &height) || !image_allocate(&picture, width, height, 1)) {
        res_close(file);
        return;
    }
    if (!pcx_decode_file(file, picture.pixels, width * height)) {
        image_free(&picture);
        res_close(file);
        return;
    }
    pcx_read_palette(file, picture.palette);
    res_close(file);
    *image = picture;
}

void load_pcx_size(const char* name, Image* image) {
    ResFile* file = image_open(name);
    if (!file)
        return;
    int64_t width = 0, height = 0;
    if (pcx_read_window(name, file, &width, &height)) {
        image->width = int32_t(width);
        image->height = int32_t(height);
    }
    res_close(file);
}

void load_pcx_raw(uint8_t* buffer, const char* name, int32_t length) {
    ResFile* file = image_open(name);
    if (!file)
        return;
    if (length > 0 && res_seek(file, PCX_HEADER_BYTES, 0) == 0)
        pcx_decode_file(file, buffer, length);
    res_close(file);
}
