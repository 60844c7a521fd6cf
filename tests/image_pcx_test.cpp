// PCX loader: the run-length stream, the palette, the size-only and raw entry points, bad files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "image/image.h"
#include "formats/image_write.h"
#include "image_test.h"
#include "formats/pack_write.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The window bounds are inclusive, so a picture w pixels wide needs xMax = xMin + w - 1. Only the
// first twelve bytes are filled in; the rest of the 128 stay zero.
Bytes pcx_header(int xMin, int yMin, int xMax, int yMax) {
    Bytes header(128, 0);
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    const int window[4] = {xMin, yMin, xMax, yMax};
    // The four bounds go in at offsets 4, 6, 8 and 10. A negative bound is stored by its low 16
    // bits, so -3 becomes 0xFFFD and has to be read back as a signed number.
    for (int i = 0; i < 4; ++i)
        put16le(&header[4 + 2 * i], uint32_t(window[i]));
    return header;
}

// Entry n gets n in all three of its bytes: i / 3 is 7 for bytes 21, 22 and 23.
Bytes grey_palette() {
    Bytes palette(768);
    for (int i = 0; i < 768; ++i)
        palette[i] = uint8_t(i / 3);
    return palette;
}

// Header, stream, then the marker and palette (a marker of 0 stands for none at all).
Bytes pcx_file(int width, int height, const Bytes& stream, const Bytes& palette, uint8_t marker = 0x0C) {
    Bytes file = pcx_header(0, 0, width - 1, height - 1);
    file.insert(file.end(), stream.begin(), stream.end());
    if (marker)
        file.push_back(marker);
    file.insert(file.end(), palette.begin(), palette.end());
    return file;
}

class PcxTest : public ResScratch {
protected:
    // The record starts with the marker values, so a refused load can be told from one that filled
    // it. When the load succeeds the caller holds the buffers and must pass the record to
    // image_free. The file stays on disk, where a later call in the same test can read it again.
    Image load(const Bytes& bytes) {
        write_file("gfx/pic.pcx", bytes);
        Image image = untouched_image();
        load_pcx("gfx\\pic.pcx", &image);
        return image;
    }
    Image picture = {};
    // This also runs after a failed ASSERT, so a picture that a test left behind is freed here. A
    // test that never uses the member leaves its pixels null, which is not the marker, so
    // image_free is then called on null pointers.
    void TearDown() override {
        free_if_loaded(picture);
        ResScratch::TearDown();
    }
};

TEST_F(PcxTest, RunCodesWriteZeroTo63CopiesAndOtherBytesThemselves) {
    struct Case {
        const char* what;
        int width, height;
        Bytes stream, pixels;
    };
    // A byte of 0xC0 or more is a run code with its count in the low six bits: 0xC5 - 0xC0 = 5. A
    // pixel value in that range therefore needs a code of its own, 0xC1 in front of it. In the
    // last row 0xFF asks for 63 sixes, the picture takes four, and the 0xC5 after it must have no
    // effect.
    const Case cases[] = {
        {"0xC5 0x07 writes five sevens", 5, 1, {0xC5, 0x07}, {7, 7, 7, 7, 7}},
        {"0xC0 0x07 writes nothing", 1, 1, {0xC0, 0x07, 0x3F}, {0x3F}},
        {"a byte below 0xC0 is itself", 3, 1, {0x3F, 0x00, 0xBF}, {0x3F, 0x00, 0xBF}},
        {"0xC3 arrives as a run of one", 2, 1, {0xC1, 0xC3, 0xC1, 0xFF}, {0xC3, 0xFF}},
        {"a run across a row end", 4, 2, {1, 2, 0xC4, 9, 3, 4}, {1, 2, 9, 9, 9, 9, 3, 4}},
        {"a run cut at the last pixel", 2, 2, {0xFF, 6, 0xC5, 1}, {6, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        picture = load(pcx_file(c.width, c.height, c.stream, grey_palette()));
        // A row that fails is freed and skipped, because the assignment in the next round would
        // overwrite its pointers and leak them.
        if (!loaded_as(picture, c.width, c.height, 1, c.what)) {
            free_if_loaded(picture);
            continue;
        }
        EXPECT_EQ(picture.bitsPerPixel, 8) << c.what;
        EXPECT_EQ(image_bytes(picture), c.pixels) << c.what;
        image_free(&picture);
    }
}

TEST_F(PcxTest, TheStreamDecodesAcrossBlockEnds) {
    // The stream's byte 9999 is the last of the first 10000-byte block: put a run's code there,
    // its value in the next block, then go on past a second block end.
    const int width = 100, height = 201;
    Bytes stream, expected;
    // The values stay below 0xC0, so each takes one byte and gives one pixel. That keeps stream
    // and picture in step and puts the run code below exactly at index 9999.
    for (int i = 0; i < 9999; ++i) {
        stream.push_back(uint8_t(i % 0xC0));
        expected.push_back(uint8_t(i % 0xC0));
    }
    stream.push_back(0xC3);
    stream.push_back(0x55);
    expected.insert(expected.end(), 3, 0x55);
    // 10002 pixels are done by now, which leaves 20100 - 10002 = 10098. Their values lie between
    // 0xC0 and 0xFF, so each one costs two bytes and the stream grows to 10001 + 20196 = 30197
    // bytes.
    while (expected.size() < size_t(width * height)) {
        uint8_t value = uint8_t(0xC0 + expected.size() % 64);
        stream.push_back(0xC1);
        stream.push_back(value);
        expected.push_back(value);
    }
    // Guards the test itself: with a smaller picture the stream might never reach the second block
    // end.
    ASSERT_GT(stream.size(), 20000u);
    picture = load(pcx_file(width, height, stream, grey_palette()));
    ASSERT_EQ(picture.width, width);
    EXPECT_EQ(image_bytes(picture), expected);
}

TEST_F(PcxTest, PaletteIsTheLastBytesInSixBitUnits) {
    Bytes palette = grey_palette();
    palette[0] = 255;
    palette[1] = 128;
    palette[2] = 0;
    Bytes expected(768);
    for (int i = 0; i < 768; ++i)
        expected[i] = palette[i] >> 2;
    ASSERT_EQ(expected[0], 63);
    ASSERT_EQ(expected[1], 32);
    // The palette must come out the same with the usual marker, with none and with a wrong one.
    // The loader can pass only by counting 768 bytes back from the end of the file, not by looking
    // for the marker.
    for (uint8_t marker : {uint8_t(0x0C), uint8_t(0), uint8_t(0x99)}) {
        picture = load(pcx_file(1, 1, {5}, palette, marker));
        if (!loaded_as(picture, 1, 1, 1, "marker " + std::to_string(marker))) {
            free_if_loaded(picture);
            continue;
        }
        EXPECT_EQ(Bytes(picture.palette, picture.palette + 768), expected) << "marker " << int(marker);
        EXPECT_EQ(picture.pixels[0], 5);
        image_free(&picture);
    }
}

TEST_F(PcxTest, APictureReadsBackAsWritten) {
    const int width = 256, height = 256;
    Bytes indices(width * height), palette(768);
    // For 200 of every 300 pixels the value changes only once in 70, which gives runs longer than
    // the 63 that one code can hold. The other 100 vary from pixel to pixel and pass through
    // values of 0xC0 and above, which need a run code even when single.
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i % 300 < 200 ? i / 70 : i * 13);
    for (int i = 0; i < 768; ++i)
        palette[i] = uint8_t(255 - i);
    picture = load(image_write_pcx(indices.data(), width, height, palette.data()));
    ASSERT_EQ(picture.width, 256);
    ASSERT_EQ(picture.height, 256);
    EXPECT_EQ(image_bytes(picture), indices);
    for (int i = 0; i < 768; ++i)
        EXPECT_EQ(picture.palette[i], palette[i] >> 2) << i;
}

TEST_F(PcxTest, WindowNeedNotStartAtZero) {
    // Both ends count: 28 - (-3) + 1 = 32 wide and 25 - 10 + 1 = 16 high. Reading -3 as unsigned
    // would give a wrong width.
    Bytes file = pcx_header(-3, 10, 28, 25);
    // Eight runs of 63 and one of 8 make 504 + 8 = 512 pixels, exactly 32 * 16.
    file.insert(file.end(), {0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xC8, 1});
    Bytes palette = grey_palette();
    file.insert(file.end(), palette.begin(), palette.end());
    picture = load(file);
    EXPECT_EQ(picture.width, 32);
    EXPECT_EQ(picture.height, 16);
    EXPECT_EQ(image_bytes(picture), Bytes(512, 1));
}

TEST_F(PcxTest, SizeOnlyTouchesWidthAndHeight) {
    Bytes indices(64 * 32, 3);
    write_file("gfx/size.pcx", image_write_pcx(indices.data(), 64, 32, grey_palette().data()));
    Image image = untouched_image();
    load_pcx_size("gfx\\size.pcx", &image);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 32);
    // The pointers must still be the marker's, so the size-only call has allocated nothing and
    // there is nothing to free.
    EXPECT_EQ(image.pixels, image_test_marker());
    EXPECT_EQ(image.palette, image_test_marker() + 1);
    EXPECT_EQ(image.bitsPerPixel, 5);
    EXPECT_EQ(image.bytesPerPixel, 3);
}

TEST_F(PcxTest, RawFillsExactlyItsLength) {
    Bytes indices(32 * 32);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i / 5 + (i % 7 == 0 ? 0xC0 : 0));
    write_file("gfx/sprite.pcx", image_write_pcx(indices.data(), 32, 32, grey_palette().data()));
    // The lengths are the whole picture, a stop inside the last row (1000 is 31 rows of 32 and 8
    // pixels), a stop inside the first row, and nothing at all. The sixteen bytes beyond the
    // picture show any write past the length.
    for (int32_t length : {1024, 1000, 3, 0}) {
        Bytes buffer(1024 + 16, 0xEE);
        load_pcx_raw(buffer.data(), "gfx\\sprite.pcx", length);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), Bytes(indices.begin(), indices.begin() + length))
            << length;
        EXPECT_EQ(Bytes(buffer.begin() + length, buffer.end()), Bytes(buffer.size() - length, 0xEE)) << length;
    }
    // A run that would pass the length is cut there.
    write_file("gfx/run.pcx", pcx_file(8, 1, {0xC8, 4}, grey_palette()));
    Bytes buffer(8, 0xEE);
    load_pcx_raw(buffer.data(), "gfx\\run.pcx", 3);
    EXPECT_EQ(buffer, (Bytes{4, 4, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(PcxTest, DamagedFilesLoadWhatTheyHoldOrLeaveTheRecord) {
    struct Case {
        const char* what;
        Bytes file;
        bool loads;
        Bytes pixels;  // when it loads
    };
    Bytes filler(1000, 1);
    // The first argument is taken by value, so the bytes are added to a copy and the result can go
    // straight into the table.
    auto plus = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The refused windows work out to a width of 8 - 10 + 1 = -1, a height of 3 - 5 + 1 = -1 and a
    // width of 4 - 5 + 1 = 0. The 65536 square has 2^32 pixels, a product that wraps to 0 in 32
    // bits. A valid window with too little stream does load, and the pixels it never reached are
    // zero.
    const Case cases[] = {
        {"empty file", {}, false, {}},
        {"header cut short", Bytes(100, 0), false, {}},
        {"Xmax below Xmin", plus(pcx_header(10, 0, 8, 0), filler), false, {}},
        {"Ymax below Ymin", plus(pcx_header(0, 5, 3, 3), filler), false, {}},
        {"a window of width 0", plus(pcx_header(5, 0, 4, 3), filler), false, {}},
        {"65536 x 65536 in a small file", plus(pcx_header(-32768, -32768, 32767, 32767), filler), false, {}},
        {"stream ends early", pcx_file(4, 1, {0xC2, 8}, {}, 0), true, {8, 8, 0, 0}},
        {"run code as the last byte", pcx_file(3, 1, {5, 0xC4}, {}, 0), true, {5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = load(c.file);
        if (!c.loads) {
            expect_untouched(image);
            Image size = untouched_image();
            // Reads the file that load has just written, since the size-only call must refuse the
            // same headers.
            load_pcx_size("gfx\\pic.pcx", &size);
            expect_untouched(size);
            continue;
        }
        EXPECT_EQ(image_bytes(image), c.pixels);
        // Shorter than a palette: the palette stays zero.
        EXPECT_EQ(Bytes(image.palette, image.palette + 768), Bytes(768, 0));
        image_free(&image);
    }
}

TEST_F(PcxTest, PackedEntryReadsItsOwnPaletteAndStream) {
    // Entries before and after: the stream starts at the entry's header, the palette is the
    // entry's last 768 bytes, not the packed file's.
    Bytes indices(32 * 32), palette(768);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i % 13 + (i % 5 ? 0 : 0xC8));
    for (int i = 0; i < 768; ++i)
        palette[i] = uint8_t(i * 3);
    Bytes file = image_write_pcx(indices.data(), 32, 32, palette.data());
    // The neighbours are filled with bytes that would show: 0xC9 read as stream is a run of nine,
    // and 0xFF read as palette gives 63 throughout.
    write_file("test.dat", pack_build({{"gfx\\before.bin", Bytes(500, 0xC9)},
                                       {"gfx\\sprite.pcx", file},
                                       {"gfx\\after.bin", Bytes(900, 0xFF)}},
                                      3));
    // Mounting has to come before the loads, because the picture exists only inside the pack and
    // not as a loose file.
    ASSERT_GE(archive_mount("test.dat"), 0);
    picture = untouched_image();
    load_pcx("gfx\\sprite.pcx", &picture);
    ASSERT_EQ(picture.width, 32);
    EXPECT_EQ(image_bytes(picture), indices);
    for (int i = 0; i < 768; ++i)
        EXPECT_EQ(picture.palette[i], palette[i] >> 2) << i;
    Bytes raw(1024);
    load_pcx_raw(raw.data(), "gfx\\sprite.pcx", 1024);
    EXPECT_EQ(raw, indices);
}

TEST_F(PcxTest, MissingNameHasNoEffect) {
    Image image = untouched_image();
    load_pcx("gfx\\nothere.pcx", &image);
    expect_untouched(image);
    load_pcx_size("gfx\\nothere.pcx", &image);
    expect_untouched(image);
    Bytes buffer(16, 0xEE);
    load_pcx_raw(buffer.data(), "gfx\\nothere.pcx", 16);
    EXPECT_EQ(buffer, Bytes(16, 0xEE));
    // A file shorter than its header has no stream to decode.
    write_file("gfx/short.pcx", Bytes(100, 0xC5));
    // The buffer still holds 0xEE from the check above. The file is filled with 0xC5, a run code,
    // so decoding any of it as stream would change the buffer.
    load_pcx_raw(buffer.data(), "gfx\\short.pcx", 16);
    EXPECT_EQ(buffer, Bytes(16, 0xEE));
}

}  // namespace
