#include "trees/IgorWave.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace Igor {
namespace {

struct Reader {
    const uint8_t* bytes;
    bool big;
    int16_t i16(int32_t at) const
    {
        return big ? qFromBigEndian<qint16>(bytes + at) : qFromLittleEndian<qint16>(bytes + at);
    }
    int32_t i32(int32_t at) const
    {
        return big ? qFromBigEndian<qint32>(bytes + at) : qFromLittleEndian<qint32>(bytes + at);
    }
};

} // namespace

bool WaveType(int32_t kind, bool complex, int16_t& type, int32_t& bytes)
{
    switch (kind) {
    case kKindInt16: type = kInt16; bytes = 2; break;
    case kKindFloat: type = kFloat32; bytes = 4; break;
    case kKindDouble: type = kFloat64; bytes = 8; break;
    default: return false;
    }
    if (complex)
        type = int16_t(type | kComplex);
    return true;
}

int32_t ReadBinaryWave(QIODevice* file, void* buffer, int32_t kind, int32_t capacity,
                       int32_t& count)
{
    count = 0;
    if (!file || !file->isOpen() || !buffer || capacity <= 0)
        return kBadArguments;
    int16_t wanted = 0;
    int32_t size = 0;
    if (!WaveType(kind, false, wanted, size))
        return kUnknownType;
    if (!file->seek(0))
        return kReadError;

    uint8_t head[V5::kBinHeaderSize + V5::kWaveHeaderSize];
    if (file->read(reinterpret_cast<char*>(head), 2) != 2)
        return kReadError;
    const int16_t little = qFromLittleEndian<qint16>(head);
    const int16_t big = qFromBigEndian<qint16>(head);
    Reader r{head, false};
    int16_t version = 0;
    if (little == 2 || little == 5) {
        version = little;
    } else if (big == 2 || big == 5) {
        version = big;
        r.big = true;
    } else {
        return kUnknownVersion;
    }

    const int32_t binSize = version == 2 ? V2::kBinHeaderSize : V5::kBinHeaderSize;
    const int32_t headerSize = binSize + (version == 2 ? V2::kWaveHeaderSize : V5::kWaveHeaderSize);
    // In version 2 the checksum also covers the first 16 data bytes (always there: the padding
    // after the data holds them when the wave is shorter).
    const int32_t summed = version == 2 ? headerSize + 16 : headerSize;
    if (file->read(reinterpret_cast<char*>(head) + 2, summed - 2) != summed - 2)
        return kReadError;

    // The 16-bit words of the checksummed block add up to 0.
    int16_t sum = 0;
    for (int32_t i = 0; i < summed; i += 2)
        sum = int16_t(sum + r.i16(i));
    if (sum != 0)
        return kChecksumError;
    if (!file->seek(headerSize))
        return kReadError;

    const int32_t wfmSize = r.i32(version == 2 ? V2::kWfmSize : V5::kWfmSize);
    const int32_t npnts = r.i32(binSize + (version == 2 ? V2::kNpnts : V5::kNpnts));
    const int16_t numberType = r.i16(binSize + (version == 2 ? V2::kType : V5::kType));
    // A negative count would become a negative read size.
    if (npnts < 0)
        return kUnknownVersion;
    if (numberType != wanted)
        return kNotFloat;
    // The wave record (wave header, data and, in version 2, 16 bytes of padding) must hold
    // the points it announces.
    const int32_t waveHeader = headerSize - binSize + (version == 2 ? 16 : 0);
    if (wfmSize < waveHeader || (int64_t(wfmSize) - waveHeader) / size < npnts)
        return kBadHeader;

    // A file cut short is refused even where the points asked for are all there.
    if (!file->isSequential() && file->size() - file->pos() < int64_t(wfmSize) - (headerSize - binSize))
        return kReadError;

    const int32_t n = npnts < capacity ? npnts : capacity;
    const int64_t bytes = int64_t(n) * size;
    if (file->read(static_cast<char*>(buffer), bytes) != bytes)
        return kReadError;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    const bool swap = r.big != (Q_BYTE_ORDER == Q_BIG_ENDIAN);
    if (swap)
        for (int64_t i = 0; i < bytes; i += size)
            std::reverse(p + i, p + i + size);
    count = n;
    return kOk;
}

} // namespace Igor
