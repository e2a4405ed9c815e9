#include "amplifier/control/AmplChannels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/AmplRecordSwap.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/MonitorUnits.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "interfaces/QUIBCache.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/AmpTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

namespace AmplChannels {
namespace {

namespace Ampl = legacy::Amplifier;

Procs gProcs;
bool gInitialised = false;
Entry gTable[kTableSize];
int32_t gMonitorAd = 0;
int32_t gPanelSelection = 0;
const Entry kEmpty{};

Settings::Values& V() { return Settings::values(); }
KorvState& S() { return KorvStorage::WorkingState(); }
uint8_t Family() { return PState::AmplKind(); }
int32_t Current() { return S().AmplifierNumber; }
bool Usable(double divisor) { return divisor > 0 && std::isfinite(divisor); }
SetupDialog::IoChannel& Io(int32_t entry) { return SetupDialog::IoChannelTable()[entry]; }

int32_t AmplifierCount() {
  const int32_t n = AmplTypes::Description().AmplifierCount;
  return std::clamp(n, 1, kAmplifiers);
}

// The amplifiers that have a state record, the current one included.
template <typename F>
void ForEachStored(F f) {
  for (int32_t a = 0; a < kAmplifiers; ++a)
    if (const KorvState* r = KorvStorage::GetAmplifier(a)) f(a, *r);
}

double HoldingApplied(uint8_t mode, double shown, double cellPotential) {
  return mode == Ampl::OnCell ? shown - cellPotential : shown;
}

void Select(int32_t a, int32_t position) {
  if (gProcs.selectAmplifierAndProbe)
    gProcs.selectAmplifierAndProbe(a, position);
  else
    SelectAmplifierAndProbe(a, position);
}

const KorvState* StateRecord(int32_t a, int32_t position) {
  const KorvState* own = KorvStorage::GetAmplifier(a);
  if (!own || position <= 0 || position == own->SelectorPosition) return own;
  return KorvStorage::GetEntry(a, KorvStorage::EntryIndex(position));
}

void SaveCurrentEntry() {
  const int32_t i = TableIndexOf(Current());
  if (i < 0) return;
  Entry& e = gTable[i];
  const Settings::Values& v = V();
  e.valid = 1;
  e.holdingShown = Ampl::GetHolding();
  e.cellPotential = v.cellPotential.Value;
  e.holdingApplied = HoldingApplied(Ampl::GetRecordingMode(), e.holdingShown, e.cellPotential);
  e.sealResistance = v.sealResistance.Value;
  e.pipetteResistance = v.pipetteResistance.Value;
  e.mode = Ampl::GetRecordingMode();
}

// The holding of another amplifier: output on its DA and kept in its state record.
void ApplyHolding(int32_t dac, Entry& e, KorvState& record) {
  e.holdingApplied = HoldingApplied(e.mode, e.holdingShown, e.cellPotential);
  double out = e.holdingApplied;
  Ampl::OutputHolding(dac, out);
  const KorvStorage::WriteLock lock;
  if (e.mode == Ampl::CClamp)
    record.CcHold = out * 1e-9;
  else
    record.VHold = e.mode == Ampl::InOut || e.mode == Ampl::OnCell ? -out : out;
}

double AdCountsPerVolt(int32_t ad) { return Boards::AdcScale(ad); }
double DaCountsPerVolt(int32_t dac) {
  return dac >= 0 && dac < Boards::kDaChannels ? Boards::Params().daScale[dac] : 0.0;
}

bool ProbeActive(TreeNode sequence, int32_t a, int32_t position) {
  return gProcs.probeActive ? gProcs.probeActive(sequence, a, position) : true;
}
int32_t TraceNumber(int32_t a) { return gProcs.traceNumber ? gProcs.traceNumber(a) : a + 1; }

}  // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("AmplChannels", &procs(),
              selectAmplifierAndProbe, dialogOpen, setPanelMonitorSelection, reapplyMonitorSelection,
              syncPanelState, updateGainList, redrawDialog, testPulseSeriesEntry, probeActive, traceNumber,
              stateCount, stateOfNode, resetLockInStates, useSolutions, filterChangeNeeded,
              setFilterForBandwidth, setVFilterForBandwidth, currentInputVolts, refreshMonitors,
              lowGainRange);

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  KorvStorage::InitModule();
  ClearTable();
}

int32_t TableIndex(int32_t amplifier, int32_t position) {
  if (amplifier < 0 || amplifier >= kAmplifiers) return -1;
  if (V().probes < 2) return amplifier * kPositions;
  // An amplifier without a stored position uses its first entry, never its neighbour's.
  return amplifier * kPositions + std::clamp(position, 1, kPositions) - 1;
}

int32_t TableIndexOf(int32_t amplifier) {
  const KorvState* r = KorvStorage::GetAmplifier(amplifier);
  return TableIndex(amplifier, r ? r->SelectorPosition : 0);
}

const Entry& EntryAt(int32_t index) {
  return index >= 0 && index < kTableSize ? gTable[index] : kEmpty;
}

void SelectAmplifierAndProbe(int32_t a, int32_t position) {
  KorvControl::SelectAmplifier(a);
  if (position >= 1) KorvControl::SelectProbe(position);
}

void ClearTable() {
  for (Entry& e : gTable) e = Entry{0, 0, 0, 0, 0, Ampl::WholeCell, 0};
}

void SwitchAmplifier(int32_t a, int32_t position) {
  if (Family() != 0 || a < 0 || a >= kAmplifiers) return;
  if (gProcs.dialogOpen && !gProcs.dialogOpen()) return;
  const int32_t current = Current();
  if (position == kStoredPosition) {
    const KorvState* r = KorvStorage::GetAmplifier(a);
    position = V().probes > 0 && r ? r->SelectorPosition : S().SelectorPosition;
  }
  SaveCurrentEntry();
  const int32_t target = TableIndex(a, position);
  const bool sameMode = target >= 0 && gTable[target].mode == Ampl::GetRecordingMode();
  Select(a, position);
  RestoreAmplifierState(!(a == current && sameMode));
}

void RestoreAmplifierState(bool refreshAll) {
  if (Family() != 0) return;
  Settings::Values& v = V();
  const int32_t i = TableIndexOf(Current());
  const Entry e = i >= 0 ? gTable[i] : Entry{0, 0, 0, 0, 0, Ampl::WholeCell, 0};
  Ampl::SetRecordingMode(e.mode);
  Ampl::SetHolding(e.holdingShown);
  v.cellPotential.Value = e.cellPotential;
  v.sealResistance.Value = e.sealResistance;
  v.pipetteResistance.Value = e.pipetteResistance;
  const KorvState& s = S();
  v.currentIn = s.AdCurrent;
  v.voltageIn = s.AdVoltage;
  v.holdOut = s.StimDa;
  Ampl::UpdateHolding();
  if (Boards::BoardKind() != Boards::kPlix3) {
    if (s.UnitOption || gMonitorAd != s.AdTest) {
      gMonitorAd = s.AdCurrent;
    } else {
      gPanelSelection = -3;
      if (gProcs.setPanelMonitorSelection) gProcs.setPanelMonitorSelection(-3);
    }
  }
  IOPorts::InvalidateShown();
  if (refreshAll) {
    if (gProcs.testPulseSeriesEntry) gProcs.testPulseSeriesEntry();
    if (gProcs.reapplyMonitorSelection) gProcs.reapplyMonitorSelection();
    if (gProcs.refreshMonitors)
      gProcs.refreshMonitors();
    else
      IOPorts::Refresh();
    if (gProcs.syncPanelState) gProcs.syncPanelState();
    if (gProcs.updateGainList) gProcs.updateGainList();
    AmplSettings::UpdateMenuMarks();
  } else {
    MonitorUnits::UpdateMonitorChannels();
  }
  if (gProcs.redrawDialog) gProcs.redrawDialog();
}

void GainChanged() {
  Settings::Values& v = V();
  const uint8_t family = Family();
  // The KORV family's and the Vesk 40's gain is their control model's: the units below
  // follow that gain, not an entry.
  const bool entered = family == 1 || family == 2 || family == 4;
  const double gain = std::fabs(v.iGain.Value);
  if (entered && Usable(gain) && v.currentIn >= 0 && v.currentIn < Settings::kAdcChannels) {
    Settings::UserParamRec& in = v.adcTheo[v.currentIn];
    // The monitor channels' update takes the current input's scale from its definition: it
    // must hold the new gain, or the next update would bring the old one back.
    in.Value = in.OldValue = gain;
    in.Factor = in.Default = gain;
    v.iGain.OldValue = gain;
  }
  MonitorUnits::UpdateMonitorChannels();
  MonitorUnits::ShowGain();
}

void SetSealResistance(double value, int32_t amplifier) {
  const int32_t i = TableIndexOf(amplifier);
  if (i >= 0) gTable[i].sealResistance = value;
}

double SealResistance(int32_t amplifier) {
  const int32_t i = TableIndexOf(amplifier);
  return i >= 0 ? gTable[i].sealResistance : 0.0;
}

double PipetteHolding(int32_t amplifier) {
  const int32_t i = TableIndexOf(amplifier);
  return i >= 0 ? gTable[i].holdingApplied : 0.0;
}

void SetHolding(double value, int32_t dac) {
  if (dac == V().holdOut) {
    Ampl::SetHolding(value);
    Ampl::UpdateHolding();
    return;
  }
  if (Family() == 0 && Ampl::MultiAmplifier()) {
    for (int32_t a = 0; a < std::clamp<int32_t>(V().amplBoards, 0, kAmplifiers); ++a) {
      KorvState* r = KorvStorage::GetAmplifier(a);
      if (!r) break;
      if (r->StimDa != dac) continue;
      const int32_t i = TableIndexOf(a);
      if (i < 0 || !gTable[i].valid) return;
      gTable[i].holdingShown = value;
      ApplyHolding(dac, gTable[i], *r);
      return;
    }
  }
  double out = value;
  Ampl::OutputHolding(dac, out);
}

void SyncSetupChannels() {
  Settings::Values& v = V();
  const uint8_t family = Family();
  if (family == 0) {
    const KorvState& s = S();
    const AmplDescription& d = AmplTypes::Description();
    if (v.header.NeverStored || v.lastKorv4 != d.OptionLetter || AmplInit::SettingsChanged()) {
      v.lastKorv4 = int8_t(d.OptionLetter);
      v.wasKorv4N = false;
      v.currentIn = s.AdCurrent;
      v.voltageIn = s.AdVoltage;
      v.holdOut = s.StimDa;
    }
    Ampl::SetMultiAmplifier(d.MultiAmplifier != 0);
    v.amplBoards = int16_t(AmplifierCount());
    if (Usable(s.StimScale)) v.vcStimScale = 1.0 / s.StimScale;
    v.ccStimScale = 1e-9;
    v.vmonInScale = s.VmonScale;
    if (d.MultiAmplifier) {
      v.currentIn = s.AdCurrent;
      v.voltageIn = s.AdVoltage;
      v.holdOut = s.StimDa;
    }
  } else if (family != 3) {
    Ampl::SetMultiAmplifier(false);
    v.amplBoards = 1;
    v.lastKorv4 = 0;
    v.wasKorv4N = false;
  }
  if (v.testTrigMode == 1 && v.testTrigChannel == v.holdOut) v.testTrigMode = 0;
  gMonitorAd = v.currentIn;
  Ampl::ValidateTestTrigger();
}

void SetMonitorAd(int32_t ad) { gMonitorAd = ad; }
int32_t MonitorAd() { return gMonitorAd; }
int32_t PanelMonitorSelection() { return gPanelSelection; }

bool IsStimDac(int32_t dac) {
  if (dac == V().holdOut) return true;
  if (Family() != 0) return false;
  if (dac == S().StimDa) return true;
  bool found = false;
  ForEachStored([&](int32_t, const KorvState& r) { found = found || r.StimDa == dac; });
  return found;
}

double CCGainFactor(int32_t code) {
  switch (code) {
    case 1: return 0.1;
    case 2: return 0.01;
    case 3: return 0.001;
    default: return 1.0;
  }
}

double ScaleOfDac(int32_t dac) {
  if (Family() != 0) return dac == V().holdOut ? StimScaleFactor() : 1.0;
  if (S().StimDa == dac) return CCGainFactor(S().CcGainIndex);
  double f = 1.0;
  bool found = false;
  ForEachStored([&](int32_t, const KorvState& r) {
    if (!found && r.StimDa == dac) {
      found = true;
      f = CCGainFactor(r.CcGainIndex);
    }
  });
  return f;
}

double StimScaleFactor() {
  switch (Family()) {
    case 0: return CCGainFactor(S().CcGainIndex);
    case 1:
    case 2: {
      const bool low = gProcs.lowGainRange ? gProcs.lowGainRange() : MonitorUnits::GainItem() < 7;
      return low ? 0.01 : 1.0;
    }
    default: return 1.0;
  }
}

double DacLimit(int32_t dac, bool currentClamp) {
  const double m = Boards::DacMaxVolts();
  if (!IsStimDac(dac)) return m;
  const Settings::Values& v = V();
  if (currentClamp) {
    const uint8_t family = Family();
    if (family == 0 || family == 3) {
      const double scale = ScaleOfDac(dac);
      return Usable(scale) ? m * v.vcStimScale / 1e-9 * v.ccStimScale / scale : m;
    }
    return m / 1e-9 * v.ccStimScale;
  }
  if (Family() == 0 && S().ExtStimRangeOn) return 2;
  return m * v.vcStimScale;
}

bool StimDacConversion(int32_t dac, double& factor, double& offset) {
  double f = 0, o = 0;
  if (IsStimDac(dac) && dac >= 0 && dac < Settings::kDacChannels) {
    f = Io(dac).factor;
    o = Io(dac).offset;
  } else if (Family() == 0 && Ampl::MultiAmplifier() && dac == S().ExtStimDa &&
             KorvControl::ExtStimStateOf() == 1 && S().Mode == 1) {
    f = S().StimScale;
    o = 0;
  } else {
    return false;
  }
  factor = f * DaCountsPerVolt(dac);
  offset = o;
  return true;
}

bool DacEntry(int32_t dac, double& holding, double& scale, double& offset) {
  if (dac < 0 || dac >= Settings::kDacChannels) return false;
  const SetupDialog::IoChannel& io = Io(dac);
  holding = io.value;
  scale = io.factor;
  offset = io.offset;
  return true;
}

void ChannelScaling(bool hasContext, int32_t ad, double& factor, double& offset, bool raw) {
  if (ad < 0 || ad >= Settings::kAdcChannels) return;
  const double c = AdCountsPerVolt(ad);
  if (!Usable(c)) return;
  if (Boards::State() == Boards::kClosed && ad == V().currentIn) {
    factor = 1e-8 * V().vmonInScale / c;
    offset = 0;
    return;
  }
  const SetupDialog::IoChannel& io = Io(Settings::kDacChannels + ad);
  offset = !hasContext || raw ? io.offset * c : io.offset * io.factor;
  factor = raw ? io.factor : io.factor / c;
}

double CurrentMonitorScale(int32_t amplifier) {
  if (Family() != 0) return 1.0;
  const KorvState* r = KorvStorage::GetAmplifier(amplifier);
  if (!r || !Usable(r->Gain)) return 1.0;
  return (r->VHoldInverted ? -1.0 : 1.0) / r->Gain;
}

bool MarkCurrentMonitor(const Stim::ChannelRec& channel, bool& flag) {
  flag = false;
  if (channel.adMode == Stim::AdOff) return false;
  const int32_t ad = channel.adChannel;
  bool is = ad == V().currentIn;
  if (!is && Family() == 0) {
    is = ad == S().AdCurrent || ad == S().AdTest;
    ForEachStored([&](int32_t, const KorvState& r) { is = is || r.AdCurrent == ad; });
  }
  flag = is;
  return is;
}

bool MarkVoltageMonitor(const Stim::ChannelRec& channel, bool& flag) {
  if (channel.adMode == Stim::AdOff) return false;
  const int32_t ad = channel.adChannel;
  bool is = ad == V().voltageIn;
  if (!is && Family() == 0) {
    is = ad == S().AdVoltage;
    ForEachStored([&](int32_t, const KorvState& r) { is = is || r.AdVoltage == ad; });
  }
  flag = is;
  return is;
}

bool AmplifierChannels(int32_t a, int32_t& stimDa, int32_t& adCurrent, int32_t& adVoltage) {
  if (Family() != 0 || !Ampl::MultiAmplifier() || a < 0 || a >= std::clamp<int32_t>(V().amplBoards, 0, kAmplifiers))
    return false;
  const KorvState* r = KorvStorage::GetAmplifier(a);
  if (!r) return false;
  stimDa = r->StimDa;
  adCurrent = r->AdCurrent;
  adVoltage = r->AdVoltage;
  return true;
}

bool CheckChannelMode(uint8_t requirement, bool currentClamp) {
  const char* text = nullptr;
  if (requirement == 1 && currentClamp) text = "Channel is for VC-Mode only !";
  if (requirement == 2 && !currentClamp) text = "Channel is for CC-Mode only !";
  if (!text) return true;
  AmplAlert::Beep();
  AmplAlert::Ok(text);
  return false;
}

bool CheckChannelModes(TreeNode sequence, ChannelRole* roles, int32_t roleCount) {
  if (!sequence) return true;
  const Settings::Values& v = V();
  const uint8_t family = Family();
  const int32_t n = Tree::childCount(sequence);
  for (int32_t k = 1; k <= n; ++k) {
    Stim::ChannelRec* c = Stim::chanRec(Tree::childNode(sequence, k));
    if (!c) continue;
    if (c->daMode == Stim::AnalogOutput) {
      if (c->daChannel == v.holdOut && ProbeActive(sequence, Current(), S().SelectorPosition) &&
          !CheckChannelMode(c->amplMode, Ampl::GetRecordingMode() == Ampl::CClamp))
        return false;
      if (family == 0) {
        bool ok = true;
        ForEachStored([&](int32_t a, const KorvState& r) {
          if (ok && r.StimDa == c->daChannel && ProbeActive(sequence, a, r.SelectorPosition))
            ok = CheckChannelMode(c->amplMode, r.Mode == 2);
        });
        if (!ok) return false;
      }
    }
    ChannelRole role;
    if (c->adMode != Stim::AdOff) {
      const int32_t ad = c->adChannel;
      if (ad == v.currentIn || ad == v.voltageIn) {
        role.recordingMode = Ampl::GetRecordingMode();
        role.currentMonitor = ad == v.currentIn;
        role.voltageMonitor = ad == v.voltageIn;
      } else if (family == 0) {
        if (ad == S().AdTest) {
          role.recordingMode = Ampl::GetRecordingMode();
          role.currentMonitor = true;
        } else {
          ForEachStored([&](int32_t a, const KorvState& r) {
            if (role.recordingMode != kNoRecordingMode) return;
            if (ad != r.AdCurrent && ad != r.AdVoltage) return;
            const int32_t i = TableIndexOf(a);
            role.recordingMode = i >= 0 ? gTable[i].mode : Ampl::GetRecordingMode();
            role.currentMonitor = ad == r.AdCurrent;
            role.voltageMonitor = ad == r.AdVoltage;
          });
        }
      }
    }
    // The recording marks the channel's traces as monitor traces by these.
    c->currentMonitor = role.currentMonitor;
    c->voltageMonitor = role.voltageMonitor;
    if (roles && k - 1 < roleCount) roles[k - 1] = role;
  }
  return true;
}

bool CheckSolutions() {
  if (!gProcs.useSolutions) return true;
  const Settings::Values& v = V();
  for (int32_t a = 0; a < AmplifierCount(); ++a)
    if (KorvStorage::GetAmplifier(a) && !gProcs.useSolutions(v.intSols[a], v.extSols[a]))
      return false;
  return true;
}

bool AmpTreeExists() { return AmpBndl::Exists(); }

int32_t AppendAmpSeries(TreeNode sequence, int32_t) {
  if (!AmpBndl::Exists()) return 0;
  const int32_t count = gProcs.stateCount ? gProcs.stateCount(sequence) : V().amplBoards;
  return AmpBndl::NewSeries(true, std::max(count, 1));
}

bool StoreAmpState(int32_t series, int32_t state) {
  if (state > 1) return true;
  switch (Family()) {
    case 0: return StoreAmplStates(series);
    case 3: return AmplDrivers::Ask(AmplDrivers::vesk().storeStateInSeries, false, series);
    default: return AmplRecord::StoreLiveRecord(series);
  }
}

bool StoreAmplStates(int32_t series) {
  TreeNode node = AmpBndl::FindSeries(series);
  AmpBndl* tree = AmpBndl::current();
  if (!node || !tree) return false;
  if (gProcs.resetLockInStates) gProcs.resetLockInStates(series);
  const int32_t n = Tree::childCount(node);
  for (int32_t k = 1; k <= n; ++k) {
    TreeNode st = Tree::childNode(node, k);
    if (!st) continue;
    const int32_t number = Amp::state(st)->StateNumber;
    int32_t a = number - 1, position = 0;
    if (gProcs.stateOfNode && !gProcs.stateOfNode(number, a, position)) continue;
    if (a < 0 || a >= kAmplifiers) continue;
    const KorvState* r = StateRecord(a, position);
    if (!r) continue;
    KorvState copy;
    {
      const KorvStorage::WriteLock lock;
      copy = *r;
    }
    if (AmplRecordSwap::Write(copy, Amp::state(st)->AmplBlock, Amp::kAmplBlockSize))
      tree->setStoreFlag(st, true);
  }
  return true;
}

void DefaultTraceMode(Puls::TraceRec& trace, const KorvState& r) {
  if (r.Mode == 2) {
    trace.RecordingMode = Ampl::CClamp;
    trace.Holding = r.CcHold;
  } else {
    trace.RecordingMode = Ampl::WholeCell;
    trace.Holding = r.VHold;
  }
}

void FillTraceFromAmplifier(TreeNode, Puls::TraceRec& trace, int32_t ad, int32_t a) {
  const KorvState* rp = KorvStorage::GetAmplifier(a);
  if (!rp) return;
  const KorvState& r = *rp;
  if (ad == r.AdVoltage) {
    trace.AmplifierIndex = uint8_t(TraceNumber(a));
    trace.Bandwidth = r.VFilterBandwidth;
    DefaultTraceMode(trace, r);
  } else if (ad == r.AdCurrent) {
    trace.AmplifierIndex = uint8_t(TraceNumber(a));
    trace.Bandwidth = r.Filter2Bandwidth;
    DefaultTraceMode(trace, r);
  } else if (ad == r.AdTest && a == Current()) {
    trace.AmplifierIndex = uint8_t(TraceNumber(a));
    if (r.Mux == 10) trace.Bandwidth = r.VFilterBandwidth;
    if (r.Mux == 11) trace.Bandwidth = r.Filter2Bandwidth;
    if (r.Mux == 14) trace.Bandwidth = r.Filter1Frequency;
    DefaultTraceMode(trace, r);
  } else {
    return;
  }
  trace.CSlow = r.Mode == 1 && r.CSlowRange != 0 ? r.CSlow : 0;
  trace.RsValue = r.RsOn ? r.RsResistance : 0;
  trace.GSeries = r.GSeries;
  trace.LeakComp = r.GLeak;
  const int32_t i = TableIndexOf(a);
  const Entry& e = EntryAt(i);
  trace.SealResistance = e.sealResistance;
  if (e.valid) {
    trace.RecordingMode = e.mode;
    trace.PipetteResistance = e.pipetteResistance;
    trace.CellPotential = e.cellPotential;
  } else {
    trace.RecordingMode = Ampl::GetRecordingMode();
  }
  if (V().showSol == 2 && trace.AmplifierIndex != 0) {
    trace.InternalSolution = V().intSols[a];
    trace.ExternalSolution = V().extSols[a];
  }
}

void FillTraceAmplInfo(TreeNode sequence, Puls::TraceRec& trace, const Stim::ChannelRec* channel,
                       int32_t ad) {
  const Settings::Values& v = V();
  trace.AmplifierIndex = 1;
  if (ad == v.currentIn) trace.Bandwidth = v.bandwidth.Value;
  trace.PipetteResistance = v.pipetteResistance.Value;
  trace.SealResistance = v.sealResistance.Value;
  trace.CellPotential = v.cellPotential.Value;
  trace.CSlow = v.cSlow.Value;
  trace.LeakComp = v.gLeak.Value;
  trace.RsValue = v.rsValue.Value;
  trace.MConductance = 0;
  trace.InternalSolution = v.intSols[0];
  trace.ExternalSolution = v.extSols[0];
  trace.GSeries = v.rSeries.Value > 0 ? 1.0 / v.rSeries.Value : 0.0;
  if (Family() != 0) {
    if (ad == v.currentIn || ad == v.voltageIn) trace.RecordingMode = Ampl::GetRecordingMode();
  } else {
    for (int32_t a = 0; a < AmplifierCount(); ++a) FillTraceFromAmplifier(sequence, trace, ad, a);
  }
  if (channel && channel->compressFactor > 1) trace.Bandwidth /= channel->compressFactor;
}

void MarkClippedTraces(TreeNode sweep) {
  if (Family() != 0 || !sweep) return;
  if (AmplMonitor::procs().updateClipping) AmplMonitor::procs().updateClipping();
  // What the sweep latched, once: the display's read just now and any monitor refresh during
  // the sweep cleared the latch, but their bits stay the sweep's.
  const uint16_t bits = KorvControl::TakeSweepClipping();
  const uint8_t type = AmplTypes::Description().Type;
  const bool perAmplifier =
      type == AmplDefs::kKorv5 || type == AmplDefs::kKorv5Usb || type == AmplDefs::kKorv5Usb3;
  const int32_t n = Tree::childCount(sweep);
  for (int32_t k = 1; k <= n; ++k) {
    Puls::TraceRec* t = static_cast<Puls::TraceRec*>(Tree::childNode(sweep, k));
    if (!t || !(t->DataKind & 8)) continue;
    const int32_t a = t->AmplifierIndex == 0 ? Current() : t->AmplifierIndex - 1;
    const bool clipped = a >= 0 && a < 16 && (bits & (1u << a)) != 0 && (perAmplifier || a == Current());
    if (clipped) t->DataKind = int16_t(t->DataKind | 0x20);
  }
}

void AutoFilterForSequence(TreeNode sequence) {
  if (!sequence) return;
  const Stim::SequenceRec* q = Stim::seqRec(sequence);
  if (!(q->filterFactor > 0) || !(q->sampleInterval > 0)) return;
  const double b = 1.0 / (q->sampleInterval * q->filterFactor);
  if (!std::isfinite(b)) return;
  const uint8_t family = Family();
  const int32_t n = Tree::childCount(sequence);
  auto channel = [&](int32_t k) { return Stim::chanRec(Tree::childNode(sequence, k)); };
  if ((family == 1 && V().activeAmpl == 6) || family == 3) {
    for (int32_t k = 1; k <= n; ++k) {
      const Stim::ChannelRec* c = channel(k);
      if (c && c->adMode != Stim::AdOff && c->adChannel == V().currentIn) {
        if (gProcs.setFilterForBandwidth) gProcs.setFilterForBandwidth(b, false, false, true);
        break;
      }
    }
    return;
  }
  if (family != 0) return;
  const int32_t start = Current();
  for (int32_t a = 0; a < AmplifierCount(); ++a) {
    for (int32_t k = 1; k <= n; ++k) {
      const Stim::ChannelRec* c = channel(k);
      const KorvState* r = KorvStorage::GetAmplifier(a);
      if (!r) break;
      if (!c || c->adMode == Stim::AdOff) continue;
      if (c->adChannel == r->AdCurrent && r->Filter2Kind < 3) {
        const bool needed = gProcs.filterChangeNeeded
                                ? gProcs.filterChangeNeeded(*r, b)
                                : std::fabs(r->Filter2Bandwidth - b) > 1e-9 * b;
        if (!needed) continue;
        if (Current() != a) Select(a, S().SelectorPosition);
        if (gProcs.setFilterForBandwidth)
          gProcs.setFilterForBandwidth(b, false, true, a == start);
        else if (Current() == a)
          KorvControl::SetBandwidth(b);
      } else if (c->adChannel == r->AdVoltage && r->Filter2Kind >= 2 && r->Filter2Kind <= 4) {
        if (gProcs.setVFilterForBandwidth)
          gProcs.setVFilterForBandwidth(b, a, *r, a == start);
        else if (Current() == a)
          KorvControl::SetVFilterFrequency(b);
      }
    }
  }
  if (Current() != start) Select(start, S().SelectorPosition);
}

bool AutoRangeStep(double value, int32_t& direction, bool& started) {
  const double gain = S().Gain;
  if (!Usable(gain)) return false;
  const double limit = Boards::AdcMaxVolts() / gain;
  constexpr int32_t kDown = 1, kUp = 2;
  bool due = false;
  const double x = std::fabs(value);
  if (x > 0.8 * limit) {
    if (!started || direction == kDown) {
      direction = kDown;
      due = true;
    }
  } else if (x < 0.1 * limit) {
    if (!(started && direction == kDown)) {
      direction = kUp;
      due = true;
    }
  }
  bool changed = false;
  if (due) {
    const int32_t before = MonitorUnits::GainItem();
    MonitorUnits::StepGain(direction == kDown);
    changed = MonitorUnits::GainItem() != before;
    if (changed) QUIBCache::FlushAndWait(0.2);
  }
  started = true;
  return changed;
}

bool AutoRangeLoop() {
  int32_t direction = 0;
  bool started = false;
  auto refresh = [] {
    if (gProcs.refreshMonitors)
      gProcs.refreshMonitors();
    else
      IOPorts::Refresh();
  };
  const double start = DateTime::Now();
  while (DateTime::Now() - start < 0.6) {
    refresh();
    if (Family() != 0) break;
    const int32_t ad = V().currentIn;
    const double volts = gProcs.currentInputVolts ? gProcs.currentInputVolts()
                                                  : AmplMonitor::Reading(ad);
    if (!AutoRangeStep(Ampl::AdToPhysical(ad, volts), direction, started)) break;
    refresh();
  }
  return true;
}

}  // namespace AmplChannels
