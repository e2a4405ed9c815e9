#pragma once
// The amplifier state record by amplifier family: reading and writing its stored form, and
// storing the live record into a series' amplifier state for amplifiers outside the KORV
// 4/5 family.
#include "amplifier/control/AmplDefs.h"

namespace AmplRecord {

void InitModule();

// The two-electrode amplifier's own record (its driver fills these); unset: not recognised,
// and writing falls back to the KORV stored form.
extern bool (*isVeskRecord)(const uint8_t* buffer, int32_t size);
extern bool (*readVesk)(const uint8_t* buffer, int32_t size, KorvState& record, bool swap);
extern bool (*writeVesk)(const KorvState& record, uint8_t* buffer, int32_t size);

// True when the buffer carried a record this program knows (a KORV record, one written by
// StoreLiveRecord, or the two-electrode amplifier's); otherwise the record is left as it is
// and the caller, which cleared it first, keeps no earlier series' state.
bool ReadRecord(const uint8_t* buffer, int32_t size, KorvState& record, bool swap);
bool WriteRecord(const KorvState& record, uint8_t* buffer, int32_t size);
// The tag begins with "AMP": the record was stored by StoreLiveRecord.
bool IsAmplTagged(const KorvState& record);
// The amplifier's name kept in such a tag (the characters after "AMP"), terminated.
void TaggedName(const KorvState& record, char* dst, int32_t high);
// Copies the live record into amplifier state 1 of the series, tagged "AMP" and the first
// four characters of the amplifier's name, with the configured revision letter and board kind.
bool StoreLiveRecord(int32_t series);

} // namespace AmplRecord
