// 3D Studio scene loading: the chunk walker, the handlers that build the scene, the texture
// cache arrangement and the two passes of scene_load.
//
// Both passes read the same bytes and refuse the same entries (a face corner outside its
// object, a mapping beyond its object's vertices), so the counting pass sizes exactly what the
// loading pass stores; every store is still checked against the arrays' sizes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "image/image.h"
#include "res/res.h"
#include "scene3ds/scene.h"
#include "scene3ds/scene_dump.h"
#include "scene3ds/scene_local.h"

enum {
    VERTEX_BYTES = 12,       // x, y, z
    MAPPING_BYTES = 8,       // u, v
    FACE_BYTES = 8,          // a, b, c, flags
    // The most rows whose size textureCacheSize can still state.
    MAX_CACHE_ROWS = 0x7FFFFFFF / CACHE_ROW_BYTES,
};

// A payload buffer that grows without being cleared: only the records that a read fills are
// looked at.
struct RecordBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    uint8_t* data() const { return bytes.get(); }
    void reserve(size_t size) {
        if (size > capacity) {
            bytes.reset(new uint8_t[size]);
            capacity = size;
        }
    }
    void release() {
        bytes.reset();
        capacity = 0;
    }
};

// ---- the working state of the one load in progress ----
static Scene* scene;
static bool countingPass;
static int32_t currentObject;
static int32_t currentVertex;
static int32_t currentFace;
static int32_t vertexBase;
static SceneMaterial* materialList;
static SceneMaterial* currentMaterial;
static int8_t currentMapType;
static int32_t rowsTotal;
static int32_t rowsUsed;

// The record that the latest Material name chunk paired with. Kept apart from currentMaterial,
// which Face material chunks move, so that the k-th name always pairs with the k-th record.
static SceneMaterial* namedMaterial;
// Kept alike in both passes, so that both refuse the same entries.
static int32_t objectsSeen;          // Object Blocks met so far in this pass
static int32_t objectVertices;       // vertices of the current object so far
static int32_t objectFaces;          // faces of the current object so far
static int32_t faceListFirst;        // index in Scene.faces of the latest Face list's first face
static int32_t faceListRead;         // faces that list gave, refused ones included
static std::vector<uint16_t> refusedFaces;  // their indices within the list, ascending
// A Face list of the loading pass whose faces all pass is stored late, each face once: by the
// Face material that first names it, with its map, and the rest when the list's sub-chunks end.
// Stored late or at once, a face holds the same bytes.
static int32_t pendingFirst;         // index in Scene.faces of its first face
static int32_t pendingCount;         // its faces; 0 when no list waits
static int32_t pendingBase;          // vertexBase of its object
static SceneVertex* pendingVertices; // its object's vertices
static int32_t pendingLimit;         // its corners lie below this vertex of the object
static RecordBuffer pendingRecords;  // its face records
static std::vector<uint8_t> pendingStored;   // per face of it: stored already
static std::vector<uint64_t> cornerTexels;   // u, v of each of its object's vertices under one map
static RecordBuffer fieldBuffer;     // one list's payload, read in one go
static std::vector<double> objectSums;  // x, y and z sums of each object's stored vertices
static std::unordered_map<std::string, SceneMaterial*> materialsByName;
static SceneMaterial* lastMaterial;

static bool keepSummary;
static std::vector<SceneMaterialSummary> summary;

// ---- field readers ----

static uint16_t get16le(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

static uint32_t get32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static float getfloatle(const uint8_t* p) {
    uint32_t bits = get32le(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool chunk_read_bytes(ResFile* file, void* buffer, int32_t size) {
    return size <= 0 || res_read(buffer, uint32_t(size), 1, file) == 1;
}

bool chunk_read_word(ResFile* file, uint16_t* value) {
    uint8_t bytes[2];
    if (!chunk_read_bytes(file, bytes, 2))
        return false;
    *value = get16le(bytes);
    return true;
}

bool chunk_read_u32(ResFile* file, uint32_t* value) {
    uint8_t bytes[4];
    if (!chunk_read_bytes(file, bytes, 4))
        return false;
    *value = get32le(bytes);
    return true;
}

bool chunk_read_floats(ResFile* file, float* values, int count) {
    uint8_t bytes[16 * 4];
    if (count > 16 || !chunk_read_bytes(file, bytes, count * 4))
        return false;
    for (int i = 0; i < count; ++i)
        values[i] = getfloatle(bytes + 4 * i);
    return true;
}

int32_t chunk_bytes_left(ResFile* file, int32_t end) { return std::max(0, end - res_tell(file)); }

int32_t chunk_read_name(ResFile* file, int32_t end, char* text, int capacity) {
    int32_t length = 0;
    while (res_tell(file) < end) {
        int c = res_getc(file);
        if (c <= 0)
            break;
        if (dumpEnabled)
            std::putchar(c);
        if (length < capacity)
            text[length] = char(c);
        ++length;
    }
    text[std::min(length, int32_t(capacity))] = '\0';
    return length;
}

int32_t chunk_read_labelled_name(ResFile* file, int indent, int32_t end, const char* label, char* text,
                                 int capacity) {
    if (dumpEnabled)
        std::printf("%*s%s \"", indent, "", label);
    const int32_t length = chunk_read_name(file, end, text, capacity);
    if (dumpEnabled)
        std::printf("\"\n");
    return length;
}

// Reads up to count records of recordSize bytes, limited to what the chunk still holds, into
// fieldBuffer; the number of whole records read.
static int32_t read_records(ResFile* file, int32_t end, int32_t count, int32_t recordSize) {
    count = std::min(count, chunk_bytes_left(file, end) / recordSize);
    if (count == 0)
        return 0;
    fieldBuffer.reserve(size_t(count) * size_t(recordSize));
    return res_read(fieldBuffer.data(), uint32_t(recordSize), count, file);
}

// Reads a list's 16-bit count, which the dump shows under label.
static bool read_count(ResFile* file, int indent, const char* label, uint16_t* n) {
    if (!chunk_read_word(file, n))
        return false;
    if (dumpEnabled)
        std::printf("%*s%s: %d\n", indent, "", label, *n);
    return true;
}

// ---- the handlers that build the scene ----

static bool in_object() { return objectsSeen > 0; }

static SceneObject* loading_object() {
    if (countingPass || currentObject < 0 || currentObject >= scene->objectCount)
        return nullptr;
    return &scene->objects[currentObject];
}

static void chunk_object_block(ResFile* file, int indent, int32_t end) {
    char name[OBJECT_NAME_CHARS + 1];
    chunk_read_labelled_name(file, indent, end, "Object name", name, OBJECT_NAME_CHARS);

    ++objectsSeen;
    objectVertices = 0;
    objectFaces = 0;
    faceListFirst = currentFace;
    faceListRead = 0;
    refusedFaces.clear();
    if (countingPass) {
        ++scene->objectCount;
    } else if (currentObject + 1 < scene->objectCount) {
        SceneObject* object = &scene->objects[++currentObject];
        vertexBase = currentVertex;
        object->vertices = scene->vertices + currentVertex;
        object->faces = scene->faces ? scene->faces + currentFace : nullptr;
        std::memcpy(object->name, name, sizeof object->name);
        if (traceEnabled)
            std::printf("%*sObject: %s\n", indent, "", object->name);
    }
    chunk_walk(file, indent, end);
}

static void chunk_vertex_list(ResFile* file, int indent, int32_t end) {
    uint16_t n;
    if (!read_count(file, indent, "Vertices", &n))
        return;
    SceneObject* object = loading_object();
    // The counting pass needs only the count, unless the dump shows the values.
    bool readValues = !countingPass || dumpEnabled;
    int32_t count = readValues ? read_records(file, end, n, VERTEX_BYTES)
                               : std::min(int32_t(n), chunk_bytes_left(file, end) / VERTEX_BYTES);
    // The stored vertices are summed as they are stored, in the order that centring takes.
    const int32_t room = object ? std::max(0, scene->vertexCount - currentVertex) : 0;
    SceneVertex* const to = object ? scene->vertices + currentVertex : nullptr;
    double* const sum = object ? &objectSums[3 * size_t(currentObject)] : nullptr;
    double sumX = sum ? sum[0] : 0, sumY = sum ? sum[1] : 0, sumZ = sum ? sum[2] : 0;
    const uint8_t* const records = fieldBuffer.data();
    for (int32_t i = 0; readValues && i < count; ++i) {
        const uint8_t* p = records + size_t(i) * VERTEX_BYTES;
        float x = getfloatle(p), y = getfloatle(p + 4), z = getfloatle(p + 8);
        if (dumpEnabled)
            std::printf("%*s    X: %f, Y: %f, Z: %f\n", indent, "", x, y, z);
        if (i < room) {
            SceneVertex* vertex = to + i;
            vertex->x = -x;
            vertex->y = -y;
            vertex->z = -z;
            sumX += vertex->x;
            sumY += vertex->y;
            sumZ += vertex->z;
        }
    }
    if (sum) {
        currentVertex += readValues ? std::min(count, room) : 0;
        sum[0] = sumX;
        sum[1] = sumY;
        sum[2] = sumZ;
    }
    if (in_object()) {
        objectVertices += count;
        if (countingPass)
            scene->vertexCount += count;
    }
    if (object) {
        object->vertexCount = currentVertex - vertexBase;
        object->transformCount = object->vertexCount;
    }
    if (traceEnabled && !countingPass)
        std::printf("%*sCurvert: %d\n", indent, "", currentVertex);
}

static void chunk_mappings_list(ResFile* file, int indent, int32_t end) {
    uint16_t n;
    if (!read_count(file, indent, "Vertices", &n))
        return;
    SceneObject* object = loading_object();
    if (!dumpEnabled && !object)
        return;
    int32_t count = read_records(file, end, n, MAPPING_BYTES);
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* p = fieldBuffer.data() + size_t(k) * MAPPING_BYTES;
        float u = getfloatle(p), v = getfloatle(p + 4);
        if (dumpEnabled)
            std::printf("%*s    U: %f, V: %f\n", indent, "", u, v);
        if (object && k < object->vertexCount) {
            object->vertices[k].tx = 1.0f - u;
            object->vertices[k].ty = 1.0f - v;
        }
    }
}

static void print_face(int indent, const uint8_t* p) {
    uint16_t flags = get16le(p + 6);
    std::printf("%*s  A %d, B %d, C %d, 0x%X: AB %d BC %d CA %d UWrap %d VWrap %d\n", indent, "", get16le(p),
                get16le(p + 2), get16le(p + 4), flags, flags >> 2 & 1, flags >> 1 & 1, flags & 1, flags >> 3 & 1,
                flags >> 4 & 1);
}

bool scene_corners_below_plain(const uint8_t* records, int32_t count, int32_t limit) {
    uint16_t highest = 0;
    for (int32_t f = 0; f < count; ++f, records += FACE_BYTES)
        highest = std::max({highest, get16le(records), get16le(records + 2), get16le(records + 4)});
    return count == 0 || highest < limit;
}

// scene_corners_below_plain over two records a vector, the corners biased to compare as signed
// and the flags held at the lowest value.
bool scene_corners_below(const uint8_t* records, int32_t count, int32_t limit) {
#ifdef __SSE2__
    const __m128i corners = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
    __m128i top[2] = {bias, bias};
    int32_t f = 0;
    for (; f + 4 <= count; f += 4, records += 4 * FACE_BYTES)
        for (int half = 0; half < 2; ++half) {
            const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + 2 * half * FACE_BYTES));
            top[half] = _mm_max_epi16(top[half], _mm_xor_si128(_mm_and_si128(pair, corners), bias));
        }
    __m128i highest = _mm_max_epi16(top[0], top[1]);
    highest = _mm_max_epi16(highest, _mm_shuffle_epi32(highest, _MM_SHUFFLE(1, 0, 3, 2)));
    highest = _mm_max_epi16(highest, _mm_shuffle_epi32(highest, _MM_SHUFFLE(2, 3, 0, 1)));
    highest = _mm_max_epi16(highest, _mm_shufflelo_epi16(highest, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t lanes = uint16_t(_mm_cvtsi128_si32(highest) ^ 0x8000);
    return (f == 0 || lanes < limit) && scene_corners_below_plain(records, count - f, limit);
#else
    return scene_corners_below_plain(records, count, limit);
#endif
}

// Stores the waiting list's faces that no Face material has stored.
static void store_pending_faces() {
    SceneFace* const faces = scene->faces + pendingFirst;
    const uint8_t* const records = pendingRecords.data();
    const uint8_t* const stored = pendingStored.data();
    const int32_t count = pendingCount, base = pendingBase;
    SceneVertex* const vertices = pendingVertices;
    const FaceMap none = {};
    for (int32_t f = 0; f < count; ++f)
        if (!stored[f])
            scene_store_face(faces + f, records + size_t(f) * FACE_BYTES, base, vertices, none);
    pendingCount = 0;
}

static void chunk_face_list(ResFile* file, int indent, int32_t end) {
    uint16_t n;
    if (!read_count(file, indent, "Faces", &n))
        return;
    SceneObject* object = loading_object();
    int32_t count = read_records(file, end, n, FACE_BYTES);

    faceListFirst = currentFace;
    faceListRead = count;
    refusedFaces.clear();
    // Corners must lie below limit; outside an object no face is kept.
    const int32_t limit = in_object() ? objectVertices : 0;
    const bool storing = object && vertexBase + objectVertices <= scene->vertexCount;
    // Copied out, since the stores into the faces could otherwise alias them.
    SceneFace* const faces = scene->faces;
    SceneVertex* const vertices = object ? object->vertices : nullptr;
    const int32_t room = scene->faceCount, base = vertexBase;
    int32_t next = currentFace, kept = 0;
    bool waiting = false;
    if (countingPass && !dumpEnabled && scene_corners_below(fieldBuffer.data(), count, limit)) {
        // The common case of the counting pass: every face kept, nothing printed.
        kept = count;
        count = 0;
    } else if (!countingPass && !dumpEnabled && storing && pendingCount == 0 && count > 0 &&
               int64_t(next) + count <= room && scene_corners_below(fieldBuffer.data(), count, limit)) {
        // The common case of the loading pass: every face kept, stored late.
        waiting = true;
        pendingFirst = next;
        pendingCount = count;
        pendingBase = base;
        pendingVertices = vertices;
        pendingLimit = limit;
        std::swap(pendingRecords, fieldBuffer);
        pendingStored.assign(size_t(count), 0);
        kept = count;
        next += count;
        count = 0;
    }
    for (int32_t f = 0; f < count; ++f) {
        const uint8_t* p = fieldBuffer.data() + size_t(f) * FACE_BYTES;
        if (dumpEnabled)
            print_face(indent, p);
        const uint16_t corner[3] = {get16le(p), get16le(p + 2), get16le(p + 4)};
        if (corner[0] >= limit || corner[1] >= limit || corner[2] >= limit) {
            refusedFaces.push_back(uint16_t(f));
        } else if (countingPass) {
            ++kept;
        } else if (storing && next < room) {
            ++kept;
            SceneFace* face = &faces[next++];
            *face = SceneFace{};
            for (int k = 0; k < 3; ++k) {
                face->vertexIndex[k] = base + corner[k];
                face->vertex[k] = vertices + corner[k];
            }
        }
    }
    if (countingPass)
        scene->faceCount += kept;
    currentFace = countingPass ? currentFace : next;
    objectFaces += kept;
    if (object)
        object->faceCount = objectFaces;
    chunk_walk(file, indent, end);
    if (waiting)
        store_pending_faces();
}

// The first material of that name, else the last material of the list. Looked up in an index
// built after the counting pass, since a file may hold very many materials and Face materials.
static SceneMaterial* material_named(const char* name) {
    auto found = materialsByName.find(name);
    return found != materialsByName.end() ? found->second : lastMaterial;
}

static void index_materials() {
    materialsByName.clear();
    lastMaterial = nullptr;
    for (SceneMaterial* m = materialList->next; m; m = m->next) {
        materialsByName.emplace(m->name, m);
        lastMaterial = m;
    }
}

// Where the latest Face list's faces lie in Scene.faces, copied out of the module state so that
// the stores of the assignment loop cannot make the compiler read it again.
struct FaceListView {
    SceneFace* faces;
    int32_t faceCount, first, read;
    const std::vector<uint16_t>* refused;
};

// The face that index i of the list stands for, or null when that face was refused or the
// index is beyond the list.
static SceneFace* face_of_list(const FaceListView& list, uint16_t i) {
    if (i >= list.read)
        return nullptr;
    int32_t before = 0;
    if (!list.refused->empty()) {
        auto refused = std::lower_bound(list.refused->begin(), list.refused->end(), i);
        if (refused != list.refused->end() && *refused == i)
            return nullptr;
        before = int32_t(refused - list.refused->begin());
    }
    int32_t index = list.first + i - before;
    return index < list.faceCount ? &list.faces[index] : nullptr;
}

// Truncates toward zero like a plain conversion. Mapping coordinates are file data and may be
// anything: NaN and values beyond 32 bits give INT32_MIN, as the processor's own conversion does.
static int32_t texel_fraction(double value) {
    if (value >= -2147483648.0 && value < 2147483648.0)
        return int32_t(value);
    return INT32_MIN;
}

// The texel coordinates of a face's corners on a map of scaleU / 64 by scaleV / 64 texels.
void scene_face_texels_plain(SceneFace* face, double scaleU, double scaleV) {
    for (int k = 0; k < 3; ++k) {
        const SceneVertex* corner = face->vertex[k];
        face->u[k] = texel_fraction(scaleU * double(corner->tx));
        face->v[k] = texel_fraction(scaleV * double(corner->ty));
    }
}

// scene_face_texels_plain with a corner's two products in one pair of lanes. The truncating
// conversion gives INT32_MIN for NaN and values beyond 32 bits, as texel_fraction does.
void scene_face_texels(SceneFace* face, double scaleU, double scaleV) {
#ifdef __SSE2__
    const __m128d scale = _mm_set_pd(scaleV, scaleU);
    for (int k = 0; k < 3; ++k) {
        const __m128 t = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&face->vertex[k]->tx)));
        const __m128i uv = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(t), scale));
        face->u[k] = _mm_cvtsi128_si32(uv);
        face->v[k] = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4));
    }
#else
    scene_face_texels_plain(face, scaleU, scaleV);
#endif
}

void scene_store_face_plain(SceneFace* face, const uint8_t* record, int32_t base, SceneVertex* vertices,
                            const FaceMap& map) {
    *face = SceneFace{};
    for (int k = 0; k < 3; ++k) {
        const uint16_t corner = get16le(record + 2 * k);
        face->vertexIndex[k] = base + corner;
        face->vertex[k] = vertices + corner;
    }
    face->mapType = map.mapType;
    face->texture = map.texture;
    if (map.mapped)
        scene_face_texels_plain(face, map.scaleU, map.scaleV);
}

#ifdef __SSE2__
static_assert(sizeof(SceneFace) == 72 && offsetof(SceneFace, vertexIndex) == 4 && offsetof(SceneFace, vertex) == 16 &&
                  offsetof(SceneFace, texture) == 40 && offsetof(SceneFace, u) == 48 && offsetof(SceneFace, v) == 60,
              "the lanes follow SceneFace's layout");
static_assert(sizeof(SceneVertex) == 32, "a corner's pointer is its index times 32");

// What every face of one list stores alike under one map, in lanes.
struct FaceLanes {
    __m128i base, mapType, origin, texture;
    __m128d scale;
    SceneVertex* vertices;
    bool mapped;
};

static FaceLanes face_lanes(int32_t base, SceneVertex* vertices, const FaceMap& map) {
    return {_mm_set1_epi32(base),
            _mm_cvtsi32_si128(uint8_t(map.mapType)),
            _mm_set1_epi64x(int64_t(reinterpret_cast<uintptr_t>(vertices))),
            _mm_set1_epi64x(int64_t(reinterpret_cast<uintptr_t>(map.texture))),
            _mm_set_pd(map.scaleV, map.scaleU),
            vertices,
            map.mapped};
}

// A corner's u and v in the low two lanes.
static inline __m128i corner_texels(const SceneVertex* corner, __m128d scale) {
    const __m128 t = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&corner->tx)));
    return _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(t), scale));
}

// The face built in lanes and stored in five writes, padding 0. Its corners' u and v come from
// texels (by corner) when it is given, else from the corners' mappings.
static inline void store_face_lanes(const FaceLanes& lanes, SceneFace* face, const uint8_t* record,
                                    const uint64_t* texels) {
    const __m128i zero = _mm_setzero_si128();
    // a, b, c, flags as 32-bit lanes; the flags never reach the face.
    const __m128i corners = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(record)), zero);
    const __m128i first = _mm_or_si128(_mm_slli_si128(_mm_add_epi32(corners, lanes.base), 4), lanes.mapType);
    const __m128i offsets = _mm_slli_epi32(corners, 5);  // bytes into vertices
    const __m128i ab = _mm_add_epi64(_mm_unpacklo_epi32(offsets, zero), lanes.origin);
    const __m128i c = _mm_add_epi64(_mm_unpackhi_epi32(offsets, zero), lanes.origin);
    const __m128i cTexture = _mm_unpacklo_epi64(c, lanes.texture);
    __m128i u012v0 = zero, u12v12 = zero;
    if (lanes.mapped) {
        __m128i uv[3];  // u, v, 0, 0 of each corner
        for (int k = 0; k < 3; ++k) {
            const uint16_t corner = get16le(record + 2 * k);
            uv[k] = texels ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + corner))
                           : corner_texels(lanes.vertices + corner, lanes.scale);
        }
        const __m128 u01v01 = _mm_castsi128_ps(_mm_unpacklo_epi32(uv[0], uv[1]));
        const __m128 u2u0v2v0 = _mm_castsi128_ps(_mm_unpacklo_epi32(uv[2], uv[0]));
        u012v0 = _mm_castps_si128(_mm_shuffle_ps(u01v01, u2u0v2v0, _MM_SHUFFLE(3, 0, 1, 0)));
        u12v12 = _mm_unpacklo_epi32(uv[1], uv[2]);
    }
    uint8_t* to = reinterpret_cast<uint8_t*>(face);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), ab);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), cTexture);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), u012v0);
    _mm_storeh_pd(reinterpret_cast<double*>(to + 64), _mm_castsi128_pd(u12v12));
}
#endif

// scene_store_face_plain in vector lanes.
void scene_store_face(SceneFace* face, const uint8_t* record, int32_t base, SceneVertex* vertices,
                      const FaceMap& map) {
#ifdef __SSE2__
    store_face_lanes(face_lanes(base, vertices, map), face, record, nullptr);
#else
    scene_store_face_plain(face, record, base, vertices, map);
#endif
}

// Gives a face that is stored already the map's fields.
static void give_map(SceneFace* face, const FaceMap& map) {
    face->mapType = map.mapType;
    face->texture = map.texture;
    if (map.mapped) {
        scene_face_texels(face, map.scaleU, map.scaleV);
    } else {
        for (int k = 0; k < 3; ++k)
            face->u[k] = face->v[k] = 0;
    }
}

// Gives the entries' faces of the waiting list, which is the latest list and refused none, the
// map: a face not stored yet is stored whole.
static void assign_waiting(const FaceMap& map, const uint8_t* entries, int32_t count) {
    SceneFace* const faces = scene->faces + pendingFirst;
    const int32_t listed = std::min(pendingCount, scene->faceCount - pendingFirst);
    const uint8_t* const records = pendingRecords.data();
    uint8_t* const stored = pendingStored.data();
#ifdef __SSE2__
    const FaceLanes lanes = face_lanes(pendingBase, pendingVertices, map);
    // Where the entries name at least as many corners as the object has vertices, each vertex's
    // u and v are formed once.
    const uint64_t* texels = nullptr;
    if (map.mapped && int64_t(count) * 3 >= pendingLimit) {
        cornerTexels.resize(size_t(pendingLimit));
        for (int32_t j = 0; j < pendingLimit; ++j)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&cornerTexels[size_t(j)]),
                             corner_texels(pendingVertices + j, lanes.scale));
        texels = cornerTexels.data();
    }
#else
    const int32_t base = pendingBase;
    SceneVertex* const vertices = pendingVertices;
#endif
    for (int32_t e = 0; e < count; ++e) {
        const uint16_t i = get16le(entries + 2 * e);
        if (i >= listed)
            continue;
        if (stored[i]) {
            give_map(faces + i, map);
            continue;
        }
        stored[i] = 1;
#ifdef __SSE2__
        store_face_lanes(lanes, faces + i, records + size_t(i) * FACE_BYTES, texels);
#else
        scene_store_face_plain(faces + i, records + size_t(i) * FACE_BYTES, base, vertices, map);
#endif
    }
}

// Gives the entries' faces the material's map. The products width x tx x 64 are exact in double
// precision (a 16-bit width times a float), so the scale is formed once.
static void assign_material(const SceneMaterial* material, const uint8_t* entries, int32_t count) {
    const bool mapped = (material->mapType == 1 || material->mapType == 2) && material->placed;
    uint8_t* texture = mapped ? scene->textureCache + material->cacheOffset : nullptr;
    const FaceMap map = {material->mapType, texture, mapped, double(material->mapWidth) * 64.0,
                         double(material->mapHeight) * 64.0};
    if (pendingCount > 0 && pendingFirst == faceListFirst && pendingCount == faceListRead && refusedFaces.empty()) {
        assign_waiting(map, entries, count);
        return;
    }
    // Any other latest list lies after a waiting one (nested in its sub-chunks), so every face
    // it names is stored already.
    const FaceListView list = {scene->faces, scene->faceCount, faceListFirst, faceListRead, &refusedFaces};
    for (int32_t e = 0; e < count; ++e)
        if (SceneFace* face = face_of_list(list, get16le(entries + 2 * e)))
            give_map(face, map);
}

static void chunk_face_material(ResFile* file, int indent, int32_t end) {
    char name[FACE_MATERIAL_NAME_CHARS + 1];
    chunk_read_labelled_name(file, indent, end, "Material name for faces:", name, FACE_MATERIAL_NAME_CHARS);
    uint16_t n;
    if (!read_count(file, indent, "Faces with this material", &n))
        return;

    const SceneMaterial* material = nullptr;
    if (!countingPass && materialList->next) {
        currentMaterial = material_named(name);
        material = currentMaterial;
    }
    if (!dumpEnabled && !material)
        return;
    int32_t count = read_records(file, end, n, 2);
    for (int32_t e = 0; dumpEnabled && e < count; ++e)
        std::printf("%*s    Face %d\n", indent, "", get16le(fieldBuffer.data() + size_t(e) * 2));
    if (material && loading_object())
        assign_material(material, fieldBuffer.data(), count);
}

static void chunk_material_name(ResFile* file, int indent, int32_t end) {
    if (countingPass) {
        SceneMaterial* material = static_cast<SceneMaterial*>(std::calloc(1, sizeof(SceneMaterial)));
        if (!material) {
            std::printf("Not enough memory for materials!\n");
            std::exit(1);
        }
        ++scene->materialCount;
        namedMaterial->next = material;  // in this pass the latest record is the list's tail
        namedMaterial = material;
    } else if (namedMaterial) {
        namedMaterial = namedMaterial->next;
    }
    currentMaterial = namedMaterial;

    char scratch[MATERIAL_NAME_CHARS + 1];
    char* name = currentMaterial ? currentMaterial->name : scratch;
    chunk_read_labelled_name(file, indent, end, "Material name", name, MATERIAL_NAME_CHARS);
}

// Replaces the extension from the first '.' (or appends one) with ".PCX"; false when the result
// would not fit an 8.3 name.
static bool pcx_map_name(const char* name, char* mapName) {
    size_t stem = std::strcspn(name, ".");
    if (stem + 4 > MAP_NAME_CHARS)
        return false;
    std::memcpy(mapName, name, stem);
    std::memcpy(mapName + stem, ".PCX", 5);
    return true;
}

static void copy_map(const char* mapName, const SceneMaterial* material) {
    Image image = {};
    load_pcx(mapName, &image);
    if (image.pixels && image.width > 0 && image.height > 0) {
        // An earlier, larger map of the same material is cut to the area of the last one.
        int32_t columns = std::min(image.width, int32_t(material->mapWidth));
        int32_t rows = std::min(image.height, int32_t(material->mapHeight));
        uint8_t* to = scene->textureCache + material->cacheOffset;
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(to + size_t(r) * CACHE_ROW_BYTES, image.pixels + size_t(r) * size_t(image.width),
                        size_t(columns));
    }
    image_free(&image);
}

static void chunk_map_filename(ResFile* file, int indent, int32_t end) {
    char name[MAP_FILENAME_CHARS + 1];
    int32_t length = chunk_read_labelled_name(file, indent, end, "Map filename", name, MAP_FILENAME_CHARS);
    char mapName[MAP_NAME_CHARS + 1];
    if (length > MAP_FILENAME_CHARS || !pcx_map_name(name, mapName) || !currentMaterial)
        return;

    if (!countingPass) {
        if (currentMaterial->placed && scene->textureCache)
            copy_map(mapName, currentMaterial);
        return;
    }
    Image image = {};
    load_pcx_size(mapName, &image);
    int16_t width = int16_t(image.width), height = int16_t(image.height);
    if (height > 0)
        rowsTotal = std::min(rowsTotal + int32_t(height), int32_t(MAX_CACHE_ROWS));
    std::memcpy(currentMaterial->mapName, mapName, sizeof mapName);
    currentMaterial->mapType = currentMapType;
    currentMaterial->mapWidth = width;
    currentMaterial->mapHeight = height;
    if (dumpEnabled)
        std::printf("%*s  (%d: \"%s\"  Width:%d Height:%d)\n", indent, "", currentMapType, mapName,
                    image.width, image.height);
}

static void chunk_skipped(ResFile*, int, int32_t) {}

const ChunkRow chunkTable[CHUNK_TABLE_ROWS] = {
    {0x0010, "RGB float", dump_rgb_float},
    {0x0011, "RGB byte", dump_rgb_byte},
    {0xC23D, "Project", nullptr},
    {0x3DAA, "Material Library", nullptr},
    {0x4D4D, "Main", nullptr},
    {0x3D3D, "Object Mesh", nullptr},
    {0x1200, "Background color", nullptr},
    {0x2100, "Ambient color", nullptr},
    {0x4000, "Object Block", chunk_object_block},
    {0x4100, "Tri-Mesh", nullptr},
    {0x4110, "Vertex list", chunk_vertex_list},
    {0x4111, "Vertex flag list", chunk_skipped},
    {0x4120, "Face list", chunk_face_list},
    {0x4165, "Mesh color", chunk_skipped},
    {0x4130, "Face material", chunk_face_material},
    {0x4140, "Mappings list", chunk_mappings_list},
    {0x4170, "Texture info", chunk_skipped},
    {0x4150, "Smoothings", dump_smoothings},
    {0x4160, "Matrix", dump_matrix},
    {0x4600, "Light", dump_light},
    {0x4610, "Spotlight", dump_spotlight},
    {0x4700, "Camera", dump_camera},
    {0x4F00, "Hierarchy", nullptr},
    {0x7001, "Viewport info", chunk_skipped},
    {0xAFFF, "Material", nullptr},
    {0xA000, "Material name", chunk_material_name},
    {0xA010, "Ambient color", nullptr},
    {0xA020, "Diffuse color", nullptr},
    {0xA030, "Specular color", nullptr},
    {0xA200, "Texture map", nullptr},
    {0xA220, "Reflection map", nullptr},
    {0xA230, "Bump map", nullptr},
    {0xA300, "Map filename", chunk_map_filename},
    {0xB000, "Keyframer data", nullptr},
    {0xB001, "Ambient key", nullptr},
    {0xB002, "Track info", nullptr},
    {0xB008, "Frames", dump_frames},
    {0xB010, "Track Obj. Name", dump_track_name},
    {0xB013, "Pivot point", dump_pivot},
    {0xB020, "Position keys", dump_position_keys},
    {0xB021, "Rotation keys", dump_rotation_keys},
    {0xB022, "Scale keys", dump_scale_keys},
    {0xB026, "Morph keys", dump_morph_keys},
    {0xB029, "Hide keys", dump_hide_keys},
    {0xB030, "Object number", dump_object_number},
    {0xB003, "Camera track", nullptr},
    {0xB004, "Camera target track", nullptr},
    {0xB005, "Pointlight track", nullptr},
    {0xB006, "Pointlight target track", nullptr},
    {0xB007, "Spotlight track", nullptr},
    {0xB023, "FOV track", dump_fov_keys},
    {0xB024, "Roll track", dump_roll_keys},
};

static const ChunkRow* chunk_row(uint16_t id) {
    for (const ChunkRow& row : chunkTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

// ---- the walker ----

// An id that the table does not list: listed in the dump, shown byte by byte or passed over.
// False when a short read ends the walk.
static bool walk_unlisted(ResFile* file, int indent, uint16_t id, int32_t offset, uint32_t length,
                          int32_t chunkEnd) {
    if (dumpEnabled && listUnknownChunks) {
        std::printf("%*sUnknown chunk: 0x%04X, offset 0x%lX, size: %d bytes.", indent, "", id,
                    long(offset), int32_t(length));
        if (!hexDumpUnknown)
            std::printf("\n");
    }
    if (!hexDumpUnknown) {
        res_seek(file, chunkEnd, 0);
        return true;
    }
    int32_t payload = std::max(0, chunkEnd - offset - CHUNK_HEADER_BYTES);
    for (int32_t i = 0; i < payload; ++i) {
        int c = res_getc(file);
        if (c < 0)
            return false;
        if (dumpEnabled && i % 16 == 0)
            std::printf("\n%*s  ", indent, "");
        if (dumpEnabled)
            std::printf("%02X ", c);
    }
    if (dumpEnabled)
        std::printf("\n");
    return true;
}

void chunk_walk(ResFile* file, int indent, int32_t end) {
    if (indent > 2 * MAX_CHUNK_DEPTH)
        return;
    for (;;) {
        int32_t offset = res_tell(file);
        if (offset >= end)
            return;
        uint8_t header[CHUNK_HEADER_BYTES];
        if (!chunk_read_bytes(file, header, CHUNK_HEADER_BYTES))
            return;
        uint16_t id = get16le(header);
        uint32_t length = get32le(header + 2);
        if (length == 0)
            return;
        // A chunk never reaches past its parent, so no byte is read by two chunks of a level.
        int32_t chunkEnd = int32_t(std::min<int64_t>(int64_t(offset) + length, end));

        const ChunkRow* row = chunk_row(id);
        if (!row) {
            if (!walk_unlisted(file, indent, id, offset, length, chunkEnd))
                return;
        } else {
            if (dumpEnabled && !(terseDump && row->handler))
                std::printf("%*sChunk type \"%s\", offset 0x%lX, size %d bytes\n", indent, "",
                            row->name, long(offset), int32_t(length));
            if (row->handler) {
                row->handler(file, indent + 2, chunkEnd);
            } else {
                if (id == 0xA200)
                    currentMapType = 1;
                if (id == 0xA220)
                    currentMapType = 2;
                chunk_walk(file, indent + 2, chunkEnd);
            }
            res_seek(file, chunkEnd, 0);
        }
        if (res_eof(file) || res_tell(file) >= end)
            return;
    }
}

// ---- texture cache arrangement ----

// The smallest row j whose window of h rows has a fill of at most limit in every row; -1 when
// none fits within rowsTotal. A row that is too full rules out every window holding it, so the
// search resumes below it.
static int32_t find_window(const int16_t* rowFill, int32_t limit, int32_t h) {
    int32_t j = 0;
    while (j + h <= rowsTotal) {
        int32_t full = -1;
        for (int32_t i = j; i < j + h && full < 0; ++i)
            if (rowFill[i] > limit)
                full = i;
        if (full < 0)
            return j;
        j = full + 1;
    }
    return -1;
}

static bool takes_part(const SceneMaterial* m) {
    return m->mapType > 0 && m->mapWidth > 0 && m->mapHeight > 0 && m->mapWidth <= CACHE_ROW_BYTES;
}

static void place_map(int16_t* rowFill, SceneMaterial* m) {
    int32_t w = m->mapWidth, h = m->mapHeight;
    int32_t j = find_window(rowFill, CACHE_ROW_BYTES - w, h);
    if (j < 0)
        return;
    int32_t column = rowFill[j];
    m->cacheOffset = j * CACHE_ROW_BYTES + column;
    m->placed = true;
    if (dumpEnabled)
        std::printf("    Cache position: %d,%d / %d\n", column, j, m->cacheOffset);
    for (int32_t r = j; r < j + h; ++r)
        rowFill[r] = int16_t(column + w);
}

static void arrange_texture_cache() {
    if (dumpEnabled)
        std::printf("Arrange texture cache\n");
    int16_t* rowFill = static_cast<int16_t*>(std::calloc(size_t(std::max(rowsTotal, 1)), sizeof(int16_t)));
    if (!rowFill) {
        std::printf("Not enough memory for texture cache! %d", rowsTotal * 2);
        std::exit(1);
    }
    int32_t number = 0;
    for (SceneMaterial* m = materialList->next; m; m = m->next, ++number) {
        if (dumpEnabled)
            std::printf("  Material: %d   Width: %d   Height: %d   Type: %d\n", number, m->mapWidth,
                        m->mapHeight, m->mapType);
        if (takes_part(m))
            place_map(rowFill, m);
    }
    // The cache ends below the last row in use, so every placed map lies inside it.
    rowsUsed = 0;
    for (int32_t j = 0; j < rowsTotal; ++j) {
        if (rowFill[j] <= 0)
            continue;
        if (dumpEnabled && j > 0 && rowFill[j - 1] == 0)
            std::printf("  Arrange WARNING: Unexpected zero line at %d\n", j);
        rowsUsed = j + 1;
    }
    if (dumpEnabled)
        std::printf("  Arrange result: %d rows. (Max rows: %d)\n", rowsUsed, rowsTotal);
    std::free(rowFill);
}

// ---- allocation, centring, the two passes ----

// An array of count entries (at least one, so that null always means failure), cleared unless
// the caller clears it; ends the program with the message for what when the heap cannot give it.
static void* allocate(int64_t count, size_t entryBytes, const char* what, bool newline, bool cleared = true) {
    size_t entries = size_t(std::max<int64_t>(count, 1));
    void* memory = cleared ? std::calloc(entries, entryBytes) : std::malloc(entries * entryBytes);
    if (!memory) {
        long long bytes = (long long)(count * int64_t(entryBytes));
        if (dumpEnabled)
            std::printf("Can't allocate memory for %s! (%lld bytes)\n", what, bytes);
        else
            std::printf("Not enough memory for %s! %lld%s", what, bytes, newline ? "\n" : "");
        std::exit(1);
    }
    return memory;
}

static void print_allocated(int64_t count, size_t entryBytes, const char* what) {
    if (dumpEnabled)
        std::printf("  %lld bytes allocated for %lld %s.\n", (long long)(count * int64_t(entryBytes)),
                    (long long)count, what);
}

static void allocate_scene() {
    if (dumpEnabled)
        std::printf("Memory allocation\n");
    scene->textureCache = nullptr;
    scene->textureCacheSize = 0;
    if (rowsUsed > 0) {
        scene->textureCache = static_cast<uint8_t*>(allocate(rowsUsed, CACHE_ROW_BYTES, "texture cache", false));
        scene->textureCacheSize = rowsUsed * CACHE_ROW_BYTES;
        if (dumpEnabled)
            std::printf("  %d bytes allocated for texture cache.\n", scene->textureCacheSize);
    } else if (dumpEnabled) {
        std::printf("  No texture cache needed. %d\n", 0);
    }
    scene->vertices = static_cast<SceneVertex*>(allocate(scene->vertexCount, sizeof(SceneVertex), "vertices", false));
    print_allocated(scene->vertexCount, sizeof(SceneVertex), "vertices");
    scene->faces = nullptr;
    if (scene->faceCount > 0) {
        // The loading pass clears each face as it stores it, and clear_unstored_faces the rest:
        // one pass over a large array instead of two.
        scene->faces = static_cast<SceneFace*>(allocate(scene->faceCount, sizeof(SceneFace), "faces", true, false));
        print_allocated(scene->faceCount, sizeof(SceneFace), "faces");
    }
    scene->objects = static_cast<SceneObject*>(allocate(scene->objectCount, sizeof(SceneObject), "objects", true));
    print_allocated(scene->objectCount, sizeof(SceneObject), "objects");
}

// Faces that the loading pass did not reach (only when the file changed between the passes).
static void clear_unstored_faces() {
    for (int32_t f = currentFace; f < scene->faceCount; ++f)
        scene->faces[f] = SceneFace{};
}

static void centre_objects() {
    for (int32_t k = 0; k < scene->objectCount; ++k) {
        SceneObject* object = &scene->objects[k];
        if (object->vertexCount <= 0)
            continue;
        const double* sum = &objectSums[3 * size_t(k)];
        object->posX = float(sum[0] / object->vertexCount);
        object->posY = float(sum[1] / object->vertexCount);
        object->posZ = float(sum[2] / object->vertexCount);
        for (int32_t i = 0; i < object->vertexCount; ++i) {
            object->vertices[i].x -= object->posX;
            object->vertices[i].y -= object->posY;
            object->vertices[i].z -= object->posZ;
        }
    }
}

static void keep_material_summary() {
    summary.clear();
    if (!keepSummary)
        return;
    for (const SceneMaterial* m = materialList->next; m; m = m->next) {
        SceneMaterialSummary entry = {};
        std::memcpy(entry.name, m->name, sizeof entry.name);
        std::memcpy(entry.mapName, m->mapName, sizeof entry.mapName);
        entry.mapType = m->mapType;
        entry.mapWidth = m->mapWidth;
        entry.mapHeight = m->mapHeight;
        entry.cacheOffset = m->cacheOffset;
        entry.placed = m->placed;
        summary.push_back(entry);
    }
}

static void release_materials() {
    while (materialList) {
        SceneMaterial* next = materialList->next;
        std::free(materialList);
        materialList = next;
    }
    currentMaterial = namedMaterial = lastMaterial = nullptr;
    materialsByName.clear();
}

static void print_banner() {
    std::printf("Ondrelle 3D Studio scene loader: chunk dump\n");
}

static void start_pass(bool counting) {
    countingPass = counting;
    currentObject = -1;
    currentVertex = 0;
    currentFace = 0;
    vertexBase = 0;
    currentMaterial = namedMaterial = materialList;
    objectsSeen = 0;
    objectVertices = objectFaces = 0;
    faceListFirst = faceListRead = 0;
    refusedFaces.clear();
    pendingCount = 0;
}

void scene_load(Scene* target, const char* path) {
    if (!res_initialised())
        res_init();
    ResFile* file = res_open(path);
    if (!file) {
        if (dumpEnabled) {
            if (!terseDump)
                print_banner();
            std::printf("Can't open %s!\n", path);
        } else {
            std::printf("Scene file not found!");
        }
        std::exit(1);
    }
    if (dumpEnabled && !terseDump)
        print_banner();

    scene = target;
    res_seek(file, 0, 2);
    int32_t length = res_tell(file);
    scene->vertexCount = scene->faceCount = scene->objectCount = scene->materialCount = 0;
    scene_prepare(scene);
    rowsTotal = rowsUsed = 0;
    currentMapType = 0;
    materialList = static_cast<SceneMaterial*>(std::calloc(1, sizeof(SceneMaterial)));
    if (!materialList) {
        std::printf("Not enough memory for materials!\n");
        std::exit(1);
    }

    uint8_t traceWas = traceEnabled;
    traceEnabled = 0;
    start_pass(true);
    res_seek(file, 0, 0);
    chunk_walk(file, 0, length);
    traceEnabled = traceWas;
    if (dumpEnabled)
        std::fflush(stdout);

    arrange_texture_cache();
    allocate_scene();
    objectSums.assign(3 * size_t(scene->objectCount), 0.0);
    index_materials();

    if (traceEnabled)
        std::printf("\n\nLoad scene\n");
    uint8_t dumpWas = dumpEnabled;
    dumpEnabled = 0;
    start_pass(false);
    res_seek(file, 0, 0);
    chunk_walk(file, 0, length);
    dumpEnabled = dumpWas;
    if (traceEnabled)
        std::printf("Curobj: %d\nCurface: %d\nCurvert: %d\n", currentObject, currentFace, currentVertex);

    clear_unstored_faces();
    centre_objects();
    keep_material_summary();
    release_materials();
    res_close(file);
    fieldBuffer.release();
    pendingRecords.release();
    pendingStored.clear();
    pendingStored.shrink_to_fit();
    cornerTexels.clear();
    cornerTexels.shrink_to_fit();
    objectSums.clear();
    objectSums.shrink_to_fit();
    scene = nullptr;
}

void scene_keep_material_summary(bool keep) { keepSummary = keep; }

int32_t scene_material_summary(const SceneMaterialSummary** first) {
    *first = summary.data();
    return int32_t(summary.size());
}
