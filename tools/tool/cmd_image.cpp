// ondrelle-tool image: loads a picture through the program's own loaders and writes what the
// program sees as a PNG file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/tool_assets.h"
#include "common/tool_common.h"
#include "formats/png_write.h"
#include "image/image.h"
#include "res/res.h"
#include "tool/commands.h"

namespace {

const ToolHelp HELP = {
    "image",
    "usage: ondrelle-tool image FILE OUT.png [--alpha] [--indices] [--pack FILE.dat]\n",
    "Loads the TGA, PCX or JPEG picture FILE (chosen by its extension) as the program\n"
    "does, from the packed data file when it holds the name, else as a loose file or by\n"
    "its path on disk, and writes it to OUT.png. Prints its width, height and bits per\n"
    "pixel. 8-bit pictures are drawn through their palette (6-bit units times 4); 32-bit\n"
    "pictures as RGB.\n\n"
    "  --alpha          32-bit pictures: write the fourth byte as alpha\n"
    "  --indices        8-bit pictures: write the index bytes as grey\n"
    "  --pack FILE.dat  read from this packed data file (default: ondrel.dat in the\n"
    "                   working directory, when there is one)\n",
};

// Filled in by tool_start from the command line. pack stays null without --pack, and
// tool_find_asset receives it that way.
struct ImageArguments {
    const char* file = nullptr;
    const char* out = nullptr;
    const char* pack = nullptr;
    bool alpha = false;
    bool indices = false;
};

// What the command line alone can tell is wrong, after it has been read.
bool check_arguments(const ImageArguments& a, std::string* problem) {
    if (a.alpha && a.indices) {
        *problem = "--alpha and --indices exclude each other";
        return false;
    }
    // The output name is checked here, before any picture is loaded.
    return tool_png_name("OUT.png", a.out, problem);
}

// Compares the end of the name with extension, which must be given in lower case with its dot.
// Only A to Z are folded, independent of the locale, so "SKY.TGA" matches ".tga".
bool has_extension(const std::string& name, const char* extension) {
    size_t length = std::strlen(extension);
    // Without this test the index below would wrap around for a name shorter than the extension.
    if (name.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = name[name.size() - length + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != extension[i])
            return false;
    }
    return true;
}

// Loaders return nothing; cmd_image tells failure by the pixels pointer of the Image.
typedef void (*Loader)(const char* name, Image* image);

// Goes by the name alone and never looks at the contents. Null means that no loader fits, which
// cmd_image reports before it searches for the file.
Loader loader_for(const std::string& name) {
    if (has_extension(name, ".tga"))
        return load_tga;
    if (has_extension(name, ".pcx"))
        return load_pcx;
    if (has_extension(name, ".jpg") || has_extension(name, ".jpeg"))
        return load_jpeg;
    return nullptr;
}

// An 8-bit picture through its palette as 0x00RRGGBB words, 6-bit units times 4.
std::vector<uint32_t> palette_to_rgb32(const Image& image) {
    std::vector<uint32_t> rgb(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < rgb.size(); ++i) {
        const uint8_t* entry = image.palette + 3 * image.pixels[i];
        // Full intensity 63 becomes 252, not 255: the entry 63, 32, 0 gives 0x00FC8000. The shifts
        // rely on 6-bit entries, since 64 times 4 no longer fits in 8 bits and would spill into
        // the next channel.
        rgb[i] = uint32_t(entry[0] * 4) << 16 | uint32_t(entry[1] * 4) << 8 | uint32_t(entry[2] * 4);
    }
    return rgb;
}

// A 32-bit picture as red, green, blue, and its fourth byte as alpha.
std::vector<uint8_t> pixels_to_rgba(const Image& image) {
    std::vector<uint8_t> rgba(size_t(image.width) * size_t(image.height) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Pixels lie in memory as blue, green, red, alpha, so the first and third bytes change
        // places: 10, 20, 30, 80 becomes 30, 20, 10, 80.
        rgba[i] = image.pixels[i + 2];
        rgba[i + 1] = image.pixels[i + 1];
        rgba[i + 2] = image.pixels[i];
        rgba[i + 3] = image.pixels[i + 3];
    }
    return rgba;
}

// Relies on cmd_image having matched the options to the depth: --indices reaches this point only
// with 8-bit pictures and --alpha only with others. The converted vectors are temporaries that
// live until the writer returns, so passing their data() is enough.
bool write_picture(const Image& image, const ImageArguments& arguments) {
    if (arguments.indices)
        return png_write_grey(arguments.out, image.pixels, image.width, image.height);
    if (arguments.alpha)
        return png_write_rgba(arguments.out, pixels_to_rgba(image).data(), image.width, image.height);
    // The last argument is the row pitch in pixels, equal to the width because the rows follow
    // each other without padding.
    if (image.bytesPerPixel == 1)
        return png_write_rgb32(arguments.out, palette_to_rgb32(image).data(), image.width, image.height,
                               image.width);
    // 0xAARRGGBB words: the RGB writer takes the low three bytes.
    return png_write_rgb32(arguments.out, reinterpret_cast<const uint32_t*>(image.pixels), image.width,
                           image.height, image.width);
}

}  // namespace

// Checks what the command line alone can show first, then finds, loads and converts the picture.
// Every return after a successful load must be preceded by image_free.
int cmd_image(int argc, char** argv) {
    ImageArguments arguments;
    int status = tool_start(HELP, argc, argv,
                            {{"--alpha", &arguments.alpha}, {"--indices", &arguments.indices}, {"--pack", &arguments.pack}},
                            {{"FILE", &arguments.file}, {"OUT.png", &arguments.out}});
    // Any value but TOOL_GO_ON is already the exit status of the command.
    if (status != TOOL_GO_ON)
        return status;
    std::string problem;
    if (!check_arguments(arguments, &problem))
        return tool_usage_error(HELP, problem);
    // Chosen from the name as typed, while the loader is later given the name that tool_find_asset
    // settled on.
    Loader load = loader_for(arguments.file);
    if (!load)
        return tool_fail(HELP, std::string("not a .tga, .pcx or .jpg picture: ") + arguments.file);
    std::string name;
    status = tool_find_asset(HELP, arguments.pack, arguments.file, "picture", &name);
    if (status != TOOL_GO_ON)
        return status;
    // Zeroed so that pixels is null unless the loader sets it, which is the only sign of failure
    // tested below.
    Image image = {};
    load(name.c_str(), &image);
    if (!image.pixels)
        return tool_fail(HELP, std::string("cannot decode ") + arguments.file);
    bool eightBit = image.bytesPerPixel == 1;
    // The depth is known only after loading, so a mismatch with the options is caught here and the
    // picture freed before returning.
    if ((arguments.indices && !eightBit) || (arguments.alpha && eightBit)) {
        image_free(&image);
        return tool_fail(HELP, std::string(arguments.indices ? "--indices needs an 8-bit picture; "
                                                  : "--alpha needs a 32-bit picture; ") +
                    arguments.file + " has " + std::to_string(image.bitsPerPixel) + " bits per pixel");
    }
    bool written = write_picture(image, arguments);
    if (written)
        std::printf("%s: %d x %d, %d bits per pixel\n", arguments.file, int(image.width), int(image.height),
                    int(image.bitsPerPixel));
    // image_free may change errno, so the writer's reason is kept across it for tool_write_failed.
    int writeError = errno;
    image_free(&image);
    errno = writeError;
    return written ? 0 : tool_write_failed(HELP, arguments.out);
}
