#pragma once
// The core dialog "Chirp" (title "Chirp Configuration"): the chirp settings of ChirpTraces'
// record as dialog items, their list mappings and enabling rules, and the recomputation of the
// chirp traces of the marked targets. The Chirp window shows the items by their control keys.
// Core thread only.
#include <cstdint>

namespace ModDialog {
struct DialogRecType;
}

namespace ChirpDialog {

// Item numbers.
enum Item : int32_t {
    kCompute = 1, kParent, kParentH, kMode, kModeH, kInputSource, kInputSourceH, kRefCorrection, kRefUseMeasured,
    kRefUseResistor, kRefResistor, kLogCompression, kLogCompFactor, kLogCompFactorH, kRefCorrectionH,
    kYRangeAdmitY, kYRangePhase, kYRangeRealY, kYRangeImagY, kYRangeRealZ, kYRangeImagZ, kYRangeImpZ,
    kYRangeAdmitYH, kYRangeImpZH = kYRangeAdmitYH + 6, kYRangeBack, kCreateAdmitY, kCreatePhase, kCreateRealY,
    kCreateImagY, kCreateRealZ, kCreateImagZ, kCreateImpZ, kCreateAvg, kOfflineH, kItems = kOfflineH
};

bool SetupChirpDialog();
void ShowChirpDialog();
void HideChirpDialog();
void ResetChirpDialog();
void CloseChirpDialog();
void RecalculateChirp();
void UpdateRefEnables();
void UpdateLogEnables();

// The dialog record (for the tests and the window).
ModDialog::DialogRecType& Dialog();
bool Shown();

} // namespace ChirpDialog
