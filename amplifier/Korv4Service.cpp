#include "amplifier/Korv4Service.h"

#include <cstdint>

#include "amplifier/AmplDefs.h"
#include "amplifier/Korv4Board.h"
#include "amplifier/Korv4Calibrate.h"
#include "amplifier/Korv4Measure.h"
#include "amplifier/KorvControl.h"
#include "amplifier/KorvStorage.h"
#include "amplifier/KorvTest.h"

namespace Korv4Service {
namespace {

// The output gain index of each gain range's offset search: x40 for the low and medium range,
// whose offsets are small at the monitor, x1 for the high range.
constexpr int32_t kZeroOffsetOutputGain[3] = {5, 5, 0};

}  // namespace

bool MeasureZeroOffsets(bool keepFirst, bool restoreFirst) {
  if (keepFirst) KorvStorage::KeepScale();
  KorvControl::ReinitState();
  if (restoreFirst) KorvStorage::RestoreTables();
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
    KorvStorage::KeepScale();
  else if (keepFirst)
    KorvStorage::ReleaseKept();
  return true;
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
