/*
 * Tests the writing and checking of a 282-byte file header on images in memory. Build turns a
 * Layout into a whole image, CheckBuffer runs it through FileHeader::Check, and the tests compare
 * the answer code and the numbers read back. As Build does not use FileHeader::Write, a mistake in
 * one of the two is not hidden by the other. The sum check hangs on a module-wide switch, which
 * the fixture turns on before a test and resets after it.
 */
#include "base/FileHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/DateCheck.h"

namespace {

// An independent writer of the documented 282-byte layout.
struct Layout {
  std::string id = "FPGA-IMAGE";
  uint16_t version = 203;
  uint16_t format = 7;
  int32_t offset = 282;
  int32_t length = 100;
  std::string date = "16-Dec-2026";
  bool bigEndian = false;
  bool withSum = true;
};

// Stores the low n bytes of v: 203 in two bytes becomes CB 00, or 00 CB when big is set. The
// vector must already reach at + n, as [] does not check.
void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n, bool big) {
  for (int k = 0; k < n; ++k) b[at + (big ? n - 1 - k : k)] = static_cast<uint8_t>(v >> (8 * k));
}

std::vector<uint8_t> Build(const Layout& l, size_t total) {
  std::vector<uint8_t> b(total, 0);
  for (size_t k = 282; k < total; ++k) b[k] = static_cast<uint8_t>(k * 7);
  std::memcpy(b.data(), l.id.data(), l.id.size());
  Put(b, 18, l.version, 2, l.bigEndian);
  Put(b, 20, l.format, 2, l.bigEndian);
  Put(b, 22, static_cast<uint32_t>(l.offset), 4, l.bigEndian);
  Put(b, 26, static_cast<uint32_t>(l.length), 4, l.bigEndian);
  std::memcpy(b.data() + 30, l.date.data(), l.date.size());
  if (l.withSum) {
    // Summed while bytes 276 to 279 are still zero, so the sum does not count itself; a byte
    // changed after this makes it wrong.
    uint32_t sum = 0;
    for (uint8_t x : b) sum += x;
    Put(b, 276, sum, 4, l.bigEndian);
  }
  return b;
}

struct Checked {
  int32_t result;
  char date[13];
  int32_t offset, length;
  uint16_t format;
  bool swapped;
};

// Takes a copy, so the caller's image stays as it was. A negative length stands for the whole
// buffer; a smaller one plays a cut file.
Checked CheckBuffer(std::vector<uint8_t> b, const char* id = "FPGA-IMAGE", int32_t length = -1) {
  Checked c{};
  c.result = FileHeader::Check(b.data(), length < 0 ? static_cast<int32_t>(b.size()) : length, id,
                               c.date, 12, c.offset, c.length, c.format, c.swapped);
  return c;
}

class FileHeaders : public ::testing::Test {
 protected:
  // The sum check has one switch, the date-check module's.
  void SetUp() override { DateCheck::SetChecksumCheck(true); }
  void TearDown() override { DateCheck::ResetModule(); }
};

TEST_F(FileHeaders, WriteFillsTheDocumentedLayout) {
  // The 0xAA fill exposes a header byte that Write leaves unset, and gives the 50 data bytes a
  // share in the sum.
  std::vector<uint8_t> b(282 + 50, 0xAA);
  ASSERT_TRUE(FileHeader::Write("SCALE", b.data(), 50, static_cast<int32_t>(b.size()), 3));
  EXPECT_EQ(0, std::memcmp(b.data(), "SCALE\0\0\0", 8));
  EXPECT_EQ(203, b[18] | b[19] << 8);
  EXPECT_EQ(3, b[20] | b[21] << 8);
  EXPECT_EQ(282, b[22] | b[23] << 8 | b[24] << 16 | b[25] << 24);
  EXPECT_EQ(50, b[26] | b[27] << 8);
  const std::string date(reinterpret_cast<const char*>(b.data() + 30));
  ASSERT_EQ(11u, date.size());
  // The day is not known here, so only the length and both hyphens are checked.
  EXPECT_EQ('-', date[2]);
  EXPECT_EQ('-', date[6]);
  for (size_t k = 42; k < 276; ++k) ASSERT_EQ(0, b[k]) << k;
  EXPECT_EQ(0, b[280] | b[281]);
  uint32_t sum = 0;
  for (size_t k = 0; k < b.size(); ++k) sum += k >= 276 && k < 280 ? 0 : b[k];
  EXPECT_EQ(sum, uint32_t(b[276] | b[277] << 8 | b[278] << 16 | uint32_t(b[279]) << 24));

  const Checked c = CheckBuffer(b, "SCALE");
  EXPECT_EQ(0, c.result);
  EXPECT_FALSE(c.swapped);
  EXPECT_EQ(3, c.format);
  EXPECT_EQ(50, c.length);
  EXPECT_STREQ(date.c_str(), c.date);

  std::vector<uint8_t> small(281);
  EXPECT_FALSE(FileHeader::Write("X", small.data(), 0, 281, 0));
}

TEST_F(FileHeaders, CheckAnswers) {
  struct Case {
    const char* what;
    Layout layout;
    int32_t bufferLength;  // -1: the whole buffer
    const char* expectedId;
    bool sumCheck;
    int32_t result;
  };
  Layout wrongSum;
  wrongSum.withSum = false;
  // Copied from wrongSum, so its sum is missing too and only the version 202 lets it pass.
  Layout oldVersion = wrongSum;
  oldVersion.version = 202;
  Layout negative;
  negative.length = -1;
  Layout hugeOffset;
  // Adding the length 100 to this in 32 bits would overflow and could look like a small end.
  hugeOffset.offset = 0x7FFFFFFF;
  Layout wraps;
  wraps.offset = 282;
  wraps.length = 0x7FFFFFF0;
  Layout lowOffset;
  // 281 + 100 = 381 fits into the 382 bytes, so the answer 2 comes from the offset alone.
  lowOffset.offset = 281;
  const Case cases[] = {
      {"valid", Layout{}, -1, "FPGA-IMAGE", true, 0},
      {"one byte short of offset + length", Layout{}, 381, "FPGA-IMAGE", true, 2},
      {"shorter than a header", Layout{}, 281, "FPGA-IMAGE", true, 2},
      {"negative length", negative, -1, "FPGA-IMAGE", true, 2},
      {"offset near 2^31", hugeOffset, -1, "FPGA-IMAGE", true, 2},
      {"length near 2^31", wraps, -1, "FPGA-IMAGE", true, 2},
      {"offset inside the header", lowOffset, -1, "FPGA-IMAGE", true, 2},
      {"other file kind", Layout{}, -1, "FIRMWARE", true, 3},
      {"kind is a prefix", Layout{}, -1, "FPGA", true, 3},
      {"sum wrong", wrongSum, -1, "FPGA-IMAGE", true, 4},
      {"sum not checked", wrongSum, -1, "FPGA-IMAGE", false, 0},
      {"old version has no sum", oldVersion, -1, "FPGA-IMAGE", true, 0},
  };
  for (const Case& c : cases) {
    DateCheck::SetChecksumCheck(c.sumCheck);
    EXPECT_EQ(c.result, CheckBuffer(Build(c.layout, 382), c.expectedId, c.bufferLength).result) << c.what;
  }
  uint16_t format;
  int32_t offset, length;
  bool swapped;
  EXPECT_EQ(2, FileHeader::Check(nullptr, 500, "X", nullptr, 0, offset, length, format, swapped));
}

TEST_F(FileHeaders, SwappedHeaderReadsTheSameNumbers) {
  // Unswapped, the offset 282 (bytes 00 00 01 1A) would read as 0x1A010000, far past the buffer.
  Layout big;
  big.bigEndian = true;
  const Checked c = CheckBuffer(Build(big, 382));
  EXPECT_EQ(0, c.result);
  EXPECT_TRUE(c.swapped);
  EXPECT_EQ(282, c.offset);
  EXPECT_EQ(100, c.length);
  EXPECT_EQ(7, c.format);
  EXPECT_STREQ("16-Dec-2026", c.date);
}

TEST_F(FileHeaders, MalformedDateIsReturnedEmpty) {
  Layout l;
  l.date = "2026/12/16";
  EXPECT_STREQ("", CheckBuffer(Build(l, 382)).date);
}

TEST_F(FileHeaders, MutatedFilesAreRefused) {
  const std::vector<uint8_t> good = Build(Layout{}, 382);
  std::mt19937 random(1234);
  for (int k = 0; k < 400; ++k) {
    std::vector<uint8_t> bad = good;
    const size_t at = random() % bad.size();
    // XOR with 1 to 255 is sure to change the byte, and one changed byte always shifts the sum or
    // its stored value.
    bad[at] = static_cast<uint8_t>(bad[at] ^ (1 + random() % 255));
    const int32_t r = CheckBuffer(bad).result;
    // A changed version below 203 says "no sum" and may pass: that is the format's rule.
    if (at == 18 || at == 19) continue;
    EXPECT_NE(0, r) << "flip at " << at;
  }
  for (size_t len = 0; len < good.size(); len += 1 + random() % 17) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
    EXPECT_EQ(2, CheckBuffer(cut).result) << "cut at " << len;
  }
}

}  // namespace
