// An amplifier settings record of the KORV family as text: the amplifier rows of the
// Parameters window (labels, units, value texts) and the printed listing of a state, from the
// same rows; and the refresh timer of the amplifier monitor. Core thread only.
#pragma once

#include <cstdint>
#include <string>

#include "trees/TreeNode.h"

struct KorvState;
namespace Puls {
struct TraceRec;
}
namespace Amp {
struct LockInBlock;
}

namespace KorvStateText {

// Item numbers of the section.
constexpr int32_t kFirstItem = 717;
constexpr int32_t kLastItem = 882;
constexpr int32_t kTitleItem = 888;
constexpr int32_t kWithTraceItem = 886;
enum Item : int32_t {
  kAmplifier = 717, kClampMode = 720, kVPipette = 723, kGain = 726, kExtStim = 729,
  kLockInPhase = 732, kFilter1 = 735, kFilter2 = 738, kFilter2Type = 741, kStimFilter = 744,
  kCFast = 747, kCFastTau = 750, kCSlow = 753, kCSlowRange = 756, kRSeries = 759, kRsComp = 762,
  kRsTau = 765, kLeak = 768, kLiquidJunction = 771, kVOffset = 774, kCCGain = 777, kLfvc = 780,
  kLfvcVMemb = 783, kCCFast = 786, kAutoCFast = 792, kAutoCSlow = 795, kVmonScale = 798,
  kCalibrationDate = 801, kCFastRange = 804, kElectrodeMode = 807, kLockInCalibration = 810,
  kLockInMode = 813, kLockInAttenuation = 816, kSerialNumber = 819, kStimScale = 822,
  kCSlow2 = 825, kRSeries2 = 828
};

// One row of the Parameters window as the window's least form keeps it: the value item, its
// title and listing switches, the number format and the value shown.
struct Row {
  int32_t item = 0;
  std::string name;   // the control name, e.g. "AmplClampMode"
  std::string label;  // the title item's caption
  bool number = false;
  std::string unit;
  double value = 0;
  std::string text;
  bool shown = false;    // title check box (shown in the window and listed)
  bool enabled = false;
};

// The Parameters window's rows and the parameter printing. Unset entries: the rows are kept
// here, printing goes to the notebook (ServiceHooks).
struct Procs {
  void (*printTitles)(int32_t first, int32_t last) = nullptr;
  void (*printItem)(int32_t item, const char* text) = nullptr;
  void (*printNumber)(int32_t item, double value) = nullptr;
  bool (*flushLine)() = nullptr;
  bool (*titlesSwitch)() = nullptr;  // item 889; unset: on
  double (*refreshInterval)() = nullptr;  // unset: the control model's monitor refresh
};
Procs& procs();

void InitModule();

// Rows.
void DefineRows();
void DefineUnits();
void DefaultRows();
void EnableRows(bool on);
Row* FindRow(int32_t item);
int32_t RowCount();
const Row& RowAt(int32_t index);  // in the order of definition
bool FillRows(int32_t series, const Puls::TraceRec* trace, int32_t level);
void ClipText(const Puls::TraceRec& trace, char* text, int32_t length);
bool List(TreeNode node, const KorvState& record, bool modeGiven, uint8_t recordingMode,
          const Amp::LockInBlock* lockInPart, bool titles);
void ListCurrent();
// The lock-in part of a state: phase at byte 40 and attenuation at 48 of the 96 bytes before
// the payload are Values[3] and Values[4], mode (82) and calibration (83) Flags[2] and [3].
bool FindState(int32_t series, int32_t& state, TreeNode& node, KorvState* record,
               const Amp::LockInBlock** lockInPart);
void RecordingModeName(int32_t mode, char* text, int32_t length);

// The monitor refresh timer (shared with AmplMonitor::Reset).
bool MonitorDue(bool& fullRefresh);
void ResetMonitorTimer();
double TickInterval();

// Value texts: each writes at most length - 1 characters and a terminating zero.
void AmplifierText(const KorvState& r, char* text, int32_t length);
void AmplifierName(const KorvState& r, char* text, int32_t length);
void ClampModeText(const KorvState& r, bool modeGiven, uint8_t recordingMode, char* text,
                   int32_t length);
void Filter1Text(const KorvState& r, char* text, int32_t length);
void Filter2TypeText(int32_t code, char* text, int32_t length);
void CSlowRangeText(int32_t code, char* text, int32_t length);
void CCGainText(int32_t code, char* text, int32_t length);
void LFVCText(int32_t code, char* text, int32_t length);
void CFastRangeText(const KorvState& r, char* text, int32_t length);
void CCFastText(const KorvState& r, char* text, int32_t length);
void VmonScaleText(const KorvState& r, char* text, int32_t length);
void StimScaleText(const KorvState& r, char* text, int32_t length);
void LockInModeText(int32_t code, char* text, int32_t length);
void LockInCalibrationText(int32_t code, char* text, int32_t length);
void SerialText(const KorvState& r, char* text, int32_t length);
void AutoResultText(int32_t code, bool listing, bool cfast, char* text, int32_t length);
double PipetteHolding(const KorvState& r);
double Filter2Frequency(const KorvState& r);
double CFastTau(const KorvState& r);
bool IsFullRecord(const KorvState& r);
bool IsRevisionY(const KorvState& r);

}  // namespace KorvStateText
