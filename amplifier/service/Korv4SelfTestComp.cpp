// The compensation test of the self-test: the C-fast amplitude DACs and ranges, the C-fast
// taus, C-slow with its ranges, G-series and the Rs factor, each read through the mux on the
// IMon1 AD from the stimulus DA.
#include <cmath>

#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/control/KorvControl.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/TestReport.h"

namespace Korv4SelfTest {

namespace {

// Board elements by chip: 8-bit DACs, 12-bit DACs and switch registers.
constexpr int32_t kCompIC25B = 7, kCompIC56A = 8, kCompIC56B = 9;
constexpr int32_t kCompIC50A = 20, kCompIC50B = 21;
constexpr int32_t kCompIC96 = 29, kCompIC51 = 34, kCompL1 = 35, kCompIC55 = 36, kCompIC58 = 37,
                  kCompIC66 = 42, kCompIC57 = 43;
constexpr uint16_t kOptionCFast100pF = 1u << 12;

void CompBit(int32_t reg, int32_t bit, bool on) {
  Korv4Board::SetBit(reg, bit, on);
  Korv4Board::SendSwitch(reg);
}
void CompNibble(int32_t reg, int32_t value) {
  Korv4Board::SetNibble(reg, value);
  Korv4Board::SendSwitch(reg);
}
// IC57 bits 0..2 from value, bit 3 kept.
void CFastRangeBits(int32_t value) {
  const uint16_t keep = Korv4Board::Register(kCompIC57) & 8;
  CompNibble(kCompIC57, keep | (value & 7));
}
// L1 bits 1..3 := bits 0..2 of value; bit 0 kept.
void L1Bits(int32_t value) {
  const uint16_t keep = Korv4Board::Register(kCompL1) & 1;
  CompNibble(kCompL1, keep | ((value & 7) << 1));
}
// The C-slow range switches IC66 bits 0 and 1 and IC57 bit 3, from a 3-bit value.
void CSlowRangeSwitches(int32_t value) {
  Korv4Board::SetBit(kCompIC66, 0, value & 1);
  Korv4Board::SetBit(kCompIC66, 1, value & 2);
  Korv4Board::SetBit(kCompIC57, 3, value & 4);
  Korv4Board::SendSwitch(kCompIC66);
  Korv4Board::SendSwitch(kCompIC57);
}

bool CompRow(GainOffsetNoise& row) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  MeasureGainOffsetNoise(ch.stimDa, ch.muxAd, row, false, true);
  return StepDone();
}

// A tau of the square-wave fit from the start sample on; a failed fit stores Tau 0.
bool TauRow(TauAmpBase& row, double amplitude, double interval) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  KorvControl::SetRouteAOff(false);
  KorvControl::SetRouteB(true);
  double tau = 0, amp = 0, base = 0;
  if (!ADMeasure::MeasureTau(ch.stimDa, ch.muxAd, amplitude, interval, 1, true, tau, amp, base))
    tau = 0;
  row.Tau.value = tau;
  row.Amp.value = amp;
  row.Base.value = base;
  TestReport::WriteTauAmpBase(row.Tau, row.Amp, row.Base);
  return StepDone();
}

void TauReport(const TauAmpBase& row) { TestReport::WriteTauAmpBase(row.Tau, row.Amp, row.Base); }

}  // namespace

bool TestCFastAmp1(GainOffsetNoise rows[5]) {
  CFastRangeBits(0);
  CompNibble(kCompIC58, 0);
  Korv4Board::WriteDac8(kCompIC56B, 0);
  Korv4Board::WriteDac8(kCompIC56A, 0);
  if (!CompRow(rows[0])) return false;
  Korv4Board::WriteDac8(kCompIC56B, 255);
  if (!CompRow(rows[1])) return false;
  Korv4Board::WriteDac8(kCompIC56B, 0);
  const int32_t bits[3] = {1, 2, 4};
  for (int32_t i = 0; i < 3; ++i) {
    CFastRangeBits(bits[i]);
    if (i < 2) {
      if (!CompRow(rows[2 + i])) return false;
      continue;
    }
    const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
    MeasureGainOffsetNoise(ch.stimDa, ch.muxAd, rows[4], false, true);
    CFastRangeBits(0);
    return StepDone();
  }
  return true;
}

bool TestCFastAmp2(GainOffsetNoise rows[6]) {
  if (!CompRow(rows[0])) return false;
  Korv4Board::WriteDac8(kCompIC56A, 255);
  if (!CompRow(rows[1])) return false;
  Korv4Board::WriteDac8(kCompIC56A, 0);
  const int32_t codes[4] = {1, 2, 4, 8};
  for (int32_t i = 0; i < 4; ++i) {
    CompNibble(kCompIC58, codes[i]);
    if (!CompRow(rows[2 + i])) return false;
  }
  CompNibble(kCompIC58, 0);
  return true;
}

bool TestCompensation(CompensationTestBlock& c) {
  Korv4Board::Reset();
  if (!CheckMux()) return false;
  KorvControl::SetTestMode(3);  // StimIn

  KorvControl::SetMux(kMuxPf1);
  if (!TestCFastAmp1(c.CFastAmp1_10pF)) return false;
  if (!TestCFastAmp2(c.CFastAmp2_10pF)) return false;

  if (AmplTypes::Description().OptionBits & kOptionCFast100pF) {
    CompBit(kCompIC96, 2, true);
    KorvControl::SetMux(kMuxPf10);
    if (!TestCFastAmp1(c.CFastAmp1_100pF)) return false;
    if (!TestCFastAmp2(c.CFastAmp2_100pF)) return false;
    CompBit(kCompIC96, 2, false);
  }

  // The C-fast taus: row 0 on the reference, the others as differences to the tau before.
  KorvControl::SetStimFilter(true);
  KorvControl::SetMux(kMuxVref);
  MeasureCFastTau(10.0, c.CFastTaus[0]);
  TauReport(c.CFastTaus[0]);
  if (!StepDone()) return false;
  KorvControl::SetMux(kMuxPf1);
  CompNibble(kCompIC58, 2);
  CompNibble(kCompIC55, 0);
  TauAmpBase reference{};
  MeasureCFastTau(5.0, reference);
  const double referenceTau = reference.Tau.value;
  reference.Tau.value -= c.CFastTaus[0].Tau.value;
  c.CFastTaus[1].Tau.value = reference.Tau.value;
  c.CFastTaus[1].Amp.value = reference.Amp.value;
  c.CFastTaus[1].Base.value = reference.Base.value;
  TauReport(c.CFastTaus[1]);
  if (!StepDone()) return false;
  for (int32_t i = 2; i <= 5; ++i) {
    CompNibble(kCompIC55, 1 << (i - 2));
    TauAmpBase& row = c.CFastTaus[i];
    MeasureCFastTau(5.0, row);
    row.Tau.value -= referenceTau;
    TauReport(row);
    if (!StepDone()) return false;
  }
  CompNibble(kCompIC58, 0);

  // C-slow: the DAC at full scale through each range bit, then at 0.
  KorvControl::SetStimFilter(false);
  KorvControl::SetMux(kMuxCSlow);
  Korv4Board::WriteDac12(kCompIC50B, 4095);
  L1Bits(5);
  Korv4Board::WriteDac12(kCompIC50A, 4095);
  CompNibble(kCompIC51, 0);
  CompBit(kCompL1, 0, false);
  for (int32_t j = 0; j < 6; ++j) {
    if (j > 0) {
      // 1 shifted left by j - 1: bits 0..3 on IC51, bit 4 on L1 bit 0.
      const int32_t v = 1 << (j - 1);
      CompNibble(kCompIC51, v & 0xF);
      CompBit(kCompL1, 0, (v & 0x10) != 0);
      Korv4Board::WriteDac12(kCompIC50A, 0);
    }
    if (!CompRow(c.CSlow[j])) return false;
  }

  Korv4Board::WriteDac12(kCompIC50B, 410);
  CompNibble(kCompIC51, 1);
  CompBit(kCompL1, 0, false);
  const int32_t l1[4] = {0, 4, 1, 2};
  const double interval[4] = {5e-6, 1.5e-5, 5e-5, 5e-4};
  for (int32_t k = 0; k < 4; ++k) {
    L1Bits(l1[k]);
    if (!TauRow(c.GSeries[k], 8.0, interval[k])) return false;
  }

  Korv4Board::WriteDac8(kCompIC25B, 85);
  if (!TauRow(c.RsFactor, 3.0, 1e-4)) return false;
  Korv4Board::WriteDac8(kCompIC25B, 0);

  KorvControl::SetMux(kMuxPf1);
  L1Bits(0);
  const int32_t to1pF[3] = {1, 2, 4};
  for (int32_t l = 0; l < 3; ++l) {
    CSlowRangeSwitches(to1pF[l]);
    if (!CompRow(c.CSlowTo1pF[l])) return false;
  }
  KorvControl::SetMux(kMuxPf10);
  const int32_t to10pF[3] = {0, 5, 2};
  for (int32_t m = 0; m < 3; ++m) {
    CSlowRangeSwitches(to10pF[m]);
    if (!CompRow(c.CSlowTo10pF[m])) return false;
  }
  CSlowRangeSwitches(1);
  return true;
}

}  // namespace Korv4SelfTest
