/*
 * Drives the interface's DA channels, reads the answers on its AD channels and stores gain, offset
 * and noise in the rows of the test record. TestConnections picks the channels through
 * PlanChannels and passes them to the DAC and monitor tests, then runs the external stimulus test
 * whatever the first two gave. After a measured row, Korv4SelfTest::StepDone decides whether the
 * run goes on. Rows that do not apply to a model or unit size get fixed numbers instead. Mode, mux
 * and route settings carry over from one step to the next, so the order of the calls matters.
 */
#include "amplifier/service/Korv4Connect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4CalCC.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/TestMath.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4Connect {

namespace {

bool gConnectInitialised = false;

constexpr int32_t kConnectNoiseSamples = 512;
// The stimulus of MeasureDacRange: 10 samples each of 0, +full, 0, -full, 0.
constexpr int32_t kRangeSamples = 50;
// Both signs fit into int16_t, whose limits are -32768 and 32767.
constexpr int16_t kRangeCode = 32000;
// In seconds: each level of 10 samples lasts 50 microseconds and the whole record 250.
constexpr double kRangeInterval = 5e-6;
// Switch registers by chip.
constexpr int32_t kIC75 = 24, kIC14 = 27;
constexpr int32_t kCcOffsetDac = 15;  // IC77B

uint8_t Model() { return AmplTypes::Description().Type; }
bool IsKorv4() { return Model() == AmplDefs::kKorv4; }
bool IsKorv5Family() { return Model() == AmplDefs::kKorv5 || Model() == AmplDefs::kKorv5Plus; }
int32_t Current() { return KorvStorage::WorkingState().AmplifierNumber; }
// True when the amplifier's number within its unit is smaller than its overall number, which means
// that other amplifiers come before its unit. Number 2 with local index 2 is in the first unit;
// number 4 with local index 0 is not.
bool SecondUnit() { return KorvControl::UnitLocalIndex(Current()) < Current(); }
uint16_t Options() { return AmplTypes::Description().OptionBits; }

void Wait(double seconds) { QUIBCache::FlushAndWait(seconds); }

// Writes only the value member of each entry; whatever else the entries hold stays.
void SetRow(GainOffsetNoise& row, double gain, double offset, double noise) {
  row.Gain.value = gain;
  row.Offset.value = offset;
  row.Noise.value = noise;
}

void Report(const GainOffsetNoise& row) {
  TestReport::WriteGainOffsetNoise(row.Gain, row.Offset, row.Noise);
}

// Offset and noise at rest on ad; a reading that failed leaves NaN, which fails its row.
void ReadRest(int32_t ad, GainOffsetNoise& row, bool measureSwitch) {
  // The row's gain is not touched here; the caller fills it in afterwards.
  double offset = 0, noise = 0;
  if (!AmplMeasure::MeanAndNoise(ad, kConnectNoiseSamples, offset, noise, measureSwitch))
    offset = noise = std::numeric_limits<double>::quiet_NaN();
  row.Offset.value = offset;
  row.Noise.value = noise;
}

// An inverting monitor's gain from the test DA to ad, at rest first.
bool MeasureMonitor(int32_t ad, GainOffsetNoise& row, bool measureSwitch, bool correct) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  Wait(0.02);
  ReadRest(ad, row, measureSwitch);
  // The minus sign turns the inverting monitor's slope positive, so a measured -1 is stored as 1.
  // The offset keeps its sign.
  row.Gain.value = -AmplMeasure::MeasureGain(ch.testDa, ad, 5.0, true, measureSwitch);
  // The correction has to come before Report, or the report would show the uncorrected row.
  if (correct) Korv4SelfTest::CorrectForMuxPath(row);
  Report(row);
  return Korv4SelfTest::StepDone();
}

}  // namespace

// A pure lookup without hardware access. A multi-board KORV 4 with two amplifiers and local index
// 1 gets test DA 1, stimulus DA 3, VMon on AD 2, IMon1 on AD 6 and IMon2 on AD 3. A combination
// that matches no case returns the default plan, whose valid is false.
ChannelPlan PlanChannels(bool multiBoard, uint8_t model, int32_t unitCount, int32_t local,
                         int32_t vmonAd, int32_t imon1Ad, int32_t imon2Ad) {
  ChannelPlan p;
  // The arguments follow the member order of ChannelPlan; swapping two would compile and test the
  // wrong cable.
  const auto set = [&p](int32_t t, int32_t s, int32_t v, int32_t i1, int32_t i2, int32_t slot) {
    p = ChannelPlan{true, t, s, v, i1, i2, slot};
  };
  // A single amplifier has one fixed wiring, so model, count and the configured channels are
  // ignored.
  if (!multiBoard) {
    set(0, 1, 0, 1, 2, 0);
    return p;
  }
  if (model == AmplDefs::kKorv4) {
    if (local == 0 && unitCount <= 4) set(0, 3, 0, 6, 1, kNoSlot);
    else if (local == 1 && unitCount <= 4) set(1, 3, 2, 6, 3, kNoSlot);
    else if (local == 2 && unitCount == 3) set(2, 3, 4, 6, 5, kNoSlot);
    return p;
  }
  // The amplifiers share IMon1 on AD 0, while VMon and IMon2 go down by two with each local index:
  // 5 and 6, 3 and 4, 1 and 2.
  if (unitCount == 2 || unitCount == 3) {
    if (local == 0) set(1, 0, 5, 0, 6, 1);
    else if (local == 1) set(1, 0, 3, 0, 4, 1);
    else if (local == 2 && unitCount == 3) set(1, 0, 1, 0, 2, kNoSlot);
  } else if (unitCount == 4 && local >= 0 && local <= 3) {
    set(1, 0, vmonAd, imon1Ad, imon2Ad, kNoSlot);
  }
  return p;
}

void InitModule() {
  if (gConnectInitialised) return;
  // Set before the call, so a nested call returns at once.
  gConnectInitialised = true;
  Korv4SelfTest::InitModule();
}

bool TestConnections(Korv4TestRecord& record) {
  Korv4Board::Reset();
  const int32_t local = KorvControl::UnitLocalIndex(Current());
  // Several of the rows below are read through the mux, so nothing is measured unless its check
  // has passed.
  if (!Korv4SelfTest::CheckMux()) return false;
  ConnectionTestBlock& rows = record.ConnectionTests;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  const ChannelPlan plan = PlanChannels(record.Header.MultiBoardUnit != 0, Model(),
                                        KorvControl::UnitAmplCount(), local, ch.vmonAd, ch.muxAd,
                                        ch.imon2Ad);
  // An invalid plan or a failed DAC test skips the monitors, because part stays false.
  bool part = plan.valid && TestDacsToInputs(plan.testDa, plan.stimDa, rows);
  if (part) part = TestMonitorsToAdc(plan.vmonAd, plan.imon1Ad, plan.imon2Ad, rows);
  // Undoes the test capacitor setting of TestDacsToInputs, also after a failure.
  KorvControl::SetTestCap(0);
  const bool ext = TestExtCCStim(rows.ExtCCStim, plan.extCCSlot);
  return part && ext;
}

bool TestDacsToInputs(int32_t a, int32_t b, ConnectionTestBlock& rows) {
  // The plan counts from the first unit. DA 1 becomes 5 here, while a channel of 4 or more is
  // taken as already shifted.
  if (SecondUnit()) {
    if (a < 4) a += 4;
    if (b < 4) b += 4;
  }
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  KorvControl::SetTestCap(2);
  KorvControl::SetMode(0);
  KorvControl::SetRouteAOff(false);  // the test DAC tracks
  KorvControl::SetMux(Korv4SelfTest::kMuxPf1);

  GainOffsetNoise& testIn = rows.DacToTestInput;
  if (AmplTypes::Description().AmplifierCount < 3 || IsKorv4()) {
    Wait(0.02);
    ReadRest(ch.muxAd, testIn, true);
    testIn.Gain.value = TestMath::SquareWaveSlope(a, ch.muxAd, 10.0) * 0.01;
    // Only the noise of the resting read is kept. If that read failed, the noise is still NaN and
    // marks the row.
    testIn.Offset.value = 0;
  } else {
    SetRow(testIn, 1, 0, 0);
  }
  Report(testIn);
  if (!Korv4SelfTest::StepDone()) return false;

  GainOffsetNoise& stimIn = rows.DacToStimInput;
  if (KorvControl::UnitAmplCount() < 4) {
    // The external stimulus scale is on for this measurement only. An early return below leaves it
    // on, but TestConnections goes on to TestExtCCStim, which resets the board.
    KorvControl::SetExtStimScale(0.1);
    KorvControl::SetMux(Korv4SelfTest::kMuxStimBuf);
    Korv4SelfTest::MeasureGainOffsetNoise(b, ch.muxAd, stimIn, false, true);
  } else {
    SetRow(stimIn, 1, 0, 0);
    Report(stimIn);
  }
  if (!Korv4SelfTest::StepDone()) return false;
  KorvControl::SetExtStimScale(0);
  KorvControl::SetMux(Korv4SelfTest::kMuxGnd);
  return true;
}

bool TestMonitorsToAdc(int32_t a, int32_t b, int32_t c, ConnectionTestBlock& rows) {
  if (SecondUnit()) {
    // The pointers change the by-value parameters in place, so AD 6 becomes 14 and the caller's
    // plan stays as it was.
    for (int32_t* ad : {&a, &b, &c})
      if (*ad <= 7) *ad += 8;
  }
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  if (IsKorv4() || KorvControl::UnitAmplCount() <= 2) {
    Korv4SelfTest::MeasureGainOffsetNoise(ch.stimDa, a, rows.VMonToAdc, false, false);
    if (!Korv4SelfTest::StepDone()) return false;
  } else {
    SetRow(rows.VMonToAdc, 1, 0, 0);
  }

  KorvControl::SetGainStep(0);
  KorvControl::SetTestMode(2);  // OutAmp
  // When IMon1 is read on the mux AD, the mux must select it, the measure switch is used and the
  // row is corrected for the mux path. On a direct AD none of this applies.
  const bool s = b == ch.muxAd;
  if (s) KorvControl::SetMux(Korv4SelfTest::kMuxImon);
  if (!MeasureMonitor(b, rows.IMon1ToAdc, s, s)) return false;
  if (!MeasureMonitor(c, rows.IMon2ToAdc, false, c == ch.muxAd)) return false;

  const uint16_t options = Options();
  if (options & (1u << 6)) {
    Korv4SelfTest::MeasureGainOffsetNoise(ch.stimDa, ch.vmonAd, rows.VMonToVMonAdc, false, false);
    if (!Korv4SelfTest::StepDone()) return false;
  }
  if (options & (1u << 9)) {
    GainOffsetNoise& row = rows.VMonAdcRange2;
    KorvControl::SetVmon100(true);
    ReadRest(ch.vmonAd, row, false);
    row.Gain.value = AmplMeasure::MeasureGain(ch.stimDa, ch.vmonAd, 0.5, false, false);
    Report(row);
    // The result is held back so that the VMon range is switched back before a failure returns.
    const bool done = Korv4SelfTest::StepDone();
    KorvControl::SetVmon100(false);
    if (!done) return false;
  }
  if (options & (1u << 6)) {
    if (!MeasureMonitor(ch.imon2Ad, rows.IMon2ToIMonAdc, false, false)) return false;
  }
  return true;
}

bool TestExtCCStim(GainOffsetNoise& row, int32_t slot) {
  // These units are not measured and get a gain of 0.1 as a fixed row. The board is still reset,
  // so both this path and the measured one leave it in that state.
  if (IsKorv4() || KorvControl::UnitAmplCount() > 2) {
    SetRow(row, 0.1, 0, 0);
    Korv4Board::Reset();
    return true;
  }
  Korv4Board::Reset();
  // Without a wired DA channel there is nothing to drive: the row fails unmeasured.
  if (slot == kNoSlot) return false;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  KorvControl::SetMode(2);
  KorvControl::SetMux(Korv4SelfTest::kMuxImon);
  KorvControl::SetCcGain(0);
  Korv4Board::WriteDac12(kCcOffsetDac, 2047);
  // The bits of a register are set first and then go out with one SendSwitch per register.
  Korv4Board::SetBit(kIC14, 0, false);
  Korv4Board::SetBit(kIC14, 1, false);
  Korv4Board::SendSwitch(kIC14);
  Korv4Board::SetBit(kIC75, 3, false);
  Korv4Board::SetBit(kIC75, 1, true);
  Korv4Board::SendSwitch(kIC75);
  // Shifts as in TestDacsToInputs: slot 1 drives DA 5 on the second unit.
  const int32_t da = SecondUnit() && slot < 4 ? slot + 4 : slot;
  // The DA path at rest, then its gain by a 1 V square wave, less the mux transfer.
  const bool done = Korv4CalCC::MeasureDacPath(da, ch.muxAd, row, 1.0, false, false, true);
  // Runs whether or not the measurement was completed, because the switches above were set
  // directly on the board.
  Korv4Board::Reset();
  return done;
}

bool TestSampleHold(Korv4TestRecord& record) {
  SampleHoldTestBlock& rows = record.SampleHoldTests;
  // The fixed rows show an ideal stage: held at 5 V with no gain, tracking with a gain of 1, and a
  // range of -10 to 10 V.
  if (!IsKorv5Family()) {
    SetRow(rows.Held, 0, 5.0, 0);
    SetRow(rows.Tracking, 1, 0, 0);
    for (MinMaxOffsetNoise* r : {&rows.Range1, &rows.Range2}) {
      r->Max.value = 10;
      r->Min.value = -10;
      r->Offset.value = r->Noise.value = 0;
    }
    return true;
  }
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  // Already includes the second unit's offset, so MeasureDacRange leaves it alone.
  const int32_t e = SecondUnit() ? 8 : 0;
  KorvControl::SetMode(1);
  KorvControl::SetRouteAOff(true);  // the stage holds

  // One sample pulse at 5 V, then hold: the held output must not follow the square wave.
  Boards::SetDacVolts(ch.testDa, 5.0);
  Korv4Board::SetSwitch45Bit0(true);
  Wait(0.001);
  Korv4Board::SetSwitch45Bit0(false);
  Wait(0.001);
  ReadRest(e, rows.Held, false);
  rows.Held.Gain.value = AmplMeasure::MeasureGain(ch.testDa, e, 5.0, true, false);
  Report(rows.Held);
  if (!Korv4SelfTest::StepDone()) return false;

  // The switch is opened behind the control model's back, so the gain run leaves it tracking.
  Boards::SetDacVolts(ch.testDa, 0.0);
  Korv4Board::SetSwitch45Bit0(true);
  Wait(0.001);
  ReadRest(e, rows.Tracking, false);
  rows.Tracking.Gain.value = AmplMeasure::MeasureGain(ch.testDa, e, 5.0, true, false);
  Report(rows.Tracking);
  if (!Korv4SelfTest::StepDone()) return false;

  KorvControl::SetMux(Korv4SelfTest::kMuxGnd);
  MeasureDacRange(e, rows.Range1, false);
  if (!Korv4SelfTest::StepDone()) return false;
  // The second range is read through the mux, so the hold is released and the test DAC selected
  // first.
  KorvControl::SetRouteAOff(false);
  KorvControl::SetMux(Korv4SelfTest::kMuxTstDac);
  MeasureDacRange(ch.muxAd, rows.Range2, true);
  if (!Korv4SelfTest::StepDone()) return false;
  KorvControl::SetMux(Korv4SelfTest::kMuxGnd);
  return true;
}

void MeasureDacRange(int32_t a, MinMaxOffsetNoise& row, bool measureSwitch) {
  if (SecondUnit() && a < 8) a += 8;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  int16_t stimulus[kRangeSamples] = {};
  int16_t response[kRangeSamples] = {};
  // Fills samples 10 to 19 with the positive level and 30 to 39 with the negative one; the others
  // stay 0.
  for (int32_t i = 0; i < 10; ++i) {
    stimulus[10 + i] = kRangeCode;
    stimulus[30 + i] = -kRangeCode;
  }
  double interval = kRangeInterval;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (ADInit::AcquireOneChannel(ch.testDa, a, stimulus, response, kRangeSamples, interval, true,
                                measureSwitch)) {
    // Max and Min are single samples, not searched extremes: the second sample of each level, one
    // interval after the step.
    row.Max.value = Boards::AdcIntToVolts(response[11], a);
    row.Min.value = Boards::AdcIntToVolts(response[31], a);
  } else {
    row.Max.value = row.Min.value = nan;
  }
  double offset = 0, noise = 0;
  if (!AmplMeasure::MeanAndNoise(a, kConnectNoiseSamples, offset, noise, measureSwitch))
    offset = noise = nan;
  row.Offset.value = offset;
  row.Noise.value = noise;
  TestReport::WriteMinMaxOffsetNoise(row.Max, row.Min, row.Offset, row.Noise);
}

}  // namespace Korv4Connect
