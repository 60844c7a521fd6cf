// Operations on a loaded scene: pose reset, object lookup by name, release.
#include <cstdlib>
#include <cstring>

#include "scene3ds/scene.h"

// Resets a scene's camera pose, searches its objects in order and releases its heap arrays.
void scene_prepare(Scene* scene) {
    scene->rotX = scene->rotY = scene->rotZ = 0;
    scene->transX = scene->transY = scene->transZ = 0;
}

int32_t scene_find_object(const Scene* scene, const char* name) {
    // Twelve or more characters in name never match, even when the first twelve agree, because of
    // the strlen test.
    for (int32_t k = 0; k < scene->objectCount; ++k)
        if (std::strncmp(scene->objects[k].name, name, sizeof scene->objects[k].name) == 0 &&
            std::strlen(name) < sizeof scene->objects[k].name)
            return k;
    return 0;
}

void scene_free(Scene* scene) {
    // Nulling each pointer afterwards makes a repeated call harmless, since free accepts null.
    std::free(scene->textureCache);
    std::free(scene->vertices);
    std::free(scene->faces);
    std::free(scene->objects);
    scene->textureCache = nullptr;
    scene->vertices = nullptr;
    scene->faces = nullptr;
    scene->objects = nullptr;
}
