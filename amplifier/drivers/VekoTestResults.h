// The two-electrode amplifier's self-test results: every measured quantity as a value triple
// (the value, its lower and its upper limit). The measurements write the values, a range file
// sets the limits, and the test protocol prints both. One record lives as long as the program.
#pragma once

#include "interfaces/TestReport.h"

using ValueTriple = TestReport::TestValue;

// Gain, offset and noise: gains as ratios, offsets and noise in volts.
struct VekoGON {
  ValueTriple Gain, Offset, Noise;
};
// A corner frequency (Hz) and its quality factor.
struct VekoFoQ {
  ValueTriple Fo, Q;
};

struct VekoTestResults {
  char AmplName[16];
  char SerialNumber[16];
  char SerialSuffix[2];
  VekoGON MuxTransfer;
  VekoGON StimFilter[11];
  VekoFoQ StimFilterFoQ[11];
  // V-pel, I-cel, V-cel, I-comp, V-comp offset DAC at three codes.
  ValueTriple Offsets1[5][3];
  ValueTriple Offsets2[3];  // clamp-controller offset DAC
  ValueTriple Offsets3[3];  // compensation-controller offset DAC
  VekoGON ClampCtrlError;
  VekoGON ClampController[32];  // gain-potentiometer codes 4, 12, ... 252
  VekoGON CompController[32];
  ValueTriple IcelProbeGain;
  ValueTriple VcpipCompGain[2];
  VekoGON ProbeCurrentSense[2];  // current probe, compensation probe
  ValueTriple Rpel;
  VekoGON Clamp;
  VekoGON IcelFilter[2][8];  // range, then potentiometer code 8, 40, ... 232
  VekoFoQ IcelFilterFoQ[2][8];
  VekoGON CompCurrentScale[3];
  VekoGON CompCtrlController[2];
};

namespace VekoSelfTest {
VekoTestResults& Results();
}  // namespace VekoSelfTest
