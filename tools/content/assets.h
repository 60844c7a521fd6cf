#pragma once
// The production's own assets: every picture, sprite, scene and texture map the demo reads,
// generated in memory, the same bytes on every run.
#include <cstdint>
#include <string>
#include <vector>

struct AssetFile {
    std::string name;  // resource name as the demo asks for it ("gfx\\voxel.tga")
    std::vector<uint8_t> data;
};

// Every asset in a fixed order, encoded as the demo's loaders read them.
std::vector<AssetFile> assets_build();

// The seed with which ondrel.dat's tables are scrambled.
const int32_t ASSETS_PACK_SEED = 0x4F6E64;

// Writes DIR/ondrel.dat (all assets), DIR/ondrel.mo3 (the music), DIR/ondrelle.png (the
// desktop entry's icon, kept out of ondrel.dat) and, when loose is set, every asset as a loose
// file as well (backslashes become directories). With previews, a PNG of every picture goes to
// DIR/preview/. False, with a reason in error, when a file cannot be written.
bool assets_write(const std::string& dir, bool loose, bool previews, std::string* error);
