#include "amplifier/sim/Korv3Sim.h"

#include <algorithm>

#include "amplifier/drivers/Korv3Bits.h"
#include "settings/Settings.h"

namespace Korv3Sim {

void Amplifier::SetRemoteSwitch(bool remoteAllowed) {
  std::lock_guard<std::mutex> lock(mutex_);
  panelRemote_ = remoteAllowed;
  if (!remoteAllowed) s_.remote = false;
}

int32_t Amplifier::GainCode() const {
  const int32_t base = s_.range == 0 ? 0 : s_.range == 1 ? 7 : 14;
  return base + s_.step;
}

uint16_t Amplifier::Status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (silent) return 0;
  uint16_t status = 0;
  const int32_t n = s_.filter >= 0 && s_.filter < 11 ? s_.filter + 1 : 12;
  status |= uint16_t(n << 11);
  status |= uint16_t(s_.step << 2);
  if (s_.range == 0) status |= 0x2;
  if (s_.range == 2) status |= 0x1;
  status |= uint16_t(((s_.mode >= 0 && s_.mode <= 5 ? s_.mode + 1 : 0) & 7) << 5);
  if (s_.remote) status |= Korv3Bits::kRemoteBit;
  if (omra && board_ && (uint16_t(board_->daSample(8, 0)) & 0x100)) status |= Korv3Bits::kMirrorBit;
  return status;
}

void Amplifier::Take(uint16_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  word = uint16_t(word & 0x3FFF & ~Korv3Bits::kOtherUsers);
  if (word == 0 || silent) return;
  words_.push_back(word);
  if ((word & 0x1800) == 0x1800) {
    s_.remote = (word & 0x2000) && panelRemote_;
    return;
  }
  // Without remote operation the amplifier follows its front panel only.
  if (!s_.remote) return;
  if (word & 0x1000) {
    const uint16_t r = word & 0x0600;
    if (r == 0x0200 && !lowRange) return;
    s_.range = r == 0x0200 ? 0 : r == 0x0400 ? 2 : 1;
    return;
  }
  if (word & 0x0800) {
    for (int32_t m = 0; m <= 5; ++m) {
      uint16_t w = 0;
      Korv3Bits::ModeWord(m, w);
      if (w != word) continue;
      if (refuseModes || (omra && m >= 3)) return;
      s_.mode = m;
    }
    return;
  }
  if (word & 0x0060) {
    for (int32_t c = 0; c < Korv3Bits::kFilterCodes; ++c)
      if (Korv3Bits::FilterWord(c) == word) s_.filter = c;
    return;
  }
  for (int32_t c = 0; c < 6; ++c) {
    uint16_t step = 0, range = 0;
    Korv3Bits::GainWords(c, step, range);
    if (step == word) s_.step = c;
  }
}

void Amplifier::runStarted(const SimBoardDriver& board, int32_t samples, double) {
  board_ = &board;
  const std::vector<int16_t>& list = board.lastDaList();
  if (std::find(list.begin(), list.end(), int16_t(8)) == list.end()) return;
  for (int32_t k = 0; k < samples; ++k) {
    const uint16_t level = uint16_t(board.daSample(8, k));
    if ((lastLevel_ & 0x4000) && !(level & 0x4000)) Take(level);
    lastLevel_ = level;
  }
}

bool Amplifier::adSample(int32_t channel, int32_t k, int16_t& value) const {
  if (channel == 16) {
    value = int16_t(Status());
    return true;
  }
  const ::Settings::Values& v = ::Settings::values();
  if (!board_ || channel != v.voltageIn || v.holdOut < 0) return false;
  // The monitor shows the command at ten times the scaling: +0.1 gives the stimulus back.
  const double x = silent ? 0 : stimScaling * 10 * board_->daSample(v.holdOut, k) /
                                    board_->daUnitsPerVolt() * board_->adUnitsPerVolt();
  value = int16_t(std::clamp(x, -32768.0, 32767.0));
  return true;
}

Amplifier& Simulated() {
  static Amplifier amplifier;
  return amplifier;
}

void UseSimulated(SimBoardDriver& board) {
  Amplifier& a = Simulated();
  a.omra = ::Settings::values().amplVersion == 'D';
  board.attachDevice(&a);
}

}  // namespace Korv3Sim
