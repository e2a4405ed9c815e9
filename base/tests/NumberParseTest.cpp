/*
 * Checks the readers that turn text into real, integer, hexadecimal and bit values, both on whole
 * texts and at a position inside a bounded array. The TextTo and Read functions without a position
 * return -1 for success or the index where reading stopped, while the At readers and ReadLongInt
 * return a bool and move the position they are given. Tables fix the accepted forms and the
 * overflow limits, a round trip feeds the output of the Decode formatters back in, and random
 * bytes without a NUL probe the bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <memory>

#include "base/DateTime.h"
#include "base/Decode.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"

namespace {

// The two results differ when something follows the number: TextToReal accepts "12xyz" with -1,
// whereas TextToRealAll returns 2, the index of the 'x'.
struct RealCase {
  QByteArray text;
  double value;
  int32_t result;     // TextToReal
  int32_t resultAll;  // TextToRealAll
};

TEST(NumberParse, TextToRealForms) {
  // A missing mantissa before an exponent counts as 1, so "E3" is 1000, and a comma works as the
  // decimal point. One blank may stand between number and prefix letter. In "12abc" the 'a' is
  // consumed as a prefix, so the full reader stops at index 3, the 'b'.
  const RealCase cases[] = {
      {"  -12.5e-3 ", -0.0125, -1, -1},
      {"2,5", 2.5, -1, -1},
      {".5", 0.5, -1, -1},
      {"E3", 1000, -1, -1},
      {"-E2", -100, -1, -1},
      {".5E3", 500, -1, -1},
      {"+ 7", 7, -1, -1},
      {"0007", 7, -1, -1},
      {"0", 0, -1, -1},
      {"-", 0, 1, 1},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"10 k", 10000, -1, -1},
      {"10k", 10000, -1, -1},
      {"2.5k", 2500, -1, -1},
      {"10 m", 0.01, -1, -1},
      {"10 M", 1e7, -1, -1},
      {"10 u", 1e-5, -1, -1},
      {"10 \xC2\xB5", 1e-5, -1, -1},  // both bytes of the UTF-8 micro sign
      {"10 \xB5", 1e-5, -1, -1},      // the micro byte the formatters write
      {"3 p", 3e-12, -1, -1},
      {"1 E", 1e18, -1, -1},
      {"10  x", 10, -1, 4},           // second blank is the prefix of power 0
      {"10 x", 10, -1, 3},
      {"1e400", 0, 5, 5},             // range error
      {"12xyz", 12, -1, 2},
      {"12abc", 12e-18, -1, 3},         // a is the atto prefix
  };
  for (const RealCase& c : cases) {
    // The odd start value exposes a reader that returns without storing a result; rows that fail
    // expect 0, not -99.
    double v = -99;
    EXPECT_EQ(TextToReal(c.text, &v), c.result) << c.text.constData();
    EXPECT_DOUBLE_EQ(v, c.value) << c.text.constData();
    v = -99;
    EXPECT_EQ(TextToRealAll(c.text, &v), c.resultAll) << c.text.constData();
  }
  double v;
  EXPECT_EQ(TextToReal("10 m", &v), -1);
  // The table compares with EXPECT_DOUBLE_EQ, which tolerates a few units in the last place; this
  // check is exact.
  EXPECT_EQ(v, 0.01);  // one rounding step: exactly the double nearest 0.01
}

TEST(NumberParse, ArrayReadersStayInsideTheirBound) {
  double v = 0;
  EXPECT_EQ(ReadReal("1.5 k", &v), -1);
  EXPECT_EQ(v, 1500);
  EXPECT_EQ(ReadRealAll("1.5 kV", &v), 5);

  const char line[] = "U= 12.5 mV, 3";
  // Index 2 is the blank after "U=". The position is both input and output, so it is set again
  // before the second reader starts at the same place.
  int32_t pos = 2;
  ASSERT_TRUE(ReadRealAt(line, int32_t(sizeof line), &pos, &v));
  EXPECT_DOUBLE_EQ(v, 0.0125);
  EXPECT_EQ(pos, 9);  // past the prefix letter
  pos = 2;
  ASSERT_TRUE(ReadRealPlainAt(line, int32_t(sizeof line), &pos, &v));
  EXPECT_EQ(v, 12.5);
  EXPECT_EQ(pos, 8);  // trailing blank consumed, 'm' left

  // Digits run to the end of the array without a NUL: reading stops at the bound.
  const char noNul[4] = {'1', '2', '3', '4'};
  pos = 0;
  // The bound of 3 hides the '4', so the value is 123 and the position ends at the bound itself.
  ASSERT_TRUE(ReadRealPlainAt(noNul, 3, &pos, &v));
  EXPECT_EQ(v, 123);
  EXPECT_EQ(pos, 3);
  int32_t iv = 0;
  EXPECT_EQ(ReadInt(noNul, 2, &iv), -1);
  EXPECT_EQ(iv, 12);
}

TEST(NumberParse, IntegerReadersOverflowLimits) {
  const struct {
    const char* text;
    int32_t value;
    int32_t result;
  } ints[] = {
      {"2147483639", 2147483639, -1},
      {"2147483640", 2147483647, 9},  // index of its last digit
      {"-2147483639", -2147483639, -1},
      {"-2147483640", INT32_MIN, 10},
      {" 12abc", 12, -1},
      {"+ 5", 5, -1},
      {"abc", 0, 0},
      {"-", 0, 1},
  };
  for (const auto& c : ints) {
    int32_t v = -99;
    EXPECT_EQ(TextToInt(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }

  const struct {
    const char* text;
    bool ok;
    int64_t value;
    // Unsigned readers keep the digits read before the refused one: "65530" leaves 6553 and
    // position 4. Signed ones go to the end of their range. ReadLongInt refuses at the same point
    // as the 32-bit unsigned reader, yet stores the 64-bit limits.
    int32_t pos;
  } card16[] = {{"65529", true, 65529, 5},  {"65530", false, 6553, 4}, {"-5", false, 0, 1},
                {" +12,", true, 12, 4},     {"x", false, 0, 0}},
    card32[] = {{"4294967289", true, 4294967289LL, 10}, {"4294967290", false, 429496729, 9}},
    short16[] = {{"32759", true, 32759, 5}, {"32760", false, 32767, 4},
                 {"-32760", false, -32768, 5}, {"-12", true, -12, 3}},
    int32[] = {{"-2147483639", true, -2147483639LL, 11}, {"2147483640", false, 2147483647, 9}},
    long64[] = {{"4294967289", true, 4294967289LL, 10},
                {"-4294967289", true, -4294967289LL, 11},
                {"4294967290", false, INT64_MAX, 9},
                {"-4294967290", false, INT64_MIN, 10}};
  for (const auto& c : card16) {
    int32_t pos = 0;
    uint16_t v = 99;
    // The bound of 16 is larger than any of these literals, so it is the NUL that has to end the
    // reading.
    EXPECT_EQ(ReadCard16At(c.text, 16, &pos, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(pos, c.pos) << c.text;
  }
  for (const auto& c : card32) {
    int32_t pos = 0;
    uint32_t v = 99;
    uint64_t v64 = 99;
    EXPECT_EQ(ReadCardAt(c.text, 16, &pos, &v), c.ok) << c.text;
    EXPECT_EQ(v, uint32_t(c.value)) << c.text;
    EXPECT_EQ(pos, c.pos) << c.text;
    pos = 0;
    // The 64-bit reader runs on the same rows, which fixes its limit at that of the 32-bit one.
    EXPECT_EQ(ReadCard64At(c.text, 16, &pos, &v64), c.ok) << c.text;
    EXPECT_EQ(v64, uint64_t(c.value)) << c.text;
  }
  for (const auto& c : short16) {
    int32_t pos = 0;
    int16_t v = 99;
    EXPECT_EQ(ReadShortAt(c.text, 16, &pos, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(pos, c.pos) << c.text;
  }
  for (const auto& c : int32) {
    int32_t pos = 0, v = 99;
    EXPECT_EQ(ReadIntAt(c.text, 16, &pos, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  for (const auto& c : long64) {
    int32_t pos = 0;
    int64_t v = 99;
    EXPECT_EQ(ReadLongInt(c.text, 16, &pos, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(NumberParse, HexAndBits) {
  const struct {
    const char* text;
    uint32_t value;
    int32_t result;
  } hex[] = {{" 1aF", 0x1AF, -1},      {"FFFFFFFF", 0xFFFFFFFF, -1}, {"123456789", 0xFFFFFFFF, 8},
             {"12G", 0x12, 2},         {"   ", 0, -1},               {"", 0, -1}};
  for (const auto& c : hex) {
    uint32_t v = 99;
    EXPECT_EQ(TextToHex(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  const struct {
    const char* text;
    uint16_t value;
    int32_t result;
  } bits[] = {{"101,", 5, -1},  {"1012", 5, 3}, {" 11 ", 3, -1}, {"", 0, 0},
              {"11111111111111110", 0xFFFF, -1}};  // the first 16 digits count
  for (const auto& c : bits) {
    uint16_t v = 99;
    EXPECT_EQ(TextToBits(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int32_t pos = 2;
  uint16_t v = 0;
  EXPECT_TRUE(ReadBitsAt("b=1100 x", 8, &pos, &v));
  EXPECT_EQ(v, 12);
  EXPECT_EQ(pos, 6);
}

// What the formatters write, the reader reads back (to the digits shown).
TEST(NumberParse, ReadsWhatTheFormattersWrite) {
  // The constant seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> mant(-9.99, 9.99);
  std::uniform_int_distribution<int> expo(-18, 20);
  for (int i = 0; i < 500; ++i) {
    const double x = mant(rng) * std::pow(10.0, expo(rng));
    const QByteArray eng = Decode::engineering(x, 8, true);  // four significant digits
    double back = 0;
    // An ASSERT is used because `back` is worth comparing only after the reader has consumed the
    // whole text, prefix letter included.
    ASSERT_EQ(TextToRealAll(eng, &back), -1) << eng.constData();
    // Four significant digits are off by at most 5 in 10000, which stays below this tolerance.
    EXPECT_NEAR(back, x, std::fabs(x) * 1e-3) << eng.constData();
    const QByteArray sci = Decode::scientific(x, 12);
    ASSERT_EQ(TextToRealAll(sci, &back), -1) << sci.constData();
    EXPECT_NEAR(back, x, std::fabs(x) * 1e-4) << sci.constData();
  }
}

}  // namespace

namespace {

// Random bytes from a fixed seed through every reader, in arrays without a
// NUL: no reader may look past its bound (the sanitizer build checks the
// reads), positions stay inside the text, and failures give value 0.
TEST(NumberParse, RandomTextsStayInsideTheirArrays) {
  std::mt19937 rng(20261216);
  const char alphabet[] = "0123456789+-., eEkmuMGaxb\xB5\xC2/:";
  // The size of `alphabet` includes its closing NUL, so the last index allowed is two less and no
  // NUL gets into the text.
  std::uniform_int_distribution<int> pick(0, int(sizeof alphabet) - 2);
  std::uniform_int_distribution<int> len(1, 24);
  for (int i = 0; i < 3000; ++i) {
    const int n = len(rng);
    std::unique_ptr<char[]> buf(new char[size_t(n)]);  // exactly n bytes: the sanitizer sees overreads
    for (int k = 0; k < n; ++k) buf[size_t(k)] = alphabet[pick(rng)];
    const std::string shown(buf.get(), size_t(n));

    // Starting from 1 proves that a failed read really stores 0.
    double d = 1;
    int32_t pos = 0;
    const bool ok = ReadRealAt(buf.get(), n, &pos, &d);
    EXPECT_LE(pos, n) << shown;
    if (!ok) {
      EXPECT_EQ(d, 0.0) << shown;
    }
    pos = n + 3;  // a start beyond the text reads nothing
    EXPECT_FALSE(ReadRealPlainAt(buf.get(), n, &pos, &d));
    int32_t iv = 0;
    const int32_t r = ReadInt(buf.get(), n, &iv);
    EXPECT_TRUE(r == -1 || (r >= 0 && r <= n)) << shown;
    uint16_t bits = 0;
    const int32_t rb = ReadBits(buf.get(), n, &bits);
    EXPECT_TRUE(rb == -1 || (rb >= 0 && rb <= n)) << shown;
    for (auto reader : {0, 1, 2, 3, 4}) {
      // Each reader starts afresh at the beginning. Only the position is checked, since random
      // text has no expected value.
      pos = 0;
      uint32_t u = 0;
      int64_t l = 0;
      int16_t s = 0;
      switch (reader) {
        case 0: ReadCardAt(buf.get(), n, &pos, &u); break;
        case 1: ReadLongInt(buf.get(), n, &pos, &l); break;
        case 2: ReadShortAt(buf.get(), n, &pos, &s); break;
        case 3: ReadBitsAt(buf.get(), n, &pos, &bits); break;
        default: ReadIntAt(buf.get(), n, &pos, &iv); break;
      }
      EXPECT_LE(pos, n) << shown;
    }
    // The result is ignored; the call just has to stay inside the array. As n is at least 1, the
    // second argument is never negative.
    DateTime::ParseDate(buf.get(), n - 1);
  }
}

}  // namespace
