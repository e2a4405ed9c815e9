/*
 * Builds and verifies the 282-byte header in front of a data block. One field list moves the
 * record between memory and the buffer in whichever direction was selected beforehand, so writing
 * and checking share one layout. The selected buffer is state held by ByteOrder, so each use
 * selects, runs the list and resets.
 */
#include "base/FileHeader.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/ArrayPrims.h"
#include "base/ByteOrder.h"
#include "base/DateCheck.h"

namespace FileHeader {
namespace {

bool g_initialised = false;

// Today as "16-Dec-2026".
void Today(char* out, size_t n) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  std::snprintf(out, n, "%02d-%s-%04d", t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900);
}

// Field list of the header: offsets into the stored record.
void Fields(Record& r) {
  ByteOrder::Bytes(kIdentifierAt, r.identifier, kIdentifierSize);
  ByteOrder::Word(kVersionAt, &r.version);
  ByteOrder::Word(kFormatAt, &r.formatCode);
  ByteOrder::Int(kOffsetAt, &r.offset);
  ByteOrder::Int(kLengthAt, &r.length);
  ByteOrder::Bytes(kDateAt, r.date, kDateSize);
  ByteOrder::Card(kSumAt, &r.sum);
}

}  // namespace

uint32_t Sum(const uint8_t* buffer, int32_t length) { return ::SumBytes(buffer, length); }

bool Write(const char* identifier, uint8_t* buffer, int32_t dataLength, int32_t totalLength,
           uint16_t formatCode) {
  if (!buffer || totalLength < kSize || dataLength < 0) return false;
  Record r{};
  // An identifier of 18 characters or more fills the field without a NUL; a shorter one is padded
  // by the zeroed record.
  if (identifier) std::memcpy(r.identifier, identifier, strnlen(identifier, sizeof r.identifier));
  r.version = kVersion;
  r.formatCode = formatCode;
  r.offset = kSize;
  r.length = dataLength;
  char date[16];
  Today(date, sizeof date);
  std::memcpy(r.date, date, strnlen(date, sizeof r.date));
  std::memset(buffer, 0, kSize);
  ByteOrder::Select(buffer, ByteOrder::kWriteNative);
  Fields(r);
  // The sum is taken while its own field still holds 0 and is stored afterwards. Check clears the
  // field again to repeat the same sum.
  r.sum = Sum(buffer, totalLength);
  ByteOrder::Card(kSumAt, &r.sum);
  ByteOrder::Reset();
  return true;
}

int32_t Check(uint8_t* buffer, int32_t bufferLength, const char* expectedIdentifier, char* date,
              int32_t dateHigh, int32_t& offset, int32_t& dataLength, uint16_t& formatCode,
              bool& swapped) {
  formatCode = 0;
  offset = 0;
  dataLength = 0;
  swapped = false;
  if (date && dateHigh >= 0) date[0] = '\0';
  // The header must be there before any of it is read.
  if (!buffer || bufferLength < kSize) return kSizeWrong;
  uint16_t nativeVersion = 0;
  std::memcpy(&nativeVersion, buffer + kVersionAt, 2);
  // Version 203 is 0x00CB; read in the other byte order it appears as 0xCB00, or 51968, which is
  // above the limit.
  swapped = nativeVersion >= 512;
  Record r{};
  ByteOrder::Select(buffer, swapped ? ByteOrder::kReadSwapped : ByteOrder::kReadNative);
  Fields(r);
  ByteOrder::Reset();
  if (date && dateHigh >= 0) {
    char text[13] = {};
    std::memcpy(text, r.date, sizeof r.date);
    const size_t n = std::strlen(text);
    if (n > 6 && text[2] == '-' && text[6] == '-') {
      // dateHigh is the last index of date. For 11 characters of text, dateHigh 11 leaves room for
      // the NUL, while dateHigh 10 fills the array without one.
      const size_t keep = n < static_cast<size_t>(dateHigh) + 1 ? n : static_cast<size_t>(dateHigh) + 1;
      std::memcpy(date, text, keep);
      if (keep <= static_cast<size_t>(dateHigh)) date[keep] = '\0';
    }
  }
  offset = r.offset;
  dataLength = r.length;
  formatCode = r.formatCode;
  // The 64-bit addition keeps two large values from a damaged header from overflowing. The outputs
  // are already set here, even when the result is not kValid.
  if (r.offset < kSize || r.length < 0 || int64_t{r.offset} + r.length > bufferLength)
    return kSizeWrong;
  if (std::strncmp(expectedIdentifier ? expectedIdentifier : "", r.identifier, kIdentifierSize) != 0)
    return kOtherKind;
  // Headers with a version below 203 pass without a sum test.
  if (DateCheck::ChecksumCheck() && r.version >= kVersion) {
    std::memset(buffer + kSumAt, 0, 4);
    if (Sum(buffer, bufferLength) != r.sum) return kSumWrong;
  }
  return kValid;
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
  ByteOrder::InitModule();
  DateCheck::InitModule();
}

}  // namespace FileHeader
