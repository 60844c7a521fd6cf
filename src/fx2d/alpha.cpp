#include "fx2d/alpha.h"

void alpha_init() {}
void alpha_blit(uint32_t*, const uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void alpha_free() {}
