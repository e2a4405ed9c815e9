#pragma once
// The amplifier's DA table as the stimulus generator reads it: the holding the amplifier puts
// on each DA channel and that channel's stimulus scale, so that a stimulus on the amplifier's
// stimulus DA rests at the amplifier's holding and is limited to what the DA can give.

namespace FirstsLinks {

// Fills the stimulus generator's DA table entry; once, at start-up.
void Install();

} // namespace FirstsLinks
