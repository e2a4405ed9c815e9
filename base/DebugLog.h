// Notebook output that is written only while the AD measurement module's debug level is
// above 0.
#pragma once

#include <cstdint>

namespace DebugLog {

void WriteFixed(double value, int32_t width, int32_t decimals);
void WriteScientific(double value, int32_t width, int32_t decimals);
void WriteEngineering(double value, int32_t width, bool blank);
void WriteInt(int32_t value, int32_t width);
void WriteBits(uint16_t value);  // 16 digits
void WriteChar(char c);
void WriteString(const char* text, int32_t high);
// Writes the line, then lets the notebook update its display.
void WriteLine(const char* text, int32_t high);
void WriteLn();
void Clear();
void InitModule();

}  // namespace DebugLog
