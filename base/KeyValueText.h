// Text files of named values: one "name value" line per value, read back by name in any
// order, guarded by a CRC line. The same calls write or read, as chosen by Begin. The first
// error is kept and every later call does nothing until the next Begin, so a caller checks
// Error() once after a whole series; a missing name only counts and logs.
#pragma once

#include <cstdint>

#include "base/FileHooks.h"

namespace KeyValueText {

constexpr int32_t kLineHigh = 10239;

void Begin(FileHooks::Handle file, bool writing);
int32_t MissingCount();
// 0 ok; -1 a format error found here; any other value an error of the file layer.
int32_t Error();
// The last error's text, or the last missing name's line.
const char* Message();
void SetIndexOffset(int32_t offset);

// Read mode: finds the line whose first word is the name (searching on from the current
// line, wrapping around once); position := start of its value.
bool Find(const char* name, int32_t& position);
// Writes the line buffer as one line.
void PutLine();

void Bool(const char* name, bool& v);
void LongCard(const char* name, uint64_t& v);  // stored as 32-bit
void Card(const char* name, uint32_t& v);
void ShortCard(const char* name, uint16_t& v);
void LongInt(const char* name, int64_t& v);  // stored as 32-bit
void Int(const char* name, int32_t& v);
void Short(const char* name, int16_t& v);
void Integer16(const char* name, int16_t& v);
void Byte(const char* name, int8_t& v);
void UByte(const char* name, uint8_t& v);
void Char(const char* name, char& v);
void Real(const char* name, double& v);
void String(const char* name, char* array, int32_t high);
void Block(const char* name, uint8_t* bytes, int32_t count);
void ByteList(const char* name, uint8_t* bytes, int32_t high);

// The name followed by the decimal of index + index offset.
void BoolAt(const char* name, bool& v, int32_t index);
void LongIntAt(const char* name, int64_t& v, int32_t index);
void IntAt(const char* name, int32_t& v, int32_t index);
void ShortAt(const char* name, int16_t& v, int32_t index);
void Integer16At(const char* name, int16_t& v, int32_t index);
void ByteAt(const char* name, int8_t& v, int32_t index);
void RealAt(const char* name, double& v, int32_t index);
void StringAt(const char* name, char* array, int32_t high, int32_t index);

// Sum of the file's lines, the CRC line excluded; the file position is kept.
uint32_t FileChecksum(FileHooks::Handle file);
// Writes (write mode) or reads the CRC line; true when no error occurred and the line was
// there. The caller compares stored and computed.
bool Checksum(uint32_t& stored, uint32_t& computed);

void InitModule();

}  // namespace KeyValueText
