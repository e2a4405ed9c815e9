// The simulated KORV 3 on the simulated interface board: it takes the command words that the
// board strobes out on channel 8 (a word is taken when the strobe bit 14 falls), keeps filter,
// gain range and step, mode and remote state, and answers the status word on the digital input
// (AD 16). The Omra3 model mirrors output bit 8 in status bit 9 and refuses current clamp. Its
// "Vcomm MONITOR" (the voltage AD of the settings) gives the stimulus DA back by the stimulus
// scaling switch (+0.1, -0.1 or off). A test flips the remote switch, changes mode or filter at
// the front panel, makes mode commands not take, or makes it stop answering; every word taken is
// recorded.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "acquisition/SimBoardDriver.h"

namespace Korv3Sim {

class Amplifier : public SimDevice {
public:
  struct State {
    int32_t filter = 5;   // filter code 0..11
    int32_t range = 1;    // 0 low (gain codes 0..5), 1 middle (7..12), 2 high (14..18)
    int32_t step = 1;     // 0..5 within the range
    int32_t mode = 2;     // 0..5 as the mode words; 6 shows an unknown mode
    bool remote = false;  // remote operation in force
  };

  State& Settings() { return s_; }
  bool omra = false;
  // The stimulus scaling switch: +0.1, -0.1, or 0 (off).
  double stimScaling = 0.1;
  // The remote/local switch at the front panel; local makes remote operation impossible.
  void SetRemoteSwitch(bool remoteAllowed);
  void SetPanelMode(int32_t mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    s_.mode = mode;
  }
  void SetPanelFilter(int32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    s_.filter = code;
  }
  // Copies for a thread other than the driver's.
  State Now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return s_;
  }
  std::vector<uint16_t> WordsNow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return words_;
  }
  bool refuseModes = false;  // mode commands do not take
  bool lowRange = true;      // false: a model without the low gain range (gain codes 0..5)
  bool silent = false;       // the status reads 0, nothing takes
  const std::vector<uint16_t>& Words() const { return words_; }
  void ClearWords() { words_.clear(); }
  int32_t GainCode() const;
  uint16_t Status() const;

  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override;
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override;

private:
  void Take(uint16_t word);

  State s_;
  bool panelRemote_ = true;
  const SimBoardDriver* board_ = nullptr;
  uint16_t lastLevel_ = 0;
  std::vector<uint16_t> words_;
  // The front panel may be worked from another thread than the board's.
  mutable std::mutex mutex_;
};

// The program's own simulated KORV 3, used when the program runs on the simulated board.
Amplifier& Simulated();
void UseSimulated(SimBoardDriver& board);

}  // namespace Korv3Sim
