#pragma once
// The notebook and the alert service as the stimulus generator and the acquisition control
// write to the user: lines and error lines, boxes, questions and the beep; the printer's dialogs.

namespace NotebookLinks {

// Fills their entries; once, at start-up.
void Install();

} // namespace NotebookLinks
