// The 282-byte binary header in front of firmware images, FPGA images and amplifier scale
// tables: file kind, versions, where the data lie, the date of writing and a byte sum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace FileHeader {

constexpr int32_t kSize = 282;
constexpr uint16_t kVersion = 203;

// Where the fields lie in the stored header (little-endian; read and written through the
// byte-order accessors, so the in-memory record below need not match it).
constexpr int32_t kIdentifierAt = 0, kIdentifierSize = 18;
constexpr int32_t kVersionAt = 18, kFormatAt = 20, kOffsetAt = 22, kLengthAt = 26;
constexpr int32_t kDateAt = 30, kDateSize = 12, kSumAt = 276;
static_assert(kDateAt + kDateSize + 234 == kSumAt && kSumAt + 4 + 2 == kSize, "header layout");

struct Record {
  char identifier[kIdentifierSize];
  uint16_t version;
  uint16_t formatCode;
  int32_t offset;
  int32_t length;
  char date[kDateSize];
  uint32_t sum;
};

enum Result : int32_t { kValid = 0, kSizeWrong = 2, kOtherKind = 3, kSumWrong = 4 };

// Fills the first 282 bytes of the buffer (which holds totalLength bytes: header and data)
// and stores the byte sum of the whole buffer. False when totalLength is below 282 or the
// lengths are negative.
bool Write(const char* identifier, uint8_t* buffer, int32_t dataLength, int32_t totalLength,
           uint16_t formatCode);

// Checks a buffer of bufferLength bytes that begins with a header. date receives the date
// text (at most dateHigh characters; empty when malformed). The byte sum is tested only
// while DateCheck's checksum switch is on; the sum field in the buffer is then set to 0 for
// the comparison.
int32_t Check(uint8_t* buffer, int32_t bufferLength, const char* expectedIdentifier, char* date,
              int32_t dateHigh, int32_t& offset, int32_t& dataLength, uint16_t& formatCode,
              bool& swapped);

uint32_t Sum(const uint8_t* buffer, int32_t length);

void InitModule();

}  // namespace FileHeader
