// The PLIX 3 driver joins the board layer: for board kind 4 the board layer's calls reach the
// driver's entries through the seam; the amplifier command cache joins the board layer's
// flush and clear.
#pragma once

namespace Plix3Links {
void Install();
}
