#include "main/reveal.h"

void reveal_init() {}
void reveal_step(uint32_t*, int32_t, int32_t, const Image*, const Image*) {}
