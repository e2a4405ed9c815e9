#pragma once
// The stimulus editor joined with the rest of the program: the amplifier channels its lists
// name, the trace sources of its template editor, the Control window's sequence list, and the
// data file whose stimulus review mode shows.

namespace StimEditorLinks {

// Needs the program object with its windows and data file built.
void Install();

}  // namespace StimEditorLinks
