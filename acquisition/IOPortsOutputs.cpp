// Digital outputs and DA values set from the I/O control dialog and from the rest of the
// program. Every change is refused while an acquisition runs; refusals and manual changes
// are logged in the notebook.
#include <algorithm>
#include <cstdio>

#include "acquisition/AmplLink.h"
#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "acquisition/IOPortsInternal.h"
#include "acquisition/StimLinks.h"
#include "app/PState.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

namespace IOPorts {

using namespace detail;

namespace {

int32_t HighestOutBit() { return St().outBits - 1; }

void IllegalDac(int32_t n) {
  char line[64];
  std::snprintf(line, sizeof line, " ## SetDac: illegal DA-channel: %d ## ", int(n));
  ServiceHooks::Get().writeLine(line);
}

void RedrawDigital() {
  Redraw(kDigIn);
  Redraw(kDigBitsOut);
  Redraw(kDigWordOut);
}

}  // namespace

namespace detail {

void DigBitsChanged() {
  uint16_t a = St().digBitsOut;
  if (St().singleBit) a = uint16_t(a & ~Boards::DigitalOutWord());
  SetDigitalOut(a, true);
}

void DigWordChanged() {
  uint16_t v = uint16_t(St().digWordOut);
  if (St().singleBit) {
    v = HighestBitOnly(v);
    St().digWordOut = v;
  }
  SetDigitalOut(v, true);
}

void DigModeChanged() {
  if (!St().singleBit) return;
  const uint16_t v = HighestBitOnly(uint16_t(St().digWordOut));
  if (v != St().digWordOut) SetDigitalOut(v, true);
}

void DigClearPressed() { SetDigitalOut(0, true); }

void DacChanged(int32_t n) {
  if (PState::Acquiring()) {
    ErrorLine("cannot set a DAC during acquisition! ");
    return;
  }
  if (n >= Boards::DacCount()) {
    IllegalDac(n);
    return;
  }
  // The item shows volts times the display factor, so the typed number is divided by it:
  // what is output is what is stored and what the item goes on showing.
  AmplLink::Vars& a = AmplLink::vars();
  const double factor = a.daFactor[n];
  const double volts = factor != 0.0 ? St().dacShown[n] / factor : 0.0;
  if (!SetDac(n, volts)) {
    // Refused where it was set: the item goes back to what the board holds.
    char text[Boards::kErrorTextSize] = {};
    Boards::AppendErrorText(text, sizeof text);
    char line[Boards::kErrorTextSize + 48];
    std::snprintf(line, sizeof line, "DA-%d not set: %s", int(n), text[0] ? text : "the board refused it.");
    ErrorLine(line);
    if (n < 8) {
      St().dacShown[n] = a.daValue[n] * factor;
      Redraw(kDac0 + n);
    }
    return;
  }
  a.daValue[n] = volts;
  const ServiceHooks::Table& nb = ServiceHooks::Get();
  char head[24];
  std::snprintf(head, sizeof head, "DA-%d =", int(n));
  nb.writeString(head);
  nb.writeFixed(volts, 8, 3);
  nb.writeString(" V. ");
  nb.writeLn();
}

}  // namespace detail

uint16_t OutputMask() { return St().mask; }
bool SingleBitMode() { return St().singleBit != 0; }

uint16_t HighestBitOnly(uint16_t word) {
  if (word == 0) return 0;
  uint16_t bit = 0x8000;
  while (!(word & bit)) bit >>= 1;
  return bit;
}

bool SetDigitalOut(uint16_t word, bool log) {
  if (PState::Acquiring()) {
    ErrorLine("cannot set the digital-in port during acquisition! ");
    return false;
  }
  const uint16_t mask = St().mask;
  const uint16_t out = uint16_t((word & mask) | (Boards::DigitalOutWord() & ~mask));
  AmplLink::SetDigitalOut(out);
  if (!IsOpen()) return true;
  ShowOutputBits();
  if (log) {
    const ServiceHooks::Table& nb = ServiceHooks::Get();
    nb.writeString("digital out:");
    nb.writeInt(St().digWordOut, 6);
    nb.writeString(" - ");
    nb.writeBits(St().digBitsOut, HighestOutBit() + 1);
    nb.writeLn();
  }
  ReadDigitalIn();
  RedrawDigital();
  return true;
}

bool SetDigitalOutWord(uint16_t word) { return SetDigitalOut(word, false); }

bool SetDigitalOutBit(int32_t bit, bool on) {
  if (bit < 0 || bit > HighestOutBit()) return false;
  uint16_t word = Boards::DigitalOutWord();
  if (on)
    word = uint16_t(word | (1u << bit));
  else
    word = uint16_t(word & ~(1u << bit));
  return SetDigitalOutWord(word);
}

void SetDigitalWordShown(uint16_t word) {
  Boards::KeepDigitalWord(word);
  ShowOutputWord(word);
}

void ReapplyDigitalOut() {
  const uint16_t word = Boards::DigitalOutWord();
  AmplLink::SetDigitalOut(word);
  ShowOutputWord(word);
}

void ShowOutputBits() {
  const uint16_t bits = uint16_t(Boards::DigitalOutWord() & St().mask);
  St().digBitsOut = bits;
  St().digWordOut = bits;
}

void ShowOutputWord(uint16_t word) {
  if (!IsOpen()) return;
  St().digBitsOut = word;
  St().digWordOut = word;
  Redraw(kDigBitsOut);
  Redraw(kDigWordOut);
}

void SetSingleBitAllowed(bool allowed) {
  St().singleBitAllowed = allowed;
  if (!allowed) St().singleBit = 0;
  if (!IsOpen() || !Settings::values().showDigOut) return;
  ModDialog::DialogRecType& d = D();
  if (d.Items && d.Items[kDigMode] && d.Items[kDigMode]->Enabled != allowed) {
    d.Items[kDigMode]->Enabled = allowed;
    Redraw(kDigMode);
  }
}

void SyncTestTriggerBit() {
  if (!IsOpen()) return;
  const int32_t bit = Settings::values().testTrigBit;
  if (bit < 0 || bit > 15) return;
  const uint16_t flag = uint16_t(1u << bit);
  if (!(St().digBitsOut & flag)) return;
  uint16_t word = Boards::DigitalOutWord();
  if (Settings::values().testTrigAmplitude <= 0.0) {
    if (word & flag) return;
    word = uint16_t(word | flag);
  } else {
    if (!(word & flag)) return;
    word = uint16_t(word & ~flag);
  }
  Boards::KeepDigitalWord(word);
  ShowOutputBits();
  Redraw(kDigBitsOut);
  Redraw(kDigWordOut);
}

bool SetDac(int32_t n, double volts) {
  if (n < 0 || n >= Boards::DacCount()) {
    IllegalDac(n);
    return false;
  }
  if (AmplLink::vars().outputsEnabled && !Boards::SetDacVoltsWhenFree(n, volts)) return false;
  if (n < AmplLink::kDaChannels) StimLinks::Dac(n).present = volts;
  return true;
}

void SetDacAndShow(int32_t n, double volts) {
  SetDac(n, volts);
  ShowDacValue(n, volts);
}

void ShowDacValue(int32_t n, double volts) {
  if (n < 0 || n >= Boards::DacCount() || n > 7) return;
  AmplLink::Vars& a = AmplLink::vars();
  a.daValue[n] = volts;
  // The stimulus of a sweep rests at the value a DA was last set to.
  StimLinks::Dac(n).present = volts;
  if (!IsOpen()) return;
  St().dacShown[n] = volts * a.daFactor[n];
  Redraw(kDac0 + n);
}

void ResetDacValues() {
  AmplLink::Vars& a = AmplLink::vars();
  for (int32_t n = 0; n < 8; ++n) {
    a.daValue[n] = 0.0;
    StimLinks::Dac(n).present = 0.0;
    if (IsOpen() && n < Boards::DacCount()) {
      St().dacShown[n] = 0.0;
      Redraw(kDac0 + n);
    }
  }
}

void QuantiseDac(int32_t n) {
  if (n < 0 || n > 7) return;
  AmplLink::Vars& a = AmplLink::vars();
  double volts = a.daValue[n];
  Boards::VoltsToDac(n, volts);
  a.daValue[n] = volts;
  St().dacShown[n] = volts * a.daFactor[n];
}

}  // namespace IOPorts
