// Register access of the KORV 4-family analogue board. The program never reads the registers
// back: it keeps the register shadow (KorvStorage::Registers, 48 words), changes it and sends
// the changed register as a 14-bit serial word (6-bit address in bits 8-13, 8 data bits)
// through ADInit::WriteCommand. While HardwareOutput is off the operations only update the
// shadow and the debug log. Core thread only.
#pragma once

#include <cstdint>

namespace Korv4Board {

void InitModule();

// Clears both flags and the shadow, then sets DebugLog from "Korv4Debug.On" (present with a
// number below 1; an empty file counts as 0).
void InitDebug();
bool DebugLog();
void SetDebugLog(bool on);
bool HardwareOutput();
void SetHardwareOutput(bool on);

uint16_t Register(int32_t reg);

// Word level.
uint16_t SerialWord(int32_t address, int32_t data);
void SendWord(int32_t address, int32_t data);
void SetBit(int32_t reg, int32_t bit, bool on);
void SetNibble(int32_t reg, int32_t value);
uint16_t SwitchPairWord(int32_t reg);
void SendSwitch(int32_t reg);
// Connects (on) or releases the amplifier's EEPROM lines: bit 2 of switch register 24, inverted
// for the page EEPROM kind (2) of the working state; sends register 24.
void SelectEEPROM(bool on);
void WriteDac8(int32_t reg, int32_t value);
void WriteDac12(int32_t reg, int32_t value);

// Named operations: each changes the shadow and sends what it changed.
void SetRangeSwitchA(int32_t flags);
void SetRangeSwitchB(int32_t flags);
void SetRangeSwitchC(int32_t flags);
void SetRangeDacA(int32_t v);
void SetRangeDacB(int32_t v);
void SetRangeDacC(int32_t v);
void SetGainTrimsA(int32_t a, int32_t b);
void SetGainTrimsB(int32_t a, int32_t b);
void SetVcRangePath(bool on);
void SetCcRangePath(bool on);
void SetElectrodeMode(bool on);
void SetFilter2Bypass(bool on);
void SetCFastExtended(bool on);
void SetExtStimRange(bool on);
void SetTestPathA(bool on);
void SetTestPathB(bool on);
void SelectFilter1(int32_t code);
void SetFilter1Bits(int32_t flags);
void SetSwitch30Bit3(bool on);
// Factors 1, 2, 4, 10, 20, 40; any other sets the measurement state to 25 and changes nothing.
void SetGainStepBits(int32_t factor);
void SetExtStimRouting(int32_t code);
void SetStimFilter(bool on);
void SetExtStimOn(bool on);
void SetClampModeBits(bool cc);
void SetCcRangeBits(int32_t flags);
void SetCcBit32(bool on);
void SetCcFastBit(bool on);
void SetVmon100(bool on);
void SetRsOn(bool on);
void SetOptionYSwitch(bool on);
void SetRsSlow(bool on);
void SetCSlowRangeBits(int32_t flags);
void SetTestCapBitsA(int32_t flags);
void SetTestCapBitsB(int32_t flags);
void SetMux(int32_t code);
void SetStimPathBits(bool a, bool b, bool c);
void SetStimPathDac(int32_t v);
void SetSwitch39Bit1(bool on);
void SetButterworth(bool on);
void SetExtStimDacs(int32_t a, int32_t b);
void SetCFast1Dac(int32_t v);
void SetCFast2Dac(int32_t v);
void SetCFast1Range(int32_t code);
void SetCFast2Range(int32_t code);
void SetCFastTau(int32_t index);
void SetCSlowDac(int32_t v);
void SetCSlowRange(int32_t code);
void SetRsCompDac(int32_t v);
void SetGSeriesDac(int32_t v);
void SetGSeriesRange(int32_t code);
void SetLeakDac(int32_t v);
void SetLeakRange(int32_t code);
void SetRsAltDac(int32_t v);
// The last value asked of SetRsAltDac, also on revision 'Y' amplifiers, whose DAC 23 serves the
// reference gain trim and so is not written.
int32_t RsAltDacValue();
void SetOptionYDac(int32_t v);
void SetRsAltRange(int32_t code);
void SetOffsetDac(int32_t v);
void SetFilter2DacsA(int32_t v);
void SetFilter2DacsB(int32_t v);
void SetLfvc(int32_t level);
void SetLfvcDac(int32_t v);
void SetCcGainDac(int32_t v);
void SelectBoard(int32_t n);
void SetSwitch45Bit0(bool on);
void SetSwitch45Bit2(bool on);
void SetSwitch45Bits1And3(bool on);
void SetEepromEnable(bool on);
void SetEepromLine(bool on);
void SetVcBit(bool on);
void ClearSwitch(int32_t reg);
void ClearSpare();

// The board's rest state, re-initialising and re-applying the control model's state on the way.
void Reset();

// Debug window support.
void DumpRegisters();
void ChipName(int32_t reg, char* dst, int32_t high);
int32_t RegisterKind(int32_t reg);

}  // namespace Korv4Board
