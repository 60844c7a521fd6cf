// The limits every loader holds to: the size caps, the pixels that a file's bytes can hold, and
// for JPEG the library's memory and the number of scans. Each refusal leaves the record as it
// was and says why; the densest files the JPEG library itself writes still load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/byte_order.h"
#include "image/image.h"
#include "image/image_limits.h"
#include "image_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum Coding { HUFFMAN, ARITHMETIC };

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A flat grey or colour picture (colour without subsampling) as the library compresses it at
// its densest: optimised Huffman tables or arithmetic coding, sequential or progressive: grey in
// two scans (DC, then all of AC), or in the library's own progression.
Bytes flat_jpeg(int width, int height, int components, Coding coding, bool twoScans,
                bool simpleProgression = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    info.arith_code = coding == ARITHMETIC;
    info.optimize_coding = coding == HUFFMAN;
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_scan_info scans[2] = {};
    if (simpleProgression) {
        jpeg_simple_progression(&info);
    } else if (twoScans) {
        EXPECT_EQ(components, 1);
        scans[0].comps_in_scan = 1;
        scans[1].comps_in_scan = 1;
        scans[1].Ss = 1;
        scans[1].Se = 63;
        info.scan_info = scans;
        info.num_scans = 2;
    }
    jpeg_start_compress(&info, TRUE);
    Bytes row(size_t(width) * components, 0x80);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// The file with its last scan (its start-of-scan marker up to the end-of-image marker) repeated
// until it has scans in all. The library warns about the repeats and decodes them all the same.
Bytes with_scans(const Bytes& file, int scans) {
    size_t lastScan = 0;
    int found = 0;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) {
            lastScan = i;
            ++found;
        }
    Bytes scan(file.begin() + long(lastScan), file.end() - 2);
    Bytes out(file.begin(), file.end() - 2);
    for (int i = found; i < scans; ++i)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// The file with the size in its frame header replaced, and zero bytes after its end.
Bytes with_frame_size(Bytes file, int width, int height, size_t zerosAfter = 0) {
    for (size_t i = 0; i + 8 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC1 || file[i + 1] == 0xC2 ||
                                file[i + 1] == 0xC9 || file[i + 1] == 0xCA)) {
            file[i + 5] = uint8_t(height >> 8);
            file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8);
            file[i + 8] = uint8_t(width);
            break;
        }
    file.insert(file.end(), zerosAfter, 0);
    return file;
}

Bytes tga_rle_header(int width, int height) {
    Bytes out = {0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    append16le(out, width);
    append16le(out, height);
    out.push_back(8);
    out.push_back(0x20);
    return out;
}

// A run-length TGA of 8-bit pixels that encodes width x height honestly, in packets of 128.
Bytes tga_rle_flat(int width, int height) {
    Bytes out = tga_rle_header(width, height);
    int64_t left = int64_t(width) * height;
    for (; left > 0; left -= 128) {
        out.push_back(uint8_t(0x80 | ((left < 128 ? left : 128) - 1)));
        out.push_back(7);
    }
    return out;
}

Bytes pcx_window(int width, int height, size_t streamBytes) {
    Bytes out(128 + streamBytes, 0xFF);  // the stream: runs of 63
    std::fill(out.begin(), out.begin() + 128, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    put16le(&out[8], uint32_t(width - 1));
    put16le(&out[10], uint32_t(height - 1));
    return out;
}

TEST(ImageLimits, APictureMayReachTheCapOnEachSideAndOnTheWholeButNotPassIt) {
    EXPECT_TRUE(image_size_allowed(IMAGE_SIDE_MAX, IMAGE_PIXELS_MAX / IMAGE_SIDE_MAX));
    EXPECT_TRUE(image_size_allowed(1, IMAGE_SIDE_MAX));
    EXPECT_FALSE(image_size_allowed(IMAGE_SIDE_MAX + 1, 1));
    EXPECT_FALSE(image_size_allowed(1, IMAGE_SIDE_MAX + 1));
    EXPECT_FALSE(image_size_allowed(IMAGE_SIDE_MAX, IMAGE_PIXELS_MAX / IMAGE_SIDE_MAX + 1));
    EXPECT_FALSE(image_size_allowed(0, 5));
    EXPECT_FALSE(image_size_allowed(5, -1));
}

class LimitsTest : public ResScratch {
public:
    Image load_for_rule(void (*loader)(const char*, Image*), const Bytes& bytes, std::string* messages) {
        return load(loader, bytes, messages);
    }

protected:
    // Loads bytes with one loader; returns the record and what went to the standard error stream.
    Image load(void (*loader)(const char*, Image*), const Bytes& bytes, std::string* messages) {
        write_file("gfx/pic", bytes);
        Image image = untouched_image();
        testing::internal::CaptureStderr();
        loader("gfx\\pic", &image);
        *messages = testing::internal::GetCapturedStderr();
        return image;
    }
};

TEST_F(LimitsTest, OversizedAndOverdensePicturesAreRefusedWithAReason) {
    struct Case {
        const char* what;
        void (*loader)(const char*, Image*);
        Bytes file;
        std::string message;  // a part of what goes to the standard error stream
    };
    auto ours = [](const char* reason) { return std::string("gfx\\pic: a picture of ") + reason; };
    Bytes jpeg = flat_jpeg(64, 64, 3, HUFFMAN, false);
    const Case cases[] = {
        {"TGA: a valid picture one pixel wider than the cap", load_tga, tga_rle_flat(IMAGE_SIDE_MAX + 1, 2),
         ours("16385 x 2 pixels is over the limit of 16384 a side, 67108864 in all")},
        {"TGA: more pixels in all than the cap", load_tga, tga_rle_header(8192, 8193) + Bytes(4096, 0xFF),
         ours("8192 x 8193 pixels is over the limit")},
        {"TGA: more pixels than packets of 128 can reach", load_tga, tga_rle_header(1000, 1000) + Bytes(7000, 0xFF),
         ours("1000 x 1000 pixels cannot be stored in 7000 bytes")},
        {"PCX: more pixels in all than the cap", load_pcx, pcx_window(8193, 8192, 100),
         ours("8193 x 8192 pixels is over the limit")},
        {"PCX: more pixels than runs of 63 can reach", load_pcx, pcx_window(1000, 1000, 15000),
         ours("1000 x 1000 pixels cannot be stored in 15000 bytes")},
        {"PCX: an empty window", load_pcx, pcx_window(0, 1, 800), ours("0 x 1 pixels has no pixels")},
        {"TGA: a file that ends inside its header", load_tga, Bytes(17, 0), "gfx\\pic: the file ends inside its 18-byte header"},
        {"PCX: a file that ends inside its header", load_pcx, Bytes(127, 0), "gfx\\pic: the file ends inside its 128-byte header"},
        {"PCX, size only: a file that ends inside its header", load_pcx_size, Bytes(), "gfx\\pic: the file ends inside its 128-byte header"},
        {"JPEG: frame header patched beyond the cap", load_jpeg, with_frame_size(jpeg, 23170, 23170, 4096),
         ours("23170 x 23170 pixels is over the limit")},
        {"JPEG: zero bytes after the end do not count", load_jpeg, with_frame_size(jpeg, 4000, 4000, 200000),
         ours("4000 x 4000 pixels cannot be stored in")},
        {"JPEG: more scans than the library's own interface allows", load_jpeg,
         with_scans(flat_jpeg(64, 64, 1, HUFFMAN, true), 1002), ours("64 x 64 pixels may have at most 500 scans")},
        {"JPEG: arithmetic-coded, many scans", load_jpeg, with_scans(flat_jpeg(64, 64, 1, ARITHMETIC, true), 8200),
         ours("64 x 64 pixels may have at most 500 scans")},
        {"JPEG: fewer scans, but too many for a large picture", load_jpeg,
         with_scans(flat_jpeg(2048, 1024, 1, ARITHMETIC, true), 300), ours("2048 x 1024 pixels may have at most 256 scans")},
        {"JPEG: coefficients beyond the library's memory", load_jpeg,
         flat_jpeg(4096, 3072, 3, HUFFMAN, false, true), "Backing store not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        Image image = load(c.loader, c.file, &messages);
        expect_untouched(image);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        free_if_loaded(image);
    }
}

// One rule of pixels for each byte, tried at its limit and one pixel past it: each row states
// whether the loader takes the picture (it gets its size) or refuses it with its reason.
struct DensityRow {
    const char* what;
    int width, height;
    Bytes file;
    bool loads;
};

void expect_density_rule(LimitsTest* test, void (*loader)(const char*, Image*), const DensityRow* rows, size_t count) {
    for (const DensityRow* row = rows; row != rows + count; ++row) {
        std::string messages;
        Image image = test->load_for_rule(loader, row->file, &messages);
        if (row->loads) {
            EXPECT_EQ(image.width, row->width) << row->what << ": " << messages;
            EXPECT_EQ(image.height, row->height) << row->what;
            EXPECT_EQ(messages.find("cannot be stored"), std::string::npos) << row->what << ": " << messages;
        } else {
            expect_untouched(image);
            EXPECT_NE(messages.find("cannot be stored in"), std::string::npos) << row->what << ": " << messages;
        }
        free_if_loaded(image);
    }
}

TEST_F(LimitsTest, TgaHoldsAtMost128PixelsForEachByteAfterItsHeader) {
    const int bytes = 100;   // after the header: runs of 128 pixels, two bytes each
    const DensityRow rows[] = {
        {"128 pixels a byte", 128, bytes, tga_rle_header(128, bytes) + Bytes(bytes, 0xFF), true},
        {"one pixel more", 128 * bytes + 1, 1, tga_rle_header(128 * bytes + 1, 1) + Bytes(bytes, 0xFF), false},
        {"one byte fewer", 128, bytes, tga_rle_header(128, bytes) + Bytes(bytes - 1, 0xFF), false},
    };
    expect_density_rule(this, load_tga, rows, std::size(rows));
}

TEST_F(LimitsTest, PcxHoldsAtMost63PixelsForEachByteAfterItsHeader) {
    const int bytes = 100;   // after the header: runs of 63 pixels
    const DensityRow rows[] = {
        {"63 pixels a byte", 63, bytes, pcx_window(63, bytes, bytes), true},
        {"one pixel more", 63 * bytes + 1, 1, pcx_window(63 * bytes + 1, 1, bytes), false},
        {"one byte fewer", 63, bytes, pcx_window(63, bytes, bytes - 1), false},
    };
    expect_density_rule(this, load_pcx, rows, std::size(rows));
}

// A JPEG whose bytes before its end-of-image marker number exactly dataBytes: a comment segment
// after the start-of-image marker makes up the difference.
Bytes jpeg_with_data_bytes(const Bytes& file, size_t dataBytes) {
    size_t padding = dataBytes - (file.size() - 2);
    EXPECT_GE(padding, 4u);
    Bytes comment = {0xFF, 0xFE, uint8_t((padding - 2) >> 8), uint8_t(padding - 2)};
    comment.resize(padding, 'c');
    Bytes out(file.begin(), file.begin() + 2);
    return out + comment + Bytes(file.begin() + 2, file.end());
}

// The smallest count of bytes, from least on, for which 512 pixels a byte plus one is a picture
// within the caps: its two sides.
size_t jpeg_one_past(size_t least, int* width, int* height) {
    for (size_t bytes = least;; ++bytes) {
        int64_t pixels = int64_t(bytes) * 512 + 1;
        for (int64_t side = IMAGE_SIDE_MAX; side * side >= pixels; --side)
            if (pixels % side == 0 && pixels / side <= IMAGE_SIDE_MAX) {
                *width = int(side);
                *height = int(pixels / side);
                return bytes;
            }
    }
}

TEST_F(LimitsTest, HuffmanJpegHoldsAtMost512PixelsForEachByteBeforeItsEnd) {
    Bytes jpeg = flat_jpeg(64, 64, 3, HUFFMAN, false);
    int overWidth = 0, overHeight = 0;
    size_t bytes = jpeg_one_past(jpeg.size() + 4, &overWidth, &overHeight);
    Bytes padded = jpeg_with_data_bytes(jpeg, bytes);
    const DensityRow rows[] = {
        {"512 pixels a byte", 512, int(bytes), with_frame_size(padded, 512, int(bytes)), true},
        {"one pixel more", overWidth, overHeight, with_frame_size(padded, overWidth, overHeight), false},
        {"one byte fewer", 512, int(bytes), with_frame_size(jpeg_with_data_bytes(jpeg, bytes - 1), 512, int(bytes)),
         false},
    };
    expect_density_rule(this, load_jpeg, rows, std::size(rows));
}

TEST_F(LimitsTest, PcxSizeOnlyHoldsToTheCaps) {
    write_file("gfx/pic", pcx_window(IMAGE_SIDE_MAX + 1, 1, 1000));
    Image image = untouched_image();
    testing::internal::CaptureStderr();
    load_pcx_size("gfx\\pic", &image);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over the limit"), std::string::npos);
    expect_untouched(image);
}

// Every flat picture that the library writes at its densest, in either coding, decodes to its
// one colour; so do pictures at the limits of scans.
TEST_F(LimitsTest, TheLibrarysDensestFilesLoad) {
    struct Case {
        const char* what;
        Bytes file;
        int width, height;
    };
    const Case cases[] = {
        {"Huffman, grey", flat_jpeg(2048, 2048, 1, HUFFMAN, false), 2048, 2048},
        {"Huffman, grey, progressive", flat_jpeg(2048, 2048, 1, HUFFMAN, true, true), 2048, 2048},
        {"Huffman, colour", flat_jpeg(1024, 1024, 3, HUFFMAN, false), 1024, 1024},
        {"arithmetic, 640 x 480", flat_jpeg(640, 480, 3, ARITHMETIC, false), 640, 480},
        {"arithmetic, grey, 4096 x 4096", flat_jpeg(4096, 4096, 1, ARITHMETIC, false), 4096, 4096},
        {"arithmetic, progressive", flat_jpeg(2048, 1024, 3, ARITHMETIC, false, true), 2048, 1024},
        {"500 scans", with_scans(flat_jpeg(64, 64, 1, HUFFMAN, true), 500), 64, 64},
        {"256 scans of 2048 x 1024", with_scans(flat_jpeg(2048, 1024, 1, ARITHMETIC, true), 256), 2048, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        Image image = load(load_jpeg, c.file, &messages);
        if (!loaded_as(image, c.width, c.height, 4, std::string(c.what) + ": " + messages)) {
            free_if_loaded(image);
            continue;
        }
        size_t pixels = size_t(c.width) * size_t(c.height);
        for (size_t i : {size_t(0), pixels / 2, pixels - 1})
            EXPECT_EQ(Bytes(image.pixels + 4 * i, image.pixels + 4 * i + 4), (Bytes{0x80, 0x80, 0x80, 0})) << i;
        image_free(&image);
    }
}

}  // namespace
