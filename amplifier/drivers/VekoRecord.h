// The 400-byte stored form of the two-electrode amplifier's control state, kept with the
// recorded data in the amplifier-state tree. Bytes that no field covers are zero; the status
// and command channels, VcompZeroed and the gain last sent are not stored.
#pragma once

#include <cstdint>

#include "amplifier/drivers/VekoState.h"

namespace VekoRecord {

constexpr int32_t kStoredSize = 400;

// The tag begins with "Veko_".
bool IsVekoRecord(const uint8_t* stored);
// Clears record and reads the stored form into it (byte-swapped when swap). Table indices
// and codes that lie outside what the amplifier knows are set to their defaults, each with a
// notebook line, so a damaged file cannot steer the control layer out of its tables.
void Read(const uint8_t* stored, VekoStateRec& record, bool swap);
// Clears the 400 bytes and writes the record's fields.
void Write(const VekoStateRec& record, uint8_t* stored);
// The field list over an image selected with ByteOrder::Select.
void Fields(VekoStateRec& record);

}  // namespace VekoRecord
