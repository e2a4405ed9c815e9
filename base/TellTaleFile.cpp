#include "base/TellTaleFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/FileHooks.h"
#include "base/NumberParse.h"
#include "base/ServiceHooks.h"
#include "base/Strings.h"

namespace TellTaleFile {
namespace {

bool g_initialised = false;

std::string Name(const char* name, int32_t high) {
  if (!name || high < 0) return std::string();
  return std::string(name, strnlen(name, static_cast<size_t>(high) + 1));
}

// The log line is built in a 256-byte array, like every notebook line of the core.
void Log(const std::string& name, const char* line) {
  char text[256];
  if (line)
    std::snprintf(text, sizeof text, "TellTaleFile: \"%s\", \"%s\"", name.c_str(), line);
  else
    std::snprintf(text, sizeof text, "TellTaleFile: \"%s\"", name.c_str());
  ServiceHooks::Get().writeError(text);
}

}  // namespace

bool Exists(const char* name, int32_t high) {
  const std::string n = Name(name, high);
  int32_t size = 0;
  if (n.empty() || !FileHooks::Get().fileLength(n.c_str(), size)) return false;
  Log(n, nullptr);
  return true;
}

bool ReadText(const char* name, int32_t high, char* array, int32_t arrayHigh) {
  if (!array || arrayHigh < 0) return false;
  array[0] = '\0';
  const std::string n = Name(name, high);
  if (n.empty()) return false;
  const FileHooks::Table& io = FileHooks::Get();
  FileHooks::Handle f = io.open(n.c_str(), FileHooks::kRead);
  if (!f) return false;
  // The line read gets at most arrayHigh characters and its NUL.
  const int32_t room = arrayHigh < 65535 ? arrayHigh + 1 : 65536;
  std::string line(static_cast<size_t>(room), '\0');
  int32_t count = room;
  if (!io.readLine(f, count, &line[0])) line[0] = '\0';
  io.close(f);
  const size_t len = std::strlen(line.c_str());
  std::memcpy(array, line.c_str(), len + 1);
  Log(n, std::string(array, len).c_str());
  return true;
}

double ReadReal(const char* name, int32_t high) {
  char line[128];
  if (!ReadText(name, high, line, sizeof line - 1)) return 0.0;
  // The number at the start of the line counts even when other text follows it.
  double value = 0;
  ::ReadRealAll(line, &value);
  return value;
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
  Strings::InitModule();
}

}  // namespace TellTaleFile
