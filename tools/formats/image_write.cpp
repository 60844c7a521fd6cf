// Writers for our own TGA, PCX and JPEG files.
#include "formats/image_write.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "base/byte_order.h"

namespace {

const int TGA_PACKET_MAX = 128;
const int PCX_HEADER_BYTES = 128;
const int PCX_RUN_MAX = 63;
// Also keeps width - 1 and height - 1 within the PCX window fields.
const int FORMAT_SIZE_MAX = 65535;  // 16-bit size fields of both formats

bool size_fits(int width, int height) {
    return width > 0 && height > 0 && width <= FORMAT_SIZE_MAX && height <= FORMAT_SIZE_MAX;
}

// A 16-bit TGA value: five bits each of red, green, blue, and the top bit for alpha >= 128.
uint16_t pack16(uint32_t argb) {
    // The low three bits of each colour are dropped. 0xFFFF8000 gives red 31, green 16 and blue 0,
    // which is 0x7E00, and the opaque alpha makes it 0xFE00.
    uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    uint32_t value = ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
    if ((argb >> 24) >= 128)
        value |= 0x8000;
    return uint16_t(value);
}

// Appends one true-colour pixel as depth / 8 stored bytes.
void put_pixel(std::vector<uint8_t>& out, uint32_t argb, int depth) {
    if (depth == 16) {
        append16le(out, pack16(argb));
        return;
    }
    // The stored order is blue, green, red and then alpha; each cast keeps the lowest byte of the
    // shifted value. 0xFF102030 becomes 30 20 10 FF.
    out.push_back(uint8_t(argb));
    out.push_back(uint8_t(argb >> 8));
    out.push_back(uint8_t(argb >> 16));
    if (depth == 32)
        out.push_back(uint8_t(argb >> 24));
}

// Appends one colour-map entry from an 8-bit red, green, blue triple.
void put_map_entry(std::vector<uint8_t>& out, const uint8_t* rgb, int entryBits) {
    // Entries are made opaque, so a 16-bit one has its top bit set and a 32-bit one has alpha 255.
    uint32_t argb = 0xFF000000u | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
    put_pixel(out, argb, entryBits);
}

bool tga_options_valid(const TgaOptions& options, bool mapped) {
    if (options.idLength < 0 || options.idLength > 255)
        return false;
    // The map must lie within the 256 palette entries, because tga_start reads the palette from
    // mapFirst onwards: first 16 with length 240 is the largest that fits from there.
    if (options.mapLength < 0 || options.mapFirst < 0 || options.mapFirst + options.mapLength > 256)
        return false;
    if (options.mapLength > 0 && options.mapEntryBits != 16 && options.mapEntryBits != 24 &&
        options.mapEntryBits != 32)
        return false;
    // Types 9 and 10 are the run-length encoded forms of 1 and 2. options.depth is not checked for
    // mapped images, as they are written with 8 bits per pixel whatever it says.
    if (mapped)
        return options.type == 1 || options.type == 9;
    return (options.type == 2 || options.type == 10) &&
           (options.depth == 16 || options.depth == 24 || options.depth == 32);
}

// Header, image ID and colour map; the palette may be null only when no map is written.
std::vector<uint8_t> tga_start(int width, int height, int depth, const TgaOptions& options,
                               const uint8_t* palette) {
    // A true-colour image may carry a map as well. Without a palette the length becomes 0, and the
    // map fields of the header are then zero too.
    int mapLength = palette ? options.mapLength : 0;
    std::vector<uint8_t> out;
    out.push_back(uint8_t(options.idLength));
    out.push_back(mapLength > 0 ? 1 : 0);
    out.push_back(uint8_t(options.type));
    append16le(out, mapLength > 0 ? options.mapFirst : 0);
    append16le(out, mapLength);
    out.push_back(uint8_t(mapLength > 0 ? options.mapEntryBits : 0));
    append16le(out, 0);
    append16le(out, 0);
    append16le(out, width);
    append16le(out, height);
    out.push_back(uint8_t(depth));
    // Bit 0x20 says that the top row comes first. It must agree with the row order chosen in
    // tga_stored_rows, or the image appears upside down.
    out.push_back(options.topDown ? 0x20 : 0x00);
    // The ID is filler, the letters A to Z repeated. Its length must match the first header byte,
    // since readers skip that many bytes to reach the map.
    for (int i = 0; i < options.idLength; ++i)
        out.push_back(uint8_t('A' + i % 26));
    // The first entry stored is palette entry mapFirst, not entry 0: with mapFirst 16 reading
    // starts at byte 48 of the palette.
    for (int i = 0; i < mapLength; ++i)
        put_map_entry(out, palette + 3 * (options.mapFirst + i), options.mapEntryBits);
    return out;
}

// The stored pixel bytes, rows in file order.
template <typename Pixel, typename Put>
std::vector<uint8_t> tga_stored_rows(const Pixel* pixels, int width, int height, bool topDown,
                                     Put put) {
    std::vector<uint8_t> stored;
    // Four bytes per pixel is the most any depth needs, so the vector does not grow inside the
    // loop.
    stored.reserve(size_t(width) * size_t(height) * 4);
    for (int k = 0; k < height; ++k) {
        // For a bottom-up image of height 3 the rows are taken in the order 2, 1, 0.
        int row = topDown ? k : height - 1 - k;
        const Pixel* source = pixels + size_t(row) * size_t(width);
        for (int x = 0; x < width; ++x)
            put(stored, source[x]);
    }
    return stored;
}

// Run-length encodes stored pixels as one stream; packets run on across row ends.
void tga_encode_rle(std::vector<uint8_t>& out, const std::vector<uint8_t>& stored, int pixelBytes) {
    size_t count = stored.size() / size_t(pixelBytes);
    auto same = [&](size_t a, size_t b) {
        return !std::memcmp(&stored[a * pixelBytes], &stored[b * pixelBytes], size_t(pixelBytes));
    };
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < TGA_PACKET_MAX && same(i, i + run))
            ++run;
        if (run >= 2) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), &stored[i * pixelBytes], &stored[i * pixelBytes] + pixelBytes);
            i += run;
            continue;
        }
        // Raw packet: gather pixels until two equal neighbours start a run.
        size_t raw = 1;
        // The next pixel joins the raw packet unless it equals the one after it. The last pixel
        // has no successor and always joins if there is room. In A B C C the packet takes A and B
        // and leaves both C for a run.
        while (i + raw < count && raw < TGA_PACKET_MAX &&
               !(i + raw + 1 < count && same(i + raw, i + raw + 1)))
            ++raw;
        out.push_back(uint8_t(raw - 1));
        out.insert(out.end(), &stored[i * pixelBytes], &stored[(i + raw) * pixelBytes]);
        i += raw;
    }
}

void tga_append_pixels(std::vector<uint8_t>& out, const std::vector<uint8_t>& stored,
                       int pixelBytes, bool rle) {
    if (rle)
        tga_encode_rle(out, stored, pixelBytes);
    else
        out.insert(out.end(), stored.begin(), stored.end());
}

// One row of PCX runs; runs stop at the row end as other readers expect.
void pcx_encode_row(std::vector<uint8_t>& out, const uint8_t* row, int width) {
    int x = 0;
    while (x < width) {
        uint8_t value = row[x];
        int run = 1;
        while (x + run < width && run < PCX_RUN_MAX && row[x + run] == value)
            ++run;
        // A byte with both top bits set is read as a run count, so a value from 0xC0 up needs a
        // count even when it stands alone: a single 200 becomes C1 C8, a single 5 stays 05, and
        // three 5s become C3 05. The six bits left for the count limit a run to 63, so 70 equal
        // pixels take two runs.
        if (run > 1 || value >= 0xC0)
            out.push_back(uint8_t(0xC0 | run));
        out.push_back(value);
        x += run;
    }
}

// The manager must stay the first member: libjpeg hands back only a pointer to it, which
// jpeg_write_error_exit casts to the whole struct to reach the jump buffer.
struct JpegWriteError {
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

// libjpeg's own handler ends the process, and it expects a replacement not to return. This one
// jumps back to the setjmp in image_write_jpeg, which then gives an empty result.
void jpeg_write_error_exit(j_common_ptr info) {
    JpegWriteError* error = reinterpret_cast<JpegWriteError*>(info->err);
    std::longjmp(error->recovery, 1);
}

}  // namespace

std::vector<uint8_t> image_write_tga_mapped(const uint8_t* indices, int width, int height,
                                      const uint8_t* palette, const TgaOptions& options) {
    if (!indices || !palette || !size_fits(width, height) || !tga_options_valid(options, true))
        return {};
    std::vector<uint8_t> out = tga_start(width, height, 8, options, palette);
    auto put = [](std::vector<uint8_t>& stored, uint8_t index) { stored.push_back(index); };
    tga_append_pixels(out, tga_stored_rows(indices, width, height, options.topDown, put), 1,
                      options.type == 9);
    return out;
}

// The palette is optional here and only adds a colour map to the file; the pixels are stored as
// colours either way.
std::vector<uint8_t> image_write_tga_rgb(const uint32_t* pixels, int width, int height,
                                   const TgaOptions& options, const uint8_t* palette) {
    if (!pixels || !size_fits(width, height) || !tga_options_valid(options, false))
        return {};
    std::vector<uint8_t> out = tga_start(width, height, options.depth, options, palette);
    int depth = options.depth;
    auto put = [depth](std::vector<uint8_t>& stored, uint32_t argb) { put_pixel(stored, argb, depth); };
    tga_append_pixels(out, tga_stored_rows(pixels, width, height, options.topDown, put), depth / 8,
                      options.type == 10);
    return out;
}

std::vector<uint8_t> image_write_pcx(const uint8_t* indices, int width, int height,
                               const uint8_t* palette) {
    if (!indices || !palette || !size_fits(width, height))
        return {};
    std::vector<uint8_t> out(PCX_HEADER_BYTES, 0);
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version with a 256-colour palette
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel per plane
    // The window bounds are inclusive, so a width of 320 is stored as 319. The left and top bounds
    // before it stay 0.
    put16le(&out[8], width - 1);
    put16le(&out[10], height - 1);
    put16le(&out[12], 72);
    put16le(&out[14], 72);
    out[65] = 1;  // planes
    put16le(&out[66], width);  // bytes per line: unpadded, one byte per pixel
    put16le(&out[68], 1);      // colour palette
    for (int y = 0; y < height; ++y)
        pcx_encode_row(out, indices + size_t(y) * size_t(width), width);
    // Marks the palette that follows. Readers look for this byte 769 bytes before the end of the
    // file, so nothing may be appended after the palette.
    out.push_back(0x0C);
    out.insert(out.end(), palette, palette + 768);
    return out;
}

std::vector<uint8_t> image_write_jpeg(const uint32_t* pixels, int width, int height, int quality) {
    if (!pixels || !size_fits(width, height) || quality < 1 || quality > 100)
        return {};
    jpeg_compress_struct info;
    JpegWriteError error;
    unsigned char* buffer = nullptr;
    unsigned long bufferSize = 0;
    // Both vectors are made before setjmp, so a jump out of libjpeg does not skip their
    // destructors.
    std::vector<uint8_t> row(size_t(width) * 3);
    std::vector<uint8_t> out;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_write_error_exit;
    if (setjmp(error.recovery)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output and replaces the buffer as it grows, and leaves it to the
    // caller to free. The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &bufferSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that must be set first. The quality comes
    // afterwards because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        const uint32_t* source = pixels + size_t(info.next_scanline) * size_t(width);
        for (int x = 0; x < width; ++x) {
            // Each 0xAARRGGBB pixel becomes three bytes in the order red, green, blue; alpha is
            // dropped.
            row[3 * x] = uint8_t(source[x] >> 16);
            row[3 * x + 1] = uint8_t(source[x] >> 8);
            row[3 * x + 2] = uint8_t(source[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(buffer, buffer + bufferSize);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}
