/*
 * Brings up the AD board and the amplifiers behind it, finds out which version each one is, and
 * sets the shared description and the working state to match. InitializeAmplifier is the main
 * path: it opens the board, then takes one amplifier after another through the response test,
 * clipping test, version read, table load and gain test, with NextAmplifier moving on. D()
 * describes the whole setup, while S() is the working state of the selected amplifier, so the
 * selection has to be right before S() is used. RefreshState carries the option letter from the
 * first to the second. Failures go through SetInitError, and the callers collect them in first
 * (the earliest) and code (the latest).
 */
#include "amplifier/control/Korv4Init.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvSelector.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/YelmEEPROM.h"
#include "base/DateCheck.h"
#include "base/DateTime.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"

namespace Korv4Init {
namespace {

bool gInitialised = false;
// Set by ReadCacheOptions; before that runs, Log writes nothing.
bool gProtocolLog = false;
WaitProc gWait = nullptr;

AmplDescription& D() { return AmplTypes::Description(); }
KorvState& S() { return KorvStorage::WorkingState(); }
bool BoardOpen() { return Boards::State() != 0; }

void Write(const std::string& text) { ServiceHooks::Get().writeString(text.c_str()); }
void LineEnd() { ServiceHooks::Get().writeLn(); }
void Log(const std::string& text) {
  if (!gProtocolLog) return;
  Write(text);
  LineEnd();
}
void Fatal(const char* text) { ServiceHooks::Get().fatalError(text); }
void OkBox(const std::string& text) { ServiceHooks::Get().choice(text.c_str(), "", "", "OK", 3); }

// TellTaleFile takes the last index of the name, not its length, hence the minus one.
bool Exists(const char* name) {
  return TellTaleFile::Exists(name, int32_t(std::strlen(name)) - 1);
}

// Cuts the text to size - 1 characters and terminates it: with size 8, seven characters fit. size
// must be at least 1, since size - 1 would wrap at zero.
void CopyText(char* dst, size_t size, const std::string& text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(dst, text.data(), n);
  dst[n] = 0;
}

// The flag exists in the description and in the working state; setting it here keeps the two in
// step.
void SetMultiAmplifier(bool on) {
  D().MultiAmplifier = on;
  const KorvStorage::WriteLock lock;
  S().MultiAmplifier = on;
}

// The voltage on the test input, with the multiplexer at code and restored afterwards.
double TestVolts(int32_t code) {
  const int32_t saved = S().Mux;
  KorvControl::SetMux(code);
  // The multiplexer command may still sit in the cache, so it is flushed before the ADC is read;
  // otherwise the old input would be measured.
  QUIBCache::Flush();
  const double v = ADInit::ReadAdcVolts(S().AdTest, false);
  KorvControl::SetMux(saved);
  QUIBCache::Flush();
  return v;
}

// Step timing of the "QuibTest.On" log.
struct Timing {
  bool on = false;
  double start = 0, mark = 0;
  void Begin() {
    on = Exists("QuibTest.On");
    if (!on) return;
    Write("KORV-initialization timing:");
    LineEnd();
    start = mark = DateTime::Now();
  }
  void Step(const char* label, bool total = false) {
    // A normal step shows the time since the previous one, a total the time since Begin. mark
    // takes the time from before the printing, so the printing counts towards the next step.
    if (!on) return;
    const double now = DateTime::Now();
    Write(label);
    ServiceHooks::Get().writeEngineering(now - (total ? start : mark), 6, false);
    Write("s");
    LineEnd();
    mark = now;
  }
};

}  // namespace

void InitModule() {
  if (gInitialised) return;
  // Set before the calls, so a module that calls back into this one returns at once.
  gInitialised = true;
  ADInit::InitModule();
  AmplTypes::InitModule();
  KorvStorage::InitModule();
  KorvControl::InitModule();
  Korv4Board::InitModule();
  Korv4State::InitModule();
  Korv4Measure::InitModule();
  YelmEEPROM::InitModule();
  TellTaleFile::InitModule();
  DateTime::InitModule();
  DateCheck::InitModule();
}

// The storage and the defaults are reset before ResetBoardState, which fills the scale and the
// state again on top of them.
void Reset() {
  ResetTables();
  DateCheck::ResetModule();
  Boards::Reset();
  ADMeasure::Reset();
  QUIBCache::Reset();
  YelmEEPROM::Reset();
  AmplTypes::SetDefaults();
  KorvStorage::Reset();
  Korv4Board::InitDebug();
  KorvControl::ClearState();
  Korv4Measure::Reset();
  ResetBoardState();
  // The four values are not used here.
  double t, a, b, s;
  ADInit::GetCorrections(Boards::BoardKind(), t, a, b, s);
}

// The code is the index into the list, so the order of the texts is fixed: 18 gives "timeout" and
// 25 "range error", the value of kRangeError. Code 1 takes its text from the AD board; code 2 and
// codes above 32 get the fallback.
std::string StatusText(uint8_t code) {
  static const char* const kTexts[] = {
      "no error", nullptr, nullptr, "no SCALE file loaded", "no CFAST table loaded",
      "no mux-gain", "mux-gain not OK", "EEPROM-string faulty", "KORV4/n EEPROM-string faulty",
      "serial number conflict", "board version conflict", "version conflict (1)",
      "version conflict (2)", "incorrect version", "unknown version (faulty?)",
      "RAM-block too short", "wrong file length", "wrong file ID", "timeout", "no convergence",
      "cache error", "EEPROM cache error", "AD/DA-board not initialized",
      "AD/DA acquisition error", "error in Korv4Measure", "range error",
      "clipping indicator cannot be cleared", "error while selecting amplifier board",
      "error while activating probe selector", "fatal error in user function", "CRC error",
      "file too old", "not implemented"};
  if (code == 1) {
    char text[256] = {};
    Boards::AppendErrorText(text, int32_t(sizeof text) - 1);
    return text;
  }
  if (code < sizeof kTexts / sizeof kTexts[0] && kTexts[code]) return kTexts[code];
  return "unknow error";
}

// Appends to dst, so the caller can put its own words in front.
void ErrorText(std::string& dst) { dst += StatusText(InitError()); }

// Stands in for the version letter while none has been read, and whenever reading it fails.
char DefaultOptionLetter() {
  switch (D().AdBoardKind) {
    case Boards::kPlix2: return 'T';
    case Boards::kPlix3: return 'X';
    default: return 'C';
  }
}

// On an unknown letter, such as 'V' or 'W', flags keeps its value and the init error is set.
// Callers that do not want that error save the old one and put it back.
bool OptionFlags(char letter, uint16_t& flags) {
  uint16_t f = 0;
  if (letter == 'A') f = 0x0030;
  else if (letter == 'B') f = 0x0032;
  else if (letter == 'C') f = 0x001E;
  else if (letter == 'D') f = 0x003E;
  else if (letter == 'E') f = 0x01FE;
  else if (letter >= 'F' && letter <= 'L') f = 0x03FE;
  else if (letter >= 'M' && letter <= 'O') f = 0x1FFE;
  else if (letter == 'P') f = 0x0031;
  else if (letter >= 'Q' && letter <= 'S') f = 0x3FFE;
  else if (letter == 'T' || letter == 'U' || letter == 'X' || letter == 'Y') f = 0x7FFE;
  else if (letter == 'Z') f = 0x002E;
  else {
    SetInitError(kUnknownVersion);
    return false;
  }
  // Matters for the letters whose flags lack this bit: 'C' goes from 0x001E to 0x005E, while 'E'
  // with 0x01FE has it already.
  if (D().MultiAmplifier && !D().Emulation) f |= 0x0040;
  flags = f;
  return true;
}

// Accepts six serial characters, an option letter and, optionally, the amplifier count '1' to '4'.
// The length is checked first, as the later tests index characters 6 and 7.
uint8_t CheckVersionText(const std::string& text) {
  if (text.size() < 7 || text.size() > 8) return kEepromString;
  const char letter = text[6];
  // Comma and space are refused even if the list of letters contains them.
  if (letter == ',' || letter == ' ' || !std::strchr(D().OptionLetters, letter))
    return kUnknownVersion;
  if (text.size() == 8 && (text[7] < '1' || text[7] > '4')) return kEepromCount;
  return kNoError;
}

// May change letter: an 'E' on a PLIX 2 is reported to the user and becomes 'R', although the
// result is false. Callers that go on regardless therefore work with a letter the board accepts.
bool ValidVersionForAdBoard(char& letter) {
  const char* accepted = nullptr;
  const char* board = nullptr;
  char replacement = 0;
  switch (D().AdBoardKind) {
    case Boards::kPlix2: accepted = "HNRTY", board = "PLIX 2.", replacement = 'R'; break;
    case Boards::kPlix3: accepted = "X", board = "PLIX 3.", replacement = 'X'; break;
    default: Fatal("Korv4Init.ValidVersionForAdBoard() - unknown AD-board."); return false;
  }
  // The zero test is needed because strchr also finds the terminating zero of the list.
  if (letter != 0 && std::strchr(accepted, letter)) return true;
  // Built before the letter is replaced, so the message shows the one that was found.
  const std::string text =
      std::string("Incorrect Version \"") + letter + "\" for the " + board;
  letter = replacement;
  OkBox(text);
  return false;
}

const char* VersionFileName() {
  switch (D().AdBoardKind) {
    case Boards::kPlix2: return "Korv5USBVersion.On";
    case Boards::kPlix3: return "Korv5USB3Version.On";
    default: return "Korv4Version.On";
  }
}

// True means that the file exists, even if it is empty. It then takes the place of the EEPROM
// text.
bool VersionFromOptionFile(std::string& dst) {
  dst.clear();
  const char* name = VersionFileName();
  if (!Exists(name)) return false;
  char text[64] = {};
  TellTaleFile::ReadText(name, int32_t(std::strlen(name)) - 1, text, 15);
  dst = text;
  // An 'x' as ninth character turns on emulation and is cut off: "123456T2x" gives "123456T2",
  // which passes CheckVersionText.
  if (dst.size() > 8 && dst[8] == 'x') {
    D().Emulation = 1;
    dst.resize(8);
  }
  Log("FileVersion: \"" + dst + "\"");
  return true;
}

// With a version file nothing is measured: the option letter decides, 'E' and later meaning an
// EEPROM. Otherwise two test voltages must fit: 4 to 6 V in magnitude at multiplexer code 1, and
// below 1 V at code 5.
bool EepromDetected() {
  std::string text;
  if (Exists(VersionFileName())) {
    char buf[64] = {};
    TellTaleFile::ReadText(VersionFileName(), int32_t(std::strlen(VersionFileName())) - 1, buf,
                           15);
    return std::strlen(buf) > 6 && buf[6] >= 'E';
  }
  const double v = std::fabs(TestVolts(1));
  if (gProtocolLog) {
    Write("CSEEPROM: ");
    ServiceHooks::Get().writeEngineering(v, 9, false);
    Write("V");
    LineEnd();
  }
  if (v < 4 || v > 6) return false;
  return std::fabs(TestVolts(5)) < 1;
}

// present tells whether a chip answered, the result also whether its text is well formed. An
// erased chip thus gives present true, an empty text and the result false.
bool ReadEepromVersion(std::string& dst, bool& present, bool slow) {
  YelmEEPROM::Reset();
  char text[16] = {};
  present = Korv4EEPROM::ReadVersionString(text, int32_t(sizeof text) - 1, slow);
  dst = text;
  return present && CheckVersionText(dst) == kNoError;
}

// Takes the text from the version file or else from the EEPROM, splits it into serial, letter and
// amplifier count, and updates the counts in the description. On failure the init error says why.
bool ReadVersionString(std::string& dst, char& letter, bool& present) {
  AmplDescription& d = D();
  dst.clear();
  letter = 0;
  present = false;
  // Must come before the EEPROM read, which takes its chip-select mode from this field.
  d.CsEeprom = EepromDetected();
  std::string text;
  const bool found = VersionFromOptionFile(text);
  if (!found) {
    ReadEepromVersion(text, present, false);
    if (text.empty() && !present) {
      // Translates the EEPROM's own error codes into init errors: 1 becomes 18 (timeout), 2
      // becomes 21 (EEPROM cache error). Codes beyond the list become kUnknownError.
      static const uint8_t kMapped[] = {0, 18, 21, 22, 23};
      const uint8_t e = YelmEEPROM::ErrorCode();
      SetInitError(e < sizeof kMapped ? kMapped[e] : uint8_t(kUnknownError));
      return false;
    }
  }
  // An empty file or an erased chip is no error: the default letter is used and the amplifier
  // counts stay as they were.
  if (text.empty()) {
    letter = DefaultOptionLetter();
    return true;
  }
  if (const uint8_t code = CheckVersionText(text)) {
    SetInitError(code);
    return false;
  }
  // Without an eighth character the unit has one amplifier; "123456T3" gives three.
  const int32_t count = text.size() == 8 ? text[7] - '0' : 1;
  // The text describes the unit that is selected now, so the other unit's count is left alone and
  // the total is formed anew.
  if (d.SecondUnitSelected) {
    d.Unit2Count = count;
    d.Unit2Option = count == 4;
  } else {
    d.Unit1Count = count;
    d.Unit1Option = count == 4;
  }
  d.AmplifierCount = d.Unit1Count + d.Unit2Count;
  SetMultiAmplifier(d.AmplifierCount >= 2);
  {
    const KorvStorage::WriteLock lock;
    S().AmplifierCountCopy = int16_t(d.AmplifierCount);
  }
  letter = text[6];
  // Text from a file counts as present from letter 'C' on; text from the chip does so always.
  present = found ? letter >= 'C' : true;
  dst = text.substr(0, 6);
  // The result is ignored on purpose of going on: what matters is that letter may have been
  // replaced.
  ValidVersionForAdBoard(letter);
  return true;
}

void ReadVersion(uint16_t& flags, std::string& serial, bool& present) {
  AmplDescription& d = D();
  serial.clear();
  present = false;
  // With neither file nor EEPROM the flags are left untouched and no error is set; GetVersion
  // judges the case from present.
  if (!Exists(VersionFileName()) && !EepromDetected()) {
    d.OptionLetter = DefaultOptionLetter();
    return;
  }
  Korv4Board::Reset();
  char letter = 0;
  std::string text;
  if (ReadVersionString(text, letter, present) && present) {
    serial = text;
    d.OptionLetter = letter;
    Log("read:     \"" + serial + "\", \"" + std::string(1, letter) + "\"");
  } else {
    d.OptionLetter = DefaultOptionLetter();
    Log(std::string("failed - ") + (present ? " TRUE" : "FALSE") + " \"" + text + "\"");
  }
  // OptionFlags may overwrite an error set while reading the version; the earlier one is restored,
  // as it names the cause.
  const uint8_t saved = InitError();
  if (!OptionFlags(d.OptionLetter, flags)) SetInitError(saved);
}

// Reads the version of the selected amplifier into the description and checks that letter and
// serial go together. Without an open board it returns true and changes nothing.
bool GetVersion() {
  if (!BoardOpen()) return true;
  AmplDescription& d = D();
  SetInitError(0);
  std::string serial;
  bool present = false;
  ReadVersion(d.OptionBits, serial, present);
  CopyText(d.CurrentSerial, sizeof d.CurrentSerial, serial);
  const char c = d.OptionLetter;
  if (c < 'A' || c > 'Z' || c == 'V' || c == 'W') {
    SetInitError(kUnknownVersion);
  } else if (c != 'A' && c != 'B' && c != 'P') {
    if (present)
      CopyText(KorvStorage::WorkingScale().Serial, 8, serial);
    else
      SetInitError(kVersionConflict1);
  }
  {
    const KorvStorage::WriteLock lock;
    S().UnitOption = KorvControl::UnitOptionOfSelected();
  }
  return InitError() == 0;
}

// letter comes back as zero on each path. For PLIX 3 the call succeeds with an empty dst.
bool ReadInterfaceVersion(std::string& dst, char& letter, bool second, bool showError) {
  (void)showError;
  dst.clear();
  letter = 0;
  switch (D().AdBoardKind) {
    case Boards::kPlix2: {
      const std::string text = PLIX2Access::GetDeviceText(second ? 2 : 1);
      // The version sits in characters 6 and 7; a shorter text carries none.
      if (text.size() < 8) return false;
      dst = text.substr(0, 7);
      // Turns a digit into a letter: '0' becomes 'A' and '3' becomes 'D'. It replaces the
      // character at index 6, so the result has seven characters.
      dst[6] = char(text[7] + 17);
      return true;
    }
    case Boards::kPlix3: return true;
    default: return false;
  }
}

// Sends +1 V and -1 V through multiplexer code 10 and takes half the difference, so an offset
// drops out: readings of 1.05 and -0.95 V give 1.0. The stimulus is returned to 0 V and the
// multiplexer is left at code 5, not at its former setting. The result has no sign, so an inverted
// path passes too.
double MuxGain() {
  KorvControl::SetMux(10);
  QUIBCache::Flush();
  const int32_t da = S().StimDa, ad = S().AdTest;
  ADInit::SetDacVolts(da, 1.0, false);
  const double high = ADInit::ReadAdcVolts(ad, false);
  ADInit::SetDacVolts(da, -1.0, false);
  const double low = ADInit::ReadAdcVolts(ad, false);
  ADInit::SetDacVolts(da, 0.0, false);
  const double gain = (high - low) / 2.0;
  KorvControl::SetMuxGain(std::fabs(gain));
  KorvControl::SetMux(5);
  QUIBCache::Flush();
  if (gProtocolLog) {
    Write("MuxGain:  ");
    ServiceHooks::Get().writeEngineering(gain, 9, false);
    LineEnd();
  }
  return std::fabs(gain);
}

// A tighter test than the 0.1 of CheckResponding, which just asks whether there is any signal
// path.
bool MuxGainOk() {
  const double g = MuxGain();
  return g >= 0.8 && g <= 1.2;
}

// With no stimulus and gain range and step at 0, the amplifier has no reason to clip. If the first
// look still shows clipping, a second one 50 ms later decides.
bool ClippingClears() {
  ADInit::SetDacVolts(S().StimDa, 0.0, false);
  KorvControl::SetGainRange(0);
  KorvControl::SetGainStep(0);
  Wait(0.05);
  if (!KorvControl::IsClipping()) return true;
  Wait(0.05);
  return !KorvControl::IsClipping();
}

// Tells whether the selected amplifier passes a test signal and whether its EEPROM fits the option
// letter. It may change the letter and the multi-amplifier flag in the description on the way.
bool CheckResponding() {
  AmplDescription& d = D();
  {
    const KorvStorage::WriteLock lock;
    S().UnitOption = 1;
  }
  const bool detected = EepromDetected();
  if (detected)
    d.OptionLetter = DefaultOptionLetter();
  else
    d.CsEeprom = 0;
  // Brings the letter just chosen into the working state before the gain is measured.
  RefreshState();
  bool ok = MuxGain() >= 0.1;
  // For letters before 'E' a silent amplifier is tried once more in multi-amplifier mode; if that
  // does not help, the flag is taken back.
  if (!ok && d.OptionLetter < 'E') {
    SetMultiAmplifier(true);
    RefreshState();
    ok = MuxGain() >= 0.1;
    if (!ok) d.MultiAmplifier = 0;
  }
  // Copies the final flag into the working state as well, since the line above clears it in the
  // description only.
  SetMultiAmplifier(d.MultiAmplifier != 0);
  RefreshState();
  // Letters after 'D' need a detected EEPROM, the others must have none; a mismatch counts as not
  // responding even if the gain was fine.
  const bool result = d.OptionLetter > 'D' ? ok && detected : ok && !detected;
  if (result)
    KorvControl::SelectAmplifier(S().AmplifierNumber);
  else
    SetInitError(kNoMuxGain);
  return result;
}

void ReadCacheOptions() {
  // QuibCache.Off is ignored when QuibCache.On exists too.
  const bool off = Exists("QuibCache.Off") && !Exists("QuibCache.On");
  QUIBCache::SetMode(!off, Exists("KorvWriteCache.On"));
  gProtocolLog = Exists("KorvProtocol.On");
  D().QuadroSwitch = Exists("KorvQuadro.On");
}

// Opens the AD board for the amplifier and brings the hardware to the working state. The serial is
// cleared just for the unit that holds the selected amplifier, so the other unit keeps its own.
bool InitializeBoard(int32_t model, uint8_t boardKind, bool probeMorx) {
  AmplDescription& d = D();
  Korv4Board::SetHardwareOutput(true);
  SetInitError(0);
  d.SampleInterval = 5e-6;
  d.CurrentSerial[0] = d.Unit1Number[0] = d.Unit2Number[0] = 0;
  const int32_t a = S().AmplifierNumber;
  if (KorvControl::UnitLocalIndex(a) == a)
    d.Unit1Serial[0] = 0;
  else
    d.Unit2Serial[0] = 0;
  // Read before the board is opened, so that the cache mode and the log setting already hold
  // during the opening.
  ReadCacheOptions();
  if (!ADInit::InitializeBoard(model, boardKind, probeMorx)) {
    SetInitError(kBoardError);
    return false;
  }
  ApplyStateQuiet();
  // A unit has up to four boards. Each is addressed in turn to set test mode 0, and the address
  // then goes back to the selected amplifier.
  const int32_t boards = d.Unit2Count > 0 ? 8 : 4;
  for (int32_t b = 0; b < boards; ++b) {
    KorvControl::AddressBoard(b);
    KorvControl::SetTestMode(0);
  }
  KorvControl::AddressBoard(S().AmplifierNumber);
  return true;
}

// Without probes there is nothing to do and the result is true. The position is noted before the
// selectors are read, so it can be set again if keepPosition is given; otherwise position 1 is
// selected.
bool ActivateProbeSelector(std::string& msg, bool keepPosition) {
  AmplDescription& d = D();
  if (d.ProbeCount <= 0) return true;
  const int32_t position = S().SelectorPosition;
  char text[256] = {};
  const bool ok = KorvSelector::ReadSelectors(text, int32_t(sizeof text) - 1);
  if (ok)
    d.TablesFromDisk = 1;
  else
    msg = "KORV4 initialization failed: " + std::string(text);
  SetSelectorPatterns();
  KorvControl::SelectProbe(keepPosition ? position : 1);
  return ok;
}

// Moves index to the next amplifier and selects it; false ends the loop in InitializeAmplifier.
// When the known amplifiers are used up, it tries once whether a second unit answers.
bool NextAmplifier(std::string& msg, uint8_t& first, uint8_t& code, int32_t& index,
                   bool allowSecondUnit) {
  AmplDescription& d = D();
  ++index;
  if (index >= 8) return false;
  bool provisional = false;
  if (index >= d.AmplifierCount) {
    // A second unit needs an AD board of kind 2 or higher, with more than 8 ADC channels or the
    // quadro switch.
    if (d.AdBoardKind < 2 || (Boards::AdcCount() <= 8 && !d.QuadroSwitch)) {
      d.Unit2Count = 0;
      return false;
    }
    if (!allowSecondUnit || d.Unit2Count > 0) return false;
    // Counts the second unit in for the moment, so that index lies inside AmplifierCount during
    // the selection. With one known amplifier, index 1 is then the first of the second unit.
    d.Unit2Count = 1;
    d.Unit2VersionPending = d.AdBoardKind == 2;
    d.AmplifierCount += 1;
    provisional = true;
  }
  KorvControl::SelectAmplifier(index);
  RefreshState();
  // The selection is verified by reading back the number.
  if (S().AmplifierNumber == index) {
    ApplyStateQuiet();
    bool ok = true;
    if (provisional) {
      // The provisional count is removed before the test and restored only if the unit answers.
      d.Unit2Count = 0;
      d.AmplifierCount -= 1;
      ok = CheckResponding();
      if (ok) {
        // The unit answers: its own amplifier count follows from its version string.
        d.Unit2Count = 1;
        d.AmplifierCount += 1;
      }
    }
    if (ok) return true;
    // An absent second unit is not reported: first, code and msg stay as they are, and amplifier 0
    // is selected again. Its number is still taken from the interface if that has one.
    d.Unit2Count = 0;
    d.Unit2VersionPending = 0;
    KorvControl::SelectAmplifier(0);
    std::string text;
    char letter = 0;
    if (ReadInterfaceVersion(text, letter, true, false))
      CopyText(d.Unit2Number, sizeof d.Unit2Number, text);
    return false;
  }
  if (provisional) {
    d.Unit2Count = 0;
    d.AmplifierCount -= 1;
  }
  // A refused selection, in contrast, is an error. msg is written only for the first error, so it
  // keeps naming the earliest cause.
  SetInitError(code = kSelectBoard);
  if (first == 0) {
    first = kSelectBoard;
    msg = "KORV4 malfunction: amplifier board cannot be selected.";
  }
  return false;
}

// Runs the whole start-up and returns code, 0 for success. A missing mux gain or a stuck clipping
// indicator is noted and the sequence goes on, while a failed board, selector or version read ends
// it.
uint8_t InitializeAmplifier(std::string& msg, uint8_t& first, uint8_t& code, int32_t model,
                            bool keep, bool secondUnitAllowed, bool probeMorx, bool loadTables,
                            LoadProc loadScale, LoadProc loadCFast) {
  AmplDescription& d = D();
  const bool wasOpen = BoardOpen();
  ADInit::SetModel(model, 3);
  KorvControl::SetSpecialAdc(true);
  // A board that was closed gets two seconds before it is used.
  if (!wasOpen) Wait(2.0);
  first = code = 0;
  // When keeping, just the current amplifier is set up again and the counts stay. Otherwise the
  // search starts from amplifier 0 with one unit of one amplifier, and NextAmplifier extends it.
  const bool keepAll = d.BoardBase != 0 || keep;
  int32_t start = 0;
  if (keepAll) {
    start = S().AmplifierNumber;
    RefreshState();
  } else {
    d.Unit1Count = 1;
    d.Unit2Count = 0;
    d.AmplifierCount = 1;
    d.SecondUnitSelected = 0;
    d.SecondUnitAllowed = secondUnitAllowed;
    d.Unit1Number[0] = d.Unit2Number[0] = 0;
  }
  KorvControl::SelectAmplifier(start);
  ResetBoardState();
  msg = "KORV4 initialized.";
  Timing timing;
  timing.Begin();
  if (!InitializeBoard(d.Type, d.AdBoardKind, probeMorx && d.BoardBase == 0)) {
    code = InitError();
    msg = "KORV4 initialization failed: ";
    ErrorText(msg);
    ResetState();
    return code;
  }
  timing.Step("          init AD-board: ");
  if (!ActivateProbeSelector(msg, keepAll)) {
    code = kSelector;
    return kSelector;
  }
  int32_t index = start;
  for (;;) {
    Wait(1.0);
    // Equal to index for amplifiers of the first unit, which is how the serial is assigned further
    // down.
    const int32_t local = KorvControl::UnitLocalIndex(index);
    if (!CheckResponding()) {
      code = InitError();
      if (first == 0) {
        first = code;
        msg = std::string("KORV4 NOT responding! Please, check ") + " power and connections.";
      }
    }
    timing.Step("               mux gain: ");
    Wait(0.1);
    if (!ClippingClears()) {
      SetInitError(code = kClipping);
      if (first == 0) {
        first = kClipping;
        msg = "KORV4 clipping indicator cannot be cleared.";
      }
    }
    timing.Step("          test clipping: ");
    // The version read can raise AmplifierCount, so it has to come before NextAmplifier compares
    // index with it.
    if (!GetVersion()) {
      code = InitError();
      msg = "KORV4: Error reading board version - ";
      if (InitError() == kVersionConflict1)
        msg = "Cannot read from KORV4! Please, check power and connections.";
      else if (InitError() == kUnknownVersion)
        msg += " unknown version";
      else if (InitError() == kEepromString)
        msg += " version string faulty";
      else
        msg += " unknown error";
      ResetState();
      return code;
    }
    timing.Step("             GetVersion: ");
    ScaleFileName(ScaleName(), kNameHigh, false);
    CFastFileName(CFastName(), kNameHigh, ScaleName(), false);
    // Tables are loaded only while code is 0. This loop does not clear code between amplifiers, so
    // an earlier error also stops the loading for later ones.
    if (loadTables && code == 0 && BoardOpen()) {
      // LoadTables works on a plain character buffer, so the message is copied out and back.
      char text[kMsgHigh + 1] = {};
      CopyText(text, sizeof text, msg);
      LoadTables(text, first, code, loadScale, loadCFast);
      msg = text;
    }
    ApplyStateQuiet();
    Wait(1.0);
    // Measured again, now with the state applied, and against the tighter limits.
    if (!MuxGainOk()) {
      SetInitError(code = kMuxGainBad);
      if (first == 0) {
        first = kMuxGainBad;
        msg = "KORV4 malfunction: Mux-gain is unreasonable.";
      }
    }
    Wait(0.1);
    char* serial = local == index ? d.Unit1Serial : d.Unit2Serial;
    // Only an empty field is filled, so the serial of a unit is the one read from its first
    // amplifier.
    if (!serial[0]) CopyText(serial, 16, d.CurrentSerial);
    timing.Step("          init hardware: ");
    if (!keepAll) {
      char text[kMsgHigh + 1] = {};
      CopyText(text, sizeof text, msg);
      LoadProbeTables(text, first, code, loadTables, loadScale, loadCFast);
      msg = text;
      if (NextAmplifier(msg, first, code, index, secondUnitAllowed)) continue;
    }
    // Leaves the amplifier selected with which the call began, or 0 after a full search.
    KorvControl::SelectAmplifier(start);
    timing.Step("                  total: ", true);
    return code;
  }
}

uint8_t InitializeAndReport(std::string& msg, uint8_t& first, uint8_t& code, int32_t model,
                            bool keep, bool secondUnitAllowed, bool loadTables,
                            LoadProc loadScale, LoadProc loadCFast) {
  InitializeAmplifier(msg, first, code, model, keep, secondUnitAllowed, true, loadTables,
                      loadScale, loadCFast);
  ReplaceAmplType(msg);
  const AmplDescription& d = D();
  // Passes false for setCounts, as the counts were just read from the hardware. The call ends by
  // clearing the init error, so code, not InitError, carries the outcome.
  ApplyAmplifierConfiguration(false, d.OptionLetter, d.Unit1Count, d.Unit2Count);
  return code;
}

// Opens the AD board on its own and, if an amplifier with an EEPROM is attached, runs a full
// start-up without tables to learn the serial numbers. Afterwards the type is set to model again.
bool InitializeInterface(int32_t model, uint8_t boardKind, bool secondUnitAllowed) {
  AmplDescription& d = D();
  d.OptionLetter = 0;
  d.Unit1Number[0] = d.Unit2Number[0] = 0;
  bool twoUnits = d.AdBoardKind >= 2;
  bool result = false;
  if (ADInit::InitializeBoard(model, boardKind, true)) {
    result = true;
    KorvControl::SetSpecialAdc(true);
    uint8_t type = 0;
    if (d.AdBoardKind == Boards::kPlix2)
      type = AmplDefs::kKorv5Usb;
    else if (d.AdBoardKind == Boards::kPlix3)
      type = AmplDefs::kKorv5Usb3;
    else
      Fatal("Korv4Init.InitializeInterface() - unknown AD-board.");
    d.Type = type;
    {
      const KorvStorage::WriteLock lock;
      S().TypeCode = type;
    }
    d.OptionLetter = DefaultOptionLetter();
    RefreshState();
    // EepromDetected has to reach the hardware, so output is switched on for the test and then
    // returned to its former setting.
    const bool output = Korv4Board::HardwareOutput();
    Korv4Board::SetHardwareOutput(true);
    const bool attached = EepromDetected();
    Korv4Board::SetHardwareOutput(output);
    if (attached) {
      std::string msg;
      uint8_t first = 0, code = 0;
      result = InitializeAmplifier(msg, first, code, type, false, secondUnitAllowed, false,
                                   false, nullptr, nullptr) == 0;
      if (result) {
        // The numbers came from the amplifiers, so the interface need not be asked.
        twoUnits = false;
        CopyText(d.Unit1Number, sizeof d.Unit1Number, d.Unit1Serial);
        if (d.Unit2Serial[0]) CopyText(d.Unit2Number, sizeof d.Unit2Number, d.Unit2Serial);
      } else {
        // A failed amplifier start-up does not make the interface unusable; the bare AD board is
        // opened again and decides the result.
        result = ADInit::InitializeBoard(model, boardKind, true);
      }
    }
  }
  d.Type = uint8_t(model);
  {
    const KorvStorage::WriteLock lock;
    S().TypeCode = uint8_t(model);
  }
  SetMultiAmplifier(false);
  if (twoUnits) {
    std::string text;
    char letter = 0;
    if (ReadInterfaceVersion(text, letter, false, true)) {
      CopyText(d.Unit1Number, sizeof d.Unit1Number, text);
      if (ReadInterfaceVersion(text, letter, true, true))
        CopyText(d.Unit2Number, sizeof d.Unit2Number, text);
    }
    // letter is zero here, and ReplaceAmplType takes a zero letter as the sign to derive the type
    // from the AD board.
    d.OptionLetter = letter;
  }
  QUIBCache::Flush();
  return result;
}

// Applies the description to all amplifiers. With setCounts and a non-zero letter, it first takes
// over letter and counts, with at least one amplifier in unit 1; otherwise it works with what is
// there.
void ApplyAmplifierConfiguration(bool setCounts, char letter, int32_t unit1Count,
                                 int32_t unit2Count) {
  AmplDescription& d = D();
  const int32_t remembered = S().AmplifierNumber;
  if (setCounts && letter != 0) {
    unit1Count = std::max(unit1Count, 1);
    d.OptionLetter = letter;
    d.Unit1Count = unit1Count;
    d.Unit2Count = std::max(unit2Count, 0);
    d.Unit1Option = unit1Count == 4;
    d.Unit2Option = unit2Count == 4;
    d.AmplifierCount = d.Unit1Count + d.Unit2Count;
    d.MultiAmplifier = d.AmplifierCount >= 2;
    {
      const KorvStorage::WriteLock lock;
      S().UnitOption = KorvControl::UnitOptionOfSelected();
    }
    std::string file;
    // A version file with at least six characters overrides the serial.
    if (VersionFromOptionFile(file) && file.size() >= 6) {
      CopyText(d.CurrentSerial, sizeof d.CurrentSerial, file.substr(0, 6));
      CopyText(KorvStorage::WorkingScale().Serial, 8, file.substr(0, 6));
    }
  }
  if (!BoardOpen()) {
    if (d.Unit2Count > 0) {
      Boards::SetKindDefaults(Boards::BoardKind());
      Boards::SetSecondUnitSerial(true);
      SetMultiAmplifier(d.AmplifierCount >= 2);
      d.Unit2VersionPending = d.AdBoardKind == 2;
    }
    ADInit::SetInitParameters();
  }
  uint16_t flags = 0;
  char forced = 0;
  // Korv4CCHigh.On forces 'Z' ahead of the letter passed in. Without the file and without
  // setCounts nothing is forced and the option stays.
  if (Exists("Korv4CCHigh.On") && OptionFlags('Z', flags))
    forced = 'Z';
  else if (setCounts)
    forced = letter;
  if (forced != 0) {
    const uint8_t saved = InitError();
    if (OptionFlags(forced, flags)) {
      d.OptionBits = flags;
      d.OptionLetter = forced;
    } else {
      SetInitError(saved);
    }
    // The same three letters that GetVersion accepts without a serial.
    if (forced == 'A' || forced == 'B' || forced == 'P') {
      d.CurrentSerial[0] = 0;
      KorvStorage::WorkingScale().Serial[0] = 0;
    }
    for (int32_t i = 0; i < d.AmplifierCount; ++i) {
      // SetOption writes to the selected amplifier's state, so it is called before the selection
      // changes and again for the newly selected one.
      SetOption(d.OptionBits, d.OptionLetter);
      KorvControl::SelectAmplifier(i);
      SetOption(d.OptionBits, d.OptionLetter);
      if (!BoardOpen()) KorvControl::ApplyAllAndRoute();
      if (forced == 'Z') KorvControl::SetCcRange(1, false);
    }
  }
  if (d.MultiAmplifier && d.Type == AmplDefs::kKorv4 && !d.HasMorx7) d.DigOutLast = 7;
  for (int32_t i = 0; i < d.AmplifierCount; ++i) {
    KorvControl::ApplyDescription();
    KorvControl::SelectAmplifier(i);
    KorvControl::ResetKeepingMeasured();
    const KorvStorage::WriteLock lock;
    MeasureSettings& m = KorvStorage::WorkingMeasure();
    // Without an internal voltage monitor the channel is set to -2 instead of an ADC input.
    m.MonitorChannelCC = S().HasInternalVmon ? S().AdVoltage : -2;
    m.MonitorChannelVC = m.MonitorChannel = S().AdCurrent;
  }
  if (d.AmplifierCount > 1) KorvControl::SelectAmplifier(remembered);
  if (!BoardOpen()) {
    std::string msg;
    ActivateProbeSelector(msg, false);
  }
  KorvControl::ResetRoutes();
  // Errors left over from forcing options or from the selector do not remain.
  SetInitError(0);
  YelmEEPROM::Reset();
}

void ReleaseHardware() {
  AmplDescription& d = D();
  if (d.ScaleLoaded) {
    // Counts down, so amplifier 0 is the one left selected. Clearing ScaleLoaded makes a second
    // call skip this part.
    for (int32_t i = d.AmplifierCount - 1; i >= 0; --i) {
      KorvControl::SelectAmplifier(i);
      KorvControl::SetMode(1);
    }
    d.ScaleLoaded = 0;
  }
  // Sends the commands still in the cache while the board is open.
  QUIBCache::Flush();
  ADInit::CloseBoard();
}

// Puts the real type name in place of "KORV4" in the message, at its first occurrence only; for
// type kKorv4 the text stays as it is.
void ReplaceAmplType(std::string& msg) {
  AmplDescription& d = D();
  if (d.OptionLetter == 0) {
    if (d.AdBoardKind == Boards::kPlix2)
      d.Type = AmplDefs::kKorv5Usb;
    else if (d.AdBoardKind == Boards::kPlix3)
      d.Type = AmplDefs::kKorv5Usb3;
    else
      return Fatal("Korv4Init.ReplaceAmplType() - unknown AD-board.");
    AmplTypes::TypeName(d.Type, d.TypeName, int32_t(sizeof d.TypeName) - 1);
  }
  if (d.Type == AmplDefs::kKorv4) return;
  const size_t at = msg.find("KORV4");
  if (at != std::string::npos) msg.replace(at, 5, d.TypeName);
}

void SetOption(uint16_t flags, char letter) {
  D().OptionBits = flags;
  D().OptionLetter = letter;
  KorvControl::ApplyDescription();
  RefreshState();
}

// The letter is copied first, since DeriveType gets the working state that holds it.
void RefreshState() {
  const KorvStorage::WriteLock lock;
  S().OptionLetter = D().OptionLetter;
  KorvControl::DeriveType(S());
}

// Switches the timed range change off while the full state is sent, then restores the setting.
void ApplyStateQuiet() {
  AmplDescription& d = D();
  const uint8_t timed = d.TimedRangeSwitch;
  d.TimedRangeSwitch = 0;
  KorvControl::ApplyAllAndRoute();
  d.TimedRangeSwitch = timed;
}

void ResetBoardState() {
  Korv4State::DefaultScale();
  KorvControl::ReinitState();
}

// Unlike ResetBoardState this also sends the default state to the amplifier.
void ResetState() {
  ResetBoardState();
  KorvControl::ApplyAllAndRoute();
}

void SetWaitProc(WaitProc proc) { gWait = proc; }
// A procedure that has been set replaces the cache flush as well as the wait; setting null brings
// both back.
void Wait(double seconds) {
  if (gWait)
    gWait(seconds);
  else
    QUIBCache::FlushAndWait(seconds);
}

}  // namespace Korv4Init
