#pragma once
// Writes packed data files ("WPAK") in memory, for the pack command and the asset builder.
#include <cstdint>
#include <string>
#include <vector>

struct PackEntry {
    std::string name;           // resource name as the system asks for it ("gfx\\voxel.tga")
    std::vector<uint8_t> data;
};

// The whole packed file: header, tables (scrambled with the seed when it is positive) and the
// entries' bytes after the tables in the given order. Leaves the shared generator's state as it
// found it. Empty when the entries cannot be stored: none at all, a name empty or of 40
// characters or more, or more than 2 GB in all.
std::vector<uint8_t> pack_build(const std::vector<PackEntry>& entries, int32_t seed);
