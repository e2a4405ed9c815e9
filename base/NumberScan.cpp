/*
 * Scans reals and decimal integers from NUL-terminated text, with no length bound, advancing the
 * caller's position. ReadReal works on a copy of the position, collects a cleaned number text,
 * converts it with strtod and commits the position only on success. ReadSigned and ReadUnsigned
 * handle the sign and share Accumulate for the digits; they move the position on failure as well.
 */
#include "base/NumberScan.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace NumberScan {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
void SkipBlanks(const char* t, int32_t& pos) {
  while (t[pos] == ' ') ++pos;
}

// found separates a consumed blank, which also has power 0, from no prefix at all; pos moves only
// when found is true.
int PrefixPower(const char* t, int32_t& pos, bool& found) {
  found = true;
  switch (t[pos]) {
    case 'a': ++pos; return -18;
    case 'f': ++pos; return -15;
    case 'p': ++pos; return -12;
    case 'n': ++pos; return -9;
    case 'u': ++pos; return -6;
    case 'm': ++pos; return -3;
    case ' ': ++pos; return 0;
    case 'k': ++pos; return 3;
    case 'M': ++pos; return 6;
    case 'G': ++pos; return 9;
    case 'T': ++pos; return 12;
    case 'P': ++pos; return 15;
    case 'E': ++pos; return 18;
    default: break;
  }
  const unsigned char a = static_cast<unsigned char>(t[pos]);
  // The second byte is looked at only after 0xC2 matched, so the read goes no further than the
  // terminating NUL.
  if (a == 0xC2 && static_cast<unsigned char>(t[pos + 1]) == 0xB5) {  // micro sign in UTF-8
    pos += 2;
    return -6;
  }
  found = false;
  return 0;
}

// Decimal digits into a 64-bit value; overflow once the value could pass `highest`.
bool Accumulate(const char* t, int32_t& pos, uint64_t highest, uint64_t& value, bool& overflow) {
  bool any = false;
  value = 0;
  overflow = false;
  while (IsDigit(t[pos])) {
    const uint64_t digit = static_cast<uint64_t>(t[pos] - '0');
    // The division tests the next step without computing it. With highest 32767 and value 3276,
    // digit 7 gives a limit of 3276 and passes; digit 8 gives 3275 and overflows. The remaining
    // digits are then skipped, so pos ends behind the whole number, and the callers replace the
    // partial value by their limit.
    if (value > (highest - digit) / 10) {
      overflow = true;
      while (IsDigit(t[pos])) ++pos;
      return any;
    }
    value = value * 10 + digit;
    ++pos;
    any = true;
  }
  return any;
}

}  // namespace

bool ReadReal(const char* t, int32_t& pos, bool prefix, double& value) {
  value = 0;
  if (!t) return false;
  std::string clean;
  int32_t p = pos;
  SkipBlanks(t, p);
  if (t[p] == '+' || t[p] == '-') clean.push_back(t[p++]);
  SkipBlanks(t, p);
  bool intDigit = false, anyDigit = false;
  if (t[p] == '0') {
    clean.push_back('0');
    intDigit = anyDigit = true;
    while (t[p] == '0') ++p;
  }
  while (IsDigit(t[p])) {
    if (clean.size() < 1024) clean.push_back(t[p]);
    ++p;
    intDigit = anyDigit = true;
  }
  if (t[p] == '.' || t[p] == ',') {
    if (!intDigit) clean.push_back('0');
    clean.push_back('.');
    ++p;
    while (IsDigit(t[p])) {
      if (clean.size() < 1024) clean.push_back(t[p]);
      ++p;
      anyDigit = true;
    }
  }
  // Without digits before it, an 'E' starts an exponent only if a digit or sign follows, so "E3"
  // reads as 1000. After digits it is always taken as an exponent: the prefix E needs a blank, as
  // in "5 E".
  if ((t[p] == 'E' || t[p] == 'e') && (anyDigit || IsDigit(t[p + 1]) || t[p + 1] == '+' || t[p + 1] == '-')) {
    if (!anyDigit) clean.push_back('1');
    clean.push_back('E');
    ++p;
    if (t[p] == '+' || t[p] == '-') clean.push_back(t[p++]);
    while (IsDigit(t[p])) {
      if (clean.size() < 1024) clean.push_back(t[p]);
      ++p;
      anyDigit = true;
    }
  }
  if (!anyDigit) return false;
  int power = 0;
  if (prefix) {
    int32_t q = p;
    if (t[q] == ' ') ++q;
    bool found = false;
    const int pw = PrefixPower(t, q, found);
    if (found) {
      power = pw;
      p = q;
    }
  }
  SkipBlanks(t, p);
  // The clean text has a '.' as its point; convert it independent of the locale.
  const char* point = std::localeconv()->decimal_point;
  if (point && point[0] != '.') {
    for (char& c : clean)
      if (c == '.') c = point[0];
  }
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would reject a good
  // number. 1E999 fails here, with value 0 and pos unchanged.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(clean.c_str(), &end);
  if (!end || *end != '\0' || errno == ERANGE) return false;
  value = power == 0 ? v : v * std::pow(10.0, power);
  pos = p;
  return true;
}

bool ReadSigned(const char* t, int32_t& pos, int64_t lowest, int64_t highest, int64_t& value) {
  value = 0;
  if (!t) return false;
  SkipBlanks(t, pos);
  bool negative = false;
  if (t[pos] == '+' || t[pos] == '-') negative = t[pos++] == '-';
  SkipBlanks(t, pos);
  uint64_t magnitude = 0;
  bool overflow = false;
  // Adding 1 before negating keeps the lowest int64_t from overflowing: for lowest -128 this is
  // 127 + 1 = 128, one more than the positive side allows.
  const uint64_t limit = negative ? static_cast<uint64_t>(-(lowest + 1)) + 1 : static_cast<uint64_t>(highest);
  const bool any = Accumulate(t, pos, limit, magnitude, overflow);
  if (overflow) {
    value = negative ? lowest : highest;
    return false;
  }
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return any;
}

bool ReadUnsigned(const char* t, int32_t& pos, uint64_t highest, uint64_t& value) {
  value = 0;
  if (!t) return false;
  SkipBlanks(t, pos);
  if (t[pos] == '+') ++pos;
  // A minus is consumed but refused, even before a zero; value stays 0.
  if (t[pos] == '-') {
    ++pos;
    return false;
  }
  SkipBlanks(t, pos);
  bool overflow = false;
  const bool any = Accumulate(t, pos, highest, value, overflow);
  if (overflow) {
    value = highest;
    return false;
  }
  return any;
}

}  // namespace NumberScan
