// The two-electrode amplifier's register bus, reached through amplifier control words of the
// interface. 48 registers (8-bit latches and potentiometers, dual 12-bit DACs and 4-bit
// switch latches), each written as one or more 14-bit words: chip address in bits 13..8, data
// byte in bits 7..0. The cache keeps what every register was last told, whether or not the
// words went out; while writes are disabled nothing is sent but the cache and the log still
// change. Core thread only.
#pragma once

#include <cstdint>

namespace VekoBoard {

constexpr int32_t kRegisters = 48;

// Register addresses.
enum : int32_t {
  kIC515 = 0, kIC56 = 2, kIC35A = 4, kIC35B = 5, kIC51 = 6, kIC214 = 8, kIC21A = 10,
  kIC21B = 11, kIC22A = 12, kIC22B = 13, kIC616 = 14, kIC612 = 16, kIC620A = 18, kIC620B = 19,
  kIC61A = 20, kIC61B = 21, kIC63A = 22, kIC63B = 23, kIC60A = 24, kIC60B = 25, kIC62A = 26,
  kIC62B = 27, kIC13 = 28, kIC46 = 30, kIC44A = 32, kIC44B = 33, kIC74 = 34, kIC711 = 36,
  kIC812A = 38, kIC812B = 39, kIC814A = 40, kIC814B = 41, kIC813 = 42, kIC91A = 44,
  kIC91B = 45, kIC97 = 46
};

// Cache all 0, writes disabled, debug write off.
void Reset();
bool WritesEnabled();
void SetWritesEnabled(bool on);
bool DebugWrite();
void SetDebugWrite(bool on);
// The panel's check item binds this variable.
bool* DebugWriteVariable();
// The cached value of a register (0 for an address that does not exist).
uint16_t Cached(int32_t address);

uint16_t MakeWord(int32_t address, int32_t data);
uint16_t SwitchLatchWord(int32_t address);
// Hands the word to the command cache while writes are enabled; otherwise drops it.
void SendWord(int32_t address, int32_t data);

void WriteByte(int32_t address, uint16_t value);
// Low nibble first, then the load word, all to the chip's even address.
void WriteDac12(int32_t address, uint16_t value);
void WriteSwitches(int32_t address);
void SetCachedBit(int32_t address, int32_t bit, bool on);
void SetCachedNibble(int32_t address, uint16_t value);

// The rest state, ended by one flush of the command cache.
void InitHardware(bool clampOn);
void PresetLatches();

// DAC codes; a value that is not finite lands in the middle of the range.
uint16_t Dac8Code(double x, double lower);
uint16_t Dac12Code(double x, double lower);
uint16_t VoltsToDac8(double v);
double Dac8ToVolts(uint16_t code);
uint16_t VoltsToDac12(double v);
double Dac12ToVolts(uint16_t code);
uint16_t FilterPot2Code(uint16_t code);

// Named register operations (a name ending in Inv writes the negation of its flag).
void SetClampMode(int32_t mode);
void SetClampModeBit(int32_t mode);
void SetStimFilterBypass(bool on);
void SetClampCtrlModeSwitch(int32_t mode);
void SetIC46Bit0(bool on);
void SetIC46Bit1Inv(bool flag);
void SetCompCtrlModeSwitch(int32_t mode);
void SetIC813Bit0(bool on);
void SetIC813Bit1Inv(bool flag);
void SetIC56Bit0Inv(bool flag);
void SetIC56Bit1(bool on);
void SetIC56Bit2Inv(bool flag);
void SetIC56Bit3(bool on);
void SetVcSourceBit(int32_t source);
void SetCompCtrlSwitch(bool on);
void SetClampSwitch(bool on);
void SetEepromSelect(bool active);
void EnableVcel();
void EnableVcomp();
void SetIC616Bit0Inv(bool flag);
void SetIC616Bit1(bool on);
void SetIC616Bit2(bool on);
void SetGainRangeBit(bool on);
void SetFilterRange(int32_t range);
void SetMux(int32_t channel);
void SetIC711Bit0Inv(bool flag);
void SetCompSourceBit(bool on);
void SetIC711Bit2Inv(bool flag);
void SetLeakInputSwitch(bool on);
void SetStimFilterPot(uint16_t v);
void SetCompScaleOffsetDac(uint16_t v);
void SetGainPot(uint16_t v);
void SetFilterPots(uint16_t v);
void SetFilterPots2(uint16_t v);
void SetIC60A(uint16_t v);
void SetIC60B(uint16_t v);
void SetIC62A(uint16_t v);
void SetIC62B(uint16_t v);
void SetClampCtrlTauPot(uint16_t v);
void SetClampCtrlGainPot(uint16_t v);
void SetCompCtrlTauPot(uint16_t v);
void SetCompCtrlGainPot(uint16_t v);
void SetVcelOffsetDac(uint16_t v);
void SetVpelOffsetDac(uint16_t v);
void SetIcelOffsetDac(uint16_t v);
void SetClampCtrlOffsetDac(uint16_t v);
void SetCompScaleDac(uint16_t v);
void SetCompCtrlOffsetDac(uint16_t v);
void SetVcompOffsetDac(uint16_t v);
void SetIcompOffsetDac(uint16_t v);

// Texts of the write log and the state dump; text holds high + 1 characters.
void ChipName(int32_t address, char* text, int32_t high);
void RegisterText(int32_t address, char* text, int32_t high);
void SwitchText(int32_t address, char* text, int32_t high);
void LogRegister(int32_t address);
void LogSwitches(int32_t address);

}  // namespace VekoBoard
