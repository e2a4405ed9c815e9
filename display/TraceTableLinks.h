#pragma once
// Connects the trace table (acquisition/) with the oscilloscope, its trace properties and the
// graphics bridges, and gives the recording tree, the replay module and the oscilloscope module
// the trace table's entries. Called once at start-up, before the windows draw.
namespace TraceTableLinks {
void Install();
}
