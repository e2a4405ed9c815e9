// The items of the "Amplifier" dialog for the KORV 3, Omra3, KORV 300 and other amplifiers
// (families 1, 2 and 4). Called only from the dialog's definition procedure.
#pragma once

namespace Korv3Layout {
void DefineItems();
void DefineItemsNoBoard();  // the KORV 300 without AD board
}  // namespace Korv3Layout
