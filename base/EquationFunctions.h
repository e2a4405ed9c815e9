#pragma once
// The names an equation may read besides the built-in functions: amplifier values, the
// sample interval, trace and buffer data. The subsystems that own those values live in
// higher folders and answer through the table below; until one is filled an equation
// that names such a value fails with "Unknown name".
#include "base/ExprEval.h"

#include <cstdint>

namespace EquationFunctions {

// What one evaluation reads: the trace it works on (-1: none) and the resolver asked for
// the names an equation uses.
struct Context {
  int32_t trace = -1;
  ExprEval::Resolver resolver = nullptr;
};

struct Procs {
  // Answers one name (with its call arguments) of the equation language that the online
  // analysis provides; false with a message when the name is unknown (unset: no name is).
  bool (*resolve)(const char* name, const double* args, int32_t argCount, double* value, char* err,
                  int32_t errBound) = nullptr;
};
Procs& procs();

// Back to no trace and the default variable resolver.
void InitContext(Context& context);

// The variable resolver handed to ExprEval::Evaluate with a Context.
bool ResolveVariable(void* context, const char* name, const double* args, int32_t argCount, double* value,
                     char* err, int32_t errBound);
// The resolver the equation editor evaluates with while an equation is edited.
bool ResolveName(void* context, const char* name, const double* args, int32_t argCount, double* value,
                 char* err, int32_t errBound);

// Evaluates an equation with a fresh context and the variable resolver.
bool Evaluate(const char* text, int32_t bound, double* result, char* err, int32_t errBound, int32_t* errPos);

}  // namespace EquationFunctions
