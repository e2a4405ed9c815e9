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
  // The first leak pulse of the sweep: the multiplexer setting to go back to is taken here,
  // not again at later pulses, which find it already on I-cel.
  bool firstPulse = true;
};
// Before a sweep: the index of the redirected I-mon trace, or -1.
int32_t LeakSweep(LeakSweepContext& c, bool hardwareLeak);
// After the sweep: the redirected trace reads I-mon again.
void SetLeakTraceChannel(LeakSweepContext& c, int32_t trace);
// The data factor and offset of a stored leak trace taken on I-mon through the multiplexer
// (adScale: the board's AD units per volt of the channel the samples came from). False for
// other traces, which keep their scaling.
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

// The steps of a running series, as the acquisition engine reaches them through the amplifier
// layer; each passes a sequence without hardware leak compensation unchanged.
// Series start, after the sequence checks: PrepareLeakComp on the stimulus pool's sequence.
bool CheckSeries(TreeNode sequence);
// Before each phase's acquisition: the leak sweep on the running series' AD list, and for the
// main pulse the leak DA samples. The AD list position redirected for the phase, or -1.
void SeriesPrepare(int32_t& position);
// After the acquisition started: the redirected position reads I-mon again.
void SeriesChannel(int32_t position);
// A trace record of the sweep has been built: a leak trace on I-mon stores the multiplexer's
// samples (its data factor, unless it stores physical values as floats) and shows the I-mon
// range. False for other traces and while the probe or multiplexer gain is not calibrated.
bool ScaleImonTrace(TreeNode trace, bool leakTrace);
void TraceScaling(TreeNode sequence, TreeNode trace, bool leakTrace);
// The scale and offset the samples of a trace from AD channel ad are read with (changed only
// for a leak trace on I-mon, whose samples came through the multiplexer).
void TraceScalingFactors(TreeNode sequence, TreeNode trace, int32_t ad, double& factor,
                         double& offset);
// Series end: EndLeakComp.
void SeriesFinished(TreeNode sequence);
// The leak DA samples of the running series' main pulse (from the leak response the engine
// kept of this sweep's leak pulses); nothing when a channel, a list position or the response
// is missing.
void WriteLeakStimulus();

}  // namespace VekoPanel
