/*
 * Formats numbers and passes text pieces to one replaceable sink, which is stderr until SetSink
 * installs another.
 */
#include "base/NumericsLog.h"

#include <atomic>
#include <cstdio>

namespace NumericsLog {
namespace {

void DebugOutput(const char* text, bool endLine) {
  std::fputs(text, stderr);
  if (endLine) std::fputc('\n', stderr);
}

// Never null, because SetSink substitutes DebugOutput; the writers can call it unchecked.
std::atomic<Sink> gSink{&DebugOutput};

}  // namespace

void SetSink(Sink sink) { gSink.store(sink ? sink : &DebugOutput); }

void WriteString(const char* text) { gSink.load()(text ? text : "", false); }

void WriteLine(const char* text) { gSink.load()(text ? text : "", true); }

void WriteLn() { gSink.load()("", true); }

std::string Scientific(double value, int width, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%*.*E", width, decimals, value);
  return text;
}

std::string Fixed(double value, int width, int decimals) {
  // Holds the 309 integer digits of the largest double. The blank comes on top of width.
  char text[400];
  std::snprintf(text, sizeof text, "%*.*f ", width, decimals, value);
  return text;
}

std::string Int(long long value, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "%*lld", width, value);
  return text;
}

}  // namespace NumericsLog
