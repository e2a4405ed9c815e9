#pragma once
// What a firmware or FPGA image file says about itself, found in its bytes
// alone: the version text behind its marker, the user code of a bitstream, the
// fields of a USB controller boot image. Every reader stays inside the bytes it
// is given and answers "not found" for data too short for what it reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace firmware {

// Major number in bits 16..31, minor in bits 0..15; 0 is unknown.
// "2.15" gives 0x0002000F; a text without '.' gives 0.
uint32_t VersionFromText(const std::string& text);
// An FPGA user code as a version: major from bits 8..15, minor from bits 0..7.
uint32_t VersionFromUserCode(uint32_t userCode);

// The digits and dots between a version marker ("(>)" in 8-bit or 16-bit
// characters) and the next '('; empty when none. markerPosition, when given,
// receives the offset of the last marker recognised.
std::string FindVersionMarker(const uint8_t* data, size_t length, unsigned* markerPosition);
// The same bytes with every whole 4-byte group reversed; a tail of 1 to 3
// bytes stays as it is.
std::vector<uint8_t> ReverseWords(const uint8_t* data, size_t length);
// The zero-terminated text of at most 18 characters that ends the data; empty
// when the data do not end with its 0 byte.
std::string TrailingText(const uint8_t* data, size_t length);
// The version text of an unpacked image: behind its marker, behind its marker
// in byte-reversed words, else the trailing text.
std::string VersionTextOfImage(const uint8_t* data, size_t length, unsigned* markerPosition);

// The hexadecimal user code of a byte-code file's "USERCODE" note.
bool FindJbcUserCode(const uint8_t* data, size_t length, uint32_t& userCode);
// The hexadecimal number behind the first "UserID=".
bool FindXilinxUserCode(const uint8_t* data, size_t length, uint32_t& userCode);

// Offset of the ECP5 preamble FF FF BD B3 FF FF FF FF; length when absent.
size_t FindEcp5Header(const uint8_t* data, size_t length);
// What a scan of a bitstream in pieces carries from one piece to the next.
struct Ecp5Scan {
    unsigned frameBits = 0;
    unsigned paddings = 0;
};
// Scans the command chain from the start of the data: -1 with the user code
// found, 0 for what is no valid bitstream, otherwise the offset of the next
// command, where the scan goes on in the next piece (with the same state).
int64_t ScanEcp5UserCode(const uint8_t* data, size_t length, uint32_t& userCode, Ecp5Scan* state = nullptr);

// The checksum behind the end section of a USB controller boot image; 0 when
// not found or after ten data sections.
uint32_t Fx3Checksum(const uint8_t* data, size_t length);
// The second data word of the section loaded at 0x40037E00; 0 when not found.
uint32_t Fx3DeviceId(const uint8_t* data, size_t length);

// The version record of an Intel HEX image: kind 1 at 0x200000, 2 at 0x400000,
// 3 at 0x1FC02FE0; false (version 0, kind 0) for none and for a damaged file.
bool HexFileVersion(const std::string& fileName, uint32_t& version, int& kind, int& recordCount);

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& fileName, std::vector<uint8_t>& bytes);

} // namespace firmware
