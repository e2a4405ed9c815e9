// The timed range switch of the KORV 4-family board: the range bits B (register 40) change
// while the external-stimulus DA holds -6 V, every register step landing at a fixed sample
// of one stimulate-and-sample run (10 us samples, 2020 of them). The control model sets the
// range bits directly; this sequence is for callers that want the switch timed.
#pragma once

#include <cstdint>
#include <vector>

namespace Korv4Registers {

constexpr int32_t kSamples = 2020;
constexpr double kInterval = 1e-5;

void InitModule();

// Builds the command-port and DA streams for the new range's bits B (flags 4 and 8 for its
// bits 0 and 1), updating the shadow as the words are placed.
void BuildStreams(int32_t flags, int16_t minusSix, std::vector<int16_t>& command,
                  std::vector<int16_t>& da);
// The whole sequence; false when the run failed.
bool TimedRangeSwitch(int32_t range);

}  // namespace Korv4Registers
