#pragma once
// What an equation may read besides numbers and the built-in functions: the context record a
// caller fills with what it offers (a trace point, an amplitude, a range value), and the
// standard resolver every caller hands to ExprEval::Evaluate. The resolver's names read data
// of higher folders (analysis results, amplifier parameters, the values table, traces and
// trace buffers); the equation module there installs it at start-up through the table below.
#include "base/ExprEval.h"

#include <cstdint>

namespace EquationFunctions {

// Hands out the samples of trace `trace` (1..32 a sweep's slot, 33..36 a trace buffer) of
// the sweep: the trace record, the samples and in count their number (count in: how many are
// needed, 0 all). False with "Trace-" n " not found" or the like in err.
using TraceAccessor = bool (*)(int32_t trace, void* sweep, void** traceRecord, const float** samples,
                               int32_t* count, char* err, int32_t errHigh);

struct EquationContext {
  bool rangeMode;        // the equation editor evaluates range expressions: X is the range variable
  bool xAllowed;         // in range mode, whether X may be used
  double rangeX;         // X in range mode
  int32_t functionIndex; // out: the analysis value read last through f[i]
  bool traceMode;        // a trace is processed point by point: X, Y, I, Q, DT, TR and TB are known
  void* sweep;           // the sweep whose traces tr[i] reads
  TraceAccessor accessor;
  double x;
  double y;
  double Q;              // running integral up to the point
  double dt;             // differential at the point
  int32_t index;
  bool amplMode;         // AMPL is known
  double ampl;
};

struct Procs {
  // The standard resolver of the equation language (unset: no name is known, "Unknown token").
  ExprEval::Resolver resolve = nullptr;
  // The accessor a fresh context reads traces with, loading what is not in memory (unset: none).
  TraceAccessor loadTraceSamples = nullptr;
  // tr[argument] of every point of one run as one array, when the resolver answers it so.
  bool (*traceArray)(void* sweep, TraceAccessor accessor, double argument, const float** samples, int32_t* count,
                     char* overflow, int32_t overflowHigh) = nullptr;
};
Procs& procs();

// Every field 0, false or none; accessor := the loading accessor.
void InitContext(EquationContext& context);

// The standard resolver through the table; a caller passes it with an EquationContext.
bool Resolve(bool lookup, const char* name, int32_t nameHigh, const char* text, int32_t textHigh,
             int32_t* position, double argument, bool* isValue, double* value, char* err, int32_t errHigh,
             void* context);

// Removes leading blanks, then leading tabs, then trailing blanks.
void Trim(char* text, int32_t high);

// Evaluates an equation with a fresh context (no trace, no amplitude) and the standard resolver.
bool Evaluate(const char* text, int32_t textHigh, double* result, char* err, int32_t errHigh, int32_t* position);

}  // namespace EquationFunctions
