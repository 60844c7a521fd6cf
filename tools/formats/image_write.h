#pragma once
// Writers for the project's own picture files (test fixtures and the demo's assets).
// Each returns the whole file as bytes, or an empty vector when the arguments cannot be
// written (size 0 or beyond the format, unsupported type or depth).
// Input pictures run top row first. Palettes are 256 entries of red, green, blue in 8-bit
// units (0-255). True-colour pixels are 0xAARRGGBB words: in memory blue, green, red, alpha,
// the layout of a 32-bit Image.
#include <cstdint>
#include <vector>

struct TgaOptions {
    int type = 2;           // 1, 9 (colour-mapped, 8-bit indices) or 2, 10 (true colour)
    int depth = 32;         // true colour: 16, 24 or 32 stored bits per pixel
    int mapEntryBits = 24;  // colour-map entry size: 16, 24 or 32
    int mapFirst = 0;       // palette index of the first colour-map entry
    int mapLength = 256;    // colour-map entries written, palette[mapFirst] onwards; 0 = no map
    bool topDown = false;   // store the top row first (descriptor bit 5); else bottom first
    int idLength = 0;       // bytes of image ID after the header (0-255)
};

// Types 1 and 9: width * height index bytes and a 768-byte palette.
std::vector<uint8_t> image_write_tga_mapped(const uint8_t* indices, int width, int height,
                                      const uint8_t* palette, const TgaOptions& options);
// Types 2 and 10. With a palette, a colour map (which readers skip) is written too.
std::vector<uint8_t> image_write_tga_rgb(const uint32_t* pixels, int width, int height,
                                   const TgaOptions& options, const uint8_t* palette = nullptr);

// 8-bit PCX, version 5, one plane, run-length encoded, with the 0x0C marker and the palette.
std::vector<uint8_t> image_write_pcx(const uint8_t* indices, int width, int height,
                               const uint8_t* palette);

// Baseline colour JPEG through libjpeg's compressor; quality 1-100. The alpha byte is dropped.
std::vector<uint8_t> image_write_jpeg(const uint32_t* pixels, int width, int height, int quality);
