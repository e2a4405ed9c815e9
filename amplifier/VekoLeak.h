// The two-electrode amplifier's hardware leak compensation: the leak pulses of a sweep are
// acquired first, and for the main sweep their response, scaled by the leak size and count,
// becomes the samples of a second DA channel (the leak DA) whose output the amplifier
// subtracts. Here: the leak channel set up in the stimulus sequence at series start and freed
// at its end, and the leak DA samples. Writes stay inside the DA buffer and reads inside the
// recorded response, whatever the shift and the segment lengths. Core thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "trees/TreeNode.h"

class Tree;

namespace VekoPanel {

// Bit 15 of a channel's flag word: the compensation took the channel over or created it.
constexpr uint16_t kLeakChannelFlag = 0x8000;

// Series start for a sequence that asks for hardware leak compensation: the leak channel on
// LeakDac set up (found, taken over from a free channel, or copied from channel 1 to the end of
// the sequence). False, with an error line, when the series must not start.
bool PrepareLeakComp(Tree& tree, TreeNode sequence, bool hardwareLeak);
// Series end: a channel this compensation took over or created is freed again.
void EndLeakComp(TreeNode sequence, bool hardwareLeak);

// The switches the compensation needs (on) and their release (off); nothing in Tune.
void SetLeakSwitches(bool on);

// The two sweep phases of a series with hardware leak compensation: the leak-pulse sweep takes
// the current through the monitor multiplexer (its I-mon trace read on MuxAdc, the mux on
// I-cel), the main sweep puts the multiplexer back.
struct LeakSweepContext {
  uint8_t phase = 0;                 // 1 leak-pulse sweep, 2 main sweep
  std::vector<int16_t> adChannels;   // the AD trace list
};
// Before a sweep: the index of the redirected I-mon trace, or -1.
int32_t LeakSweep(LeakSweepContext& c, bool hardwareLeak);
// After the sweep: the redirected trace reads I-mon again.
void SetLeakTraceChannel(LeakSweepContext& c, int32_t trace);
// The data factor and offset of a stored leak trace taken on I-mon through the multiplexer
// (adScale: the board's AD volts per unit of that channel). False for other traces, which keep
// their scaling.
bool ImonTraceScales(bool leakTrace, int32_t adChannel, double adScale, double& factor,
                     double& offset);

// One segment of the stimulus channel in this sweep.
struct LeakSegment {
  int32_t samples;
  bool stored;
};

// What the leak DA samples are made of.
struct LeakScaling {
  int32_t leakCount = 1;
  double leakSize = -0.25;
  double probeGain = 1;      // SenseResistance * IcelProbeGain
  double testDacGain = 1;    // the leak DA is the test DA
  double testDacOffset = 0;
  double tcScale = 1;
  double tcShift = -5e-6;    // s
  double stimTimeOffset = 0; // s
  double leakTimeOffset = 0; // s
  double sampleInterval = 1e-5;
  double referenceValue = 0;
  double dacPerVolt = 3200;  // DA codes per volt of the leak DA
};

// The shift of the leak DA against the response in samples.
int32_t LeakShift(const LeakScaling& s);
// Fills the leak DA buffer (points samples) from the leak response.
void WriteLeakSamples(const LeakScaling& s, const std::vector<LeakSegment>& segments,
                      const float* response, int32_t responseLength, int16_t* dest,
                      int32_t points);

}  // namespace VekoPanel
