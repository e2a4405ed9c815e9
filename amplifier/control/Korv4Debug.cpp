/*
 * Puts hand-made changes to single DACs and switches behind one flag, gEnabled, which CheckOption
 * sets and the writing procedures test first. A value is limited to what its target can hold,
 * stored in the scale table or the register shadow, passed to Korv4Board or KorvControl, and then
 * flushed. A direct write takes two calls, SetAddress and then WriteRegister, with gAddress
 * holding the target in between. The gain trims live in the scale table row of the gain range in
 * force, so the same row reads differently after a range change.
 */
#include "amplifier/control/Korv4Debug.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "interfaces/QUIBCache.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"

namespace Korv4Debug {
namespace {
bool gEnabled = false;
int32_t gAddress = 0;
Links gLinks;
CalibrationAction gCCStimDacOffs = nullptr;

KorvState& S() { return KorvStorage::WorkingState(); }
ScaleRecord& Scale() { return KorvStorage::WorkingScale(); }
// Gain ranges from 2 upwards share row 2. The result is a reference, so an assignment through it
// changes the stored scale.
ScaleRange& GainRow() { return Scale().Ranges[std::min<int32_t>(S().GainRange, 2)]; }
uint16_t& CCOffsetDac() { return Scale().CCGainDac[S().CcGainIndex & 3]; }
bool InCurrentClamp() { return S().Mode == 2; }
constexpr uint8_t kImonChannel = 14;
}  // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("Korv4Debug", &links(), amplKind);

AddressClass ClassOf(int32_t address) {
  if (address >= 0 && address <= 13)
    return kDac8;
  if (address >= 14 && address <= 23)
    return kDac12;
  if (address >= 24 && address <= 46)
    return kSwitch;
  if (address == 47)
    return kFree;
  return kUnknown;
}

// The register log starts off even when the option is present. The aid needs both amplifier kind 0
// and the option file; sizeof counts the terminating zero, so 13 is passed as the name length.
void CheckOption() {
  Korv4Board::SetDebugLog(false);
  const uint8_t kind = gLinks.amplKind ? gLinks.amplKind() : PState::AmplKind();
  const char name[] = "Korv4Debug.On";
  gEnabled = kind == 0 && TellTaleFile::Exists(name, int32_t(sizeof name - 1));
}

void Reset() {
  gEnabled = false;
  gAddress = 0;
}

bool Enabled() { return gEnabled; }

// Only the lower end is limited: -5 becomes 0, while 60 is kept and WriteRegister then reports it
// as unknown.
void SetAddress(int32_t address) {
  if (gEnabled)
    gAddress = address < 0 ? 0 : address;
}

int32_t Address() { return gAddress; }

void WriteRegister(int32_t value) {
  if (!gEnabled)
    return;
  if (value < 0)
    value = 0;
  const int32_t a = gAddress;
  switch (ClassOf(a)) {
    case kDac8:
      Korv4Board::WriteDac8(a, value > 255 ? 255 : value);
      break;
    case kDac12:
      Korv4Board::WriteDac12(a, value > 4095 ? 4095 : value);
      break;
    case kSwitch:
      // SendSwitch takes only the register number, so the value must be in the shadow before the
      // call. A value of 40 is stored as 15.
      KorvStorage::Registers()[a] = uint16_t(value > 15 ? 15 : value);
      Korv4Board::SendSwitch(a);
      break;
    case kFree:
      ServiceHooks::Get().writeError("free address");
      KorvStorage::Registers()[a] = uint16_t(value > 0xFFFF ? 0xFFFF : value);
      Korv4Board::SendSwitch(a);
      break;
    case kUnknown:
      ServiceHooks::Get().writeError("unknown IC address");
      break;
  }
  QUIBCache::Flush();
}

int32_t DacRowMaximum(DacRow row) {
  switch (row) {
    case kIC7A: case kIC7B: case kIC8A: case kIC8B: case kIC25B: return 255;
    default: return 4095;
  }
}

int32_t DacRowValue(DacRow row) {
  switch (row) {
    case kIC12A: return GainRow().Dac12Reg18;
    case kIC12B: return GainRow().Dac12Reg19;
    case kIC7A: return GainRow().Dac8Reg0;
    case kIC7B: return GainRow().Dac8Reg1;
    case kIC8A: return GainRow().Dac8Reg2;
    case kIC8B: return GainRow().Dac8Reg3;
    case kIC77B: return CCOffsetDac();
    case kIC25B: return Korv4Board::Register(7);
    case kIC41B: return Korv4Board::RsAltDacValue();
    case kRefGain: return Scale().YOptionDac;
    default: return 0;
  }
}

void WriteDacRow(DacRow row, int32_t value) {
  if (!gEnabled || row < 0 || row >= kDacRows)
    return;
  const uint16_t v = uint16_t(std::clamp(value, 0, DacRowMaximum(row)));
  {
    // The lock spans the table change and the board call and is released before the flush.
    const KorvStorage::WriteLock lock;
    ScaleRange& g = GainRow();
    switch (row) {
      case kIC12A:
        g.Dac12Reg18 = v;
        Korv4Board::SetRangeDacB(v);
        break;
      case kIC12B:
        g.Dac12Reg19 = v;
        Korv4Board::SetRangeDacC(v);
        break;
      case kIC7A:
      case kIC7B:
        (row == kIC7A ? g.Dac8Reg0 : g.Dac8Reg1) = v;
        // The two trims are sent as a pair, so changing one sends the other again from the table.
        Korv4Board::SetGainTrimsA(g.Dac8Reg1, g.Dac8Reg0);
        break;
      case kIC8A:
      case kIC8B:
        (row == kIC8A ? g.Dac8Reg2 : g.Dac8Reg3) = v;
        Korv4Board::SetGainTrimsB(g.Dac8Reg3, g.Dac8Reg2);
        break;
      case kIC77B:
        CCOffsetDac() = v;
        Korv4Board::SetCcGainDac(v);
        break;
      case kIC25B:
        Korv4Board::SetRsCompDac(v);
        break;
      case kIC41B:
        Korv4Board::SetRsAltDac(v);
        break;
      case kRefGain:
        Scale().YOptionDac = int16_t(v);
        KorvControl::SetOptionY(S().OptionYSwitch != 0, v);
        break;
      default:
        break;
    }
  }
  QUIBCache::Flush();
}

int32_t GainSwitchFlags() { return GainRow().SwitchBitsA & 3; }

void SetGainSwitchFlags(int32_t flags) {
  if (!gEnabled)
    return;
  {
    const KorvStorage::WriteLock lock;
    ScaleRange& g = GainRow();
    // Replaces bits 0 and 1 and keeps the rest: 13 with flags 2 gives 12 | 2 = 14.
    g.SwitchBitsA = uint16_t((g.SwitchBitsA & ~3) | (flags & 3));
    Korv4Board::SetRangeSwitchA(g.SwitchBitsA);
  }
  QUIBCache::Flush();
}

bool IC45c() { return (Korv4Board::Register(38) & 4) != 0; }

void SetIC45c(bool on) {
  if (!gEnabled)
    return;
  Korv4Board::SetBit(38, 2, on);
  Korv4Board::SendSwitch(38);
  QUIBCache::Flush();
}

void SetTestMode(bool on) {
  if (!gEnabled)
    return;
  if (on) {
    KorvControl::SetMode(0);
    QUIBCache::Flush();
    AmplWindow::RefreshDialog();
  } else {
    AmplPanel::SyncPanelState();
  }
}

// Reads the clamp mode itself, so it is also true when something other than SetTestMode chose mode
// 0, and while the aid is disabled.
bool TestModeOn() { return S().Mode == 0; }

void InitHardware() {
  if (!gEnabled)
    return;
  Korv4Board::Reset();
  QUIBCache::Flush();
  AmplWindow::RefreshDialog();
}

void ListState() {
  if (gEnabled)
    Korv4Board::DumpRegisters();
}

void SetCCStimDacOffsAction(CalibrationAction action) { gCCStimDacOffs = action; }

void CalibrateCCStimDacOffs() {
  if (!gEnabled || !InCurrentClamp())
    return;
  if (gCCStimDacOffs)
    gCCStimDacOffs();
  else
    ServiceHooks::Get().writeError("CCStimDacOffset: no calibration routine");
}

void MuxMonitor() {
  if (!gEnabled || S().Mux == kImonChannel)
    return;
  const int32_t m = S().AdTest;
  if (m < 0 || m >= Settings::kAdcChannels)
    return;
  // AD channels follow the DAC channels in the table, so an AdTest of 3 means entry kDacChannels +
  // 3.
  SetupDialog::IoChannel& c = SetupDialog::IoChannelTable()[Settings::kDacChannels + m];
  // Clearing first and copying at most one byte less than the field keeps the text
  // zero-terminated, with no remains of a longer old title.
  std::memset(c.title, 0, sizeof c.title);
  std::strncpy(c.title, "Mux", sizeof c.title - 1);
  std::memset(c.unit, 0, sizeof c.unit);
  std::strncpy(c.unit, "V", sizeof c.unit - 1);
  // A multiplexer gain of 2 gives the factor 0.5, which takes the amplification out of the
  // reading.
  c.factor = 1.0 / KorvControl::MuxGain();
}

bool MuxMonitorActive() { return gEnabled && S().Mux != kImonChannel; }

}  // namespace Korv4Debug
