// Flags shared by the amplifier self-test and calibration procedures; their meanings
// belong to those procedures.
#pragma once

#include <cstdint>

namespace TestState {

constexpr int kFlagCount = 8;

// The eight flags, read and written directly by the self-test procedures.
extern bool flags[kFlagCount];

// All flags false.
void ResetModule();
void InitModule();

}  // namespace TestState
