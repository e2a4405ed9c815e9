/*
 * Turns named amplifier settings into command words and remembers the last value of each register.
 * The setters take one of three paths: a whole byte, a 12-bit value sent as four words, or a 4-bit
 * switch group that shares its word with a neighbour. All three change the cache first, log if
 * asked, and end in SendWord, where the write-enable flag is tested. Words go to the command cache
 * of the interface, so a sequence that must reach the hardware at once needs a flush after it.
 */
#include "amplifier/drivers/VekoBoard.h"

#include <cmath>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/drivers/VekoControl.h"
#include "base/NumberFormat.h"
#include "base/Runtime.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"

namespace VekoBoard {
namespace {

// The width of an entry depends on its register: 8 bits after WriteByte, 12 after WriteDac12, 4
// for switches.
uint16_t gCache[kRegisters] = {};
bool gWritesEnabled = false;
bool gDebugWrite = false;

bool Valid(int32_t address) { return address >= 0 && address < kRegisters; }

// Names are padded to six characters so that the log columns line up. An address without a name,
// such as 1, gets question marks.
const char* Label(int32_t address) {
  switch (address) {
    case 0: return "IC515 ";
    case 2: return "IC56  ";
    case 4: return "IC35A ";
    case 5: return "IC35B ";
    case 6: return "IC51  ";
    case 8: return "IC214 ";
    case 10: return "IC21A ";
    case 11: return "IC21B ";
    case 12: return "IC22A ";
    case 13: return "IC22B ";
    case 14: return "IC616 ";
    case 16: return "IC612 ";
    case 18: return "IC620A";
    case 19: return "IC620B";
    case 20: return "IC61A ";
    case 21: return "IC61B ";
    case 22: return "IC63A ";
    case 23: return "IC63B ";
    case 24: return "IC60A ";
    case 25: return "IC60B ";
    case 26: return "IC62A ";
    case 27: return "IC62B ";
    case 28: return "IC13  ";
    case 30: return "IC46  ";
    case 32: return "IC44A ";
    case 33: return "IC44B ";
    case 34: return "IC74  ";
    case 36: return "IC711 ";
    case 38: return "IC812A";
    case 39: return "IC812B";
    case 40: return "IC814A";
    case 41: return "IC814B";
    case 42: return "IC813 ";
    case 44: return "IC91A ";
    case 45: return "IC91B ";
    case 46: return "IC97  ";
    default: return "????  ";
  }
}

// Here high is the greatest text length without the terminator, so the buffer needs high + 1
// bytes. Text that does not fit is cut off.
void Append(char* text, int32_t high, const char* s) {
  const size_t have = std::strlen(text);
  if (int32_t(have) >= high) return;
  std::strncat(text, s, size_t(high) - have);
}

void Log(void (*build)(int32_t, char*, int32_t), int32_t address) {
  char line[80] = {};
  build(address, line, 79);
  ServiceHooks::Get().writeLine(line);
}

// A switch operation: change one cached bit, then send the latch.
void Bit(int32_t address, int32_t bit, bool on) {
  // A bit outside 0 to 3 leaves the cache as it was, but the latch is still sent.
  SetCachedBit(address, bit, on);
  WriteSwitches(address);
}

void Nibble(int32_t address, uint16_t value) {
  SetCachedNibble(address, value);
  WriteSwitches(address);
}

}  // namespace

void Reset() {
  std::memset(gCache, 0, sizeof gCache);
  gWritesEnabled = false;
  gDebugWrite = false;
}

bool WritesEnabled() { return gWritesEnabled; }
void SetWritesEnabled(bool on) { gWritesEnabled = on; }
bool DebugWrite() { return gDebugWrite; }
void SetDebugWrite(bool on) { gDebugWrite = on; }
bool* DebugWriteVariable() { return &gDebugWrite; }
uint16_t Cached(int32_t address) { return Valid(address) ? gCache[address] : 0; }

uint16_t MakeWord(int32_t address, int32_t data) {
  // The mask keeps six address bits above the data byte: address 10 with data 0x2F gives 0x0A2F.
  return uint16_t(((address << 8) & 0x3FFF) | (data & 0xFF));
}

// Two neighbouring registers share one latch word, the even one in the low nibble and the odd one
// in the high nibble. With 3 cached at address 28 and 0 at 29 the word is 0x1C03.
uint16_t SwitchLatchWord(int32_t address) {
  const int32_t even = address & 0xFE;
  if (!Valid(even + 1)) return MakeWord(even, 0);
  return MakeWord(even, ((gCache[even + 1] & 0xF) << 4) | (gCache[even] & 0xF));
}

void SendWord(int32_t address, int32_t data) {
  if (!gWritesEnabled) return;
  QUIBCache::WriteCommand(VekoControl::State().CommandDigOut, MakeWord(address, data), false);
}

void WriteByte(int32_t address, uint16_t value) {
  if (!Valid(address)) return;
  gCache[address] = uint16_t(value & 0xFF);
  if (gDebugWrite) LogRegister(address);
  SendWord(address, value & 0xFF);
}

// Sends the value in three nibbles, each with its position in bits 4 and 5, and then the load
// word; bit 6 selects the odd half of the chip. For address 11 and value 2048 (0x800) the data
// bytes are 0x40, 0x50, 0x68 and 0x70, all sent to address 10.
void WriteDac12(int32_t address, uint16_t value) {
  if (!Valid(address)) return;
  value &= 0xFFF;
  gCache[address] = value;
  if (gDebugWrite) LogRegister(address);
  const int32_t chip = address & 0xFE;
  const int32_t b = (address & 1) ? 0x40 : 0;
  SendWord(chip, (value & 0xF) + b);
  SendWord(chip, ((value / 16) & 0xF) + b + 0x10);
  SendWord(chip, ((value / 256) & 0xF) + b + 0x20);
  SendWord(chip, b + 0x30);
}

// Both nibbles go out together, so the neighbour's cached nibble must be right too; a stale one
// would be written to the hardware again.
void WriteSwitches(int32_t address) {
  const int32_t even = address & 0xFE;
  if (!Valid(even)) return;
  if (gDebugWrite) LogSwitches(even);
  const uint16_t word = SwitchLatchWord(even);
  SendWord(even, word & 0xFF);
}

// Changes the cache only. The hardware follows at the next WriteSwitches for this address, which
// lets several changes share one word.
void SetCachedBit(int32_t address, int32_t bit, bool on) {
  if (!Valid(address) || bit < 0 || bit > 3) return;
  const uint16_t mask = uint16_t(1u << bit);
  gCache[address] = uint16_t(on ? (gCache[address] | mask) : (gCache[address] & ~mask));
}

void SetCachedNibble(int32_t address, uint16_t value) {
  if (Valid(address)) gCache[address] = uint16_t(value & 0xF);
}

void PresetLatches() {
  WriteByte(kIC35A, 255);
  WriteByte(kIC620B, 255);
}

void InitHardware(bool clampOn) {
  // Writes must be enabled before the first setter, or the words below would be dropped and only
  // the cache would change.
  gWritesEnabled = true;
  Boards::ResetOutputs();
  PresetLatches();
  SetClampSwitch(clampOn);
  SetEepromSelect(false);
  SetIC56Bit2Inv(true);
  SetIC46Bit1Inv(true);
  SetIC813Bit1Inv(true);
  SetStimFilterBypass(false);
  SetIC56Bit3(false);
  SetCompCtrlSwitch(false);
  SetIC56Bit1(false);
  SetVcSourceBit(0);
  SetStimFilterPot(255);
  // The code 2048 stands for 0 V: (0 + 0.512) * 4000.
  SetVcelOffsetDac(2048);
  SetVpelOffsetDac(2048);
  SetIcelOffsetDac(2048);
  SetVcompOffsetDac(2048);
  SetIcompOffsetDac(2048);
  SetClampCtrlModeSwitch(2);
  SetClampCtrlOffsetDac(2048);
  SetClampCtrlTauPot(255);
  SetClampCtrlGainPot(255);
  SetCompScaleDac(4095);
  SetCompCtrlModeSwitch(0);
  SetCompCtrlOffsetDac(2048);
  SetCompCtrlTauPot(255);
  SetCompCtrlGainPot(255);
  SetIC616Bit0Inv(true);
  SetIC616Bit1(true);
  SetIC616Bit2(false);
  SetFilterRange(1);
  SetFilterPots(11);
  SetFilterPots2(11);
  SetIC60A(44);
  SetIC60B(164);
  SetIC62A(69);
  SetIC62B(105);
  SetGainRangeBit(false);
  SetGainPot(255);
  SetMux(0);
  SetIC711Bit0Inv(false);
  SetIC56Bit0Inv(false);
  SetClampMode(0);
  EnableVcel();
  EnableVcomp();
  QUIBCache::Flush();
}

// The finite test must come first, because a NaN passes through the comparisons unchanged.
// Infinity also ends in the middle, not at a limit. The lower bound lets a caller keep out small
// codes, such as 0; the clamp to 0..255 holds whatever bound is given.
uint16_t Dac8Code(double x, double lower) {
  if (!std::isfinite(x)) x = 127.5;
  else if (x < lower) x = lower;
  if (x < 0) x = 0;
  if (x > 255) x = 255;
  return uint16_t(RoundReal(x));
}

uint16_t Dac12Code(double x, double lower) {
  if (!std::isfinite(x)) x = 2047.5;
  else if (x < lower) x = lower;
  if (x < 0) x = 0;
  if (x > 4095) x = 4095;
  return uint16_t(RoundReal(x));
}

// 0 V gives code 128. The codes span -0.512 V to 0.508 V in steps of 4 mV, and values outside
// saturate.
uint16_t VoltsToDac8(double v) { return Dac8Code((v + 0.512) * 250, 0); }
double Dac8ToVolts(uint16_t code) { return code / 250.0 - 0.512; }
// One step is 0.25 mV, and the highest code, 4095, stands for 0.51175 V.
uint16_t VoltsToDac12(double v) { return Dac12Code((v + 0.512) * 4000, 0); }
double Dac12ToVolts(uint16_t code) { return code / 4000.0 - 0.512; }
// The factor makes large codes saturate: 200 gives 224, while 228 and above give 255.
uint16_t FilterPot2Code(uint16_t code) { return Dac8Code(1.121 * code, 0); }

// A mode other than 0 or 1 is ignored without a word; SetClampModeBit sends the unchanged latch in
// that case.
void SetClampMode(int32_t mode) {
  if (mode == 0 || mode == 1) Bit(kIC13, 1, mode == 1);
}

void SetClampModeBit(int32_t mode) {
  if (mode == 0 || mode == 1) SetCachedBit(kIC13, 1, mode == 1);
  WriteSwitches(kIC13);
}

void SetStimFilterBypass(bool on) { Bit(kIC13, 0, on); }

// Replaces all four bits, so a valid mode overwrites what SetIC46Bit0 and SetIC46Bit1Inv set
// before. A mode outside 0 to 3 only sends the cached latch again.
void SetClampCtrlModeSwitch(int32_t mode) {
  static const uint16_t kNibble[4] = {14, 2, 13, 1};
  if (mode >= 0 && mode < 4) SetCachedNibble(kIC46, kNibble[mode]);
  WriteSwitches(kIC46);
}

void SetIC46Bit0(bool on) { Bit(kIC46, 0, on); }
void SetIC46Bit1Inv(bool flag) { Bit(kIC46, 1, !flag); }

// Uses the same four patterns as the clamp controller, but numbered one higher: modes 2, 3 and 4
// give 2, 13 and 1. Any other mode, including 1, gives 14.
void SetCompCtrlModeSwitch(int32_t mode) {
  const uint16_t nibble = mode == 2 ? 2 : mode == 3 ? 13 : mode == 4 ? 1 : 14;
  Nibble(kIC813, nibble);
}

void SetIC813Bit0(bool on) { Bit(kIC813, 0, on); }
void SetIC813Bit1Inv(bool flag) { Bit(kIC813, 1, !flag); }
void SetIC56Bit0Inv(bool flag) { Bit(kIC56, 0, !flag); }
void SetIC56Bit1(bool on) { Bit(kIC56, 1, on); }
void SetIC56Bit2Inv(bool flag) { Bit(kIC56, 2, !flag); }
void SetIC56Bit3(bool on) { Bit(kIC56, 3, on); }

void SetVcSourceBit(int32_t source) {
  if (source == 0 || source == 1) SetCachedBit(kIC51, 0, source == 1);
  WriteSwitches(kIC51);
}

void SetCompCtrlSwitch(bool on) { Bit(kIC51, 1, on); }
// The bit is low when the clamp is on, so a cleared cache reads as clamp on.
void SetClampSwitch(bool on) { Bit(kIC51, 2, !on); }
void SetEepromSelect(bool active) { Bit(kIC51, 3, !active); }
void EnableVcel() { Bit(kIC214, 0, false); }
void EnableVcomp() { Bit(kIC97, 0, false); }
void SetIC616Bit0Inv(bool flag) { Bit(kIC616, 0, !flag); }
void SetIC616Bit1(bool on) { Bit(kIC616, 1, on); }
void SetIC616Bit2(bool on) { Bit(kIC616, 2, on); }
void SetGainRangeBit(bool on) { Bit(kIC616, 3, on); }

void SetFilterRange(int32_t range) {
  // The two ranges use complementary patterns, 0101 and 1010; another range leaves the nibble and
  // only sends it again.
  if (range == 0) SetCachedNibble(kIC612, 5);
  else if (range == 1) SetCachedNibble(kIC612, 10);
  WriteSwitches(kIC612);
}

void SetMux(int32_t channel) {
  // A channel outside 0 to 15 sends nothing, so the earlier channel stays selected.
  if (channel >= 0 && channel <= 15) Nibble(kIC74, uint16_t(channel));
}

void SetIC711Bit0Inv(bool flag) { Bit(kIC711, 0, !flag); }
void SetCompSourceBit(bool on) { Bit(kIC711, 1, on); }
void SetIC711Bit2Inv(bool flag) { Bit(kIC711, 2, !flag); }
void SetLeakInputSwitch(bool on) { Bit(kIC711, 3, on); }
void SetStimFilterPot(uint16_t v) { WriteByte(kIC35B, v); }
void SetCompScaleOffsetDac(uint16_t v) { WriteByte(kIC35A, v); }
void SetGainPot(uint16_t v) { WriteByte(kIC620A, v); }
void SetFilterPots(uint16_t v) {
  WriteByte(kIC61A, v);
  WriteByte(kIC61B, v);
}
void SetFilterPots2(uint16_t v) {
  WriteByte(kIC63A, v);
  WriteByte(kIC63B, v);
}
void SetIC60A(uint16_t v) { WriteByte(kIC60A, v); }
void SetIC60B(uint16_t v) { WriteByte(kIC60B, v); }
void SetIC62A(uint16_t v) { WriteByte(kIC62A, v); }
void SetIC62B(uint16_t v) { WriteByte(kIC62B, v); }
void SetClampCtrlTauPot(uint16_t v) { WriteByte(kIC44A, v); }
void SetClampCtrlGainPot(uint16_t v) { WriteByte(kIC44B, v); }
void SetCompCtrlTauPot(uint16_t v) { WriteByte(kIC812A, v); }
void SetCompCtrlGainPot(uint16_t v) { WriteByte(kIC812B, v); }
void SetVcelOffsetDac(uint16_t v) { WriteDac12(kIC21A, v); }
void SetVpelOffsetDac(uint16_t v) { WriteDac12(kIC21B, v); }
void SetIcelOffsetDac(uint16_t v) { WriteDac12(kIC22A, v); }
void SetClampCtrlOffsetDac(uint16_t v) { WriteDac12(kIC22B, v); }
void SetCompScaleDac(uint16_t v) { WriteDac12(kIC814A, v); }
void SetCompCtrlOffsetDac(uint16_t v) { WriteDac12(kIC814B, v); }
void SetVcompOffsetDac(uint16_t v) { WriteDac12(kIC91A, v); }
void SetIcompOffsetDac(uint16_t v) { WriteDac12(kIC91B, v); }

void ChipName(int32_t address, char* text, int32_t high) {
  if (!text || high < 0) return;
  text[0] = 0;
  Append(text, high, Label(address));
  Append(text, high, "[");
  // A negative address is printed as 0, but its label still shows it as unknown.
  AppendCard(text, high + 1, uint32_t(address < 0 ? 0 : address), 2);
  Append(text, high, "]");
}

void RegisterText(int32_t address, char* text, int32_t high) {
  ChipName(address, text, high);
  if (text && high >= 0) AppendCard(text, high + 1, Cached(address), 5);
}

// Shows set bits as the letters A to D and clear bits as dashes: a cached 5 gives A-C- after the
// chip name.
void SwitchText(int32_t address, char* text, int32_t high) {
  ChipName(address, text, high);
  if (!text || high < 0) return;
  char marks[6] = " ----";
  const uint16_t v = Cached(address);
  for (int32_t b = 0; b < 4; ++b)
    if (v & (1u << b)) marks[1 + b] = char('A' + b);
  Append(text, high, marks);
}

void LogRegister(int32_t address) { Log(RegisterText, address); }
void LogSwitches(int32_t address) { Log(SwitchText, address); }

}  // namespace VekoBoard
