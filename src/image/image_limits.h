#pragma once
// The largest picture that any loader accepts. No asset of the production comes near these caps
// (its pictures are at most 320 x 200, its maps 256 x 256); a header that claims more is refused
// before anything is allocated for it. Other modules that size buffers from a picture's header
// (the scene loader's texture maps) hold them to the same caps.
#include <cstdint>

#ifdef ONDRELLE_FUZZ_LIMITS
// The fuzz builds take smaller caps, still far above every asset of the production: a header of
// a few bytes may claim a picture as large as the caps allow, and at the release's caps decoding
// it takes a sanitized build hundreds of milliseconds, where the fuzzers should try thousands of
// inputs a second.
constexpr int IMAGE_SIDE_MAX = 4096;
const int64_t IMAGE_PIXELS_MAX = int64_t(1) << 20;
#else
constexpr int IMAGE_SIDE_MAX = 16384;
const int64_t IMAGE_PIXELS_MAX = int64_t(64) << 20;
#endif

// True when both sides are positive, neither exceeds IMAGE_SIDE_MAX and their product does not
// exceed IMAGE_PIXELS_MAX.
bool image_size_allowed(int64_t width, int64_t height);
