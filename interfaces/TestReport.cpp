#include "interfaces/TestReport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acquisition/Boards.h"
#include "app/Alert.h"
#include "app/IOFiles.h"
#include "base/DateTime.h"
#include "base/DebugLog.h"
#include "base/FileHooks.h"
#include "base/NumberFormat.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"

namespace TestReport {
namespace {

constexpr int32_t kLines = 32;
// The maker of the program, as its home folder and its web pages name it.
constexpr char kMaker[] = "YELM";
constexpr size_t kLineLength = 127;

struct Writer {
  FileHooks::Handle file = nullptr;
  bool buffered = false, printWithoutFile = false, table = true, limitCheck = true;
  int32_t failed = 0;
  bool error = false;
  std::string lines[kLines];
  bool marks[kLines] = {};
  int32_t index = 0;
};
struct Reader {
  FileHooks::Handle file = nullptr;
  std::string buffer;
  int32_t position = 0;
  int32_t line = 0;  // number of the line in the buffer, from 1
};

bool gInitialised = false;
Writer gW;
Reader gR;

void EmptyBuffer() {
  for (std::string& l : gW.lines) l.clear();
  std::fill(std::begin(gW.marks), std::end(gW.marks), false);
  gW.index = 0;
}

std::string Number(double value, int32_t width, int32_t digits) {
  char text[96] = {};
  if (digits >= 0) {
    // Fixed notation ends with a blank; a number too wide for its field is given in
    // scientific notation of at most 12 columns instead.
    AppendFixed(text, int32_t(sizeof text), value, width, digits);
  } else {
    std::snprintf(text, sizeof text, "%*.*E", int(width), int(-digits), value);
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A line saved as UTF-8 is read in its 8-bit form: the two-byte sequences of the characters
// 0x80..0xFF (the plus-minus sign is C2 B1) become their single byte.
std::string Latin1Of(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const uint8_t c = uint8_t(line[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < line.size() && (uint8_t(line[i + 1]) & 0xC0) == 0x80) {
      out += char((uint8_t(line[i + 1]) & 0x3F) | (c == 0xC3 ? 0xC0 : 0x80));
      ++i;
    } else {
      out += char(c);
    }
  }
  return out;
}

void Mark() {
  if (gW.buffered) gW.marks[gW.index] = true;
}
bool Marked() { return gW.buffered && gW.marks[gW.index]; }

struct Item {
  const char* prefix;
  const char* name;
  const TestValue* value;
  double scale;
  int32_t width, digits;
};
struct LimitItem {
  const char* prefix;
  double scale;
  int32_t width, digits;
};

// A value row: the items on a new line, and when one of them failed "  FAILED" and, in table
// mode, a line of their limits.
void Row(const Item* items, const LimitItem* limits, int count) {
  NewLine();
  for (int i = 0; i < count; ++i) {
    const std::string prefix = (i == 0 ? std::string(" ") : std::string()) + items[i].prefix;
    PutValue(prefix.c_str(), items[i].name, *items[i].value, items[i].scale, items[i].width,
             items[i].digits);
  }
  if (!Marked()) return;
  WriteFailed();
  if (!gW.table) return;
  NewLine();
  for (int i = 0; i < count; ++i)
    WriteLimits(limits[i].prefix, *items[i].value, limits[i].scale, limits[i].width,
                limits[i].digits, "");
  Mark();
}

void SkipBlanks() {
  while (gR.position >= 0 && size_t(gR.position) < gR.buffer.size() &&
         gR.buffer[size_t(gR.position)] == ' ')
    ++gR.position;
}
int Peek() {
  if (gR.position < 0 || size_t(gR.position) >= gR.buffer.size()) return 0;
  return uint8_t(gR.buffer[size_t(gR.position)]);
}

void Preset(TestValue& v) {
  v.lower = -1e20;
  v.upper = 1e20;
}

}  // namespace

// A value that is not a finite number lies within no limits: a measurement that broke down
// must not pass.
bool Fails(const TestValue& v) {
  return !std::isfinite(v.value) || v.lower > v.value || v.value > v.upper;
}

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Reset();
}

void Reset() {
  gW.failed = 0;
  gW.error = false;
  gW.buffered = false;
  gW.printWithoutFile = false;
  gW.table = gW.limitCheck = true;
  EmptyBuffer();
  gR.buffer.clear();
  gR.position = 0;
}

// --- writing ---

bool OpenReport(const char* path) {
  CloseReport();
  EmptyBuffer();
  gW.file = path && path[0] ? FileHooks::Get().open(path, FileHooks::kWrite) : nullptr;
  gW.error = gW.file == nullptr;
  gW.buffered = true;
  return !gW.error;
}

void CloseReport() {
  if (!gW.file) return;
  NewLine();
  FlushLines();
  FileHooks::Get().close(gW.file);
  gW.file = nullptr;
}

void SetBuffered(bool on) { gW.buffered = on; }
void SetPrintWithoutFile(bool on) { gW.printWithoutFile = on; }
void SetTableMode(bool on) { gW.table = on; }
bool TableMode() { return gW.table; }
void SetFailedCount(int32_t count) { gW.failed = count; }
void SetLimitCheck(bool on) { gW.limitCheck = on; }
int32_t FailedCount() { return gW.failed; }
bool Error() { return gW.error; }

void WriteHeader(bool makerForm, const char* title1, const char* title2, const char* name) {
  if (!gW.file && !gW.printWithoutFile) return;
  NewLine();
  NewLine();
  if (makerForm) {
    // Each text is a line of its own, and the block ends with an empty line.
    for (const char* line : {title1, title2}) {
      if (!line || !line[0]) continue;
      Append(line);
      NewLine();
    }
    Append((std::string("Test Protocol - ") + (name ? name : "")).c_str());
    NewLine();
    char stamp[64] = {};
    DateTime::DateTextYMD(DateTime::NowAbs(), stamp, int32_t(sizeof stamp) - 1, true, true);
    Append((std::string("Date - ") + stamp).c_str());
    NewLine();
    Append((std::string("Created by ") + kMaker).c_str());
    NewLine();
    FlushLines();
    return;
  }
  if (title1 && title1[0]) WriteLine(title1);
  if (title2 && title2[0]) WriteLine(title2);
  WriteLine((std::string("Test Protocol - ") + (name ? name : "")).c_str());
  char date[64] = {};
  DateTime::DateTextYMD(DateTime::NowAbs(), date, int32_t(sizeof date) - 1, true, false);
  WriteLine((std::string("Date - ") + date).c_str());
  NewLine();
  static const char* const kLegend[] = {
      "Units:    Gain    : dimensionless ratio", "          Offset  : mV",
      "          Noise   : mV rms",               "          Max     : maximum range in mV",
      "          Min     : minimum range in mV",
      "          Offset  : offset from zero in mV at mid-range",
      "          Noise   : mV rms",               "          Fo      : Hz",
      "          Q       : dimensionless",        "          Tau     : micro-seconds",
      "          Amp     : ",                     "          Base    : "};
  for (const char* line : kLegend) WriteLine(line);
  FlushLines();
}

void WriteTextLine(const char* text) {
  FlushLines();
  NewLine();
  NewLine();
  Append(text);
}

void WriteBlockLine(const char* text) {
  FlushLines();
  NewLine();
  Append(text);
}

void WriteLine(const char* text) {
  NewLine();
  Append(text);
}

void AppendLines(int32_t count, const char* text) {
  Append(text);
  for (int32_t i = 0; i < count; ++i) NewLine();
}

void Append(const char* text) {
  if (!text) return;
  if (!gW.buffered) {
    DebugLog::WriteString(text, int32_t(std::strlen(text)));
    return;
  }
  std::string& line = gW.lines[gW.index];
  line += text;
  if (line.size() > kLineLength) line.resize(kLineLength);
}

void NewLine() {
  if (!gW.buffered) {
    DebugLog::WriteLn();
    return;
  }
  // A full buffer is written out rather than overwriting its last line.
  if (gW.index == kLines - 1) FlushLines();
  ++gW.index;
  gW.lines[gW.index].clear();
  gW.marks[gW.index] = false;
}

void WriteNumber(double value, int32_t width, int32_t digits, bool trim) {
  const std::string text = Number(value, width, digits);
  Append((trim ? Trimmed(text) : text).c_str());
}

void PutValue(const char* prefix, const char* name, const TestValue& value, double scale,
              int32_t width, int32_t digits) {
  Append(prefix);
  std::string n = name ? name : "";
  if (gW.limitCheck && Fails(value)) {
    for (char& c : n) c = char(std::toupper(uint8_t(c)));
    Mark();
    ++gW.failed;
  }
  Append(n.c_str());
  WriteNumber(scale * value.value, width, digits, false);
}

void WriteFailed() { Append("  FAILED"); }

void NewLineText(const char* text) {
  NewLine();
  Append(text);
}

void WriteGainRow(const TestValue& value) {
  PutValue(" ", "Gain", value, 1, 9, 3);
  if (Marked()) WriteFailed();
}

void WriteLimits(const char* prefix, const TestValue& value, double scale, int32_t width,
                 int32_t digits, const char* suffix) {
  Append(prefix);
  WriteNumber(scale * value.lower, width, digits, true);
  Append("/");
  WriteNumber(scale * value.upper, width, digits, true);
  Append(suffix);
}

void WriteLabelledValue(const char* label, const TestValue& value, double scale, int32_t width,
                        int32_t digits) {
  PutValue("", label, value, scale, width, digits);
  if (!Marked()) return;
  if (gW.table) WriteLimits(" (", value, scale, width, digits, ") ");
  WriteFailed();
}

void WriteValueRow(const TestValue& value) { WriteLabelledValue("", value, 1, 12, -3); }

void WriteGain(const TestValue& value) { WriteLabelledValue("Gain", value, 1, 9, 3); }

void WriteGainOffsetNoise(const TestValue& gain, const TestValue& offset, const TestValue& noise) {
  const Item items[] = {{"", "Gain", &gain, 1, 9, 3},
                        {"    ", "Offset", &offset, 1000, 9, 2},
                        {"    ", "Noise", &noise, 1000, 7, 2}};
  const LimitItem limits[] = {{" Gain ", 1, 9, 3}, {"  Offset ", 1000, 9, 2}, {"  Noise ", 1000, 7, 2}};
  Row(items, limits, 3);
}

void WriteMinMaxOffsetNoise(const TestValue& max, const TestValue& min, const TestValue& offset,
                            const TestValue& noise) {
  const Item items[] = {{"", "Min ", &min, 1000, 8, 1},
                        {"   ", "Max ", &max, 1000, 8, 1},
                        {"   ", "Offset ", &offset, 1000, 9, 2},
                        {"   ", "Noise", &noise, 1000, 7, 2}};
  const LimitItem limits[] = {
      {" Min ", 1000, 8, 1}, {"  Max ", 1000, 8, 1}, {"  Offset ", 1000, 9, 2}, {"  Noise ", 1000, 8, 2}};
  Row(items, limits, 4);
}

void WriteFoQ(const TestValue& fo, const TestValue& q) {
  const Item items[] = {{"", "Fo", &fo, 1, 11, -3}, {"    ", " Q", &q, 1, 7, 2}};
  const LimitItem limits[] = {{" Fo ", 1, 11, -3}, {"    Q ", 1, 7, 2}};
  Row(items, limits, 2);
}

void WriteAmpY(const TestValue& amp, const TestValue& y1, const TestValue& y2,
               const TestValue& y3) {
  const Item items[] = {{"", "Amp", &amp, 1, 7, 3},
                        {"    ", " y1", &y1, 1, 7, 3},
                        {"    ", " y2", &y2, 1, 7, 3},
                        {"    ", " y3", &y3, 1, 7, 3}};
  const LimitItem limits[] = {
      {" Amp ", 1, 11, -3}, {"    y1 ", 1, 11, -3}, {"    y2 ", 1, 11, -3}, {"    y3 ", 1, 11, -3}};
  Row(items, limits, 4);
}

void WriteTauAmpBase(const TestValue& tau, const TestValue& amp, const TestValue& base) {
  const Item items[] = {{"", "Tau", &tau, 1000000, 9, 2},
                        {"   ", "Amp", &amp, 1, 9, 2},
                        {"   ", "Base", &base, 1, 9, 2}};
  const LimitItem limits[] = {{" Tau ", 1000000, 9, 2}, {"  Amp ", 1, 9, 2}, {"  Base ", 1, 9, 2}};
  Row(items, limits, 3);
}

void WriteDacOffsetNoise(const TestValue& dac, const TestValue& offset, const TestValue& noise) {
  const Item items[] = {{"", "Dac", &dac, 1, 9, 2},
                        {"    ", "Offset", &offset, 1000, 9, 2},
                        {"    ", "Noise", &noise, 1000, 7, 2}};
  const LimitItem limits[] = {{" Dac ", 1, 9, 3}, {"  Offset ", 1000, 9, 2}, {"  Noise ", 1000, 7, 2}};
  Row(items, limits, 3);
}

void WriteCheck(const char* text, bool passed, bool tested, bool blankFirst) {
  if (!tested) return;
  FlushLines();
  if (blankFirst) NewLine();
  NewLine();
  Append(text);
  if (passed) {
    Append(" is OK");
  } else {
    ++gW.failed;
    Mark();
    WriteFailed();
  }
}

void WriteSummary() {
  if (!gW.limitCheck) return;
  WriteTextLine(gW.failed == 0 ? "No error conditions found."
                               : ("Failed parameters: " + std::to_string(gW.failed)).c_str());
}

void FlushLines() {
  if (!gW.buffered) return;
  // Text appended before the block's first new line (line 0) is written too.
  const int32_t first = gW.lines[0].empty() ? 1 : 0;
  for (int32_t i = first; i <= gW.index; ++i) {
    const std::string& line = gW.lines[i];
    DebugLog::WriteLine(line.c_str(), int32_t(line.size()));
    if (gW.file && !FileHooks::Get().writeLine(gW.file, line.c_str())) {
      gW.error = true;
      FileHooks::Get().close(gW.file);
      gW.file = nullptr;
    }
  }
  EmptyBuffer();
}

// --- reading ---

std::string ReadPath(const char* path) {
  const std::string name = path ? path : "";
  // Range files come with the program: a bare name is looked for in the program's folder.
  if (name.empty() || name[0] == '/') return name;
  char folder[1024] = {};
  IOFiles::GetAppDir(folder, int(sizeof folder));
  std::string full = folder;
  if (!full.empty() && full.back() != '/') full += '/';
  return full + name;
}

bool OpenRead(const char* path) {
  CloseRead();
  gR.buffer.clear();
  gR.position = 0;
  gR.line = 0;
  const std::string full = ReadPath(path);
  gR.file = !full.empty() ? FileHooks::Get().open(full.c_str(), FileHooks::kRead) : nullptr;
  gW.error = gR.file == nullptr;
  return gR.file != nullptr;
}

bool OpenRangeFile(char* path, int32_t high) {
  const std::string full = ReadPath(path);
  // The caller's buffer then names the file that was read.
  if (path && high >= 0 && full != path) {
    const size_t n = std::min(full.size(), size_t(high));
    std::memcpy(path, full.data(), n);
    path[n] = '\0';
  }
  return OpenRead(full.c_str());
}

int32_t LineNumber() { return gR.line; }

bool ReadFilePosition(int32_t& position) {
  return gR.file && FileHooks::Get().getPos(gR.file, position);
}

bool SeekReadFile(int32_t position, int32_t lineNumber) {
  if (!gR.file || !FileHooks::Get().seek(gR.file, FileHooks::kFromStart, position)) return false;
  gR.line = lineNumber;
  return true;
}

void SetError(bool on) { gW.error = on; }

void CloseRead() {
  if (gR.file) FileHooks::Get().close(gR.file);
  gR.file = nullptr;
}

bool ReadLine() {
  gR.position = 0;
  if (!gR.file) return false;
  char line[128] = {};
  int32_t count = int32_t(sizeof line);
  if (!FileHooks::Get().readLine(gR.file, count, line)) {
    gW.error = true;
    gR.buffer.clear();
  } else {
    gR.buffer = Latin1Of(line);
    ++gR.line;
  }
  return !gW.error;
}

bool FindText(const char* text) {
  const std::string wanted = text ? text : "";
  for (;;) {
    const size_t at = gR.buffer.find(wanted);
    if (at != std::string::npos) {
      gR.position = int32_t(at + wanted.size());
      return true;
    }
    if (!ReadLine()) {
      gR.position = -1;
      return false;
    }
  }
}

bool ExpectText(const char* text, const char* message) {
  if (FindText(text)) return true;
  gW.error = true;
  Alert::Beep();
  Alert::Ok(message);
  // The reader ends this notebook line with what failed.
  ServiceHooks::Get().writeString(message);
  CloseRead();
  return false;
}

bool ReadNumber(double& value, double scale) {
  SkipBlanks();
  std::string digits;
  bool negative = false;
  for (;;) {
    const int c = Peek();
    if (c == '?') {
      ++gR.position;
      return true;
    }
    if (c == '-') {
      if (!digits.empty() && digits.back() == 'E')
        digits += '-';
      else
        negative = true;
    } else if (c == '+' || c == '.' || (c >= '0' && c <= '9')) {
      digits += char(c);
    } else if (c == 'E' || c == 'e') {
      digits += 'E';
    } else {
      break;
    }
    ++gR.position;
  }
  if (digits.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(digits.c_str(), &end);
  if (!end || *end != '\0') return false;
  value = scale * (negative ? -number : number);
  return true;
}

bool ReadLimits(TestValue& value, double scale) {
  SkipBlanks();
  const int c = Peek();
  if (c == '<') {
    ++gR.position;
    double v = 0;
    if (!ReadNumber(v, scale)) return false;
    value.upper = std::fabs(v);
    value.lower = -value.upper;
    return true;
  }
  if (c == '>') {
    ++gR.position;
    return ReadNumber(value.lower, scale);
  }
  if (!(c == '?' || c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
  if (!ReadNumber(value.lower, scale)) return false;
  const double nominal = value.lower;
  SkipBlanks();
  const int next = Peek();
  if (next == '#' || next == 0xB1 || next == 0xF1) {
    ++gR.position;
    double t = std::nan("");
    if (!ReadNumber(t, 1)) return false;
    if (Peek() == '%') {
      ++gR.position;
      if (!std::isnan(t)) {
        value.lower = nominal * (1 - t / 100);
        value.upper = nominal * (1 + t / 100);
      }
    } else if (!std::isnan(t)) {
      value.lower = nominal - scale * t;
      value.upper = nominal + scale * t;
    }
  } else if (next == '/') {
    ++gR.position;
    if (!ReadNumber(value.upper, scale)) return false;
  } else {
    return false;
  }
  if (value.lower > value.upper) std::swap(value.lower, value.upper);
  return true;
}

bool FindAndReadLimits(const char* key, TestValue& value, double scale) {
  if (gR.position < 0) return false;
  const size_t at = gR.buffer.find(key ? key : "", size_t(gR.position));
  if (at == std::string::npos) return false;
  gR.position = int32_t(at + std::strlen(key));
  return ReadLimits(value, scale);
}

bool ReadValue(TestValue& value, double scale) {
  Preset(value);
  return ReadLimits(value, scale);
}

bool ReadGain(TestValue& value, bool readLine) {
  Preset(value);
  if (readLine && !ReadLine()) return false;
  return FindAndReadLimits("Gain", value, 1);
}

namespace {
struct Key {
  const char* key;
  TestValue* value;
  double scale;
};
bool ReadKeys(Key* keys, int count) {
  for (int i = 0; i < count; ++i) Preset(*keys[i].value);
  if (!ReadLine()) return false;
  for (int i = 0; i < count; ++i)
    if (!FindAndReadLimits(keys[i].key, *keys[i].value, keys[i].scale)) return false;
  return true;
}
}  // namespace

bool ReadGainOffsetNoise(TestValue& gain, TestValue& offset, TestValue& noise) {
  Key keys[] = {{"Gain", &gain, 1}, {"Offset", &offset, 0.001}, {"Noise", &noise, 0.001}};
  return ReadKeys(keys, 3);
}
bool ReadMinMaxOffsetNoise(TestValue& max, TestValue& min, TestValue& offset, TestValue& noise) {
  Key keys[] = {{"Min", &min, 0.001}, {"Max", &max, 0.001}, {"Offset", &offset, 0.001},
                {"Noise", &noise, 0.001}};
  return ReadKeys(keys, 4);
}
bool ReadFoQ(TestValue& fo, TestValue& q) {
  Key keys[] = {{"Fo", &fo, 1}, {"Q ", &q, 1}};
  return ReadKeys(keys, 2);
}
bool ReadAmpY(TestValue& amp, TestValue& y1, TestValue& y2, TestValue& y3) {
  Key keys[] = {{"Amp", &amp, 1}, {"y1 ", &y1, 1}, {"y2 ", &y2, 1}, {"y3 ", &y3, 1}};
  return ReadKeys(keys, 4);
}
bool ReadTauAmpBase(TestValue& tau, TestValue& amp, TestValue& base) {
  Key keys[] = {{"Tau", &tau, 0.000001}, {"Amp", &amp, 1}, {"Base", &base, 1}};
  return ReadKeys(keys, 3);
}
bool ReadDacOffsetNoise(TestValue& dac, TestValue& offset, TestValue& noise) {
  Key keys[] = {{"Dac", &dac, 1}, {"Offset", &offset, 0.001}, {"Noise", &noise, 0.001}};
  return ReadKeys(keys, 3);
}

std::string ReadBuffer() { return gR.buffer; }
int32_t ReadPosition() { return gR.position; }
void SetReadPosition(int32_t position) { gR.position = position; }

bool ReadPLIX2Calibration() {
  if (!gR.file || Boards::BoardKind() != Boards::kPlix2) return false;
  int32_t mark = 0;
  if (!FileHooks::Get().getPos(gR.file, mark)) return false;
  const bool errorBefore = gW.error;
  const std::string buffer = gR.buffer;
  const int32_t position = gR.position;
  const int32_t line = gR.line;
  // The measured corrections of this interface replace the board's table values, one after
  // the other as long as each is found.
  ADMeasure::CorrectionValues values = ADMeasure::Corrections();
  double* const targets[] = {&values.delay, &values.tauIn, &values.tauOut, &values.samples};
  const char* const keys[] = {"DA-AD_Delay", "InFilterTau", "OutFilterTau", "SampleCorr"};
  int32_t read = 0;
  if (FindText("PLIX2-Calib"))
    for (int32_t i = 0; i < 4; ++i) {
      double v = *targets[i];
      if (!FindText(keys[i]) || !ReadNumber(v, 1)) break;
      *targets[i] = v;
      ++read;
    }
  ADMeasure::SetCorrections(values);
  // The caller goes on reading where it was.
  gR.buffer = buffer;
  gR.position = position;
  gR.line = line;
  gW.error = !FileHooks::Get().seek(gR.file, FileHooks::kFromStart, mark) || errorBefore;
  return read > 0;
}

}  // namespace TestReport
