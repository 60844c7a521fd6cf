#pragma once
// The generators behind assets_build, one per asset, each returning its picture or scene in
// memory. Private to the asset tool and its tests.
#include <cstdint>
#include <string>
#include <vector>

enum class ArtKind {
    TrueColourAlpha,  // 32-bit TGA: pixels are b, g, r, a (straight alpha)
    Photo,            // JPEG: pixels are r, g, b
    IndexedTga,       // 8-bit colour-mapped TGA: pixels are indices, palette 768 bytes r, g, b
    IndexedPcx,       // 8-bit PCX: as above
};

struct ArtPicture {
    std::string name;  // resource name, "gfx\\voxel.tga"
    ArtKind kind = ArtKind::Photo;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // 256 × r, g, b in 8-bit units; indexed kinds only
};

// The driver's pictures.
ArtPicture art_name_logo();
ArtPicture art_puzzle_picture();
ArtPicture art_piece_map();
ArtPicture art_quit_picture();
// Backgrounds and the revealed logo.
ArtPicture art_dots_background();
ArtPicture art_wisp_background();
ArtPicture art_sigil_logo();
// The desktop entry's icon, 256 x 256 with alpha; not one of the demo's assets.
ArtPicture art_desktop_icon();
// The landscape.
ArtPicture art_height_map();
ArtPicture art_landscape_palette(int which);  // 1, 2 or 3
// Sprites and the texture maps that the scenes name.
ArtPicture art_dot_sprite();
ArtPicture art_wisp_sprite();
ArtPicture art_knot_texture();
ArtPicture art_swirl_texture();

// Texture map names as the scenes give them (top level of the data).
extern const char* const ASSETS_KNOT_TEXTURE_NAME;
extern const char* const ASSETS_SWIRL_TEXTURE_NAME;

// A mesh as the scene writer stores it, before any 3D Studio encoding.
struct ArtMesh {
    std::string name;
    std::vector<float> vertices;      // x, y, z per vertex, file coordinates
    std::vector<float> mapping;       // u, v per vertex
    std::vector<uint16_t> faces;      // a, b, c per face
    std::string material;
};

ArtMesh mesh_knot();
ArtMesh mesh_spark_ring();
ArtMesh mesh_swirl();
// A whole .3ds file around its meshes (the keyframer animates the first): material with its
// texture map, a light, a camera and keyframer tracks.
std::vector<uint8_t> assets_scene_file(const std::vector<ArtMesh>& meshes, const char* materialName,
                                       const char* mapName, uint32_t seed);
