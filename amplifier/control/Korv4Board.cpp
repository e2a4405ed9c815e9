/*
 * Sets the amplifier's 48 registers by serial words and keeps a shadow copy of them in
 * KorvStorage. A switch operation first changes bits in the shadow and then sends the register
 * with its partner, so the shadow is what keeps the neighbouring bits as they were. DAC operations
 * store the value and send it as one word, or as four for 12 bits. All of these end in SendWord,
 * which logs and sends independently of each other; the shadow changes even when hardware output
 * is off. Several bits serve different operations depending on the amplifier's option letter.
 */
#include "amplifier/control/Korv4Board.h"

#include <cstdio>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Defs.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvSelector.h"
#include "amplifier/control/KorvStorage.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"

namespace Korv4Defs {
void InitModule() {}
}  // namespace Korv4Defs

namespace Korv4Board {

namespace {

bool gInitialised = false;
bool gDebugLog = false;
bool gHardwareOutput = false;
// The last value asked for, kept apart from the shadow because letter Y uses register 23 for
// something else.
int32_t gRsAltDac = 0;

// Indexed by register number. Every name is padded to five characters so that the columns of
// DumpRegisters line up.
const char* const kPartNames[Korv4Defs::kRegisters] = {
    "IC7A ", "IC7B ", "IC8A ", "IC8B ", "IC34A", "IC34B", "IC25A", "IC25B", "IC56A", "IC56B",
    "IC22A", "IC22B", "IC24A", "IC24B", "IC77A", "IC77B", "IC4A ", "IC4B ", "IC12A", "IC12B",
    "IC50A", "IC50B", "IC41A", "IC41B", "IC75 ", "IC80 ", "IC2  ", "IC14 ", "IC10 ", "IC96 ",
    "IC16 ", "IC18 ", "IC32 ", "IC38 ", "IC51 ", "L1   ", "IC55 ", "IC58 ", "IC45 ", "IC26 ",
    "L3   ", "L4   ", "IC66 ", "IC57 ", "IC88 ", "Ext  ", "L5   ", "free "};

uint16_t* Shadow() { return KorvStorage::Registers(); }

bool Valid(int32_t reg) { return reg >= 0 && reg < Korv4Defs::kRegisters; }

const char* PartName(int32_t reg) { return Valid(reg) ? kPartNames[reg] : "???? "; }

char Letter() { return AmplTypes::Description().OptionLetter; }

bool IsLetter(std::initializer_list<char> letters) {
  const char l = Letter();
  for (char c : letters)
    if (c == l) return true;
  return false;
}

bool OldLayout() { return IsLetter({'A', 'B', 'C', 'D', 'P', 'Z'}); }

void Write(const char* text) { ServiceHooks::Get().writeString(text); }
void LineEnd() { ServiceHooks::Get().writeLn(); }

void WordBits(uint16_t word, char* text) {
  for (int32_t i = 0; i < 16; ++i) text[i] = (word & (0x8000 >> i)) ? '1' : '0';
  // Copies three blanks and the terminating zero, so text needs room for 20 bytes.
  std::memcpy(text + 16, "   ", 4);
}

void SwitchDescription(int32_t reg, char* text, size_t capacity) {
  const uint16_t v = Valid(reg) ? Shadow()[reg] : 0;
  char marks[5] = {'-', '-', '-', '-', 0};
  // Bits 0 to 3 show as A to D: a value of 5 gives "A-C-".
  for (int32_t b = 0; b < 4; ++b)
    if (v & (1 << b)) marks[b] = char('A' + b);
  std::snprintf(text, capacity, "%s[%2X] %s", PartName(reg), unsigned(reg & 0xFF), marks);
}

void DacDescription(int32_t reg, char* text, size_t capacity) {
  const uint16_t v = Valid(reg) ? Shadow()[reg] : 0;
  std::snprintf(text, capacity, "%s[%2X]%5u", PartName(reg), unsigned(reg & 0xFF), unsigned(v));
}

void Label(const char* upper, const char* lower) {
  // Upper case in the log marks words that also go to the hardware, lower case words that are only
  // logged.
  if (gDebugLog) Write(gHardwareOutput ? upper : lower);
}

// Callers pass tests such as flags & 2 directly; any nonzero result converts to true.
void Set(int32_t reg, int32_t bit, bool on) { SetBit(reg, bit, on); }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  // Set before the calls, so a nested call of InitModule returns at once.
  gInitialised = true;
  TellTaleFile::InitModule();
  AmplTypes::InitModule();
  KorvStorage::InitModule();
}

void InitDebug() {
  gHardwareOutput = false;
  gDebugLog = false;
  const char name[] = "Korv4Debug.On";
  if (TellTaleFile::Exists(name, int32_t(sizeof name) - 2))
    gDebugLog = TellTaleFile::ReadReal(name, int32_t(sizeof name) - 2) < 1;
  // Clears the shadow without sending anything, so the hardware keeps its settings until the
  // registers are next written.
  std::memset(Shadow(), 0, sizeof(uint16_t) * Korv4Defs::kRegisters);
  gRsAltDac = 0;
}

bool DebugLog() { return gDebugLog; }
void SetDebugLog(bool on) { gDebugLog = on; }
bool HardwareOutput() { return gHardwareOutput; }
void SetHardwareOutput(bool on) { gHardwareOutput = on; }

uint16_t Register(int32_t reg) { return Valid(reg) ? Shadow()[reg] : 0; }

// Six address bits sit above eight data bits: address 26 (0x1A) with data 0xC4 gives 0x1AC4.
// Higher bits of either are dropped, so address 64 would come out as 0.
uint16_t SerialWord(int32_t address, int32_t data) {
  return uint16_t(((address << 8) & 0x3FFF) | (data & 0xFF));
}

void SendWord(int32_t address, int32_t data) {
  const uint16_t word = SerialWord(address, data);
  if (gDebugLog) {
    char bits[20];
    WordBits(word, bits);
    Write(bits);
  }
  if (gHardwareOutput) ADInit::WriteCommand(word);
}

// Changes the shadow alone; the hardware follows with the next SendSwitch of the register or its
// partner. Several bits can thus be prepared and sent together.
void SetBit(int32_t reg, int32_t bit, bool on) {
  if (!Valid(reg)) return;
  if (on)
    Shadow()[reg] = uint16_t(Shadow()[reg] | (1u << bit));
  else
    Shadow()[reg] = uint16_t(Shadow()[reg] & ~(1u << bit));
}

// Replaces the whole register, so it suits registers whose four bits form one code; where
// operations share a register, SetBit is used.
void SetNibble(int32_t reg, int32_t value) {
  if (Valid(reg)) Shadow()[reg] = uint16_t(value & 0xF);
}

// An even register and the odd one after it share a word at the even address, the odd one in the
// upper four bits. With 4 in register 26 and 1 in register 27, either number gives data 0x14 and
// the word 0x1A14.
uint16_t SwitchPairWord(int32_t reg) {
  const int32_t even = reg & 0xFE;
  const int32_t data = ((Register(reg | 1) & 0xF) << 4) | (Register(even) & 0xF);
  return SerialWord(even, data);
}

void SendSwitch(int32_t reg) {
  Label("  SWITCH   ", "  switch   ");
  const uint16_t word = SwitchPairWord(reg);
  SendWord(word >> 8, word & 0xFF);
  if (gDebugLog) {
    char text[40];
    SwitchDescription(reg, text, sizeof text);
    // The text names the requested register, though the word carried its partner's bits as well.
    Write(text);
    LineEnd();
  }
}

void SelectEEPROM(bool on) {
  // Kind 2 works with the opposite level, so the bit is set when exactly one of on and inverted is
  // true. SetEepromLine drives the same bit by the same rule.
  const bool inverted = KorvStorage::WorkingState().EepromKind == 2;
  SetBit(24, 2, on != inverted);
  SendSwitch(24);
}

void WriteDac8(int32_t reg, int32_t value) {
  Label("  DAC8     ", "  dac8     ");
  // The shadow keeps the value as given while the word carries its low eight bits, so the two
  // agree for 0 to 255.
  if (Valid(reg)) Shadow()[reg] = uint16_t(value);
  SendWord(reg, value);
  if (gDebugLog) {
    char text[40];
    DacDescription(reg, text, sizeof text);
    Write(text);
    LineEnd();
  }
}

// Two DACs share an even address, and 0x40 marks the odd one. The value goes out four bits at a
// time, lowest first, with the step number in bits 4 and 5, followed by a word with step 3 and no
// data. Register 17 with 0xABC sends 0x4C, 0x5B, 0x6A and 0x70 to address 16.
void WriteDac12(int32_t reg, int32_t value) {
  Label("  DAC12    ", "  dac12    ");
  if (Valid(reg)) Shadow()[reg] = uint16_t(value);
  const int32_t address = reg & 0xFE;
  const int32_t channel = (reg & 1) ? 0x40 : 0;
  for (int32_t i = 0; i < 3; ++i) {
    SendWord(address, channel + 16 * i + ((value >> (4 * i)) & 0xF));
    if (gDebugLog) {
      // The register text is added to the first of the four log lines only.
      if (i == 0) {
        char text[40];
        DacDescription(reg, text, sizeof text);
        Write(text);
      }
      LineEnd();
    }
  }
  SendWord(address, channel + 0x30);
  if (gDebugLog) LineEnd();
}

// Named operations.

void SetRangeSwitchA(int32_t flags) {
  Set(26, 2, flags & 1);
  Set(26, 3, flags & 2);
  SendSwitch(26);
}
void SetRangeSwitchB(int32_t flags) {
  Set(40, 2, flags & 1);
  Set(40, 3, flags & 2);
  SendSwitch(40);
}
void SetRangeSwitchC(int32_t flags) {
  Set(27, 0, flags & 1);
  Set(27, 1, flags & 2);
  SendSwitch(27);
}
void SetRangeDacA(int32_t v) { WriteDac12(17, v); }
void SetRangeDacB(int32_t v) { WriteDac12(18, v); }
void SetRangeDacC(int32_t v) { WriteDac12(19, v); }
// The first argument goes to the higher register of the pair, as in SetGainTrimsB; SetExtStimDacs
// does it the other way round.
void SetGainTrimsA(int32_t a, int32_t b) {
  WriteDac8(1, a);
  WriteDac8(0, b);
}
void SetGainTrimsB(int32_t a, int32_t b) {
  WriteDac8(3, a);
  WriteDac8(2, b);
}
void SetVcRangePath(bool on) {
  Set(40, 0, on);
  SendSwitch(40);
}
void SetCcRangePath(bool on) {
  Set(44, 0, on);
  SendSwitch(44);
}
void SetElectrodeMode(bool on) {
  Set(29, 0, !on);
  SendSwitch(29);
}
void SetFilter2Bypass(bool on) {
  Set(29, 1, on);
  SendSwitch(29);
}
void SetCFastExtended(bool on) {
  Set(29, 2, on);
  SendSwitch(29);
}
void SetExtStimRange(bool on) {
  Set(29, 3, on);
  SendSwitch(29);
}
void SetTestPathA(bool on) {
  // Bits 0 and 1 are opposites and leave in one word, so the hardware is not sent a state with
  // both on or both off. The range bits 2 and 3 go along unchanged.
  Set(26, 0, !on);
  Set(26, 1, on);
  SendSwitch(26);
}
void SetTestPathB(bool on) {
  Set(27, 2, !on);
  Set(27, 3, on);
  SendSwitch(27);
}
void SelectFilter1(int32_t code) {
  // One bit per filter code: code 2 gives 4. Codes 4 to 31 shift the bit out of the nibble and
  // select none, and the mask keeps the shift within the width of an int.
  SetNibble(28, 1 << (code & 31));
  SendSwitch(28);
}
void SetFilter1Bits(int32_t flags) {
  Set(30, 0, flags & 1);
  Set(30, 1, flags & 2);
  SendSwitch(30);
}
void SetSwitch30Bit3(bool on) {
  Set(30, 3, on);
  SendSwitch(30);
}

// Bits 0 and 1 of register 31 choose the step 1, 2 or 4, and bit 2 of register 30 is cleared for
// ten times that: 20 has the bits of 2 with b2 off. Another factor reports a range error and
// leaves shadow and hardware untouched.
void SetGainStepBits(int32_t factor) {
  bool b0, b1, b2;
  switch (factor) {
    case 1: b0 = false, b1 = false, b2 = true; break;
    case 2: b0 = true, b1 = false, b2 = true; break;
    case 4: b0 = true, b1 = true, b2 = true; break;
    case 10: b0 = false, b1 = false, b2 = false; break;
    case 20: b0 = true, b1 = false, b2 = false; break;
    case 40: b0 = true, b1 = true, b2 = false; break;
    default: Korv4Measure::SetState(Korv4Measure::kRangeError); return;
  }
  Set(31, 0, b0);
  Set(31, 1, b1);
  Set(30, 2, b2);
  SendSwitch(30);
  SendSwitch(31);
}

void SetExtStimRouting(int32_t code) {
  // Codes 0 to 2 turn on exactly one of the three bits; any other code turns all three off.
  Set(32, 0, code == 2);
  Set(32, 1, code == 1);
  Set(32, 2, code == 0);
  SendSwitch(32);
}
void SetStimFilter(bool on) {
  Set(33, 2, on);
  SendSwitch(33);
}
void SetExtStimOn(bool on) {
  Set(24, 1, on);
  SendSwitch(24);
}

void SetClampModeBits(bool cc) {
  const bool n = !cc;
  // Leaving current clamp, bit 3 of switch 32 changes before switch 33; entering it, the order is
  // reversed.
  if (n) SetCcBit32(cc);
  Set(33, 1, n);
  Set(33, 3, cc);
  SendSwitch(33);
  // The bit-32 change always comes on the side that breaks the old mode first.
  if (!n) SetCcBit32(cc);
  // For these letters bit 3 of switch 24 is left alone and the change ends with switch 40.
  if (OldLayout()) {
    Set(40, 1, n);
    SendSwitch(40);
    return;
  }
  Set(24, 3, cc);
  SendSwitch(24);
  Set(40, 1, n);
  SendSwitch(40);
}

void SetCcRangeBits(int32_t flags) {
  if (Letter() == 0 || IsLetter({'C', 'Z'})) return;
  if (IsLetter({'A', 'B', 'P'})) {
    // SetCcBit32 writes this same bit, so for letters A, B and P the later call decides. Reset
    // therefore sets the range bits after the clamp mode.
    Set(32, 3, flags & 2);
    SendSwitch(32);
    Set(33, 0, flags & 1);
    SendSwitch(33);
    return;
  }
  // The sense depends on the letter: flag 1 sets the bit for D and clears it for the other letters
  // that get here.
  Set(24, 0, Letter() == 'D' ? (flags & 1) != 0 : (flags & 1) == 0);
  SendSwitch(24);
}

void SetCcBit32(bool on) {
  // These letters use the bit with the opposite sense.
  if (IsLetter({'A', 'B', 'P'})) on = !on;
  Set(32, 3, on);
  SendSwitch(32);
}
void SetCcFastBit(bool on) {
  if (!IsLetter({'C', 'D'})) return;
  // Bit 0 of switch 33 has several users: this one for C and D, SetCcRangeBits for A, B and P, and
  // SetVmon100 without a test of the letter.
  Set(33, 0, !on);
  SendSwitch(33);
}
void SetVmon100(bool on) {
  Set(33, 0, on);
  SendSwitch(33);
}
void SetRsOn(bool on) {
  // Bit 1 of switch 38 belongs to SetOptionYSwitch when the letter is Y; each of the two ignores
  // calls meant for the other.
  if (Letter() == 'Y') return;
  Set(38, 1, on);
  SendSwitch(38);
}
void SetOptionYSwitch(bool on) {
  if (Letter() != 'Y') return;
  Set(38, 1, on);
  SendSwitch(38);
}
void SetRsSlow(bool on) {
  Set(38, 3, on);
  SendSwitch(38);
}
void SetCSlowRangeBits(int32_t flags) {
  Set(42, 0, flags & 1);
  Set(42, 1, flags & 2);
  Set(43, 3, flags & 4);
  SendSwitch(42);
  SendSwitch(43);
}
void SetTestCapBitsA(int32_t flags) {
  Set(39, 2, flags & 1);
  Set(39, 3, flags & 2);
  SendSwitch(39);
}
void SetTestCapBitsB(int32_t flags) {
  Set(42, 2, flags & 1);
  Set(42, 3, flags & 2);
  SendSwitch(42);
}
void SetMux(int32_t code) {
  SetNibble(41, code);
  SendSwitch(41);
}
void SetStimPathBits(bool a, bool b, bool c) {
  Set(31, 2, a);
  Set(31, 3, b);
  Set(44, 2, c);
  SendSwitch(31);
  SendSwitch(44);
}
void SetStimPathDac(int32_t v) { WriteDac8(6, v); }
void SetSwitch39Bit1(bool on) {
  Set(39, 1, on);
  SendSwitch(39);
}
void SetButterworth(bool on) {
  Set(39, 0, on);
  SendSwitch(39);
}
void SetExtStimDacs(int32_t a, int32_t b) {
  WriteDac8(4, a);
  WriteDac8(5, b);
}
// The numbering is crossed: CFast1 is register 9 and CFast2 register 8.
void SetCFast1Dac(int32_t v) { WriteDac8(9, v); }
void SetCFast2Dac(int32_t v) { WriteDac8(8, v); }
void SetCFast1Range(int32_t code) {
  Set(43, 2, code & 4);
  Set(43, 1, code & 2);
  Set(43, 0, code & 1);
  SendSwitch(43);
}
void SetCFast2Range(int32_t code) {
  SetNibble(37, code);
  SendSwitch(37);
}
void SetCFastTau(int32_t index) {
  SetNibble(36, index);
  SendSwitch(36);
}
void SetCSlowDac(int32_t v) { WriteDac12(20, v); }
void SetCSlowRange(int32_t code) {
  // The code has five bits, the low four in register 34 and the fifth in bit 0 of register 35: 19
  // gives 3 and a set bit. Bits 1 to 3 of register 35 hold the GSeries range, so they must not be
  // overwritten here.
  Set(35, 0, code & 16);
  SetNibble(34, code);
  SendSwitch(34);
  SendSwitch(35);
}
void SetRsCompDac(int32_t v) { WriteDac8(7, v); }
void SetGSeriesDac(int32_t v) { WriteDac12(21, v); }
void SetGSeriesRange(int32_t code) {
  Set(35, 1, code & 1);
  Set(35, 2, code & 2);
  Set(35, 3, code & 4);
  SendSwitch(35);
}
void SetLeakDac(int32_t v) { WriteDac12(22, v); }
void SetLeakRange(int32_t code) {
  Set(38, 0, code & 1);
  SendSwitch(38);
}
void SetRsAltDac(int32_t v) {
  // Kept for letter Y as well, although nothing is written then, so RsAltDacValue returns the last
  // request.
  gRsAltDac = v;
  if (Letter() != 'Y') WriteDac12(23, v);
}
int32_t RsAltDacValue() { return gRsAltDac; }
void SetOptionYDac(int32_t v) {
  if (Letter() == 'Y') WriteDac12(23, v);
}
void SetRsAltRange(int32_t code) {
  Set(38, 2, code & 1);
  SendSwitch(38);
}
void SetOffsetDac(int32_t v) { WriteDac12(16, v); }
void SetFilter2DacsA(int32_t v) {
  WriteDac8(10, v);
  WriteDac8(11, v);
}
void SetFilter2DacsB(int32_t v) {
  WriteDac8(12, v);
  WriteDac8(13, v);
}
void SetLfvc(int32_t level) {
  static const int32_t kCodes[5] = {14, 12, 8, 13, 9};
  // Levels 1 to 5 take their code from the table; 0, which Reset uses, and any other level clear
  // the nibble.
  SetNibble(25, level >= 1 && level <= 5 ? kCodes[level - 1] : 0);
  SendSwitch(25);
}
void SetLfvcDac(int32_t v) { WriteDac12(14, v); }
void SetCcGainDac(int32_t v) { WriteDac12(15, v); }
void SelectBoard(int32_t n) {
  // One bit per board: board 2 gives 4. A number outside 0 to 3 deselects all four.
  SetNibble(46, n >= 0 && n <= 3 ? 1 << n : 0);
  SendSwitch(46);
}
void SetSwitch45Bit0(bool on) {
  Set(45, 0, on);
  SendSwitch(45);
}
void SetSwitch45Bit2(bool on) {
  Set(45, 2, !on);
  SendSwitch(45);
}
void SetSwitch45Bits1And3(bool on) {
  Set(45, 1, !on);
  // SetEepromEnable writes this bit too, so the later of the two calls decides it.
  Set(45, 3, on);
  SendSwitch(45);
}
void SetEepromEnable(bool on) {
  Set(45, 3, on);
  SendSwitch(45);
}
void SetEepromLine(bool on) {
  if (KorvStorage::WorkingState().EepromKind == 2) on = !on;
  Set(24, 2, on);
  SendSwitch(24);
}
void SetVcBit(bool on) {
  Set(44, 1, on);
  SendSwitch(44);
}
void ClearSwitch(int32_t reg) {
  // Clears four bits of this register; its partner in the word is sent again unchanged.
  SetNibble(reg, 0);
  SendSwitch(reg);
}
void ClearSpare() { ClearSwitch(Korv4Defs::kSpareRegister); }

void Reset() {
  const AmplDescription& d = AmplTypes::Description();
  Boards::ResetOutputs();
  SetEepromLine(false);
  SetEepromEnable(false);
  Set(24, 2, false);
  Set(24, 3, false);
  SendSwitch(24);
  // Written directly, without the inversion SetCcBit32 makes for some letters; SetClampModeBits
  // sets the bit again further down.
  Set(32, 3, false);
  SendSwitch(32);
  SetExtStimOn(false);
  SetLfvc(0);
  SetLfvcDac(2047);
  SetExtStimRouting(0);
  SetClampModeBits(false);
  SetCcRangeBits(0);
  SetSwitch39Bit1(false);
  SetCSlowDac(4080);
  SetCSlowRange(0);
  SetSwitch30Bit3(false);
  // The state is renewed before ApplyAll writes it out. The settings after these two calls come
  // last on purpose of order: where ApplyAll wrote the same registers, the values below stand.
  KorvControl::ReinitState();
  KorvControl::ApplyAll(false);
  SetStimFilter(false);
  SetRangeDacB(1024);
  SetRangeDacC(1024);
  SetRangeDacA(2048);
  SetGainTrimsA(128, 255);
  SetGainTrimsB(128, 255);
  SetRangeSwitchC(0);
  SetRangeSwitchA(0);
  SetFilter2DacsA(30);
  SetFilter2DacsB(30);
  SetButterworth(false);
  SetStimPathDac(128);
  // The extended range's work flag forces the VrefX2 switch: a reset within the extended
  // range's calibration keeps it on.
  SetExtStimRange(d.ExtStimRangeFixed != 0 || KorvControl::ForceVrefX2());
  // Only switches the extension on; without the fixed option the bit stays as the steps before
  // left it.
  if (d.CFastExtendedFixed) SetCFastExtended(true);
}

void DumpRegisters() {
  LineEnd();
  // Each row pairs DAC register i with switch register i + 24, so 24 rows cover registers 0 to 47.
  for (int32_t i = 0; i < 24; ++i) {
    char dac[40], sw[40], line[100];
    DacDescription(i, dac, sizeof dac);
    SwitchDescription(i + 24, sw, sizeof sw);
    std::snprintf(line, sizeof line, "%s        %s", dac, sw);
    Write(line);
    LineEnd();
  }
  if (AmplTypes::Description().ProbeCount > 0) {
    char line[120];
    std::snprintf(line, sizeof line, "Selector_pos= %d, board= %d, DA-units= %4d, EEPROM= %s",
                  int(KorvSelector::Position() + 1), int(KorvSelector::Board() + 1),
                  int(KorvSelector::DacValue()), KorvSelector::EepromLine() ? " TRUE" : "FALSE");
    Write(line);
    LineEnd();
  }
}

void ChipName(int32_t reg, char* dst, int32_t high) {
  if (!dst || high < 0) return;
  const char* name = PartName(reg);
  int32_t i = 0;
  // high is the last index of dst, so dst needs high + 1 bytes: with high 4, "IC34A" comes out as
  // "IC34". A null dst or a negative high writes nothing.
  for (; i < high && name[i]; ++i) dst[i] = name[i];
  dst[i] = 0;
}

// The limits must agree with the write functions: WriteDac8 serves registers 0 to 13, WriteDac12
// registers 14 to 23 and SendSwitch those from 24 on.
int32_t RegisterKind(int32_t reg) {
  if (reg >= 0 && reg <= 13) return Korv4Defs::kDac8;
  if (reg >= 14 && reg <= 23) return Korv4Defs::kDac12;
  if (reg >= 24 && reg <= 46) return Korv4Defs::kSwitch;
  if (reg == 47) return Korv4Defs::kSpare;
  return Korv4Defs::kNoRegister;
}

}  // namespace Korv4Board
