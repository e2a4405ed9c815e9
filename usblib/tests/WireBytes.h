#pragma once
// Byte strings as they go over the wire: little-endian words and concatenation.
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
