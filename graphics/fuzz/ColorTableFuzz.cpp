// Colour lookup-table files (".lut": ";" comments, one colour a line of more than three
// fields), which users exchange for their trace colours: every colour read lies within the
// 8-bit range and is opaque.
#include <QtCore/QByteArray>
#include <QtGui/QColor>

#include "graphics/TraceColor.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    for (const QColor& c : TraceColor::parseLut(text))
        if (!c.isValid() || c.alpha() != 255)
            __builtin_trap();
    return 0;
}
