#pragma once
// Data-file names from a name descriptor such as "[USER]_[DATE2]_[001]":
// literal characters mixed with bracketed terms for the user name, the date,
// the time and a counter.
#include <cstdint>
#include <functional>

namespace Settings {

// The longest name an expansion may give.
constexpr int kMaxAutoName = 127;

// Expands descr (a zero-terminated Latin-1 text of at most descrHigh + 1
// bytes) for the counter index into result (resultHigh + 1 bytes). On failure
// result holds the reason and the function answers false. hasCounter tells
// whether the descriptor reached a counter term. user is the user name
// (userHigh + 1 bytes); allowName lets the term NAME stand for itself.
bool AutoName(char* result, int resultHigh, const char* user, int userHigh, const char* descr,
              int descrHigh, int32_t index, bool allowName, bool& hasCounter);

// Where the DATE and TIME terms take the current date and time from, in the
// core's time scale (DateTime.h); an empty clock restores DateTime::Now.
using NameClock = std::function<double()>;
void SetNameClock(NameClock clock);

} // namespace Settings
