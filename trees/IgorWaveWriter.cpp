#include "trees/IgorWaveWriter.h"

#include "trees/IgorWave.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <cstring>

namespace Igor {
namespace {

static_assert(V5Out::kBinHeaderSize == V5::kBinHeaderSize, "version 5 header layout");
static_assert(V5Out::kWaveHeaderSize == V5::kWaveHeaderSize, "version 5 header layout");
static_assert(V5Out::kNpnts == V5::kNpnts && V5Out::kType == V5::kType, "version 5 header layout");
static_assert(V5Out::kDimUnits + 16 == 168, "version 5 header layout");

constexpr int16_t kVersion = 5;
constexpr int32_t kInlineUnit = 3;   // longer units go to the extended-units blocks

struct Out {
    QByteArray bytes;
    bool big;
    void i16(int32_t at, int16_t v)
    {
        uchar* p = reinterpret_cast<uchar*>(bytes.data()) + at;
        big ? qToBigEndian<qint16>(v, p) : qToLittleEndian<qint16>(v, p);
    }
    int16_t r16(int32_t at) const
    {
        const uchar* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
        return big ? qFromBigEndian<qint16>(p) : qFromLittleEndian<qint16>(p);
    }
    void i32(int32_t at, int32_t v)
    {
        uchar* p = reinterpret_cast<uchar*>(bytes.data()) + at;
        big ? qToBigEndian<qint32>(v, p) : qToLittleEndian<qint32>(v, p);
    }
    void u32(int32_t at, uint32_t v)
    {
        uchar* p = reinterpret_cast<uchar*>(bytes.data()) + at;
        big ? qToBigEndian<quint32>(v, p) : qToLittleEndian<quint32>(v, p);
    }
    void f64(int32_t at, double v)
    {
        quint64 w;
        std::memcpy(&w, &v, 8);
        uchar* p = reinterpret_cast<uchar*>(bytes.data()) + at;
        big ? qToBigEndian<quint64>(w, p) : qToLittleEndian<quint64>(w, p);
    }
    void text(int32_t at, const QByteArray& t, int32_t size)
    {
        std::memcpy(bytes.data() + at, t.constData(), size_t(qMin(int32_t(t.size()), size)));
    }
};

// Seconds since 1904-01-01, the wave's date stamps.
uint32_t IgorNow()
{
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 s = epoch.secsTo(QDateTime::currentDateTimeUtc());
    return s > 0 && s < qint64(UINT32_MAX) ? uint32_t(s) : 0;
}

} // namespace

QByteArray AddExtension(const QByteArray& name)
{
    return name.toLower().endsWith(".ibw") ? name : name + ".ibw";
}

QByteArray LegalWaveName(const QByteArray& text)
{
    QByteArray out;
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        out += (letter || digit || c == '_') ? c : '_';
    }
    if (out.isEmpty() || !((out[0] >= 'a' && out[0] <= 'z') || (out[0] >= 'A' && out[0] <= 'Z')))
        out.prepend('X');
    return out.left(31);
}

bool WriteTraceWave(const float* samples, int32_t count, double xInterval, const QByteArray& xUnit,
                    const QByteArray& yUnit, const QByteArray& waveName, const QString& path, bool windows)
{
    if ((!samples && count > 0) || count < 0 || count > (INT32_MAX - V5Out::kWaveHeaderSize) / 4)
        return false;
    const QByteArray x = xUnit.left(xUnit.indexOf('\0') < 0 ? xUnit.size() : xUnit.indexOf('\0'));
    const QByteArray y = yUnit.left(yUnit.indexOf('\0') < 0 ? yUnit.size() : yUnit.indexOf('\0'));
    const QByteArray name = LegalWaveName(waveName);
    const int32_t header = V5Out::kBinHeaderSize + V5Out::kWaveHeaderSize;
    const int32_t wfmSize = V5Out::kWaveHeaderSize + count * 4;

    Out o{QByteArray(header, '\0'), !windows};
    o.i16(0, kVersion);
    o.i32(V5Out::kWfmSize, wfmSize);
    const int32_t w = V5Out::kBinHeaderSize;
    const uint32_t now = IgorNow();
    o.u32(w + V5Out::kCreationDate, now);
    o.u32(w + V5Out::kModDate, now);
    o.i32(w + V5Out::kNpnts, count);
    o.i16(w + V5Out::kType, kFloat32);
    o.i16(w + V5Out::kWhVersion, 1);
    o.text(w + V5Out::kName, name, V5Out::kNameSize - 1);
    o.i32(w + V5Out::kNDim, count);
    for (int d = 0; d < 4; ++d) {
        o.f64(w + V5Out::kSfA + 8 * d, 1.0);
        o.f64(w + V5Out::kSfB + 8 * d, 0.0);
    }
    o.f64(w + V5Out::kSfA, xInterval);
    QByteArray extended;
    if (y.size() <= kInlineUnit) {
        o.text(w + V5Out::kDataUnits, y, kInlineUnit);
    } else {
        o.i32(V5Out::kDataEUnitsSize, int32_t(y.size()));
        extended += y;
    }
    if (x.size() <= kInlineUnit) {
        o.text(w + V5Out::kDimUnits, x, kInlineUnit);
    } else {
        o.i32(V5Out::kDimEUnitsSize, int32_t(x.size()));
        extended += x;
    }
    // The 16-bit words of both headers add up to 0.
    int16_t sum = 0;
    for (int32_t i = 0; i < header; i += 2)
        sum = int16_t(sum + o.r16(i));
    o.i16(V5Out::kChecksum, int16_t(-sum));

    QByteArray data(count * 4, '\0');
    for (int32_t i = 0; i < count; ++i) {
        quint32 bits;
        std::memcpy(&bits, samples + i, 4);
        uchar* p = reinterpret_cast<uchar*>(data.data()) + 4 * i;
        o.big ? qToBigEndian<quint32>(bits, p) : qToLittleEndian<quint32>(bits, p);
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // No formula and no note: the extended units follow the data directly.
    const bool ok = file.write(o.bytes) == o.bytes.size() && file.write(data) == data.size()
                    && file.write(extended) == extended.size();
    file.close();
    return ok && file.error() == QFile::NoError;
}

} // namespace Igor
