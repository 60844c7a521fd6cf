#include "voxel/voxel.h"

void voxel_init() {}
void voxel_frame(uint32_t*, int32_t) {}
void voxel_free() {}
