#pragma once
// Text helpers shared by the sequence and channel checks.
#include "base/NumberFormat.h"

#include <string>

namespace SeqCheck {

// Line breaks only where a box shows the message; notebook lines stay on one line.
inline std::string Br(bool interactive) { return interactive ? "\r\n" : ""; }

inline std::string Eng(double value, int width)
{
    char text[64] = {};
    AppendEngineering(text, sizeof text - 1, value, width);
    return text;
}

} // namespace SeqCheck
