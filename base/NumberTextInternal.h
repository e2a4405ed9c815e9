#pragma once
// Texts shared by the appenders and the byte-string formatters, so that both
// faces give the same characters.
#include <cstdint>
#include <string>

namespace numtext {
std::string Scientific(double value, int32_t w);            // "%.*E", w - 7 decimals
std::string Fixed(double value, int32_t w, int32_t d);      // field and trailing blank
std::string Engineering(double value, int32_t w, bool blank);  // the whole field
}  // namespace numtext
