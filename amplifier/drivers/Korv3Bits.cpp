#include "amplifier/drivers/Korv3Bits.h"

#include "acquisition/Boards.h"
#include "interfaces/QUIBCache.h"

namespace Korv3Bits {
namespace {

constexpr uint16_t kFilterWords[kFilterCodes] = {0x2420, 0x2220, 0x2620, 0x20A0, 0x24A0, 0x22A0,
                                                 0x26A0, 0x2060, 0x2460, 0x2260, 0x2660, 0x20E0};
constexpr double kFilterHz[kFilterCodes] = {100,  300,   500,   700,   1000,  3000,
                                            5000, 7000, 10000, 20000, 30000, 100000};
// The step within a range follows the code modulo 7; the sixth position has no gain.
constexpr uint16_t kStepWords[6] = {0x2000, 0x2400, 0x2200, 0x2600, 0x2080, 0x2480};
constexpr double kStepGain[6] = {5, 10, 20, 50, 100, 200};
constexpr uint16_t kModeWords[6] = {0x2800, 0x2C00, 0x2A00, 0x2E00, 0x2880, 0x2C80};
const char* const kModeNames[6] = {"TEST", "SEARCH", "VC", "CC", "CC+Comm", "CCFast"};

}  // namespace

uint16_t FilterWord(int32_t code) { return code >= 0 && code < 11 ? kFilterWords[code] : kFilterWords[11]; }
double FilterHz(int32_t code) { return code >= 0 && code < 11 ? kFilterHz[code] : kFilterHz[11]; }

bool GainWords(int32_t code, uint16_t& step, uint16_t& range) {
  step = range = 0;
  if (code < 0 || code >= kGainCodes || code % 7 == 6) return false;
  step = kStepWords[code % 7];
  range = code < 6 ? 0x3200 : code <= 12 ? 0x3000 : 0x3400;
  return true;
}

double Gain(int32_t code) {
  if (code < 0 || code >= kGainCodes || code % 7 == 6) return 0;
  const double decade = code < 6 ? 1e6 : code <= 12 ? 1e8 : 1e10;
  return kStepGain[code % 7] * decade;
}

bool ModeWord(int32_t mode, uint16_t& word) {
  word = 0;
  if (mode < 0 || mode > 5) return false;
  word = kModeWords[mode];
  return true;
}

const char* ModeName(int32_t mode) { return mode >= 0 && mode <= 5 ? kModeNames[mode] : ""; }
uint16_t RemoteWord(bool on) { return on ? 0x3800 : 0x1800; }

int32_t FilterCodeFromStatus(uint16_t status) {
  const int32_t n = (status & kFilterMask) >> 11;
  return n >= 1 && n <= 11 ? n - 1 : 11;
}

int32_t GainCodeFromStatus(uint16_t status) {
  const int32_t s = status & kGainMask;
  const int32_t step = s >> 2;
  if (s & 1) return (s & 2) == 0 && step <= 4 ? 14 + step : 18;
  if (s & 2) return step <= 5 ? step : 5;
  return step <= 5 ? 7 + step : 12;
}

int32_t ModeFromStatus(uint16_t status) {
  const int32_t m = (status & kModeMask) >> 5;
  return m >= 1 && m <= 6 ? m - 1 : kUnknownMode;
}

bool RemoteFromStatus(uint16_t status) { return (status & kRemoteBit) != 0; }

double GainScale(uint16_t status) {
  const double g = Gain(GainCodeFromStatus(status));
  return g > 0 ? 1.0 / g : 1.0;
}

double CcStimScale(int32_t code) { return code >= 0 && code <= 5 ? 1e-8 : 1e-10; }

uint16_t Merge(uint16_t output, uint16_t word) {
  return uint16_t((output & kOtherUsers) | (word & uint16_t(~kOtherUsers)));
}

bool PortWrite(uint16_t word) { return QUIBCache::WriteDigitalOut(8, Merge(Boards::DigitalOutWord(), word)); }

}  // namespace Korv3Bits
