// Placeholder until the scene loader lands; delete with it.
#include "scene3ds/scene.h"
void scene_load(Scene*, const char*) {}
void scene_prepare(Scene*) {}
int32_t scene_find_object(const Scene*, const char*) { return 0; }
void scene_free(Scene*) {}
