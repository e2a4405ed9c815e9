#pragma once
// The self-test's range file the program ships in its folder, as its tests and benchmark read it:
// the file of a CC-fast amplifier on a PLIX 2 with the 100 pF C-fast range's rows ("#" is the
// plus-minus sign). Read from the source tree, so that what is tested is what is shipped.

#include <fstream>
#include <sstream>
#include <string>

#ifndef QG_RANGE_FILE
#error "QG_RANGE_FILE names the shipped range file"
#endif

namespace korv4range {

inline std::string ShippedRangeFile()
{
    std::ifstream in(QG_RANGE_FILE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline const std::string kRangeFile = ShippedRangeFile();

}  // namespace korv4range
