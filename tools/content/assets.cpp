/*
 * Turns generated pictures and meshes into encoded files and writes them as one pack, with the
 * music, an icon and optional loose copies and previews beside it. build_from encodes each picture
 * by its kind and appends two scenes. assets_write keeps the pictures as well as the encoded
 * files, because previews are made from the raw pixels. It stops at the first failure and leaves
 * what it has already written in place.
 */
#include "content/assets.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "content/assets_local.h"
#include "base/byte_order.h"
#include "formats/file_write.h"
#include "formats/image_write.h"
#include "content/music.h"
#include "formats/pack_write.h"
#include "formats/png_write.h"

namespace {

const int JPEG_QUALITY = 92;

// Reading B, G, R, A as a little-endian word gives 0xAARRGGBB: the bytes 10 20 30 FF (hex) become
// 0xFF302010.
std::vector<uint32_t> words_from_bgra(const std::vector<uint8_t>& bgra) {
    std::vector<uint32_t> words(bgra.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = get32le(bgra.data() + i * 4);
    return words;
}

// Packs three bytes as 0x00RRGGBB, with the top byte left zero.
std::vector<uint32_t> words_from_rgb(const std::vector<uint8_t>& rgb) {
    std::vector<uint32_t> words(rgb.size() / 3);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | uint32_t(rgb[i * 3 + 2]);
    return words;
}

std::vector<uint8_t> encode(const ArtPicture& picture) {
    switch (picture.kind) {
    case ArtKind::TrueColourAlpha: {
        // Run-length packets pay off on the wide transparent margins.
        TgaOptions options;
        // TGA type 10 is run-length true colour; 32 bits a pixel keep the alpha, and no colour map
        // goes with it.
        options.type = 10;
        options.depth = 32;
        options.mapLength = 0;
        options.topDown = true;
        std::vector<uint32_t> words = words_from_bgra(picture.pixels);
        return image_write_tga_rgb(words.data(), picture.width, picture.height, options);
    }
    case ArtKind::Photo: {
        std::vector<uint32_t> words = words_from_rgb(picture.pixels);
        return image_write_jpeg(words.data(), picture.width, picture.height, JPEG_QUALITY);
    }
    case ArtKind::IndexedTga: {
        TgaOptions options;
        // TGA type 1 is uncompressed and colour-mapped, so the indices go out with their palette.
        options.type = 1;
        return image_write_tga_mapped(picture.pixels.data(), picture.width, picture.height,
                                picture.palette.data(), options);
    }
    case ArtKind::IndexedPcx:
        return image_write_pcx(picture.pixels.data(), picture.width, picture.height, picture.palette.data());
    }
    // Reached when kind matches no case; assets_write takes the empty result as a failed encoding.
    return {};
}

std::vector<ArtPicture> all_pictures() {
    // This order is the order in which the pictures reach pack_build, so moving a line changes the
    // pack's input.
    std::vector<ArtPicture> pictures;
    pictures.push_back(art_name_logo());
    pictures.push_back(art_puzzle_picture());
    pictures.push_back(art_piece_map());
    pictures.push_back(art_quit_picture());
    pictures.push_back(art_height_map());
    for (int which = 1; which <= 3; ++which)
        pictures.push_back(art_landscape_palette(which));
    pictures.push_back(art_dots_background());
    pictures.push_back(art_dot_sprite());
    pictures.push_back(art_knot_texture());
    pictures.push_back(art_wisp_sprite());
    pictures.push_back(art_wisp_background());
    pictures.push_back(art_swirl_texture());
    pictures.push_back(art_sigil_logo());
    return pictures;
}

// "gfx\\voxel.tga" as a host path under dir.
std::string host_path(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

bool make_directories(const std::string& path, std::string* error) {
    // Creates each parent in turn: "a/b/c" makes "a", "a/b" and "a/b/c". The search starts at 1 so
    // that the leading slash of an absolute path does not give an empty prefix. At the last step
    // slash is npos and substr returns the whole path.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        // A directory that is already there is no error, so a second run into the same place
        // works.
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot create " + prefix + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

bool write_whole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    size_t slash = path.rfind('/');
    // A bare file name, or a file directly under the root, has no parent to create.
    if (slash != std::string::npos && slash > 0 && !make_directories(path.substr(0, slash), error))
        return false;
    if (!file_replace_bytes(path, bytes)) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Converts the raw pixels of any kind to RGBA without going through encode, so a preview shows the
// picture before any JPEG loss.
bool write_picture_png(const std::string& path, const ArtPicture& picture) {
    size_t count = size_t(picture.width) * picture.height;
    std::vector<uint8_t> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* out = &rgba[i * 4];
        const uint8_t* in = nullptr;
        switch (picture.kind) {
        case ArtKind::TrueColourAlpha:
            in = &picture.pixels[i * 4];
            // True-colour pixels are stored B, G, R, A, so red and blue change places here.
            out[0] = in[2]; out[1] = in[1]; out[2] = in[0]; out[3] = in[3];
            break;
        case ArtKind::Photo:
            in = &picture.pixels[i * 3];
            out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = 255;
            break;
        case ArtKind::IndexedTga:
        case ArtKind::IndexedPcx:
            in = &picture.palette[picture.pixels[i] * 3];
            // Each palette entry is three bytes in R, G, B order: index 5 reads bytes 15 to 17.
            // The palette must reach the highest index used.
            out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = 255;
            break;
        }
    }
    return png_write_rgba(path.c_str(), rgba.data(), picture.width, picture.height);
}

std::string preview_name(const std::string& name) {
    // "gfx\\voxel.tga" becomes "voxel_tga.png". Without a backslash rfind gives npos, and npos + 1
    // wraps to 0, which keeps the whole name. The old extension stays in the name so that a .tga
    // and a .pcx of the same stem do not collide.
    std::string base = name.substr(name.rfind('\\') + 1);
    for (char& c : base)
        if (c == '.')
            c = '_';
    return base + ".png";
}

std::vector<AssetFile> build_from(const std::vector<ArtPicture>& pictures) {
    std::vector<AssetFile> files;
    for (const ArtPicture& picture : pictures)
        files.push_back({picture.name, encode(picture)});
    // The scenes come after the pictures and have no ArtPicture, so they get no preview.
    files.push_back({"gfx\\dotlin0.3ds", assets_scene_file({mesh_knot(), mesh_spark_ring()}, "KNOTSKIN", ASSETS_KNOT_TEXTURE_NAME, 1)});
    files.push_back({"gfx\\wisp0.3ds", assets_scene_file({mesh_swirl()}, "SWIRL", ASSETS_SWIRL_TEXTURE_NAME, 2)});
    return files;
}

}  // namespace

std::vector<AssetFile> assets_build() { return build_from(all_pictures()); }

bool assets_write(const std::string& dir, bool loose, bool previews, std::string* error) {
    if (!make_directories(dir, error))
        return false;
    std::vector<ArtPicture> pictures = all_pictures();
    // Encodes the pictures already painted; assets_build would paint them all a second time.
    std::vector<AssetFile> files = build_from(pictures);
    std::vector<PackEntry> entries;
    for (const AssetFile& file : files) {
        // This check and the packing come before the first file is written, so a failed encoding
        // leaves an older ondrel.dat untouched.
        if (file.data.empty()) {
            *error = "could not encode " + file.name;
            return false;
        }
        entries.push_back({file.name, file.data});
    }
    std::vector<uint8_t> pack = pack_build(entries, ASSETS_PACK_SEED);
    if (pack.empty()) {
        *error = "could not pack the assets";
        return false;
    }
    if (!write_whole(dir + "/ondrel.dat", pack, error))
        return false;
    if (!write_whole(dir + "/ondrel.mo3", music_build_module(), error))
        return false;
    if (!write_picture_png(dir + "/ondrelle.png", art_desktop_icon())) {
        *error = "cannot write " + dir + "/ondrelle.png";
        return false;
    }
    if (loose)
        for (const AssetFile& file : files)
            if (!write_whole(host_path(dir, file.name), file.data, error))
                return false;
    if (previews) {
        // write_picture_png has no step that makes directories, unlike write_whole, so the
        // directory must exist first.
        if (!make_directories(dir + "/preview", error))
            return false;
        for (const ArtPicture& picture : pictures)
            if (!write_picture_png(dir + "/preview/" + preview_name(picture.name), picture)) {
                *error = "cannot write a preview of " + picture.name;
                return false;
            }
    }
    return true;
}
