#include "amplifier/service/Korv4Service.h"

#include <cstdint>
#include <string>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/service/Korv4TestRecord.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "base/DateTime.h"
#include "interfaces/TestReport.h"

namespace Korv4Service {
namespace {

// The output gain index of each gain range's offset search: x40 for the low and medium range,
// whose offsets are small at the monitor, x1 for the high range.
constexpr int32_t kZeroOffsetOutputGain[3] = {5, 5, 0};

constexpr const char* kHeadStageText =
    "It seems that there is something connected to the head stage. Remove it and try again!";
constexpr const char* kNoHeapText = "Not enough memory for the high-frequency calibration.";

// The G-leak step tells whether something loads the head stage: the user removes it and tries
// again, or gives the unit up. The step reports through the calibration error state, which is
// given back as it was once the check has passed, as is the report's failure count.
bool CheckHeadStage() {
  const int32_t failures = TestReport::FailedCount();
  const bool failed = Korv4Calibrate::CalFailed();
  const std::string text = Korv4Calibrate::CalErrorText();
  for (;;) {
    TestReport::SetFailedCount(0);
    Korv4Calibrate::ClearError();
    Korv4Calibrate::CalibrateGLeak();
    if (!Korv4Calibrate::CalFailed()) break;
    if (AmplAlert::Choice(kHeadStageText, "Abort", "Retry", "", 2) != 2) {
      TestReport::SetFailedCount(failures);
      return false;
    }
  }
  TestReport::SetFailedCount(failures);
  Korv4Calibrate::SetErrorText(text.c_str());
  Korv4Calibrate::SetCalFailed(failed);
  return true;
}

}  // namespace

bool MeasureZeroOffsets(bool keepFirst, bool restoreFirst) {
  if (keepFirst) KorvStorage::SaveWithScale();
  KorvControl::ReinitState();
  if (restoreFirst) KorvStorage::ReloadTables();
  {
    const KorvStorage::WriteLock lock;
    ScaleRecord& scale = KorvStorage::WorkingScale();
    for (double& offset : scale.HoldingOffset) offset = 0;
  }
  KorvControl::ApplyAll(true);
  for (int32_t range = 0; range < 3; ++range) {
    KorvControl::SetGainRange(range);
    KorvControl::SetGainStep(kZeroOffsetOutputGain[range]);
    if (!Korv4Measure::AutoVpOffset()) return false;
    const KorvStorage::WriteLock lock;
    KorvStorage::WorkingScale().HoldingOffset[range] = KorvStorage::WorkingState().VOffset;
  }
  if (restoreFirst)
    KorvStorage::SaveWithScale();
  else if (keepFirst)
    KorvStorage::ReleaseTables();
  return true;
}

bool CalibrateHF(HFResult& hf) {
  Korv4Calibrate::ClearError();
  KorvControl::SetCFastRange(false);
  KorvControl::SetExtStimRange(false);
  Korv4State::DefaultScale();
  {
    const KorvStorage::WriteLock lock;
    ScaleRecord& scale = KorvStorage::WorkingScale();
    DateTime::DateText(DateTime::Now(), scale.CalibDate, int32_t(sizeof scale.CalibDate) - 1,
                       false, false);
  }
  if (!Korv4CalHF::CreateHeap()) {
    Korv4Calibrate::Fail(kNoHeapText);
  } else {
    if (!CheckHeadStage()) return false;
    if (!KorvTest::Enabled() || Korv4Calibrate::CalibrateSteps(false)) {
      if (KorvTest::Enabled()) {
        Korv4Calibrate::CalibrateHFAndProbeOffsets(hf);
        Korv4Calibrate::MeasureFilter1Bandwidths();
      }
      Korv4Calibrate::SetScaleName("");
      Korv4Board::Reset();
      if (!Korv4Calibrate::CalFailed()) return true;
    }
  }
  Korv4Calibrate::ReportFailure();
  return false;
}

bool CalibrateExtStimRange() {
  if (!KorvStorage::WorkingState().HasExtStimRange) return true;
  const bool work = KorvControl::ForceVrefX2();
  KorvControl::SetForceVrefX2(true);
  if (KorvTest::Enabled() && !Korv4Calibrate::CalibrateSteps(false)) {
    KorvControl::SetForceVrefX2(work);
    Korv4Calibrate::ReportFailure();
    return false;
  }
  Korv4Calibrate::SetScaleName("");
  KorvControl::SetForceVrefX2(work);
  Korv4Board::Reset();
  return true;
}

}  // namespace Korv4Service
