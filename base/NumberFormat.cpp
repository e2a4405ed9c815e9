#include "base/NumberFormat.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/NumberTextInternal.h"

namespace {

int32_t CurrentLength(const char* buffer, int32_t n) {
  int32_t L = 0;
  while (L <= n - 2 && buffer[L] != '\0') ++L;
  return L;
}

void OverflowMark(char* buffer, int32_t n, int32_t end) {
  std::memset(buffer, '*', size_t(std::min(end, n)));
}

// A field that does not fit the bound keeps the text before it and the array's
// terminating zero: the room left after the text shows the overflow.
void MarkNoRoom(char* buffer, int32_t n, int32_t L) {
  if (L < n - 1) std::memset(buffer + L, '*', size_t(n - 1 - L));
  buffer[n - 1] = '\0';
}

// A field of at least w characters. It may end at index n - 1, where no NUL
// follows it, unless the caller needs the NUL inside the bound as well.
void PlaceText(char* buffer, int32_t n, const std::string& text, int32_t w,
               bool needsNul = false) {
  if (n <= 0) return;
  const int32_t L = CurrentLength(buffer, n);
  const int32_t len = static_cast<int32_t>(text.size());
  const int32_t field = std::max(w, len);
  const int64_t end = int64_t(L) + field;  // index after the field
  if (end > n || (needsNul && end > n - 1)) {
    MarkNoRoom(buffer, n, L);
    return;
  }
  std::memset(buffer + L, ' ', size_t(field - len));
  std::memcpy(buffer + L + field - len, text.data(), size_t(len));
  if (end <= n - 1) buffer[end] = '\0';
}

// Integer fields: a field of exactly w characters may end at index n - 1
// without a NUL; a field that would end beyond it is not written at all;
// digits that do not fit in w give the overflow mark. Free-width digits always
// get their NUL inside the bound.
void PlaceDigits(char* buffer, int32_t n, const std::string& digits, int32_t w) {
  if (n <= 0) return;
  if (w <= 0) {
    PlaceText(buffer, n, digits, 0, true);
    return;
  }
  const int32_t L = CurrentLength(buffer, n);
  const int64_t end = int64_t(L) + w;
  if (end > n) return;
  if (end <= n - 1) buffer[end] = '\0';
  const int32_t len = static_cast<int32_t>(digits.size());
  if (len > w) {
    OverflowMark(buffer, n, int32_t(end));
    return;
  }
  std::memset(buffer + L, ' ', size_t(w - len));
  std::memcpy(buffer + end - len, digits.data(), size_t(len));
}

std::string Format(const char* fmt, int a, double x) {
  char small[64];
  const int len = std::snprintf(small, sizeof small, fmt, a, x);
  if (len < int(sizeof small)) return std::string(small, size_t(std::max(len, 0)));
  std::string big(size_t(len) + 1, '\0');
  std::snprintf(&big[0], big.size(), fmt, a, x);
  big.resize(size_t(len));
  return big;
}

}  // namespace

namespace numtext {

std::string Scientific(double value, int32_t w) {
  return Format("%.*E", w - 7, value);
}

std::string Fixed(double value, int32_t w, int32_t d) {
  if (d < 0) d = 0;
  const double a = std::fabs(value);
  // Counted from the digits themselves: log10 rounds up just below a power of ten.
  int32_t intDigits = 1;
  if (a >= 1 && std::isfinite(a)) intDigits = int32_t(Format("%.*f", 0, std::trunc(a)).size());
  const int32_t needed = intDigits + d + (d > 0 ? 1 : 0) + (value < 0 ? 1 : 0);
  std::string text = Format("%.*f", d, value);
  const int32_t field = std::max(w, needed);
  if (int32_t(text.size()) < field) text.insert(0, size_t(field) - text.size(), ' ');
  text += ' ';
  return text;
}

std::string Engineering(double value, int32_t w, bool blank) {
  const int32_t field = blank ? w + 1 : w;
  const int32_t m = w - 4;
  if (field < 6) {
    qCritical("'width' parameter too small in 'DC_Engineering()' !");
    return std::string(size_t(std::max(field, 0)), '*');
  }
  std::string text = Format("%.*E", m, value);
  const size_t ePos = text.find('E');
  std::string result;
  if (ePos == std::string::npos) {  // NaN or infinity
    qCritical("%s %d NaN in 'DC_Engineering()' !", text.c_str(), m);
    result = text + ' ';
  } else {
    const int e = std::atoi(text.c_str() + ePos + 1);
    const int k = e >= 0 ? e / 3 : -((-e + 2) / 3);
    const int r = e - 3 * k;
    if (k > 6 || k < -6) {
      qCritical("magnitude > magLimit in 'DC_Engineering()' !");
      result = text;
    } else {
      std::string mant = text.substr(0, ePos);
      std::string sign;
      if (!mant.empty() && (mant[0] == '-' || mant[0] == '+')) {
        sign = mant.substr(0, 1);
        mant.erase(0, 1);
      }
      std::string digits = mant;  // d.ddd -> dddd
      const size_t point = digits.find('.');
      if (point != std::string::npos) digits.erase(point, 1);
      if (m < r + 1) {
        digits.resize(size_t(r) + 1, '0');
        result = sign + digits;
      } else {
        result = sign + digits.substr(0, size_t(r) + 1) + '.' + digits.substr(size_t(r) + 1);
      }
      if (k == 0) {
        result += ' ';
      } else {
        if (blank) result += ' ';
        result += Encode::mag2Char(k);
      }
    }
  }
  if (int32_t(result.size()) < field) result.insert(0, size_t(field) - result.size(), ' ');
  return result;
}

}  // namespace numtext

void AppendCard(char* buffer, int32_t n, uint32_t value, int32_t w) {
  const std::string digits = std::to_string(value);
  if (w <= 0 && n > 0 && CurrentLength(buffer, n) + int32_t(digits.size()) + 1 > n) {
    // The whole bound shows that the number is missing, the text before it included.
    OverflowMark(buffer, n, n);
    return;
  }
  PlaceDigits(buffer, n, digits, w);
}

void AppendInt(char* buffer, int32_t n, int32_t value, int32_t w) {
  const std::string digits = std::to_string(value);
  if (w <= 0) {
    // A free-width integer is cut at the bound rather than marked: the sign and as
    // many leading digits as fit before index n - 1, and the NUL after them.
    if (n <= 0) return;
    const int32_t L = CurrentLength(buffer, n);
    const int32_t len = std::min(int32_t(digits.size()), n - 1 - L);
    std::memcpy(buffer + L, digits.data(), size_t(std::max(len, 0)));
    buffer[L + std::max(len, 0)] = '\0';
    return;
  }
  PlaceDigits(buffer, n, digits, w);
}

void AppendHex(char* buffer, int32_t n, uint32_t value, int32_t w) {
  if (w < 1) return;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%X", value);
  PlaceDigits(buffer, n, digits, w);
}

void AppendBits(char* buffer, int32_t n, uint16_t value, int32_t c, int32_t w) {
  if (c < 1 || c > 16) c = 16;
  std::string digits;
  for (int32_t bit = c - 1; bit >= 0; --bit) digits += (value >> bit) & 1 ? '1' : '0';
  if (w <= 0) {
    const size_t first = digits.find('1');
    digits = first == std::string::npos ? "0" : digits.substr(first);
  }
  PlaceDigits(buffer, n, digits, w);
}

void AppendFixed(char* buffer, int32_t n, double value, int32_t w, int32_t d) {
  const std::string text = numtext::Fixed(value, w, d);
  if (int32_t(text.size()) > w + 1)
    AppendScientific(buffer, n, value, std::min(w, 12));
  else
    PlaceText(buffer, n, text, 0);
}

void AppendScientific(char* buffer, int32_t n, double value, int32_t w) {
  const std::string text =
      w > 6 ? numtext::Scientific(value, w) : std::string(size_t(std::max(w, 0)), '*');
  PlaceText(buffer, n, text, w);
}

void AppendEngineering(char* buffer, int32_t n, double value, int32_t w) {
  DC_Engineering(buffer, n, value, w, true);
}

void DC_Engineering(char* buffer, int32_t n, double value, int32_t w, bool blank) {
  PlaceText(buffer, n, numtext::Engineering(value, w, blank), 0);
}

namespace Encode {

char mag2Char(int32_t magnitude) {
  static const char kLetters[13] = {'a', 'f', 'p', 'n', '\xB5', 'm', ' ',
                                    'k', 'M', 'G', 'T', 'P', 'E'};
  if (magnitude < -6 || magnitude > 6) qFatal("Encode::mag2Char: invalid magnitude!");
  return kLetters[magnitude + 6];
}

}  // namespace Encode
