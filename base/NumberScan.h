// Number readers used inside the runtime modules' text formats (option files and named-
// value files): reals with an optional SI prefix letter, and decimal integers over the
// whole range of their type, so that every value written reads back. Internal to base.
#pragma once

#include <cstdint>

namespace NumberScan {

// Reads a real at text[pos] (blanks, sign, digits, '.' or ',' as the point, exponent; with
// `prefix` one blank and an SI prefix letter), then trailing blanks. Advances pos over what
// it used; false (value 0) when no number is there.
bool ReadReal(const char* text, int32_t& pos, bool prefix, double& value);

// Signed and unsigned decimal readers; false on no digit or on a value outside
// [lowest, highest] (value then holds the limit), pos advanced over what was read.
bool ReadSigned(const char* text, int32_t& pos, int64_t lowest, int64_t highest, int64_t& value);
bool ReadUnsigned(const char* text, int32_t& pos, uint64_t highest, uint64_t& value);

}  // namespace NumberScan
