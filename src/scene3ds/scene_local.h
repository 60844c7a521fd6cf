#pragma once
// Private to the scene loader: the material list, the chunk table and the field readers that
// the building handlers (scene_load.cpp) and the dump-only handlers (scene_dump.cpp) share.
#include <cstdint>

#include "res/res.h"

enum {
    CHUNK_HEADER_BYTES = 6,
    CACHE_ROW_BYTES = 256,               // pitch of the texture cache
    MAX_CHUNK_DEPTH = 32,                // deeper containers are skipped, not walked into
    MATERIAL_NAME_CHARS = 16,
    MAP_NAME_CHARS = 12,                 // an 8.3 name
    MAP_FILENAME_CHARS = 15,             // what the Map filename handler holds
    FACE_MATERIAL_NAME_CHARS = 19,
    OBJECT_NAME_CHARS = 11,
};

// One material while scene_load runs, in a singly linked list headed by a nameless record.
struct SceneMaterial {
    char name[MATERIAL_NAME_CHARS + 1];
    char mapName[MAP_NAME_CHARS + 1];
    int8_t mapType;                      // 0 no map, 1 texture map, 2 reflection map
    int16_t mapWidth, mapHeight;
    int32_t cacheOffset;                 // row * 256 + column
    SceneMaterial* next;
    bool placed;                         // the map has its own area in the texture cache
};

// Reads a chunk's payload; called right after its header with the chunk's end.
typedef void (*ChunkHandler)(ResFile* file, int indent, int32_t end);

struct ChunkRow {
    uint16_t id;
    const char* name;
    ChunkHandler handler;                // null: a container of further chunks
};

enum { CHUNK_TABLE_ROWS = 52 };
extern const ChunkRow chunkTable[CHUNK_TABLE_ROWS];

// Walks the chunks from the current position up to end (a position from the resource's start).
void chunk_walk(ResFile* file, int indent, int32_t end);

// Field readers: false when the read comes up short (the handler then stops).
bool chunk_read_bytes(ResFile* file, void* buffer, int32_t size);
bool chunk_read_word(ResFile* file, uint16_t* value);
bool chunk_read_u32(ResFile* file, uint32_t* value);
bool chunk_read_floats(ResFile* file, float* values, int count);
// Reads a NUL-terminated name, never past end; keeps the first capacity characters in text
// (always terminated) and, with the dump on, prints every character as it is read. Returns
// the characters read.
int32_t chunk_read_name(ResFile* file, int32_t end, char* text, int capacity);
// chunk_read_name that, with the dump on, prints the name in quotes after its label on a line
// of its own at indent.
int32_t chunk_read_labelled_name(ResFile* file, int indent, int32_t end, const char* label, char* text,
                                 int capacity);
// Bytes of the chunk left after the current position (0 when past its end).
int32_t chunk_bytes_left(ResFile* file, int32_t end);

// The texel coordinates u and v of a face's three corners, each scale (a map side x 64) times
// the corner's tx or ty, truncated toward zero; INT32_MIN where that is NaN or beyond 32 bits.
// The fast form and its plain twin give the same values.
struct SceneFace;
struct SceneVertex;
void scene_face_texels(SceneFace* face, double scaleU, double scaleV);
void scene_face_texels_plain(SceneFace* face, double scaleU, double scaleV);

// True when every corner of count 8-byte face records (a, b, c, flags) lies below limit. The
// fast form and its plain twin agree.
bool scene_corners_below(const uint8_t* records, int32_t count, int32_t limit);
bool scene_corners_below_plain(const uint8_t* records, int32_t count, int32_t limit);

// What a Face material gives each face it names: its material's map type, and when the map has
// its area in the texture cache (mapped), the map's top-left texel and its sides x 64.
struct FaceMap {
    int8_t mapType;
    uint8_t* texture;
    bool mapped;
    double scaleU, scaleV;
};
// Stores the face of an 8-byte record (a, b, c, flags) whole: each corner's index counted from
// base, its pointer into vertices (the object's own), the map's fields, and u and v from the
// corners' tx and ty when mapped, else 0. The fast form and its plain twin store the same bytes.
void scene_store_face(SceneFace* face, const uint8_t* record, int32_t base, SceneVertex* vertices,
                      const FaceMap& map);
void scene_store_face_plain(SceneFace* face, const uint8_t* record, int32_t base, SceneVertex* vertices,
                            const FaceMap& map);

// Dump-only handlers.
void dump_rgb_float(ResFile* file, int indent, int32_t end);
void dump_rgb_byte(ResFile* file, int indent, int32_t end);
void dump_smoothings(ResFile* file, int indent, int32_t end);
void dump_matrix(ResFile* file, int indent, int32_t end);
void dump_light(ResFile* file, int indent, int32_t end);
void dump_spotlight(ResFile* file, int indent, int32_t end);
void dump_camera(ResFile* file, int indent, int32_t end);
void dump_frames(ResFile* file, int indent, int32_t end);
void dump_track_name(ResFile* file, int indent, int32_t end);
void dump_pivot(ResFile* file, int indent, int32_t end);
void dump_position_keys(ResFile* file, int indent, int32_t end);
void dump_rotation_keys(ResFile* file, int indent, int32_t end);
void dump_scale_keys(ResFile* file, int indent, int32_t end);
void dump_morph_keys(ResFile* file, int indent, int32_t end);
void dump_hide_keys(ResFile* file, int indent, int32_t end);
void dump_object_number(ResFile* file, int indent, int32_t end);
void dump_fov_keys(ResFile* file, int indent, int32_t end);
void dump_roll_keys(ResFile* file, int indent, int32_t end);
