// Igor binary waves (versions 2 and 5, either byte order), which users import as traces and
// stimulus templates: read as each of the three kinds into a buffer of a few capacities; the
// reader must never give more points than the buffer holds. Each input is read once as it
// is and once with its header checksum made right, so that the checks behind the checksum
// meet damaged headers too.
#include "trees/IgorWave.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>

#include <cstdint>
#include <vector>

namespace {

// The input with the checksum word set so that the summed words of its version add up to 0.
QByteArray WithChecksum(QByteArray bytes)
{
    if (bytes.size() < 2)
        return bytes;
    const auto* u = reinterpret_cast<const uint8_t*>(bytes.constData());
    const bool little = u[0] == 2 || u[0] == 5;
    const int version = little ? u[0] : u[1];
    if (version != 2 && version != 5)
        return bytes;
    const int summed = version == 2 ? 16 + 110 + 16 : 64 + 320;
    const int at = version == 2 ? 14 : 2;
    if (bytes.size() < summed)
        return bytes;
    auto* w = reinterpret_cast<uint8_t*>(bytes.data());
    w[at] = w[at + 1] = 0;
    uint16_t sum = 0;
    for (int i = 0; i < summed; i += 2)
        sum = uint16_t(sum + (little ? (w[i] | w[i + 1] << 8) : (w[i] << 8 | w[i + 1])));
    const uint16_t fix = uint16_t(-sum);
    w[at + (little ? 0 : 1)] = uint8_t(fix & 0xFF);
    w[at + (little ? 1 : 0)] = uint8_t(fix >> 8);
    return bytes;
}

void ReadAll(const QByteArray& bytes)
{
    for (int32_t kind : {int32_t(Igor::kKindInt16), int32_t(Igor::kKindFloat), int32_t(Igor::kKindDouble), 3})
        for (int32_t capacity : {0, 1, 7, 4096}) {
            QBuffer file;
            file.setData(bytes);
            if (!file.open(QIODevice::ReadOnly))
                return;
            // Eight bytes a point: room for the widest kind.
            std::vector<double> buffer(size_t(capacity) + 1);
            int32_t count = -1;
            const int32_t result = Igor::ReadBinaryWave(&file, buffer.data(), kind, capacity, count);
            if (result == Igor::kOk && (count < 0 || count > capacity))
                __builtin_trap();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    ReadAll(bytes);
    ReadAll(WithChecksum(bytes));
    return 0;
}
