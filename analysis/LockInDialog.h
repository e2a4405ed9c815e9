#pragma once
// The core dialog "LockIn" (title "LockIn Configuration"): the lock-in settings record as
// dialog items with their list mappings and enabling rules, the calibration buttons, and the
// recalculation of the lock-in traces of the marked targets. The LockIn window shows the items
// by their control keys. Core thread only.
#include <cstdint>

typedef void* TreeNode;

namespace ModDialog {
struct DialogRecType;
}

namespace LockInDialog {

enum Item : int32_t {
    kSetDefaults = 1, kMode, kModeH, kRange180, kRange360, kCalib, kCalibH, kPhaseShift, kPhaseShiftH,
    kAttenuation, kAttenuationH, kParent, kParentH, kPLCompute, kPLPhase, kPLPhaseH, kSequence, kSequenceH,
    kCalibrate, kWrite, kAmplSet, kAmplSetH,
    kYRangeRealY, kYRangeImagY, kYRangeAdmitY, kYRangeRealZ, kYRangeImagZ, kYRangeImpZ, kYRangePhase,
    kYRangeCM, kYRangeGM, kYRangeGS, kYRangeDC, kYRangeCV, kYRangeGP,
    kVrev, kSetVrev, kSkip, kSetSkip, kAverage, kAverageH,
    kYRangeRealYH, kYRangeGPH = kYRangeRealYH + 12, kYRangeBack,
    kCreateRealY, kCreateImagY, kCreateAdmitY, kCreateRealZ, kCreateImagZ, kCreateImpZ, kCreatePhase,
    kCreateCM, kCreateGM, kCreateGS, kCreateDC, kCreateAvg, kCreateCV, kCreateGP,
    kCompute, kComputeCV, kOfflineH, kItems = kOfflineH
};
static_assert(kItems == 72, "the dialog's 72 items");

bool SetupLockInDialog();
void ShowLockInDialog();
// Withdraws the dialog's pending request and marks an open dialog for redrawing.
bool ClearLockInDialog();
bool HideLockInDialog();
// Asks the window of an open, shown dialog to close; the dialog stays open for the next showing.
void RequestClose();
void ResetLockInDialog();
void CloseLockInDialog();
void Recalculate(bool cvOnly);
void UpdateModeEnables();
void UpdateCalibEnables();
void UpdateManualEnables();
bool FindCalibrationSequence(TreeNode& sequence, bool report);

ModDialog::DialogRecType& Dialog();
bool Shown();
bool CVOnly();

} // namespace LockInDialog
