#pragma once

namespace Plix2Links {
// Makes the PLIX 2 driver binding the board layer's interface driver for board kind 3, the
// unit access of the amplifier start-up and the test-pulse sound's outputs.
void Install();
}  // namespace Plix2Links
