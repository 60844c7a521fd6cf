#pragma once
// Writes 3D Studio chunk trees into a byte vector, for the asset builder and the scene tests.
//
// A chunk is opened with chunk_begin, filled with fields or further chunks, and closed with
// chunk_end, which back-patches its 6-byte header's length. Everything is little-endian.
//
//   ChunkWriter w;
//   chunk_begin(&w, CHUNK_MAIN);
//     chunk_begin(&w, CHUNK_EDITOR);
//       chunk_material(&w, "Wood", CHUNK_TEXTURE_MAP, "WOOD.PCX");
//       chunk_mesh_object(&w, "Object01", mesh);
//     chunk_end(&w);
//   chunk_end(&w);
//   std::vector<uint8_t> file = chunk_finish(&w);
#include <cstdint>
#include <string>
#include <vector>

// Ids of the chunks these helpers write (the loader knows 52; any id can go to chunk_begin).
enum : uint16_t {
    CHUNK_RGB_FLOAT = 0x0010,
    CHUNK_RGB_BYTE = 0x0011,
    CHUNK_MAIN = 0x4D4D,
    CHUNK_EDITOR = 0x3D3D,           // "Object Mesh"
    CHUNK_OBJECT = 0x4000,           // "Object Block": name, then sub-chunks
    CHUNK_TRIMESH = 0x4100,
    CHUNK_VERTICES = 0x4110,
    CHUNK_FACES = 0x4120,            // faces, then Face material and Smoothings sub-chunks
    CHUNK_FACE_MATERIAL = 0x4130,
    CHUNK_MAPPINGS = 0x4140,
    CHUNK_SMOOTHINGS = 0x4150,
    CHUNK_MATRIX = 0x4160,
    CHUNK_LIGHT = 0x4600,
    CHUNK_SPOTLIGHT = 0x4610,
    CHUNK_CAMERA = 0x4700,
    CHUNK_MATERIAL = 0xAFFF,
    CHUNK_MATERIAL_NAME = 0xA000,
    CHUNK_AMBIENT = 0xA010,
    CHUNK_DIFFUSE = 0xA020,
    CHUNK_SPECULAR = 0xA030,
    CHUNK_TEXTURE_MAP = 0xA200,
    CHUNK_REFLECTION_MAP = 0xA220,
    CHUNK_BUMP_MAP = 0xA230,
    CHUNK_MAP_FILENAME = 0xA300,
    CHUNK_KEYFRAMER = 0xB000,
    CHUNK_OBJECT_TRACK = 0xB002,     // "Track info"
    CHUNK_FRAMES = 0xB008,
    CHUNK_TRACK_NAME = 0xB010,
    CHUNK_PIVOT = 0xB013,
    CHUNK_POSITION_KEYS = 0xB020,
    CHUNK_ROTATION_KEYS = 0xB021,
    CHUNK_SCALE_KEYS = 0xB022,
    CHUNK_FOV_KEYS = 0xB023,
    CHUNK_ROLL_KEYS = 0xB024,
    CHUNK_MORPH_KEYS = 0xB026,
    CHUNK_HIDE_KEYS = 0xB029,
    CHUNK_OBJECT_NUMBER = 0xB030,
};

struct ChunkWriter {
    std::vector<uint8_t> bytes;
    std::vector<size_t> openChunks;  // offsets of the chunks whose length is still to be patched
    size_t chunksWritten = 0;        // headers written so far, for the statistics of a file
};

// Opens a chunk: writes its id and a length placeholder.
void chunk_begin(ChunkWriter* w, uint16_t id);
// Closes the most recently opened chunk and patches its length (header included).
void chunk_end(ChunkWriter* w);
// Writes a chunk's header with a given length and no payload; for tests of bad lengths.
void chunk_header(ChunkWriter* w, uint16_t id, uint32_t length);
// Returns the bytes written; every chunk must be closed.
std::vector<uint8_t> chunk_finish(ChunkWriter* w);

// Fields, appended at the current end.
void chunk_u16(ChunkWriter* w, uint16_t value);
void chunk_u32(ChunkWriter* w, uint32_t value);
void chunk_float(ChunkWriter* w, float value);
void chunk_name(ChunkWriter* w, const char* name);  // the text and its terminating NUL
void chunk_bytes(ChunkWriter* w, const void* data, size_t size);

// A whole chunk with a raw payload (any id, listed or not).
void chunk_raw(ChunkWriter* w, uint16_t id, const void* payload, size_t size);

// Colours: RGB float (0..1) and RGB byte chunks.
void chunk_rgb_float(ChunkWriter* w, float red, float green, float blue);
void chunk_rgb_byte(ChunkWriter* w, uint8_t red, uint8_t green, uint8_t blue);

// A Material chunk holding its Material name and, when mapName is non-empty, a map container
// (CHUNK_TEXTURE_MAP, CHUNK_REFLECTION_MAP or CHUNK_BUMP_MAP) holding its Map filename.
void chunk_material(ChunkWriter* w, const char* name, uint16_t mapContainer = 0,
                    const char* mapName = "");
// The pieces of chunk_material, for materials with several maps or colours.
void chunk_material_name(ChunkWriter* w, const char* name);
void chunk_map(ChunkWriter* w, uint16_t mapContainer, const char* mapName);

// Opens an Object Block and writes its name; close it with chunk_end.
void chunk_begin_object(ChunkWriter* w, const char* name);
// Leaf chunks of a Tri-Mesh. xyz holds 3 floats per vertex, uv 2 per vertex.
void chunk_vertices(ChunkWriter* w, const float* xyz, uint16_t count);
void chunk_mappings(ChunkWriter* w, const float* uv, uint16_t count);
// Opens a Face list and writes its faces (abc: 3 corners per face; flags for every face, 7
// when null); close it with chunk_end after its Face material and Smoothings sub-chunks.
void chunk_begin_faces(ChunkWriter* w, const uint16_t* abc, uint16_t count,
                       const uint16_t* flags = nullptr);
void chunk_face_material(ChunkWriter* w, const char* material, const uint16_t* faces,
                         uint16_t count);
void chunk_smoothings(ChunkWriter* w, const uint32_t* masks, size_t count);
// Local axes: 9 floats of rotation rows, then 3 of translation.
void chunk_matrix(ChunkWriter* w, const float rotation[9], const float translation[3]);

// A triangle mesh object, the common case for generated scenes.
struct ChunkMesh {
    std::vector<float> xyz;           // 3 floats per vertex
    std::vector<float> uv;            // 2 floats per vertex, or empty for no Mappings list
    std::vector<uint16_t> faces;      // 3 corners per face, or empty for no Face list
    std::string material;             // the Face material for every face, or empty for none
};
// Writes Object Block { Tri-Mesh { Vertex list, Mappings list, Face list { Face material } } }.
void chunk_mesh_object(ChunkWriter* w, const char* name, const ChunkMesh& mesh);

// Light and camera objects' payloads (write them inside chunk_begin_object ... chunk_end).
// chunk_begin_light opens the Light chunk (close with chunk_end after its sub-chunks).
void chunk_begin_light(ChunkWriter* w, float x, float y, float z);
void chunk_spotlight(ChunkWriter* w, const float target[3], float hotspot, float falloff);
void chunk_camera(ChunkWriter* w, const float position[3], const float target[3], float bank,
                  float lens);

// Keyframer chunks. Open CHUNK_KEYFRAMER and the track containers with chunk_begin.
void chunk_frames(ChunkWriter* w, int32_t first, int32_t last);
void chunk_track_name(ChunkWriter* w, const char* name, uint16_t flags0, uint16_t flags1,
                      uint16_t parent);
void chunk_pivot(ChunkWriter* w, float x, float y, float z);
void chunk_object_number(ChunkWriter* w, uint16_t number);

// One key of a track: its frame, its flags, one spline parameter per set flag bit in bit order,
// and its value: 3 floats for position and scale, 4 for rotation (angle in radians, axis x, y,
// z), 1 for FOV and roll; morph keys carry objectName instead.
struct ChunkKey {
    uint16_t frame = 0;
    uint16_t flags = 0;
    std::vector<float> params;
    std::vector<float> value;
    std::string objectName;
};
// A key track chunk (CHUNK_POSITION_KEYS, ROTATION, SCALE, FOV, ROLL or MORPH): five header
// words (header[i]), the key count, one more word, then the keys.
void chunk_key_track(ChunkWriter* w, uint16_t id, const std::vector<ChunkKey>& keys,
                     const uint16_t header[5] = nullptr);
// A Hide keys chunk: per key its frame and two words (3 words in words per key).
void chunk_hide_track(ChunkWriter* w, const uint16_t* words, uint16_t keyCount);
