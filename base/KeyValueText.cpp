/*
 * Saves and loads fields as text lines made of a name, a blank and a value. Begin sets the file
 * and the direction; after that the same field call either writes its variable or looks up its
 * name and fills the variable, so one list of calls serves both. The current line, the file and
 * the error are module-wide, so only one file can be in progress at a time. An error stops the
 * later field calls until the next Begin, while a name that is not found is only counted and
 * leaves its variable unchanged.
 */
#include "base/KeyValueText.h"

#include <strings.h>

#include <cinttypes>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/ArrayPrims.h"
#include "base/NumberScan.h"
#include "base/ServiceHooks.h"

namespace KeyValueText {
namespace {

constexpr int32_t kBytesPerLine = 32;

bool g_initialised = false;
int32_t g_missing = 0;
int32_t g_error = 0;
char g_message[128] = {};
FileHooks::Handle g_file = nullptr;
bool g_writing = false;
char g_line[kLineHigh + 1] = {};
// Find stores it for Char, which must look at the blanks that Find skips.
int32_t g_nameEnd = 0;  // end of the name in the line found last
int32_t g_indexOffset = 0;

void SetMessage(const std::string& text) {
  std::snprintf(g_message, sizeof g_message, "%s", text.c_str());
}

void SetError(const char* name, const char* what) {
  g_error = -1;
  SetMessage("\"" + std::string(name) + "\"" + what);
}

void SetFileError(int32_t code) {
  g_error = code != 0 ? code : -1;
  FileHooks::Get().errorText(g_error, g_message, sizeof g_message);
}

void EncodingError(const char* name) { SetError(name, ": encoding error."); }

std::string Indexed(const char* name, int32_t index) {
  std::string n(name, strnlen(name, 127));
  // With offset 1, name Gain and index 0 give Gain1. The 64-bit sum cannot overflow.
  return n + std::to_string(int64_t{index} + g_indexOffset);
}

// Write mode: "name value" as one line.
void Emit(const char* name, const std::string& value) {
  if (g_error) return;
  const std::string line = std::string(name) + " " + value;
  // g_line holds kLineHigh characters and a NUL. A longer line is refused whole, since a shortened
  // value could read back as a different one.
  if (line.size() > static_cast<size_t>(kLineHigh)) {
    SetError(name, ": output buffer overflow.");
    return;
  }
  std::memcpy(g_line, line.c_str(), line.size() + 1);
  PutLine();
}

// Reads a signed value of the given range after Find.
bool ReadSignedValue(const char* name, int64_t lowest, int64_t highest, int64_t& value) {
  int32_t pos = 0;
  if (!Find(name, pos)) return false;
  if (!NumberScan::ReadSigned(g_line, pos, lowest, highest, value)) {
    EncodingError(name);
    return false;
  }
  return true;
}

bool ReadUnsignedValue(const char* name, uint64_t highest, uint64_t& value) {
  int32_t pos = 0;
  if (!Find(name, pos)) return false;
  if (!NumberScan::ReadUnsigned(g_line, pos, highest, value)) {
    EncodingError(name);
    return false;
  }
  return true;
}

template <typename T>
void SignedField(const char* name, T& v, int64_t lowest, int64_t highest) {
  if (g_error) return;
  if (g_writing) {
    if (int64_t{v} < lowest || int64_t{v} > highest) {
      EncodingError(name);  // would not read back
      return;
    }
    Emit(name, std::to_string(int64_t{v}));
    return;
  }
  int64_t value = 0;
  if (ReadSignedValue(name, lowest, highest, value)) v = static_cast<T>(value);
}

template <typename T>
void UnsignedField(const char* name, T& v, uint64_t highest) {
  if (g_error) return;
  if (g_writing) {
    if (uint64_t{v} > highest) {
      EncodingError(name);
      return;
    }
    Emit(name, std::to_string(uint64_t{v}));
    return;
  }
  uint64_t value = 0;
  if (ReadUnsignedValue(name, highest, value)) v = static_cast<T>(value);
}

void StringField(const char* name, char* array, int32_t high) {
  if (g_error || !array || high < 0) return;
  if (g_writing) {
    // A full array has no NUL: with high 3, four characters may be in use, and strnlen stops after
    // them.
    Emit(name, "\"" + std::string(array, strnlen(array, static_cast<size_t>(high) + 1)) + "\"");
    return;
  }
  int32_t pos = 0;
  if (!Find(name, pos)) return;
  if (g_line[pos] != '"') {
    SetError(name, ": starting quotes not found.");
    return;
  }
  const char* text = g_line + pos + 1;
  size_t len = std::strlen(text);
  // Only the last character is taken as the closing quote, so quotes inside the text survive, and
  // a line without a closing quote is accepted.
  if (len > 0 && text[len - 1] == '"') --len;
  const size_t room = static_cast<size_t>(high) + 1;
  if (len > room) len = room;
  std::memcpy(array, text, len);
  if (len < room) array[len] = '\0';
}

std::string LineName(const char* name, int32_t line, bool numbered) {
  // A block of 40 bytes is stored as name1 with 32 bytes and name2 with 8; up to 32 bytes use the
  // bare name. Reading should ask for the same count as writing, since growing from 32 to 33
  // renames the first line.
  return numbered ? std::string(name) + std::to_string(line) : std::string(name);
}

}  // namespace

// The file stays the caller's: it is neither rewound nor closed here. The index offset returns to
// 0, so SetIndexOffset has to follow Begin.
void Begin(FileHooks::Handle file, bool writing) {
  g_file = file;
  g_writing = writing;
  g_missing = 0;
  g_error = 0;
  g_indexOffset = 0;
  g_message[0] = '\0';
}

int32_t MissingCount() { return g_missing; }
int32_t Error() { return g_error; }
const char* Message() { return g_message; }
void SetIndexOffset(int32_t offset) { g_indexOffset = offset; }

// Searches from the current position, so fields read in the order they were written cost one line
// each. At the end of the file it rewinds once and searches again; a second end means the name is
// missing. Among duplicate names the first one after the current position wins. On success
// position is the index in g_line of the first non-blank character after the name.
bool Find(const char* name, int32_t& position) {
  if (g_error || !name || !*name) return false;
  const FileHooks::Table& io = FileHooks::Get();
  const size_t n = std::strlen(name);
  bool wrapped = false;
  for (;;) {
    int32_t count = kLineHigh + 1;
    if (!io.readLine(g_file, count, g_line)) {
      const int32_t e = io.lastError();
      if (e != FileHooks::kEndOfFile) {
        SetFileError(e);
        return false;
      }
      if (!wrapped) {
        wrapped = true;
        if (!io.seek(g_file, FileHooks::kFromStart, 0)) {
          SetFileError(io.lastError());
          return false;
        }
        continue;
      }
      ++g_missing;
      SetMessage("\"" + std::string(name) + "\" not found.");
      ServiceHooks::Get().writeLine(g_message);
      return false;
    }
    size_t i = 0;
    while (g_line[i] == ' ' || g_line[i] == '\t') ++i;
    // The whole first word must be the name: "Gain1" is not the line of "Gain10".
    if (std::strncmp(g_line + i, name, n) != 0) continue;
    const char after = g_line[i + n];
    if (after != ' ' && after != '\t' && after != '\0') continue;
    size_t v = i + n;
    g_nameEnd = static_cast<int32_t>(v);
    while (g_line[v] == ' ' || g_line[v] == '\t') ++v;
    if (g_line[v] == '\0') {
      SetError(name, ": number not found.");
      return false;
    }
    position = static_cast<int32_t>(v);
    return true;
  }
}

void PutLine() {
  if (g_error) return;
  if (!FileHooks::Get().writeLine(g_file, g_line)) SetFileError(FileHooks::Get().lastError());
}

void Bool(const char* name, bool& v) {
  if (g_error) return;
  if (g_writing) {
    Emit(name, v ? " TRUE" : " FALSE");
    return;
  }
  int32_t pos = 0;
  if (!Find(name, pos)) return;
  const char c = g_line[pos];
  if (c == 'T' || c == 't') v = true;
  else if (c == 'F' || c == 'f') v = false;
  else EncodingError(name);
}

void LongCard(const char* name, uint64_t& v) { UnsignedField(name, v, UINT32_MAX); }
void Card(const char* name, uint32_t& v) { UnsignedField(name, v, UINT32_MAX); }
void ShortCard(const char* name, uint16_t& v) { UnsignedField(name, v, UINT16_MAX); }
void LongInt(const char* name, int64_t& v) { SignedField(name, v, INT32_MIN, INT32_MAX); }
void Int(const char* name, int32_t& v) { SignedField(name, v, INT32_MIN, INT32_MAX); }
void Short(const char* name, int16_t& v) { SignedField(name, v, INT16_MIN, INT16_MAX); }
void Integer16(const char* name, int16_t& v) { Short(name, v); }
void Byte(const char* name, int8_t& v) { SignedField(name, v, INT8_MIN, INT8_MAX); }
void UByte(const char* name, uint8_t& v) { SignedField(name, v, 0, UINT8_MAX); }

void Char(const char* name, char& v) {
  if (g_error) return;
  if (g_writing) {
    // NUL is written as two quotes and a quote character as one; the reading side tells them apart
    // by the second character.
    Emit(name, v == '\0' ? std::string("\"\"") : std::string(1, v));
    return;
  }
  int32_t pos = 0;
  if (!Find(name, pos)) {
    // A blank written as the value: the line is the name, a separator and that blank.
    const char* rest = g_line + g_nameEnd;
    // A blank is written as name, separator, blank, which Find reports as a missing value. Exactly
    // this form clears the error again. If the name was not found, g_error is 0 and v stays
    // unchanged.
    if (g_error == -1 && rest[0] != '\0' && rest[1] == ' ' && rest[2] == '\0') {
      g_error = 0;
      g_message[0] = '\0';
      v = ' ';
    }
    return;
  }
  v = (g_line[pos] == '"' && g_line[pos + 1] == '"') ? '\0' : g_line[pos];
}

void Real(const char* name, double& v) {
  if (g_error) return;
  if (g_writing) {
    char text[64];
    // This keeps ten significant digits, so a double may come back slightly rounded; 1.5 becomes
    // 1.500000000E+00 after one blank of padding.
    std::snprintf(text, sizeof text, "%16.9E", v);
    Emit(name, text);
    return;
  }
  int32_t pos = 0;
  if (!Find(name, pos)) return;
  double value = 0;
  if (NumberScan::ReadReal(g_line, pos, false, value)) {
    v = value;
    return;
  }
  // Missing values are NaN, which the writer prints as "NAN"; infinities likewise.
  const char* text = g_line + pos;
  const bool negative = *text == '-';
  if (negative || *text == '+') ++text;
  if (strncasecmp(text, "NAN", 3) == 0) v = std::numeric_limits<double>::quiet_NaN();
  else if (strncasecmp(text, "INF", 3) == 0) v = negative ? -HUGE_VAL : HUGE_VAL;
  else EncodingError(name);
}

void String(const char* name, char* array, int32_t high) { StringField(name, array, high); }

// Each byte becomes two characters from 32 to 47, low half first: 0xA7 gives 7 + 32 = 39 and 10 +
// 32 = 42. Blanks are among them, so the value is quoted to keep Find from skipping leading ones.
// The quote character, 34, also occurs as data, so reading goes by position and does not search
// for the closing quote.
void Block(const char* name, uint8_t* bytes, int32_t count) {
  if (g_error || !bytes || count <= 0) return;
  const bool numbered = count > kBytesPerLine;
  for (int32_t start = 0, line = 1; start < count && !g_error; start += kBytesPerLine, ++line) {
    const int32_t n = count - start < kBytesPerLine ? count - start : kBytesPerLine;
    const std::string lineName = LineName(name, line, numbered);
    if (g_writing) {
      std::string value = "\"";
      for (int32_t k = 0; k < n; ++k) {
        value.push_back(static_cast<char>((bytes[start + k] & 0x0F) + 32));
        value.push_back(static_cast<char>((bytes[start + k] >> 4) + 32));
      }
      value.push_back('"');
      Emit(lineName.c_str(), value);
      continue;
    }
    int32_t pos = 0;
    if (!Find(lineName.c_str(), pos)) continue;  // a missing line leaves its bytes
    if (g_line[pos] != '"') {
      SetError(lineName.c_str(), ": starting quotes not found.");
      return;
    }
    const char* p = g_line + pos + 1;
    uint8_t decoded[kBytesPerLine];
    for (int32_t k = 0; k < n; ++k) {
      const unsigned char lo = static_cast<unsigned char>(p[2 * k]);
      // The second character is read only if the first is not the NUL, and a NUL leads to the
      // error below, so a short line is not read past its end.
      const unsigned char hi = lo ? static_cast<unsigned char>(p[2 * k + 1]) : 0;
      if (lo < 32 || hi < 32 || lo > 47 || hi > 47) {
        EncodingError(lineName.c_str());
        return;
      }
      decoded[k] = static_cast<uint8_t>((lo - 32) + 16 * (hi - 32));
    }
    // The line is decoded completely first, so a faulty one leaves its own bytes alone; the lines
    // before it are already stored.
    std::memcpy(bytes + start, decoded, static_cast<size_t>(n));
  }
}

void ByteList(const char* name, uint8_t* bytes, int32_t high) {
  if (g_error || !bytes || high < 0) return;
  const int32_t count = high + 1;
  const bool numbered = count > kBytesPerLine;
  for (int32_t start = 0, line = 1; start < count && !g_error; start += kBytesPerLine, ++line) {
    const int32_t n = count - start < kBytesPerLine ? count - start : kBytesPerLine;
    const std::string lineName = LineName(name, line, numbered);
    if (g_writing) {
      std::string value;
      for (int32_t k = 0; k < n; ++k) {
        if (k) value.push_back(',');
        value += std::to_string(bytes[start + k]);
      }
      Emit(lineName.c_str(), value);
      continue;
    }
    int32_t pos = 0;
    if (!Find(lineName.c_str(), pos)) continue;
    uint8_t decoded[kBytesPerLine];
    for (int32_t k = 0; k < n; ++k) {
      uint64_t value = 0;
      if (!NumberScan::ReadUnsigned(g_line, pos, UINT32_MAX, value) || value > 255) {
        EncodingError(lineName.c_str());
        return;
      }
      decoded[k] = static_cast<uint8_t>(value);
      // Whatever character follows a number is taken as the separator, but the NUL is not passed.
      if (g_line[pos] != '\0') ++pos;  // one separator
    }
    std::memcpy(bytes + start, decoded, static_cast<size_t>(n));
  }
}

void BoolAt(const char* name, bool& v, int32_t index) { Bool(Indexed(name, index).c_str(), v); }
void LongIntAt(const char* name, int64_t& v, int32_t index) { LongInt(Indexed(name, index).c_str(), v); }
void IntAt(const char* name, int32_t& v, int32_t index) { Int(Indexed(name, index).c_str(), v); }
void ShortAt(const char* name, int16_t& v, int32_t index) { Short(Indexed(name, index).c_str(), v); }
void Integer16At(const char* name, int16_t& v, int32_t index) { ShortAt(name, v, index); }
void ByteAt(const char* name, int8_t& v, int32_t index) { Byte(Indexed(name, index).c_str(), v); }
void RealAt(const char* name, double& v, int32_t index) { Real(Indexed(name, index).c_str(), v); }
void StringAt(const char* name, char* array, int32_t high, int32_t index) {
  String(Indexed(name, index).c_str(), array, high);
}

// Sums the text of the file line by line, then goes back to the position it started from. Line
// ends are not in the sum, because readLine removes them. After a read failure the sum is partial,
// and g_error shows it.
uint32_t FileChecksum(FileHooks::Handle file) {
  const FileHooks::Table& io = FileHooks::Get();
  uint32_t sum = 0;
  int32_t position = 0;
  if (!io.getPos(file, position) || !io.seek(file, FileHooks::kFromStart, 0)) {
    SetFileError(io.lastError());
    return 0;
  }
  std::string line(static_cast<size_t>(kLineHigh) + 1, '\0');
  for (;;) {
    int32_t count = kLineHigh + 1;
    if (!io.readLine(file, count, &line[0])) {
      const int32_t e = io.lastError();
      if (e != FileHooks::kEndOfFile) SetFileError(e);
      break;
    }
    const size_t len = std::strlen(line.c_str());
    // The line that stores the sum cannot be part of it, so any line starting with CRC is left
    // out.
    if (len > 0 && std::strncmp(line.c_str(), "CRC", 3) != 0) sum += ::SumWords32(line.c_str(), static_cast<int32_t>(len));
  }
  if (!io.seek(file, FileHooks::kFromStart, position) && !g_error) SetFileError(io.lastError());
  return sum;
}

// While writing, the file is read back, so it must be open for both, and the call belongs after
// the last field because later lines are not covered. True means that the line was written or
// found without an error; comparing the two sums is left to the caller.
bool Checksum(uint32_t& stored, uint32_t& computed) {
  if (!g_error) {
    computed = FileChecksum(g_file);
    if (g_writing) stored = computed;
  }
  const int32_t missing = g_missing;
  // Starting from 0 shows whether this one line was found; restoring the count afterwards keeps a
  // missing CRC from counting as a missing field.
  g_missing = 0;
  Card("CRC", stored);
  const bool found = g_missing == 0;
  g_missing = missing;
  return g_error == 0 && found;
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
}

}  // namespace KeyValueText
