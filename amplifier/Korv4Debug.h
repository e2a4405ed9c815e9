// Service aid of the KORV 4/5 family, present only with the option file "Korv4Debug.On":
// direct register writes by address, kept within what each register class can hold.
// Core thread only; every procedure except CheckOption and Reset does nothing while disabled.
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

}  // namespace Korv4Debug
