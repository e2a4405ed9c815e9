/*
 * Turns the amplifier's state and scale record into what the rest of the program reads: channel
 * factors and offsets, stored channel settings, list entries, and the panel's holding boxes and
 * readouts. A monitor reading is (volts - offset) * factor, so offsets are kept in input volts and
 * with their sign reversed. ResetChannels loads the stimulus and monitor scales and ends by
 * publishing the clamp type, while SetupMonitorChannels computes the channel table from gain,
 * filter and clamp state as they stand at the call. Holding entries pass through SendHolding,
 * which checks the DA range before it changes any state. Currents are amperes in the state but nA
 * in the panel, so many lines convert by 1e-9.
 */
#include "amplifier/drivers/VekoChannels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/AmplLink.h"
#include "acquisition/Boards.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/windows/TestPulse.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoRecord.h"
#include "amplifier/drivers/VekoScale.h"
#include "app/PState.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "amplifier/control/AmplMonitor.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/AmpTree.h"

namespace VekoPanel {
namespace {

// Item numbers in the amplifier window's dialog. The holding boxes are touched only when ItemCount
// reaches their number, so a dialog with fewer items is left alone.
constexpr int32_t kGainItem = 119, kCurrFilterItem = 160, kHoldingCurrentItem = 120,
                  kHoldingVoltageItem = 121;

VekoStateRec& S() { return VekoControl::State(); }
Settings::Values& V() { return Settings::values(); }
// False for NaN, infinity, zero and negative values. A scale that may be negative has to be passed
// through fabs first, as FormatHoldingItems does.
bool Usable(double x) { return x > 0 && std::isfinite(x); }
bool ValidAd(int32_t ad) { return ad >= 0 && ad < Settings::kAdcChannels; }
bool ValidDa(int32_t da) { return da >= 0 && da < Settings::kDacChannels; }
// AD entries follow the DA entries in the one table, so AD 2 sits at kDacChannels + 2. A channel
// number out of range gives null.
SetupDialog::IoChannel* AdIo(int32_t ad) {
  return ValidAd(ad) ? &SetupDialog::IoChannelTable()[Settings::kDacChannels + ad] : nullptr;
}
SetupDialog::IoChannel* DaIo(int32_t da) {
  return ValidDa(da) ? &SetupDialog::IoChannelTable()[da] : nullptr;
}
// strncpy writes no terminator when the source fills the buffer, so the last byte is set by hand.
// Longer text is cut to size - 1 characters; size must be at least 1.
void Copy(char* dst, size_t size, const char* src) {
  std::strncpy(dst, src, size - 1);
  dst[size - 1] = 0;
}
bool MuxUsed() { return S().MuxAdc >= 0 && S().MuxAdc <= kMaxAdChannel; }
// The V-cel monitor reads a fifteenth of the electrode voltage while its output is disabled.
double VcelFactor() { return S().VcelEnabled ? 1.0 : 15.0; }
bool CurrentClamp() { return legacy::Amplifier::GetRecordingMode() == legacy::Amplifier::CClamp; }

// The layer's entry of the stimulus DA keeps the holding of the clamp type in the entry's own
// unit (V, or nA in current clamp), as it keeps any amplifier's: a series begins and ends its
// sweeps on it, and puts it back on the DA when it stops.
void KeepDaHolding(bool currentClamp) {
  if (SetupDialog::IoChannel* io = DaIo(S().StimDac))
    io->value = currentClamp ? S().HoldingCurrent / 1e-9 : S().HoldingVoltage;
}

void ScaleAdRecord(int32_t ad, double scale, double offset) {
  if (!ValidAd(ad)) return;
  Settings::UserParamRec& a = V().adcTheo[ad];
  a.Factor = a.Default = scale;
  a.Offset = offset;
}

// Besides naming the channel this clears its stored offset, so an offset written by ScaleAdRecord
// has to be written again after naming.
void NameAdRecord(int32_t ad, const char* name, const char* unit, double scale) {
  if (!ValidAd(ad)) return;
  Settings::UserParamRec& a = V().adcTheo[ad];
  Copy(a.Title, sizeof a.Title, name);
  Copy(a.YUnit, sizeof a.YUnit, unit);
  a.Factor = a.Default = scale;
  a.Value = 1;
  a.Offset = 0;
  a.Source = kAmplifierKind;
}

}  // namespace

// The holding boxes take any number a user may type, a hundred times the amplifier's range:
// what the amplifier cannot put out is refused with a line (SendHolding), not cut to the
// box's limit, which would put the DA at its rail without a word.
constexpr double kHoldingBoxSpan = 100;

// The limits are in the boxes' own units, nA and volts. With a 10 V DA and a HoldScale of 10, the
// voltage box accepts up to 100 * 10 / 10 = 100 V either way.
void FormatHoldingItems() {
  ModDialog::DialogRecType& d = AmplWindow::Dialog();
  // The literal is split because A is a hex digit: written as one string, the escape would take it
  // in as part of the character code.
  const char micro[] = "\xB5" "A";
  const double cc = kMaxHoldingNanoAmps * kHoldingBoxSpan;
  if (d.ItemCount >= kHoldingCurrentItem)
    ModDialog::SetItemNumber(d, kHoldingCurrentItem, micro, 1, 0, 11, 2, 100, -cc, cc, 0.001,
                             false, 0);
  const double vc = kHoldingBoxSpan * Boards::DacMaxVolts() /
                    (Usable(std::fabs(S().HoldScale)) ? std::fabs(S().HoldScale) : 1.0);
  if (d.ItemCount >= kHoldingVoltageItem)
    ModDialog::SetItemNumber(d, kHoldingVoltageItem, "mV", 1, 0, 10, 1, 0.001, -vc, vc, 1000,
                             false, 0);
}


bool BoardOption() { return TellTaleFile::Exists("VeskBoard.On", 12); }

// The gain is in V/A and the scale is its inverse: 1e9 V/A gives 1e-9 A per volt. On failure the
// argument is left untouched, so the caller decides which earlier factor stays in force.
bool ImonScale(double& scale) {
  const double gain = S().Gain;
  if (Usable(gain)) {
    scale = 1.0 / gain;
    return true;
  }
  char line[128];
  std::snprintf(line, sizeof line,
                "Vesk40: current gain of gain index %d is not calibrated (%g V/A); the I-mon "
                "scale is kept.",
                int(S().GainIndex), gain);
  ServiceHooks::Get().writeError(line);
  return false;
}

void ResetChannels() {
  Settings::Values& v = V();
  const char letter = S().Revision ? S().Revision : 'A';
  // The channel assignments are rewritten only for settings never stored or stored for another
  // amplifier letter; otherwise the stored choice survives. A Revision of zero counts as 'A'.
  if (v.header.NeverStored || v.amplVersion != letter) {
    v.amplVersion = int8_t(letter);
    v.wasKorv4N = false;
    v.currentIn = S().ImonAdc;
    v.voltageIn = S().VmonAdc;
    v.holdOut = S().StimDac;
  }
  legacy::Amplifier::SetMultiAmplifier(false);
  v.amplBoards = 1;
  if (Usable(S().HoldScale)) v.vcStimScale = 1.0 / S().HoldScale;
  // CcStimFactor is input volts per ampere, and the setting is volts per nA: 1e7 V/A becomes 0.01
  // V per nA.
  v.ccStimScale = VekoScale::Scale().CcStimFactor * 1e-9;
  v.vmonInScale = S().VmonScale;
  // Both clamp types start from the settings in force.
  SaveClampSet();
  PanelState& p = State();
  if (p.VoltageClampType) p.CcSet = p.VcSet;
  else p.VcSet = p.CcSet;
  PublishClampType();
}

// The results are copies, so this has to run again after a change of gain, current filter, clamp
// type, V-cel enable or polarity. Inverted polarity flips the factors of I-mon, V-mon and the
// stimulus; the offsets keep their sign because they are subtracted before the factor applies.
void SetupMonitorChannels() {
  Settings::Values& v = V();
  const VekoScaleRec& scale = VekoScale::Scale();
  v.currentIn = S().ImonAdc;
  v.voltageIn = S().VmonAdc;
  v.holdOut = S().StimDac;
  if (Usable(S().HoldScale)) v.vcStimScale = 1.0 / S().HoldScale;
  v.ccStimScale = scale.CcStimFactor * 1e-9;
  v.vmonInScale = S().VmonScale;
  const bool invert = legacy::Amplifier::InvertedPolarity();
  const int32_t gi = S().GainIndex <= VekoControl::kMaxGainIndex ? S().GainIndex : 0;
  const double sense = VekoScale::Consts().SenseResistance;

  if (SetupDialog::IoChannel* imon = AdIo(S().ImonAdc)) {
    double factor = 0;
    // With an uncalibrated gain the entry keeps its present factor, sign included; the offset is
    // still renewed.
    if (ImonScale(factor)) imon->factor = invert ? -factor : factor;
    // The filter offset is amplified by Gain / sense before it reaches the input. With GainOffset
    // 0.003, CurrentFilterOffset 0.001 and a Gain twice the sense resistance, the offset is -0.003
    // - 0.002 = -0.005, and subtracting it adds 0.005 to the volts.
    imon->offset = -scale.GainOffset[gi] -
                   (Usable(sense) ? S().CurrentFilterOffset * scale.Gain[gi] / sense : 0);
    ScaleAdRecord(S().ImonAdc, imon->factor, imon->offset);
  }
  if (SetupDialog::IoChannel* vmon = AdIo(S().VmonAdc)) {
    vmon->factor = invert ? -S().VmonScale : S().VmonScale;
    vmon->offset = -S().VmonOffset;
    ScaleAdRecord(S().VmonAdc, vmon->factor, vmon->offset);
  }
  if (SetupDialog::IoChannel* vcel = AdIo(S().VcelAdc)) {
    vcel->offset = 0;
    vcel->factor = VcelFactor();
    Copy(vcel->unit, sizeof vcel->unit, "V");
    Copy(vcel->title, sizeof vcel->title, v.adcTheo[S().VcelAdc].Title);
  }
  if (SetupDialog::IoChannel* stim = DaIo(S().StimDac)) {
    double factor = S().HoldScale;
    // In current clamp the factor becomes DA volts per nA: a HoldScale of 10 and 0.01 V per nA
    // give 0.1.
    if (CurrentClamp()) factor *= v.ccStimScale;
    stim->factor = invert ? -factor : factor;
    double volts = S().HoldOffset * S().HoldScale;
    // The converter code is worked out only when the board state is nonzero; otherwise it is 0.
    // The channel's offset stays in input volts, while second and the stored DAC offset take this
    // code.
    const int16_t code = Boards::State() != 0 ? Boards::VoltsToDac(S().StimDac, volts) : 0;
    stim->offset = S().HoldOffset;
    stim->second = code;
    Settings::DacTheoRec& d = v.dacTheo[S().StimDac];
    d.Factor = stim->factor;
    d.Offset = code;
  }
  if (MuxUsed()) {
    SetupDialog::IoChannel* mux = AdIo(S().MuxAdc);
    const bool option = BoardOption();
    const double comp = VekoScale::Consts().CompResistance;
    Copy(mux->title, sizeof mux->title, option ? "Mux" : "I-comp");
    Copy(mux->unit, sizeof mux->unit, option ? "V" : "A");
    // Without the board option the input is a voltage across the compensation resistance, and
    // dividing by that gives amperes. An unusable resistance leaves the factor at 1.
    mux->factor = option ? scale.MuxGain : (Usable(comp) ? 1.0 / comp : 1.0);
    mux->offset = -scale.MuxOffset;
    ScaleAdRecord(S().MuxAdc, mux->factor, mux->offset);
  }
}

void NameChannels() {
  Settings::Values& v = V();
  v.currentIn = S().ImonAdc;
  v.voltageIn = S().VmonAdc;
  v.holdOut = S().StimDac;
  if (ValidDa(S().StimDac)) {
    Settings::DacTheoRec& d = v.dacTheo[S().StimDac];
    Copy(d.Title, sizeof d.Title, "Stim-out");
    Copy(d.YUnit, sizeof d.YUnit, CurrentClamp() ? "A" : "V");
    d.Factor = Usable(S().VmonScale) ? 1.0 / S().VmonScale : 1.0;
    d.Offset = 0;
    if (SetupDialog::IoChannel* io = DaIo(S().StimDac)) {
      Copy(io->title, sizeof io->title, d.Title);
      Copy(io->unit, sizeof io->unit, d.YUnit);
    }
  }
  NameAdRecord(S().VmonAdc, "V-mon", "V", Usable(S().VmonScale) ? 1.0 / S().VmonScale : 1.0);
  NameAdRecord(S().VcelAdc, "V-cel", "V", 1);
  double imon = 1;
  // NameAdRecord overwrites the factor, so with an uncalibrated gain the record's present one is
  // passed back in to keep it.
  if (!ImonScale(imon) && ValidAd(S().ImonAdc)) imon = v.adcTheo[S().ImonAdc].Factor;
  NameAdRecord(S().ImonAdc, "I-mon", "A", imon);
  if (MuxUsed()) {
    const bool option = BoardOption();
    NameAdRecord(S().MuxAdc, option ? "Mux" : "I-comp", option ? "V" : "A", 1);
  }
}

void SetAdcListEntries(int16_t item, bool disable, ListEntryProc setEntry) {
  // List entries count from 1 and channels from 0, so AD 3 is entry 4. A channel out of range is
  // skipped.
  auto entry = [&](int32_t ad, const char* text, bool enabled) {
    if (ValidAd(ad)) setEntry(item, ad + 1, text, enabled);
  };
  entry(S().VmonAdc, "V-mon", !disable);
  entry(S().VcelAdc, "V-cel", !disable);
  entry(S().ImonAdc, "I-mon", !disable);
  if (!MuxUsed()) return;
  // I-comp can be chosen only while the compensation electrode is on; the Mux entry has no such
  // condition.
  if (BoardOption()) entry(S().MuxAdc, "Mux", !disable);
  else entry(S().MuxAdc, "I-comp", !disable && S().CompElectrode);
}

void SetDacListEntries(int16_t item, bool disable, ListEntryProc setEntry) {
  if (ValidDa(S().StimDac)) setEntry(item, S().StimDac + 1, "Stim", !disable);
}

void PublishClampType() {
  PanelState& p = State();
  if (p.VoltageClampType) {
    p.ClampModeCode = legacy::Amplifier::WholeCell;
    p.Holding = S().HoldingVoltage;
  } else {
    p.ClampModeCode = legacy::Amplifier::CClamp;
    p.Holding = S().HoldingCurrent / 1e-9;
  }
  // The panel state above is updated for any amplifier kind; the shared recording mode, holding
  // variable and window follow only for kind 3.
  if (PState::AmplKind() != 3) return;
  KeepDaHolding(!p.VoltageClampType);
  // CurrentClamp() reads this mode, so it must be set before anything below that scales or labels
  // by clamp type.
  legacy::Amplifier::SetRecordingModeQuiet(uint8_t(p.ClampModeCode));
  legacy::Amplifier::HoldingVariable() = p.Holding;
  // The holding box of the other clamp type would take the next entry in its own unit: a
  // current in nA read as volts puts the stimulus DA at its rail.
  if (AmplWindow::IsOpen()) {
    legacy::Amplifier::UpdateMonitorChannels();
    AmplPanel::ApplyModeItems();
    FormatHoldingItems();
    ModDialog::DialogRecType& d = AmplWindow::Dialog();
    for (int32_t item : {kHoldingCurrentItem, kHoldingVoltageItem})
      if (d.ItemCount >= item) ModDialog::RefreshItem(d, item);
  }
}

// The holding comes in nA for current clamp and in volts otherwise. A refused value leaves the
// state and the DA as they were, and the caller's variable is overwritten with the holding in
// force.
bool SendHolding(uint8_t modeCode, double& holding) {
  VekoStateRec& s = S();
  const bool cc = modeCode == legacy::Amplifier::CClamp;
  const double value = cc ? holding * 1e-9 : holding;
  const double input = cc ? value * VekoScale::Scale().CcStimFactor : value;
  // A HoldScale of 10, an offset of 0.002 V and a holding of 0.07 V put 10 * 0.072 = 0.72 V on the
  // DA. In current clamp, 5 nA at 1e7 V/A is first turned into 0.05 V of input.
  const double daVolts = s.HoldScale * (input + s.HoldOffset);
  const double fullScale = Boards::DacMaxVolts();
  // The finite test refuses NaN and infinity. Current clamp has its own limit in nA as well, which
  // applies even where the DA could go further.
  const bool inRange = std::isfinite(daVolts) && std::fabs(daVolts) <= fullScale &&
                       (!cc || std::fabs(holding) <= kMaxHoldingNanoAmps);
  if (!inRange) {
    char line[200];
    if (cc) {
      const double limit = std::min(kMaxHoldingNanoAmps * 1e-9,
                                    (fullScale / std::fabs(s.HoldScale) - std::fabs(s.HoldOffset)) /
                                        std::fabs(VekoScale::Scale().CcStimFactor));
      std::snprintf(line, sizeof line,
                    "Vesk40: holding current %.2f \xB5" "A is out of the amplifier's range "
                    "(+/-%.2f \xB5" "A); not sent.",
                    holding * 1e-3, limit * 1e6);
    } else {
      // The offset's magnitude is taken off so that the printed limit holds for both signs: 10 V
      // full scale, a HoldScale of 10 and an offset of 0.01 V give 0.99 V, printed as 990.0 mV.
      const double limit = fullScale / std::fabs(s.HoldScale) - std::fabs(s.HoldOffset);
      std::snprintf(line, sizeof line,
                    "Vesk40: holding potential %.1f mV is out of the amplifier's range "
                    "(+/-%.1f mV); not sent.",
                    holding * 1e3, limit * 1e3);
    }
    ServiceHooks::Get().writeError(line);
    holding = cc ? s.HoldingCurrent / 1e-9 : s.HoldingVoltage;
    ModDialog::DialogRecType& d = AmplWindow::Dialog();
    if (d.IsOpen)
      for (int32_t item : {kHoldingCurrentItem, kHoldingVoltageItem})
        if (d.ItemCount >= item) ModDialog::RefreshItem(d, item);
    return false;
  }
  // Unless the panel tunes, the amplifier's own holding output puts it on the DA.
  if (!HoldingOutput()) {
    if (cc) s.HoldingCurrent = value;
    else s.HoldingVoltage = value;
  } else if (cc) {
    VekoControl::SetHoldingCurrent(value);
  } else {
    VekoControl::SetHoldingVoltage(value);
  }
  // The holding is read back from the state, so this has to follow the update above.
  KeepDaHolding(cc);
  return true;
}

void ShowMonitorReadouts() {
  if (!AmplWindow::IsOpen()) return;
  const AmplLink::Vars& a = AmplLink::vars();
  // A monitor with no live reading has no value (its readout shows none, never an old number);
  // a monitor at its converter's rail is out of range (an infinite value, shown as such),
  // whatever it would read as.
  const auto reading = [&a](int32_t ad) {
    const SetupDialog::IoChannel* io = AdIo(ad);
    if (!io || !AmplMonitor::HasReading(ad) || !std::isfinite(a.adMonitor[ad])) return std::nan("");
    const double volts = a.adMonitor[ad], counts = Boards::AdcScale(ad);
    const double value = (volts - io->offset) * io->factor;
    // Within two converter counts of full scale is taken as the rail: at 10 V and 3200 counts per
    // volt that is from 9.999375 V up. The infinity takes its sign from the scaled value, so an
    // inverted factor turns it round.
    if (counts > 0 && std::fabs(volts) >= Boards::AdcMaxVolts() - 2.0 / counts)
      return std::copysign(INFINITY, value);
    return value;
  };
  AmplWindow::SetValue(AmplItem::Ipip1, reading(S().ImonAdc));
  AmplWindow::SetValue(AmplItem::Vmon1, reading(S().VmonAdc));
  AmplWindow::Redraw(AmplItem::Ipip1);
  AmplWindow::Redraw(AmplItem::Vmon1);
}

// Sends the index already in the state, so a new gain must be stored there first. The monitor
// channels are updated afterwards because the I-mon factor and offset depend on the gain.
double SetGain() {
  const double gain = VekoControl::SetGainIndex(S().GainIndex);
  legacy::Amplifier::UpdateMonitorChannels();
  return gain;
}

void ShowGain() {
  ModDialog::DialogRecType& d = AmplWindow::Dialog();
  if (d.IsOpen) ModDialog::RefreshItem(d, kGainItem);
}

// The current filter's offset is part of the I-mon offset, so the monitor channels are updated
// after the filter is set and before its box is redrawn.
void SetCurrentFilter(double hz) {
  VekoControl::SetCurrentFilter(hz);
  legacy::Amplifier::UpdateMonitorChannels();
  ModDialog::DialogRecType& d = AmplWindow::Dialog();
  if (d.IsOpen) ModDialog::RefreshItem(d, kCurrFilterItem);
}

double StimScaleFactor() { return 1.0; }

void SetTestPulseItems() {
  if (S().VoltageClamp) return;
  const char micro[] = "\xB5" "A";
  TestPulse::coreSetDragItem("PulseAmpItem", 31, micro, 7, 1, 11, 2, 10, -100000, 100000, 0.001,
                             0);
  FormatHoldingItems();
}

// Returns false, with nothing written, when the series is not found or has no child. The record
// goes into the first child's block, and the flag is set once the block is filled.
bool StoreStateInSeries(int32_t series) {
  static_assert(Amp::kAmplBlockSize >= VekoRecord::kStoredSize, "the block holds the record");
  TreeNode node = AmpBndl::FindSeries(series);
  if (!node || Tree::childCount(node) < 1) return false;
  TreeNode first = Tree::childNode(node, 1);
  if (!first) return false;
  Amp::StateRec* rec = Amp::state(first);
  VekoRecord::Write(S(), rec->AmplBlock);
  rec->StateFlag = 1;
  return true;
}

}  // namespace VekoPanel
