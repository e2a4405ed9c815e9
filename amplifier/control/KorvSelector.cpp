/*
 * Builds the 16-bit words that drive the probe selector and reads its identification text. Bits 0
 * to 5 repeat the current digital outputs, bit 6 marks an EEPROM word, bit 7 a DAC word, bits 8 to
 * 11 carry the data, and bits 12 and 13 the board or the DAC nibble number. Every word goes out
 * through Write, which obeys the hardware output switch. ReadSelectors runs over all amplifiers
 * and settles the probe count that SetPosition and LogWord depend on.
 */
#include "amplifier/control/KorvSelector.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/YelmEEPROM.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "interfaces/QUIBCache.h"

namespace KorvSelector {

namespace {
// These record what was last requested. They are set before Write, so they change even while the
// hardware output is closed.
int32_t gPosition = 0;
int32_t gBoard = 0;
int32_t gDac = 0;
bool gEeprom = false;
bool gLog = false;
bool gInitialised = false;

constexpr const char* kOptionFile = "KorvSelector.On";

KorvState& S() { return KorvStorage::WorkingState(); }
AmplDescription& Desc() { return AmplTypes::Description(); }

// The six low bits belong to the user's digital outputs; each selector word has to repeat them or
// it would switch those lines.
uint16_t Kept() { return uint16_t(Boards::DigitalOutWord() & 0x3F); }

// The board takes no single word while a run holds it. The test pulse's run is stopped for
// the word (the pulse starts again with its next cycle), so the selector always stands where
// the core says; a series' run refuses probe switches before they get here.
void Write(uint16_t word) {
  if (!Korv4Board::HardwareOutput()) return;
  if (Boards::State() > Boards::kIdle) {
    const AmplInit::Hooks hooks = AmplInit::CurrentHooks();
    if (hooks.stopTestPulse) hooks.stopTestPulse();
  }
  QUIBCache::WriteDigitalOut(S().SelectorPort, word);
}

// The word is logged even when Write held it back because the hardware output is closed.
void Send(uint16_t word, int32_t value) {
  Write(word);
  if (Korv4Board::DebugLog()) LogWord(word, value);
}

void Line(const char* text) {
  ServiceHooks::Get().writeString(text);
  ServiceHooks::Get().writeLn();
}

// high is the last index of the buffer, so at most high characters and the terminator are written.
// A null buffer or a negative high drops the message.
void SetMsg(char* msg, int32_t high, const std::string& text) {
  if (msg && high >= 0) std::snprintf(msg, size_t(high) + 1, "%s", text.c_str());
}

// The second character is looked at only if the first is a digit, so a text that ends early is not
// read past its end. On failure value stays unchanged.
bool TwoDigits(const char* t, int32_t& value) {
  if (!std::isdigit(uint8_t(t[0])) || !std::isdigit(uint8_t(t[1]))) return false;
  value = (t[0] - '0') * 10 + (t[1] - '0');
  return true;
}
}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  YelmEEPROM::InitModule();
}

void SetProbe(int32_t position) {
  const int32_t index = KorvStorage::ProbeIndex(position);
  const int32_t board = S().AmplifierNumber;
  // With index 2, board 1 and kept bits 0x05 the word is 0x1205, which LogWord shows as position
  // 3, board 2. The masks leave four bits for the index and two for the board.
  const uint16_t word =
      uint16_t(((index << 8) & 0xFFF) | Kept() | ((board << 12) & 0x3FFF));
  gPosition = index;
  gBoard = board;
  Write(word);
  if (gLog) {
    char text[80];
    std::snprintf(text, sizeof text, " ProbeSelector: board = %d, position = %d", int(board),
                  int(index));
    Line(text);
  }
  if (Korv4Board::DebugLog()) LogWord(word, 0);
}

void SetPosition(int32_t position) {
  // A probe count of 0 rejects every position, so nothing is switched without a selector.
  if (position < 1 || position > Desc().ProbeCount) return;
  KorvStorage::SwitchProbe(position);
  SetProbe(position);
}

void SetEepromLine(bool level) {
  gEeprom = level;
  uint16_t word = uint16_t(Kept() | 0x40 | ((S().AmplifierNumber << 12) & 0x3FFF));
  // Bit 11 carries the line level. It lies in the data bits, which is why bit 6 must mark the word
  // as an EEPROM word.
  if (level) word |= 0x800;
  Send(word, 0);
}

void ClampHolding(double& volts) { volts = std::clamp(volts, -2.047, 2.048); }

void SetDac(double v) {
  if (S().SelectorPosition == 0) return;
  const ScaleRecord& sc = KorvStorage::WorkingScale();
  const double scale = sc.HoldingDacScale;
  // 2048 is the code for no offset and stays in force if the scale is zero or not finite.
  double e = 2048;
  if (scale != 0 && std::isfinite(scale))
    e = std::round((S().VOffset + sc.HoldingDacZero / scale +
                    sc.HoldingOffset[std::clamp<int32_t>(S().GainRange, 0, 2)]) *
                   scale);
  if (!std::isfinite(e)) e = 2048;
  if (!std::isfinite(v)) v = 0;
  // One volt is 10240 codes, counted downwards from 2048. For v = 0.05 and e = 2148, x is about
  // 0.0598 and the code 2048 - 612 = 1436, or 0x59C.
  double x = v + (e - 2048) / 10240;
  ClampHolding(x);
  // The DAC takes 12 bits; a code outside them would wrap into the neighbouring nibbles.
  const int32_t code = int32_t(std::clamp(std::lround(2048 - x * 10240), 0L, 4095L));
  gDac = code;
  // Lowest nibble first, with its number in bits 12 and 13. With no kept bits, 0x59C goes out as
  // 0xC80, 0x1980 and 0x2580, followed by the closing word 0x3080.
  for (int32_t i = 0; i < 3; ++i)
    Send(uint16_t(Kept() | 0x80 | (((code >> (4 * i)) & 0xF) << 8) | (i << 12)), code);
  const uint16_t load = uint16_t(Kept() | 0x3080);
  Write(load);
  // The value logged with this word is the offset code e, not the DAC code logged with the three
  // nibbles.
  if (Korv4Board::DebugLog()) LogWord(load, int32_t(e));
}

void FollowHolding(double volts) { SetDac(volts); }

// Starts from the description's counts, which stay in force on any failure. An option file
// replaces the EEPROM and turns logging on, even with no board open; with neither file nor board
// the call succeeds with those counts.
bool ReadIdentification(int32_t& blocks, int32_t& probes, char* msg, int32_t high) {
  gLog = false;
  blocks = Desc().AmplifierCount;
  probes = Desc().ProbeCount;
  char text[128] = {};
  if (TellTaleFile::Exists(kOptionFile, int32_t(std::strlen(kOptionFile)) - 1)) {
    TellTaleFile::ReadText(kOptionFile, int32_t(std::strlen(kOptionFile)) - 1, text, 127);
    gLog = true;
  } else {
    if (Boards::State() == 0) return true;
    if (!YelmEEPROM::ReadText(text, 127, SetEepromLine, 3, 16, 8)) {
      SetMsg(msg, high, "Selector EEPROM Read Error");
      return false;
    }
  }
  // The text is six characters of name, one of revision, two digits of blocks, an 'x' and two
  // digits of probes: "ABCDEFA02x08" means 2 blocks and 8 probes.
  if (std::strlen(text) != 12) {
    std::string m = "Empty Selector";
    if (S().MultiAmplifier) m += "-" + std::to_string(S().AmplifierNumber + 1);
    SetMsg(msg, high, m + " EEPROM");
    return false;
  }
  if (text[9] != 'x') {
    SetMsg(msg, high, "Faulty Selector EEPROM string (1)");
    return false;
  }
  AmplDescription& d = Desc();
  std::memset(d.SelectorName, 0, sizeof d.SelectorName);
  std::memcpy(d.SelectorName, text, 6);
  d.SelectorRevision = text[6];
  int32_t b = 0, p = 0;
  // A selector shared by 0 amplifier blocks would make the block boundaries divide by zero.
  if (!TwoDigits(text + 7, b) || b < 1) {
    SetMsg(msg, high, "Faulty Selector EEPROM string (2)");
    return false;
  }
  if (!TwoDigits(text + 10, p)) {
    SetMsg(msg, high, "Faulty Selector EEPROM string (3)");
    return false;
  }
  // The position has four bits in the selector word, so 16 probes are the most it can address. A
  // count of 0 is accepted.
  if (p > 16) {
    SetMsg(msg, high, "Faulty Selector EEPROM string (4)");
    return false;
  }
  blocks = b;
  probes = p;
  if (gLog) {
    char line[80];
    std::snprintf(line, sizeof line, " ProbeSelector: blocks = %d, probes = %d", int(b), int(p));
    Line(line);
  }
  return true;
}

bool ReadSelectors(char* msg, int32_t high) {
  AmplDescription& d = Desc();
  const int32_t remembered = S().AmplifierNumber;
  KorvControl::SelectAmplifier(0);
  int32_t blocks = 0, probes = 0;
  bool ok = ReadIdentification(blocks, probes, msg, high);
  bool allOk = ok;
  if (ok) {
    // The first selector can only lower the probe count. If probes remain, the digital outputs are
    // limited to bits 0 to 5, the ones Kept preserves, because the selector uses the bits above.
    d.ProbeCount = std::min(d.ProbeCount, probes);
    if (d.ProbeCount > 0) {
      d.DigOutLimit = std::min(d.DigOutLimit, 13);
      d.DigOutLast = std::min(d.DigOutLast, 5);
    }
  }
  KorvControl::SelectProbe(1);
  for (int32_t i = 1; i < d.AmplifierCount; ++i) {
    KorvControl::SelectAmplifier(i);
    // Amplifiers of one block share a selector, so only the first of each block reads: with 2
    // blocks and 4 amplifiers that is 0 and 2. After a failed read no more are tried, but each
    // amplifier is still set to probe 1.
    if (allOk && blocks >= 1 && i % blocks == 0) {
      ok = ReadIdentification(blocks, probes, msg, high);
      allOk = ok;
      if (ok && probes > d.ProbeCount) d.ProbeCount = probes;
    }
    KorvControl::SelectProbe(1);
  }
  if (S().AmplifierNumber != remembered) KorvControl::SelectAmplifier(remembered);
  return ok;
}

void LogWord(uint16_t word, int32_t value) {
  if (Desc().ProbeCount <= 0) return;
  std::string bits;
  // The digital output bits are shown as 0, so that only the selector's part stands out.
  const uint16_t shown = uint16_t(word & 0xFFC0);
  for (int32_t n = 15; n >= 0; --n) bits += ((shown >> n) & 1) ? '1' : '0';
  char tail[80];
  if (word & 0x40) {
    std::snprintf(tail, sizeof tail, "   selector_EEPROM: %s%s", (word & 0x800) ? "high" : "low",
                  (word & 0x80) ? ", ERROR: set_dac is set!" : "");
  } else if (word & 0x80) {
    std::snprintf(tail, sizeof tail, "   selector_dac= %5d", int(value));
  } else {
    std::snprintf(tail, sizeof tail, "   selector_pos=%2d, board=%2d", int(((word >> 8) & 0xF) + 1),
                  int(((word >> 12) & 3) + 1));
  }
  Line((bits + tail).c_str());
}

int32_t Position() { return gPosition; }
int32_t Board() { return gBoard; }
int32_t DacValue() { return gDac; }
bool EepromLine() { return gEeprom; }
bool Log() { return gLog; }

// Clears the records only: no word is sent, and the log switch stays as the last identification
// left it.
void Reset() {
  gPosition = gBoard = gDac = 0;
  gEeprom = false;
}

}  // namespace KorvSelector
