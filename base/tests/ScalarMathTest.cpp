/*
 * Checks the scalar helpers mostly through small tables of inputs and exact expected results. The
 * rows sit at the edges where a rounding, digit count or power would first go wrong, and the
 * failing input is streamed into the message. NaN, infinities, zero and the most negative integer
 * are tested as ordinary inputs with fixed results. Nothing is shared between the tests, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/ScalarMath.h"

namespace {

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3, while truncation goes towards zero
// and gives 2 and -2. A result of -0.0 would also pass for the 0 rows, since the two compare
// equal.
TEST(ScalarMath, Rounding) {
  const struct {
    double x, halfAway, trunc;
  } cases[] = {{2.5, 3, 2},    {-2.5, -3, -2}, {2.4999, 2, 2}, {-0.4, 0, 0},
               {-2.7, -3, -2}, {2.7, 3, 2},    {0.5, 1, 0},    {-0.5, -1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfAway(c.x), c.halfAway) << c.x;
    EXPECT_EQ(TruncReal(c.x), c.trunc) << c.x;
    EXPECT_EQ(RoundHalfAwayFloat(float(c.x)), float(c.halfAway)) << c.x;
  }
  EXPECT_EQ(RoundHalfAwayFloat(0.0f), 0.0f);
  EXPECT_EQ(Ceil(-1.5), -1);
  EXPECT_EQ(Floor(-1.5), -2);
}

TEST(ScalarMath, SignsAndFiniteness) {
  // The sign is never 0: both zeros and NaN count as positive.
  EXPECT_EQ(SignOf(0.0), 1);
  EXPECT_EQ(SignOf(-0.0), 1);
  EXPECT_EQ(SignOf(NAN), 1);
  EXPECT_EQ(SignOf(-3), -1);
  const int32_t mostNegative = INT32_MIN, five = -5;
  // The magnitude 2147483648 does not fit in int32_t, so the most negative value comes back
  // unchanged and callers can still get a negative result.
  EXPECT_EQ(AbsIntAt(&mostNegative), INT32_MIN);
  EXPECT_EQ(AbsIntAt(&five), 5);
  const double d = -2.5;
  EXPECT_EQ(AbsRealAt(&d), 2.5);

  double& nan = NaNValue();
  // NaN differs from itself, so this holds only for a NaN; the exact bits must be compared as an
  // integer copy.
  EXPECT_NE(nan, nan);
  uint64_t bits;
  std::memcpy(&bits, &nan, sizeof bits);
  EXPECT_EQ(bits, 0x7FF8000000000001ULL);
  EXPECT_FALSE(IsFiniteDouble(nan));
  EXPECT_FALSE(IsFiniteDouble(INFINITY));
  EXPECT_FALSE(IsFiniteDouble(-INFINITY));
  EXPECT_TRUE(IsFiniteDouble(MaxDouble()));
  EXPECT_FALSE(IsFiniteFloat(NAN));
  EXPECT_FALSE(IsFiniteFloat(-INFINITY));
  EXPECT_TRUE(IsFiniteFloat(3.4e38f));
  const double p1[2] = {1, 2}, p2[2] = {1, NAN};
  EXPECT_TRUE(IsFinitePoint(p1));
  EXPECT_FALSE(IsFinitePoint(p2));
  EXPECT_EQ(MachineEpsilon(), 2.220446049250313e-16);
  EXPECT_EQ(MaxDouble(), 1.7976931348623157e308);
}

TEST(ScalarMath, PowersAndLogarithms) {
  const struct {
    double x;
    int32_t n;
    double expect;
  } pows[] = {{2, 8, 256}, {-2, 3, -8}, {-2, 2, 4}, {0, 0, 1}, {0, 3, 0}, {NAN, 3, 0}, {5, 1, 5}};
  // Zero to the power 0 is 1, and a NaN base gives 0 instead of spreading NaN.
  for (const auto& c : pows) EXPECT_EQ(PowInt(c.x, c.n), c.expect) << c.x << "^" << c.n;
  EXPECT_EQ(Log2(8), 3);
  EXPECT_EQ(Log2(1), 0);
  EXPECT_EQ(LnOrZero(0), 0);
  EXPECT_EQ(LnOrZero(-1), 0);
  // exp followed by a logarithm may round, so this line allows a few units in the last place.
  EXPECT_DOUBLE_EQ(LnOrZero(std::exp(2.0)), 2.0);
  EXPECT_EQ(Log10(1000), 3);
  EXPECT_EQ(Pow10(-2), 0.01);
  EXPECT_EQ(Pow2(10), 1024);
  EXPECT_EQ(Fmod(7.5, 2), 1.5);
  EXPECT_EQ(Sqrt(9), 3);
  EXPECT_EQ(Exp(0), 1);
}

TEST(ScalarMath, DigitCounts) {
  const struct {
    uint32_t x;
    int32_t dec, hex;
  } cases[] = {{0, 1, 1},          {9, 1, 1},        {10, 2, 1},       {15, 2, 1},
               {16, 2, 2},         {255, 3, 2},      {256, 3, 3},      {4095, 4, 3},
               {4096, 4, 4},       {65536, 5, 5},    {999999999, 9, 8}, {1000000000, 10, 8},
               {0x10000000, 9, 8}, {4294967295u, 10, 8}};
  // Zero still takes one digit. Neighbours such as 255 and 256 catch a threshold that is off by
  // one: hex goes from 2 digits to 3 while decimal stays at 3.
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalDigits(c.x), c.dec) << c.x;
    EXPECT_EQ(HexDigits(c.x), c.hex) << c.x;
  }
  EXPECT_EQ(DecimalDigitsSigned(-5), 2);
  EXPECT_EQ(DecimalDigitsSigned(-100), 4);
  EXPECT_EQ(DecimalDigitsSigned(0), 1);
  // Ten digits plus the minus sign, which the signed count includes.
  EXPECT_EQ(DecimalDigitsSigned(INT32_MIN), 11);
}

TEST(ScalarMath, NibblePairDecode) {
  const struct {
    // Inputs with an inner zero need an explicit length, because the plain constructor stops at
    // the first NUL.
    QByteArray in, out;
  } cases[] = {
      {QByteArray("\x21\x31\x24\x34"), QByteArray("\x11\x44")},
      {QByteArray("\x20\x30"), QByteArray(1, '\0')},
      {QByteArray("\x21\x31\x24"), QByteArray("\x11")},  // odd last character dropped
      {QByteArray("\x2F\x3F"), QByteArray("\xFF")},
      {QByteArray("\x21\x31\0\x31\x22\x32", 6), QByteArray("\x11\0\0", 3)},  // zero ends the data
      {QByteArray(), QByteArray()},
  };
  for (const auto& c : cases) {
    // Decoding works in place, so a copy keeps the input for the message.
    QByteArray t = c.in;
    NibblePairDecode(t);
    EXPECT_EQ(t, c.out) << c.in.toHex().constData();
  }
}

}  // namespace
