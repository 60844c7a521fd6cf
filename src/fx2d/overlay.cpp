#include "fx2d/overlay.h"

void overlay_init() {}
void overlay_frame(uint32_t*, int32_t) {}
void overlay_free() {}
