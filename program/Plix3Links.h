// The PLIX 3 driver joins the board layer: for board kind 4 the board layer's calls reach the
// driver's entries through the seam.
#pragma once

namespace Plix3Links {
void Install();
}
