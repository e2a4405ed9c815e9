#include "amplifier/sim/Korv300Sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "amplifier/drivers/Korv300Port.h"
#include "settings/Settings.h"

namespace Korv300Sim {
namespace {

std::string Num(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

bool IsMode(const std::string& m) {
  return m == "vc" || m == "cc" || m == "lfvc100" || m == "lfvc30" || m == "lfvc10" || m == "lfvc3" ||
         m == "lfvc1";
}

bool ReadNumber(const std::string& arg, double& x) {
  if (arg.empty()) return false;
  char* end = nullptr;
  x = std::strtod(arg.c_str(), &end);
  return end != arg.c_str();
}

}  // namespace

void Attach(platform::HidSim& bus, Amplifier& amplifier, const std::string& path) {
  bus.Add(path, Korv300Port::KorvVendorId, Korv300Port::KorvProductId, 0x0100, &amplifier);
}

void Amplifier::Ignore(const std::string& word, bool on) {
  if (on) ignored_.insert(word);
  else ignored_.erase(word);
}

void BoardPath::runStarted(const SimBoardDriver& board, int32_t, double) { board_ = &board; }

bool BoardPath::adSample(int32_t channel, int32_t k, int16_t& value) const {
  const ::Settings::Values& v = ::Settings::values();
  if (!board_ || channel != v.voltageIn || v.holdOut < 0) return false;
  const double x = monitorGain * board_->daSample(v.holdOut, k) / board_->daUnitsPerVolt() *
                   board_->adUnitsPerVolt();
  value = int16_t(x > 32767 ? 32767 : x < -32768 ? -32768 : x);
  return true;
}

Rig& Simulated() {
  static Rig rig;
  static bool added = false;
  if (!added) {
    added = true;
    Attach(rig.bus, rig.amplifier);
    rig.bus.FollowRealTime(true);
  }
  return rig;
}

void UseSimulated(SimBoardDriver& board) {
  Rig& rig = Simulated();
  platform::SetHidBackend(&rig.bus);
  board.attachDevice(&rig.path);
}

void Amplifier::TurnKnob(Knob knob, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (knob) {
    case Knob::VHold: s_.vhold = value; changes_.push_back("vhold"); break;
    case Knob::IHold: s_.ihold = value; changes_.push_back("ihold"); break;
    case Knob::Vp: s_.vp = value; changes_.push_back("vp"); break;
  }
}

void Amplifier::SetRemoteSwitch(bool remote) {
  std::lock_guard<std::mutex> lock(mutex_);
  s_.remote = remote;
  changes_.push_back("remote");
}

void Amplifier::SetModeSwitch(const std::string& mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  s_.mode = mode;
  changes_.push_back("mode");
}

std::string Amplifier::Value(const std::string& name, bool& known) const {
  known = true;
  const struct {
    const char* name;
    const double* value;
  } numbers[] = {{"gain", &s_.gain},         {"vhold", &s_.vhold},     {"ihold", &s_.ihold},
                 {"vp", &s_.vp},             {"lfvc", &s_.lfvc},       {"vmon", &s_.vmon},
                 {"imon", &s_.imon},         {"noise", &s_.noise},     {"filter", &s_.filter},
                 {"cfast", &s_.cfast},       {"tfast", &s_.tfast},     {"cslowrange", &s_.cslowrange},
                 {"cslowvalue", &s_.cslowvalue}, {"rseries", &s_.rseries}, {"rsrange", &s_.rsrange},
                 {"rscomp", &s_.rscomp}};
  for (const auto& n : numbers)
    if (name == n.name) return Num(*n.value);
  if (name == "mode") return s_.mode;
  if (name == "extstim") return s_.extstim;
  if (name == "remote") return s_.remote ? "on" : "off";
  if (name == "clipping") return s_.clipping ? "on" : "off";
  if (name == "serialno") return s_.serialno;
  if (name == "revision") return s_.revision;
  known = false;
  return "";
}

bool Amplifier::Set(const std::string& name, const std::string& arg) {
  double x = 0;
  double* numbers[] = {&s_.gain, &s_.vhold, &s_.ihold, &s_.vp, &s_.lfvc, &s_.filter, &s_.cfast,
                       &s_.tfast, &s_.cslowrange, &s_.cslowvalue, &s_.rseries, &s_.rsrange, &s_.rscomp};
  const char* names[] = {"gain", "vhold", "ihold", "vp", "lfvc", "filter", "cfast",
                         "tfast", "cslowrange", "cslowvalue", "rseries", "rsrange", "rscomp"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (name == names[i]) {
      if (!ReadNumber(arg, x)) return false;
      *numbers[i] = x;
      return true;
    }
  if (name == "mode" && IsMode(arg)) s_.mode = arg;
  else if (name == "extstim" && (arg == "off" || arg == "2e-6" || arg == "20e-6")) s_.extstim = arg;
  else if (name == "remote" && (arg == "on" || arg == "off")) s_.remote = arg == "on";
  else return false;
  return true;
}

void Amplifier::Output(const uint8_t* data, platform::HidSim& sim, const std::string& path) {
  char text[65] = {};
  std::memcpy(text, data, 64);
  const std::string line = text;
  std::lock_guard<std::mutex> lock(mutex_);
  if (unplug_) {
    unplug_ = false;
    // The driver learns it as from a real cable: its next read finds the device gone.
    sim.Detach(path, false);
    return;
  }
  commands_.push_back(line);
  const double now = sim.Now();
  times_.push_back(now);
  auto answer = [&](const std::string& reply, double delay) {
    if (!silent_) sim.Answer(path, reply, delay);
  };
  if (Busy(now)) {
    answer("unit_busy " + line, latency_);
    return;
  }
  const size_t blank = line.find(' ');
  const std::string word = line.substr(0, blank);
  if (ignored_.count(word)) return;
  std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
  while (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
  bool known = false;
  if (word == "get_change") {
    if (changes_.empty()) {
      answer("", latency_);  // nothing changed: an empty report
      return;
    }
    const std::string name = changes_.front();
    changes_.pop_front();
    answer("get_" + name + " " + Value(name, known), latency_);
  } else if (word.rfind("get_", 0) == 0) {
    const std::string value = Value(word.substr(4), known);
    answer(known ? word + " " + value : "error unknown " + word, latency_);
  } else if (word.rfind("set_", 0) == 0) {
    answer(Set(word.substr(4), arg) ? line : "error parameter " + line, latency_);
  } else if (word == "auto_cfast" || word == "auto_cslow" || word == "auto_offset") {
    busyUntil_ = now + actionTime_;
    answer(word + " on", latency_);
    if (word == "auto_cfast") {
      s_.cfast = 4.5e-12;
      s_.tfast = 2e-6;
      answer("auto_cfast off", actionTime_);
    } else if (word == "auto_cslow") {
      s_.cslowvalue = 1.5e-11;
      s_.rseries = 8e6;
      answer("auto_cslow off", actionTime_);
    } else {
      s_.vp = 0.002;
      answer("auto_offset " + Num(s_.vp), actionTime_);
    }
  } else if (word == "soft_reset" || word == "hard_reset") {
    const Settings kept = s_;
    s_ = Settings{};
    s_.serialno = kept.serialno;
    s_.revision = kept.revision;
    s_.remote = word == "soft_reset" && kept.remote;
    answer(word, latency_);
  } else {
    answer("error unknown " + word, latency_);
  }
}

}  // namespace Korv300Sim
