#pragma once
// Putting a writer's bytes on disk.
#include <cstdint>
#include <string>
#include <vector>

// Writes bytes to a host file, replacing it; false on any failure.
bool file_write_bytes(const char* path, const std::vector<uint8_t>& bytes);

// Replaces a regular file whole through a temporary beside it, so that a failed run leaves the
// old one and a reader never sees half a file; anything else (a pipe, /dev/stdout) is written
// as it is. False, with errno telling why, when the bytes are not all written.
bool file_replace_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
