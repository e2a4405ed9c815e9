/*
 * Turns byte texts into reals, decimal integers, hexadecimal numbers and bit patterns by moving a
 * Cursor that yields NUL at the end of the array, so the scanning loops need no end test of their
 * own. Reals go through ParseReal, which rewrites the accepted characters into a normalised buffer
 * and converts that with std::from_chars. Decimal integers go through ReadDecimal with a limits
 * entry chosen by the calling reader, and bit patterns through BitsAt. The remaining functions
 * mostly pick size, limits or prefix mode and translate the outcome into an index or a boolean.
 * Nothing is kept between calls.
 */
#include "base/NumberParse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

constexpr int32_t kCleanMax = 1024;

struct Prefix {
  const char* key;
  int power;
};

// Case-sensitive: m is milli, M mega. The byte 0xB5 is the micro sign of the
// core's own number texts.
const Prefix kPrefixes[] = {
    {"a", -18}, {"f", -15}, {"p", -12}, {"n", -9}, {"\xC2\xB5", -6}, {"u", -6}, {"\xB5", -6},
    {"m", -3},  {" ", 0},   {"k", 3},   {"M", 6},  {"G", 9},         {"T", 12}, {"P", 15},
    {"E", 18},
};

// The text ends at its first NUL or at index size.
struct Cursor {
  const char* text;
  int32_t size;
  int32_t pos;
  // An index outside 0..size-1 gives NUL without touching memory, so comparing a two-byte key at
  // the end of the text simply fails to match.
  char at(int32_t i) const { return i >= 0 && i < size ? text[i] : '\0'; }
  char peek() const { return at(pos); }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
  void skipBlanks() {
    while (peek() == ' ') ++pos;
  }
};

int32_t SizeOf(const QByteArray& t) { return static_cast<int32_t>(t.size()); }

// Tries the one-byte keys before the two-byte one; they cannot clash, as 0xC2 alone is no key. A
// result of 0 means either the blank key or no match, so the caller has to compare c.pos before
// and after to tell them apart.
int LookUpPrefix(Cursor& c) {
  for (int len = 1; len <= 2; ++len) {
    for (const Prefix& p : kPrefixes) {
      if (int(std::strlen(p.key)) != len) continue;
      bool match = true;
      for (int k = 0; k < len && match; ++k) match = c.at(c.pos + k) == p.key[k];
      if (match) {
        c.pos += len;
        return p.power;
      }
    }
  }
  return 0;
}

struct IntLimits {
  uint64_t safe;        // largest value that cannot overflow whatever digit follows
  uint64_t overflowUp;  // stored on overflow (unsigned, or positive)
  int64_t overflowDown; // stored on overflow after '-'
  bool isSigned;
};

// Reads a decimal integer at c.pos. Returns 1 on success, 0 when no digit, -1 on
// overflow (the position then stands at the overflowing digit).
int ReadDecimal(Cursor& c, const IntLimits& lim, int64_t* out, bool* unsignedMinus) {
  *out = 0;
  *unsignedMinus = false;
  c.skipBlanks();
  bool negative = false;
  if (c.peek() == '+') {
    ++c.pos;
  } else if (c.peek() == '-') {
    ++c.pos;
    if (!lim.isSigned) {
      *unsignedMinus = true;
      return 0;
    }
    negative = true;
  }
  // Blanks are allowed after the sign too: "- 5" reads as -5.
  c.skipBlanks();
  uint64_t v = 0;
  int digits = 0;
  while (c.isDigit()) {
    // Tested before the multiplication, so v never grows past the range. With kInt32, 214748363
    // followed by 9 is accepted as 2147483639, while 214748364 followed by any digit takes the
    // overflow branch.
    if (v > lim.safe) {
      *out = negative ? lim.overflowDown : static_cast<int64_t>(lim.overflowUp);
      return -1;
    }
    v = v * 10 + uint64_t(c.peek() - '0');
    ++digits;
    ++c.pos;
  }
  *out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return digits > 0 ? 1 : 0;
}

const IntLimits kInt32{214748363, 2147483647, -2147483647 - 1, true};
const IntLimits kInt16{3275, 32767, -32768, true};
const IntLimits kCard16{6552, 6553, 0, false};
const IntLimits kCard32{429496728, 429496729, 0, false};
const IntLimits kLong{429496728, uint64_t(std::numeric_limits<int64_t>::max()),
                      std::numeric_limits<int64_t>::min(), true};

// Position and value are stored on failure as well: after an overflow the caller finds the limit
// from lim and the index of the digit that did not fit, and without a digit the value is 0.
template <typename T>
bool ReadAt(const char* text, int32_t bound, int32_t* pos, T* value, const IntLimits& lim) {
  Cursor c{text, bound, *pos};
  int64_t v = 0;
  bool minus = false;
  const int r = ReadDecimal(c, lim, &v, &minus);
  *pos = c.pos;
  *value = static_cast<T>(v);
  return r == 1;
}

// The cursor moves even when the result is -1, which ReadBitsAt relies on. "101," gives 5 and -1
// with the cursor on the comma; "102" gives 2 and index 2, because the '2' is no valid end.
// Leading zeros count towards the 16 digits.
int32_t BitsAt(Cursor& c, uint16_t* value) {
  c.skipBlanks();
  uint16_t v = 0;
  int digits = 0;
  while (c.peek() == '0' || c.peek() == '1') {
    if (digits < 16) v = static_cast<uint16_t>((v << 1) | (c.peek() - '0'));
    ++digits;
    ++c.pos;
  }
  *value = v;
  const char next = c.peek();
  return digits > 0 && (next == '\0' || next == ' ' || next == ',') ? -1 : c.pos;
}

// The value is already stored when an index is returned for left-over text: "5x" gives 5 either
// way, but -1 without all and 1 with it. Trailing blanks do not count as left over, since
// ParseReal consumes them.
int32_t WholeReal(const char* text, int32_t size, double* value, bool all) {
  int32_t pos = 0;
  int32_t length = 0;
  const bool ok = ParseReal(text, size, &pos, &length, true, value);
  if (!ok) return pos;
  if (all && pos < size && text[pos] != '\0') return pos;
  return -1;
}

}  // namespace

// Both *pos and *length are updated on failure too, so a caller that wants to retry must keep its
// own start position. The length includes the blanks skipped before and after the number.
bool ParseReal(const char* text, int32_t size, int32_t* pos, int32_t* length, bool prefixes,
               double* value) {
  Cursor c{text, size, *pos};
  const int32_t start = c.pos;
  char clean[kCleanMax + 1];
  int32_t n = 0;
  auto put = [&](char ch) {
    if (n < kCleanMax) clean[n++] = ch;
  };
  int intDigits = 0, fracDigits = 0, expDigits = 0;

  c.skipBlanks();
  if (c.peek() == '+' || c.peek() == '-') {
    // A '+' is dropped because std::from_chars accepts no leading plus; in the exponent it is
    // allowed and therefore copied.
    if (c.peek() == '-') put('-');
    ++c.pos;
  }
  c.skipBlanks();
  // A run of leading zeros is stored as a single '0', so it cannot use up the buffer.
  if (c.peek() == '0') {
    put('0');
    ++intDigits;
    while (c.peek() == '0') ++c.pos;
  }
  while (c.isDigit()) {
    put(c.peek());
    ++intDigits;
    ++c.pos;
  }
  if (c.peek() == '.' || c.peek() == ',') {
    if (intDigits == 0) put('0');
    put('.');
    ++c.pos;
    while (c.isDigit()) {
      put(c.peek());
      ++fracDigits;
      ++c.pos;
    }
  }
  if (c.peek() == 'E' || c.peek() == 'e') {
    // 'E3' reads as 1000; '.5E3' keeps its mantissa.
    if (intDigits == 0 && fracDigits == 0) put('1');
    put('E');
    ++c.pos;
    if (c.peek() == '+' || c.peek() == '-') {
      put(c.peek());
      ++c.pos;
    }
    while (c.isDigit()) {
      put(c.peek());
      ++expDigits;
      ++c.pos;
    }
  }
  *value = 0;
  if (intDigits + fracDigits + expDigits == 0) {
    *pos = c.pos;
    *length = c.pos - start;
    return false;
  }
  int power = 0;
  if (prefixes) {
    const int32_t before = c.pos;
    // At most one blank may stand before the prefix. "5 m" steps over it and finds 'm', giving
    // 0.005. In "5  m" the second blank matches the blank key, so the power is 0 and 'm' stays
    // unread.
    if (c.peek() == ' ') ++c.pos;
    const int32_t keyAt = c.pos;
    power = LookUpPrefix(c);
    if (c.pos == keyAt) c.pos = before;  // no prefix: nothing consumed
  }
  c.skipBlanks();
  *pos = c.pos;
  *length = c.pos - start;

  double v = 0;
  const auto r = std::from_chars(clean, clean + n, v, std::chars_format::general);
  // The end check rejects a number with an unfinished exponent such as "5E", where conversion
  // stops before the 'E'. A value outside the range of double fails as well; *value is still 0 in
  // both cases.
  if (r.ec != std::errc() || r.ptr != clean + n) return false;
  if (power > 0) v *= std::pow(10.0, power);
  if (power < 0) v /= std::pow(10.0, -power);  // one rounding: 10 m is exactly 0.01
  *value = v;
  return true;
}

int32_t TextToReal(const QByteArray& text, double* value) {
  return WholeReal(text.constData(), SizeOf(text), value, false);
}
int32_t TextToRealAll(const QByteArray& text, double* value) {
  return WholeReal(text.constData(), SizeOf(text), value, true);
}
int32_t ReadReal(const char* text, double* value) {
  // With this size only the NUL ends the scan, so the text must have one.
  return WholeReal(text, std::numeric_limits<int32_t>::max(), value, false);
}
int32_t ReadRealAll(const char* text, double* value) {
  return WholeReal(text, std::numeric_limits<int32_t>::max(), value, true);
}
bool ReadRealAt(const char* text, int32_t bound, int32_t* pos, double* value) {
  int32_t length = 0;
  return ParseReal(text, bound, pos, &length, true, value);
}
// Leaves prefix letters to the caller: "5 m" gives 5 with the position on the 'm'.
bool ReadRealPlainAt(const char* text, int32_t bound, int32_t* pos, double* value) {
  int32_t length = 0;
  return ParseReal(text, bound, pos, &length, false, value);
}

// What follows the digits is not checked: "12abc" gives 12 and -1.
int32_t ParseInt(const char* text, int32_t size, int32_t* value) {
  Cursor c{text, size, 0};
  int64_t v = 0;
  bool minus = false;
  const int r = ReadDecimal(c, kInt32, &v, &minus);
  *value = static_cast<int32_t>(v);
  return r == 1 ? -1 : c.pos;
}
int32_t TextToInt(const QByteArray& text, int32_t* value) {
  return ParseInt(text.constData(), SizeOf(text), value);
}
int32_t ReadInt(const char* text, int32_t bound, int32_t* value) {
  return ParseInt(text, bound, value);
}

// An empty or blank text counts as success with value 0. Any other character, even a trailing
// blank, ends reading with its index and the value so far: "1F " gives 31 and 2.
int32_t TextToHex(const QByteArray& text, uint32_t* value) {
  Cursor c{text.constData(), SizeOf(text), 0};
  c.skipBlanks();
  uint32_t v = 0;
  *value = 0;
  for (;;) {
    const char ch = c.peek();
    if (ch == '\0') {
      *value = v;
      return -1;
    }
    int digit;
    if (ch >= '0' && ch <= '9')
      digit = ch - '0';
    else if (ch >= 'A' && ch <= 'F')
      digit = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f')
      digit = ch - 'a' + 10;
    else {
      *value = v;
      return c.pos;
    }
    // Another digit would push the top four bits out. Leading zeros are harmless, since the value
    // is tested and not the digit count.
    if (v > 0x0FFFFFFFu) {
      *value = 0xFFFFFFFFu;
      return c.pos;
    }
    v = (v << 4) | uint32_t(digit);
    ++c.pos;
  }
}

int32_t ParseBits(const char* text, int32_t size, uint16_t* value) {
  Cursor c{text, size, 0};
  return BitsAt(c, value);
}
int32_t TextToBits(const QByteArray& text, uint16_t* value) {
  return ParseBits(text.constData(), SizeOf(text), value);
}
int32_t ReadBits(const char* text, int32_t bound, uint16_t* value) {
  return ParseBits(text, bound, value);
}
// The position ends on the terminator, not behind it; to read on in "101,11" the caller must step
// over the comma itself, because only blanks are skipped at the start.
bool ReadBitsAt(const char* text, int32_t bound, int32_t* pos, uint16_t* value) {
  Cursor c{text, bound, *pos};
  const int32_t r = BitsAt(c, value);
  *pos = c.pos;
  return r == -1;
}

bool ReadCard16At(const char* text, int32_t bound, int32_t* pos, uint16_t* value) {
  return ReadAt(text, bound, pos, value, kCard16);
}
bool ReadCardAt(const char* text, int32_t bound, int32_t* pos, uint32_t* value) {
  return ReadAt(text, bound, pos, value, kCard32);
}
bool ReadCard64At(const char* text, int32_t bound, int32_t* pos, uint64_t* value) {
  return ReadAt(text, bound, pos, value, kCard32);
}
bool ReadShortAt(const char* text, int32_t bound, int32_t* pos, int16_t* value) {
  return ReadAt(text, bound, pos, value, kInt16);
}
bool ReadIntAt(const char* text, int32_t bound, int32_t* pos, int32_t* value) {
  return ReadAt(text, bound, pos, value, kInt32);
}
bool ReadLongInt(const char* text, int32_t bound, int32_t* pos, int64_t* value) {
  return ReadAt(text, bound, pos, value, kLong);
}
