// JPEG loader: pixel layout against the library's own decode, messages, packed entries, bad files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/image.h"
#include "formats/image_write.h"
#include "image_test.h"
#include "formats/pack_write.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pure red on the left meets a gradient on the right, so swapped channels or shifted columns show.
// Past x = 255 the red value carries into the top byte: x = 300 gives 0x012C0000, which is red 44
// with a top byte of 1.
std::vector<uint32_t> colour_picture(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = x < width / 2 ? 0x00FF0000u : uint32_t(x * 0x010000 + y * 0x0101);
    return pixels;
}

// The library's RGB rows for the same bytes, decoded from memory with its defaults.
Bytes reference_rgb(const Bytes& file, int* width, int* height) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // The error manager must be in place before the create call, which can itself report an error.
    // The standard one ends the process on a fatal error, so only well-formed files belong here.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
    jpeg_read_header(&info, TRUE);
    // Reading the header sets the default output colour space, so the choice has to come after it
    // and before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = int(info.output_width);
    *height = int(info.output_height);
    Bytes rgb(size_t(*width) * *height * 3);
    // The library advances output_scanline by the rows it delivered, so it serves as both the row
    // index and the loop condition.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + size_t(info.output_scanline) * *width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rgb;
}

// A flat picture stored without the colour transform, so that it decodes to exactly its colour.
Bytes flat_rgb_jpeg(int width, int height, const uint8_t rgb[3]) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // A null buffer with size 0 makes the library allocate the output and grow it as needed; the
    // caller then owns it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Must follow jpeg_set_defaults, which would otherwise select YCbCr for RGB input.
    jpeg_set_colorspace(&info, JCS_RGB);
    // At quality 100 every quantiser step is 1. A flat block has only its DC term, 8 * (value -
    // 128), a whole number, so nothing is lost to rounding.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(size_t(width) * 3);
    for (int x = 0; x < width; ++x)
        std::copy(rgb, rgb + 3, row.begin() + 3 * x);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer pointer and size are final only after jpeg_finish_compress. The bytes are copied
    // out before the library's malloc block is freed.
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// Gives the JPEG tests a capturing load and one picture that is released in TearDown. A failed
// ASSERT leaves the test body early, so an image kept only in a local variable would leak there.
class JpegTest : public ResScratch {
protected:
    // Loads name, returning the record and what went to the standard error stream.
    Image load(const char* name, std::string* messages) {
        Image image = untouched_image();
        testing::internal::CaptureStderr();
        load_jpeg(name, &image);
        *messages = testing::internal::GetCapturedStderr();
        return image;
    }
    Image picture = {};
    void TearDown() override {
        free_if_loaded(picture);
        ResScratch::TearDown();
    }
};

TEST_F(JpegTest, RowsBecomeBlueGreenRedZero) {
    std::vector<uint32_t> source = colour_picture(320, 200);
    Bytes file = image_write_jpeg(source.data(), 320, 200, 95);
    write_file("gfx/pic.jpg", file);
    std::string messages;
    picture = load("gfx\\pic.jpg", &messages);
    EXPECT_EQ(messages, "");
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    ASSERT_EQ(picture.bitsPerPixel, 32);
    ASSERT_EQ(picture.bytesPerPixel, 4);
    int width = 0, height = 0;
    // JPEG is lossy, so the pixels are compared with the library's own decode of the same bytes
    // and not with the source picture.
    Bytes rgb = reference_rgb(file, &width, &height);
    ASSERT_EQ(width, 320);
    for (int i = 0; i < 320 * 200; ++i) {
        const uint8_t* got = picture.pixels + 4 * i;
        ASSERT_EQ(Bytes(got, got + 4), (Bytes{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0})) << "pixel " << i;
    }
    EXPECT_EQ(Bytes(picture.palette, picture.palette + 768), Bytes(768, 0));
    image_free(&picture);
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.palette, nullptr);
    // The first call cleared both pointers, so freeing the same record again must do nothing.
    image_free(&picture);
}

// A file several times the loader's read block, so that the library's input runs across reads.
TEST_F(JpegTest, FileLongerThanOneReadDecodesLikeTheLibrary) {
    // Noise hardly compresses, which makes the file large, and the fixed seed gives the same
    // picture on each run. The shift by 8 leaves 24 bits of colour and a zero top byte.
    std::vector<uint32_t> noise(512 * 512);
    uint32_t state = 7;
    for (uint32_t& pixel : noise)
        pixel = (state = state * 1664525u + 1013904223u) >> 8;
    Bytes file = image_write_jpeg(noise.data(), 512, 512, 95);
    ASSERT_GT(file.size(), size_t(3 * 65536));
    write_file("gfx/noise.jpg", file);
    std::string messages;
    picture = load("gfx\\noise.jpg", &messages);
    EXPECT_EQ(messages, "");
    ASSERT_EQ(picture.width, 512);
    int width = 0, height = 0;
    Bytes rgb = reference_rgb(file, &width, &height);
    // Starts as all zeros, so the fourth byte of each pixel is already right and the loop fills
    // only the other three.
    Bytes expected(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i)
        expected[4 * i] = rgb[3 * i + 2], expected[4 * i + 1] = rgb[3 * i + 1], expected[4 * i + 2] = rgb[3 * i];
    EXPECT_EQ(image_bytes(picture), expected);
}

TEST_F(JpegTest, PureRedIsStoredBlueGreenRedFourth) {
    const uint8_t red[3] = {255, 0, 0};
    write_file("gfx/red.jpg", flat_rgb_jpeg(320, 200, red));
    std::string messages;
    picture = load("gfx\\red.jpg", &messages);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    // Samples the first pixel, the end of the first row, the middle at (160, 100) and the last
    // pixel.
    for (int i : {0, 319, 100 * 320 + 160, 320 * 200 - 1})
        EXPECT_EQ(Bytes(picture.pixels + 4 * i, picture.pixels + 4 * i + 4), (Bytes{0, 0, 255, 0})) << i;
}

TEST_F(JpegTest, MissingNameIsReported) {
    std::string messages;
    Image image = load("gfx\\nothere.jpg", &messages);
    EXPECT_EQ(messages, "can't open gfx\\nothere.jpg\n");
    expect_untouched(image);
}

TEST_F(JpegTest, PackedEntryDecodesLikeTheLooseFile) {
    std::vector<uint32_t> source = colour_picture(64, 40);
    Bytes file = image_write_jpeg(source.data(), 64, 40, 80);
    write_file("gfx/pic.jpg", file);
    std::string messages;
    picture = load("gfx\\pic.jpg", &messages);
    ASSERT_NE(picture.pixels, nullptr);
    Bytes loose = image_bytes(picture);
    // The bytes were copied out above; without this call the second load would overwrite the only
    // pointer to the first picture.
    image_free(&picture);
    // The entry sits behind another one, and the loose file is gone.
    std::remove("gfx/pic.jpg");
    Bytes pack = pack_build({{"gfx\\other.bin", Bytes(333, 0xD8)}, {"gfx\\pic.jpg", file}}, 77);
    write_file("test.dat", pack);
    ASSERT_GE(archive_mount("test.dat"), 0);
    picture = load("gfx\\pic.jpg", &messages);
    EXPECT_EQ(messages, "");
    ASSERT_EQ(picture.width, 64);
    EXPECT_EQ(image_bytes(picture), loose);
}

TEST_F(JpegTest, DamagedFilesSayWhatIsWrongAndLeaveTheRecordOrLoadWhatTheyHold) {
    std::vector<uint32_t> source = colour_picture(320, 200);
    Bytes good = image_write_jpeg(source.data(), 320, 200, 80);
    // A header that claims 65000 x 65000 pixels for a file of a few kilobytes.
    Bytes huge = good;
    // In a baseline frame header the marker is followed by a two-byte length and one precision
    // byte, so height lies at offsets 5 and 6 and width at 7 and 8, high byte first. 0xFDE8 is
    // 65000. The loop bound keeps the last write inside the file.
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFD;
            huge[i + 6] = 0xE8;
            huge[i + 7] = 0xFD;
            huge[i + 8] = 0xE8;
            break;
        }
    struct Case {
        const char* what;
        Bytes file;
        bool loads;
        const char* message;  // a part of what goes to the standard error stream
    };
    // The first four files must be refused with the record left alone. The last keeps its headers
    // and three quarters of its bytes, so it loads with a warning.
    const Case cases[] = {
        {"not a JPEG stream", Bytes(100, 'x'), false, "gfx\\bad.jpg: Not a JPEG file"},
        {"empty file", {}, false, "gfx\\bad.jpg: Empty input file"},
        {"header only", Bytes(good.begin(), good.begin() + 20), false, "gfx\\bad.jpg: "},
        {"huge size in a small file", huge, false, "gfx\\bad.jpg: a picture of 65000 x 65000"},
        {"data end early", Bytes(good.begin(), good.begin() + good.size() * 3 / 4), true,
         "gfx\\bad.jpg: Premature end of JPEG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("gfx/bad.jpg", c.file);
        std::string messages;
        Image image = load("gfx\\bad.jpg", &messages);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        if (!c.loads) {
            expect_untouched(image);
            continue;
        }
        // Goes on to the next case instead of ending the test, so this local image has to be freed
        // by hand on each path that loaded it.
        if (!loaded_as(image, 320, 200, 4, c.what)) {
            free_if_loaded(image);
            continue;
        }
        // Rows past the end of the data are the library's fill, not left undecoded.
        EXPECT_NE(image.pixels[4 * (320 * 200 - 1)], 0);
        image_free(&image);
    }
}

}  // namespace
