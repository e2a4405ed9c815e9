// The test build of the program: the program's own entry with the test-run switches armed as
// soon as the application object exists.
#include "program/tests/TestRunSwitches.h"

namespace {
void ArmTestRunSwitches() { TestRunSwitches::ArmFromEnvironment(); }
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(ArmTestRunSwitches)
