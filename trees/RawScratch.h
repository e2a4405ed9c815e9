#pragma once
// The core's shared scratch buffer through which raw samples are read and written, and the
// array helpers the raw trace store needs. Kept here until the base library offers them.
#include <cstdint>

namespace RawScratch {

// Allocates (or re-allocates) the zero-filled buffer; false when it cannot be had.
bool Allocate(int64_t bytes);
void Release();
// The buffer; allocated on first use for 16 x MaxSamplePoints_Setup bytes when none exists.
uint8_t* Buffer();
int64_t Capacity();

// Rounds to the nearest integer and saturates at the type's range (NaN gives 0).
int16_t ToInt16(double v);
int32_t ToInt32(double v);

} // namespace RawScratch
