// The trace buffer's import from outside files: the input is read as ASCII lines and as raw
// floats into buffers of a few sizes. A read never yields more values than the buffer holds, and
// raw floats are the file's first whole floats, bit for bit.
#include "cmake/FuzzFile.h"
#include "analysis/TraceBufferImport.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QString::fromStdString(FuzzFile(data, size, "buffer"));
    for (int32_t room : {0, 1, 7, 4096}) {
        std::vector<float> values;
        const TraceBuffer::ImportRead ascii = TraceBuffer::ReadAsciiValues(path, room, values);
        if (values.size() > size_t(room) || (!ascii.ok && ascii.message.empty()))
            __builtin_trap();   // more values than room, or a failure without its message

        values.clear();
        const TraceBuffer::ImportRead raw = TraceBuffer::ReadBinaryValues(path, room, values);
        if (!raw.ok)
            __builtin_trap();   // an existing file of any content reads as floats
        if (values.size() != std::min(size / 4, size_t(room)))
            __builtin_trap();   // not the file's first whole floats
        if (!values.empty() && std::memcmp(values.data(), data, values.size() * 4) != 0)
            __builtin_trap();   // the bits of the floats were changed
    }
    return 0;
}
