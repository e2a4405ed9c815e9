// Control model: the record, option-letter derivations, addressing, status and whole-state
// operations.
#include "amplifier/control/KorvControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4Defs.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/control/KorvControlInternal.h"
#include "amplifier/control/KorvSelector.h"
#include "base/ByteOrder.h"
#include "base/MathLib.h"
#include "base/Strings.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"

namespace KorvControl {

using namespace detail;

namespace {

// Set before the nested calls in InitModule, so a call that comes back here while they run returns
// at once instead of starting the sequence again.
bool gInitialised = false;
bool gForceVrefX2 = false;
// Stays finite and above zero: it starts at 1.0 and SetMuxGain ignores everything else, so callers
// may divide by it.
double gMuxGain = 1.0;

// The test for 0 is needed because strchr also finds the terminating zero, which would make an
// unset option letter a member of every set.
bool IsIn(char c, const char* letters) { return c != 0 && std::strchr(letters, c) != nullptr; }
bool OldLetter(char c) { return c == 0 || IsIn(c, "ABCDPZ"); }
bool UsbLetter(char c) { return IsIn(c, "HNRTXY"); }

// Copies at most size - 1 characters and zeroes the rest, so the result is terminated and no old
// text stays behind a shorter one. With size 8, a ten-character source keeps its first seven.
void CopyText(char* dst, size_t size, const char* src) {
  size_t i = 0;
  for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
  std::memset(dst + i, 0, size - i);
}

// Hook handed to KorvStorage in InitModule. The kept values travel as by-value arguments, so they
// are read before InitState resets the very record they come from.
void ReinitProbe(int32_t position) {
  KorvState& s = S();
  InitState(s, s.AmplifierNumber, s.EepromKind, position, s.ExtStimRangeOn, s.CFastExtended,
            s.OptionYSwitch);
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  AmplDefs::InitModule();
  MathLib::InitModule();
  ADMeasure::InitModule();
  ByteOrder::InitModule();
  ADInit::InitModule();
  Korv4Measure::InitModule();
  AmplTypes::InitModule();
  Korv4Defs::InitModule();
  Korv4State::InitModule();
  KorvStorage::InitModule();
  KorvSelector::InitModule();
  Korv4Board::InitModule();
  QUIBCache::InitModule();
  Strings::InitModule();
  KorvStorage::ReinitProbe = &ReinitProbe;
}

// Option letter derivations.

void DeriveType(KorvState& s) {
  // Locks nest throughout this module (ApplyAll holds one while ApplyDescription, DeriveType and
  // others take their own), so WriteLock has to stay re-entrant for the same thread.
  const KorvStorage::WriteLock lock;
  const char c = s.OptionLetter;
  // Catches 0 and A to D as well as Z and above; the later tests therefore see E to Y only. What
  // reaches the last branch is E, F, I, J, O, S and U.
  if (c < 'E' || c >= 'Z')
    s.TypeCode = AmplDefs::kKorv4;
  else if (IsIn(c, "GKLMQ"))
    s.TypeCode = AmplDefs::kKorv5Plus;
  else if (UsbLetter(c))
    s.TypeCode = AmplDefs::kKorv5Usb;
  else if (IsIn(c, "PVW"))
    s.TypeCode = AmplDefs::kKorv4;
  else
    s.TypeCode = AmplDefs::kKorv5;
}

// A separate grouping from DeriveType: G is class 1 here, yet shares its type code with K, which
// is class 2. P, V and W must be tested before the E to Y range, or they would come out as 3
// instead of 0.
uint8_t LetterClassOf(char c) {
  if (IsIn(c, "EFG")) return 1;
  if (IsIn(c, "IK")) return 2;
  if (IsIn(c, "PVW")) return 0;
  if (c >= 'E' && c <= 'Y') return 3;
  return 0;
}

bool IsOptionY() { return Desc().OptionLetter == 'Y'; }

// Fills in the converter channels and ports from the option letter, the index within the unit and
// the unit. Defaults come first, then the per-board choice, then the second-unit shift, which adds
// to whatever was chosen before. OptionLetter and MultiAmplifier must already be set in the
// record. Example: letter X, several amplifiers, local 1, second unit gives 8, 7, 4 and then 16,
// 15, 8.
void AssignChannels(KorvState& s, int32_t local, bool second) {
  const KorvStorage::WriteLock lock;
  const AmplDescription& d = Desc();
  const char c = s.OptionLetter;
  const bool old = OldLetter(c);
  s.AdCurrent = 6, s.AdVoltage = 5, s.StimDa = 3;
  s.EepromPort = 17, s.CommandPort = 9, s.SelectorPort = 8;
  if (UsbLetter(c)) {
    s.ExtStimDa = 10;
    s.AdTest = d.SpecialAdcChannels ? 7 : 18;
  } else {
    s.ExtStimDa = 0;
    s.AdTest = 7;
  }
  auto set = [&s](int16_t cur, int16_t volt, int16_t stim) {
    s.AdCurrent = cur, s.AdVoltage = volt, s.StimDa = stim;
  };
  // Emulation takes the single-amplifier path even when several are configured. For newer letters,
  // board numbers other than 1 and 2 keep the defaults 6, 5, 3.
  if (!s.MultiAmplifier || d.Emulation) {
    if (old) {
      set(6, 5, 3);
      s.ExtStimDa = 2;
    } else {
      const int32_t board = BoardNumber(local);
      if (board == 1) set(4, 3, 2);
      if (board == 2) set(2, 1, 1);
    }
  } else {
    switch (local) {
      case 0:
        // Newer letters other than X have no branch here and keep the defaults set at the top.
        if (old) set(1, 0, 0), s.ExtStimDa = 3;
        else if (c == 'X') set(6, 5, 3), s.ExtStimDa = 10;
        break;
      case 1:
        if (old) set(3, 2, 1), s.ExtStimDa = 3;
        else if (c == 'X') set(8, 7, 4), s.ExtStimDa = 10;
        else set(4, 3, 2);
        break;
      case 2:
        if (old) set(5, 4, 2), s.ExtStimDa = 3;
        else if (c == 'X') set(10, 9, 5), s.ExtStimDa = 10;
        else set(2, 1, 1);
        break;
      case 3:
        if (c == 'X') set(12, 11, 6), s.ExtStimDa = 10;
        else set(7, 0, 0);
        break;
      default: break;
    }
  }
  if (second) {
    s.AdCurrent += 8, s.AdVoltage += 8, s.StimDa += 4;
    s.EepromPort = 20, s.CommandPort = 12, s.SelectorPort = 11;
    // USB letters get a fixed stimulus channel, the others an offset from the first unit's. AdTest
    // moves from 7 to 15 with special channels and otherwise jumps from 18 to 21.
    if (UsbLetter(c)) {
      s.ExtStimDa = 13;
      s.AdTest = d.SpecialAdcChannels ? int16_t(s.AdTest + 8) : 21;
    } else {
      s.ExtStimDa += 4;
      s.AdTest += 8;
    }
  }
}

// Addressing and selection.

int32_t UnitLocalIndex(int32_t a) {
  // With 3 amplifiers in the first unit and 2 in the second, index 4 becomes 1 while 2 stays 2.
  // Callers recognise the second unit by the result being smaller than the argument, so an index
  // in the first unit must come back unchanged.
  const AmplDescription& d = Desc();
  return d.Unit2Count > 0 && a >= d.Unit1Count ? a - d.Unit1Count : a;
}

int32_t UnitAmplCount() { return Desc().SecondUnitSelected ? Desc().Unit2Count : Desc().Unit1Count; }

// Only local index 0 is remapped, to BoardBase; the others are their own board number.
int32_t BoardNumber(int32_t local) { return local != 0 ? local : Desc().BoardBase; }

// Index 8 is a special address: it bypasses the unit arithmetic and goes to SelectBoard as it is.
void AddressBoard(int32_t a) {
  const KorvStorage::WriteLock lock;
  AmplDescription& d = Desc();
  RearmStatus(a);
  QUIBCache::Flush();
  if (a == 8) {
    d.SecondUnitSelected = 0;
    Korv4Board::SelectBoard(8);
    return;
  }
  int32_t local = UnitLocalIndex(a);
  // Has to be worked out before emulation forces local to 0, or amplifiers above 0 would all seem
  // to be in the second unit.
  d.SecondUnitSelected = local < a;
  if (d.Emulation) local = 0;
  Korv4Board::SelectBoard(BoardNumber(local));
}

// Switches the board address and the current record together. An index outside 0 to AmplifierCount
// - 1 is ignored without notice, and 8 only addresses the board, leaving the current record as it
// is.
void SelectAmplifier(int32_t a) {
  const KorvStorage::WriteLock lock;
  AmplDescription& d = Desc();
  if (a == 8) {
    AddressBoard(8);
    return;
  }
  if (a < 0 || a >= d.AmplifierCount) return;
  // Done while the old amplifier is still addressed and its record still current, so its own
  // switches are the ones reset. Selecting the same amplifier again leaves the routes alone.
  if (a != S().AmplifierNumber) {
    SetRouteAOff(false);
    SetRouteB(false);
  }
  AddressBoard(a);
  const char* serial = d.SecondUnitSelected ? d.Unit2Serial : d.Unit1Serial;
  if (serial[0]) CopyText(d.CurrentSerial, sizeof d.CurrentSerial, serial);
  KorvStorage::SwitchAmplifier(a, &FreshAmplifier);
  AddressBoard(a);
  // Must follow both the record switch, so that the new record receives the option, and
  // AddressBoard, which sets SecondUnitSelected.
  if (Boards::State() != 0) S().UnitOption = UnitOptionOfSelected();
  SetSpecialAdc(NoUnitOptions());
  // Passing false matters: with true, ApplyAll would call SelectAmplifier again and the two would
  // recurse.
  if (d.Emulation) ApplyAll(false);
}

void ReaddressCurrent() {
  const KorvStorage::WriteLock lock;
  // Keeps the special address 8, and anything above it, from being taken for an amplifier.
  if (S().AmplifierNumber > 7) S().AmplifierNumber = 0;
  AddressBoard(S().AmplifierNumber);
}

void SetSpecialAdc(bool on) {
  const KorvStorage::WriteLock lock;
  AmplDescription& d = Desc();
  // The flag is set first because AssignChannels reads it to choose the test channel. A request on
  // another amplifier type turns it off.
  d.SpecialAdcChannels = on && d.Type == AmplDefs::kKorv5Usb;
  DeriveType(S());
  const int32_t a = S().AmplifierNumber;
  const int32_t local = UnitLocalIndex(a);
  AssignChannels(S(), local, local < a);
}

// A probe number outside 1 to ProbeCount means no probe and is stored as 0. The state is applied
// again only when the stored position really changes, for example from 2 to 0 but not from 0 to an
// invalid number.
void SelectProbe(int32_t p) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const int32_t old = s.SelectorPosition;
  // The multiplexer is the amplifier's, not the probe's: it survives the probe switch.
  const int32_t mux = s.Mux;
  const bool valid = p >= 1 && p <= Desc().ProbeCount;
  if (!valid) {
    p = 0;
    if (old != 0) KorvSelector::SetPosition(1);
  }
  KorvSelector::SetPosition(p);
  s.SelectorPosition = uint8_t(p);
  if ((valid && p != old) || (!valid && old != 0)) {
    DeriveType(s);
    ApplyAll(false);
    SetMux(mux);
  }
}

// Relies on SecondUnitSelected, so the answer belongs to the amplifier last passed to
// AddressBoard.
bool UnitOptionOfSelected() {
  const AmplDescription& d = Desc();
  return (d.SecondUnitSelected ? d.Unit2Option : d.Unit1Option) != 0;
}

bool NoUnitOptions() { return !Desc().Unit1Option && !Desc().Unit2Option; }

void SetRouteAOff(bool off) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // The record field stands for the switch position: if it already agrees, nothing is written.
  // Code that writes the bit directly must therefore update the field too.
  if (off == (s.RouteAOff != 0)) return;
  Korv4Board::SetSwitch45Bit0(!off);
  s.RouteAOff = off;
}

void SetRouteB(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // With board kind 4, or without the unit option, the request is dropped and RouteB keeps its
  // value, so callers can't assume that it took effect.
  if (s.AdBoardKind == 4 || !s.UnitOption || on == (s.RouteB != 0)) return;
  // Register 45 bit 2 is low while switch B is on.
  Korv4Board::SetSwitch45Bit2(on);
  s.RouteB = on;
}

void ResetRoutes() {
  const KorvStorage::WriteLock lock;
  SetRouteAOff(false);
  SetRouteB(false);
  QUIBCache::Flush();
}

// Status.

namespace {
// One bit per amplifier, gathered over all reads since the sweep started. It is needed because
// each read clears the board's word, so a status poll during a sweep would otherwise swallow a
// clip.
uint16_t gSweepClips = 0;
}  // namespace

// Translates the board's word into one bit per amplifier, adds that to the sweep total and then
// updates the reported status, unless a hold is running. Example for kind 2 with two amplifiers in
// each unit: index 3 is local 1, board 1, second unit, so word bit 2 + 4 = 6 sets result bit 3.
uint16_t ReadClipping() {
  const KorvStorage::WriteLock lock;
  AmplDescription& d = Desc();
  const uint16_t word = Boards::ReadClippingAndClear();
  // The word is cleared by the read: its bits, by amplifier, whatever the status returns now.
  uint16_t seen = 0;
  const int32_t kind = S().AdBoardKind;
  bool clips[AmplDefs::kMaxAmplifiers] = {};
  if (kind == 2 || kind == 3) {
    for (int32_t i = 0; i < AmplDefs::kMaxAmplifiers; ++i) {
      KorvState* r = KorvStorage::GetAmplifier(i);
      if (!r) continue;
      const int32_t local = UnitLocalIndex(i);
      const bool second = local < i;
      const int32_t board = BoardNumber(local);
      int32_t bit;
      if (kind == 2)
        bit = (board == 1 ? 2 : board == 2 ? 3 : board == 3 ? 1 : 0) + (second ? 4 : 0);
      else
        bit = second ? local + 4 : board;
      // The range check comes before the shift, so an unexpected board number reads as not
      // clipping.
      const bool set = bit >= 0 && bit < 16 && (word & (1u << bit));
      if (set) seen = uint16_t(seen | (1u << i));
      clips[i] = set;
    }
  } else if (word & 1) {
    // Other board kinds offer a single flag, which is credited to the selected amplifier.
    seen = uint16_t(1u << S().AmplifierNumber);
  }
  gSweepClips = uint16_t(gSweepClips | seen);
  // While the hold lasts, each call uses up one step and returns the previous bits, and the
  // Clipping fields stay as they were. The sweep total above has already been updated, so held
  // reads aren't lost to it.
  if (d.StatusCountdown > 0) {
    --d.StatusCountdown;
    return d.StatusBits;
  }
  d.StatusBits = seen;
  if (kind == 2 || kind == 3) {
    for (int32_t i = 0; i < AmplDefs::kMaxAmplifiers; ++i) {
      KorvState* r = KorvStorage::GetAmplifier(i);
      if (!r) continue;
      r->Clipping = clips[i];
      // The current record is written as well as the stored one, since IsClipping looks at S().
      if (i == S().AmplifierNumber) S().Clipping = clips[i];
    }
  } else {
    S().Clipping = (word & 1) != 0;
  }
  return d.StatusBits;
}

void StartSweepClipping() {
  const KorvStorage::WriteLock lock;
  // A gap-free series prepares its next sweep while the board still runs: the board refuses a
  // single-value read then, and what it latched belongs to the run that goes on anyway.
  if (Boards::State() != Boards::kRunning) Boards::ReadClippingAndClear();
  // Cleared after the read, so clips latched before the sweep don't count towards it.
  gSweepClips = 0;
}

uint16_t TakeSweepClipping() {
  const KorvStorage::WriteLock lock;
  // The return value is ignored on purpose: during a hold it is the old status, whereas
  // gSweepClips has the fresh bits.
  ReadClipping();
  const uint16_t bits = gSweepClips;
  gSweepClips = 0;
  return bits;
}

// Not a passive query: it clears the board's word and may use up a step of the hold.
bool IsClipping() {
  const KorvStorage::WriteLock lock;
  ReadClipping();
  return S().Clipping != 0;
}

void RearmStatus(int32_t key) {
  const KorvStorage::WriteLock lock;
  AmplDescription& d = Desc();
  // Addressing the same key again doesn't restart the hold, and with a nonzero BoardBase no hold
  // is ever started.
  if (key == d.StatusLastKey || d.BoardBase) return;
  d.StatusCountdown = d.StatusHoldCount;
  d.StatusLastKey = uint8_t(key);
}

// Records.

void InitState(KorvState& s, int32_t amplifier, int32_t eepromKind, int32_t selectorPosition,
               bool extStimRange, bool cfastExtended, bool optionYSwitch) {
  const KorvStorage::WriteLock lock;
  const AmplDescription& d = Desc();
  AmplTypes::ResetState(s);
  s.AmplifierNumber = uint8_t(amplifier);
  s.EepromKind = uint8_t(eepromKind);
  s.SelectorPosition = uint8_t(selectorPosition);
  s.ExtStimRangeOn = s.HasExtStimRange = extStimRange;
  s.CFastExtended = s.HasExtendedCFast = cfastExtended;
  s.OptionYSwitch = optionYSwitch;
  s.OptionLetter = d.OptionLetter;
  s.MultiAmplifier = d.MultiAmplifier;
  s.AmplifierCountCopy = int16_t(d.AmplifierCount);
  s.AdBoardKind = d.AdBoardKind;
  s.RsSlow = d.Type == AmplDefs::kKorv4;
  s.FilterCalKind = Scale().FilterCalKind;
  // With a board present and a scale known, its reciprocal is used, so 0.5 gives 2.0. The test for
  // zero also prevents a division by zero; the fallback is 2.0 or 10.0, depending on the external
  // range.
  const double stim = Boards::State() != 0 && Scale().StimScale != 0 ? 1.0 / Scale().StimScale
                      : s.ExtStimRangeOn                            ? 2.0
                                                                    : 10.0;
  s.StimScale = s.CcStimScale = stim;
  // The derivations come last because they read what was just set: RsSlow for the time constant,
  // OptionLetter for the type, and both the letter and MultiAmplifier for the channels.
  DeriveFields(s);
  DeriveType(s);
  const int32_t local = UnitLocalIndex(amplifier);
  AssignChannels(s, local, local < amplifier);
}

// Recomputes the fields that follow from others in the record, so it has to run after a change to
// the gain, filter or Rs settings that bypasses the setters.
void DeriveFields(KorvState& s) {
  const KorvStorage::WriteLock lock;
  std::memcpy(s.Tag, AmplDefs::kKorvTag, 8);
  s.Gain = GainOf(s.GainRange, s.GainStep);
  s.Filter1Frequency = Filter1Freq(s.Filter1);
  s.StimFilterFrequency = s.StimFilter ? 10000 : 100000;
  s.RsTau = RsTauOf(s.RsOn, s.RsSlow, s.Filter1);
}

// Touches only the records and the measure settings; an ApplyAll is needed to bring the amplifier
// into line.
void ReinitState() {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  InitState(s, s.AmplifierNumber, s.EepromKind, s.SelectorPosition, s.ExtStimRangeOn,
            s.CFastExtended, s.OptionYSwitch);
  MeasureSettings& m = Measure();
  m.Filter1VC = s.Filter1;
  m.RsFractionVC = s.RsFraction;
  m.RsFractionCC = 0;
  m.LastModeCc = 0;
}

void ClearState() {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // This also clears DescriptionApplied, so the next ApplyAll copies the description again and
  // sets up the board lines that go with it.
  std::memset(&s, 0, sizeof s);
  s.TypeCode = AmplDefs::kKorv5Usb;
  s.AmplifierNumber = 0;
  s.AdBoardKind = 3;
  s.OptionLetter = 'R';
  s.EepromKind = 0;
  s.OptionYSwitch = 0;
  KorvSelector::Reset();
  DeriveType(s);
  AssignChannels(s, 0, false);
}

// Passed to SwitchAmplifier as a callback. The default scale must come first, because InitState,
// reached through ReinitState, reads Scale().
void FreshAmplifier() {
  const KorvStorage::WriteLock lock;
  Korv4State::DefaultScale();
  ReinitState();
  AmplTypes::ResetMeasureSettings(Measure());
  Korv4Measure::Reset();
}

void ApplyDescription() {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const AmplDescription& d = Desc();
  CopyText(s.SerialNumber, 8, d.CurrentSerial);
  CopyText(s.CalibrationDate, 16, Scale().CalibDate);
  s.DescriptionApplied = 1;
  s.MultiAmplifier = d.MultiAmplifier;
  s.AdBoardKind = d.AdBoardKind;
  s.AmplifierCountCopy = int16_t(d.AmplifierCount);
  s.OptionLetter = d.OptionLetter;
  s.DigOutLast = int16_t(d.DigOutLast);
  const uint16_t b = d.OptionBits;
  // Yields 0 or 1 for one option bit: OptionBits 0x0108 has bits 3 and 8 set, so HasCcFast and
  // HasTrueCc become 1.
  auto bit = [b](int32_t n) { return uint8_t((b >> n) & 1); };
  s.HasCcFast = bit(3);
  s.HasCc01 = bit(4);
  s.HasCc1 = bit(5);
  s.HasTrueCc = bit(8);
  s.HasInternalVmon = bit(6);
  s.HasCc10 = bit(7);
  s.HasVmon100 = bit(9);
  s.HasExtendedCFast = bit(12);
  s.HasElectrodeMode = bit(10);
  s.HasVFilter = bit(11);
  s.HasExtStimRange = bit(14);
  s.LetterClass = LetterClassOf(s.OptionLetter);
}

// Sends the whole record to the amplifier by passing each setter the value already stored. The
// description is copied first, since the setters are to work with its option flags. Pass select as
// false when the amplifier is already addressed or when called from SelectAmplifier.
void ApplyAll(bool select) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  bool applied = false;
  if (!s.DescriptionApplied) {
    ApplyDescription();
    applied = true;
  }
  if (select) SelectAmplifier(s.AmplifierNumber);
  if (applied) {
    Korv4Board::ClearSpare();
    Korv4Board::SetEepromLine(false);
    Korv4Board::SetEepromEnable(false);
    Korv4Board::SetSwitch45Bits1And3(false);
  }
  KorvSelector::SetPosition(s.SelectorPosition);
  // Both switches are written directly and their fields set by hand. SetRouteAOff and SetRouteB
  // would skip the write whenever the field already agreed, whatever the board's actual position.
  Korv4Board::SetSwitch45Bit0(true);
  s.RouteAOff = 0;
  Korv4Board::SetSwitch45Bit2(true);
  s.RouteB = 1;
  s.FilterCalKind = Scale().FilterCalKind;

  SetExtStimRange(s.ExtStimRangeOn);
  SetExtStimScale(s.ExtStimScale);
  SetHolding(s.VHold);
  SetOffset(s.VOffset);
  SetLiquidJunction(s.LiquidJunction);
  SetGainRange(s.GainRange);
  SetMode(s.Mode);
  SetGainStep(s.GainStep);
  SetFilter1(s.Filter1);
  SetStimPath(s.StimPath);
  SetRsResistance(s.RsResistance);
  SetRsFractionDac(s.RsFraction);
  SetCFastRange(s.CFastExtended);
  SetCFastTau(s.CFastTau);
  // From range 0 the range switches pass through range 2, so that they always move.
  const int32_t cslowRange = s.CSlowRange;
  if (cslowRange == 0) SetCSlowRange(2);
  SetCSlowRange(cslowRange);
  SetLeak(s.GLeak);
  SetStimFilter(s.StimFilter);
  SetVmon100(s.Vmon100);
  SetTestCap(s.TestCap);
  SetTestMode(s.TestMode);
  SetCcRange(s.CcRangeHigh, true);
  SetCcExtStimScale(s.CcExtStimScale);
  SetCcHold(s.CcHold);
  SetCFastInCc(s.CFastInCc);
  SetCcFast(s.CcFast);
  SetLfvcTarget(s.LfvcVMemb);
  SetLfvc(s.Lfvc);
  SetElectrodeMode(s.ElectrodeMode);
  SetFilter2Kind(s.Filter2Kind);
  SetMux(s.Mux);
  SetOption0Switch(s.Option0Switch);
  SetOptionY(s.OptionYSwitch, Scale().YOptionDac);

  double t, a, b, sign;
  ADInit::GetCorrections(s.AdBoardKind, t, a, b, sign);
  s.AdCorrections[0] = t;
  s.AdCorrections[1] = a;
  s.AdCorrections[2] = b;
  s.CSlowRangeVC = s.CSlowRange;
}

void ApplyAllAndRoute() {
  const KorvStorage::WriteLock lock;
  ApplyAll(true);
  // ApplyAll leaves RouteB at 1, so the routes are reset only after it.
  ResetRoutes();
}

void ResetKeepingMeasured() {
  const KorvStorage::WriteLock lock;
  // A full copy, not a reference: ReinitState overwrites the record that S() refers to. A field
  // missing from the list below falls back to its default.
  const KorvState k = S();
  ReinitState();
  KorvState& s = S();
  s.CSlow = k.CSlow, s.GSeries = k.GSeries, s.VHold = k.VHold, s.VOffset = k.VOffset;
  s.LiquidJunction = k.LiquidJunction, s.CcHold = k.CcHold, s.LfvcVMemb = k.LfvcVMemb;
  s.SearchDelay = k.SearchDelay, s.CSlowTimeout = k.CSlowTimeout;
  s.CSlowAmplitude = k.CSlowAmplitude, s.CSlowCycles = k.CSlowCycles;
  s.CFastExtended = k.CFastExtended, s.ElectrodeMode = k.ElectrodeMode;
  s.ExtStimActive = k.ExtStimActive, s.CommonFlag = k.CommonFlag;
  s.ExtStimRangeOn = k.ExtStimRangeOn, s.SelectorPosition = k.SelectorPosition;
  s.VHoldInverted = k.VHoldInverted, s.CcFast = k.CcFast;
  if (!Alt()) s.CcGainIndex = k.CcGainIndex;
  // Up to here only the record has changed; this call sends the mix of defaults and kept values to
  // the amplifier.
  ApplyAllAndRoute();
}

bool ForceVrefX2() { return gForceVrefX2; }
void SetForceVrefX2(bool on) { gForceVrefX2 = on; }

double MuxGain() { return gMuxGain; }
void SetMuxGain(double gain) {
  // A failed measurement (no amplifier answering) must not become a divisor.
  if (gain > 0 && std::isfinite(gain)) gMuxGain = gain;
}

}  // namespace KorvControl
