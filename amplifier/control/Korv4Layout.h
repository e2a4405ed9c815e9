// The items of the "Amplifier" dialog for the KORV 4 family and the Vesk 40 (families 0 and
// 3). Called only from the dialog's definition procedure.
#pragma once

#include <cstdint>

namespace Korv4Layout {
void DefineItems();
void DefineStatusItems(int32_t amplifier);  // 0..7
bool HasVmonX100();
// The amplifiers whose status items are shown: AmplBoards_Setup kept within 1..8.
int32_t ShownAmplifiers();
}  // namespace Korv4Layout
