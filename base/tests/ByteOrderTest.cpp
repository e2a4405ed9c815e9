/*
 * Checks reading and writing of records in either byte order, plus the plain swap and block
 * routines. One accessor list serves both directions: Select sets the record address and mode that
 * the accessors share, each accessor then copies between its offset and a variable, and Reset ends
 * the use. A filled sample is written natively, read back, then read again from bytes swapped by
 * hand. The expected bytes assume a little-endian host.
 */
#include "base/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A record with one field of every accessor, and its stored layout (offsets chosen unlike
// the in-memory layout on purpose).
struct Sample {
  char c;
  bool flag;
  uint8_t byte;
  int16_t s;
  uint16_t w;
  int32_t i;
  uint32_t u;
  float f;
  double d;
  // Held as a double in memory but stored as a 4-byte single, so the sample values must be exact
  // in both.
  double narrowed;
  char text[5];
  uint16_t words16[2];
  uint32_t words32[2];
  uint64_t words64[2];
  double narrowedArray[2];
};
// Comes to 72, the end of the last field at 64 + 8. A changed offset in Fields has to be repeated
// here and in SwapStored.
constexpr int kStored = 1 + 1 + 1 + 2 + 2 + 4 + 4 + 4 + 8 + 4 + 5 + 4 + 8 + 16 + 8;

// Moves data out of or into the sample depending on the selected mode, so writing and reading
// cannot disagree about an offset.
void Fields(Sample& r) {
  ByteOrder::Char(0, &r.c);
  ByteOrder::Boolean(1, &r.flag);
  ByteOrder::Byte(2, &r.byte);
  ByteOrder::Short(3, &r.s);
  ByteOrder::Card16(5, &r.w);
  ByteOrder::Int(7, &r.i);
  ByteOrder::Card(11, &r.u);
  ByteOrder::Real(15, &r.f);
  ByteOrder::LongReal(19, &r.d);
  ByteOrder::RealAsLongReal(27, &r.narrowed);
  ByteOrder::Bytes(31, r.text, 5);
  ByteOrder::Words16(36, r.words16, 2);
  ByteOrder::Words32(40, r.words32, 2);
  ByteOrder::Words64(48, r.words64, 2);
  ByteOrder::RealsAsLongReals(64, r.narrowedArray, 2);
}

Sample Filled() {
  Sample r{};
  r.c = 'q';
  r.flag = true;
  r.byte = 0xAB;
  r.s = -12345;
  r.w = 0xBEEF;
  r.i = -987654321;
  r.u = 0xDEADBEEF;
  r.f = 3.25f;
  // Far below the range of a single, so a detour through 4 bytes would turn it into zero.
  r.d = -1.0e-300;
  r.narrowed = 1.5;
  std::memcpy(r.text, "abcd", 5);
  r.words16[0] = 0x0102;
  r.words16[1] = 0x0304;
  r.words32[0] = 0x01020304;
  r.words32[1] = 0xA0B0C0D0;
  r.words64[0] = 0x0102030405060708ull;
  r.words64[1] = 42;
  r.narrowedArray[0] = -2.5;
  r.narrowedArray[1] = 0.125;
  return r;
}

// Compares field by field, since padding between members need not match. Equality is exact because
// no step may round these values.
void ExpectSame(const Sample& a, const Sample& b) {
  EXPECT_EQ(a.c, b.c);
  EXPECT_EQ(a.flag, b.flag);
  EXPECT_EQ(a.byte, b.byte);
  EXPECT_EQ(a.s, b.s);
  EXPECT_EQ(a.w, b.w);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.f, b.f);
  EXPECT_EQ(a.d, b.d);
  EXPECT_EQ(a.narrowed, b.narrowed);
  EXPECT_STREQ(a.text, b.text);
  EXPECT_EQ(0, std::memcmp(a.words16, b.words16, sizeof a.words16));
  EXPECT_EQ(0, std::memcmp(a.words32, b.words32, sizeof a.words32));
  EXPECT_EQ(0, std::memcmp(a.words64, b.words64, sizeof a.words64));
  EXPECT_EQ(a.narrowedArray[0], b.narrowedArray[0]);
  EXPECT_EQ(a.narrowedArray[1], b.narrowedArray[1]);
}

// Byte-swaps each multi-byte field of a stored record, by the layout above.
void SwapStored(uint8_t* p) {
  auto rev = [&](int at, int n) {
    for (int k = 0; k < n / 2; ++k) std::swap(p[at + k], p[at + n - 1 - k]);
  };
  // Array elements are reversed one at a time, 36 and 38 rather than four bytes at 36. Single
  // bytes and the text have no byte order and are left out.
  rev(3, 2); rev(5, 2); rev(7, 4); rev(11, 4); rev(15, 4); rev(19, 8); rev(27, 4);
  rev(36, 2); rev(38, 2); rev(40, 4); rev(44, 4); rev(48, 8); rev(56, 8); rev(64, 4); rev(68, 4);
}

TEST(ByteOrder, RecordWrittenNativeReadsBackNativeAndSwapped) {
  Sample written = Filled();
  uint8_t stored[kStored] = {};
  ByteOrder::Select(stored, ByteOrder::kWriteNative);
  Fields(written);

  // The written bytes are the little-endian forms, e.g. 1.5 as a single real is 00 00 C0 3F.
  const uint8_t narrowed[4] = {0x00, 0x00, 0xC0, 0x3F};
  EXPECT_EQ(0, std::memcmp(stored + 27, narrowed, 4));
  const uint8_t card[4] = {0xEF, 0xBE, 0xAD, 0xDE};
  EXPECT_EQ(0, std::memcmp(stored + 11, card, 4));
  EXPECT_EQ(0, std::memcmp(stored + 31, "abcd", 5));

  Sample native{};
  ByteOrder::Select(stored, ByteOrder::kReadNative);
  Fields(native);
  ExpectSame(written, native);

  SwapStored(stored);
  Sample swapped{};
  ByteOrder::Select(stored, ByteOrder::kReadSwapped);
  Fields(swapped);
  ExpectSame(written, swapped);
  ByteOrder::Reset();
}

TEST(ByteOrder, IntAtOffsetInBothOrders) {
  uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 1, 2};
  int32_t v = 0;
  ByteOrder::Select(bytes, ByteOrder::kReadSwapped);
  // Offset 4 holds 00 00 01 02: high byte first that is 256 + 2 = 258, low byte first 0x02010000 =
  // 33619968.
  ByteOrder::Int(4, &v);
  EXPECT_EQ(258, v);
  ByteOrder::Select(bytes, 7);  // any other mode reads natively
  ByteOrder::Int(4, &v);
  EXPECT_EQ(33619968, v);
  ByteOrder::Reset();
}

TEST(ByteOrder, SwapsOfValuesAndArrays) {
  EXPECT_EQ(0x3412, ByteOrder::Swap16(uint16_t{0x1234}));
  EXPECT_EQ(int16_t{-2}, ByteOrder::Swap16(ByteOrder::Swap16(int16_t{-2})));
  EXPECT_EQ(0x78563412u, ByteOrder::Swap32(0x12345678u));
  EXPECT_EQ(int32_t{-5}, ByteOrder::Swap32(ByteOrder::Swap32(int32_t{-5})));
  EXPECT_EQ(2.5f, ByteOrder::SwapReal32(ByteOrder::SwapReal32(2.5f)));
  EXPECT_EQ(-7.25, ByteOrder::SwapReal64(ByteOrder::SwapReal64(-7.25)));

  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case { int size; uint8_t expect[8]; };
  const Case cases[] = {
      {2, {2, 1, 4, 3, 6, 5, 8, 7}},
      {4, {4, 3, 2, 1, 8, 7, 6, 5}},
      {8, {8, 7, 6, 5, 4, 3, 2, 1}},
      {3, {9, 9, 9, 9, 9, 9, 9, 9}},  // unknown item size: destination untouched
  };
  for (const Case& c : cases) {
    uint8_t dst[8];
    std::memset(dst, 9, sizeof dst);
    // The count is in items, not bytes: 4, 2 and 1 for the known sizes. The fill with 9 shows
    // whether anything was written.
    ByteOrder::SwapArray(c.size, src, dst, 8 / (c.size == 3 ? 1 : c.size));
    EXPECT_EQ(0, std::memcmp(dst, c.expect, 8)) << "item size " << c.size;
  }
  uint8_t inPlace[4] = {1, 2, 3, 4};
  ByteOrder::Swap32Array(inPlace, inPlace, 1);
  EXPECT_EQ(4, inPlace[0]);
  ByteOrder::Swap16Array(nullptr, inPlace, 2);  // ignored
  ByteOrder::Swap16Array(src, inPlace, 0);
  EXPECT_EQ(4, inPlace[0]);
}

TEST(ByteOrder, BlockPrimitives) {
  uint8_t a[6] = {1, 2, 3, 4, 5, 6};
  uint8_t b[6] = {1, 2, 3, 9, 9, 9};
  EXPECT_TRUE(ByteOrder::EqualBytes(a, b, 3));
  EXPECT_FALSE(ByteOrder::EqualBytes(a, b, 4));
  EXPECT_FALSE(ByteOrder::EqualBytes(a, nullptr, 1));
  EXPECT_TRUE(ByteOrder::EqualBytes(a, b, 0));

  // Needs the behaviour of memmove: a plain ascending copy would reread bytes it had already
  // overwritten and give 1 2 1 2 1 2.
  ByteOrder::Move(a, a + 2, 4);  // overlapping
  const uint8_t moved[6] = {1, 2, 1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(a, moved, 6));
  ByteOrder::Move(nullptr, a, 3);
  ByteOrder::Move(a, b, -1);
  EXPECT_EQ(9, b[5]);

  ByteOrder::Fill(b, 2, 0x7F);
  EXPECT_EQ(0x7F, b[1]);
  EXPECT_EQ(3, b[2]);
  ByteOrder::Fill(nullptr, 2, 0);
}

}  // namespace
