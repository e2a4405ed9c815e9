/*
 * Each due tick turns raw board readings into the values that the settings and displays hold.
 * RefreshDisplays drives it: Refresh stores volts in AmplLink's adMonitor through SetReading, the
 * parameters are then evaluated from those volts, from the control state or through the hooks in
 * gProcs, and the display is told last. The order matters, since a parameter evaluated before the
 * reading would follow the previous tick's signal. gLive runs beside adMonitor and marks the
 * channels whose reading can be used. A hook may be null, so each is tested before its call.
 */
#include "amplifier/control/AmplMonitor.h"

#include <cmath>
#include <cstring>
#include <string>

#include "acquisition/AmplLink.h"
#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStateText.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"

namespace AmplMonitor {
namespace {

namespace Ampl = legacy::Amplifier;

Procs gProcs;
bool gInitialised = false;
bool gOn = true;

constexpr const char* kOffFile = "Monitor.Off";
constexpr int32_t kMessageHigh = 127;

Settings::Values& V() { return Settings::values(); }
KorvState& S() { return KorvStorage::WorkingState(); }
uint8_t Family() { return PState::AmplKind(); }
AmplLink::Vars& L() { return AmplLink::vars(); }
SetupDialog::IoChannel& AdIo(int32_t ad) {
  // The AD entries follow the DA entries in the table. The mask keeps the index within 16 entries
  // for whatever number comes in, so 18 would address entry 2; callers with a configurable channel
  // check it with ValidAd first.
  return SetupDialog::IoChannelTable()[Settings::kDacChannels + (ad & 15)];
}
bool ValidAd(int32_t ad) { return ad >= 0 && ad < Settings::kAdcChannels; }

const LookupTable* TableOf(const Settings::UserParamRec& r) {
  return gProcs.lookupTable ? gProcs.lookupTable(r) : nullptr;
}

// Which channels' last readings are live.
bool gLive[Settings::kAdcChannels] = {};

void SetReading(int32_t ad, double volts) {
  // A channel out of range or a NaN or infinite value is dropped, which leaves the previous
  // reading and its live flag as they were.
  if (!ValidAd(ad) || !std::isfinite(volts)) return;
  L().adMonitor[ad] = volts;
  gLive[ad] = true;
  Ampl::SetMonitorReading(ad, volts);
}

void Failed() {
  std::string name;
  const uint8_t family = Family();
  if (family == 0 || family == 3) {
    char text[32] = {};
    PState::CopyAmplifierName(text, 31);
    name = text;
  } else {
    name = Ampl::GetBoardName(Boards::BoardKind());
  }
  // The board's reason, taken before it is closed.
  char reason[Boards::kErrorTextSize] = {};
  Boards::AppendErrorText(reason, int32_t(sizeof reason) - 1);
  Boards::Close();
  // With the board closed, later ticks take the kClosed branch of Refresh, where the holding value
  // stands in for readings.
  PState::SetVirtualHardware(true);
  std::string message = "The " + name + " failed to acquire and was shutdown!";
  if (int32_t(message.size()) > kMessageHigh) message.resize(kMessageHigh);
  // The box is gone once answered, and the readouts only go blank: the notebook, kept with
  // the data, holds when the instrument was lost and why.
  ServiceHooks::Get().writeError(message.c_str());
  if (reason[0]) ServiceHooks::Get().writeError(reason);
  AmplAlert::Beep();
  AmplAlert::Ok(message.c_str());
}

// A parameter whose source is the amplifier (code 17) takes the amplifier's value; any other
// source evaluates the record.
void UpdateFromAmplifier(Settings::UserParamRec& r, int32_t which) {
  if (r.Source != 17) {
    EvaluateParameter(r, TableOf(r));
    return;
  }
  const uint8_t family = Family();
  const KorvState& s = S();
  double value = r.Value;
  if (family == 0) {
    switch (which) {
      // C-slow counts only in Mode 1 with a range selected; otherwise the parameter shows 0
      // although the state still holds a CSlow value.
      case 0: value = s.Mode == 1 && s.CSlowRange != 0 ? s.CSlow : 0; break;
      // The state holds a conductance and the parameter is a resistance: 1e-7 S gives 1e7 ohm. The
      // test keeps a conductance of zero from dividing.
      case 1: value = s.GSeries > 0 ? 1.0 / s.GSeries : 0; break;
      case 2: value = s.RsOn ? s.RsResistance : 0; break;
      case 3: value = s.Filter2Bandwidth; break;
      case 4: value = s.GLeak; break;
    }
  } else if ((family == 1 && V().activeAmpl == 7) || family == 2) {
    // The leak has no remote update, so its last value stays. The other parameters are written by
    // the hook itself, not through value.
    if (which == 4) return;
    if (gProcs.remoteParam) gProcs.remoteParam(which);
    return;
  } else if (family == 3) {
    if (which == 4) value = 0;
    // A bandwidth that cannot be had leaves the record unchanged; C-slow and the two resistances
    // are left alone for this family by the next line.
    if (which == 3 && !(gProcs.veskBandwidth && gProcs.veskBandwidth(value))) return;
    if (which != 3 && which != 4) return;
  } else {
    return;
  }
  if (std::isfinite(value)) r.Value = value;
}

// Types up to 5 have no gain to fetch here. Type 7, and type 6 in family 2, read it from the
// remote amplifier, while types from 8 on evaluate the gain record with the telegraph table.
void UpdateCurrentGain() {
  Settings::Values& v = V();
  const int32_t type = v.activeAmpl;
  if (type <= 5) return;
  if ((type == 6 && Family() == 2) || type == 7) {
    if (gProcs.readRemoteGain) gProcs.readRemoteGain();
  } else if (type >= 8) {
    EvaluateParameter(v.iGain, gProcs.gainTelegraphTable ? gProcs.gainTelegraphTable() : nullptr);
  }
  if (type >= 7 && ValidAd(v.currentIn)) {
    const double gain = v.iGain.Value;
    if (!std::isfinite(gain)) return;
    // From type 7 on the gain is also the scale of the current input channel. OldValue keeps the
    // plain gain; only the channel factor takes the minus sign of an inverted polarity.
    v.adcTheo[v.currentIn].OldValue = gain;
    AdIo(v.currentIn).factor = Ampl::InvertedPolarity() ? -gain : gain;
  }
}

}  // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("AmplMonitor", &procs(),
              lookupTable, gainTelegraphTable, testPulseReadouts, updateClipping, remoteParam, readRemoteGain,
              veskBandwidth, showValues, quadroCopy, korv3GainScale);

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Reset();
}

void Reset() {
  KorvStateText::ResetMonitorTimer();
  // The file is looked for only here, so creating or deleting it takes effect at the next Reset.
  // The second argument is the index of the last character, 10 for the 11 characters of the name.
  gOn = !TellTaleFile::Exists(kOffFile, int32_t(std::strlen(kOffFile)) - 1);
}

bool MonitorOn() { return gOn; }

// The first row whose input lies below the value wins, so inputs have to fall from row to row.
// With inputs 3, 2, 1 and outputs 30, 20, 10, a value of 2.5 gives 20 and a value of 0.5 gives 10.
// An empty table hands the value back.
double Lookup(const LookupTable& t, double value) {
  const int32_t n = t.count < kLookupRows ? t.count : kLookupRows;
  if (n <= 0) return value;
  for (int32_t r = 0; r < n; ++r)
    if (t.input[r] < value) return t.output[r];
  // Every input lies at or above the value: the last counted row, never one past it.
  return t.output[n - 1];
}

void ApplyLookupTable(Settings::UserParamRec& record, const LookupTable* table) {
  if (!table || !table->enabled || table->count <= 0) return;
  const double x = Lookup(*table, record.Value);
  if (std::isfinite(x)) record.Value = x;
}

// Source selects the origin: 0 to 15 an AD channel, 16 a manual entry, 17 the amplifier, 18 the
// digital status word, 19 to 26 a current-monitor scale. A table replaces Factor and Offset
// altogether; without one, 0.5 V with Factor 2 and Offset 1 gives 2.
void EvaluateParameter(Settings::UserParamRec& r, const LookupTable* table) {
  const int32_t source = r.Source;
  double value = 0;
  bool keepLast = false;
  if (source <= 15) {
    const double reading = L().adMonitor[source];
    if (table && table->enabled && table->count > 0)
      value = Lookup(*table, reading);
    else
      value = reading * r.Factor + r.Offset;
  } else if (source == 16) {
    return;  // a manual entry stays as entered
  } else if (source == 17) {
    value = 0;
    // Value becomes 0 here, but OldValue keeps the last real one.
    keepLast = true;
  } else if (source == 18) {
    value = gProcs.korv3GainScale ? gProcs.korv3GainScale(L().digitalIn) : 1.0;
  } else if (source <= 26) {
    // Sources 19 to 26 map to indexes 0 to 7.
    value = AmplChannels::CurrentMonitorScale(source - 19);
  } else {
    value = 0;
    keepLast = true;
  }
  if (!std::isfinite(value)) return;
  r.Value = value;
  if (!keepLast) r.OldValue = value;
}

double Reading(int32_t ad) { return ValidAd(ad) ? L().adMonitor[ad] : 0.0; }
void TakeReading(int32_t ad, double volts) { SetReading(ad, volts); }
bool HasReading(int32_t ad) { return ValidAd(ad) && gLive[ad]; }
uint16_t DigitalIn() { return L().digitalIn; }

bool IsActiveItem(int32_t item, bool clickable) { return clickable && item != 129 && item != 182; }

void Refresh() {
  // Nothing is read during gap-free acquisition or while the outputs are disabled; the old
  // readings and their live flags stay.
  if (AmplLink::GapFreeRunning() || !L().outputsEnabled) return;
  Settings::Values& v = V();
  switch (Boards::State()) {
    case Boards::kClosed: {
      // Without a board the two-electrode amplifier's monitors give no reading at all.
      if (Family() == 3) {
        for (bool& live : gLive) live = false;
        return;
      }
      const double h = Ampl::GetHolding();
      SetReading(v.currentIn, Ampl::InvertedPolarity() ? -h : h);
      const double scale = ValidAd(v.voltageIn) ? AdIo(v.voltageIn).factor : 0.0;
      // The holding is turned back into the volts the input would carry: -0.07 with a factor of
      // 0.1 gives -0.7 V. A zero factor skips the channel.
      if (scale != 0 && std::isfinite(scale)) SetReading(v.voltageIn, h / scale);
      return;
    }
    case Boards::kIdle: {
      Ampl::FlushCommands();
      double volts[Boards::kAdChannels] = {};
      uint16_t digital[2] = {};
      double interval = 1e-5;
      if (!Boards::ReadAllAdc(volts, Settings::kAdcChannels - 1, digital, interval)) {
        // The flags drop before Failed, which waits in a message box, so HasReading is already
        // false while the box is open.
        for (bool& live : gLive) live = false;
        Failed();
        return;
      }
      if (gProcs.quadroCopy && gProcs.quadroCopy())
        for (int32_t ad = 0; ad < 8; ++ad) volts[ad + 8] = volts[ad];
      for (int32_t ad = 0; ad < Settings::kAdcChannels; ++ad) SetReading(ad, volts[ad]);
      L().digitalIn = digital[0];
      return;
    }
    default: return;
  }
}

bool RefreshDisplays(double x, bool readMonitor, bool notifyTestPulse, bool c) {
  if (!gOn) return false;
  bool full = false;
  // MonitorDue sets full, which also decides below whether the test-pulse readouts are called
  // without notifyTestPulse.
  if (KorvStateText::MonitorDue(full)) {
    Settings::Values& v = V();
    if (readMonitor) Refresh();
    UpdateCurrentGain();
    const double cellPotential = v.cellPotential.Value;
    EvaluateParameter(v.cellPotential, TableOf(v.cellPotential));
    // The holding is sent again only when the cell potential really changed, and only in on-cell
    // mode.
    if (v.cellPotential.Value != cellPotential && Ampl::GetRecordingMode() == Ampl::OnCell)
      Ampl::UpdateHolding();
    UpdateFromAmplifier(v.bandwidth, 3);
    for (int32_t ad = 0; ad < Settings::kAdcChannels; ++ad) {
      Settings::UserParamRec& d = v.adcTheo[ad];
      // Manual and amplifier sources keep the scale the channel already has; any other source
      // overwrites its factor on every due tick.
      if (d.Source == 16 || d.Source == 17) continue;
      EvaluateParameter(d, TableOf(d));
      AdIo(ad).factor = d.Value;
    }
    UpdateFromAmplifier(v.cSlow, 0);
    UpdateFromAmplifier(v.rSeries, 1);
    UpdateFromAmplifier(v.gLeak, 4);
    UpdateFromAmplifier(v.rsValue, 2);
    for (Settings::UserParamRec* r : {&v.lockInExtPhase, &v.pipettePressure, &v.temperature})
      EvaluateParameter(*r, TableOf(*r));
    for (Settings::UserParamRec& r : v.userParams) EvaluateParameter(r, TableOf(r));
    if (gProcs.showValues)
      gProcs.showValues();
    else
      IOPorts::Refresh();
  }
  if ((notifyTestPulse || full) && gProcs.testPulseReadouts) gProcs.testPulseReadouts(x, full, c);
  return gProcs.updateClipping ? gProcs.updateClipping() : S().Clipping != 0;
}

}  // namespace AmplMonitor
