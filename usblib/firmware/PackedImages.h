#pragma once
// Firmware and FPGA images packed with the library's own byte-oriented Huffman
// code or as a gzip stream, unpacked in memory so that the version text inside
// can be searched. All answer 0 on success; output buffers come from the C heap
// and are released by the caller with free.
//
// Packed layout, numbers most significant byte first: the magic 61 F6 1C 56,
// N (table entries), L (source bytes), N entries in ascending byte value (value,
// code length n, (n + 7) / 8 code bytes, first branch in the lowest bit, 1 =
// right), then the codes of the L bytes packed lowest bit first.

#include <cstdint>
#include <cstdio>

namespace firmware {

constexpr uint32_t kHuffmanMagic = 0x61F61C56;
// The gzip reader's fixed output space.
constexpr unsigned kGunzipCapacity = 50000000;

// 1 for null out-pointers and for an image that is not sound: bad magic, a
// truncated header, table or code stream, a table that is no prefix code, or a
// code that leads where the table defined nothing.
int HuffmanDecodeBuffer(const char* data, unsigned length, char** out, unsigned* outLength);
// 1 for null pointers, an empty source or no memory.
int HuffmanEncodeBuffer(const unsigned char* data, unsigned length, char** out, unsigned* outLength);
// Stream forms of the two; the input of the encoder must be seekable.
int HuffmanDecodeFile(FILE* in, FILE* out);
int HuffmanEncodeFile(FILE* in, FILE* out);

// 0 with what was inflated (a cut stream gives what came before the cut);
// otherwise zlib's error code, no buffer and outLength 0.
int GunzipBuffer(const unsigned char* data, int length, char** out, unsigned* outLength);

} // namespace firmware
