// Joins the "Amplifier" dialog's panel, window and common control with the modules beside them
// (monitor units, channel table, monitor tick, amplifier menu and settings) and fills the
// amplifier layer's menu and monitor-unit entries. Each module keeps its least forms when this
// is not called, so each can be tested alone. Call after AmplWindow::InstallHooks.
#pragma once

namespace AmplWiring {

void Install();
// Takes back what Install filled (tests).
void Uninstall();

}  // namespace AmplWiring
