// Shared by the control model's files: the working records it acts on.
#pragma once

#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/KorvStorage.h"

namespace KorvControl {
namespace detail {

inline KorvState& S() { return KorvStorage::WorkingState(); }
inline ScaleRecord& Scale() { return KorvStorage::WorkingScale(); }
inline MeasureSettings& Measure() { return KorvStorage::WorkingMeasure(); }
inline AmplDescription& Desc() { return AmplTypes::Description(); }
inline bool InCc() { return S().Mode == 2; }
inline bool Alt() { return Desc().AltCompensation != 0; }
inline void RangeError() { Korv4Measure::SetState(Korv4Measure::kRangeError); }
// The gain of a range, with the range kept inside the table.
inline double RangeGain(int32_t range) { return Scale().Ranges[range < 0 ? 0 : range > 2 ? 2 : range].Gain; }

}  // namespace detail
}  // namespace KorvControl
