#include "trees/IgorWave.h"

#include <QIODevice>
#include <QtEndian>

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

bool KnownNumberType(int16_t type)
{
    const int16_t base = int16_t(type & ~(kComplex | kUnsigned));
    return base == kFloat32 || base == kFloat64 || base == kInt8 || base == kInt16 ||
           base == kInt32;
}

} // namespace

int32_t ReadBinaryWave(QIODevice* file, float* buffer, int32_t type, int32_t capacity,
                       int32_t& count)
{
    count = 0;
    if (!file || !file->isOpen() || !buffer || type != 1 || capacity < 0)
        return kBadArguments;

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
    if (file->read(reinterpret_cast<char*>(head) + 2, headerSize - 2) != headerSize - 2)
        return kReadError;

    // The 16-bit words of both headers add up to 0.
    int16_t sum = 0;
    for (int32_t i = 0; i < headerSize; i += 2)
        sum = int16_t(sum + r.i16(i));
    if (sum != 0)
        return kChecksumError;

    const int32_t wfmSize = r.i32(version == 2 ? V2::kWfmSize : V5::kWfmSize);
    const int32_t npnts = r.i32(binSize + (version == 2 ? V2::kNpnts : V5::kNpnts));
    const int16_t numberType = r.i16(binSize + (version == 2 ? V2::kType : V5::kType));
    if (numberType != kFloat32)
        return KnownNumberType(numberType) ? kNotFloat : kUnknownType;
    // The wave record (wave header, data and, in version 2, 16 bytes of padding) must hold
    // the points it announces.
    const int32_t waveHeader = headerSize - binSize + (version == 2 ? 16 : 0);
    if (npnts < 0 || wfmSize < waveHeader || (int64_t(wfmSize) - waveHeader) / 4 < npnts)
        return kBadHeader;

    // A file cut short is refused even where the points asked for are all there.
    if (!file->isSequential() && file->size() - file->pos() < int64_t(wfmSize) - (headerSize - binSize))
        return kReadError;

    const int32_t n = npnts < capacity ? npnts : capacity;
    const int64_t bytes = int64_t(n) * 4;
    if (file->read(reinterpret_cast<char*>(buffer), bytes) != bytes)
        return kReadError;
    if (r.big) {
        for (int32_t i = 0; i < n; ++i) {
            quint32 w;
            std::memcpy(&w, buffer + i, 4);
            w = qFromBigEndian(w);
            std::memcpy(buffer + i, &w, 4);
        }
    } else if (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (int32_t i = 0; i < n; ++i) {
            quint32 w;
            std::memcpy(&w, buffer + i, 4);
            w = qFromLittleEndian(w);
            std::memcpy(buffer + i, &w, 4);
        }
    }
    count = n;
    return kOk;
}

} // namespace Igor
