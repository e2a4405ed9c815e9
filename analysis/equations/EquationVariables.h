#pragma once
// The variables and trace functions of the equation language: the standard resolver
// (AMPL, DT, F, ICON..., I, P, Q, TB, TR, V, X, Y), the two trace accessors, the pool of
// temporary per-slot sample buffers for traces that are not in memory, and the help text.
// Installed into the equation seam of base/ at start-up. Core thread only.
#include "base/EquationFunctions.h"

#include <cstdint>

namespace EquationFunctions {

bool StandardResolve(bool lookup, const char* name, int32_t nameHigh, const char* text, int32_t textHigh,
                     int32_t* position, double argument, bool* isValue, double* value, char* err, int32_t errHigh,
                     void* context);

// tr[argument] of every point of one run as one array, read through accessor (the loading one
// when null): false when the resolver would not answer it so at every point (no sweep, a wrong
// index, a trace that cannot be read).
bool TraceArray(void* sweep, TraceAccessor accessor, double argument, const float** samples,
                int32_t* count, char* overflow, int32_t overflowHigh);

// Never loads: the samples the trace record holds.
bool TraceSamples(int32_t trace, void* sweep, void** traceRecord, const float** samples, int32_t* count, char* err,
                  int32_t errHigh);
// Loads a trace that is not in memory once into the temporary buffer of its slot.
bool LoadTraceSamples(int32_t trace, void* sweep, void** traceRecord, const float** samples, int32_t* count,
                      char* err, int32_t errHigh);
// The temporary buffer of a slot (1..32; others use slot 1) for the trace record; alreadyHeld
// when the slot holds this very record.
bool TempBuffer(void* traceRecord, int32_t slot, float*& block, int32_t& bytes, bool& alreadyHeld);
// Forgets what the slots hold; the trace table calls it whenever it clears its display.
void FreeTempBuffers();
// How many loads into the temporary buffers happened (for the program's own checks).
int32_t TempLoads();

// Writes the help text of the equation language to the notebook.
void ShowHelp(const char* title, int32_t titleHigh, bool traceMode, bool amplMode);

// What the resolver reads of the amplifier (parameters 0..29); unset: no parameter.
struct VariableLinks {
  bool (*amplParameter)(int32_t index, double& value) = nullptr;
};
VariableLinks& variableLinks();

// Fills the equation seam of base/ with the standard resolver and the loading accessor.
void InstallResolver();

}  // namespace EquationFunctions
