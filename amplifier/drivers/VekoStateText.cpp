/*
 * Turns a control state into labelled text and number rows, for display or for printing in the
 * notebook. The state is either the live one or the first one stored with a series, which is
 * accepted only if its tag matches. Rows builds the whole list and marks each row as shown or
 * hidden from a table of positions shared by the module; PrintRecord leaves out the hidden ones,
 * while FillRows hands over all of them.
 */
#include "amplifier/drivers/VekoStateText.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStateText.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoRecord.h"
#include "amplifier/drivers/VekoScale.h"
#include "base/ServiceHooks.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

namespace VekoStateText {
namespace {

// Shown by default: the header and the first five rows.
std::map<int32_t, bool>& Shown() {
  // Holds just the positions set by SetShown; the others follow the default in IsShown, which is
  // why clearing the map restores it.
  static std::map<int32_t, bool> shown;
  return shown;
}
bool IsShown(int32_t position) {
  const auto it = Shown().find(position);
  return it == Shown().end() ? position <= 738 : it->second;
}

// A field filled to its last byte has no terminator, so the length is limited to the field's size.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
const char* Ready(uint8_t flag) { return flag ? "ready" : "--"; }
std::string ModeName(uint8_t mode) {
  char text[64] = {};
  KorvStateText::RecordingModeName(mode, text, 63);
  return text;
}

}  // namespace

// Builds an identifier by dropping blanks and punctuation: "Clamp Ctrl. Gain" becomes
// "AmplClampCtrlGain". Changing a row's label therefore changes its name too.
std::string ItemName(const char* label) {
  std::string name = "Ampl";
  for (const char* c = label; *c; ++c)
    if (!std::strchr(" ()-.", *c)) name += *c;
  return name;
}

void DefaultShow() { Shown().clear(); }
void SetShown(int32_t position, bool on) { Shown()[position] = on; }

bool IsVekoState(const uint8_t* stored) {
  // Eight bytes take in the tag's terminator, so a longer tag that starts the same way is refused.
  // The block must have at least eight readable bytes.
  return stored && std::memcmp(stored, VekoScale::kScaleTag, 8) == 0;
}

std::vector<Row> Rows(const VekoStateRec* r, bool stateMode, const std::string& modeName) {
  std::vector<Row> rows;
  auto text = [&rows](int32_t p, const char* label, std::string t) {
    rows.push_back({p, label, false, "", std::move(t), 0, IsShown(p)});
  };
  auto real = [&rows](int32_t p, const char* label, const char* unit, double v) {
    rows.push_back({p, label, true, unit, "", v, IsShown(p)});
  };
  // Without a record two rows remain, so a caller must not count on the others being there.
  if (!r) {
    text(717, "Amplifier", "--");
    text(720, "Clamp Mode", modeName);
    return rows;
  }
  std::string mode = modeName;
  // In state mode the record decides, tuning before the clamp kind, and the caller's mode name is
  // dropped.
  if (stateMode) mode = r->TuneMode ? "Tune-Mode" : r->VoltageClamp ? "V-Clamp" : "C-Clamp";
  text(717, "Amplifier", Text(r->AmplName, sizeof r->AmplName));
  text(720, "Clamp Mode", mode);
  // Voltage and current share position 723, so one visibility setting covers both.
  if (r->VoltageClamp) real(723, "V-Membrane", " V", r->HoldingVoltage);
  else real(723, "I-Membrane", " A", r->HoldingCurrent);
  // Shown per microampere: 510000 V/A becomes 0.51. The literal is split because the A would
  // otherwise be read as another digit of the hex escape.
  real(726, "Gain", " V/\xB5" "A", r->Gain * 1e-6);
  real(738, "Current Filter", " Hz", r->CurrentFilterHz);
  real(744, "Stim. Filter Tau", " s", r->StimFilterTau);
  real(747, "V-pel Offset", " V", r->VpelOffset);
  text(750, "V-pel Status", Ready(r->VpelZeroed));
  real(753, "R-pel", "Ohm", r->Rpel);
  text(756, "R-pel Status", Ready(r->RpelValid));
  real(759, "V-cel Offset", " V", r->VcelOffset);
  text(762, "V-cel Status", Ready(r->VcelZeroed));
  real(765, "R-cel", "Ohm", r->Rcel);
  text(768, "R-cel Status", Ready(r->RcelValid));
  static const char* const kClamp[] = {"P", "PI"};
  text(771, "Clamp Ctrl. Mode", r->ClampCtrlMode < 2 ? kClamp[r->ClampCtrlMode] : "unknown");
  real(774, "Clamp Ctrl. Gain", "", r->ClampCtrlGain);
  real(777, "Clamp Ctrl. Tau", " s", r->ClampCtrlTau);
  real(780, "PI Clamp Ctrl. Offset", " V", r->PIClampCtrlOffset);
  real(783, "I-cel Offset", " V", r->IcelOffset);
  real(786, "V-comp Offset", " V", r->VcompOffset);
  // This flag is not part of the stored form, so a record read from the tree shows "--" here.
  text(789, "V-comp Status", Ready(r->VcompZeroed));
  real(792, "R-comp", "Ohm", r->Rcomp);
  text(795, "R-comp Status", Ready(r->RcompValid));
  static const char* const kComp[] = {"OFF", "P", "PI"};
  text(798, "Comp. Ctrl. Mode", r->CompCtrlMode < 3 ? kComp[r->CompCtrlMode] : "unknown");
  real(804, "Comp. Ctrl. Gain", "", r->CompCtrlGain);
  real(807, "Comp. Ctrl. Tau", " s", r->CompCtrlTau);
  real(810, "PI Comp. Ctrl. Offset", " V", r->PICompCtrlOffset);
  real(813, "Comp. Scale", "", r->CompScale);
  real(816, "I-comp Offset", " V", r->IcompOffset);
  const std::string date = Text(r->CalibrationDate, sizeof r->CalibrationDate);
  // Position 801 comes after 816 in the list, so rows must be found by position and not by
  // assuming ascending order.
  text(801, "Calibration Date", date.empty() ? "n.a." : date);
  std::string serial = Text(r->SerialNumber, sizeof r->SerialNumber);
  // The suffix is added only to a serial number that exists: "123" with suffix B gives "123-B".
  if (serial.empty()) serial = "n.a.";
  else if (r->SerialSuffix != 0) serial += std::string("-") + r->SerialSuffix;
  text(819, "Serial Number", serial);
  return rows;
}

namespace {
// The series' first stored state read into record; false when it is no two-electrode record.
bool StoredState(int32_t series, VekoStateRec& record, bool& found) {
  TreeNode node = AmpBndl::FindState(series, 1);
  // Set before the tag test, so that the caller can tell a series without a state from one with
  // another amplifier's state.
  found = node != nullptr;
  if (!node) return false;
  const uint8_t* block = Amp::state(node)->AmplBlock;
  if (!IsVekoState(block)) return false;
  VekoRecord::Read(block, record, false);
  return true;
}
}  // namespace

bool FillRows(int32_t series, const Puls::TraceRec* trace, std::vector<Row>& rows) {
  VekoStateRec record{};
  bool found = false;
  const bool vesk = StoredState(series, record, found);
  // Without a trace this name appears only if there is no usable record; otherwise Rows derives
  // the mode from the record.
  const std::string mode = ModeName(trace ? trace->RecordingMode : 6);
  rows = Rows(vesk ? &record : nullptr, trace == nullptr, mode);
  return vesk;
}

// Empty text means that no state is stored; a state of another kind gives "No_HV", as does a
// record with the flag off.
std::string HvText(int32_t series) {
  VekoStateRec record{};
  bool found = false;
  if (!StoredState(series, record, found)) return found ? "No_HV" : "";
  return record.HighVoltage ? "HV" : "No_HV";
}

// Returns false when every row is hidden, so the caller knows that nothing was written.
bool PrintRecord(const VekoStateRec* record, bool stateMode, const std::string& modeName) {
  const ServiceHooks::Table& n = ServiceHooks::Get();
  bool printed = false;
  for (const Row& row : Rows(record, stateMode, modeName)) {
    if (!row.shown) continue;
    char line[160];
    if (row.real)
      std::snprintf(line, sizeof line, "%-22s%12.5g%s", row.label, row.value, row.unit.c_str());
    else
      std::snprintf(line, sizeof line, "%-22s%s", row.label, row.text.c_str());
    n.writeLine(line);
    printed = true;
  }
  return printed;
}

void PrintCurrent() {
  const uint8_t mode = legacy::Amplifier::GetRecordingMode();
  PrintRecord(&VekoControl::State(), false, ModeName(mode));
}

}  // namespace VekoStateText

namespace SecmTraces {
bool IsSecmTrace(const Puls::TraceRec& trace) {
  // Both conditions must hold: the virtual flag and a channel from 81 to 90, both ends included.
  return (trace.DataKind & Puls::KindVirtual) != 0 && trace.AdcChannel >= 81 &&
         trace.AdcChannel <= 90;
}
}  // namespace SecmTraces
