#pragma once
// The amplifier state record and its 400-byte stored form: multi-byte numbers in the writer's
// byte order (little-endian as this program writes them), texts raw, unlisted bytes zero.
#include "amplifier/control/AmplDefs.h"

namespace AmplRecordSwap {

constexpr int32_t kStoredSize = 400;
constexpr int32_t kRecordSize = AmplDefs::kKorvStateSize;

// The stored form begins with "KORV_" (needs at least five bytes).
bool IsKorvRecord(const uint8_t* buffer, int32_t size);
// Stored form -> record: clears the record, reads every stored field (swap: the buffer was
// written big-endian), then repairs what older versions left out. False, and the record
// untouched, for a null or short buffer.
bool Read(const uint8_t* buffer, int32_t size, KorvState& record, bool swap);
// Record -> stored form in native order; false for a null or short buffer.
bool Write(const KorvState& record, uint8_t* buffer, int32_t size);
// The one field list both directions run through, over the buffer ByteOrder has selected.
void Fields(KorvState& record, bool reading);

} // namespace AmplRecordSwap
