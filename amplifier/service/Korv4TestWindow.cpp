/*
 * Frames service commands so that one runs at a time, and gives their procedures the run flags to
 * poll. The constructor of Command claims the busy flag, clears the run flags, pushes the
 * operation and tells the watcher; the destructor undoes this in reverse. The polling calls handle
 * events first, so an abort raised by an event is seen in the same call.
 */
#include "amplifier/service/Korv4TestWindow.h"

#include <atomic>
#include <string>

#include "amplifier/service/TestPlot.h"
#include "app/Control.h"
#include "base/CoreEntries.h"
#include "base/DateTime.h"
#include "base/MathLib.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "base/Strings.h"
#include "base/TestState.h"

namespace Korv4TestWindow {
namespace {

bool gInitialised = false;
// Read by RefuseIfBusy from whatever thread posts; written by the core thread only.
std::atomic<bool> gCommandRunning{false};
CommandWatch gWatch = nullptr;

bool Raised(Flag f) { return TestState::flags[f]; }

void BusyRefusal(const char* what) {
  const std::string line = std::string("Operation impossible when running: ") + (what ? what : "");
  ServiceHooks::Get().writeLine(line.c_str());
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  // Set before the calls below, so that a nested call returns at once.
  gInitialised = true;
  ModDialog::InitModule();
  MathLib::InitModule();
  TestPlot::InitChirp();
  Strings::InitModule();
  TestState::InitModule();
}

void ProcessEvents() {
  CoreEntries::Get().processEvents();
  DateTime::Elapse(kEventPass);
}

bool AbortPressed() {
  ProcessEvents();
  return Raised(kAbort);
}
bool StopPressed() {
  ProcessEvents();
  return Raised(kStop);
}
bool ContinuePressed() {
  ProcessEvents();
  return Raised(kContinue);
}
bool GeneratorOn() {
  ProcessEvents();
  return Raised(kGenerator);
}

void RaiseAbort() { TestState::flags[kAbort] = true; }

// A raised abort leaves the other three flags as they are; the generator flag is not touched in
// either case.
bool Pause(double) {
  if (Raised(kAbort)) return true;
  TestState::flags[kStop] = TestState::flags[kContinue] = TestState::flags[kRepeat] = false;
  return false;
}

void Reset() { TestState::ResetModule(); }

void ClearRunFlags() {
  TestState::flags[kAbort] = TestState::flags[kStop] = TestState::flags[kContinue] = false;
}

Command::Command(const char* name) {
  if (gCommandRunning.load()) {
    // The destructor looks at this mark: a refused frame must not pop the operation or clear the
    // busy flag of the frame that is still open.
    m_refused = true;
    BusyRefusal(name);
    return;
  }
  gCommandRunning = true;
  ClearRunFlags();
  Control::PushOperation(name);
  if (gWatch) gWatch(true);
}

Command::~Command() {
  if (m_refused) return;
  if (gWatch) gWatch(false);
  Control::PopOperation();
  // Cleared last, so a command started from the watcher or from PopOperation is still refused.
  gCommandRunning = false;
}

bool CommandRunning() { return gCommandRunning.load(); }

void WatchCommands(CommandWatch watch) { gWatch = watch; }

bool RefuseIfBusy(const char* what) {
  if (!gCommandRunning.load()) return false;
  BusyRefusal(what);
  return true;
}

void SetButtons(bool, bool, bool) {}
int32_t WaitButton() { return 0; }
void CloseWindow() {}
void PlotCurve(GraphicsWindow*, const float*, int32_t) {}
void PlotTrace(GraphicsWindow*, const int16_t*, int32_t) {}
void PlotChirpTrace(GraphicsWindow*, const float*, int32_t) {}
void PlotSpectrum(GraphicsWindow*, const float*, int32_t) {}
void PlotTheory(GraphicsWindow*, const float*, int32_t) {}
void SetSpectrumAxes(GraphicsWindow*, double, double, double, double) {}

}  // namespace Korv4TestWindow
