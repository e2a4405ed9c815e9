// Service aid of the KORV 4/5 family, present only with the option file "Korv4Debug.On": test
// mode, the register-write log, hardware re-initialisation and state listing, the DACs and
// switches of the current gain range by chip, direct register writes by address (kept within
// what each register class can hold), and the routing of the monitor multiplexer, the test DA
// and the Filter 2 input. Every write is flushed to the board at once.
// Core thread only; every procedure except CheckOption, Reset and SetCCStimDacOffsAction does
// nothing while disabled.
#pragma once

#include <cstdint>

namespace Korv4Debug {

// Register classes by address.
enum AddressClass : int32_t { kDac8 = 0, kDac12 = 1, kSwitch = 2, kFree = 3, kUnknown = 4 };
AddressClass ClassOf(int32_t address);

// Answers of the program (unset: PState::AmplKind and the option file in the working folder).
struct Links {
  uint8_t (*amplKind)() = nullptr;
};
Links& links();

void CheckOption();
void Reset();
bool Enabled();

// The "Switch Address" item (0..47) and the "Switch State" item: the value written to the
// selected register, limited to the register class (8-bit DAC 255, 12-bit DAC 4095, switch
// register 15; the free address 47 is written unlimited after the error line "free address";
// an address above 47 writes nothing after "unknown IC address"). Flushes the write cache.
void SetAddress(int32_t address);
int32_t Address();
void WriteRegister(int32_t value);

// The DAC rows by chip. IC12A..IC8B are the current gain range's row of the scale table,
// IC77B the CC offset DAC of the current CC gain, IC25B the C-slow fraction DAC, IC41B the Rs
// compensation DAC and RefGain the scale table's reference gain trim.
enum DacRow : int32_t { kIC12A, kIC12B, kIC7A, kIC7B, kIC8A, kIC8B, kIC77B, kIC25B, kIC41B, kRefGain, kDacRows };
// 255 for the 8-bit DACs (IC7A, IC7B, IC8A, IC8B, IC25B), else 4095.
int32_t DacRowMaximum(DacRow row);
int32_t DacRowValue(DacRow row);
// Stores the value (limited to 0..maximum) where the row's value lives and writes its DAC:
// IC12A DAC 18, IC12B DAC 19, IC7A/IC7B the pair DAC 0 (feedback) and DAC 1 (series), IC8A/IC8B
// DAC 2 and DAC 3, IC77B DAC 15, IC25B DAC 7, IC41B DAC 23 (not on revision 'Y'), RefGain the
// electrode-mode level (revision 'Y': register 38 bit 1 and DAC 23).
void WriteDacRow(DacRow row, int32_t value);

// IC2c and IC2d: bits 0 and 1 of the current gain range's switch flags, sent as bits 2 and 3
// of switch register 26.
int32_t GainSwitchFlags();
void SetGainSwitchFlags(int32_t flags);
// IC45c: bit 2 of switch register 38.
bool IC45c();
void SetIC45c(bool on);

// Test mode on: clamp mode 0 and the whole dialog refreshed; off: the panel's recording mode
// applied again. TestModeOn: the clamp mode is 0.
void SetTestMode(bool on);
bool TestModeOn();
// Every DAC and switch back to its start value, then the whole dialog refreshed.
void InitHardware();
// The register copies and the probe selector state on the notebook.
void ListState();

// The CC stimulus offset calibration, joined from outside; the item calls it in current clamp.
using CalibrationAction = void (*)();
void SetCCStimDacOffsAction(CalibrationAction action);
void CalibrateCCStimDacOffs();

// The monitor channel update's hook: unless the multiplexer shows IMON (14), the AD channel of
// the multiplexer output is named "Mux", unit "V", scale 1 / the multiplexer gain.
void MuxMonitor();
// Whether the debug aids are on and the multiplexer shows another signal than IMON.
bool MuxMonitorActive();

// The items in the "Amplifier" dialog (defined at the end of the KORV 4/5 layout).
void DefineItems();
void FillLists();
void BindItems();
// The gain-dependent rows follow the current gain range and CC gain.
void BindGainRows();
void Refresh();

}  // namespace Korv4Debug
