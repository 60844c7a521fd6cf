#pragma once
// The in-memory 3D Studio scene: flat arrays of objects, vertices and faces, a texture cache of
// 256-byte rows, and a camera pose that the sprite scenes drive.
#include <cstdint>

// The pitch of the texture cache: texel (s, t) of a face's map is texture[t * 256 + s], and
// textureCacheSize is a whole number of rows.
const int32_t SCENE_CACHE_ROW_BYTES = 256;

struct SceneVertex {
    float x, y, z;      // model coordinates relative to the object's centre
    float tx, ty, tz;   // view space after scene_transform (texture 1-u, 1-v before it)
    int32_t sx, sy;     // screen column and row
};

struct SceneFace {
    int8_t mapType;             // 0 none, 1 texture map, 2 reflection map
    int32_t vertexIndex[3];     // corners A, B, C in Scene.vertices
    SceneVertex* vertex[3];
    uint8_t* texture;           // top-left texel of the map inside textureCache
    int32_t u[3];               // 1/64 texel from the map's left edge
    int32_t v[3];               // 1/64 texel from the map's top row
};

struct SceneObject {
    char name[12];
    int32_t transformCount;
    int32_t vertexCount;
    int32_t faceCount;
    SceneVertex* vertices;
    SceneFace* faces;
    float posX, posY, posZ;     // centre; the object's vertices are relative to it
    float rotX, rotY, rotZ;
};

struct Scene {
    int32_t vertexCount;
    int32_t faceCount;
    int32_t objectCount;
    int32_t materialCount;
    uint8_t* textureCache;
    SceneVertex* vertices;
    SceneFace* faces;
    SceneObject* objects;
    float rotX, rotY, rotZ;
    float transX, transY, transZ;
    int32_t textureCacheSize;
};

// Fills scene from a 3D Studio file; on a missing file or failed allocation prints the
// message and ends the program with status 1.
void scene_load(Scene* scene, const char* path);
// Zeroes the camera pose.
void scene_prepare(Scene* scene);
// Index of the first object named exactly name; 0 when none matches.
int32_t scene_find_object(const Scene* scene, const char* name);
// Releases the four arrays and nulls them; counts and pose stay.
void scene_free(Scene* scene);
