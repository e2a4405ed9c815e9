#pragma once
// Blowfish block cipher on a keyed state supplied by the caller. Blocks of the
// enciphered files are two 32-bit words stored little-endian: bytes 0..3 are
// the left half, bytes 4..7 the right half.
#include <cstddef>
#include <cstdint>

namespace Blowfish {

// The keyed state in its usual layout: the P-array followed by the four S-boxes.
struct Context {
    uint32_t P[18];
    uint32_t S[4][256];
};
static_assert(sizeof(Context) == (18 + 4 * 256) * 4, "Context must hold 1042 words");

void EncipherWords(const Context& ctx, uint32_t& left, uint32_t& right);
void DecipherWords(const Context& ctx, uint32_t& left, uint32_t& right);

// En- or deciphers the n / 8 complete blocks at the start of buf in place;
// trailing bytes are left untouched.
void EncipherBlocks(const Context& ctx, unsigned char* buf, size_t n);
void DecipherBlocks(const Context& ctx, unsigned char* buf, size_t n);

}  // namespace Blowfish
