#pragma once
// What the recording of a series asks of the amplifier layer: the stimulus scale of the
// amplifier's stimulus DA, the scaling of AD samples into physical values, the holding put
// back on a DA channel, and the clamp-mode switch written into a sweep's command words.

namespace RecordingLinks {

// Fills the stimulus generator's and the series set-up's entries; once, at start-up.
void Install();

} // namespace RecordingLinks
