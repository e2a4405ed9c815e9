/*
 * Builds Igor binary waves in memory and hands them to WriteWholeFile in one of two layouts.
 * WriteBinaryWave converts the samples with Convert, then either fills a fresh version 2 block or,
 * when appending, lets AppendToFile patch the counts in the block of the existing file; both paths
 * end in SetChecksum. WriteTraceWave fills a version 5 header through Out, which carries the byte
 * order, and puts units too long for the header after the data. In both layouts the checksum must
 * come after the other header fields, because it balances the words already there.
 */
#include "trees/IgorWaveWriter.h"

#include "trees/IgorWave.h"

#include "app/Alert.h"
#include "base/ReplacingFile.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Igor {
namespace {

static_assert(V5Out::kBinHeaderSize == V5::kBinHeaderSize, "version 5 header layout");
static_assert(V5Out::kWaveHeaderSize == V5::kWaveHeaderSize, "version 5 header layout");
static_assert(V5Out::kNpnts == V5::kNpnts && V5Out::kType == V5::kType, "version 5 header layout");
static_assert(V5Out::kDimUnits + 16 == 168, "version 5 header layout");
// The reader counts version 2 wave fields from the wave header, the writer from the start of the
// file, so the 16-byte binary header is added before comparing: kNpnts is 16 + 42 = 58.
static_assert(V2Out::kData == V2::kBinHeaderSize + V2::kWaveHeaderSize, "version 2 header layout");
static_assert(V2Out::kNpnts == V2::kBinHeaderSize + V2::kNpnts, "version 2 header layout");
static_assert(V2Out::kType == V2::kBinHeaderSize + V2::kType, "version 2 header layout");
static_assert(V2Out::kBlock == V2Out::kData + V2Out::kPadding, "version 2 header layout");

constexpr int16_t kVersion = 5;
constexpr int32_t kInlineUnit = 3;   // longer units go to the extended-units blocks

// A version 5 header under construction. Offsets are not checked against the size of bytes, so the
// buffer must have its full length before the first setter runs.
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
    // Copies at most size bytes and adds no terminator; a shorter text ends in a NUL only because
    // the buffer starts out zeroed.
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
    // A clock before 1904 or past the 32-bit range (early 2040) gives the stamp 0 instead of a
    // wrapped date.
    return s > 0 && s < qint64(UINT32_MAX) ? uint32_t(s) : 0;
}

} // namespace

QByteArray AddExtension(const QByteArray& name)
{
    return name.toLower().endsWith(".ibw") ? name : name + ".ibw";
}

// The first character is settled before the cut to 31, so an added 'W' counts towards the length.
// "1-a" becomes "W1-a", then "W1_a"; "_ab" becomes "Wab", then "Wabx". Letters are ASCII only, so
// each byte of a multi-byte character after the first position turns into its own '_'.
QByteArray LegalWaveName(const QByteArray& text)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const int nul = text.indexOf('\0');
    QByteArray out = nul < 0 ? text : text.left(nul);
    if (out.isEmpty())
        return QByteArray("Undefined");
    if (digit(out[0]) || out[0] == '$')
        out.prepend('W');
    else if (!letter(out[0]))
        out[0] = 'W';
    out.truncate(31);
    // '$' would make Igor read the name as a string reference; only plain names are kept.
    for (int i = 1; i < out.size(); ++i)
        if (!letter(out[i]) && !digit(out[i]) && out[i] != '_')
            out[i] = '_';
    while (out.size() < 4)
        out += 'x';
    return out;
}

QByteArray NewPathCommand(const QByteArray& pathName, const QByteArray& folder, bool windows, bool slash)
{
    QByteArray line = "X NewPath /O/M=\"Select Data File Folder:\" " + pathName + " \"";
    const auto separator = [](char c) { return c == '/' || c == ':' || c == '\\'; };
    const int end = folder.indexOf('\0') < 0 ? folder.size() : folder.indexOf('\0');
    for (int i = 0; i < end; ++i) {
        const char c = folder[i];
        if (!separator(c))
            line += c;
        else if (windows)
            line += i == 1 && !separator(folder[0]) ? QByteArray(":") : QByteArray("\\\\");
        else
            line += slash ? '/' : ':';
    }
    return line + '"';
}

namespace {

void Put16(uint8_t* p, int16_t v) { qToLittleEndian<qint16>(v, p); }
void Put32(uint8_t* p, int32_t v) { qToLittleEndian<qint32>(v, p); }

// The words of the 142-byte block sum to 0 mod 65536; the first 16 data bytes count too.
void SetChecksum(uint8_t* block, const uint8_t* firstData)
{
    if (firstData)
        std::memcpy(block + V2Out::kData, firstData, V2Out::kPadding);
    // The field is part of the sum and, when appending, still holds the old checksum, so it is
    // cleared first.
    Put16(block + V2Out::kChecksum, 0);
    uint16_t sum = 0;
    for (int32_t i = 0; i < V2Out::kBlock; i += 2)
        sum = uint16_t(sum + qFromLittleEndian<quint16>(block + i));
    // The negated sum brings the total back to 0 modulo 65536: a sum of 0xFFF0 stores 0x0010.
    qToLittleEndian<quint16>(uint16_t(-sum), block + V2Out::kChecksum);
}

// Copies through memcpy, so samples needs no alignment. Both smaller kinds fit a double exactly.
// Any other kind is read as a double, so the kind must have been checked with WaveType before.
double SourceValue(const void* samples, int32_t kind, int64_t i)
{
    switch (kind) {
    case kKindInt16: { int16_t v; std::memcpy(&v, static_cast<const char*>(samples) + 2 * i, 2); return v; }
    case kKindFloat: { float v; std::memcpy(&v, static_cast<const char*>(samples) + 4 * i, 4); return double(v); }
    default: { double v; std::memcpy(&v, static_cast<const char*>(samples) + 8 * i, 8); return v; }
    }
}

// The points of the target kind in little-endian order.
bool Convert(const void* samples, int32_t count, int32_t source, int32_t target, int32_t bytes, QByteArray& out)
{
    if (!samples)
        return false;
    try {
        out.resize(int(int64_t(count) * bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
    for (int64_t i = 0; i < count; ++i) {
        // Equal kinds are copied bit for bit, without a detour through double.
        if (source == target) {
            std::memcpy(p + i * bytes, static_cast<const char*>(samples) + i * bytes, size_t(bytes));
            if (Q_BYTE_ORDER == Q_BIG_ENDIAN)
                std::reverse(p + i * bytes, p + (i + 1) * bytes);
            continue;
        }
        const double v = SourceValue(samples, source, i);
        if (target == kKindInt16) {
            // Rounded half away from zero and kept in 16 bits; NaN gives 0.
            const double r = std::isnan(v) ? 0.0 : std::max(-32768.0, std::min(32767.0, std::round(v)));
            // The clamp comes before the cast because converting an out-of-range double to int16_t
            // is undefined. 2.5 gives 3, -2.5 gives -3 and 40000 gives 32767.
            qToLittleEndian<qint16>(int16_t(r), p + i * 2);
        } else if (target == kKindFloat) {
            const float f = float(v);
            quint32 w;
            std::memcpy(&w, &f, 4);
            qToLittleEndian<quint32>(w, p + i * 4);
        } else {
            quint64 w;
            std::memcpy(&w, &v, 8);
            qToLittleEndian<quint64>(w, p + i * 8);
        }
    }
    return true;
}

bool WriteNewFile(const uint8_t* block, const QByteArray& data, const QString& path)
{
    // Only the first 126 bytes of the block are written: its last 16 are a copy of the first data
    // bytes, which data itself supplies.
    return WriteWholeFile(path, {QByteArray(reinterpret_cast<const char*>(block), V2Out::kData), data,
                                 QByteArray(V2Out::kPadding, '\0')});
}

bool AppendToFile(const QByteArray& data, int32_t count, const QString& path)
{
    // The wave grows in a new file that replaces the old one when whole: a crash while
    // appending leaves the wave as it was.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray old = file.readAll();
    file.close();
    uint8_t block[V2Out::kBlock];
    if (old.size() < V2Out::kBlock)
        return false;
    std::memcpy(block, old.constData(), V2Out::kBlock);
    const int32_t wfmSize = qFromLittleEndian<qint32>(block + V2::kWfmSize);
    const int32_t npnts = qFromLittleEndian<qint32>(block + V2Out::kNpnts);
    // The new points go where the old 16 zero bytes begin.
    const int64_t size = int64_t(wfmSize) + data.size();
    if (wfmSize < V2::kWaveHeaderSize + V2Out::kPadding || npnts < 0 || size > INT32_MAX
        || int64_t(npnts) + count > INT32_MAX)
        return false;
    Put32(block + V2::kWfmSize, int32_t(size));
    Put32(block + V2Out::kNpnts, npnts + count);
    // No first data is passed: the block copied from the old file already ends with its first 16
    // data bytes, and appending leaves those unchanged.
    SetChecksum(block, nullptr);
    if (old.size() < wfmSize)
        return false;
    // The data ends at file offset 16 + wfmSize - 16, which is wfmSize itself, so wfmSize - 126
    // bytes are the old points without their padding. The size check above needs the file to reach
    // only that far; fresh padding follows the new points.
    return WriteWholeFile(path, {QByteArray(reinterpret_cast<const char*>(block), V2Out::kData),
                                 old.mid(V2Out::kData, wfmSize - V2Out::kData), data,
                                 QByteArray(V2Out::kPadding, '\0')});
}

} // namespace

bool WriteBinaryWave(const void* samples, int32_t count, int32_t sourceKind, int32_t targetKind, double xInterval,
                     const QByteArray& xUnit, const QByteArray& yUnit, const QByteArray& waveName,
                     const QString& path, bool append)
{
    int16_t type = 0, unused = 0;
    int32_t bytes = 0, sourceBytes = 0;
    if (!WaveType(targetKind, false, type, bytes) || !WaveType(sourceKind, false, unused, sourceBytes)) {
        Alert::Ok("Igor.WriteBinaryWave: incorrect data type");
        return false;
    }
    // At least 16 data bytes are needed, 8, 4 or 2 points by kind, because SetChecksum reads that
    // many from the data. A negative count is refused here too, before Convert sizes its buffer.
    if (count < V2Out::kPadding / bytes) {
        Alert::Ok("Igor.WriteBinaryWave: too few points");
        return false;
    }
    // Keeps the int32 arithmetic for wfmSize below from overflowing.
    if (int64_t(count) * bytes > INT32_MAX - V2::kWaveHeaderSize - V2Out::kPadding)
        return false;
    QByteArray data;
    if (!Convert(samples, count, sourceKind, targetKind, bytes, data))
        return false;
    const QString file = path.isEmpty() ? QString::fromLatin1(AddExtension(waveName)) : path;
    if (append)
        return AppendToFile(data, count, file);

    uint8_t block[V2Out::kBlock] = {};
    Put16(block, 2);
    Put32(block + V2::kWfmSize, count * bytes + V2::kWaveHeaderSize + V2Out::kPadding);
    Put16(block + V2Out::kType, type);
    const int nul = waveName.indexOf('\0');
    // 18 characters in a 20-byte field leave the name NUL-terminated. The units below may fill all
    // 4 bytes of theirs and then have no terminator.
    const QByteArray name = (nul < 0 ? waveName : waveName.left(nul)).left(V2Out::kNameChars);
    std::memcpy(block + V2Out::kName, name.constData(), size_t(name.size()));
    std::memcpy(block + V2Out::kDataUnits, yUnit.constData(), size_t(std::min(4, int(yUnit.size()))));
    std::memcpy(block + V2Out::kXUnits, xUnit.constData(), size_t(std::min(4, int(xUnit.size()))));
    Put32(block + V2Out::kNpnts, count);
    quint64 w;
    std::memcpy(&w, &xInterval, 8);
    qToLittleEndian<quint64>(w, block + V2Out::kHsA);
    SetChecksum(block, reinterpret_cast<const uint8_t*>(data.constData()));
    return WriteNewFile(block, data, file);
}

bool WriteTraceWave(const float* samples, int32_t count, double xInterval, const QByteArray& xUnit,
                    const QByteArray& yUnit, const QByteArray& waveName, const QString& path, bool windows)
{
    // The upper limit keeps wfmSize, 320 + 4 * count, within int32. An empty wave is accepted,
    // even with null samples.
    if ((!samples && count > 0) || count < 0 || count > (INT32_MAX - V5Out::kWaveHeaderSize) / 4)
        return false;
    const QByteArray x = xUnit.left(xUnit.indexOf('\0') < 0 ? xUnit.size() : xUnit.indexOf('\0'));
    const QByteArray y = yUnit.left(yUnit.indexOf('\0') < 0 ? yUnit.size() : yUnit.indexOf('\0'));
    const QByteArray name = LegalWaveName(waveName);
    const int32_t header = V5Out::kBinHeaderSize + V5Out::kWaveHeaderSize;
    const int32_t wfmSize = V5Out::kWaveHeaderSize + count * 4;

    // Zero filling matters: fields not set below, text terminators and the checksum field all rely
    // on it.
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
    // Only dimension 0 gets a size; the zeros left in the other three mark the wave as
    // one-dimensional.
    o.i32(w + V5Out::kNDim, count);
    for (int d = 0; d < 4; ++d) {
        o.f64(w + V5Out::kSfA + 8 * d, 1.0);
        o.f64(w + V5Out::kSfB + 8 * d, 0.0);
    }
    // Replaces the neutral step of 1.0 the loop gave dimension 0; its start stays 0, so point i
    // lies at i * xInterval.
    o.f64(w + V5Out::kSfA, xInterval);
    QByteArray extended;
    // Three bytes leave room for a NUL in the 4-byte field. "mV" is stored inline, while "mV/ms"
    // stores the length 5 in the binary header and its text after the data. The data unit has to
    // precede the X unit there, since only the lengths tell them apart.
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
    // Covers the 384 header bytes only, unlike version 2, and reads the words back in the file's
    // byte order, as a reader will.
    for (int32_t i = 0; i < header; i += 2)
        sum = int16_t(sum + o.r16(i));
    o.i16(V5Out::kChecksum, int16_t(-sum));

    QByteArray data(count * 4, '\0');
    for (int32_t i = 0; i < count; ++i) {
        // The sample is swapped as an integer, so its bit pattern never passes through a float in
        // the wrong byte order.
        quint32 bits;
        std::memcpy(&bits, samples + i, 4);
        uchar* p = reinterpret_cast<uchar*>(data.data()) + 4 * i;
        o.big ? qToBigEndian<quint32>(bits, p) : qToLittleEndian<quint32>(bits, p);
    }

    // No formula and no note: the extended units follow the data directly.
    return WriteWholeFile(path, {o.bytes, data, extended});
}

} // namespace Igor
