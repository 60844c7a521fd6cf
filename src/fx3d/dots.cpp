#include "fx3d/dots.h"

void dots_init() {}
void dots_frame(uint32_t*, int32_t, int32_t) {}
void dots_free() {}
