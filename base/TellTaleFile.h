// Option switches: files named after a feature word with the ending .On or .Off in the
// current directory (the program's home folder). Every switch found is written to the
// notebook's error pane, so that a user sees which switches are in force.
#pragma once

#include <cstdint>

namespace TellTaleFile {

// True when the file exists; then logs 'TellTaleFile: "<name>"'.
bool Exists(const char* name, int32_t high);
// The first line of the file (CR and LF removed, at most arrayHigh characters) into the
// array, logged as 'TellTaleFile: "<name>", "<line>"'; false with an empty array when the
// file cannot be opened.
bool ReadText(const char* name, int32_t high, char* array, int32_t arrayHigh);
// The number (with SI prefix) at the start of the first line; 0 when the file is missing or
// the line holds no number.
double ReadReal(const char* name, int32_t high);
void InitModule();

}  // namespace TellTaleFile
