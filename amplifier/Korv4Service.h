// The per-unit work of the KORV 4 calibration run: the new scale record of one unit (its
// defaults, the head stage check, the step sequence, the high-frequency and probe offsets, the
// Filter 1 bandwidths and the name), the same steps for the extended stimulus range, and the
// zero offsets of the three gain ranges. Core thread, inside the calibration command.
#pragma once

namespace Korv4Service {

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
