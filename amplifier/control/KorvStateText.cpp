/*
 * Turns an amplifier settings record into text in two ways: FillRows looks up a stored state and
 * puts its values into the Parameters rows, and List prints a record as one listing line. Both get
 * their values from RecordValues and the value text functions, so window and listing differ only
 * where a listing flag says so. The rows are built once from a constant table and are then found
 * by item number. Output and some switches go through replaceable procedures, with a built-in
 * fallback for each one left unset. A separate small timer tells the amplifier monitor when to
 * tick and when to refresh fully.
 */
#include "amplifier/control/KorvStateText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStorage.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/RecordingRecords.h"

namespace KorvStateText {
namespace {

Procs gProcs;
bool gInitialised = false;
// DefineRows clears and refills this vector, so a pointer from FindRow or a reference from RowAt
// must not be held across that call.
std::vector<Row> gRows;
// Kept outside gRows, so RowCount, RowAt and the loops over the rows do not meet these two;
// FindRow still finds them by item number.
Row gTitle, gWithTrace;

// The monitor timer.
double gLastTick = 0, gLastFull = 0, gTickInterval = 0.3;

// The constant part of a row. The flag number decides whether the value lives in Row::value or
// Row::text, and FillRows, List and RecordValues must agree on it for each item. V-pipette has no
// unit here because its unit depends on the clamp mode.
struct RowDef {
  int32_t item;
  const char* label;
  bool number;
  const char* unit;
};
// In the order of definition (and of the listing).
const RowDef kRows[] = {
    {kAmplifier, "Amplifier", false, ""},           {kClampMode, "Clamp Mode", false, ""},
    {kVPipette, "V-pipette", true, ""},             {kGain, "Gain", true, "V/pA"},
    {kExtStim, "Ext.Stimulation", true, ""},        {kFilter1, "Filter 1", false, ""},
    {kFilter2, "Filter 2", true, "Hz"},             {kFilter2Type, "Filter 2 Type", false, ""},
    {kStimFilter, "Stimulus Filter", true, "Hz"},   {kCFast, "C-fast", true, "F"},
    {kCFastTau, "C-fast Tau", true, "s"},           {kCFastRange, "C-fast Range", false, ""},
    {kCSlowRange, "C-slow Range", false, ""},       {kCSlow, "C-slow", true, "F"},
    {kRSeries, "R-series", true, "Ohm"},            {kCSlow2, "C-slow2", true, "F"},
    {kRSeries2, "R-series2", true, "Ohm"},          {kRsComp, "Rs-comp.", true, "%"},
    {kRsTau, "Rs-comp. Tau", true, "s"},            {kLeak, "Leak Comp.", true, "S"},
    {kLiquidJunction, "Liquid Junction", true, "V"}, {kVOffset, "V-offset", true, "V"},
    {kCCGain, "CC Gain", false, ""},                {kLfvc, "Low Freq VC", false, ""},
    {kLfvcVMemb, "LFVC V-memb", true, "V"},         {kCCFast, "CC-fast", false, ""},
    {kAutoCFast, "Auto C-fast", false, ""},         {kAutoCSlow, "Auto C-slow", false, ""},
    {kVmonScale, "V-mon Scale", false, ""},         {kStimScale, "Stim Scale", false, ""},
    {kElectrodeMode, "Electrode Mode", false, ""},  {kCalibrationDate, "Calibration Date", false, ""},
    {kSerialNumber, "Serial Number", false, ""},    {kLockInPhase, "LockIn Phase", true, "\xB0"},
    {kLockInAttenuation, "LockIn Attenuation", true, ""}, {kLockInMode, "LockIn Mode", false, ""},
    {kLockInCalibration, "LockIn Calibration", false, ""},
};
// Items that DefaultRows switches on; the other rows of the table start switched off.
constexpr int32_t kDefaultShown[] = {kAmplifier, kClampMode, kVPipette, kGain,
                                     kFilter2,   kCFast,     kCSlow};

// Copies with truncation: at most length - 1 characters and then the zero, so "V-Clamp" with
// length 4 gives "V-C". With a null buffer or a length below 1 nothing is written, not even the
// terminator.
void Put(const std::string& value, char* text, int32_t length) {
  if (!text || length <= 0) return;
  const size_t n = std::min(value.size(), size_t(length - 1));
  std::memcpy(text, value.data(), n);
  text[n] = 0;
}
// Record fields are fixed-size arrays that may be filled to the last byte without a zero; strnlen
// keeps the read inside the field.
std::string Field(const char* data, size_t size) { return std::string(data, strnlen(data, size)); }
std::string Pick(int32_t code, std::initializer_list<const char*> texts) {
  if (code < 0 || code >= int32_t(texts.size())) return "???";
  return *(texts.begin() + code);
}
// Makes the control name part of a label by dropping spaces, brackets, hyphens and dots: "Rs-comp.
// Tau" becomes "RscompTau".
std::string NameOf(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p)
    if (!std::strchr(" ()-.", *p)) out += *p;
  return out;
}

// Items without a row are ignored, which happens for the C-slow2 pair when the settings hide it.
// NaN and infinity are stored as 0.
void SetNumber(int32_t item, double value) {
  if (Row* r = FindRow(item)) r->value = std::isfinite(value) ? value : 0.0;
}
void SetText(int32_t item, const std::string& text) {
  if (Row* r = FindRow(item)) r->text = text;
}

void Write(const std::string& text) { ServiceHooks::Get().writeString(text.c_str()); }

// Seven significant digits, with the unit after one space: 2.5e-12 and "F" give "2.5e-12 F". An
// empty unit adds no trailing space.
std::string FormatNumber(double value, const std::string& unit) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.7g", value);
  return unit.empty() ? std::string(buffer) : std::string(buffer) + " " + unit;
}

// The check box decides about printing too. PrintItem and PrintNumber both ask here first, so
// callers may pass any item without testing it.
bool RowListed(int32_t item) {
  const Row* r = FindRow(item);
  return r && r->shown;
}
void PrintItem(int32_t item, const std::string& text) {
  if (!RowListed(item)) return;
  if (gProcs.printItem)
    gProcs.printItem(item, text.c_str());
  else
    Write(text + "  ");
}
void PrintNumber(int32_t item, double value) {
  if (!RowListed(item)) return;
  if (gProcs.printNumber) {
    gProcs.printNumber(item, value);
    return;
  }
  // Without a number procedure the value is formatted and sent on through PrintItem, so a
  // printItem procedure set on its own receives the numbers as text. The row exists here, since
  // RowListed has already found it.
  const Row* r = FindRow(item);
  PrintItem(item, FormatNumber(value, r->unit));
}
void PrintTitles(int32_t first, int32_t last) {
  // A titles procedure gets just the item range and has to choose the rows itself; the switches
  // are applied only in the fallback below.
  if (gProcs.printTitles) {
    gProcs.printTitles(first, last);
    return;
  }
  std::string line;
  for (const Row& r : gRows)
    if (r.item >= first && r.item <= last && r.shown) line += r.label + "  ";
  // With no row switched on in the range there is no title line, and no empty line either.
  if (line.empty()) return;
  Write(line);
  ServiceHooks::Get().writeLn();
}
// Titles need both the caller's wish and the switch; an unset switch procedure counts as on.
bool TitlesWanted(bool titles) {
  return titles && (gProcs.titlesSwitch ? gProcs.titlesSwitch() : true);
}

// Adapters that let the buffer-filling text functions be used as expressions. The signature of the
// function passed picks the overload: one for texts made from the record, one for texts made from
// a single code. Results are cut at 95 characters.
std::string Text(void (*f)(const KorvState&, char*, int32_t), const KorvState& r) {
  char buffer[96];
  f(r, buffer, sizeof buffer);
  return buffer;
}
std::string Text(void (*f)(int32_t, char*, int32_t), int32_t code) {
  char buffer[96];
  f(code, buffer, sizeof buffer);
  return buffer;
}

// Every row of a full record but those that name the amplifier and the clamp mode.
struct Values {
  // Indexed directly by item number, so the arrays are mostly gaps; an item fills either its
  // number or its text. Entries nobody sets stay 0 or empty.
  double number[kLastItem + 1] = {};
  std::string text[kLastItem + 1];
};
// Computes the values for both window and listing; listing changes only the auto results and the
// empty calibration date. The lock-in entries of out are left as they are, so FillRows can use one
// Values for both parts.
void RecordValues(const KorvState& r, bool listing, Values& out) {
  out.number[kVPipette] = PipetteHolding(r);
  // The row's unit is V/pA, so the record's gain is scaled from V/A: 1e9 V/A becomes 0.001 V/pA.
  out.number[kGain] = r.Gain * 1e-12;
  out.number[kExtStim] = r.ExtStimScale;
  out.text[kFilter1] = Text(&Filter1Text, r);
  out.number[kFilter2] = Filter2Frequency(r);
  out.text[kFilter2Type] = Text(&Filter2TypeText, r.Filter2Kind);
  out.number[kStimFilter] = r.StimFilterFrequency;
  out.number[kCFast] = r.CFast1 + r.CFast2;
  out.number[kCFastTau] = CFastTau(r);
  out.text[kCFastRange] = Text(&CFastRangeText, r);
  out.text[kCSlowRange] = Text(&CSlowRangeText, r.CSlowRange);
  out.number[kCSlow] = r.CSlow;
  // The record holds a conductance and the row shows a resistance: 1e-7 S gives 1e7 Ohm. Zero or a
  // negative conductance gives 0 instead of a division by zero.
  out.number[kRSeries] = r.GSeries > 0 ? 1.0 / r.GSeries : 0.0;
  out.number[kCSlow2] = r.HasCSlow2 ? r.CSlow2 : 0.0;
  out.number[kRSeries2] = r.HasCSlow2 ? r.RSeries2 : 0.0;
  // Stored as a fraction and shown in percent: 0.8 becomes 80.
  out.number[kRsComp] = r.RsFraction * 100;
  out.number[kRsTau] = r.RsTau;
  out.number[kLeak] = r.GLeak;
  out.number[kLiquidJunction] = r.LiquidJunction;
  out.number[kVOffset] = r.VOffset;
  out.text[kCCGain] = Text(&CCGainText, r.CcGainIndex);
  out.text[kLfvc] = Text(&LFVCText, r.Lfvc);
  out.number[kLfvcVMemb] = r.LfvcVMemb;
  out.text[kCCFast] = Text(&CCFastText, r);
  char buffer[32];
  AutoResultText(r.AutoCFastResult, listing, true, buffer, sizeof buffer);
  out.text[kAutoCFast] = buffer;
  AutoResultText(r.AutoCSlowResult, listing, false, buffer, sizeof buffer);
  out.text[kAutoCSlow] = buffer;
  out.text[kVmonScale] = Text(&VmonScaleText, r);
  out.text[kStimScale] = Text(&StimScaleText, r);
  out.text[kElectrodeMode] = r.ElectrodeMode ? "3" : "2";
  const std::string date = Field(r.CalibrationDate, sizeof r.CalibrationDate);
  // In the window an empty date reads "n.a."; in the listing it stays empty.
  out.text[kCalibrationDate] = listing ? date : (date.empty() ? "n.a." : date);
  out.text[kSerialNumber] = Text(&SerialText, r);
}

void LockInValues(const Amp::LockInBlock& l, Values& out) {
  out.number[kLockInPhase] = l.Values[3];
  out.number[kLockInAttenuation] = l.Values[4];
  out.text[kLockInMode] = Text(&LockInModeText, l.Flags[2]);
  out.text[kLockInCalibration] = Text(&LockInCalibrationText, l.Flags[3]);
}

// The V-pipette row follows the clamp mode: a current in current clamp.
void FollowClampMode(const KorvState& r) {
  // Changes only the unit and the first letter of the label, "V-pipette" to "I-pipette" and back.
  // The control name stays, so the row can still be found under it.
  if (Row* row = FindRow(kVPipette)) {
    const bool cc = r.Mode == 2;
    row->unit = cc ? " A" : " V";
    if (!row->label.empty()) row->label[0] = cc ? 'I' : 'V';
  }
}

}  // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("KorvStateText", &procs(),
              printTitles, printItem, printNumber, flushLine, titlesSwitch, refreshInterval);

void InitModule() {
  if (gInitialised) return;
  // Set before the work, so a repeated call returns at once and leaves the user's switches alone.
  // The rows must be defined first, because the two calls after it only change rows that exist.
  gInitialised = true;
  DefineRows();
  DefineUnits();
  DefaultRows();
}

// Rebuilds all rows from the table with default contents: no unit, no value, switched off.
// DefineUnits and DefaultRows have to follow to make them complete again.
void DefineRows() {
  gRows.clear();
  gTitle = Row{};
  gTitle.item = kTitleItem;
  gTitle.name = "AmplifierState";
  gTitle.label = "Amplifier State";
  gWithTrace = Row{};
  gWithTrace.item = kWithTraceItem;
  gWithTrace.name = "AmplWithTrace";
  gWithTrace.label = "List with Traces";
  // Read only here, so a change of this setting shows up in the rows after the next DefineRows.
  // Until then FindRow returns null for the two left-out items.
  const bool cslow2 = Settings::values().showCSlow2;
  for (const RowDef& d : kRows) {
    if (!cslow2 && (d.item == kCSlow2 || d.item == kRSeries2)) continue;
    Row r;
    r.item = d.item;
    r.label = d.label;
    r.number = d.number;
    // The first row's name gets a leading space, " AmplAmplifier"; later ones read like
    // "AmplClampMode".
    r.name = std::string(gRows.empty() ? " Ampl" : "Ampl") + NameOf(d.label);
    gRows.push_back(r);
  }
}

void DefineUnits() {
  for (Row& r : gRows)
    for (const RowDef& d : kRows)
      if (d.item == r.item) r.unit = d.unit;
}

// Puts the check boxes back to the default selection and switches the title on; the "List with
// Traces" row keeps its state.
void DefaultRows() {
  gTitle.shown = true;
  for (Row& r : gRows) {
    r.shown = false;
    for (int32_t item : kDefaultShown) r.shown = r.shown || r.item == item;
  }
}

// The four lock-in rows stay enabled whatever is passed; only the other rows follow the argument.
void EnableRows(bool on) {
  for (Row& r : gRows) {
    const bool lockIn = r.item == kLockInPhase || r.item == kLockInAttenuation ||
                        r.item == kLockInMode || r.item == kLockInCalibration;
    r.enabled = lockIn || on;
  }
}

Row* FindRow(int32_t item) {
  for (Row& r : gRows)
    if (r.item == item) return &r;
  if (item == kTitleItem) return &gTitle;
  if (item == kWithTraceItem) return &gWithTrace;
  return nullptr;
}
int32_t RowCount() { return int32_t(gRows.size()); }
// Uses at(), so an index out of range throws; a negative one turns into a huge size_t and throws
// as well.
const Row& RowAt(int32_t index) { return gRows.at(size_t(index)); }

// Looks up the state of a series and hands out its parts; record and lockInPart may be null when
// not wanted. On failure state becomes 0, the lock-in pointer null, and record is left untouched,
// so the result must be tested before record is read.
bool FindState(int32_t series, int32_t& state, TreeNode& node, KorvState* record,
               const Amp::LockInBlock** lockInPart) {
  node = AmpBndl::FindState(series, state);
  if (lockInPart) *lockInPart = nullptr;
  if (!node) {
    state = 0;
    return false;
  }
  Amp::StateRec* s = Amp::state(node);
  if (record) {
    // Cleared first, so that fields the reading does not fill hold zero and not leftovers of the
    // caller's variable.
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    AmplRecord::ReadRecord(s->AmplBlock, Amp::kAmplBlockSize, *record, false);
  }
  // Points into the state in the tree and is no copy: it is valid only as long as that node's
  // data.
  if (lockInPart) *lockInPart = &s->LockIn;
  return true;
}

void RecordingModeName(int32_t mode, char* text, int32_t length) {
  const std::string name = Pick(mode, {"In-Out", "On-Cell", "Out-Out", "Whole-Cell", "C-Clamp"});
  // Codes outside the list read as dashes here instead of question marks. FillRows relies on this
  // by passing 6 when there is no trace.
  Put(name == "???" ? "-------" : name, text, length);
}

// Returns true only when every row was filled. False has two meanings: no state was found and the
// rows are unchanged, or the record is not a full one and only the amplifier, clamp mode and
// lock-in rows were updated.
bool FillRows(int32_t series, const Puls::TraceRec* trace, int32_t level) {
  // Only at level 4 does the trace choose the state, by its amplifier index; in other cases the
  // first state is asked for.
  int32_t state = trace && level == 4 ? trace->AmplifierIndex : 1;
  TreeNode node = nullptr;
  KorvState record;
  const Amp::LockInBlock* lockIn = nullptr;
  if (!FindState(series, state, node, &record, &lockIn)) return false;
  const bool modeGiven = trace != nullptr;
  const uint8_t mode = trace ? trace->RecordingMode : 6;
  Values v;
  LockInValues(*lockIn, v);
  // Set before the record is tested, because the lock-in part is stored apart from the amplifier
  // block and is usable even if that block is not a full record.
  for (int32_t item : {kLockInPhase, kLockInAttenuation}) SetNumber(item, v.number[item]);
  for (int32_t item : {kLockInMode, kLockInCalibration}) SetText(item, v.text[item]);
  char buffer[96];
  if (!IsFullRecord(record)) {
    AmplifierName(record, buffer, sizeof buffer);
    SetText(kAmplifier, buffer);
    RecordingModeName(mode, buffer, sizeof buffer);
    SetText(kClampMode, buffer);
    return false;
  }
  AmplifierText(record, buffer, sizeof buffer);
  SetText(kAmplifier, buffer);
  ClampModeText(record, modeGiven, mode, buffer, sizeof buffer);
  SetText(kClampMode, buffer);
  // Must see the same record as RecordValues, as PipetteHolding returns a current for mode 2 and
  // the row's unit has to match.
  FollowClampMode(record);
  RecordValues(record, false, v);
  for (Row& r : gRows) {
    if (r.item == kAmplifier || r.item == kClampMode) continue;
    if (r.item == kLockInPhase || r.item == kLockInAttenuation || r.item == kLockInMode ||
        r.item == kLockInCalibration)
      continue;
    if (r.number)
      SetNumber(r.item, v.number[r.item]);
    else
      r.text = v.text[r.item];
  }
  return true;
}

// Prints one state as a listing line: titles if wanted, then the row values, then the lock-in
// values if given. A full record leaves the stored row values alone; a lesser one prints only name
// and recording mode and also stores these two in their rows.
bool List(TreeNode, const KorvState& record, bool modeGiven, uint8_t recordingMode,
          const Amp::LockInBlock* lockInPart, bool titles) {
  char buffer[96];
  if (IsFullRecord(record)) {
    Row* vp = FindRow(kVPipette);
    // The row's label follows the state last filled into the window, which may have another clamp
    // mode than this record. The first letter is changed just for the title line and then put
    // back.
    const std::string label = vp ? vp->label : std::string();
    if (TitlesWanted(titles)) {
      if (vp && !vp->label.empty()) vp->label[0] = record.Mode == 2 ? 'I' : 'V';
      PrintTitles(kFirstItem, kLastItem);
      if (vp) vp->label = label;
    }
    Values v;
    RecordValues(record, true, v);
    AmplifierText(record, buffer, sizeof buffer);
    PrintItem(kAmplifier, buffer);
    ClampModeText(record, modeGiven, recordingMode, buffer, sizeof buffer);
    PrintItem(kClampMode, buffer);
    for (const Row& r : gRows) {
      if (r.item == kAmplifier || r.item == kClampMode) continue;
      if (r.item == kLockInPhase || r.item == kLockInAttenuation || r.item == kLockInMode ||
          r.item == kLockInCalibration)
        continue;
      if (r.item == kVPipette) {
        // Printed with a unit taken from this record. PrintNumber would use the row's unit, which
        // belongs to the state last filled into the window.
        if (RowListed(kVPipette)) PrintItem(kVPipette, FormatNumber(v.number[kVPipette],
                                                                     record.Mode == 2 ? "A" : "V"));
      } else if (r.number) {
        PrintNumber(r.item, v.number[r.item]);
      } else {
        // The listing keeps the first 16 characters of the date; a shorter one is printed whole.
        PrintItem(r.item, r.item == kCalibrationDate ? v.text[r.item].substr(0, 16) : v.text[r.item]);
      }
    }
  } else {
    AmplifierName(record, buffer, sizeof buffer);
    if (RowListed(kAmplifier)) {
      if (TitlesWanted(titles)) PrintTitles(kFirstItem, kLockInAttenuation);
      PrintItem(kAmplifier, buffer);
    }
    SetText(kAmplifier, buffer);
    RecordingModeName(recordingMode, buffer, sizeof buffer);
    SetText(kClampMode, buffer);
    PrintItem(kClampMode, buffer);
  }
  if (lockInPart) {
    Values v;
    LockInValues(*lockInPart, v);
    PrintNumber(kLockInPhase, v.number[kLockInPhase]);
    PrintNumber(kLockInAttenuation, v.number[kLockInAttenuation]);
    PrintItem(kLockInMode, v.text[kLockInMode]);
    PrintItem(kLockInCalibration, v.text[kLockInCalibration]);
  }
  // The listing goes to the notebook, where the flushed line is a whole line already: another
  // line end would leave an empty line after every listed state. The least form wrote its items
  // into the pending notebook line, which it ends here.
  if (gProcs.flushLine) return gProcs.flushLine();
  ServiceHooks::Get().writeLn();
  return true;
}

void ListCurrent() {
  // The working state is copied under the store's lock and printed after the lock is released, so
  // the output does not hold up other users of the store.
  KorvState live;
  {
    const KorvStorage::WriteLock lock;
    live = KorvStorage::WorkingState();
  }
  List(nullptr, live, true, legacy::Amplifier::GetRecordingMode(), nullptr, true);
}

// Bit 0x20 of the data kind marks clipping. The amplifier index is added from 1 up: index 2 gives
// "CLIP-2", index 0 just "CLIP".
void ClipText(const Puls::TraceRec& trace, char* text, int32_t length) {
  std::string t = (uint16_t(trace.DataKind) & 0x20) ? "CLIP" : "NoClip";
  if (trace.AmplifierIndex >= 1) t += "-" + std::to_string(trace.AmplifierIndex);
  Put(t, text, length);
}

void ResetMonitorTimer() {
  gLastTick = 0;
  gLastFull = 0;
  gTickInterval = 0.3;
}

double TickInterval() { return gTickInterval; }

// To be polled. Returns true when a tick is due; fullRefresh can be true only together with that.
// With a refresh of 1.0, a tick of 0.3 and a first call at 100.0, that call is due and full, polls
// at 100.3, 100.6 and 100.9 are plain ticks, and the one at 101.2 is full again.
bool MonitorDue(bool& fullRefresh) {
  fullRefresh = false;
  const double refresh =
      gProcs.refreshInterval ? gProcs.refreshInterval() : legacy::Amplifier::MonitorRefreshInterval();
  // A zero last tick means the timer was reset or never ran: the next full refresh is then due
  // with the first tick.
  if (gLastTick <= 0) {
    gLastFull = 0;
    gTickInterval = 0.3;
  }
  // Ticks may not be further apart than full refreshes, so a refresh of 0.1 shortens the tick to
  // 0.1. The shorter tick stays until the timer is reset, even if the refresh interval grows
  // again.
  if (refresh < gTickInterval) {
    gTickInterval = refresh;
    gLastFull = 0;
  }
  const double now = DateTime::Now();
  if (now < gLastTick + gTickInterval) return false;
  gLastTick = now;
  if (now >= gLastFull + refresh) {
    gLastFull = now;
    fullRefresh = true;
  }
  return true;
}

// Value texts.

void AmplifierText(const KorvState& r, char* text, int32_t length) {
  char name[32];
  AmplTypes::TypeName(r.TypeCode, name, 30);
  std::string t = name;
  if (r.TypeCode >= 2) {
    // AmplifierNumber counts from zero and is shown from one: the first of three amplifiers adds
    // "/3-1". A selector position other than 0 follows, so position 2 makes it "/3-1/2".
    if (r.MultiAmplifier)
      t += "/" + std::to_string(r.AmplifierCountCopy) + "-" + std::to_string(r.AmplifierNumber + 1);
    if (r.SelectorPosition != 0) t += "/" + std::to_string(r.SelectorPosition);
  }
  Put(t, text, length);
}

// The short name for records that are not full: the tag itself where the record carries a known
// one, otherwise a fixed name.
void AmplifierName(const KorvState& r, char* text, int32_t length) {
  Put(AmplRecord::IsAmplTagged(r) ? Field(r.Tag, sizeof r.Tag) : std::string("KORV2"), text, length);
}

// Test mode comes first. After that a given recording mode outranks the record: 4, which
// RecordingModeName calls "C-Clamp", decides, and the record's own mode counts only if none is
// given.
void ClampModeText(const KorvState& r, bool modeGiven, uint8_t recordingMode, char* text,
                   int32_t length) {
  std::string t;
  if (r.Mode == 0)
    t = "Test-Mode";
  else if ((modeGiven && recordingMode == 4) || (!modeGiven && r.Mode == 2))
    t = "C-Clamp";
  else
    t = "V-Clamp";
  Put(t, text, length);
}

void Filter1Text(const KorvState& r, char* text, int32_t length) {
  // Only code 3 depends on the option letter; the other codes read the same for all revisions.
  if (r.Filter1 == 3 && IsRevisionY(r))
    Put("Bessel-15Hz", text, length);
  else
    Put(Pick(r.Filter1, {"Bessel-100kHz", "Bessel-30kHz", "Bessel-10kHz", "HQ-30kHz"}), text, length);
}
void Filter2TypeText(int32_t code, char* text, int32_t length) {
  Put(Pick(code, {"Bessel", "Butterworth", "Bypass", "V_Bessel", "V_Butterworth"}), text, length);
}
void CSlowRangeText(int32_t code, char* text, int32_t length) {
  Put(Pick(code, {"CSlowOff", "CSlow30", "CSlow100", "CSlow1000"}), text, length);
}
void CCGainText(int32_t code, char* text, int32_t length) {
  Put(Pick(code, {"0.1pA/mV", "1.0pA/mV", "10.0pA/mV", "100.0pA/mV"}), text, length);
}
void LFVCText(int32_t code, char* text, int32_t length) {
  Put(Pick(code, {"LFVC_Off", "LFVC_1", "LFVC_3", "LFVC_10", "LFVC_30", "LFVC_100"}), text, length);
}
void CFastRangeText(const KorvState& r, char* text, int32_t length) {
  Put(r.CFastExtended ? "Extended" : "Normal", text, length);
}
void CCFastText(const KorvState& r, char* text, int32_t length) {
  Put(r.CcFast ? "CC-fast" : "CC-slow", text, length);
}
void VmonScaleText(const KorvState& r, char* text, int32_t length) {
  if (r.ExtStimRangeOn)
    Put(r.Vmon100 ? "20x" : "2x", text, length);
  else
    Put(r.Vmon100 ? "100x" : "10x", text, length);
}
void StimScaleText(const KorvState& r, char* text, int32_t length) {
  Put(r.ExtStimRangeOn ? "5x" : "10x", text, length);
}
void LockInModeText(int32_t code, char* text, int32_t length) {
  Put(Pick(code, {"Off", "Sine+DC", "Piecewise_Linear", "On_Cell", "Basic"}), text, length);
}
void LockInCalibrationText(int32_t code, char* text, int32_t length) {
  Put(Pick(code, {"Measured", "Calculated", "Manual"}), text, length);
}
void SerialText(const KorvState& r, char* text, int32_t length) {
  std::string t = Field(r.SerialNumber, sizeof r.SerialNumber);
  if (t.empty()) {
    Put("n.a.", text, length);
    return;
  }
  // The option letter is added only to an existing number: "1234" with letter Y reads "1234-Y".
  if (r.OptionLetter != 0) t += std::string("-") + r.OptionLetter;
  Put(t, text, length);
}
// Code 1 is a success and 2 a failure; anything else counts as undefined. The listing form carries
// the name of the function in front, since its line may have no titles.
void AutoResultText(int32_t code, bool listing, bool cfast, char* text, int32_t length) {
  if (!listing) {
    Put(code == 1 ? "success" : code == 2 ? "failed" : "undefined", text, length);
    return;
  }
  const std::string head = cfast ? "AutoCFast-" : "AutoCSlow-";
  Put(head + (code == 1 ? "ok" : code == 2 ? "err" : "???"), text, length);
}

// The holding value in the sense of the clamp mode: a current in mode 2, otherwise a voltage whose
// sign is turned back if the record stores it inverted.
double PipetteHolding(const KorvState& r) {
  if (r.Mode == 2) return r.CcHold;
  return r.VHoldInverted ? -r.VHold : r.VHold;
}
double Filter2Frequency(const KorvState& r) {
  // Kinds 3 and 4 are the two "V_" types of Filter2TypeText and have a bandwidth field of their
  // own.
  return r.Filter2Kind == 3 || r.Filter2Kind == 4 ? r.VFilterBandwidth : r.Filter2Bandwidth;
}
double CFastTau(const KorvState& r) {
  const double total = r.CFast1 + r.CFast2;
  // Weights the time constant with the share of the second component: with CFast1 and CFast2 both
  // 2e-12 and a tau of 4e-6 the result is 2e-6. A total of 0 gives 0 and avoids the division.
  return total > 0 ? r.CFastTau * r.CFast2 / total : 0.0;
}
bool IsFullRecord(const KorvState& r) {
  // Compares only the first four characters of the tag, so longer tags with this beginning pass
  // too. A zeroed record fails here, and callers then fall back to AmplifierName.
  return std::strncmp(r.Tag, "KORV", 4) == 0 && r.Mode < 3 && r.TypeCode > 1;
}
bool IsRevisionY(const KorvState& r) { return r.OptionLetter == 'Y'; }

}  // namespace KorvStateText
