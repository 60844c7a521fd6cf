#pragma once
// Private to the scene loader: the material list, the chunk table and the field readers that
// the building handlers (scene_load.cpp) and the dump-only handlers (scene_dump.cpp) share.
#include <cstdint>

#include "res/res.h"

enum {
    SCENE_CHUNK_HEADER_BYTES = 6,
    SCENE_CACHE_ROW_BYTES = 256,         // pitch of the texture cache
    SCENE_MAX_CHUNK_DEPTH = 32,          // deeper containers are skipped, not walked into
    SCENE_MATERIAL_NAME_CHARS = 16,
    SCENE_MAP_NAME_CHARS = 12,           // an 8.3 name
    SCENE_MAP_FILENAME_CHARS = 15,       // what the Map filename handler holds
    SCENE_FACE_MATERIAL_NAME_CHARS = 19,
    SCENE_OBJECT_NAME_CHARS = 11,
    // The texture cache is refused beyond 64 M texels (64 MiB, 262,144 rows), the bound of a
    // picture's pixels; the production's scenes use 128 rows at most.
    SCENE_CACHE_MAX_ROWS = (64 << 20) / SCENE_CACHE_ROW_BYTES,
};

// One material while scene_load runs, in a singly linked list headed by a nameless record.
struct SceneMaterial {
    char name[SCENE_MATERIAL_NAME_CHARS + 1];
    char mapName[SCENE_MAP_NAME_CHARS + 1];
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

enum { SCENE_CHUNK_TABLE_ROWS = 52 };
extern const ChunkRow chunkTable[SCENE_CHUNK_TABLE_ROWS];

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
