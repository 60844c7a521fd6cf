#pragma once
// Alpha table and the alpha-blended picture blit.
#include <cstdint>

// Builds the 131072-byte blend table. Once, before the music starts.
void alpha_init();
// Blends the w x h picture src (rows of w pixels, alpha in the fourth byte) into dst
// (rows of dstPitch pixels, 320x200 visible) with its centre at (cx, cy).
void alpha_blit(uint32_t* dst, const uint32_t* src, int32_t cx, int32_t cy,
                int32_t w, int32_t h, int32_t dstPitch);
void alpha_free();
