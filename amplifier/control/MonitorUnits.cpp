/*
 * Derives the I/O table's titles, units, factors and offsets for the voltage input, current input
 * and stimulus output from the settings and the amplifier's working state, and converts between
 * gain list codes and sensitivities. A gain edit runs from the item through GainChanged, which
 * stores or applies the gain, into UpdateMonitorChannels, which rebuilds the channel records;
 * ShowGain goes the opposite way and only sets the item. The gain must be stored before the
 * channels are rebuilt, since the current input's factor comes from it. gProcs holds the hooks
 * that replace local behaviour, and gPending an item value not yet applied.
 */
#include "amplifier/control/MonitorUnits.h"

#include <cmath>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"

namespace MonitorUnits {
namespace {

Procs gProcs;
bool gInitialised = false;

// V/A of each gain code; codes 6 and 13 are the list's separators.
constexpr double kGainOfCode[kGainEntries] = {5e6,  1e7,  2e7,  5e7,  1e8,  2e8,  2e12,
                                              5e8,  1e9,  2e9,  5e9,  1e10, 2e10, 2e12,
                                              5e10, 1e11, 2e11, 5e11, 1e12, 2e12};
// Upper bounds of the gain codes in order (a gain above the last one is code 19).
struct Bound {
  double gain;
  int32_t code;
};
// Each bound lies 10 % above its nominal gain, so a rounded reciprocal still finds its code: 1e-9
// A/V gives 1e9, which passes 5.5e8 and stops at 1.1e9, code 8. The first match wins, so the order
// must stay ascending. Codes 6 and 13 are left out, so a separator is not returned.
constexpr Bound kBounds[] = {{5.5e6, 0},   {1.1e7, 1},   {2.2e7, 2},   {5.5e7, 3},
                             {1.1e8, 4},   {2.2e8, 5},   {5.5e8, 7},   {1.1e9, 8},
                             {2.2e9, 9},   {5.5e9, 10},  {1.1e10, 11}, {2.2e10, 12},
                             {5.5e10, 14}, {1.1e11, 15}, {2.2e11, 16}, {5.5e11, 17},
                             {1.1e12, 18}};

Settings::Values& V() { return Settings::values(); }
KorvState& S() { return KorvStorage::WorkingState(); }
uint8_t Family() { return PState::AmplKind(); }
// The table holds the DA channels first and the AD channels after them, hence the kDacChannels
// offset in AdIo. The index is not checked here; AdIo and DaIo do that and return null for a
// channel out of range.
SetupDialog::IoChannel& Io(int32_t entry) { return SetupDialog::IoChannelTable()[entry]; }
bool ValidAd(int32_t ad) { return ad >= 0 && ad < Settings::kAdcChannels; }
bool ValidDa(int32_t da) { return da >= 0 && da < Settings::kDacChannels; }
SetupDialog::IoChannel* AdIo(int32_t ad) {
  return ValidAd(ad) ? &Io(Settings::kDacChannels + ad) : nullptr;
}
SetupDialog::IoChannel* DaIo(int32_t da) { return ValidDa(da) ? &Io(da) : nullptr; }
// Rejects zero, negative, infinite and NaN values (a NaN fails the comparison), so a caller that
// skips the division keeps the scale it had.
bool Usable(double divisor) { return divisor > 0 && std::isfinite(divisor); }

// The source may fill its array without a terminator, so strnlen bounds the read. Clearing the
// destination first removes the tail of a longer old name and leaves the final zero; size must be
// at least 1.
void CopyName(char* dst, size_t size, const char* src, size_t srcSize) {
  std::memset(dst, 0, size);
  std::memcpy(dst, src, std::min(size - 1, strnlen(src, srcSize)));
}
void SetUnit(SetupDialog::IoChannel& c, const char* unit) {
  std::memset(c.unit, 0, sizeof c.unit);
  std::strncpy(c.unit, unit, sizeof c.unit - 1);
}
void SetTitle(SetupDialog::IoChannel& c, const char* title) {
  std::memset(c.title, 0, sizeof c.title);
  std::strncpy(c.title, title, sizeof c.title - 1);
}
// A definition keeps its scale in Factor and Default (AmplInit::SetAdChannel).
void SetDefinitionScale(Settings::UserParamRec& d, double scale, double offset) {
  d.Factor = scale;
  d.Default = scale;
  d.Offset = offset;
}

bool InvertedSign() { return legacy::Amplifier::InvertedPolarity(); }
bool ListFamily() { return Family() == 1 || Family() == 2 || Family() == 4; }
bool DialogOpen() { return gProcs.dialogOpen ? gProcs.dialogOpen() : true; }
bool IsNumberItem() { return gProcs.gainIsNumber && gProcs.gainIsNumber(); }

// Entries count from 1 and gain codes from 0: entry 7 is code 6, a separator.
bool EntryEnabled(int32_t entry) {
  if (gProcs.gainEntryEnabled) return gProcs.gainEntryEnabled(entry);
  const int32_t value = entry - 1;
  if (value < 0 || value >= kGainEntries || value == 6 || value == 13) return false;
  if (Family() == 0 && value >= 14 && (S().CFastExtended || S().ExtStimRangeOn)) return false;
  return true;
}

// Without a dialog the Gain item is a value kept here until the gain is applied.
int32_t gPending = -1;

void SetItem(int32_t value);
// The pending value is cleared before it is checked, so a rejected one is not tried again. Seven
// codes make one range: code 16 becomes range 2, step 2.
void ApplyPending() {
  const int32_t value = gPending;
  gPending = -1;
  if (Family() != 0 || value < 0 || value >= kGainEntries || value == 6 || value == 13) return;
  KorvControl::SetGainRange(value / 7);
  KorvControl::SetGainStep(value % 7);
}

}  // namespace

void SetGainItem(int32_t value) {
  if (gProcs.setGainItem)
    gProcs.setGainItem(value);
  else
    gPending = value;
}

namespace {
void SetItem(int32_t value) { SetGainItem(value); }
}  // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("MonitorUnits", &procs(),
              dialogOpen, gainItem, setGainItem, gainEntryEnabled, gainUp, gainIsNumber, gainNumber,
              setGainNumber, sendRemoteGain, reapplyGainItem, showCurrentGain, updateHoldingRange,
              debugMuxName, monitorSelection, pipetteOffset, pipetteOffsetDa, veskMonitorChannels,
              nextGainRange);

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
}

double SensitivityOfGainCode(int32_t code) {
  const double g = code >= 0 && code < kGainEntries ? kGainOfCode[code] : 2e12;
  return 1.0 / g;
}

// An unusable sensitivity gives code 19, the same as a gain above the last bound.
int32_t GainCodeOfSensitivity(double sensitivity) {
  if (!Usable(sensitivity)) return kGainEntries - 1;
  const double g = 1.0 / sensitivity;
  for (const Bound& b : kBounds)
    if (g <= b.gain) return b.code;
  return kGainEntries - 1;
}

// A pending value hides the working state until GainChanged consumes it. In mode 2 the range is
// fixed to the middle one, whatever GainRange says: step 3 gives code 10, 5e9 V/A.
int32_t GainItem() {
  if (gProcs.gainItem) return gProcs.gainItem();
  if (gPending >= 0) return gPending;
  if (S().Mode == 2) return 7 + S().GainStep;
  return S().GainRange * 7 + S().GainStep;
}

void UpdateMonitorChannels() {
  Settings::Values& v = V();
  const uint8_t family = Family();
  if (family == 0) {
    // The reciprocal is taken here and again for the output's factor below, so in voltage clamp
    // that factor ends up equal to StimScale.
    if (Usable(S().StimScale)) v.vcStimScale = 1.0 / S().StimScale;
    v.ccStimScale = 1e-9;
    v.vmonInScale = S().VmonScale;
  }
  // Definitions with source 16 are copied first, because the voltage and current inputs set below
  // may be among them and must win.
  for (int32_t ad = 0; ad < Settings::kAdcChannels; ++ad) {
    const Settings::UserParamRec& d = v.adcTheo[ad];
    if (d.Source != 16) continue;
    AdIo(ad)->factor = d.Factor;
    AdIo(ad)->offset = d.Offset;
  }
  // Each pointer is null when its setting names no valid channel. The tests below therefore also
  // protect the indexing of adcTheo and dacTheo with the same number.
  SetupDialog::IoChannel* vin = AdIo(v.voltageIn);
  SetupDialog::IoChannel* cin = AdIo(v.currentIn);
  SetupDialog::IoChannel* sout = DaIo(v.holdOut);
  if (vin) {
    CopyName(vin->title, sizeof vin->title, v.adcTheo[v.voltageIn].Title, sizeof v.adcTheo[0].Title);
    SetUnit(*vin, "V");
    vin->factor = v.vmonInScale;
    vin->offset = 0;
  }
  if (cin) {
    CopyName(cin->title, sizeof cin->title, v.adcTheo[v.currentIn].Title, sizeof v.adcTheo[0].Title);
    SetUnit(*cin, "A");
    cin->factor = v.adcTheo[v.currentIn].Factor;
    cin->offset = 0;
  }
  if (sout) {
    CopyName(sout->title, sizeof sout->title, v.dacTheo[v.holdOut].Title, sizeof v.dacTheo[0].Title);
    SetUnit(*sout, "V");
    if (Usable(v.vcStimScale)) sout->factor = 1.0 / v.vcStimScale;
    sout->offset = 0;
  }
  // Family 3 leaves here: polarity, holding, iGain.Value and the holding range hook are not
  // touched for it.
  if (family == 3) {
    if (gProcs.veskMonitorChannels) gProcs.veskMonitorChannels();
    return;
  }
  const bool inverted = InvertedSign();
  const KorvState& s = S();
  if (family == 0) {
    if (cin && Usable(s.Gain)) cin->factor = 1.0 / s.Gain;
    if (sout) sout->offset = s.DaOffset;
    if (vin) vin->offset = s.VmonOffset;
    if (sout) {
      if (legacy::Amplifier::GetRecordingMode() == legacy::Amplifier::CClamp) {
        // With ccStimScale set to 1e-9 above, the two powers of ten cancel and the factor is
        // CcStimScale times StimScaleFactor.
        if (Usable(v.ccStimScale))
          sout->factor = s.CcStimScale * AmplChannels::StimScaleFactor() * 1e-9 / v.ccStimScale;
      } else if (Usable(v.vcStimScale)) {
        sout->factor = 1.0 / v.vcStimScale;
      }
    }
    // The signs are flipped in place, so this has to follow the assignments above and precede the
    // copy into the definitions, which carry the signed factors.
    if (inverted) {
      if (sout) sout->factor = -sout->factor;
      if (vin) vin->factor = -vin->factor;
      if (cin) cin->factor = -cin->factor;
    }
    if (vin) SetDefinitionScale(v.adcTheo[v.voltageIn], vin->factor, vin->offset);
    if (cin) SetDefinitionScale(v.adcTheo[v.currentIn], cin->factor, cin->offset);
    if (sout) {
      v.dacTheo[v.holdOut].Factor = sout->factor;
      v.dacTheo[v.holdOut].Offset = sout->offset;
    }
    const bool noImon1 = v.isQuadro && Boards::BoardKind() == Boards::kPlix2;
    const int32_t m = s.AdTest;
    if (!noImon1 && ValidAd(m)) {
      SetupDialog::IoChannel& c = *AdIo(m);
      const double cpv = Boards::AdcScale(m);
      if (Usable(cpv)) c.offset = KorvControl::AdOffsetCorrection() / cpv;
      const int32_t selection = gProcs.monitorSelection ? gProcs.monitorSelection()
                                                        : AmplChannels::PanelMonitorSelection();
      // The V-mon factor is negative whatever the polarity; the Imon1 factor takes its sign from
      // the polarity.
      if (selection == -2) {
        SetTitle(c, "V-mon");
        SetUnit(c, "V");
        c.factor = -v.vmonInScale;
      } else {
        SetTitle(c, "Imon1");
        SetUnit(c, "A");
        if (Usable(s.Gain)) c.factor = (inverted ? -1.0 : 1.0) / s.Gain;
        if (gProcs.debugMuxName) gProcs.debugMuxName();
      }
      SetDefinitionScale(v.adcTheo[m], c.factor, c.offset);
    }
  } else {
    if (sout && legacy::Amplifier::GetRecordingMode() == legacy::Amplifier::CClamp &&
        Usable(v.ccStimScale))
      sout->factor = 1e-9 / v.ccStimScale;
    const double pipetteOffset = gProcs.pipetteOffset ? gProcs.pipetteOffset() : 0.0;
    // The offset is the pipette offset in units of the input's scale, with opposite sign: 0.01 V
    // at a scale of 0.1 gives -0.1. It uses vmonInScale, which the sign flip below does not
    // change.
    if (vin && Usable(v.vmonInScale)) vin->offset = -(pipetteOffset / v.vmonInScale);
    // The flipped factors are not written back to adcTheo here. The current input starts from its
    // definition's Factor at each call, so a stored negative sign would be flipped back the next
    // time.
    if (inverted) {
      if (sout) sout->factor = -sout->factor;
      if (vin) vin->factor = -vin->factor;
      if (cin) cin->factor = -cin->factor;
    }
  }
  // The gain keeps the magnitude only; the polarity stays in the channel's factor.
  if (cin) v.iGain.Value = std::fabs(cin->factor);
  if (sout) {
    sout->value = legacy::Amplifier::GetHolding();
    sout->offset = family == 0 ? s.DaOffset
                               : (gProcs.pipetteOffsetDa ? gProcs.pipetteOffsetDa() : sout->offset);
  }
  if (gProcs.updateHoldingRange) gProcs.updateHoldingRange();
}

// Only shows the stored gain and does not call GainChanged, so nothing is applied to the amplifier
// from here. For family 0 without a setGainItem hook nothing is set, since GainItem computes the
// code from the working state itself.
void ShowGain() {
  if (!DialogOpen()) return;
  const uint8_t family = Family();
  if (ListFamily()) {
    if (IsNumberItem()) {
      if (Usable(V().iGain.OldValue) && gProcs.setGainNumber)
        gProcs.setGainNumber(1.0 / V().iGain.OldValue);
    } else {
      SetItem(GainCodeOfSensitivity(V().iGain.OldValue));
    }
  } else if (family == 0 && gProcs.setGainItem) {
    gProcs.setGainItem(S().Mode == 2 ? 7 + S().GainStep : S().GainRange * 7 + S().GainStep);
  }
  if (gProcs.showCurrentGain) gProcs.showCurrentGain();
}

void StepGain(bool down) {
  if (!DialogOpen()) return;
  const uint8_t family = Family();
  // GainChanged does not store a gain whose source is 15 or less, so the item must not move
  // either.
  if (ListFamily() && V().iGain.Source <= 15) return;
  if (family == 0 || family == 3 || !IsNumberItem()) {
    const int32_t i = GainItem();
    // k is a 1-based entry. Stepping up from code 5 starts at entry 7, skips it as a separator and
    // takes entry 8, which is code 7.
    int32_t k = i + 1;
    if (down) {
      for (--k; k >= 1; --k)
        if (EntryEnabled(k)) break;
    } else {
      for (++k; k <= kGainEntries; ++k)
        if (EntryEnabled(k)) break;
    }
    // No enabled entry is left in this direction: the item stays and the gain is not applied
    // again.
    if (k < 1 || k > kGainEntries) return;
    SetItem(k - 1);
  } else if (gProcs.gainNumber && gProcs.setGainNumber && gProcs.nextGainRange) {
    // Number items step through the current-gain table. It holds sensitivities (A/V), the
    // inverse of the item's gain: a lower gain is the next higher sensitivity.
    const double gain = gProcs.gainNumber();
    if (Usable(gain)) {
      const double next = gProcs.nextGainRange(1.0 / gain, down);
      if (Usable(next)) gProcs.setGainNumber(1.0 / next);
    }
  }
  GainChanged();
}

void GainChanged() {
  if (!DialogOpen()) return;
  const uint8_t family = Family();
  if (family == 0 || family == 3) {
    if (gProcs.gainUp)
      gProcs.gainUp();
    else
      ApplyPending();
  } else if (V().iGain.Source > 15) {
    Settings::UserParamRec& g = V().iGain;
    if (!IsNumberItem()) {
      g.OldValue = SensitivityOfGainCode(GainItem());
    } else if (gProcs.gainNumber) {
      const double x = gProcs.gainNumber();
      // A zero or non-finite number keeps the previous sensitivity, which is still sent and copied
      // below.
      if (x != 0 && std::isfinite(x)) g.OldValue = 1.0 / x;
    }
    if ((family == 1 || family == 2) && gProcs.sendRemoteGain) gProcs.sendRemoteGain(g.OldValue);
    Settings::UserParamRec& cin = V().adcTheo[V().currentIn & 15];
    cin.Value = g.OldValue;
    cin.OldValue = g.OldValue;
    // The channel's scale follows, so that the I/O record below takes the new gain.
    cin.Factor = cin.Default = g.OldValue;
  }
  UpdateMonitorChannels();
}

// Decides whether an edit of the item is accepted. Families 0 and 3 go straight on; for the others
// only sources 16 and 17 can be edited, and an edit that is refused further down puts the item
// back through a hook.
void GainItemChanged() {
  const uint8_t family = Family();
  if (family == 0 || family == 3) {
    GainChanged();
    return;
  }
  const Settings::UserParamRec& g = V().iGain;
  if (g.Source != 16 && g.Source != 17) return;
  if (V().activeAmpl == 7) {
    if (gProcs.reapplyGainItem) gProcs.reapplyGainItem();
    return;
  }
  // A number that is not positive is replaced by the stored gain: an OldValue of 1e-9 shows 1e9
  // again.
  if (IsNumberItem() && gProcs.gainNumber && gProcs.gainNumber() <= 0) {
    if (gProcs.setGainNumber && Usable(g.OldValue)) gProcs.setGainNumber(1.0 / g.OldValue);
    return;
  }
  const AmplMonitor::LookupTable* t =
      AmplMonitor::procs().gainTelegraphTable ? AmplMonitor::procs().gainTelegraphTable() : nullptr;
  // With an enabled telegraph table the edited value is not taken over: the item is laid out again
  // and GainChanged is not reached.
  if (t && t->enabled && g.Source == 16) {
    if (gProcs.reapplyGainItem) gProcs.reapplyGainItem();
    return;
  }
  GainChanged();
}

}  // namespace MonitorUnits
