// The per-unit work of the KORV 4 calibration run: the new scale record of one unit (its
// defaults, the head stage check, the step sequence, the high-frequency and probe offsets, the
// Filter 1 bandwidths and the name), the same steps for the extended stimulus range, and the
// zero offsets of the three gain ranges. Core thread, inside the calibration command.
#pragma once

struct HFResult;

namespace Korv4Service {

// A new scale record for the current unit: the defaults with today's date, the head stage
// checked with the G-leak step (the user removes what is connected and retries, or aborts), the
// step sequence, the high-frequency calibration with the probe offsets, the Filter 1
// bandwidths, the record's name. With the option switch "KorvTest.Off" only the defaults, the
// check and the name. A failing step shows "Calibration failed - " with its text; false then,
// and false after an abort at the head stage without a message.
bool CalibrateHF(HFResult& hf);

// The zero offsets of the low, medium and high gain range: each is the pipette offset the
// search finds with the record's offsets at 0 (low and medium range at output gain x40, high
// range at x1). keepFirst keeps the scale record in the unit's slot before and releases the
// kept marks after; restoreFirst takes the kept tables back first and keeps the record with its
// new offsets after. False at the first range whose search fails.
bool MeasureZeroOffsets(bool keepFirst, bool restoreFirst);

// The calibration steps once more for the extended stimulus range, with the extended-range
// work flag set around them; the record is named for the extended range. True at once for an
// amplifier without that range; a failing step is reported and gives false.
bool CalibrateExtStimRange();

}  // namespace Korv4Service
