/*
 * Assembles one notebook line at a time in gLine from the fields whose flags are set, and writes
 * it out through ServiceHooks. PrintItem tests the flag and passes the text to AppendField, which
 * adds separator, padding and quotes; FlushLine hands the line over but leaves it in place, so its
 * callers clear it. Flags, width and quoting are module state shared by these calls, and SetFlags
 * or PushContext has to supply a flag block before a field can be printed. The remaining functions
 * turn record values into bounded texts in the caller's buffer.
 */
#include "analysis/ParamPrint.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/ParamDefs.h"
#include "analysis/ParamItems.h"
#include "analysis/ShowPulsed.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "base/ModDialog.h"
#include "base/NumberFormat.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/SolTree.h"

namespace ParamPrint {
namespace {

constexpr int32_t kLineHigh = 1023;

bool gInitialised = false;
KindNames gKindNames;
uint8_t* gFlags = nullptr;
int32_t gWidth = 16;
bool gQuote = true;
std::string gLine;

// high is the highest index, not the size: the closing zero may land on text[high], so the buffer
// needs high + 1 bytes. With high = 3, "Leak" becomes "Lea".
void Put(const std::string& value, char* text, int32_t high) {
  if (!text || high < 0) return;
  const size_t n = std::min(value.size(), size_t(high));
  std::memcpy(text, value.data(), n);
  text[n] = 0;
}

// Without a flag block, or for an item outside it, the answer is off.
bool Flag(int32_t item) {
  return gFlags && item >= 0 && item < ShowPulsed::kFlagsBlockSize && gFlags[item] != 0;
}

std::string Separator() {
  const char* s = Settings::values().asciiSeparator;
  // Bounded by the array's size, so a separator that fills its array without a closing zero is
  // still read correctly.
  return std::string(s, strnlen(s, sizeof Settings::values().asciiSeparator));
}

std::string Named(void (*proc)(int32_t, char*, int32_t), int32_t code) {
  if (!proc) return std::string();
  char buffer[80] = {};
  proc(code, buffer, sizeof buffer - 1);
  // Together with the zeroed buffer this ends the text even if proc writes nothing or fills it to
  // the last byte.
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

// Imaging ROIs 2..10 (kinds 36..80) repeat the five photometry modes 11..15 of ROI 1.
std::string PhotoKindName(int32_t kind) {
  // Kinds 31..35 become modes 11..15 and take no suffix.
  if (kind <= 35) return Named(gKindNames.photoModeName, kind - 20);
  // Kind 47, for example: 16 % 5 + 11 gives mode 12 and 16 / 5 + 1 gives ROI 4, so the mode's name
  // is followed by "_4".
  const int32_t mode = (kind - 31) % 5 + 11;
  const std::string name = Named(gKindNames.photoModeName, mode);
  if (name.empty()) return name;
  return name + "_" + std::to_string((kind - 31) / 5 + 1);
}

// The channel number decides before the two parametric tests. A kind inside a named range whose
// lookup gives nothing ends as "Virtual" and does not go on to those tests.
std::string ComputedKindText(TreeNode trace, const Puls::TraceRec& t) {
  const int32_t kind = t.AdcChannel;
  std::string name;
  if (kind >= 1 && kind <= 14)
    name = Named(gKindNames.lockInKindName, kind);
  else if (kind >= 21 && kind <= 28)
    name = Named(gKindNames.chirpTraceName, kind);
  else if (kind >= 31 && kind <= 80)
    name = PhotoKindName(kind);
  else if (kind >= 81 && kind <= 90)
    name = "SECM";
  else if (PulsTree::IsParamXTrace(trace))
    name = "Parametric-X";
  else if (PulsTree::IsParamYTrace(trace))
    name = "Parametric-Y";
  return name.empty() ? "Virtual" : name;
}

}  // namespace

KindNames& kindNames() { return gKindNames; }
QG_LINK_TABLE("ParamPrint", &kindNames(), lockInKindName, chirpTraceName, photoModeName);

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  ParamDefs::InitModule();
  ModDialog::InitModule();
  DateTime::InitModule();
}

void SetFlags(uint8_t* block) { gFlags = block; }
uint8_t* Flags() { return gFlags; }
void SetWidth(int32_t width) { gWidth = width; }
int32_t Width() { return gWidth; }
void SetQuote(bool on) { gQuote = on; }

// The caller holds the saved values, so nested use needs a separate Context for each level. The
// quote setting is not part of it and stays as it is.
void PushContext(Context& saved) {
  saved.flags = gFlags;
  saved.width = gWidth;
  gWidth = 3;
  gFlags = ShowPulsed::Flags();
}
void PopContext(const Context& saved) {
  gFlags = saved.flags;
  gWidth = saved.width;
}

const char* Line() { return gLine.c_str(); }
void ClearLine() { gLine.clear(); }

void AppendField(const char* text, int32_t width, bool quote) {
  const std::string value = text ? text : "";
  std::string field;
  if (!gLine.empty()) field += Separator();
  // Quotes count towards the column: width 16 and a quoted "Adc3" leave 16 - 4 - 2 = 10 blanks. A
  // text wider than its column gives a fill of zero or less and goes in unpadded and uncut.
  const int32_t fill = width - int32_t(value.size()) - (quote ? 2 : 0);
  if (fill > 0) field.append(size_t(fill), ' ');
  if (quote) field += '"';
  field += value;
  if (quote) field += '"';
  // What would take the line beyond kLineHigh characters is dropped, even in the middle of a
  // field.
  const size_t room = kLineHigh - std::min<size_t>(gLine.size(), kLineHigh);
  gLine += field.substr(0, room);
}

void PrintItem(int32_t v, const char* text, bool quote) {
  // A field that is off adds neither blanks nor a separator, so titles and values line up only if
  // both are printed with the same flags and width.
  if (!Flag(v)) return;
  AppendField(text, gWidth, quote);
  if (Flag(v + 1)) {
    FlushLine();
    gLine.clear();
  }
}

void PrintReal(int32_t v, double x, char* text, int32_t high) {
  // With the flag off the caller's text is left untouched, so it may still hold an earlier value.
  if (!Flag(v)) return;
  RealText(x, text, high);
  PrintItem(v, text, false);
}

void PrintTitles(int32_t first, int32_t last, bool on) {
  gLine.clear();
  if (on) {
    ModDialog::DialogRecType& d = ShowPulsed::Dialog();
    for (int32_t k = 0; k < ParamItems::OrderCount(); ++k) {
      const int32_t v = ParamItems::OrderAt(k);
      // first and last are item numbers, not positions in the order, so a number range picks out
      // one section's fields.
      if (v < first || v > last) continue;
      char title[80] = {};
      // The title is the caption of the show box v + 1. The copy takes 79 bytes whatever the
      // caption's length, and the zeroed last byte ends it.
      if (d.IsOpen && d.Items && v + 1 <= d.ItemCount && d.Items[v + 1])
        std::memcpy(title, d.Items[v + 1]->Text, sizeof title - 1);
      PrintItem(v, title, gQuote);
    }
  }
  FlushLine();
  gLine.clear();
}

bool FlushLine() {
  if (!gLine.empty()) ServiceHooks::Get().writeLine(gLine.c_str());
  return true;
}

void EndBlock() { ServiceHooks::Get().writeLn(); }

void RealText(double x, char* text, int32_t high) {
  if (!text || high < 0) return;
  // The formatters append to what is there, so the text must start empty.
  text[0] = 0;
  if (Settings::values().scientUnits)
    AppendScientific(text, high + 1, x, 8);
  else
    AppendEngineering(text, high + 1, x, 8);
}

// 999 gives 4, 1000 gives 8 and 100000000 gives 9. Negative values fall into the first case;
// printf treats the width as a minimum, so -12345 still prints in full.
int32_t IntWidth(int32_t value) {
  if (value < 1000) return 4;
  if (value < 100000000) return 8;
  if (value < 1000000000) return 9;
  return 12;
}

// Offset 1234 of a temporary file reads "    1234-temp". Unlike in PrintReal, the text is filled
// even when the field's flag is off.
void PrintFileOffset(int32_t v, int32_t offset, bool temporary, char* text, int32_t high) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*d", int(IntWidth(offset)), int(offset));
  std::string t = buffer;
  if (temporary) t += "-temp";
  Put(t, text, high);
  PrintItem(v, text, false);
}

void DateText(double time, char* text, int32_t high) {
  char buffer[80] = {};
  DateTime::DateText(time, buffer, sizeof buffer - 1, true, false);
  // Keeps at most the first 11 characters of the date text.
  buffer[11] = 0;
  Put(buffer, text, high);
}

void TraceKindText(TreeNode trace, char* text, int32_t high) {
  Put("", text, high);
  if (!trace) return;
  const Puls::TraceRec& t = *Puls::trace(trace);
  const uint16_t kind = uint16_t(t.DataKind);
  std::string s;
  // Computed traces are named here and return, so they get no monitor or "_Param" suffix.
  if (kind & Puls::KindVirtual) {
    Put(ComputedKindText(trace, t), text, high);
    return;
  }
  if (kind & Puls::KindLeak) {
    s = "Leak";
  } else {
    // Mode 1 on channel 3 with the current monitor bit gives "Adc3-Imon", and "Adc3-Imon_Param-X"
    // if it is also a parametric X trace.
    switch (t.AdcMode) {
      case 1: s = "Adc" + std::to_string(t.AdcChannel); break;
      case 2: s = "DigWord"; break;
      case 3: s = "Dig" + std::to_string(t.AdcChannel); break;
      case 4: s = t.AdcChannel != 0 ? "Virtual" + std::to_string(t.AdcChannel) : "Virtual"; break;
      default: s = "???"; break;
    }
    if (kind & Puls::KindCurrentMon) s += "-Imon";
    if (kind & Puls::KindVoltageMon) s += "-Vmon";
  }
  if (PulsTree::IsParamXTrace(trace))
    s += "_Param-X";
  else if (PulsTree::IsParamYTrace(trace))
    s += "_Param-Y";
  Put(s, text, high);
}

void SolutionNameAndNumber(TreeNode trace, bool internal, int32_t& number, char* text, int32_t high) {
  Put("", text, high);
  number = 0;
  if (!trace) return;
  const Puls::TraceRec& t = *Puls::trace(trace);
  number = internal ? t.InternalSolution : t.ExternalSolution;
  // The loaded solution tree is asked first; without one, or without this number in it, the name
  // stored in the trace is used. The number is already set, so the caller gets it either way.
  if (SolBndl* sol = SolBndl::current.data())
    if (TreeNode s = SolTree::solutionByNumber(sol->rootNode(), number)) {
      const Sol::SolutionRec* r = Sol::solutionRec(s);
      Put(std::string(r->name, strnlen(r->name, 79)), text, high);
      return;
    }
  const char* stored = internal ? t.InternalSolutionName : t.ExternalSolutionName;
  Put(std::string(stored, strnlen(stored, 32)), text, high);
}

void SolutionName(TreeNode trace, bool internal, char* text, int32_t high) {
  int32_t number = 0;
  SolutionNameAndNumber(trace, internal, number, text, high);
}

void YesNoText(bool on, char* text, int32_t high) { Put(on ? "Yes" : "No", text, high); }

}  // namespace ParamPrint
