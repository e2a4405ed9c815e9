// The simulated KORV 300: an in-process model of the amplifier behind the simulated HID devices
// (platform/HidSim), answering the amplifier's text protocol with the port's USB ids. It keeps
// its own settings, echoes "set_" commands, answers "get_" for every parameter, runs the auto
// functions as prolonged actions (other commands then get "unit_busy" with the refused command),
// resets, and goes into and out of remote operation. A test sets its state, turns its front-panel
// knobs and mode switch (the next "get_change" reports the change), sets its reply latency, makes
// it stop answering, and through the bus makes its writes hang or detaches it.
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "acquisition/SimBoardDriver.h"
#include "platform/HidSim.h"

namespace Korv300Sim {

struct Settings {
  std::string mode = "vc";  // vc, cc, lfvc100, lfvc30, lfvc10, lfvc3, lfvc1
  double gain = 1;          // mV/pA
  double vhold = 0, ihold = 0, vp = 0, lfvc = 0;
  double vmon = 0, imon = 0, noise = 0;
  double filter = 3000;
  std::string extstim = "20e-6";  // off, 2e-6, 20e-6
  double cfast = 0, tfast = 0, cslowrange = 0, cslowvalue = 0, rseries = 5e6, rsrange = 0;
  double rscomp = 0;  // percent
  bool remote = false, clipping = false;
  std::string serialno = "300123C";
  std::string revision = "2.1";
};

class Amplifier : public platform::HidSim::Model {
public:
  enum class Knob { VHold, IHold, Vp };

  Settings& State() { return s_; }
  // Seconds from a command to its reply (0.005 s at first).
  void SetLatency(double seconds) { latency_ = seconds; }
  // How long an auto function runs (0.5 s at first); its result then comes as a reply of its own.
  void SetActionTime(double seconds) { actionTime_ = seconds; }
  void SetSilent(bool on) { silent_ = on; }
  // Commands with this word (e.g. "set_remote") are taken but never answered.
  void Ignore(const std::string& word, bool on);
  void TurnKnob(Knob knob, double value);
  void SetModeSwitch(const std::string& mode);
  // The remote/local switch at the front panel.
  void SetRemoteSwitch(bool remote);
  // The USB cable pulled: the amplifier leaves the bus when the driver next talks to it.
  void Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    unplug_ = true;
  }
  // A copy of the commands received, for a thread other than the driver's.
  std::vector<std::string> CommandsNow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  // The commands received, oldest first.
  const std::vector<std::string>& Commands() const { return commands_; }
  // When each of them came, on the bus's clock.
  const std::vector<double>& CommandTimes() const { return times_; }
  void ClearCommands() { commands_.clear(); times_.clear(); }
  bool Busy(double now) const { return now < busyUntil_; }

  void Output(const uint8_t* data, platform::HidSim& sim, const std::string& path) override;

private:
  std::string Value(const std::string& name, bool& known) const;
  bool Set(const std::string& name, const std::string& arg);

  Settings s_;
  double latency_ = 0.005;
  double actionTime_ = 0.5;
  bool silent_ = false;
  std::set<std::string> ignored_;
  double busyUntil_ = -1;
  std::deque<std::string> changes_;  // parameters changed at the front panel
  std::vector<std::string> commands_;
  std::vector<double> times_;
  // The front panel may be worked from another thread than the driver's.
  mutable std::mutex mutex_;
  bool unplug_ = false;
};

// The amplifier's connections to the interface board: the stimulus output (the holding DA of
// the settings) feeds its EXTERNAL INPUT, and its VOLTAGE MONITOR (the voltage AD) gives back
// the stimulus times `monitorGain` (0: not connected).
class BoardPath : public SimDevice {
public:
  double monitorGain = 1.0;
  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override;
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override;

private:
  const SimBoardDriver* board_ = nullptr;
};

// The path of the simulated amplifier on the bus.
constexpr const char* kPath = "/dev/hidraw-sim-korv300";
// Adds the amplifier to the bus with the port's ids.
void Attach(platform::HidSim& bus, Amplifier& amplifier, const std::string& path = kPath);

// The program's own simulated KORV 300, used when the program runs on the simulated interface
// board: one bus that follows real time, the amplifier on it, and its board connections.
struct Rig {
  platform::HidSim bus;
  Amplifier amplifier;
  BoardPath path;
};
Rig& Simulated();
// Makes the simulated bus the HID layer's devices (its amplifier added once) and wires the
// amplifier to the simulated board.
void UseSimulated(SimBoardDriver& board);

}  // namespace Korv300Sim
