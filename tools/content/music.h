#pragma once
// The production's soundtrack, composed and synthesised by our own code.
#include <cstdint>
#include <vector>

// The whole module file (Extended Module format at speed 6 and 125 BPM: 10 orders of 64
// rows and an ending order of 32, no loop); the same bytes on every call.
std::vector<uint8_t> music_build_module();
