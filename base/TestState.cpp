/*
 * Clears the shared flags once; later InitModule calls return early and leave the flags untouched.
 */
#include "base/TestState.h"

namespace TestState {
namespace {
bool g_initialised = false;
}  // namespace

bool flags[kFlagCount] = {};

void ResetModule() {
  for (bool& f : flags) f = false;
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
  ResetModule();
}

}  // namespace TestState
