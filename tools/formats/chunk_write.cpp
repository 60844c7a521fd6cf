// 3D Studio chunk writer: appends fields little-endian and patches chunk lengths on close.
#include "formats/chunk_write.h"

#include <cassert>
#include <cstring>

#include "base/byte_order.h"

// Two bytes of id and four of length. A chunk's stored length counts these six bytes as well as
// its payload.
static constexpr int CHUNK_HEADER_BYTES = 6;

void chunk_u16(ChunkWriter* w, uint16_t value) { append16le(w->bytes, value); }

void chunk_u32(ChunkWriter* w, uint32_t value) { append32le(w->bytes, value); }

void chunk_float(ChunkWriter* w, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    chunk_u32(w, bits);
}

static void chunk_floats(ChunkWriter* w, const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        chunk_float(w, values[i]);
}

void chunk_name(ChunkWriter* w, const char* name) { chunk_bytes(w, name, std::strlen(name) + 1); }

void chunk_bytes(ChunkWriter* w, const void* data, size_t size) {
    const uint8_t* from = static_cast<const uint8_t*>(data);
    w->bytes.insert(w->bytes.end(), from, from + size);
}

// The count of chunks is kept here because chunk_begin and chunk_raw both come through this
// function. openChunks is left alone, so a header written by a direct call must not be paired with
// chunk_end.
void chunk_header(ChunkWriter* w, uint16_t id, uint32_t length) {
    ++w->chunksWritten;
    chunk_u16(w, id);
    chunk_u32(w, length);
}

void chunk_begin(ChunkWriter* w, uint16_t id) {
    // Taken before the header is appended, so it is the position of the id. An offset stays valid
    // when the vector reallocates as it grows; a pointer would not.
    w->openChunks.push_back(w->bytes.size());
    chunk_header(w, id, 0);
}

void chunk_end(ChunkWriter* w) {
    assert(!w->openChunks.empty());
    size_t start = w->openChunks.back();
    w->openChunks.pop_back();
    // The length field lies two bytes past the start, after the id. A chunk begun at offset 10 and
    // closed when 30 bytes are written gets length 20, stored at offset 12. Sub-chunks are counted
    // too, since their bytes already lie between the two ends.
    put32le(w->bytes.data() + start + 2, uint32_t(w->bytes.size() - start));
}

std::vector<uint8_t> chunk_finish(ChunkWriter* w) {
    // A chunk still open here would keep its placeholder length of 0.
    assert(w->openChunks.empty());
    std::vector<uint8_t> bytes;
    // Swapping hands the bytes over without a copy and leaves the writer's vector empty.
    // chunksWritten is not reset, so it can still be read afterwards and goes on counting if the
    // writer is used again.
    bytes.swap(w->bytes);
    return bytes;
}

void chunk_raw(ChunkWriter* w, uint16_t id, const void* payload, size_t size) {
    // The size is known in advance, so the final length is written at once and nothing needs
    // patching: a payload of 3 bytes gives length 9.
    chunk_header(w, id, uint32_t(CHUNK_HEADER_BYTES + size));
    chunk_bytes(w, payload, size);
}

void chunk_rgb_float(ChunkWriter* w, float red, float green, float blue) {
    chunk_begin(w, CHUNK_RGB_FLOAT);
    const float rgb[3] = {red, green, blue};
    chunk_floats(w, rgb, 3);
    chunk_end(w);
}

void chunk_rgb_byte(ChunkWriter* w, uint8_t red, uint8_t green, uint8_t blue) {
    const uint8_t rgb[3] = {red, green, blue};
    chunk_raw(w, CHUNK_RGB_BYTE, rgb, 3);
}

void chunk_material_name(ChunkWriter* w, const char* name) {
    chunk_begin(w, CHUNK_MATERIAL_NAME);
    chunk_name(w, name);
    chunk_end(w);
}

void chunk_map(ChunkWriter* w, uint16_t mapContainer, const char* mapName) {
    chunk_begin(w, mapContainer);
    chunk_begin(w, CHUNK_MAP_FILENAME);
    chunk_name(w, mapName);
    chunk_end(w);
    chunk_end(w);
}

void chunk_material(ChunkWriter* w, const char* name, uint16_t mapContainer, const char* mapName) {
    chunk_begin(w, CHUNK_MATERIAL);
    chunk_material_name(w, name);
    // With the default empty name no map container is written and mapContainer goes unused.
    // mapName is read here, so it must not be null.
    if (mapName[0])
        chunk_map(w, mapContainer, mapName);
    chunk_end(w);
}

void chunk_begin_object(ChunkWriter* w, const char* name) {
    chunk_begin(w, CHUNK_OBJECT);
    chunk_name(w, name);
}

void chunk_vertices(ChunkWriter* w, const float* xyz, uint16_t count) {
    chunk_begin(w, CHUNK_VERTICES);
    chunk_u16(w, count);
    chunk_floats(w, xyz, size_t(count) * 3);
    chunk_end(w);
}

void chunk_mappings(ChunkWriter* w, const float* uv, uint16_t count) {
    chunk_begin(w, CHUNK_MAPPINGS);
    chunk_u16(w, count);
    chunk_floats(w, uv, size_t(count) * 2);
    chunk_end(w);
}

// The chunk stays open on return so that sub-chunks written next fall inside its length.
void chunk_begin_faces(ChunkWriter* w, const uint16_t* abc, uint16_t count, const uint16_t* flags) {
    chunk_begin(w, CHUNK_FACES);
    chunk_u16(w, count);
    for (size_t f = 0; f < count; ++f) {
        for (int k = 0; k < 3; ++k)
            chunk_u16(w, abc[f * 3 + k]);
        // The flags are the fourth word of a face, which makes every face eight bytes long.
        chunk_u16(w, flags ? flags[f] : 7);
    }
}

static void chunk_words(ChunkWriter* w, const uint16_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        chunk_u16(w, words[i]);
}

void chunk_face_material(ChunkWriter* w, const char* material, const uint16_t* faces, uint16_t count) {
    chunk_begin(w, CHUNK_FACE_MATERIAL);
    chunk_name(w, material);
    chunk_u16(w, count);
    chunk_words(w, faces, count);
    chunk_end(w);
}

// No count is stored, unlike in the vertex and face lists. The number of masks follows only from
// the chunk length: three masks give 6 + 12 = 18 bytes.
void chunk_smoothings(ChunkWriter* w, const uint32_t* masks, size_t count) {
    chunk_begin(w, CHUNK_SMOOTHINGS);
    for (size_t i = 0; i < count; ++i)
        chunk_u32(w, masks[i]);
    chunk_end(w);
}

void chunk_matrix(ChunkWriter* w, const float rotation[9], const float translation[3]) {
    chunk_begin(w, CHUNK_MATRIX);
    chunk_floats(w, rotation, 9);
    chunk_floats(w, translation, 3);
    chunk_end(w);
}

void chunk_mesh_object(ChunkWriter* w, const char* name, const ChunkMesh& mesh) {
    assert(mesh.xyz.size() % 3 == 0 && mesh.faces.size() % 3 == 0);
    // Vertex and face counts are stored in 16 bits, so a mesh may hold at most 65535 of each. Nine
    // floats in xyz make three vertices.
    uint16_t vertexCount = uint16_t(mesh.xyz.size() / 3);
    uint16_t faceCount = uint16_t(mesh.faces.size() / 3);
    chunk_begin_object(w, name);
    chunk_begin(w, CHUNK_TRIMESH);
    chunk_vertices(w, mesh.xyz.data(), vertexCount);
    // This count comes from uv itself and is not compared with vertexCount.
    if (!mesh.uv.empty())
        chunk_mappings(w, mesh.uv.data(), uint16_t(mesh.uv.size() / 2));
    if (faceCount > 0) {
        chunk_begin_faces(w, mesh.faces.data(), faceCount);
        if (!mesh.material.empty()) {
            // A Face material names its faces by index, so covering the whole mesh takes the full
            // list 0, 1, ... faceCount - 1.
            std::vector<uint16_t> all(faceCount);
            for (uint16_t f = 0; f < faceCount; ++f)
                all[f] = f;
            chunk_face_material(w, mesh.material.c_str(), all.data(), faceCount);
        }
        // Closes the Face list only now, so that the Face material is nested in it. The two calls
        // below close the Tri-Mesh and then the object.
        chunk_end(w);
    }
    chunk_end(w);
    chunk_end(w);
}

void chunk_begin_light(ChunkWriter* w, float x, float y, float z) {
    chunk_begin(w, CHUNK_LIGHT);
    const float position[3] = {x, y, z};
    chunk_floats(w, position, 3);
}

void chunk_spotlight(ChunkWriter* w, const float target[3], float hotspot, float falloff) {
    chunk_begin(w, CHUNK_SPOTLIGHT);
    chunk_floats(w, target, 3);
    chunk_float(w, hotspot);
    chunk_float(w, falloff);
    chunk_end(w);
}

void chunk_camera(ChunkWriter* w, const float position[3], const float target[3], float bank,
                  float lens) {
    chunk_begin(w, CHUNK_CAMERA);
    chunk_floats(w, position, 3);
    chunk_floats(w, target, 3);
    chunk_float(w, bank);
    chunk_float(w, lens);
    chunk_end(w);
}

// Negative frames keep their two's complement bits: -1 is stored as FF FF FF FF.
void chunk_frames(ChunkWriter* w, int32_t first, int32_t last) {
    chunk_begin(w, CHUNK_FRAMES);
    chunk_u32(w, uint32_t(first));
    chunk_u32(w, uint32_t(last));
    chunk_end(w);
}

void chunk_track_name(ChunkWriter* w, const char* name, uint16_t flags0, uint16_t flags1,
                      uint16_t parent) {
    chunk_begin(w, CHUNK_TRACK_NAME);
    chunk_name(w, name);
    chunk_u16(w, flags0);
    chunk_u16(w, flags1);
    chunk_u16(w, parent);
    chunk_end(w);
}

void chunk_pivot(ChunkWriter* w, float x, float y, float z) {
    chunk_begin(w, CHUNK_PIVOT);
    const float pivot[3] = {x, y, z};
    chunk_floats(w, pivot, 3);
    chunk_end(w);
}

void chunk_object_number(ChunkWriter* w, uint16_t number) {
    chunk_begin(w, CHUNK_OBJECT_NUMBER);
    chunk_u16(w, number);
    chunk_end(w);
}

// Five header words, the key count and one more word: the layout every key track starts with.
static void chunk_track_header(ChunkWriter* w, const uint16_t header[5], uint16_t keyCount) {
    static const uint16_t none[5] = {0, 0, 0, 0, 0};
    // A null header stands for five zero words, so the key count is at the same place in either
    // case.
    chunk_words(w, header ? header : none, 5);
    chunk_u16(w, keyCount);
    chunk_u16(w, 0);
}

// The sizes of params and value are written nowhere and not checked here. A key needs exactly one
// param for each bit set in flags, or a reader will split params and value at the wrong place:
// flags 5 has two bits set and calls for two params.
void chunk_key_track(ChunkWriter* w, uint16_t id, const std::vector<ChunkKey>& keys,
                     const uint16_t header[5]) {
    chunk_begin(w, id);
    chunk_track_header(w, header, uint16_t(keys.size()));
    for (const ChunkKey& key : keys) {
        chunk_u16(w, key.frame);
        // Together with the frame word before it, this zero reads as the frame number in 32 bits.
        chunk_u16(w, 0);
        chunk_u16(w, key.flags);
        chunk_floats(w, key.params.data(), key.params.size());
        if (id == CHUNK_MORPH_KEYS)
            chunk_name(w, key.objectName.c_str());
        else
            chunk_floats(w, key.value.data(), key.value.size());
    }
    chunk_end(w);
}

void chunk_hide_track(ChunkWriter* w, const uint16_t* words, uint16_t keyCount) {
    chunk_begin(w, CHUNK_HIDE_KEYS);
    chunk_track_header(w, nullptr, keyCount);
    // The caller's words already hold complete keys and are copied through in order. Two keys take
    // 12 bytes after the 6 of chunk header and 14 of track header, 32 in all.
    chunk_words(w, words, size_t(keyCount) * 3);
    chunk_end(w);
}
