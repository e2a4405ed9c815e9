#pragma once
// The protocol editor, the stimulus editor, the amplifier layer and the Configuration window
// reach each other: the executor's questions to the amplifier and the analysis, the editor's
// sequence list and requests to the stimulus editor, the acquisition's range checks of a
// cyclic voltammetry, the probe template's holdings for the stimulus, and the amplifier and
// file follow-ups of the Configuration window.
namespace ProtocolAmplLinks {

// Once the program object and its windows exist.
void Install();

}  // namespace ProtocolAmplLinks
