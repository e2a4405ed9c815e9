// The two-electrode amplifier's rows of the amplifier state: their positions, labels, units and
// values from a stored state record, the printed listing of a state from the same rows, and
// the amplifier column of a trace row. A record of another amplifier fills only the Amplifier
// ("--") and Clamp Mode rows. Also the test for the scanning-probe traces. Core thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "amplifier/drivers/VekoState.h"

namespace Puls {
struct TraceRec;
}

namespace VekoStateText {

constexpr int32_t kHeaderPosition = 888, kFirstRow = 717, kLastRow = 882;
constexpr int32_t kWithTracePosition = 886;

struct Row {
  int32_t position;
  const char* label;
  bool real;
  std::string unit;
  std::string text;  // text rows
  double value = 0;  // real rows
  bool shown;        // printed
};

// The value item's name of a row ("Ampl" + the label without blanks, parentheses, dashes and
// dots).
std::string ItemName(const char* label);
// The rows for a record (null: not a two-electrode record) in print order. stateMode: the
// clamp-mode text from the state, else modeName.
std::vector<Row> Rows(const VekoStateRec* record, bool stateMode, const std::string& modeName);
// The show flags to their defaults.
void DefaultShow();
void SetShown(int32_t position, bool on);
bool IsVekoState(const uint8_t* stored);

// Fills rows from the state a series stored; false when it is not a two-electrode record.
bool FillRows(int32_t series, const Puls::TraceRec* trace, std::vector<Row>& rows);
// "HV" or "No_HV"; "" for a series without an amplifier state.
std::string HvText(int32_t series);
bool PrintRecord(const VekoStateRec* record, bool stateMode, const std::string& modeName);
void PrintCurrent();

}  // namespace VekoStateText

namespace SecmTraces {
bool IsSecmTrace(const Puls::TraceRec& trace);
}
