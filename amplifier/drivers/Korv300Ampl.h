// The KORV 300 driver's command layer: the amplifier takes every setting as a short text command
// over its USB port (Korv300Port) and answers with short text replies. The driver keeps a mirror
// of the amplifier's state that the replies fill, sends the amplifier window's settings, copies
// the amplifier's values back into the window and the amplifier layer, and polls the amplifier
// in the background. Commands that change a setting go out only for the remote type (6), with
// the amplifier window open. Core thread only.
#pragma once

#include <cstdint>
#include <string>

#include "amplifier/drivers/Korv300Port.h"

struct Korv300State {
  char SerialNumber[16];
  char Revision[16];
  double Gain;  // mV/pA
  uint8_t Mode;  // 0 VC, 1 CC, 2 LFVC-100, 3 LFVC-30, 4 LFVC-10, 5 LFVC-3, 6 LFVC-1
  double VHold, IHold, Lfvc, VMon, IMon, Noise, Filter;
  uint8_t ExtStim;  // 0 off, 1 the 2e-6 position, 2 the 20e-6 position
  double CFast, TauFast;
  bool AutoCFast;
  double CSlowRange, CSlow, RSeries;
  double RsComp;  // fraction
  double RsRange;
  bool AutoCSlow;
  double Vp;
  bool AutoOffset, Clipping, Remote;
  double KnobVHold, KnobIHold, KnobVp;
};

namespace Korv300Ampl {

// The driver's variables.
struct Vars {
  bool linkActive = false;
  uint8_t waitKind = 0;  // 0 none, 1 mode, 2 ext. stim, 3 remote, 4 the three in turn
  bool unitBusy = false, appendedSinceBusy = false;
  bool remoteSeen = false, modeSeen = false, extStimSeen = false, serialSeen = false;
  uint8_t errorCode = 0;  // 1 unknown command, 2 parameter error, 5 timeout
  int32_t pollCounter = 0, pollModulus = 1;
  bool changePolling = true;
  bool forceModeItem = false;
  bool ignoreMode = false;  // the user chose "Ignore", or the driver runs without AD board
  bool alwaysSync = false;  // the user chose "Always Sync"
  double nextKnobWarning = 0;  // on the driver's clock
};

// The driver's waits, in seconds on the HID layer's clock (platform::HidNow), which the
// simulated bus makes virtual.
constexpr double kReplyTimeout = 20;
constexpr double kConnectDelay = 10;
constexpr double kModeSwitchWait = 8;
constexpr double kKnobWarningInterval = 5;
constexpr double kPassPause = 0.01;  // a wait sleeps this long between two exchange passes
Vars& Variables();
Korv300State& State();
const Korv300State& LoggedState();
void SetDefaultState();
void ClearState();
void ClearFlags();

void InitModule();
// Module reset: link inactive, history empty, debug level 0, alerts shown, send interval 0.05 s,
// flags cleared, state cleared, the port forgotten.
void Reset();

// The value of a command in the amplifier's number format: "%.3E" with a two-digit exponent,
// right-aligned in 10 characters.
std::string Number(double x);
// The command texts of the gain list's entries; empty for an entry that names no gain.
std::string GainCommand(int32_t index);

// Appends a command (cut to 63 characters) without an exchange pass: the debug item "Send to
// KORV300".
void SendText(const char* text, int32_t high);

// The Set operations: each reads its item of the amplifier window and sends one command.
void SendHoldingPotential();  // item 121
void SendHoldingCurrent();    // item 120 in nA
void SendPipetteOffset();     // item 139
void SendMode();              // the mode item 123 changed
void AutoOffset();
void SetFilter();
// A gain index that names no gain sends nothing: the item goes back to the gain in force and
// the notebook says why.
void SetGain();
void SetMode();  // the program's clamp mode
void SetCFast();
void SetCFastTau();
void SetCSlow();
void SetCSlowRange();
void SetRSeries();
void SetRsComp();
void SetRsRange();
void SetExtStim();
void SetLFVCMode();
void SetLFVC();
void SoftReset();  // the window's reset button
void AutoCFast();
void AutoCSlow();
void SendAllSettings();

// Copy-backs.
void ShowFilter();
void ShowMode();
void AdoptFilter();
void AdoptCSlow();
void AdoptRSeries();
void AdoptRsComp();
void AdoptGain();
bool IsClipping();
// The state into the amplifier window; the item being edited is left alone.
void UpdateItems();

int32_t FilterCode(double hz);
bool LowGainRange();
double CCGain();
bool ModesAgree();

// The core of the driver.
void Append(const char* command);
bool Exchange(bool poll);
std::string PollCommand(bool poll);
void ParseReply(const char* reply);

void ReadOptions();

// Connection. Every question offers the caller's first button (the result false), a way on
// without the amplifier (the result true, the link inactive) and "Retry".
// Start-up or the user's connect: options, the port, the board check, the connection, the
// serial number and the send interval by firmware revision.
bool Initialize(bool remote, const char* firstButton, const char* secondButton);
// Initialize's preparation alone (the amplifier is not to be connected).
void PrepareInit();
// After the connect delay, remote or local operation, then the amplifier's state.
bool Connect(bool remote, const char* firstButton);
// The waits: each queues its commands and runs exchange passes until the reply came or the
// reply timeout passed (error code 5 and its text).
bool SetRemote(bool on);
bool InquireMode();
bool InquireExtStim(std::string& message);
bool SoftResetAndWait(std::string& message);
bool ReadState(bool remote, std::string& message);
// The amplifier in voltage clamp, and its external stimulus input in use (measured when asked);
// false after the user's "Abort" (the link is then inactive).
bool RequireVC();
bool CheckExtStim(bool measure);
// The periodic work: the background poll, the lost remote operation, the program following
// the amplifier's mode, the knob warning and the window.
void Synchronize();
// Back to voltage clamp and local operation, then the port closed.
void Close();
void Dispose();
// The mode alert: 0 the window could not be opened, 1 the user broke the wait, 2 the modes
// agree.
int ModeMismatchAlert();
bool CheckModeSwitch();
void LogHolding();

// The debug window's variables: the debug level (0 none, 1 changes, 2 all) and whether problems
// are asked (true after Reset) or only logged.
uint8_t& DebugLevel();
bool& ShowAlerts();
// The delay between two commands, in seconds (0.05 s after Reset); the port follows.
void SetSendDelay(double seconds);
double SendDelay();

}  // namespace Korv300Ampl
