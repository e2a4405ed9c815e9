// The amplifier state as text, by amplifier family: the two-electrode amplifier's rows
// (VekoStateText) for family 3, the KORV family's (KorvStateText) for every other.
#pragma once

#include <cstdint>
#include <string>

namespace Puls {
struct TraceRec;
}

namespace AmplStateText {

constexpr int32_t kLastRowPosition = 885;

bool HasStateRows();
void PrintState();
void DefineRows();
void DefaultShow();
// Fills the rows from a series' stored state; true when the state is the running family's.
bool FillRows(int32_t series, const Puls::TraceRec* trace, int32_t mode);
// The amplifier column of a trace row.
std::string TraceFlagText(int32_t series, const Puls::TraceRec* trace);

}  // namespace AmplStateText
