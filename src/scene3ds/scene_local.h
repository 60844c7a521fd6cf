#pragma once
// Private to the scene loader: the material list, the chunk table and the field readers that
// the building handlers (scene_load.cpp) and the dump-only handlers (scene_dump.cpp) share.
#include <cstdint>

#include "image/image_limits.h"
#include "res/res.h"
#include "scene3ds/scene.h"

const int SCENE_CHUNK_HEADER_BYTES = 6;
const int SCENE_MAX_CHUNK_DEPTH = 32;          // deeper containers are skipped, not walked into
const int SCENE_MATERIAL_NAME_CHARS = 16;
const int SCENE_MAP_NAME_CHARS = 12;           // an 8.3 name
const int SCENE_MAP_FILENAME_CHARS = 15;       // what the Map filename handler holds
const int SCENE_FACE_MATERIAL_NAME_CHARS = 19;
const int SCENE_OBJECT_NAME_CHARS = 11;
// The texture cache is one block of colour indices, one byte per texel, so it is held to the
// cap of a picture's pixels: no cache is larger than the largest picture a loader allocates,
// and any one map that the picture loaders accept and that is at most a row wide fits in it.
// The production's scenes use 128 rows at most.
const int64_t SCENE_CACHE_MAX_BYTES = IMAGE_PIXELS_MAX;
const int32_t SCENE_CACHE_MAX_ROWS = int32_t(SCENE_CACHE_MAX_BYTES / SCENE_CACHE_ROW_BYTES);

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

// The scene file being loaded, read through the resource layer into a window of its bytes, from
// which the handlers take their fields in place. Positions count from the file's first byte.
// Reads and seeks keep the resource layer's rules: nothing is read or reached beyond size, and
// a read of bytes that the resource does not deliver (its stream ended early or failed) comes
// up short, having moved past the bytes it did get.
struct ChunkFile {
    ResFile* resource;
    int32_t size;
    int32_t pos;
    uint8_t* window;          // bytes of the resource from windowStart on
    int32_t windowStart;
    int32_t windowHeld;       // how many the resource delivered
    int32_t windowCapacity;
};

// Reads a chunk's payload; called right after its header with the chunk's end.
typedef void (*ChunkHandler)(ChunkFile* file, int indent, int32_t end);

struct ChunkRow {
    uint16_t id;
    const char* name;
    ChunkHandler handler;                // null: a container of further chunks
};

const int SCENE_CHUNK_TABLE_ROWS = 52;
extern const ChunkRow chunkTable[SCENE_CHUNK_TABLE_ROWS];

// Walks the chunks from the current position up to end (a position from the resource's start).
void chunk_walk(ChunkFile* file, int indent, int32_t end);

inline int32_t chunk_tell(const ChunkFile* file) { return file->pos; }

// Field readers: false when the read comes up short (the handler then stops).
bool chunk_read_bytes(ChunkFile* file, void* buffer, int32_t size);
bool chunk_read_word(ChunkFile* file, uint16_t* value);
bool chunk_read_u32(ChunkFile* file, uint32_t* value);
bool chunk_read_floats(ChunkFile* file, float* values, int count);
// Reads a NUL-terminated name, never past end; keeps the first capacity characters in text
// (always terminated) and, with the dump on, prints every character as it is read. Returns
// the characters read.
int32_t chunk_read_name(ChunkFile* file, int32_t end, char* text, int capacity);
// chunk_read_name that, with the dump on, prints the name in quotes after its label on a line
// of its own at indent.
int32_t chunk_read_labelled_name(ChunkFile* file, int indent, int32_t end, const char* label, char* text,
                                 int capacity);
// Bytes of the chunk left after the current position (0 when past its end).
int32_t chunk_bytes_left(ChunkFile* file, int32_t end);

// Dump-only handlers.
void dump_rgb_float(ChunkFile* file, int indent, int32_t end);
void dump_rgb_byte(ChunkFile* file, int indent, int32_t end);
void dump_smoothings(ChunkFile* file, int indent, int32_t end);
void dump_matrix(ChunkFile* file, int indent, int32_t end);
void dump_light(ChunkFile* file, int indent, int32_t end);
void dump_spotlight(ChunkFile* file, int indent, int32_t end);
void dump_camera(ChunkFile* file, int indent, int32_t end);
void dump_frames(ChunkFile* file, int indent, int32_t end);
void dump_track_name(ChunkFile* file, int indent, int32_t end);
void dump_pivot(ChunkFile* file, int indent, int32_t end);
void dump_position_keys(ChunkFile* file, int indent, int32_t end);
void dump_rotation_keys(ChunkFile* file, int indent, int32_t end);
void dump_scale_keys(ChunkFile* file, int indent, int32_t end);
void dump_morph_keys(ChunkFile* file, int indent, int32_t end);
void dump_hide_keys(ChunkFile* file, int indent, int32_t end);
void dump_object_number(ChunkFile* file, int indent, int32_t end);
void dump_fov_keys(ChunkFile* file, int indent, int32_t end);
void dump_roll_keys(ChunkFile* file, int indent, int32_t end);
