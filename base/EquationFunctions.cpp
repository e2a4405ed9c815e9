#include "base/EquationFunctions.h"
#include "base/LinkRegister.h"

#include <cstdio>
#include <cstring>

namespace EquationFunctions {
namespace {

Procs gProcs;

bool Fail(const char* message, char* err, int32_t errBound) {
  if (err && errBound > 0) std::snprintf(err, size_t(errBound), "%s", message);
  return false;
}

}  // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("EquationFunctions", &procs(), resolve);

void InitContext(Context& context) {
  context.trace = -1;
  context.resolver = &ResolveVariable;
}

bool ResolveVariable(void*, const char* name, const double* args, int32_t argCount, double* value, char* err,
                     int32_t errBound) {
  if (std::strcmp(name, "ICON") == 0) return Fail("Feature currently not implemented.", err, errBound);
  if (!gProcs.resolve) {
    char message[96];
    std::snprintf(message, sizeof message, "Unknown name: %s", name);
    return Fail(message, err, errBound);
  }
  return gProcs.resolve(name, args, argCount, value, err, errBound);
}

bool ResolveName(void* context, const char* name, const double* args, int32_t argCount, double* value,
                 char* err, int32_t errBound) {
  return ResolveVariable(context, name, args, argCount, value, err, errBound);
}

bool Evaluate(const char* text, int32_t bound, double* result, char* err, int32_t errBound, int32_t* errPos) {
  Context context;
  InitContext(context);
  return ExprEval::Evaluate(text, bound, result, err, errBound, errPos, context.resolver, &context);
}

}  // namespace EquationFunctions
