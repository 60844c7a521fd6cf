// Placeholder until the picture loaders land; delete with them.
#include "image/image.h"
void image_free(Image*) {}
void load_tga(const char*, Image*) {}
void load_pcx(const char*, Image*) {}
void load_pcx_size(const char*, Image*) {}
void load_pcx_raw(uint8_t*, const char*, int32_t) {}
void load_jpeg(const char*, Image*) {}
