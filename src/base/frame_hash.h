#pragma once
// One hash for comparing frames: golden frames in the tests, --hash in the capture.
#include <cstdint>

// FNV-1a over 64-bit words, each word two pixels (the first in its low half); an odd last pixel
// is a word of its own. A word at a time keeps the hash to a small part of a frame's cost.
uint64_t frame_hash(const uint32_t* pixels, int32_t count);
