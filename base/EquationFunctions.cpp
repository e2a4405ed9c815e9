/*
 * Gives callers one entry for evaluating an equation: a cleared context and Resolve go to
 * ExprEval::Evaluate, and Resolve forwards each name to the function held in the shared table
 * gProcs, or to UnknownToken while none is set.
 */
#include "base/EquationFunctions.h"
#include "base/LinkRegister.h"

#include <cstring>

namespace EquationFunctions {
namespace {

Procs gProcs;

}  // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("EquationFunctions", &procs(), resolve, loadTraceSamples, traceArray);

void InitContext(EquationContext& context) {
  std::memset(&context, 0, sizeof context);
  // Set after the memset, which would clear it; a context keeps the accessor of this moment.
  context.accessor = gProcs.loadTraceSamples;
}

bool Resolve(bool lookup, const char* name, int32_t nameHigh, const char* text, int32_t textHigh,
             int32_t* position, double argument, bool* isValue, double* value, char* err, int32_t errHigh,
             void* context) {
  const ExprEval::Resolver r = gProcs.resolve ? gProcs.resolve : &ExprEval::UnknownToken;
  return r(lookup, name, nameHigh, text, textHigh, position, argument, isValue, value, err, errHigh, context);
}

void Trim(char* text, int32_t high) {
  if (!text || high < 0) return;
  int32_t n = 0;
  while (n <= high && text[n]) ++n;
  int32_t start = 0;
  while (start < n && text[start] == ' ') ++start;
  while (start < n && text[start] == '\t') ++start;
  int32_t end = n;
  while (end > start && text[end - 1] == ' ') --end;
  std::memmove(text, text + start, size_t(end - start));
  // Text that fills all high + 1 characters with nothing trimmed has no room for a terminator, so
  // none is written.
  if (end - start <= high) text[end - start] = 0;
}

bool Evaluate(const char* text, int32_t textHigh, double* result, char* err, int32_t errHigh, int32_t* position) {
  EquationContext context;
  InitContext(context);
  return ExprEval::Evaluate(text, textHigh, result, err, errHigh, position, &Resolve, &context);
}

}  // namespace EquationFunctions
