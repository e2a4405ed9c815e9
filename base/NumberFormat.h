#pragma once
// Appenders: each adds a number field after the text in a character array.
// bound n: the array is treated as n bytes; the current text is looked for in
// indices 0..n-2 and nothing is written at index n or beyond. Pass the array's
// high bound to keep its last byte untouched, or its size.
// width w > 0: a right-justified field of w characters; w <= 0: as few as needed.
// A field may end at index n-1; its NUL is written only at an index of n-1 or
// less (free-width integers always keep theirs inside the bound).
// An integer that does not fit its field is shown by '*' from the start of the
// array to the end of the field. A field that does not fit the bound keeps the
// text before it: an integer field of width w > 0 is then not written, any
// other field fills the rest of the bound with '*' and ends it with a NUL at
// index n-1.
#include <cstdint>

void AppendCard(char* buffer, int32_t n, uint32_t value, int32_t w);
void AppendInt(char* buffer, int32_t n, int32_t value, int32_t w);
void AppendHex(char* buffer, int32_t n, uint32_t value, int32_t w);  // w >= 1
// The c lowest bits (c outside 1..16 means 16), leading zeros included; with
// w <= 0 only the digits from the highest set bit.
void AppendBits(char* buffer, int32_t n, uint16_t value, int32_t c, int32_t w);
// Fixed notation with d decimals and a trailing blank; scientific with width
// min(w, 12) when the text is longer than w + 1.
void AppendFixed(char* buffer, int32_t n, double value, int32_t w, int32_t d);
// "%.*E" with w - 7 decimals; w <= 6 gives w '*'.
void AppendScientific(char* buffer, int32_t n, double value, int32_t w);
// Engineering notation with a blank between number and prefix letter.
void AppendEngineering(char* buffer, int32_t n, double value, int32_t w);
// Engineering notation: mantissa with w - 4 decimals shifted to a power of
// 10^3, then the SI prefix letter; field width w + 1 with the blank option.
void DC_Engineering(char* buffer, int32_t n, double value, int32_t w, bool blank);

namespace Encode {
// SI prefix letter of 10^(3 * magnitude), magnitude -6..6 (0xB5 for micro,
// a blank for 0). Any other magnitude is a fatal error.
char mag2Char(int32_t magnitude);
}  // namespace Encode
