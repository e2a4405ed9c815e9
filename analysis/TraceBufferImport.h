#pragma once
// Reading a trace buffer's values from an outside file: ASCII lines of one number each, or raw
// little-endian 4-byte floats. The values are read whole before anything is added to a buffer;
// a failed read says which box to show and with what text.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace TraceBuffer {

struct ImportRead {
    bool ok = true;
    bool ioError = false;   // shown as the i/o error box (the file layer's last error follows)
    std::string message;
};

// At most `room` values. A line that is empty (after trimming) ends the values; a line that is
// not one whole number fails the read with the line's number.
ImportRead ReadAsciiValues(const QString& path, int32_t room, std::vector<float>& values);
// The first `room` whole floats of the file; a trailing part of a float is left.
ImportRead ReadBinaryValues(const QString& path, int32_t room, std::vector<float>& values);

}  // namespace TraceBuffer
