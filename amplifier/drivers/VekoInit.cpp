/*
 * Brings the amplifier layer from nothing to a usable state, with the device's own description and
 * calibration in the shared records. InitDevice fixes the order: interface board, default values,
 * registers at rest, description, scale record, and last the complete control state. A description
 * is read into a local record, tested for version, revision, constants and channel numbers, and
 * only then copied into the control and scale modules, so a refused one leaves them as they were.
 * The list of known revisions takes part in that test and has to be set before InitDevice runs.
 */
#include "amplifier/drivers/VekoInit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoEEPROM.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/QUIBCache.h"

namespace VekoInit {
namespace {

// Room for 128 letters and the closing zero; a longer list is cut.
char gKnown[129] = "A";
AmplDescr gDescr{};
Corrections gCorrections;

// high is the highest index of the caller's buffer, not its size, so high + 1 characters may be
// written, the closing zero included.
void SetMsg(char* msg, int32_t high, const char* text) {
  if (msg && high >= 0) std::snprintf(msg, size_t(high) + 1, "%s", text);
}

// The joined text is built in a buffer of its own, because snprintf must not read from the text it
// is overwriting.
void Prefix(char* msg, int32_t high, const char* prefix) {
  if (!msg || high < 0) return;
  char copy[512];
  std::snprintf(copy, sizeof copy, "%s%s", prefix, msg);
  SetMsg(msg, high, copy);
}

// A description that would put a divisor of zero, a channel the board does not have or a
// non-number into the control layer is refused as a whole; the text names the field.
bool Acceptable(const AmplDescr& d, char* msg, int32_t high) {
  const struct {
    const char* name;
    double value;
  } constants[] = {{"SenseResistance", d.SenseResistance}, {"RcelShunt", d.RcelShunt},
                   {"MinClampCtrlGain", d.MinClampCtrlGain},
                   {"MinCompCtrlGain", d.MinCompCtrlGain}, {"CompResistance", d.CompResistance},
                   {"RcelFactor", d.RcelFactor}};
  char text[128];
  for (const auto& c : constants)
    if (!(std::isfinite(c.value) && c.value > 0)) {
      std::snprintf(text, sizeof text, "Invalid amplifier description in EEPROM: %s", c.name);
      SetMsg(msg, high, text);
      return false;
    }
  // The interface's channel numbers: DA 0..15 (the digital and command ports among them),
  // AD 0..31.
  const int32_t das = 16;
  const int32_t ads = 32;
  const struct {
    const char* name;
    int16_t value;
    int32_t count;
  } channels[] = {{"StimDac", d.StimDac, das}, {"LeakDac", d.LeakDac, das},
                  {"VcelAdc", d.VcelAdc, ads}, {"VmonAdc", d.VmonAdc, ads},
                  {"ImonAdc", d.ImonAdc, ads}};
  // The count itself is already outside the range: DA 15 passes and DA 16 is refused, AD 31 passes
  // and AD 32 is refused.
  for (const auto& c : channels)
    if (c.value < 0 || c.value >= c.count) {
      std::snprintf(text, sizeof text, "Invalid amplifier description in EEPROM: %s", c.name);
      SetMsg(msg, high, text);
      return false;
    }
  return true;
}

}  // namespace

void Reset() {
  SetKnownRevisions("A");
  std::memset(&gDescr, 0, sizeof gDescr);
  VekoBoard::Reset();
  VekoScale::Reset();
  VekoControl::Reset();
}

// Null gives an empty list, after which KnownRevision accepts no letter.
void SetKnownRevisions(const char* letters) {
  std::snprintf(gKnown, sizeof gKnown, "%s", letters ? letters : "");
}

// Commas and blanks may separate the letters of the list, so they are excluded as revisions;
// otherwise a list such as "A, B" would accept them. The comparison is case-sensitive.
bool KnownRevision(char letter) {
  if (letter == ',' || letter == ' ' || letter == 0) return false;
  return std::memchr(gKnown, letter, strnlen(gKnown, 128)) != nullptr;
}

const AmplDescr& Description() { return gDescr; }
const Corrections& MeasureCorrections() { return gCorrections; }

bool ApplyAmplDescr(char* msg, int32_t msgHigh) {
  AmplDescr d{};
  if (!VekoEEPROM::ReadAmplDescr(d, msg, msgHigh)) return false;
  // A zero revision byte counts as revision A. The replacement comes before the test against the
  // known list, and the control state below receives the letter, not the zero.
  if (d.Revision == 0) d.Revision = 'A';
  if (d.Version != 1) {
    SetMsg(msg, msgHigh, "Unknown amplifier description in EEPROM");
    return false;
  }
  if (!KnownRevision(d.Revision)) {
    SetMsg(msg, msgHigh, "Unknown amplifier version");
    return false;
  }
  if (!Acceptable(d, msg, msgHigh)) return false;
  // Nothing after this line can fail, so the description, the control state and the scale
  // constants change together.
  gDescr = d;
  VekoStateRec& s = VekoControl::State();
  std::memset(s.SerialNumber, 0, sizeof s.SerialNumber);
  // At most seven characters are taken, so a serial number filling its field without a closing
  // zero does not pull in the bytes behind it.
  std::memcpy(s.SerialNumber, d.SerialNumber, strnlen(d.SerialNumber, 7));
  s.Revision = d.Revision;
  s.StimDac = d.StimDac;
  s.LeakDac = d.LeakDac;
  s.VcelAdc = d.VcelAdc;
  s.VmonAdc = d.VmonAdc;
  s.ImonAdc = d.ImonAdc;
  VekoScale::Constants& c = VekoScale::Consts();
  c.SenseResistance = d.SenseResistance;
  c.RcelShunt = d.RcelShunt;
  c.MinClampCtrlGain = d.MinClampCtrlGain;
  c.MinCompCtrlGain = d.MinCompCtrlGain;
  c.CompResistance = d.CompResistance;
  c.RcelFactor = d.RcelFactor;
  // The test counterparts of the two minimum gains start from the same values as the plain ones.
  c.TestMinClampCtrlGain = d.MinClampCtrlGain;
  c.TestMinCompCtrlGain = d.MinCompCtrlGain;
  return true;
}

uint8_t InitDevice(bool initHardware, bool clampOn, char* msg, int32_t msgHigh) {
  uint8_t result = kOk;
  VekoStateRec& s = VekoControl::State();
  s.AdBoardType = Boards::kPlix2;
  std::memset(s.AmplName, 0, sizeof s.AmplName);
  std::memcpy(s.AmplName, "Vesk", 4);
  if (initHardware) {
    SetMsg(msg, msgHigh, "");
    if (!Boards::Initialize(s.AdBoardType)) {
      result = kBoardFailed;
      // AppendErrorText is given the buffer's size, whereas msgHigh is its highest index.
      if (msg && msgHigh >= 0) Boards::AppendErrorText(msg, msgHigh + 1);
    }
  }
  if (initHardware) QUIBCache::SetMode(true, false);
  s.BoardSupported = true;
  if (initHardware) PLIX2Access::SetSpecialAdcChannels(7, -1);
  ADMeasure::GetCorrections(s.AdBoardType, gCorrections.timeOffset, gCorrections.tau1,
                            gCorrections.tau2, gCorrections.sign);
  // The defaults come before the EEPROM is read; set afterwards, they could replace the values
  // just loaded.
  VekoScale::Defaults();
  VekoControl::StateDefaults();
  if (initHardware && result == kOk) {
    VekoBoard::InitHardware(clampOn);
    // The scale record is read only after the description has been accepted, and the first failure
    // decides the result code.
    if (!ApplyAmplDescr(msg, msgHigh)) {
      result = kDescrFailed;
    } else if (!VekoEEPROM::ReadScale(VekoScale::Scale(), msg, msgHigh)) {
      result = kScaleFailed;
    }
    if (result != kOk) Prefix(msg, msgHigh, "Vesk40 initialization failed: ");
  }
  // Set after StateDefaults, which could otherwise overrule it, and before ApplyState, which works
  // from this record. Both lines run after a failure too, so the control state is applied in
  // either case.
  s.ClampActive = clampOn;
  VekoControl::ApplyState();
  return result;
}

}  // namespace VekoInit
