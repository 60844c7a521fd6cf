// ondrelle-tool image: the PNG holds what the loaders give, loose or packed; bad requests fail.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/image_write.h"
#include "formats/pack_write.h"
#include "image_test.h"
#include "tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

ToolRun run_tool(const std::string& arguments) { return tool_run("image " + arguments); }

// The PNG as RGBA bytes; empty when it cannot be read.
Bytes read_png_rgba(const char* path, int* width, int* height) {
    // libpng wants the struct zeroed, with the version set, before the first call on it.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return {};
    // Set after the begin call, which fills in the file's own format, and before PNG_IMAGE_SIZE,
    // which depends on it. Asking for RGBA makes libpng convert whatever the file holds, with 255
    // as alpha where it has none. A 3 x 2 picture takes 3 * 2 * 4 = 24 bytes.
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first. No background colour is needed
    // because alpha is kept.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return {};
    *width = int(image.width);
    *height = int(image.height);
    // The size is written only on success, so after a failure the caller's own starting values
    // remain.
    return rgba;
}

class ImageToolTest : public ResScratch {};

TEST_F(ImageToolTest, WritesWhatTheLoadersSee) {
    const int width = 3, height = 2;
    // The second row is the first one reversed, so a picture flipped either top to bottom or left
    // to right would not match.
    Bytes indices = {0, 1, 2, 2, 1, 0}, palette(768, 0);
    palette[3] = 255;  // entry 1 red: 63 in 6-bit units, 252 in the PNG
    palette[7] = 128;  // entry 2 green: 32, so 128
    TgaOptions mapped;
    mapped.type = 9;
    write_file("gfx/map.tga", image_write_tga_mapped(indices.data(), width, height, palette.data(), mapped));
    // Each value is 0xAARRGGBB. The second pixel is green with alpha 0, which shows that colour
    // survives under full transparency.
    std::vector<uint32_t> argb = {0x80FF0000u, 0x0000FF00u, 0xFF0000FFu, 0x10101010u, 0x20202020u, 0x30303030u};
    write_file("gfx/true.tga", image_write_tga_rgb(argb.data(), width, height, TgaOptions()));
    write_file("gfx/sprite.pcx", image_write_pcx(indices.data(), width, height, palette.data()));
    // This picture exists only inside the pack. It is stored with a backslash and requested below
    // with a slash, so the lookup has to treat the two alike.
    write_file("packed.dat", pack_build({{"gfx\\inpack.tga", image_write_tga_rgb(argb.data(), width, height, TgaOptions())}}, 5));

    const Bytes throughPalette = {0, 0, 0, 255, 252, 0, 0, 255, 0, 128, 0, 255,
                                  0, 128, 0, 255, 252, 0, 0, 255, 0, 0, 0, 255};
    // With --indices the index itself becomes the grey level: index 2 gives 2, 2, 2, 255, whatever
    // its palette colour.
    const Bytes asGrey = {0, 0, 0, 255, 1, 1, 1, 255, 2, 2, 2, 255, 2, 2, 2, 255, 1, 1, 1, 255, 0, 0, 0, 255};
    // Without --alpha the stored alpha is dropped and every pixel comes out opaque: 0x80FF0000
    // gives 255, 0, 0, 255.
    const Bytes rgb = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 16, 16, 16, 255, 32, 32, 32, 255, 48, 48, 48, 255};
    const Bytes withAlpha = {255, 0, 0, 128, 0, 255, 0, 0, 0, 0, 255, 255, 16, 16, 16, 16, 32, 32, 32, 32, 48, 48, 48, 48};
    struct Case {
        std::string arguments;
        std::string printed;
        Bytes rgba;
    };
    // The printed name repeats the argument as typed, backslash included, and the options are
    // accepted before or after the file names.
    const Case cases[] = {
        {"gfx/map.tga out.png", "gfx/map.tga: 3 x 2, 8 bits per pixel\n", throughPalette},
        {"'gfx\\map.tga' out.png --indices", "gfx\\map.tga: 3 x 2, 8 bits per pixel\n", asGrey},
        {"gfx/sprite.pcx out.png", "gfx/sprite.pcx: 3 x 2, 8 bits per pixel\n", throughPalette},
        {"gfx/true.tga out.png", "gfx/true.tga: 3 x 2, 32 bits per pixel\n", rgb},
        {"--alpha gfx/true.tga out.png", "gfx/true.tga: 3 x 2, 32 bits per pixel\n", withAlpha},
        {"--pack packed.dat gfx/inpack.tga out.png", "gfx/inpack.tga: 3 x 2, 32 bits per pixel\n", rgb},
    };
    for (const Case& c : cases) {
        // All cases write the same name, so a PNG left by the case before could otherwise pass for
        // this one's result.
        std::remove("out.png");
        ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.output;
        EXPECT_EQ(run.output, c.printed) << c.arguments;
        // Zeros make the size checks fail too when the PNG cannot be read.
        int pngWidth = 0, pngHeight = 0;
        EXPECT_EQ(read_png_rgba("out.png", &pngWidth, &pngHeight), c.rgba) << c.arguments;
        EXPECT_EQ(pngWidth, width);
        EXPECT_EQ(pngHeight, height);
    }
}

TEST_F(ImageToolTest, BadRequestsFail) {
    // A valid picture, so that the cases using it fail because of their other arguments.
    std::vector<uint32_t> argb(4, 0xFF00FF00u);
    write_file("gfx/true.tga", image_write_tga_rgb(argb.data(), 2, 2, TgaOptions()));
    write_file("gfx/broken.tga", Bytes(5, 0));
    // A file inside makes gfx.png a directory: the name passes the .png check and the failure
    // comes only on writing. pictures.tga does the same for the input side.
    write_file("gfx.png/inside", {});
    write_file("pictures.tga/inside", {});
    // Status 2 is for a command line that is wrong in itself, 1 for a well-formed request that
    // cannot be carried out. So --alpha with --indices gives 2, while --indices on a 32-bit
    // picture gives 1, since that depends on the picture.
    const ToolCase cases[] = {
        {"image gfx/none.tga out.png", 1, "no such picture: gfx/none.tga"},
        {"image '..\\gfx\\true.tga' out.png", 1, "refused name ..\\gfx\\true.tga: it steps out of the working directory"},
        {"image gfx/true.tga out.png --indices", 1, "--indices needs an 8-bit picture"},
        {"image gfx/true.tga", 2, "missing OUT.png\nusage: ondrelle-tool image"},
        {"image gfx/true.tga out.png --bogus", 2, "unknown option --bogus\nusage:"},
        {"image gfx/true.tga out.png extra", 2, "unexpected argument 'extra'"},
        {"image gfx/true.tga out.png --alpha --indices", 2, "--alpha and --indices exclude each other"},
        {"image gfx/true.tga out.png --pack", 2, "--pack needs a value"},
        {"image tool.out out.png", 1, "not a .tga, .pcx or .jpg picture: tool.out"},
        {"image gfx/true.tga out.png --pack missing.dat", 1, "cannot mount missing.dat: the file cannot be opened"},
        {"image gfx/true.tga no-such-dir/out.png", 1, "cannot write no-such-dir/out.png: No such file or directory"},
        {"image gfx/true.tga gfx", 2, "OUT.png is written as PNG data, so its name must end in .png, not 'gfx'"},
        {"image gfx/true.tga n.bmp", 2, "OUT.png is written as PNG data, so its name must end in .png, not 'n.bmp'"},
        {"image gfx/true.tga gfx.png", 1, "cannot write gfx.png: Is a directory"},
        {"image gfx out.png", 1, "not a .tga, .pcx or .jpg picture: gfx"},
        {"image pictures.tga out.png", 1, "pictures.tga is a directory, not a picture file"},
    };
    expect_tool_cases(cases);
    // A picture that its loader refuses: the loader's reason, then the command's.
    ToolRun broken = tool_run("image gfx/broken.tga out.png");
    EXPECT_EQ(broken.status, 1);
    // The whole output is compared, so both lines must appear in this order with nothing around
    // them.
    EXPECT_EQ(broken.output,
              "gfx/broken.tga: the file ends inside its 18-byte header\nondrelle-tool image: cannot decode gfx/broken.tga\n");
}

}  // namespace
