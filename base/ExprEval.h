#pragma once
// The equation evaluator: reads an equation text of numbers, names, the operators
// + - * / ^, parentheses and function calls, and computes its value. Names that are not
// built in (pi, sqrt, sin, ...) are asked of a resolver, so that the caller decides what
// an equation may read (amplifier values, traces, buffers).
#include <cstdint>

namespace ExprEval {

// Resolves one name, with the values of its arguments when it was written as a call.
// True with the value; false with a message in err (at most errBound - 1 characters).
using Resolver = bool (*)(void* context, const char* name, const double* args, int32_t argCount,
                          double* value, char* err, int32_t errBound);

// Evaluates the first `bound` bytes of text (or up to its NUL). True with the result;
// false with the message in err and the 0-based position of the error in errPos. Without
// a resolver every name that is not built in is an error.
bool Evaluate(const char* text, int32_t bound, double* result, char* err, int32_t errBound,
              int32_t* errPos, Resolver resolver, void* context);

// Checks the syntax only: every name is accepted, nothing is computed.
bool CheckSyntax(const char* text, int32_t bound, char* err, int32_t errBound, int32_t* errPos);

}  // namespace ExprEval
