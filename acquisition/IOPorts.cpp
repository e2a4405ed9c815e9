// The I/O control core dialog: items, opening and closing, refresh, parameter entries and
// the refusals while an acquisition runs.
#include "acquisition/IOPorts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/AmplLink.h"
#include "acquisition/Boards.h"
#include "acquisition/IOPortsInternal.h"
#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "base/ScalarMath.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

namespace IOPorts {

using namespace ModDialog;
using Settings::UserParamRec;

namespace {

DialogRecType gDialog;
ItemRecType* gItems[kItems + 1];
detail::State gState;
bool gInitialised = false;

constexpr double kNoValue = -1.797693134862314e308;
constexpr double kParamLimit = 3.402823466385288e38;
constexpr int32_t kValues = 32;

Settings::Values& V() { return Settings::values(); }

// A parameter item pair: the number item and its label one above it.
struct Param {
  int16_t item;
  const char* name;
  UserParamRec* (*record)();
  const char* unit;  // null: the record's own unit
  bool copyEntered;  // a change makes the entered value the value
  bool updateHolding;
};

const Param kParams[] = {
    {kBandwidth, "Bandwidth", [] { return &V().bandwidth; }, "Hz", true, false},
    {kLockInExtPhase, "LockInExtPhase", [] { return &V().lockInExtPhase; }, "\xB0", true, false},
    {kTemperature, "Temperature", [] { return &V().temperature; }, "C", true, false},
    {kCSlow, "CSlow", [] { return &V().cSlow; }, "F", true, false},
    {kRSeries, "RSeries", [] { return &V().rSeries; }, "Ohm", true, false},
    {kRsValue, "RsValue", [] { return &V().rsValue; }, "Ohm", true, false},
    {kGLeak, "GLeak", [] { return &V().gLeak; }, "S", true, false},
    {kCellPotential, "CellPotential", [] { return &V().cellPotential; }, "V", true, true},
    {kPipettePressure, "PipettePressure", [] { return &V().pipettePressure; }, nullptr, true,
     false},
    {kPipetteResistance, "PipetteResistance", [] { return &V().pipetteResistance; }, "Ohm", true,
     false},
    {kSealResistance, "SealResistance", [] { return &V().sealResistance; }, "Ohm", false, false},
    {kRMSNoise, "RMSNoise", [] { return &V().rmsNoise; }, "A", false, false},
};

// Every refreshed parameter record with its number item.
template <typename F>
void ForEachParameter(F f) {
  for (int32_t n = 0; n < AmplLink::kAdChannels; ++n) f(kAdcScale0 + 2 * n, V().adcTheo[n]);
  for (int32_t k = 0; k < Settings::kUserParams; ++k) f(kUser1 + 2 * k, V().userParams[k]);
  for (const Param& p : kParams) f(p.item, *p.record());
}

const Param* FindParam(int32_t item) {
  for (const Param& p : kParams)
    if (p.item == item) return &p;
  return nullptr;
}

void SetVisible(int32_t i, bool on) {
  RegistryLock::Guard lock;
  if (i >= 1 && i <= gDialog.ItemCount && gDialog.Items && gDialog.Items[i])
    gDialog.Items[i]->Visible = on;
}

bool SetEnabled(int32_t i, bool on) {
  RegistryLock::Guard lock;
  if (i < 1 || i > gDialog.ItemCount || !gDialog.Items || !gDialog.Items[i]) return false;
  ItemRecType& item = *gDialog.Items[i];
  if (item.Enabled == on) return false;
  item.Enabled = on;
  return true;
}

void Copy(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

// A parameter pair from its name: blanks removed for the number item, "H" for its label.
void DefineParameter(int32_t item, const char* name, const UserParamRec& record) {
  char key[80];
  size_t n = 0;
  for (const char* c = name; *c && n < sizeof key - 2; ++c)
    if (*c != ' ') key[n++] = *c;
  key[n] = 0;
  InitItem(gDialog, item, kDrag, key, true, "");
  char title[sizeof record.Title + 1] = {};
  std::memcpy(title, record.Title, sizeof record.Title);
  key[n] = 'H';
  key[n + 1] = 0;
  InitItem(gDialog, item + 1, kLabel, key, false, title);
}

void DefineItems() {
  const Settings::Values& v = V();
  char name[32];
  if (v.serialOn) {
    InitItem(gDialog, kSerial, kEditText, "Serial", true, "");
    InitItem(gDialog, kSerialConfig, kButton, "SerialConfig", true, "Configure");
    InitItem(gDialog, kSerialSend, kButton, "SerialSend", true, "Send");
    InitItem(gDialog, kSerialH, kLabel, "SerialH", false, "Serial Port");
  }
  InitItem(gDialog, kDigClear, kButton, "DigClear", true, "Clear");
  InitItem(gDialog, kDigBitsOut, kMultiCheck, "DigBitsOUT", true, "");
  InitItem(gDialog, kDigWordOut, kDrag, "DigWordOUT", true, "");
  InitItem(gDialog, kDigIn, kMultiCheck, "DigIN", false, "");
  InitItem(gDialog, kDigMode, kCheckBox, "DigMode", true, "Single Bit");
  InitItem(gDialog, kDigLabel, kLabel, "DigLabel", false, "");
  InitItem(gDialog, kDigOutH, kLabel, "DigOutH", false, "Dig-Out");
  InitItem(gDialog, kDigInH, kLabel, "DigInH", false, "Dig-In");
  for (int32_t n = 0; n < 8; ++n) {
    std::snprintf(name, sizeof name, "Dac%d", int(n));
    InitItem(gDialog, kDac0 + n, kDrag, name, true, "");
  }
  InitItem(gDialog, kDacsH, kLabel, "DacsH", false, "DA-Channels");
  for (int32_t n = 0; n < 16; ++n) {
    std::snprintf(name, sizeof name, "AD%d", int(n));
    InitItem(gDialog, kAd0 + n, kFramedNumber, name, false, "");
  }
  InitItem(gDialog, kAdH, kLabel, "ADH", false, "AD-Channels");
  for (int32_t n = 0; n < kValues; ++n) {
    std::snprintf(name, sizeof name, "Value%d", int(n + 1));
    InitItem(gDialog, kValue1 + n, kDrag, name, true, "");
    std::snprintf(name, sizeof name, "ValueH%d", int(n + 1));
    InitItem(gDialog, kValueH1 + n, kLabel, name, false, "");
  }
  InitItem(gDialog, kValuesH, kLabel, "ValuesH", false, "");
  if (v.showSol != 0) {
    InitItem(gDialog, kIntSol, kDrag, "IntSol", true, "");
    InitItem(gDialog, kExtSol, kDrag, "ExtSol", true, "");
  }
  if (v.showSol == 2) InitItem(gDialog, kSolAmpl, kList, "SolAmpl", true, "");
  if (v.solPoolOn) {
    InitItem(gDialog, kIntSolList, kList, "IntSolList", true, "");
    InitItem(gDialog, kExtSolList, kList, "ExtSolList", true, "");
  }
  DefineParameter(kCurrentGain, "Current Gain", v.iGain);
  for (int32_t n = 0; n < 16; ++n) {
    std::snprintf(name, sizeof name, "Adc-%d Scale", int(n));
    DefineParameter(kAdcScale0 + 2 * n, name, v.adcTheo[n]);
  }
  for (int32_t k = 0; k < Settings::kUserParams; ++k) {
    std::snprintf(name, sizeof name, "User_%d", int(k + 1));
    DefineParameter(kUser1 + 2 * k, name, v.userParams[k]);
  }
  for (const Param& p : kParams) DefineParameter(p.item, p.name, *p.record());
}

// Current gain unit and display factor.
void GainFormat(const char*& unit, double& factor) {
  const AmplLink::Vars& a = AmplLink::vars();
  if (a.gainTableOn && a.gainTableCount > 0 && a.gainTable[0] < 9e8) {
    unit = "mV/nA";
    factor = 1e-6;
  } else if (PState::AmplKind() == 3) {
    unit = "V/\xB5" "A";
    factor = 1e-6;
  } else {
    unit = "mV/pA";
    factor = 1.000000000000001e-09;
  }
}

void ShowCurrentGain() {
  const double value = V().iGain.Value;
  gState.gainShown = value != 0.0 ? 1.0 / value : 0.0;
}

void CurrentGainChanged() {
  UserParamRec& rec = V().iGain;
  double g = gState.gainShown;
  if (rec.Source == 16 && AmplLink::vars().gainTableOn) g = AmplLink::ClampToGainTable(g);
  // A gain of 0 has no inverse: the old gain stays.
  if (g == 0.0 || !std::isfinite(g)) {
    detail::ErrorLine("Current gain must not be 0.");
    ShowCurrentGain();
    return;
  }
  rec.Value = 1.0 / g;
  rec.Default = rec.Value;
  ShowCurrentGain();
  AmplLink::GainChanged();
}

void AdcScaleChanged() {
  const int32_t n = (CurrentItem() - kAdcScale0) / 2;
  if (n < 0 || n >= 16) return;
  UserParamRec& rec = V().adcTheo[n];
  if (rec.Source != 16) return;
  rec.Default = rec.Value;
  AmplLink::vars().adScale[n] = rec.Value;
}

void ParameterEntered() {
  const int32_t item = CurrentItem();
  if (item >= kUser1 && item < kUser1 + 2 * Settings::kUserParams) {
    UserParamRec& rec = V().userParams[(item - kUser1) / 2];
    rec.Default = rec.Value;
    return;
  }
  const Param* p = FindParam(item);
  if (!p || !p->copyEntered) return;
  UserParamRec& rec = *p->record();
  rec.Default = rec.Value;
  if (p->updateHolding) AmplLink::UpdateHolding();
}

template <int N>
void QuantiseItem() {
  QuantiseDac(N);
}
template <int N>
void DacItemChanged() {
  detail::DacChanged(N);
}
const Proc kQuantise[8] = {&QuantiseItem<0>, &QuantiseItem<1>, &QuantiseItem<2>,
                           &QuantiseItem<3>, &QuantiseItem<4>, &QuantiseItem<5>,
                           &QuantiseItem<6>, &QuantiseItem<7>};
const Proc kDacChanged[8] = {&DacItemChanged<0>, &DacItemChanged<1>, &DacItemChanged<2>,
                             &DacItemChanged<3>, &DacItemChanged<4>, &DacItemChanged<5>,
                             &DacItemChanged<6>, &DacItemChanged<7>};

bool ItemEvent(int16_t item) {
  if (item >= kDigClear && item <= kDac0 + 7) return detail::RefuseOutputChange();
  return false;
}

void ReadDigitalInItem() { ReadDigitalIn(); }

void BindParameter(int32_t item, UserParamRec& rec, const char* unit, Proc onChange) {
  char u[8] = {};
  if (unit) {
    Copy(u, sizeof u, unit);
  } else {
    std::memcpy(u, rec.YUnit, sizeof u - 1);
  }
  SetItemNumber(gDialog, item, u, kEngineeringMode, kLongReal, 7, 7, 0.0, -kParamLimit,
                kParamLimit, 1.0, false, 0);
  BindItem(gDialog, item, &rec.Value, onChange, nullptr);
}

// A close of the window hides the dialog: without it the next synchronisation shows the
// window again at once.
bool HideOnClose(bool) {
  Hide(gDialog);
  return true;
}

void BindItems() {
  Settings::Values& v = V();
  AmplLink::Vars& a = AmplLink::vars();
  if (v.serialOn) SetItemBuffer(gDialog, kSerial, v.serialString, sizeof v.serialString - 1);
  BindItem(gDialog, kDigIn, &a.digitalIn, &ReadDigitalInItem, nullptr);
  BindItem(gDialog, kDigBitsOut, &gState.digBitsOut, &detail::DigBitsChanged, &ShowOutputBits);
  BindItem(gDialog, kDigWordOut, &gState.digWordOut, &detail::DigWordChanged, &ShowOutputBits);
  BindItem(gDialog, kDigMode, &gState.singleBit, &detail::DigModeChanged, nullptr);
  BindItem(gDialog, kDigClear, nullptr, &detail::DigClearPressed, nullptr);
  for (int32_t n = 0; n < 8; ++n)
    BindItem(gDialog, kDac0 + n, &gState.dacShown[n], kDacChanged[n], kQuantise[n]);
  for (int32_t n = 0; n < 16; ++n) {
    SetItemNumber(gDialog, kAd0 + n, " V", kFixedMode, kLongReal, 9, 3, 0.0, 0.0, 0.0, 1.0,
                  false, 0);
    BindItem(gDialog, kAd0 + n, &a.adMonitor[n], nullptr, nullptr);
  }
  for (int32_t n = 0; n < kValues; ++n) {
    SetItemNumber(gDialog, kValue1 + n, "", kEngineeringMode, kLongReal, 7, 7, 0.0,
                  -kParamLimit, kParamLimit, 1.0, false, 0);
    BindItem(gDialog, kValue1 + n, &v.value[n], nullptr, nullptr);
    SetItemBuffer(gDialog, kValueH1 + n, v.valueName[n], sizeof v.valueName[n] - 1);
  }
  if (v.showSol != 0) {
    SetItemNumber(gDialog, kIntSol, "", kIntegerMode, kInteger, 6, 0, 1.0, 0.0, 2147483647.0,
                  1.0, false, 0);
    SetItemNumber(gDialog, kExtSol, "", kIntegerMode, kInteger, 6, 0, 1.0, 0.0, 2147483647.0,
                  1.0, false, 0);
    BindItem(gDialog, kIntSol, &v.intSols[0], nullptr, nullptr);
    BindItem(gDialog, kExtSol, &v.extSols[0], nullptr, nullptr);
  }
  const char* unit = nullptr;
  double factor = 1.0;
  GainFormat(unit, factor);
  SetItemNumber(gDialog, kCurrentGain, unit, kFixedMode, kLongReal, 13, 3, 0.0, -kParamLimit,
                kParamLimit, factor, false, 0);
  BindItem(gDialog, kCurrentGain, &gState.gainShown, &CurrentGainChanged, &ShowCurrentGain);
  for (int32_t n = 0; n < 16; ++n)
    BindParameter(kAdcScale0 + 2 * n, v.adcTheo[n], " V/V", &AdcScaleChanged);
  for (int32_t k = 0; k < Settings::kUserParams; ++k)
    BindParameter(kUser1 + 2 * k, v.userParams[k], nullptr, &ParameterEntered);
  for (const Param& p : kParams)
    BindParameter(p.item, *p.record(), p.unit, p.copyEntered ? &ParameterEntered : nullptr);
  {
    RegistryLock::Guard lock;
    gDialog.Items[kDigIn]->Executable = false;  // shows the input, takes no entries
  }
  SetVisible(kDigInH, v.showDigIn);
  SetVisible(kDigOutH, v.showDigOut);
  SetHandlers(gDialog, &ItemEvent, nullptr, nullptr, nullptr, &HideOnClose);
}

// Redraws an item when its value differs from the one shown last.
template <typename T>
void RedrawChanged(int32_t item, T value, T& last) {
  if (value == last) return;
  last = value;
  detail::Redraw(item);
}

void RefreshParameter(int32_t item, UserParamRec& rec) {
  RedrawChanged(item, rec.Value, rec.OldValue);
}

}  // namespace

namespace detail {

State& St() { return gState; }
DialogRecType& D() { return gDialog; }

void Redraw(int32_t item) { ModDialog::RefreshItem(gDialog, item); }

void ErrorLine(const char* text) { ServiceHooks::Get().writeError(text); }

bool RefuseOutputChange() {
  if (AmplLink::GapFreeRunning()) {
    ErrorLine("DA- and AD-functions are NOT allowed during gap-free acquisition!");
    return true;
  }
  if (PState::Acquiring()) {
    ErrorLine("Function cannot run while acquiring a Series!");
    return true;
  }
  return false;
}

}  // namespace detail

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  ModDialog::InitModule();
  Boards::InitModule();
  ResetModule();
}

void ResetModule() {
  gState = detail::State();
  ModDialog::Reset(gDialog);
}

DialogRecType& Dialog() { return gDialog; }
bool IsOpen() { return gDialog.IsOpen; }

bool Open() {
  InvalidateShown();
  if (gDialog.IsOpen) return true;
  if (!ModDialog::Init(gDialog, gItems, "I/O Control", "IOControl", kItems)) {
    CoreEntries::Get().alertOk("Cannot setup IOControl");
    return false;
  }
  if (!ModDialog::Open(gDialog, &DefineItems, nullptr, false)) {
    CoreEntries::Get().alertOk("Cannot initialize IOControl");
    return false;
  }
  BindItems();
  ApplyDigitalFormats();
  ShowValueItems();
  ModDialog::RefreshAll(gDialog);
  return true;
}

void Close() { ModDialog::Close(gDialog); }

bool Reopen() {
  if (!gDialog.IsOpen) return false;
  Close();
  return Open();
}

void InvalidateShown() {
  gState.lastDigIn = -1;
  gState.lastDigOut = -1;
  for (double& d : gState.lastDa) d = kNoValue;
  for (double& d : gState.lastAd) d = kNoValue;
  gState.lastGain = kNoValue;
  ForEachParameter([](int32_t, UserParamRec& rec) { rec.OldValue = kNoValue; });
}

void ApplyDigitalFormats() {
  const AmplLink::Vars& a = AmplLink::vars();
  gState.inBits = std::clamp(a.maxDigitalInBit + 1, 1, 16);
  gState.outBits = std::clamp(std::min(a.maxDigitalOutBit, 15) + 1, 1, 16);
  gState.mask = uint16_t((1u << gState.outBits) - 1u);
  if (!gDialog.IsOpen) return;
  const Settings::Values& v = V();
  SetItemNumber(gDialog, kDigIn, "", kIntegerMode, kSet16, gState.inBits, gState.inBits, 0.0,
                0.0, 0.0, 1.0, false, 0);
  SetItemNumber(gDialog, kDigBitsOut, "", kIntegerMode, kSet16, gState.outBits, gState.outBits,
                0.0, 0.0, 0.0, 1.0, false, 0);
  int32_t labelWidth = gState.inBits;
  if (v.showDigOut && !v.showDigIn) labelWidth = gState.outBits;
  if (v.showDigOut && v.showDigIn) labelWidth = std::max(gState.inBits, gState.outBits);
  SetItemNumber(gDialog, kDigLabel, "", kIntegerMode, kText, 79, labelWidth, 0.0, 0.0, 0.0,
                1.0, false, 0);
  SetItemNumber(gDialog, kDigWordOut, "", kIntegerMode, kInteger, 6, 0, 1.0, 0.0,
                double(gState.mask), 1.0, false, 0);
  AmplLink::Vars& av = AmplLink::vars();
  const double daMin = Boards::Params().daMin, daMax = Boards::Params().daMax;
  for (int32_t n = 0; n < 8; ++n) {
    // The items show volts times the display factor: so do their limits.
    const double f = av.daFactor[n] != 0.0 ? av.daFactor[n] : 1.0;
    SetItemNumber(gDialog, kDac0 + n, "", kFixedMode, kLongReal, 9, 3, 0.001,
                  std::min(daMin * f, daMax * f), std::max(daMin * f, daMax * f), 1.0, false, 0);
    av.daValue[n] = std::clamp(av.daValue[n], daMin, daMax);
  }
  for (int32_t n = 0; n < 16; ++n)
    SetItemNumber(gDialog, kAd0 + n, " V", kFixedMode, kLongReal, 9, 3, 0.0, 0.0, 0.0, 1.0,
                  false, 0);
}

void ApplyFormatsAndRefresh() {
  if (!gDialog.IsOpen) return;
  ApplyDigitalFormats();
  ModDialog::RefreshAll(gDialog);
}

void ShowValueItems() {
  const int32_t shown = V().shownValues;
  for (int32_t n = 0; n < kValues; ++n) {
    SetVisible(kValue1 + n, n < shown);
    SetVisible(kValueH1 + n, n < shown);
  }
}

void RefreshValueNames() {
  for (int32_t n = 0; n < kValues; ++n) ModDialog::RefreshItem(gDialog, kValueH1 + n);
}

void ShowValue(int32_t n) {
  if (n >= 0 && n < kValues) ModDialog::RefreshItem(gDialog, kValue1 + n);
}

void RefreshAdValue(int32_t n) {
  if (!gDialog.IsOpen || n < 0 || n >= 16) return;
  RedrawChanged(kAd0 + n, AmplLink::vars().adMonitor[n], gState.lastAd[n]);
}

void Refresh() {
  if (!gDialog.IsOpen) return;
  const Settings::Values& v = V();
  AmplLink::Vars& a = AmplLink::vars();
  if (v.showDigIn) RedrawChanged(kDigIn, int32_t(a.digitalIn), gState.lastDigIn);
  for (int32_t n = 0; n < 16; ++n) RedrawChanged(kAd0 + n, a.adMonitor[n], gState.lastAd[n]);
  if (v.showDigOut) {
    ShowOutputBits();
    if (int32_t(gState.digBitsOut) != gState.lastDigOut) {
      gState.lastDigOut = gState.digBitsOut;
      detail::Redraw(kDigBitsOut);
      detail::Redraw(kDigWordOut);
    }
  }
  for (int32_t n = 0; n < 8; ++n) {
    const bool enabledChanged = SetEnabled(kDac0 + n, !AmplLink::IsStimDac(n));
    if (a.daValue[n] != gState.lastDa[n] || enabledChanged) {
      gState.lastDa[n] = a.daValue[n];
      detail::Redraw(kDac0 + n);
    }
  }
  ForEachParameter(&RefreshParameter);
  if (V().iGain.Value != gState.lastGain) {
    gState.lastGain = V().iGain.Value;
    AmplLink::GainChanged();
    detail::Redraw(kCurrentGain);
  }
}

void RefreshMonitors(double interval, bool a, bool b, bool c, bool restart) {
  if (AmplLink::procs().monitorStep)
    AmplLink::procs().monitorStep(interval, a, b, c, restart);
  else
    Refresh();
}

void RefreshCurrentGain() {
  if (V().iGain.Value == gState.lastGain) return;
  gState.lastGain = V().iGain.Value;
  detail::Redraw(kCurrentGain);
}
void RefreshCSlow() { RefreshParameter(kCSlow, V().cSlow); }
void RefreshRSeries() { RefreshParameter(kRSeries, V().rSeries); }
void RefreshRsValue() { RefreshParameter(kRsValue, V().rsValue); }
void RefreshGLeak() { RefreshParameter(kGLeak, V().gLeak); }
void RefreshBandwidth() { RefreshParameter(kBandwidth, V().bandwidth); }
void RefreshPipetteResistance() {
  RefreshParameter(kPipetteResistance, V().pipetteResistance);
}
void RefreshSealResistance() {
  V().sealResistance.Default = V().sealResistance.Value;
  RefreshParameter(kSealResistance, V().sealResistance);
}
void RefreshUserParameters() {
  for (int32_t k = 0; k < Settings::kUserParams; ++k)
    RefreshParameter(kUser1 + 2 * k, V().userParams[k]);
}

void ReadDigitalIn() {
  if (PState::Acquiring()) {
    detail::ErrorLine("cannot read the digital-in port during acquisition! ");
    return;
  }
  if (AmplLink::vars().outputsEnabled) AmplLink::vars().digitalIn = Boards::ReadDigital();
}

}  // namespace IOPorts
