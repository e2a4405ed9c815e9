// The reference gain trim of the extended stimulus range: with the model circuit on the
// external probe and the special cable from DA 0 into the probe input, a small step on DA 0
// must leave the current response flat. The search finds the trim DAC value that nulls the
// step, for the current stimulus range (the probe input test) or for both ranges with the
// values stored in their scale records (the calibration run), and measures the trim's span.
#include <cmath>
#include <limits>
#include <string>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestRecord.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/ScaleDialogs.h"
#include "base/ServiceHooks.h"
#include "base/ZeroSearch.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4TestMenu {

namespace {

constexpr double kRgNan = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kRgStepDa = 0;  // the special cable's DA channel
constexpr double kRgStepLevel = 0.1;
constexpr int32_t kRgStepSamples = 1200;
constexpr int32_t kRgVrefX2Reg = 29, kRgVrefX2Bit = 3;  // IC96
constexpr int32_t kRgSpanLow = 100, kRgSpanHigh = 3995;

KorvState& RgS() { return KorvStorage::WorkingState(); }

void RgWait(double seconds) { QUIBCache::FlushAndWait(seconds); }

void RgLine(const std::string& text) { ServiceHooks::Get().writeLine(text.c_str()); }

void RgVrefX2Switch(bool on) {
  Korv4Board::SetBit(kRgVrefX2Reg, kRgVrefX2Bit, on);
  Korv4Board::SendSwitch(kRgVrefX2Reg);
}

// The VrefX2 switch as the control model has it: on with the extended stimulus range (also a
// fixed one) or while the extended-range work flag forces it.
void RgRestoreVrefX2() {
  KorvControl::SetForceVrefX2(KorvControl::ForceVrefX2());
  RgVrefX2Switch(RgS().ExtStimRangeOn || AmplTypes::Description().ExtStimRangeFixed ||
               KorvControl::ForceVrefX2());
}

// A first reading of exactly no step ends the search at once. That is a null only when the
// step moves with the trim at all: without the special cable nothing ever steps.
bool RgTrimResponds(double x, int32_t ad) {
  const int32_t other = x > 2048 ? int32_t(std::lround(x)) - 128 : int32_t(std::lround(x)) + 128;
  Korv4Board::SetOptionYDac(other);
  RgWait(0.01);
  double first = kRgNan, second = kRgNan;
  MeasureStep(kRgStepDa, ad, kRgStepLevel, first, second);
  Korv4Board::SetOptionYDac(int32_t(std::lround(x)));
  return std::isfinite(first - second) && first - second != 0;
}

void RgRestoreTrim() { KorvControl::SetOptionY(RgS().OptionYSwitch != 0, RgS().OptionYDac); }

}  // namespace

bool AskRefGainSetup() {
  const std::string br = "\r\n";
  const std::string text = "Please connect: " + br +
                           "- The Tavi5 model circuit to the external probe." + br +
                           "- The special BNC cable from DA-0 to the red probe input." + br +
                           "- The cable of the model cell to the red probe input." + br + br +
                           "Set the probe switch to the 10 MOhm position.";
  return AmplAlert::Choice(text.c_str(), "Abort", "", "Continue", 3) == 3;
}

bool CalibrateRefGainTrim(RefGainTrimBlock& block) { return RefGainTrim(true, block); }

bool RefGainTrim(bool store, RefGainTrimBlock& block) {
  bool failed = false;
  if (store) {
    KorvControl::ResetKeepingMeasured();
    for (const bool extended : {true, false}) {
      SelectStimRange(extended);
      bool rangeFailed = false;
      RefGainTrimForRange(extended, true, rangeFailed, block);
      failed = failed || rangeFailed;
    }
  } else {
    RefGainTrimForRange(RgS().ExtStimRangeOn != 0, false, failed, block);
  }
  // Not measured (no extended stimulus range) stays not a number, so that the rows fail
  // rather than pass with an earlier unit's span.
  double highEnd = kRgNan, lowEnd = kRgNan;
  MeasureRefGainTrimSpan(highEnd, lowEnd);
  block.Span[0].value = highEnd;
  block.Span[1].value = lowEnd;
  TestReport::WriteValueRow(block.Span[0]);
  TestReport::WriteValueRow(block.Span[1]);
  return !failed;
}

void SelectStimRange(bool extended) {
  if (extended == (RgS().ExtStimRangeOn != 0)) {
    KorvControl::SetExtStimRange(extended);
    return;
  }
  if (!KorvControl::ToggleExtStimRange(&ScaleDialogs::LoadScaleMenu))
    AmplAlert::Ok("Changing Stimulus Range: scale file failed to load!");
}

void RefGainTrimForRange(bool extended, bool store, bool& failed, RefGainTrimBlock& block) {
  TestValue& row = block.Dac[extended ? 1 : 0];
  double value = kRgNan;
  if (SearchRefGainTrimDac(value)) {
    const int32_t code = int32_t(std::lround(value));
    if (store) {
      const std::string label = extended ? "Ext.Stim.Range" : "Stim.Range";
      KorvStorage::WorkingScale().YOptionDac = int16_t(code);
      Korv4Init::ScaleFileName(Korv4Init::ScaleName(), Korv4Init::kNameHigh, false);
      if (!ScaleDialogs::StoreScale())
        RgLine(label + " scale file failed to store.");
      else if (AmplTypes::Description().TablesFromDisk)
        RgLine("Scale file '" + std::string(Korv4Init::ScaleName()) + "' saved.");
      else
        RgLine(label + " scale record saved.");
    }
    KorvControl::SetOptionY(RgS().OptionYSwitch != 0, code);
    row.value = value;
  } else {
    row.value = -1;
    failed = true;
  }
  TestReport::WriteValueRow(row);
}

bool SearchRefGainTrimDac(double& value) {
  value = kRgNan;
  if (!RgS().HasExtStimRange) return false;
  ZeroSearchRec search{};
  ZeroSearch::Init(0, Korv4Calibrate::kDac12FullScale, 128, 1, 128, search);
  double x = RgS().OptionYDac > 0 ? double(RgS().OptionYDac) : 1.0;
  RgVrefX2Switch(true);
  Korv4Board::SetOptionYSwitch(true);
  Korv4Board::SetOptionYDac(int32_t(std::lround(x)));
  const int32_t ad = Korv4Calibrate::Roles().imon2Ad;
  bool found = false;
  for (int32_t round = 1; round <= kRefGainTrimRounds; ++round) {
    RgWait(0.01);
    double first = kRgNan, second = kRgNan;
    MeasureStep(kRgStepDa, ad, kRgStepLevel, first, second);
    // A reading that is not a number would steer the search anywhere: the search fails.
    if (std::isnan(first) || std::isnan(second)) break;
    ZeroSearch::Step(x, first - second, search);
    Korv4Board::SetOptionYDac(int32_t(std::lround(x)));
    if (search.done) {
      // A search that ran into a limit without a sign change has found no null.
      found = !search.failed;
      if (found && !search.started) found = RgTrimResponds(x, ad);
      break;
    }
  }
  if (found) value = x;
  RgRestoreVrefX2();
  RgRestoreTrim();
  RgWait(0.01);
  return found;
}

void MeasureRefGainTrimSpan(double& highEndStep, double& lowEndStep) {
  if (!RgS().HasExtStimRange) return;
  const int32_t ad = Korv4Calibrate::Roles().imon2Ad;
  Korv4Board::SetExtStimRange(false);
  RgVrefX2Switch(true);
  Korv4Board::SetOptionYSwitch(true);
  double first = kRgNan, second = kRgNan;
  Korv4Board::SetOptionYDac(kRgSpanLow);
  RgWait(0.01);
  MeasureStep(kRgStepDa, ad, kRgStepLevel, first, second);
  lowEndStep = second - first;
  Korv4Board::SetOptionYDac(kRgSpanHigh);
  RgWait(0.01);
  MeasureStep(kRgStepDa, ad, kRgStepLevel, first, second);
  highEndStep = second - first;
  RgRestoreTrim();
  RgRestoreVrefX2();
  RgWait(0.01);
}

void MeasureStep(int32_t daChannel, int32_t adChannel, double level, double& first,
                 double& second) {
  first = second = kRgNan;
  int16_t stimulus[kRgStepSamples] = {};
  double volts = level;
  const int16_t code = Boards::VoltsToDac(daChannel, volts);
  for (int32_t i = kRgStepSamples / 2; i < kRgStepSamples - 1; ++i) stimulus[i] = code;
  int16_t response[kRgStepSamples] = {};
  double dt = 1e-4;
  if (!Boards::AcquireOneChannel(daChannel, adChannel, dt, stimulus, kRgStepSamples - 1, response,
                                 kRgStepSamples - 1, kRgStepSamples))
    return;
  double a = 0, b = 0;
  for (int32_t i = 300; i < 600; ++i) a += response[i];
  for (int32_t i = 900; i < 1200; ++i) b += response[i];
  first = Boards::AdcToVolts(a / 300, adChannel);
  second = Boards::AdcToVolts(b / 300, adChannel);
}

}  // namespace Korv4TestMenu
