/*
 * Starts the buffer and dialog-record modules once; later calls return at the flag.
 */
#include "analysis/ParamDefs.h"

#include "base/Buffer.h"
#include "base/ModDialog.h"

namespace ParamDefs {

namespace {
bool gInitialised = false;
}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Buffer::InitModule();
  ModDialog::InitModule();
}

}  // namespace ParamDefs
