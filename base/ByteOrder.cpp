#include "base/ByteOrder.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "stored records are little-endian and read natively on this host");

namespace ByteOrder {
namespace {

uint8_t* g_record = nullptr;
bool g_initialised = false;

uint8_t* At(int32_t offset) { return g_record + offset; }

template <int N>
void Reverse(uint8_t* p) {
  for (int i = 0; i < N / 2; ++i) {
    const uint8_t t = p[i];
    p[i] = p[N - 1 - i];
    p[N - 1 - i] = t;
  }
}

template <int N>
void SwapItems(const void* source, void* destination, int64_t count) {
  if (!source || !destination || count <= 0) return;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (int64_t i = 0; i < count; ++i) {
    uint8_t item[N];
    std::memcpy(item, s + i * N, N);
    Reverse<N>(item);
    std::memcpy(d + i * N, item, N);
  }
}

// --- read native
template <typename T>
void GetNative(int32_t offset, T* field) {
  if (g_record && field) std::memcpy(field, At(offset), sizeof(T));
}
void GetBool(int32_t offset, bool* field) {
  if (g_record && field) *field = *At(offset) != 0;
}
void GetBytes(int32_t offset, void* field, int32_t count) {
  if (g_record && field && count > 0) std::memmove(field, At(offset), static_cast<size_t>(count));
}
void GetRealAsLong(int32_t offset, double* field) {
  float f;
  if (!g_record || !field) return;
  std::memcpy(&f, At(offset), 4);
  *field = f;
}
void GetRealsAsLongs(int32_t offset, double* field, int32_t count) {
  for (int32_t i = 0; g_record && field && i < count; ++i) GetRealAsLong(offset + 4 * i, field + i);
}

// --- read swapped
template <typename T>
void GetSwapped(int32_t offset, T* field) {
  if (!g_record || !field) return;
  uint8_t b[sizeof(T)];
  std::memcpy(b, At(offset), sizeof(T));
  Reverse<sizeof(T)>(b);
  std::memcpy(field, b, sizeof(T));
}
template <int N>
void GetSwappedWords(int32_t offset, void* field, int32_t count) {
  if (g_record) SwapItems<N>(At(offset), field, count);
}
void GetRealAsLongSwapped(int32_t offset, double* field) {
  float f;
  GetSwapped(offset, &f);
  if (g_record && field) *field = f;
}
void GetRealsAsLongsSwapped(int32_t offset, double* field, int32_t count) {
  for (int32_t i = 0; g_record && field && i < count; ++i)
    GetRealAsLongSwapped(offset + 4 * i, field + i);
}

// --- write native
template <typename T>
void PutNative(int32_t offset, T* field) {
  if (g_record && field) std::memcpy(At(offset), field, sizeof(T));
}
void PutBool(int32_t offset, bool* field) {
  if (g_record && field) *At(offset) = *field ? 1 : 0;
}
void PutBytes(int32_t offset, void* field, int32_t count) {
  if (g_record && field && count > 0) std::memmove(At(offset), field, static_cast<size_t>(count));
}
template <int N>
void PutWords(int32_t offset, void* field, int32_t count) {
  if (count > 0) PutBytes(offset, field, count * N);
}
void PutRealAsLong(int32_t offset, double* field) {
  if (!g_record || !field) return;
  const float f = static_cast<float>(*field);
  std::memcpy(At(offset), &f, 4);
}
void PutRealsAsLongs(int32_t offset, double* field, int32_t count) {
  for (int32_t i = 0; g_record && field && i < count; ++i) PutRealAsLong(offset + 4 * i, field + i);
}
template <int N>
void GetWords(int32_t offset, void* field, int32_t count) {
  if (count > 0) GetBytes(offset, field, count * N);
}

}  // namespace

void (*Char)(int32_t, char*) = GetNative<char>;
void (*Boolean)(int32_t, bool*) = GetBool;
void (*Byte)(int32_t, uint8_t*) = GetNative<uint8_t>;
void (*Short)(int32_t, int16_t*) = GetNative<int16_t>;
void (*Word)(int32_t, uint16_t*) = GetNative<uint16_t>;
void (*Set16)(int32_t, uint16_t*) = GetNative<uint16_t>;
void (*Card16)(int32_t, uint16_t*) = GetNative<uint16_t>;
void (*Int)(int32_t, int32_t*) = GetNative<int32_t>;
void (*Card)(int32_t, uint32_t*) = GetNative<uint32_t>;
void (*Real)(int32_t, float*) = GetNative<float>;
void (*LongReal)(int32_t, double*) = GetNative<double>;
void (*RealAsLongReal)(int32_t, double*) = GetRealAsLong;
void (*Bytes)(int32_t, void*, int32_t) = GetBytes;
void (*Words16)(int32_t, void*, int32_t) = GetWords<2>;
void (*Words32)(int32_t, void*, int32_t) = GetWords<4>;
void (*Words64)(int32_t, void*, int32_t) = GetWords<8>;
void (*RealsAsLongReals)(int32_t, double*, int32_t) = GetRealsAsLongs;

void Select(void* record, int32_t mode) {
  g_record = static_cast<uint8_t*>(record);
  if (mode == kReadSwapped) {
    Char = GetNative<char>;
    Boolean = GetBool;
    Byte = GetNative<uint8_t>;
    Short = GetSwapped<int16_t>;
    Word = Set16 = Card16 = GetSwapped<uint16_t>;
    Int = GetSwapped<int32_t>;
    Card = GetSwapped<uint32_t>;
    Real = GetSwapped<float>;
    LongReal = GetSwapped<double>;
    RealAsLongReal = GetRealAsLongSwapped;
    Bytes = GetBytes;
    Words16 = GetSwappedWords<2>;
    Words32 = GetSwappedWords<4>;
    Words64 = GetSwappedWords<8>;
    RealsAsLongReals = GetRealsAsLongsSwapped;
  } else if (mode == kWriteNative) {
    Char = PutNative<char>;
    Boolean = PutBool;
    Byte = PutNative<uint8_t>;
    Short = PutNative<int16_t>;
    Word = Set16 = Card16 = PutNative<uint16_t>;
    Int = PutNative<int32_t>;
    Card = PutNative<uint32_t>;
    Real = PutNative<float>;
    LongReal = PutNative<double>;
    RealAsLongReal = PutRealAsLong;
    Bytes = PutBytes;
    Words16 = PutWords<2>;
    Words32 = PutWords<4>;
    Words64 = PutWords<8>;
    RealsAsLongReals = PutRealsAsLongs;
  } else {
    Char = GetNative<char>;
    Boolean = GetBool;
    Byte = GetNative<uint8_t>;
    Short = GetNative<int16_t>;
    Word = Set16 = Card16 = GetNative<uint16_t>;
    Int = GetNative<int32_t>;
    Card = GetNative<uint32_t>;
    Real = GetNative<float>;
    LongReal = GetNative<double>;
    RealAsLongReal = GetRealAsLong;
    Bytes = GetBytes;
    Words16 = GetWords<2>;
    Words32 = GetWords<4>;
    Words64 = GetWords<8>;
    RealsAsLongReals = GetRealsAsLongs;
  }
}

void Reset() { Select(nullptr, kReadNative); }

bool EqualBytes(const void* a, const void* b, int64_t n) {
  if (!a || !b) return false;
  if (n <= 0) return true;
  return std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

void Fill(void* block, int64_t n, uint8_t value) {
  if (block && n > 0) std::memset(block, value, static_cast<size_t>(n));
}

void Move(const void* source, void* destination, int64_t n) {
  if (!source || !destination || source == destination || n <= 0) return;
  std::memmove(destination, source, static_cast<size_t>(n));
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
int16_t Swap16(int16_t v) { return static_cast<int16_t>(Swap16(static_cast<uint16_t>(v))); }
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
int32_t Swap32(int32_t v) { return static_cast<int32_t>(Swap32(static_cast<uint32_t>(v))); }
float SwapReal32(float v) {
  SwapItems<4>(&v, &v, 1);
  return v;
}
double SwapReal64(double v) {
  SwapItems<8>(&v, &v, 1);
  return v;
}
void Swap16Array(const void* s, void* d, int64_t count) { SwapItems<2>(s, d, count); }
void Swap32Array(const void* s, void* d, int64_t count) { SwapItems<4>(s, d, count); }
void Swap64Array(const void* s, void* d, int64_t count) { SwapItems<8>(s, d, count); }
void SwapArray(int32_t itemSize, const void* s, void* d, int64_t count) {
  switch (itemSize) {
    case 2: Swap16Array(s, d, count); break;
    case 4: Swap32Array(s, d, count); break;
    case 8: Swap64Array(s, d, count); break;
    default: break;
  }
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
  Reset();
}

}  // namespace ByteOrder
