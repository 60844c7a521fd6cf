#pragma once
// Little-endian fields of the file formats, read and written a byte at a time so that no file
// layout is ever cast onto a record.
#include <cstdint>
#include <vector>

inline uint16_t get16le(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }
inline uint32_t get32le(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

inline void put16le(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}
inline void put32le(uint8_t* bytes, uint32_t value) {
    put16le(bytes, value);
    put16le(bytes + 2, value >> 16);
}

// Appending forms, for writers that build a file in a byte vector.
inline void append16le(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
inline void append32le(std::vector<uint8_t>& out, uint32_t value) {
    append16le(out, value);
    append16le(out, value >> 16);
}
