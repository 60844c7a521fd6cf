#pragma once
// The production's soundtrack, composed and synthesised by our own code.
#include <cstdint>
#include <vector>

// The whole module file (Extended Module format, 11 orders of 64 rows at speed 6 and
// 125 BPM, no loop); the same bytes on every call.
std::vector<uint8_t> music_build_module();
