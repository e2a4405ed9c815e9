// Notebook lines written by the numeric modules.
//
// The numerics sit below the notebook window, so they cannot call it. They write through
// this seam instead: the program installs a sink at start-up that forwards to the notebook;
// until then (and in tools without a notebook) the text goes to the debug output.
#pragma once

#include <string>

namespace NumericsLog {

// Receives one piece of text; endLine tells whether the piece ends the current line.
using Sink = void (*)(const char* text, bool endLine);

// Installs the sink; null restores the debug output.
void SetSink(Sink sink);

void WriteString(const char* text);  // appends text to the current line
void WriteLine(const char* text);    // appends text and ends the line
void WriteLn();                      // ends the current line

// Number texts as the notebook writes them, right-aligned in at least the width:
// "%.*E" (two-digit exponent), "%.*f" followed by one blank, and decimal integers.
std::string Scientific(double value, int width, int decimals);
std::string Fixed(double value, int width, int decimals);
std::string Int(long long value, int width);

}  // namespace NumericsLog
