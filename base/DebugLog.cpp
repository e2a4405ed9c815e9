#include "base/DebugLog.h"

#include <cstring>
#include <string>

#include "base/ServiceHooks.h"

namespace DebugLog {
namespace {

bool g_initialised = false;

bool On() { return ServiceHooks::Get().debugLevel() > 0; }

std::string Text(const char* text, int32_t high) {
  if (!text || high < 0) return std::string();
  return std::string(text, strnlen(text, static_cast<size_t>(high) + 1));
}

}  // namespace

void WriteFixed(double v, int32_t w, int32_t d) {
  if (On()) ServiceHooks::Get().writeFixed(v, w, d);
}
void WriteScientific(double v, int32_t w, int32_t d) {
  if (On()) ServiceHooks::Get().writeScientific(v, w, d);
}
void WriteEngineering(double v, int32_t w, bool blank) {
  if (On()) ServiceHooks::Get().writeEngineering(v, w, blank);
}
void WriteInt(int32_t v, int32_t w) {
  if (On()) ServiceHooks::Get().writeInt(v, w);
}
void WriteBits(uint16_t v) {
  if (On()) ServiceHooks::Get().writeBits(v, 16);
}
void WriteChar(char c) {
  if (On()) ServiceHooks::Get().writeChar(c);
}
void WriteString(const char* text, int32_t high) {
  if (On()) ServiceHooks::Get().writeString(Text(text, high).c_str());
}
void WriteLine(const char* text, int32_t high) {
  if (!On()) return;
  ServiceHooks::Get().writeLine(Text(text, high).c_str());
  ServiceHooks::Get().flush();
}
void WriteLn() {
  if (!On()) return;
  ServiceHooks::Get().writeLn();
  ServiceHooks::Get().flush();
}
void Clear() {
  if (On()) ServiceHooks::Get().clear();
}

// The AD measurement module that owns the level is reached through the service table.
void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
}

}  // namespace DebugLog
