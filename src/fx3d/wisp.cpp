#include "fx3d/wisp.h"

void wisp_init() {}
void wisp_frame(uint32_t*, int32_t, int32_t) {}
void wisp_free() {}
