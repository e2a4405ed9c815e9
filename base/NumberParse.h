#pragma once
// Readers of number texts. Whole-text readers return -1 on success and
// otherwise the index at which reading stopped. Positional readers take a
// position that they advance over what they consumed and return a boolean.
// A text ends at its first NUL or at the end of its array.
#include <QtCore/QByteArray>
#include <cstdint>

// The real-number reader: sign, digits with '.' or ',' as decimal point, an
// exponent, and with prefixes an SI prefix letter after the number ("5 m",
// "2.5k", "10 µ"). size is the number of bytes the text may occupy. length
// receives the number of characters consumed. False and value 0 when no
// number could be read.
bool ParseReal(const char* text, int32_t size, int32_t* pos, int32_t* length, bool prefixes,
               double* value);

int32_t TextToReal(const QByteArray& text, double* value);
int32_t TextToRealAll(const QByteArray& text, double* value);  // -1 only if all used up
int32_t ReadReal(const char* text, double* value);              // NUL-terminated
int32_t ReadRealAll(const char* text, double* value);
bool ReadRealAt(const char* text, int32_t bound, int32_t* pos, double* value);
bool ReadRealPlainAt(const char* text, int32_t bound, int32_t* pos, double* value);

// Signed 32-bit decimal: -1 when at least one digit was read; on overflow
// the limit of the sign and the index of the overflowing digit.
int32_t ParseInt(const char* text, int32_t size, int32_t* value);
int32_t TextToInt(const QByteArray& text, int32_t* value);
int32_t ReadInt(const char* text, int32_t bound, int32_t* value);

int32_t TextToHex(const QByteArray& text, uint32_t* value);

// Up to 16 binary digits (more are consumed, the first 16 count); -1 when at
// least one digit was read and NUL, end, blank or comma follows.
int32_t ParseBits(const char* text, int32_t size, uint16_t* value);
int32_t TextToBits(const QByteArray& text, uint16_t* value);
int32_t ReadBits(const char* text, int32_t bound, uint16_t* value);
bool ReadBitsAt(const char* text, int32_t bound, int32_t* pos, uint16_t* value);

// Positional integer readers; the bound is the array size.
bool ReadCard16At(const char* text, int32_t bound, int32_t* pos, uint16_t* value);
bool ReadCardAt(const char* text, int32_t bound, int32_t* pos, uint32_t* value);
bool ReadCard64At(const char* text, int32_t bound, int32_t* pos, uint64_t* value);
bool ReadShortAt(const char* text, int32_t bound, int32_t* pos, int16_t* value);
bool ReadIntAt(const char* text, int32_t bound, int32_t* pos, int32_t* value);
bool ReadLongInt(const char* text, int32_t bound, int32_t* pos, int64_t* value);
