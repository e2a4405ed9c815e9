// The register map of the KORV 4-family analogue board: 14 eight-bit DACs (registers 0 to 13),
// 10 twelve-bit DACs (14 to 23), 23 four-bit switch registers (24 to 46) and a spare (47).
#pragma once

#include <cstdint>

namespace Korv4Defs {

void InitModule();

enum RegisterKind : int32_t { kDac8 = 0, kDac12 = 1, kSwitch = 2, kSpare = 3, kNoRegister = 4 };

constexpr int32_t kRegisters = 48;
constexpr int32_t kFirstDac12 = 14;
constexpr int32_t kFirstSwitch = 24;
constexpr int32_t kSpareRegister = 47;
constexpr int32_t kBoardSelect = 46;

// The measurement state's range error: an argument outside the allowed codes.
constexpr uint8_t kRangeError = 25;

}  // namespace Korv4Defs
