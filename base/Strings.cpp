#include "base/Strings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Runtime.h"

namespace Strings {
namespace {

bool initialised = false;

uint8_t Fold(char c, bool caseless) {
  const uint8_t u = static_cast<uint8_t>(c);
  return caseless ? CapChar(u) : u;
}

int32_t Find(const char* text, int32_t textHigh, const char* pattern, int32_t patternHigh,
             int32_t start, bool caseless) {
  const int32_t L = Length(text, textHigh);
  const int32_t P = Length(pattern, patternHigh);
  if (start < 0 || start > L || P == 0 || L - start < P) return -1;
  for (int32_t k = start; k <= L - P; ++k) {
    int32_t m = 0;
    while (m < P && Fold(text[k + m], caseless) == Fold(pattern[m], caseless)) ++m;
    if (m == P) return k;
  }
  return -1;
}

}  // namespace

int32_t Length(const char* text, int32_t high) {
  if (text == nullptr || high < 0) return 0;
  int32_t i = 0;
  while (i <= high && text[i] != '\0') ++i;
  return i;
}

void Clear(char* text) { text[0] = '\0'; }

void Assign(char* dst, int32_t dstHigh, const char* src, int32_t srcHigh) {
  if (dstHigh < 0) return;
  const int32_t limit = std::min(dstHigh, srcHigh);
  int32_t i = 0;
  while (i <= limit && src[i] != '\0') {
    dst[i] = src[i];
    ++i;
  }
  if (i <= dstHigh)
    dst[i] = '\0';
  else if (dstHigh != 3)  // 4-byte tags such as "DAT1" keep all their characters
    dst[dstHigh] = '\0';
}

void Append(char* dst, int32_t dstHigh, const char* src, int32_t srcHigh) {
  int32_t w = 0;
  while (w < dstHigh && dst[w] != '\0') ++w;
  if (w >= dstHigh) return;
  for (int32_t r = 0; r <= srcHigh && src[r] != '\0' && w < dstHigh; ++r) dst[w++] = src[r];
  dst[w] = '\0';
}

void Insert(char* dst, int32_t dstHigh, const char* src, int32_t srcHigh, int32_t at) {
  const int32_t S = Length(src, srcHigh);
  const int32_t L = Length(dst, dstHigh);
  if (S == 0 || at < 0 || at > L || dstHigh < 0) return;
  const std::string ins(src, size_t(S));  // src may lie inside dst
  if (L + S < dstHigh) {
    std::memmove(dst + at + S, dst + at, size_t(L - at + 1));
    std::memcpy(dst + at, ins.data(), size_t(S));
    return;
  }
  if (at + S > dstHigh) {
    if (at < dstHigh) std::memcpy(dst + at, ins.data(), size_t(dstHigh - at));
  } else {
    std::memmove(dst + at + S, dst + at, size_t(dstHigh - at - S));
    std::memcpy(dst + at, ins.data(), size_t(S));
  }
  dst[dstHigh] = '\0';
}

void Delete(char* text, int32_t high, int32_t pos, int32_t count) {
  const int32_t L = Length(text, high);
  if (pos < 0 || count < 1 || int64_t(pos) + count > L) return;
  std::memmove(text + pos, text + pos + count, size_t(L - pos - count));
  text[L - count] = '\0';
}

void Extract(char* dst, int32_t dstHigh, const char* src, int32_t srcHigh, int32_t pos,
             int32_t count) {
  if (dstHigh < 0) return;
  if (pos < 0 || count < 1) {
    dst[0] = '\0';
    return;
  }
  if (count > dstHigh) count = dstHigh + 1;
  if (Length(src, srcHigh) < int64_t(pos) + count) {
    dst[0] = '\0';
    return;
  }
  std::memmove(dst, src + pos, size_t(count));
  if (count <= dstHigh) dst[count] = '\0';
}

void Cut(char* dst, int32_t dstHigh, char* src, int32_t srcHigh, int32_t pos, int32_t count) {
  if (dstHigh < 0) return;
  if (pos < 0 || count < 1 || count > dstHigh + 1 ||
      Length(src, srcHigh) < int64_t(pos) + count) {
    dst[0] = '\0';
    return;
  }
  std::memmove(dst, src + pos, size_t(count));
  if (count <= dstHigh) dst[count] = '\0';
  Delete(src, srcHigh, pos, count);
}

int32_t Pos(const char* text, int32_t textHigh, const char* pattern, int32_t patternHigh,
            int32_t start) {
  return Find(text, textHigh, pattern, patternHigh, start, false);
}

int32_t PosCap(const char* text, int32_t textHigh, const char* pattern, int32_t patternHigh,
               int32_t start) {
  return Find(text, textHigh, pattern, patternHigh, start, true);
}

int32_t CompareRange(const char* a, int32_t aHigh, const char* b, int32_t bHigh, int32_t i,
                     int32_t j, int32_t aEnd, int32_t bEnd, bool caseless) {
  aEnd = std::min(aEnd, aHigh + 1);
  bEnd = std::min(bEnd, bHigh + 1);
  i = std::max(i, 0);
  j = std::max(j, 0);
  for (;;) {
    const bool aDone = i >= aEnd || a[i] == '\0';
    const bool bDone = j >= bEnd || b[j] == '\0';
    if (aDone) return bDone ? 0 : -1;
    if (bDone) return 1;
    const uint8_t ca = Fold(a[i], caseless);
    const uint8_t cb = Fold(b[j], caseless);
    if (ca != cb) return ca > cb ? 1 : -1;
    ++i;
    ++j;
  }
}

int32_t Compare(const char* a, int32_t aHigh, const char* b, int32_t bHigh) {
  return CompareRange(a, aHigh, b, bHigh, 0, 0, aHigh + 1, bHigh + 1, false);
}

bool Equal(const char* a, int32_t aHigh, const char* b, int32_t bHigh) {
  return Compare(a, aHigh, b, bHigh) == 0;
}

bool EqualCap(const char* a, int32_t aHigh, const char* b, int32_t bHigh) {
  return CompareRange(a, aHigh, b, bHigh, 0, 0, aHigh + 1, bHigh + 1, true) == 0;
}

void Upper(const char* src, int32_t srcHigh, char* dst, int32_t dstHigh) {
  int32_t i = 0;
  while (i <= srcHigh && i <= dstHigh && src[i] != '\0') {
    dst[i] = static_cast<char>(CapChar(static_cast<uint8_t>(src[i])));
    ++i;
  }
  if (i <= dstHigh) dst[i] = '\0';
}

int32_t RemoveAll(char* text, int32_t high, char c) {
  const int32_t L = Length(text, high);
  int32_t w = 0;
  for (int32_t r = 0; r < L; ++r)
    if (text[r] != c) text[w++] = text[r];
  if (w == L && L > high) return high;  // full array, nothing removed: left as it is
  text[w] = '\0';
  return w;
}

void StripLeading(char* text, int32_t high, char c) {
  const int32_t L = Length(text, high);
  int32_t n = 0;
  while (n < L && text[n] == c) ++n;
  if (n == 0) return;
  std::memmove(text, text + n, size_t(L - n));
  text[L - n] = '\0';
}

void StripTrailing(char* text, int32_t high, char c) {
  int32_t k = Length(text, high) - 1;
  while (k >= 0 && text[k] == c) --k;
  if (k + 1 <= high) text[k + 1] = '\0';  // a full text ending in another character keeps no NUL
}

void InitModule() {
  if (initialised) return;
  initialised = true;
}

}  // namespace Strings
