// TGA loader: row orders, pixel depths, colour maps, run-length packets and bad files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "formats/image_write.h"
#include "image_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 18 header bytes and no more: an image ID or a colour map that the header announces
// must be appended by the caller, in that order, before the pixels. With the defaults there is
// neither, and a descriptor of 0 means that the bottom row is stored first.
Bytes tga_header(int type, int width, int height, int depth, int descriptor = 0, int mapType = 0,
                 int mapFirst = 0, int mapLength = 0, int mapBits = 0, int idLength = 0) {
    Bytes out = {uint8_t(idLength), uint8_t(mapType), uint8_t(type)};
    append16le(out, mapFirst);
    append16le(out, mapLength);
    out.push_back(uint8_t(mapBits));
    append16le(out, 0);
    append16le(out, 0);
    append16le(out, width);
    append16le(out, height);
    out.push_back(uint8_t(depth));
    out.push_back(uint8_t(descriptor));
    return out;
}

// Takes the left side by value and returns it, so a case can chain header, map and pixels without
// changing any of them.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A picture with runs that cross row ends (and one longer than a packet) between varied pixels.
std::vector<uint32_t> test_picture(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint32_t varied = uint32_t(i * 2654435761u) ^ uint32_t(i << 3);
        uint32_t run = 0x80000000u | uint32_t(i / 10) * 0x00030507u;
        // Runs fill 30 of every 50 pixels, with a new colour every ten, and the last 150 share one
        // colour, more than the 128 a packet can carry. In a picture of fewer than 150 pixels the
        // unsigned subtraction wraps to a huge number, so the second condition is false and there
        // is no such tail.
        bool inRun = i % 50 < 30 || i >= pixels.size() - 150;
        pixels[i] = inRun ? (i >= pixels.size() - 150 ? 0x4020A0F0u : run) : varied;
    }
    return pixels;
}

// What the loader makes of a 0xAARRGGBB pixel stored at the given depth.
uint32_t as_loaded(uint32_t argb, int depth) {
    if (depth == 32)
        return argb;
    // There is no stored alpha at this depth, and the loader leaves the fourth byte zero rather
    // than 255.
    if (depth == 24)
        return argb & 0x00FFFFFFu;
    // Five bits are kept per colour and one for alpha, which loads as 0 or 255. For example
    // 0x4020A0F7 becomes 0x0020A0F0: the low three bits of each colour go, and an alpha of 0x40 is
    // below 128.
    return (argb & 0x00F8F8F8u) | ((argb >> 24) >= 128 ? 0xFF000000u : 0);
}

class TgaTest : public ResScratch {
protected:
    // The bytes go to gfx/pic.tga whatever the name is; the name only chooses what load_tga opens.
    // A loaded record belongs to the caller, who must free it.
    Image load(const Bytes& bytes, const char* name = "gfx\\pic.tga") {
        write_file("gfx/pic.tga", bytes);
        Image image = untouched_image();
        load_tga(name, &image);
        return image;
    }
    Image picture = {};
    // Frees what a failed ASSERT left in the member. After a normal image_free the pointers are
    // null, and freeing them once more does no harm.
    void TearDown() override {
        free_if_loaded(picture);
        ResScratch::TearDown();
    }
};

TEST_F(TgaTest, HandMadeFilesDecodeByteForByte) {
    Bytes raw128;
    for (int i = 0; i < 128; ++i)
        raw128.push_back(uint8_t(0x30 + i % 100));
    struct Case {
        const char* what;
        Bytes file;
        int width, height, bytesPerPixel;
        Bytes pixels;
    };
    // Pixels come out as blue, green, red and a fourth byte. At 16 bits, 0x7FFF has five set bits
    // per colour, 31 * 8 = 248, and a clear top bit, so alpha is 0. With the bottom row first, the
    // first stored row lands last: {1, 2, 3} then {4, 5, 6} loads as 4, 5, 6, 0, 1, 2, 3, 0. The
    // skipped map is 3 entries of 24 bits, 9 bytes.
    const Case cases[] = {
        {"24-bit, bottom row first", tga_header(2, 1, 2, 24) + Bytes{1, 2, 3, 4, 5, 6}, 1, 2, 4,
         {4, 5, 6, 0, 1, 2, 3, 0}},
        {"24-bit, top row first", tga_header(2, 1, 2, 24, 0x20) + Bytes{1, 2, 3, 4, 5, 6}, 1, 2, 4,
         {1, 2, 3, 0, 4, 5, 6, 0}},
        {"other descriptor bits ignored", tga_header(2, 1, 2, 24, 0x20 | 0x10 | 0x08) + Bytes{1, 2, 3, 4, 5, 6},
         1, 2, 4, {1, 2, 3, 0, 4, 5, 6, 0}},
        {"16-bit 0xFFFF, 0x7FFF, red, blue",
         tga_header(2, 4, 1, 16) + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00}, 4, 1, 4,
         {248, 248, 248, 255, 248, 248, 248, 0, 0, 0, 248, 0, 248, 0, 0, 0}},
        {"32-bit alpha kept", tga_header(2, 1, 1, 32) + Bytes{9, 8, 7, 200}, 1, 1, 4, {9, 8, 7, 200}},
        {"type 9 raw packet, bottom row first", tga_header(9, 2, 2, 8) + Bytes{0x03, 1, 2, 3, 4}, 2, 2, 1,
         {3, 4, 1, 2}},
        {"type 10 run across a row end", tga_header(10, 3, 2, 24, 0x20) + Bytes{0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9},
         3, 2, 4, {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}},
        {"type 10 16-bit run", tga_header(10, 2, 1, 16) + Bytes{0x81, 0xFF, 0xFF}, 2, 1, 4,
         {248, 248, 248, 255, 248, 248, 248, 255}},
        {"type 3 gives zeros of the right size", tga_header(3, 2, 2, 8) + Bytes{9, 9, 9, 9}, 2, 2, 1, {0, 0, 0, 0}},
        {"image ID of 200 bytes skipped", tga_header(2, 1, 1, 32, 0, 0, 0, 0, 0, 200) + Bytes(200, 0xEE) +
         Bytes{1, 2, 3, 4}, 1, 1, 4, {1, 2, 3, 4}},
        {"type 2 colour map skipped", tga_header(2, 1, 1, 24, 0, 1, 0, 3, 24) + Bytes(9, 0xEE) + Bytes{7, 8, 9},
         1, 1, 4, {7, 8, 9, 0}},
    };
    for (const Case& c : cases) {
        picture = load(c.file);
        if (!loaded_as(picture, c.width, c.height, c.bytesPerPixel, c.what)) {
            free_if_loaded(picture);
            continue;
        }
        // The record gives the depth in memory, not in the file: 16-bit and 24-bit pictures also
        // report 32.
        EXPECT_EQ(picture.bitsPerPixel, c.bytesPerPixel * 8) << c.what;
        EXPECT_EQ(image_bytes(picture), c.pixels) << c.what;
        EXPECT_EQ(Bytes(picture.palette, picture.palette + 768), Bytes(768, 0)) << c.what;
        image_free(&picture);
    }
}

TEST_F(TgaTest, RunAndRawPacketsCarryOneTo128PixelsAcrossRows) {
    // 0xFF: 128 copies; 0x80: one; 0x7F: 128 raw values; on a picture 6 wide they cross rows.
    Bytes stream = {0xFF, 0x11, 0x80, 0x22, 0x7F};
    Bytes linear(128, 0x11);
    linear.push_back(0x22);
    for (int i = 0; i < 128; ++i) {
        stream.push_back(uint8_t(0x30 + i % 100));
        linear.push_back(uint8_t(0x30 + i % 100));
    }
    stream.push_back(0x80);
    stream.push_back(0x33);
    linear.push_back(0x33);
    const int width = 6, height = 43;
    // The packets carry 128 + 1 + 128 + 1 = 258 pixels, which is 6 * 43. The picture ends exactly
    // with the last packet, so no value is cut off or missing.
    ASSERT_EQ(linear.size(), size_t(width * height));
    for (int descriptor : {0x20, 0x00}) {
        picture = load(tga_header(9, width, height, 8, descriptor) + stream);
        ASSERT_EQ(picture.width, width);
        Bytes expected(linear.size());
        for (int k = 0; k < height; ++k) {
            // Row k of the stream goes to row k from the top, or to 42 - k when the bottom row
            // comes first. A packet that crosses a row end must then go on in the row above, not
            // at the next address.
            int row = descriptor ? k : height - 1 - k;
            std::copy(linear.begin() + k * width, linear.begin() + (k + 1) * width, expected.begin() + row * width);
        }
        EXPECT_EQ(image_bytes(picture), expected) << "descriptor " << descriptor;
        image_free(&picture);
    }
}

TEST_F(TgaTest, TrueColourPicturesReadBackAsWritten) {
    struct Case {
        int type, depth;
        bool topDown, withMap;
    };
    const Case cases[] = {{2, 24, false, false}, {2, 24, true, false}, {2, 32, false, false},
                          {2, 16, true, false},  {10, 32, false, false}, {10, 24, true, false},
                          {10, 16, false, false}, {2, 24, false, true},  {10, 32, true, true}};
    // Pixel data longer than the loader's 64 KB blocks: rows and packets cross block ends.
    const int width = 237, height = 130;
    std::vector<uint32_t> source = test_picture(width, height);
    // A filler that is not zero, so a map taken for pixels or stored in the palette would show;
    // the palette is expected to stay zero at true-colour depths.
    Bytes palette(768, 0x5A);
    for (const Case& c : cases) {
        TgaOptions options;
        options.type = c.type;
        options.depth = c.depth;
        options.topDown = c.topDown;
        Bytes file = image_write_tga_rgb(source.data(), width, height, options, c.withMap ? palette.data() : nullptr);
        std::string what = "type " + std::to_string(c.type) + " depth " + std::to_string(c.depth) +
                           (c.topDown ? " top first" : " bottom first") + (c.withMap ? " with map" : "");
        EXPECT_FALSE(file.empty()) << what;
        picture = load(file);
        if (!loaded_as(picture, width, height, 4, what)) {
            free_if_loaded(picture);
            continue;
        }
        // Read as little-endian words, the bytes blue, green, red, alpha form 0xAARRGGBB, the same
        // layout as the source pixels.
        const uint32_t* loaded = reinterpret_cast<const uint32_t*>(picture.pixels);
        size_t firstWrong = 0;
        // Finds the first difference and reports one index, where a check per pixel could print
        // 30810 failures.
        while (firstWrong < source.size() && loaded[firstWrong] == as_loaded(source[firstWrong], c.depth))
            ++firstWrong;
        EXPECT_EQ(firstWrong, source.size()) << what << ": the first pixel that differs";
        EXPECT_EQ(Bytes(picture.palette, picture.palette + 768), Bytes(768, 0)) << what;
        image_free(&picture);
    }
}

TEST_F(TgaTest, ColourMapEntriesBecomeSixBitUnits) {
    struct Case {
        int entryBits;
        Bytes entry;
        Bytes rgb;
    };
    // A 16-bit entry holds five bits per colour, doubled to reach six-bit units: 31 * 2 = 62,
    // never 63. Its top bit is ignored, so 0x83E0 is plain green. Longer entries are stored blue,
    // green, red and divided by four: {0x00, 0x80, 0xFF} gives red 63, green 32, blue 0. The
    // fourth byte of a 32-bit entry is dropped.
    const Case cases[] = {
        {16, {0xFF, 0x7F}, {62, 62, 62}}, {16, {0x00, 0x7C}, {62, 0, 0}}, {16, {0x1F, 0x00}, {0, 0, 62}},
        {16, {0xE0, 0x83}, {0, 62, 0}},   {15, {0xFF, 0x7F}, {62, 62, 62}}, {24, {0x00, 0x80, 0xFF}, {63, 32, 0}},
        {32, {0x00, 0x80, 0xFF, 0x12}, {63, 32, 0}},
    };
    for (const Case& c : cases) {
        // One entry at index 1; entry 0 stays zero.
        picture = load(tga_header(1, 1, 1, 8, 0, 1, 1, 1, c.entryBits) + c.entry + Bytes{1});
        if (!loaded_as(picture, 1, 1, 1, std::to_string(c.entryBits) + " bits")) {
            free_if_loaded(picture);
            continue;
        }
        // Bytes 3 to 5 are entry 1, the first index that the header's map covers.
        EXPECT_EQ(Bytes(picture.palette + 3, picture.palette + 6), c.rgb) << c.entryBits << " bits";
        EXPECT_EQ(Bytes(picture.palette, picture.palette + 3), Bytes(3, 0));
        EXPECT_EQ(picture.pixels[0], 1);
        image_free(&picture);
    }
}

TEST_F(TgaTest, ColourMappedPicturesReadBackAsWritten) {
    const int width = 33, height = 7;
    Bytes indices(width * height), palette(768);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i % 40 < 25 ? i / 9 : i * 7);
    for (int i = 0; i < 768; ++i)
        palette[i] = uint8_t(i * 5 + 3);
    struct Case {
        int type, entryBits, first, length;
        bool topDown;
    };
    // The last case stores only entries 16 to 31, though the picture also uses other indices.
    // Those must load unchanged and merely point at palette entries that are zero.
    const Case cases[] = {{1, 24, 0, 256, false}, {9, 24, 0, 256, true}, {1, 32, 0, 256, true},
                          {9, 16, 0, 256, false}, {1, 24, 16, 16, false}};
    for (const Case& c : cases) {
        TgaOptions options;
        options.type = c.type;
        options.mapEntryBits = c.entryBits;
        options.mapFirst = c.first;
        options.mapLength = c.length;
        options.topDown = c.topDown;
        picture = load(image_write_tga_mapped(indices.data(), width, height, palette.data(), options));
        std::string what = "type " + std::to_string(c.type) + " map " + std::to_string(c.entryBits) +
                           " bits from " + std::to_string(c.first);
        if (!loaded_as(picture, width, height, 1, what)) {
            free_if_loaded(picture);
            continue;
        }
        EXPECT_EQ(image_bytes(picture), indices) << what;
        Bytes expected(768);
        for (int i = 0; i < 768; ++i) {
            int entry = i / 3;
            bool inMap = entry >= c.first && entry < c.first + c.length;
            // The two roundings differ: a palette byte of 255 gives 31 * 2 = 62 through a 16-bit
            // entry but 255 >> 2 = 63 through a longer one.
            expected[i] = uint8_t(!inMap ? 0 : c.entryBits == 16 ? (palette[i] >> 3) * 2 : palette[i] >> 2);
        }
        EXPECT_EQ(Bytes(picture.palette, picture.palette + 768), expected) << what;
        image_free(&picture);
    }
}

TEST_F(TgaTest, MapEntriesPastIndex255AreReadAndDropped) {
    Bytes map;  // entries 250 to 259, grey levels 4 * (entry - 250)
    for (int i = 0; i < 10; ++i)
        map = map + Bytes{uint8_t(4 * i), uint8_t(4 * i), uint8_t(4 * i)};
    // Only six of the ten entries fit in the palette. The other four must still be read past,
    // since the pixel comes after all 30 map bytes; stopping at entry 255 would take a grey level
    // for the index.
    picture = load(tga_header(1, 1, 1, 8, 0, 1, 250, 10, 24) + map + Bytes{7});
    ASSERT_NE(picture.palette, nullptr);
    EXPECT_EQ(picture.pixels[0], 7);
    for (int entry = 0; entry < 256; ++entry)
        EXPECT_EQ(picture.palette[3 * entry], entry >= 250 ? entry - 250 : 0) << entry;
    image_free(&picture);
}

TEST_F(TgaTest, DamagedFilesLoadWhatTheyHoldOrLeaveTheRecord) {
    struct Case {
        const char* what;
        Bytes file;
        bool loads;
        Bytes pixels;  // when it loads
    };
    // Rows cut short keep each whole pixel: six bytes fill the bottom row and three start the one
    // above. A raw packet is stricter: 0x03 announces four 24-bit pixels, twelve bytes, and with
    // only three left it writes nothing. Packets that run past the picture are cut at its last
    // pixel. A wrong index depth in types 1 and 9 refuses the file, while an unsupported depth in
    // types 2 and 10 loads as zeros.
    const Case cases[] = {
        {"empty file", {}, false, {}},
        {"header cut short", Bytes(10, 2), false, {}},
        {"width 0", tga_header(2, 0, 4, 32) + Bytes(16, 1), false, {}},
        {"height 0", tga_header(2, 4, 0, 32) + Bytes(16, 1), false, {}},
        {"65535 x 65535 in a small file", tga_header(2, 65535, 65535, 32) + Bytes(100, 1), false, {}},
        {"grey picture without its data", tga_header(3, 300, 300, 8), false, {}},
        {"index depth 16 in type 1", tga_header(1, 2, 2, 16) + Bytes(8, 1), false, {}},
        {"index depth 32 in type 9", tga_header(9, 2, 2, 32) + Bytes{0x83, 1, 2, 3, 4}, false, {}},
        {"rows cut short", tga_header(2, 2, 2, 24) + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, true,
         {7, 8, 9, 0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0}},
        {"run past the last row", tga_header(9, 2, 2, 8) + Bytes{0xFF, 5, 0xFF, 6}, true, {5, 5, 5, 5}},
        {"raw packet past the last row", tga_header(9, 2, 1, 8) + Bytes{0x04, 1, 2, 3, 4, 5}, true, {1, 2}},
        {"stream ends inside a packet", tga_header(10, 2, 2, 24) + Bytes{0x80, 1, 2, 3, 0x03, 1, 2, 3}, true,
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0}},
        {"stream ends before a run value", tga_header(9, 2, 1, 8) + Bytes{0x81}, true, {0, 0}},
        {"type 10 at depth 8", tga_header(10, 2, 1, 8) + Bytes{0x81, 5}, true, {0, 0}},
        {"type 2 at depth 15", tga_header(2, 1, 1, 15) + Bytes{0xFF, 0x7F}, true, {0, 0, 0, 0}},
        {"colour map longer than the file", tga_header(2, 1, 1, 24, 0, 1, 0, 60000, 24) + Bytes(200, 1), true,
         {0, 0, 0, 0}},
        {"8-bit map entries skipped", tga_header(1, 1, 1, 8, 0, 1, 0, 3, 8) + Bytes{9, 9, 9, 4}, true, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = load(c.file);
        if (!c.loads) {
            // A refused record still points at the static marker, so this path must not reach
            // image_free.
            expect_untouched(image);
            continue;
        }
        EXPECT_EQ(image_bytes(image), c.pixels);
        image_free(&image);
    }
}

TEST_F(TgaTest, MissingNameLeavesTheRecordAndFreeIsRepeatable) {
    Image image = untouched_image();
    load_tga("gfx\\nothere.tga", &image);
    expect_untouched(image);

    std::vector<uint32_t> source = test_picture(4, 4);
    picture = load(image_write_tga_rgb(source.data(), 4, 4, TgaOptions()));
    ASSERT_NE(picture.pixels, nullptr);
    // Freeing clears the two pointers and leaves the size and depth fields as they were, so a
    // width above zero does not prove that there are pixels.
    image_free(&picture);
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.palette, nullptr);
    EXPECT_EQ(picture.width, 4);
    EXPECT_EQ(picture.bitsPerPixel, 32);
    // The second call finds null pointers and must accept them; TearDown relies on this too, as it
    // frees the same record once more.
    image_free(&picture);
    EXPECT_EQ(picture.pixels, nullptr);
}

}  // namespace
