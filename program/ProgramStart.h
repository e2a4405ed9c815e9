#pragma once
// The program's start and end as the entry runs them: the module initialisers and resets, the
// services and the program object, the event loop and the teardown. Tests build the program
// object through the same plan.
#include "app/WinMain.h"

class Quellograph;

namespace ProgramStart {

const WinMain::Plan& plan();
// The program object while it exists.
Quellograph* program();

}  // namespace ProgramStart
