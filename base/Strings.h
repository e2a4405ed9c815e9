#pragma once
// Operations on the core's fixed-length texts. Every array travels with its
// high bound (the index of its last byte); a text ends at its first NUL or at
// the end of the array. Indices count from 0, -1 means not found.
#include <cstdint>

namespace Strings {

int32_t Length(const char* text, int32_t high);
void Clear(char* text);
// Copies src; a 4-byte destination (high 3) keeps a full 4-character tag
// without NUL, any other full destination loses its last character to the NUL.
void Assign(char* dst, int32_t dstHigh, const char* src, int32_t srcHigh);
void Append(char* dst, int32_t dstHigh, const char* src, int32_t srcHigh);
void Insert(char* dst, int32_t dstHigh, const char* src, int32_t srcHigh, int32_t at);
void Delete(char* text, int32_t high, int32_t pos, int32_t count);
void Extract(char* dst, int32_t dstHigh, const char* src, int32_t srcHigh, int32_t pos,
             int32_t count);
void Cut(char* dst, int32_t dstHigh, char* src, int32_t srcHigh, int32_t pos, int32_t count);
int32_t Pos(const char* text, int32_t textHigh, const char* pattern, int32_t patternHigh,
            int32_t start);
int32_t PosCap(const char* text, int32_t textHigh, const char* pattern, int32_t patternHigh,
               int32_t start);
// Compares a[i..aEnd) with b[j..bEnd): -1, 0 or 1. Ends beyond an array are
// taken as its end.
int32_t CompareRange(const char* a, int32_t aHigh, const char* b, int32_t bHigh, int32_t i,
                     int32_t j, int32_t aEnd, int32_t bEnd, bool caseless);
int32_t Compare(const char* a, int32_t aHigh, const char* b, int32_t bHigh);
bool Equal(const char* a, int32_t aHigh, const char* b, int32_t bHigh);
bool EqualCap(const char* a, int32_t aHigh, const char* b, int32_t bHigh);
void Upper(const char* src, int32_t srcHigh, char* dst, int32_t dstHigh);
int32_t RemoveAll(char* text, int32_t high, char c);
void StripLeading(char* text, int32_t high, char c);
void StripTrailing(char* text, int32_t high, char c);
void InitModule();

// High bound of a fixed array, for calls like Assign(a, High(a), ...).
template <int32_t N>
constexpr int32_t High(const char (&)[N]) {
  return N - 1;
}

}  // namespace Strings
