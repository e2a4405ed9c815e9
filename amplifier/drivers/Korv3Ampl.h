// The KORV 3 / Omra3 driver: it sets the amplifier through command words on the interface
// board's digital port (Korv3Bits), reads its settings back from the status word, establishes
// and watches remote operation, keeps the program's clamp mode and the amplifier's in step, and
// keeps the optional debug lines ("Korv3Debug.On") and protocol log ("Korv3Protocol.On",
// "Korv3Protocol.txt"). The amplifier layer calls it for family 1. Core thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Korv3Ampl {

// Module state; all false after Reset.
struct Flags {
  bool remoteActive = false;
  bool debug = false;
  bool protocolOn = false;
  bool ignoreMode = false;
  bool alwaysSync = false;
  bool waitForValidMode = false;
  bool logOpen = false;
};
const Flags& State();

// The waits' clock: seconds now, and a wait that first sends the cached words (0.1 s after a
// command, 1 s re-reading an unknown mode, 2 s before a retry). At first the core's clock and
// QUIBCache::FlushAndWait; a test may put a clock of its own in their place.
struct Clock {
  double (*now)() = nullptr;
  void (*flushAndWait)(double seconds) = nullptr;
};
Clock& WaitClock();

void InitModule();
void Reset();

// The port and the status.
void WriteWord(uint16_t word);
uint16_t ReadStatus();

// Setters: the words, with a debug line each.
void SetFilter(int32_t code);
// A code with no gain (6, 13, beyond 18) sends nothing: the amplifier keeps its gain and the
// notebook says why.
void SetGain(int32_t code);
// An unknown mode sends nothing, as a code with no gain.
void SetMode(int32_t mode);
bool SetRemote(bool on);
// Getters of a status word.
bool GetFilter(uint16_t status, int32_t& code);
void GetGain(uint16_t status, double& scale);
int32_t GetMode(uint16_t status);
bool GetRemote(uint16_t status);

// The amplifier layer's operations.
void Prepare();
bool Initialize(bool remote, const char* msg, int32_t msgHigh);
void ShowFilterItem();
void TakeFilter();
void ApplyFilter();
void TakeGain();
void ApplyGain();
void ApplyMode();
void ApplyAll();
void CheckRemoteAndMode();
void ReleaseRemote();
void Close();
void ReadOptions();

// Internal steps, open for the tests.
int32_t FilterCodeFromHz();
bool ModeMatches(uint16_t status, int32_t& mode);
bool AdoptMode(int32_t mode);
std::string VariantText(const std::string& text);
void TakeFilterAndCheck(uint16_t status);
int ModeMismatchDialog(int32_t& mode);
bool ModeAcceptable();
char DetermineVersion();
bool EstablishRemote(bool remote);
void ProtocolLine(const std::string& text);
void CloseProtocol();

}  // namespace Korv3Ampl
