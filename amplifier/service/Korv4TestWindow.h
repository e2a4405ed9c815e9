// Run control of the KORV 4 self-tests and calibrations. A service command runs for minutes on
// the core thread; between measurements its procedures call ProcessEvents to keep the program
// responsive and ask AbortPressed whether the run is to end. The run has no panel of its own:
// the abort request is a flag of the shared test state, raised by the procedures themselves
// (for example when the user answers "Abort" to one of their prompts). The stop, continue,
// repeat and generator flags exist for the procedures' sake, and nothing raises them.
//
// Every service command runs inside a Command frame: it starts with the abort, stop and
// continue flags clear (so one aborted command does not fail the next), marks the program busy
// for the time it runs, and refuses a second service command that the events handled in
// ProcessEvents would otherwise start inside the first. Core thread only.
#pragma once

#include <cstdint>

class GraphicsWindow;

namespace Korv4TestWindow {

// The flags' places in TestState::flags.
enum Flag : int32_t { kAbort = 0, kStop = 1, kContinue = 2, kRepeat = 3, kGenerator = 4 };
// The longest pass of window events in ProcessEvents (s).
constexpr double kEventPass = 0.01;

// Once: ModDialog, MathLib, the chirp acquisition, Strings and TestState, in this order.
void InitModule();

// At most kEventPass of window events, then one pump of the core's pending events (the core's
// service wait). On the simulated clock the pass counts kEventPass.
void ProcessEvents();

// ProcessEvents, then the flag.
bool AbortPressed();
bool StopPressed();
bool ContinuePressed();
bool GeneratorOn();
// Raised by a procedure that ends the run (the user answered "Abort").
void RaiseAbort();
// True while the abort flag is raised; otherwise clears stop, continue and repeat and answers
// false. Processes no events; the wait makes no difference.
bool Pause(double wait);
// The service reset: all flags clear.
void Reset();
// Clears abort, stop and continue (the service menu is built).
void ClearRunFlags();

// The frame of one service command. While one is open a second is refused with the program's
// busy refusal ("Operation impossible when running: " and the command's name on the notebook)
// and does nothing; `refused` tells the caller. The open frame holds an operation on the
// program's operation stack, so the program state reads running.
class Command {
 public:
  explicit Command(const char* name);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  bool refused() const { return m_refused; }

 private:
  bool m_refused = false;
};
bool CommandRunning();
// One watcher of the frames: called with true once a frame has opened and with false before it
// closes (the simulated amplifier of a run without hardware puts its service bench in place for
// the command's length). nullptr: none.
using CommandWatch = void (*)(bool opened);
void WatchCommands(CommandWatch watch);
// For a command that must not run inside a service command (an acquisition, an amplifier
// change): while a service command runs, writes the busy refusal for `what` and answers true.
bool RefuseIfBusy(const char* what);

// The run-control panel and the test plots of the service are never shown: these calls of the
// procedures have no effect, and WaitButton answers 0 (no button).
void SetButtons(bool abort, bool stop, bool cont);
int32_t WaitButton();
void CloseWindow();
void PlotCurve(GraphicsWindow* window, const float* y, int32_t n);
void PlotTrace(GraphicsWindow* window, const int16_t* samples, int32_t n);
void PlotChirpTrace(GraphicsWindow* window, const float* work, int32_t n);
void PlotSpectrum(GraphicsWindow* window, const float* spectrum, int32_t n);
void PlotTheory(GraphicsWindow* window, const float* y, int32_t n);
void SetSpectrumAxes(GraphicsWindow* window, double x0, double x1, double y0, double y1);

}  // namespace Korv4TestWindow
