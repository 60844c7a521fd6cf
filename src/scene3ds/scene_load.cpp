// 3D Studio scene loading: the chunk walker, the handlers that build the scene, the texture
// cache arrangement and the two passes of scene_load.
//
// Both passes read the same bytes and refuse the same entries (a face corner outside its
// object, a mapping beyond its object's vertices), so the counting pass sizes exactly what the
// loading pass stores; every store is still checked against the arrays' sizes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/byte_order.h"
#include "image/image.h"
#include "res/res.h"
#include "scene3ds/scene.h"
#include "scene3ds/scene_dump.h"
#include "scene3ds/scene_local.h"

// Record sizes of the lists.
static const int32_t VERTEX_BYTES = 12;       // x, y, z
static const int32_t MAPPING_BYTES = 8;       // u, v
static const int32_t FACE_BYTES = 8;          // a, b, c, flags
static const int32_t FACE_INDEX_BYTES = 2;    // one entry of a Face material
// How much of a scene file is read at a time, at the least: a chunk's fields are taken from
// the bytes read, and most chunks are far smaller.
static const int32_t WINDOW_BYTES = 64 * 1024;

// ---- the working state of the one load in progress ----
static Scene* scene;
static bool countingPass;
static int32_t currentObject;        // -1 before the first Object Block of a pass
static int32_t currentVertex;        // in both passes: the vertices kept so far
static int32_t currentFace;          // in both passes: the faces kept so far
static int32_t vertexBase;           // the current object's first vertex
static SceneMaterial* materialList;
static SceneMaterial* currentMaterial;
static int8_t currentMapType;
static int32_t rowsTotal;
static int32_t rowsUsed;

// The current object's first face, so that its face count holds only the faces it kept.
static int32_t faceBase;
// Per face of the current object's latest Face list: its index in Scene.faces, or -1 when the
// face was refused. Face material entries count faces as the file lists them.
static std::vector<int32_t> listFaces;
// The record that the latest Material name chunk paired with. Kept apart from currentMaterial,
// which Face material chunks move, so that the k-th name always pairs with the k-th record.
static SceneMaterial* namedMaterial;

// What each map name that the load has looked up gave: its picture's width and height, and the
// picture itself when it was kept for the loading pass (no pixels otherwise).
struct MapLookup {
    int32_t width, height;
    Image picture;
};
static std::unordered_map<std::string, MapLookup> mapLookups;
static int64_t mapBytesKept;   // the pixels of the pictures kept, at most the cache's cap

static bool keepSummary;
static std::vector<SceneMaterialSummary> summary;

// Ends the load for memory that the heap cannot or may not give: bytes asked for what.
[[noreturn]] static void fail_allocation(const char* what, long long bytes, bool newline) {
    if (dumpEnabled)
        std::printf("Can't allocate memory for %s! (%lld bytes)\n", what, bytes);
    else
        std::printf("Not enough memory for %s! %lld%s", what, bytes, newline ? "\n" : "");
    std::exit(1);
}

// ---- field readers ----

static float get_float_le(const uint8_t* bytes) {
    uint32_t bits = get32le(bytes);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Makes the window start at the current position and hold want bytes from there, or as many as
// the resource delivers of them. What the window already holds from the position on is kept,
// so that the resource is read on from where it stands rather than sought back.
static void chunk_fill(ChunkFile* file, int32_t want) {
    const int32_t capacity = std::max(want, WINDOW_BYTES);
    if (capacity > file->windowCapacity) {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(file->window, size_t(capacity)));
        if (!grown)
            fail_allocation("scene file", capacity, false);
        file->window = grown;
        file->windowCapacity = capacity;
    }
    const int32_t offset = file->pos - file->windowStart;
    const int32_t kept = offset >= 0 && offset < file->windowHeld ? file->windowHeld - offset : 0;
    if (kept > 0)
        std::memmove(file->window, file->window + offset, size_t(kept));
    file->windowStart = file->pos;
    file->windowHeld = kept;
    const int32_t wanted = std::min(capacity, file->size - file->pos) - kept;
    if (wanted > 0 && res_seek(file->resource, file->pos + kept, 0) == 0)
        file->windowHeld += res_read(file->window + kept, 1, wanted, file->resource);
}

// Points bytes at the window's copy of the size bytes from the current position, filling the
// window when it does not hold them all; returns how many of them the resource delivered.
static int32_t chunk_held(ChunkFile* file, int32_t size, const uint8_t** bytes) {
    int32_t offset = file->pos - file->windowStart;
    if (offset < 0 || int64_t(offset) + size > file->windowHeld) {
        chunk_fill(file, size);
        offset = 0;
    }
    *bytes = file->window + offset;
    return std::max(0, std::min(size, file->windowHeld - offset));
}

// The next size bytes in place, moved past, as a read through the resource layer takes them:
// null when they reach beyond the file's size (nothing moves) or beyond what the resource
// delivers (the position moves past what it did).
static const uint8_t* chunk_take(ChunkFile* file, int32_t size) {
    if (size > file->size - file->pos)
        return nullptr;
    const uint8_t* bytes;
    const int32_t got = chunk_held(file, size, &bytes);
    file->pos += got;
    return got == size ? bytes : nullptr;
}

bool chunk_read_bytes(ChunkFile* file, void* buffer, int32_t size) {
    if (size <= 0)
        return true;
    const uint8_t* bytes = chunk_take(file, size);
    if (bytes)
        std::memcpy(buffer, bytes, size_t(size));
    return bytes != nullptr;
}

bool chunk_read_word(ChunkFile* file, uint16_t* value) {
    const uint8_t* bytes = chunk_take(file, 2);
    if (bytes)
        *value = get16le(bytes);
    return bytes != nullptr;
}

bool chunk_read_u32(ChunkFile* file, uint32_t* value) {
    const uint8_t* bytes = chunk_take(file, 4);
    if (bytes)
        *value = get32le(bytes);
    return bytes != nullptr;
}

bool chunk_read_floats(ChunkFile* file, float* values, int count) {
    const uint8_t* bytes = count <= 16 ? chunk_take(file, count * 4) : nullptr;
    for (int i = 0; bytes && i < count; ++i)
        values[i] = get_float_le(bytes + 4 * i);
    return bytes != nullptr;
}

// The next byte, or -1 at the file's end or where the resource delivers no more.
static int chunk_getc(ChunkFile* file) {
    const uint8_t* byte = chunk_take(file, 1);
    return byte ? *byte : -1;
}

// Moves to position, unless it lies outside the file: then the position stays and the result is
// false.
static bool chunk_seek(ChunkFile* file, int32_t position) {
    if (position < 0 || position > file->size)
        return false;
    file->pos = position;
    return true;
}

int32_t chunk_bytes_left(ChunkFile* file, int32_t end) { return std::max(0, end - chunk_tell(file)); }

int32_t chunk_read_name(ChunkFile* file, int32_t end, char* text, int capacity) {
    int32_t length = 0;
    while (chunk_tell(file) < end) {
        int c = chunk_getc(file);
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

int32_t chunk_read_labelled_name(ChunkFile* file, int indent, int32_t end, const char* label, char* text,
                                 int capacity) {
    if (dumpEnabled)
        std::printf("%*s%s \"", indent, "", label);
    const int32_t length = chunk_read_name(file, end, text, capacity);
    if (dumpEnabled)
        std::printf("\"\n");
    return length;
}

// Up to count records of recordSize bytes, no more than the chunk still holds, read in place:
// records points at the first, and the result is the number of whole records that the resource
// delivered; fewer than count means the list is cut. They stay in place until the next read.
static int32_t read_records(ChunkFile* file, int32_t end, int32_t count, int32_t recordSize,
                            const uint8_t** records) {
    count = std::min(count, chunk_bytes_left(file, end) / recordSize);
    *records = nullptr;
    if (count == 0)
        return 0;
    const int32_t got = chunk_held(file, count * recordSize, records);
    file->pos += got;
    return got / recordSize;
}

// Reads a list's 16-bit count, which the dump shows under label.
static bool read_count(ChunkFile* file, int indent, const char* label, uint16_t* n) {
    if (!chunk_read_word(file, n))
        return false;
    if (dumpEnabled)
        std::printf("%*s%s: %d\n", indent, "", label, *n);
    return true;
}

// ---- the handlers that build the scene ----

// The object being filled in the loading pass; null in the counting pass and outside objects.
static SceneObject* loading_object() {
    if (countingPass || currentObject < 0 || currentObject >= scene->objectCount)
        return nullptr;
    return &scene->objects[currentObject];
}

static void chunk_object_block(ChunkFile* file, int indent, int32_t end) {
    char name[SCENE_OBJECT_NAME_CHARS + 1];
    chunk_read_labelled_name(file, indent, end, "Object name", name, SCENE_OBJECT_NAME_CHARS);

    ++currentObject;
    vertexBase = currentVertex;
    faceBase = currentFace;
    listFaces.clear();
    if (countingPass)
        ++scene->objectCount;
    if (SceneObject* object = loading_object()) {
        object->vertices = scene->vertices + currentVertex;
        object->faces = scene->faces ? scene->faces + currentFace : nullptr;
        std::memcpy(object->name, name, sizeof object->name);
        if (traceEnabled)
            std::printf("%*sObject: %s\n", indent, "", object->name);
    }
    chunk_walk(file, indent, end);
}

static void count_vertices(int32_t count) {
    scene->vertexCount += count;
    currentVertex += count;
}

// Stores one vertex of the current object, negated, in the loading pass.
static void store_vertex(float x, float y, float z) {
    if (currentVertex >= scene->vertexCount)
        return;
    SceneVertex* vertex = &scene->vertices[currentVertex++];
    vertex->x = -x;
    vertex->y = -y;
    vertex->z = -z;
}

static void chunk_vertex_list(ChunkFile* file, int indent, int32_t end) {
    uint16_t n;
    if (!read_count(file, indent, "Vertices", &n))
        return;
    const uint8_t* records;
    const int32_t count = read_records(file, end, n, VERTEX_BYTES, &records);
    // The counting pass needs only the count, unless the dump shows the values.
    if (countingPass && !dumpEnabled) {
        if (currentObject >= 0)
            count_vertices(count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = &records[size_t(i) * VERTEX_BYTES];
        const float x = get_float_le(p), y = get_float_le(p + 4), z = get_float_le(p + 8);
        if (dumpEnabled)
            std::printf("%*s    X: %f, Y: %f, Z: %f\n", indent, "", x, y, z);
        if (currentObject < 0)  // vertices outside any object are not kept
            continue;
        if (countingPass)
            count_vertices(1);
        else
            store_vertex(x, y, z);
    }
    if (SceneObject* object = loading_object()) {
        object->vertexCount = currentVertex - vertexBase;
        object->transformCount = object->vertexCount;
    }
    if (traceEnabled && !countingPass)
        std::printf("%*sCurvert: %d\n", indent, "", currentVertex);
}

static void chunk_mappings_list(ChunkFile* file, int indent, int32_t end) {
    uint16_t n;
    if (!read_count(file, indent, "Vertices", &n))
        return;
    SceneObject* object = loading_object();
    if (!dumpEnabled && !object)
        return;
    const uint8_t* records;
    const int32_t count = read_records(file, end, n, MAPPING_BYTES, &records);
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* p = &records[size_t(k) * MAPPING_BYTES];
        const float u = get_float_le(p), v = get_float_le(p + 4);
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

// Stores a face of the current object from its corners, counted from the object's first vertex.
static void store_face(SceneFace* face, const uint16_t corner[3], int32_t base, SceneVertex* vertices) {
    for (int k = 0; k < 3; ++k) {
        face->vertexIndex[k] = base + corner[k];
        face->vertex[k] = &vertices[base + corner[k]];
    }
}

static void chunk_face_list(ChunkFile* file, int indent, int32_t end) {
    uint16_t n;
    if (!read_count(file, indent, "Faces", &n))
        return;
    const uint8_t* records;
    const int32_t count = read_records(file, end, n, FACE_BYTES, &records);
    // Corners must name vertices the object has read; outside an object no face is kept.
    const int32_t limit = currentObject >= 0 ? currentVertex - vertexBase : 0;
    // The faces kept are counted in the counting pass and stored in the loading pass, through
    // copies of the working state, which the stores into the faces could otherwise change.
    SceneFace* const faces = countingPass ? nullptr : scene->faces;
    const int32_t room = countingPass ? INT32_MAX : scene->faceCount, base = vertexBase;
    SceneVertex* const vertices = scene->vertices;
    int32_t next = currentFace;
    listFaces.assign(size_t(count), -1);
    int32_t* const listed = listFaces.data();
    for (int32_t f = 0; f < count; ++f) {
        const uint8_t* p = &records[size_t(f) * FACE_BYTES];
        if (dumpEnabled)
            print_face(indent, p);
        const uint16_t corner[3] = {get16le(p), get16le(p + 2), get16le(p + 4)};
        if (corner[0] >= limit || corner[1] >= limit || corner[2] >= limit || next >= room)
            continue;
        if (faces)
            store_face(&faces[next], corner, base, vertices);
        listed[f] = next++;
    }
    if (countingPass)
        scene->faceCount += next - currentFace;
    currentFace = next;
    if (SceneObject* object = loading_object())
        object->faceCount = currentFace - faceBase;
    // A list cut short ends the handler: what follows its last whole face is no chunk.
    if (count < n)
        return;
    chunk_walk(file, indent, end);
}

// The first material of that name, else the last material of the list (which is not empty).
static SceneMaterial* material_named(const char* name) {
    SceneMaterial* material = materialList->next;
    while (material->next && std::strcmp(material->name, name) != 0)
        material = material->next;
    return material;
}

// Truncates toward zero like a plain conversion. Mapping coordinates are file data and may be
// anything: NaN and values beyond 32 bits give INT32_MIN, as the processor's own conversion does.
static int32_t texel_fraction(double value) {
    return std::fabs(value) < 2147483648.0 ? int32_t(value) : INT32_MIN;
}

// What a material gives each face that it names: its map's kind and, when the map has its area
// in the texture cache, its top-left texel and its sides x 64 (the products width x tx x 64
// are exact in double precision, a 16-bit width times a float, so the scale is formed once).
struct FaceMap {
    int8_t mapType;
    uint8_t* texture;
    double scaleU, scaleV;   // 0 when the map has no area
};

static FaceMap face_map(const SceneMaterial* material) {
    const bool mapped = (material->mapType == 1 || material->mapType == 2) && material->placed;
    if (!mapped)
        return {material->mapType, nullptr, 0, 0};
    return {material->mapType, scene->textureCache + material->cacheOffset, double(material->mapWidth) * 64,
            double(material->mapHeight) * 64};
}

// A vertex's texel coordinates under one map; 0 when the map has no area.
struct CornerTexel {
    int32_t u, v;
};

static CornerTexel corner_texel(const FaceMap& map, const SceneVertex& vertex) {
    if (!map.texture)
        return {0, 0};
    return {texel_fraction(map.scaleU * double(vertex.tx)), texel_fraction(map.scaleV * double(vertex.ty))};
}

// The texel coordinates of each of the current object's vertices, formed once for a Face
// material that names at least as many corners as there are vertices: a vertex is the corner
// of several faces. Empty for a smaller one, whose corners are formed one by one.
static std::vector<CornerTexel> corner_texels(const FaceMap& map, int32_t entries) {
    std::vector<CornerTexel> texels;
    const int32_t vertices = currentVertex - vertexBase;
    if (int64_t(entries) * 3 < vertices)
        return texels;
    texels.resize(size_t(vertices));
    for (int32_t j = 0; j < vertices; ++j)
        texels[size_t(j)] = corner_texel(map, scene->vertices[vertexBase + j]);
    return texels;
}

// Gives a stored face of the current object the map, its corners' coordinates taken from
// texels when they were formed.
static void give_map(SceneFace* face, const FaceMap& map, int32_t base, const std::vector<CornerTexel>& texels) {
    face->mapType = map.mapType;
    face->texture = map.texture;
    for (int k = 0; k < 3; ++k) {
        const CornerTexel corner =
            texels.empty() ? corner_texel(map, *face->vertex[k]) : texels[size_t(face->vertexIndex[k] - base)];
        face->u[k] = corner.u;
        face->v[k] = corner.v;
    }
}

static void chunk_face_material(ChunkFile* file, int indent, int32_t end) {
    char name[SCENE_FACE_MATERIAL_NAME_CHARS + 1];
    chunk_read_labelled_name(file, indent, end, "Material name for faces:", name, SCENE_FACE_MATERIAL_NAME_CHARS);
    uint16_t n;
    if (!read_count(file, indent, "Faces with this material", &n))
        return;
    const bool assigning = !countingPass && materialList->next;
    if (assigning)
        currentMaterial = material_named(name);
    if (!dumpEnabled && !assigning)
        return;
    const uint8_t* records;
    const int32_t count = read_records(file, end, n, FACE_INDEX_BYTES, &records);
    // Copied out of the working state, which the stores into the faces could otherwise change.
    const FaceMap map = assigning ? face_map(currentMaterial) : FaceMap{};
    const std::vector<CornerTexel> texels = assigning ? corner_texels(map, count) : std::vector<CornerTexel>{};
    SceneFace* const faces = scene->faces;
    const int32_t base = vertexBase;
    const int32_t* const listed = listFaces.data();
    const size_t listLength = listFaces.size();
    for (int32_t e = 0; e < count; ++e) {
        const uint16_t i = get16le(&records[size_t(e) * FACE_INDEX_BYTES]);
        if (dumpEnabled)
            std::printf("%*s    Face %d\n", indent, "", i);
        // Entries beyond the list, and faces that it refused, are passed over.
        if (assigning && i < listLength && listed[i] >= 0)
            give_map(&faces[listed[i]], map, base, texels);
    }
}

static void chunk_material_name(ChunkFile* file, int indent, int32_t end) {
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

    char scratch[SCENE_MATERIAL_NAME_CHARS + 1];
    char* name = currentMaterial ? currentMaterial->name : scratch;
    chunk_read_labelled_name(file, indent, end, "Material name", name, SCENE_MATERIAL_NAME_CHARS);
}

// Replaces the extension from the first '.' (or appends one) with ".PCX"; false when the result
// would not fit an 8.3 name.
static bool pcx_map_name(const char* name, char* mapName) {
    size_t stem = std::strcspn(name, ".");
    if (stem + 4 > SCENE_MAP_NAME_CHARS)
        return false;
    std::memcpy(mapName, name, stem);
    std::memcpy(mapName + stem, ".PCX", 5);
    return true;
}

// Copies a map into its material's area, from the picture that the counting pass kept, else
// loaded again.
static void copy_map(const char* mapName, const SceneMaterial* material) {
    const auto known = mapLookups.find(mapName);
    Image loaded = {};
    const Image* image = &loaded;
    if (known != mapLookups.end() && known->second.picture.pixels)
        image = &known->second.picture;
    else
        load_pcx(mapName, &loaded);
    if (image->pixels && image->width > 0 && image->height > 0) {
        // An earlier, larger map of the same material is cut to the area of the last one.
        int32_t columns = std::min(image->width, int32_t(material->mapWidth));
        int32_t rows = std::min(image->height, int32_t(material->mapHeight));
        uint8_t* to = scene->textureCache + material->cacheOffset;
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(to + size_t(r) * SCENE_CACHE_ROW_BYTES, image->pixels + size_t(r) * size_t(image->width),
                        size_t(columns));
    }
    image_free(&loaded);
}

// The map of a name, looked up once per load whether its picture exists or not: materials
// often share a map, and the search for a missing one goes through the folder. A map that can
// take a place in the texture cache (inside a texture or reflection map, at most a row wide) is
// decoded at once and kept for the loading pass, while the pictures kept stay within the
// cache's cap; of any other only the header is read. Its size is 0 by 0 when the picture is
// missing or refused.
static const MapLookup& map_lookup(const char* mapName) {
    const auto known = mapLookups.find(mapName);
    if (known != mapLookups.end())
        return known->second;
    MapLookup lookup = {};
    if (currentMapType > 0) {
        load_pcx(mapName, &lookup.picture);
        const int64_t bytes = int64_t(lookup.picture.width) * lookup.picture.height;
        if (lookup.picture.width > SCENE_CACHE_ROW_BYTES || mapBytesKept + bytes > SCENE_CACHE_MAX_BYTES)
            image_free(&lookup.picture);
        else
            mapBytesKept += bytes;
        lookup.width = lookup.picture.width;
        lookup.height = lookup.picture.height;
    } else {
        Image header = {};
        load_pcx_size(mapName, &header);
        lookup.width = header.width;
        lookup.height = header.height;
    }
    return mapLookups.emplace(mapName, lookup).first->second;
}

// Releases the pictures kept for the load and forgets its maps.
static void forget_maps() {
    for (auto& known : mapLookups)
        image_free(&known.second.picture);
    mapLookups.clear();
    mapBytesKept = 0;
}

static void chunk_map_filename(ChunkFile* file, int indent, int32_t end) {
    char name[SCENE_MAP_FILENAME_CHARS + 1];
    int32_t length = chunk_read_labelled_name(file, indent, end, "Map filename", name, SCENE_MAP_FILENAME_CHARS);
    char mapName[SCENE_MAP_NAME_CHARS + 1];
    if (length > SCENE_MAP_FILENAME_CHARS || !pcx_map_name(name, mapName) || !currentMaterial)
        return;

    if (!countingPass) {
        if (currentMaterial->placed && scene->textureCache)
            copy_map(mapName, currentMaterial);
        return;
    }
    const MapLookup& map = map_lookup(mapName);
    int16_t width = int16_t(map.width), height = int16_t(map.height);
    if (height > 0)
        rowsTotal = std::min(rowsTotal + int32_t(height), int32_t(SCENE_CACHE_MAX_ROWS));
    std::memcpy(currentMaterial->mapName, mapName, sizeof mapName);
    currentMaterial->mapType = currentMapType;
    currentMaterial->mapWidth = width;
    currentMaterial->mapHeight = height;
    if (dumpEnabled)
        std::printf("%*s  (%d: \"%s\"  Width:%d Height:%d)\n", indent, "", currentMapType, mapName,
                    map.width, map.height);
}

static void chunk_skipped(ChunkFile*, int, int32_t) {}

const ChunkRow chunkTable[SCENE_CHUNK_TABLE_ROWS] = {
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

// For every id, 1 + its row in chunkTable, or 0 when the table does not list it; filled on the
// first look-up, so that each chunk finds its row in one step.
static uint8_t rowOfId[65536];
static bool rowsIndexed = false;

static const ChunkRow* chunk_row(uint16_t id) {
    if (!rowsIndexed) {
        for (int row = 0; row < SCENE_CHUNK_TABLE_ROWS; ++row)
            rowOfId[chunkTable[row].id] = uint8_t(row + 1);
        rowsIndexed = true;
    }
    return rowOfId[id] ? &chunkTable[rowOfId[id] - 1] : nullptr;
}

// ---- the walker ----

// An id that the table does not list: listed in the dump, shown byte by byte or passed over.
// False when a short read ends the walk.
static bool walk_unlisted(ChunkFile* file, int indent, uint16_t id, int32_t offset, uint32_t length,
                          int32_t chunkEnd) {
    if (dumpEnabled && listUnknownChunks) {
        std::printf("%*sUnknown chunk: 0x%04X, offset 0x%lX, size: %d bytes.", indent, "", id,
                    long(offset), int32_t(length));
        if (!hexDumpUnknown)
            std::printf("\n");
    }
    if (!hexDumpUnknown) {
        chunk_seek(file, chunkEnd);
        return true;
    }
    int32_t payload = std::max(0, chunkEnd - offset - SCENE_CHUNK_HEADER_BYTES);
    for (int32_t i = 0; i < payload; ++i) {
        int c = chunk_getc(file);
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

void chunk_walk(ChunkFile* file, int indent, int32_t end) {
    if (indent > 2 * SCENE_MAX_CHUNK_DEPTH)
        return;
    for (;;) {
        int32_t offset = chunk_tell(file);
        if (offset >= end)
            return;
        const uint8_t* header = chunk_take(file, SCENE_CHUNK_HEADER_BYTES);
        if (!header)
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
            chunk_seek(file, chunkEnd);
        }
        if (chunk_tell(file) >= file->size || chunk_tell(file) >= end)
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
    return m->mapType > 0 && m->mapWidth > 0 && m->mapHeight > 0 && m->mapWidth <= SCENE_CACHE_ROW_BYTES;
}

// rowsTotal stops at the cache's cap, so a map finds no window only when the cache would have
// to grow beyond it: at the least to the rows in use (an unbroken run from row 0) and the map's.
static void place_map(int16_t* rowFill, SceneMaterial* m) {
    int32_t w = m->mapWidth, h = m->mapHeight;
    int32_t j = find_window(rowFill, SCENE_CACHE_ROW_BYTES - w, h);
    if (j < 0) {
        int32_t inUse = int32_t(std::find(rowFill, rowFill + rowsTotal, 0) - rowFill);
        fail_allocation("texture cache", (long long)(inUse + h) * SCENE_CACHE_ROW_BYTES, false);
    }
    int32_t column = rowFill[j];
    m->cacheOffset = j * SCENE_CACHE_ROW_BYTES + column;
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
    if (!rowFill)
        fail_allocation("texture cache", (long long)rowsTotal * 2, false);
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

// An array of count entries cleared to zero (at least one, so that null always means failure);
// ends the program with the message for what when the heap cannot give it.
static void* allocate(int64_t count, size_t entryBytes, const char* what, bool newline) {
    void* memory = std::calloc(size_t(std::max<int64_t>(count, 1)), entryBytes);
    if (!memory)
        fail_allocation(what, (long long)(count * int64_t(entryBytes)), newline);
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
        scene->textureCache = static_cast<uint8_t*>(allocate(rowsUsed, SCENE_CACHE_ROW_BYTES, "texture cache", false));
        scene->textureCacheSize = rowsUsed * SCENE_CACHE_ROW_BYTES;
        if (dumpEnabled)
            std::printf("  %d bytes allocated for texture cache.\n", scene->textureCacheSize);
    } else if (dumpEnabled) {
        std::printf("  No texture cache needed. %d\n", 0);
    }
    scene->vertices = static_cast<SceneVertex*>(allocate(scene->vertexCount, sizeof(SceneVertex), "vertices", false));
    print_allocated(scene->vertexCount, sizeof(SceneVertex), "vertices");
    scene->faces = nullptr;
    if (scene->faceCount > 0) {
        scene->faces = static_cast<SceneFace*>(allocate(scene->faceCount, sizeof(SceneFace), "faces", true));
        print_allocated(scene->faceCount, sizeof(SceneFace), "faces");
    }
    scene->objects = static_cast<SceneObject*>(allocate(scene->objectCount, sizeof(SceneObject), "objects", true));
    print_allocated(scene->objectCount, sizeof(SceneObject), "objects");
}

static void centre_objects() {
    for (int32_t k = 0; k < scene->objectCount; ++k) {
        SceneObject* object = &scene->objects[k];
        if (object->vertexCount <= 0)
            continue;
        double sumX = 0, sumY = 0, sumZ = 0;
        for (int32_t i = 0; i < object->vertexCount; ++i) {
            sumX += object->vertices[i].x;
            sumY += object->vertices[i].y;
            sumZ += object->vertices[i].z;
        }
        object->posX = float(sumX / object->vertexCount);
        object->posY = float(sumY / object->vertexCount);
        object->posZ = float(sumZ / object->vertexCount);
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
    currentMaterial = namedMaterial = nullptr;
}

static void print_banner() {
    std::printf("Ondrelle 3D Studio scene loader: chunk dump\n");
}

// Runs one pass over the whole file from the working state's start.
static void walk_pass(ChunkFile* file, int32_t length, bool counting) {
    countingPass = counting;
    currentObject = -1;
    currentVertex = 0;
    currentFace = 0;
    vertexBase = 0;
    faceBase = 0;
    listFaces.clear();
    currentMaterial = namedMaterial = materialList;
    chunk_seek(file, 0);
    chunk_walk(file, 0, length);
}

void scene_load(Scene* target, const char* path) {
    if (!res_initialised())
        res_init();
    // A scene names its maps by names of its own: every folder they are looked up in is read
    // once for the whole load, not once a name.
    res_listings_hold();
    ResFile* resource = res_open(path);
    if (!resource) {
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

    ChunkFile whole = {resource, res_size(resource), 0, nullptr, 0, 0, 0};
    ChunkFile* file = &whole;

    scene = target;
    const int32_t length = file->size;   // where a seek to the end would stand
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
    walk_pass(file, length, true);
    traceEnabled = traceWas;
    if (dumpEnabled)
        std::fflush(stdout);

    arrange_texture_cache();
    allocate_scene();

    if (traceEnabled)
        std::printf("\n\nLoad scene\n");
    uint8_t dumpWas = dumpEnabled;
    dumpEnabled = 0;
    walk_pass(file, length, false);
    dumpEnabled = dumpWas;
    if (traceEnabled)
        std::printf("Curobj: %d\nCurface: %d\nCurvert: %d\n", currentObject, currentFace, currentVertex);

    centre_objects();
    keep_material_summary();
    release_materials();
    forget_maps();
    std::free(file->window);
    res_close(resource);
    res_listings_release();
    listFaces.clear();
    listFaces.shrink_to_fit();
    scene = nullptr;
}

void scene_keep_material_summary(bool keep) { keepSummary = keep; }

int32_t scene_material_summary(const SceneMaterialSummary** first) {
    *first = summary.data();
    return int32_t(summary.size());
}
