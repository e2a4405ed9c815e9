// The simulated KORV 300: an in-process model of the amplifier behind the simulated HID devices
// (platform/HidSim), answering the amplifier's text protocol with the port's USB ids. It keeps
// its own settings, echoes "set_" commands, answers "get_" for every parameter, runs the auto
// functions as prolonged actions (other commands then get "unit_busy" with the refused command),
// resets, and goes into and out of remote operation. A test sets its state, turns its front-panel
// knobs and mode switch (the next "get_change" reports the change), sets its reply latency, makes
// it stop answering, and through the bus makes its writes hang or detaches it.
#pragma once

#include <deque>
#include <string>
#include <vector>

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
  void TurnKnob(Knob knob, double value);
  void SetModeSwitch(const std::string& mode);
  // The commands received, oldest first.
  const std::vector<std::string>& Commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  bool Busy(double now) const { return now < busyUntil_; }

  void Output(const uint8_t* data, platform::HidSim& sim, const std::string& path) override;

private:
  std::string Value(const std::string& name, bool& known) const;
  bool Set(const std::string& name, const std::string& arg);

  Settings s_;
  double latency_ = 0.005;
  double actionTime_ = 0.5;
  bool silent_ = false;
  double busyUntil_ = -1;
  std::deque<std::string> changes_;  // parameters changed at the front panel
  std::vector<std::string> commands_;
};

// The path of the simulated amplifier on the bus.
constexpr const char* kPath = "/dev/hidraw-sim-korv300";
// Adds the amplifier to the bus with the port's ids.
void Attach(platform::HidSim& bus, Amplifier& amplifier, const std::string& path = kPath);

}  // namespace Korv300Sim
