/*
 * Names, reads, writes and converts the sample files of stimulus templates. PathFor builds a path
 * from a checked label, and Read and Write are mirror images of each other, going through the same
 * low-byte-first layout on any host. ReadAscii and ReadIgor bring samples in from other formats,
 * while PadOrCut and Resample fit a sample list to a wanted length without touching any file.
 */
#include "StimEditor/TemplateFile.h"

#include "base/NumberParse.h"
#include "base/ReplacingFile.h"
#include "trees/IgorWave.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>
#include <cstring>

namespace TemplateFile {

bool LabelUsable(const QByteArray& label)
{
    if (label.isEmpty() || label.contains('/') || label.contains('\\') || label.contains(':') ||
        label.contains(".."))
        return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    for (char c : label)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

QString PathFor(const QString& poolFolder, const QByteArray& label, int channel, int sweep)
{
    if (!LabelUsable(label) || poolFolder.isEmpty() || channel < 1 || sweep < 0)
        return {};
    const QString s = QString::fromLatin1(label);
    // Label "IV", channel 2 gives "IV/IV_2.tpl" for sweep 0 and "IV/IV_3_2.tpl" for sweep 3.
    QString name = s + QLatin1Char('/') + s + QLatin1Char('_');
    if (sweep > 0)
        name += QString::number(sweep) + QLatin1Char('_');
    name += QString::number(channel) + QStringLiteral(".tpl");
    const QString path = poolFolder + name;
    // The label check keeps the name inside; the final path is checked all the same.
    const QString folder = QDir::cleanPath(QFileInfo(poolFolder).absoluteFilePath()) + QLatin1Char('/');
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The slash at the end of folder keeps a neighbour such as "pool2" from matching "pool".
    if (!full.startsWith(folder))
        return {};
    return path;
}

QVector<float> Read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return {};
    // Integer division drops a partial sample: 10 bytes give 2 samples.
    const int n = bytes.size() / 4;
    QVector<float> samples(n);
    for (int i = 0; i < n; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + 4 * i;
        // Built from single bytes, so the result does not depend on the host's byte order; memcpy
        // then copies the bit pattern without converting the number.
        const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        std::memcpy(&samples[i], &bits, 4);
    }
    return samples;
}

bool Write(const QString& path, const QVector<float>& samples, QString* error)
{
    // Sets the text if the caller asked for one and returns false, so each error exit is a single
    // statement.
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return failed(QStringLiteral("Cannot create folder %1").arg(info.absolutePath()));
    QByteArray bytes(samples.size() * 4, '\0');
    for (int i = 0; i < samples.size(); ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &samples[i], 4);
        // Low byte first, as Read expects.
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = char((bits >> (8 * b)) & 0xff);
    }
    QString why;
    if (!WriteWholeFile(path, {bytes}, &why))
        return failed(QStringLiteral("Cannot write %1: %2").arg(path, why));
    return true;
}

QVector<float> PadOrCut(const QVector<float>& source, int n)
{
    if (n <= 0)
        return {};
    const int d = source.size();
    if (d >= n)
        return source.mid(0, n);
    QVector<float> out = source;
    float fill = 0;
    if (d > 0 && d < 51) {
        // The last sample is repeated as it is, finite or not.
        fill = source[d - 1];
    } else if (d >= 51) {
        // For d = 60 this averages samples 9 to 58, which is 50 values, and leaves out the last
        // one, 59. If none of them is finite the fill is 0.
        double sum = 0;
        int count = 0;
        for (int i = d - 51; i <= d - 2; ++i)
            if (std::isfinite(source[i])) {
                sum += source[i];
                ++count;
            }
        fill = count > 0 ? float(sum / count) : 0.0f;
    }
    out.resize(n);
    for (int i = d; i < n; ++i)
        out[i] = fill;
    return out;
}

QVector<float> ReadAscii(const QString& path, int maxPoints)
{
    QFile f(path);
    QVector<float> samples;
    if (!f.open(QIODevice::ReadOnly))
        return samples;
    while (samples.size() < maxPoints && !f.atEnd()) {
        // The length limit keeps a file without line breaks from being read in as one huge line.
        QByteArray line = f.readLine(257).trimmed();
        if (line.isEmpty())
            break;
        double value = 0;
        // -1 is the result for a line accepted as a number; anything else ends the data.
        if (TextToRealAll(line, &value) != -1)
            break;
        samples.append(float(value));
    }
    return samples;
}

namespace {

// `count` distinct indices in 0..range-1, drawn again on a repeat.
QVector<bool> pickIndices(int range, int count, const std::function<quint32()>& random)
{
    // count must not exceed range, or the loop would never find enough free indices. Both callers
    // pass a remainder smaller than the range.
    QVector<bool> chosen(range, false);
    for (int picked = 0; picked < count;) {
        const int i = int(random() % quint32(range));
        if (!chosen[i]) {
            chosen[i] = true;
            ++picked;
        }
    }
    return chosen;
}

QVector<float> blockAverage(const QVector<float>& in, int block)
{
    // Callers pass a size that is a multiple of block, so no samples are left over.
    QVector<float> out(in.size() / block);
    for (int b = 0; b < out.size(); ++b) {
        double sum = 0;
        for (int j = 0; j < block; ++j)
            sum += in[b * block + j];
        out[b] = float(sum / block);
    }
    return out;
}

// k - 1 points before the first sample along the first slope, then each sample followed by
// k - 1 points towards the next one: d * k samples in all.
QVector<float> interpolateBy(const QVector<float>& in, int k)
{
    // The input must not be empty, since in[0] is read; Resample returns earlier in that case. For
    // {0, 3} and k = 3 the result is -2, -1, 0, 1, 2, 3. A single sample has slope 0 and is simply
    // repeated.
    const int d = in.size();
    QVector<float> out;
    out.reserve(d * k);
    const double first = d > 1 ? double(in[1]) - in[0] : 0.0;
    for (int j = 1; j < k; ++j)
        out.append(float(in[0] - first * double(k - j) / k));
    for (int i = 0; i < d; ++i) {
        out.append(in[i]);
        if (i + 1 < d)
            for (int m = 1; m < k; ++m)
                out.append(float(in[i] + (double(in[i + 1]) - in[i]) * m / k));
    }
    return out;
}

}  // namespace

QVector<float> Resample(const QVector<float>& source, int n, const std::function<quint32()>& random)
{
    const int d = source.size();
    // An empty source gives n zeros, and a negative n gives an empty list.
    if (n <= 0 || d <= 0)
        return QVector<float>(qMax(n, 0), 0.0f);
    if (n == d)
        return source;
    if (n < d) {
        // From 10 samples to 4: r = 2, so two are dropped and the remaining 8 are averaged in
        // blocks of 2.
        const int r = d % n;
        if (r == 0)
            return blockAverage(source, d / n);
        const QVector<bool> drop = pickIndices(d, r, random);
        QVector<float> kept;
        kept.reserve(d - r);
        for (int i = 0; i < d; ++i)
            if (!drop[i])
                kept.append(source[i]);
        return blockAverage(kept, (d - r) / n);
    }
    // From 4 samples to 11: r = 3 and the factor is 2, giving 8 samples, and three midpoints bring
    // them to 11.
    const int r = n % d;
    const QVector<float> stretched = interpolateBy(source, (n - r) / d);
    if (r == 0)
        return stretched;
    const int m = stretched.size();
    const QVector<bool> insertAfter = pickIndices(m, r, random);
    QVector<float> out;
    out.reserve(n);
    for (int i = 0; i < m; ++i) {
        out.append(stretched[i]);
        if (!insertAfter[i])
            continue;
        // Halfway to the next sample; after the last one the last step goes on by half.
        const double next = i + 1 < m ? double(stretched[i + 1])
                                      : m > 1 ? 2.0 * stretched[i] - stretched[i - 1] : double(stretched[i]);
        // If the last two samples are 1 and 3, next is 5 and the added sample is 4.
        out.append(float((stretched[i] + next) / 2));
    }
    return out;
}

bool ReadIgor(const QString& path, int maxPoints, QVector<float>& samples, QString& message)
{
    samples.clear();
    QFile f(path);
    // Preset to an error, so a file that does not open ends in the general message below.
    int32_t result = Igor::kReadError;
    int32_t count = 0;
    // At least one element, so data() points at real storage even when maxPoints is 0.
    QVector<float> buffer(qMax(maxPoints, 1));
    if (f.open(QIODevice::ReadOnly))
        result = Igor::ReadBinaryWave(&f, buffer.data(), 1, maxPoints, count);
    switch (result) {
    case Igor::kOk:
        // Clamped, so a count outside 0..maxPoints can neither fail the resize nor add samples
        // that were not read.
        buffer.resize(qBound(0, count, maxPoints));
        samples = buffer;
        return true;
    case -1:
    case -2:
        message = QStringLiteral("This IGOR-wave has an unknown data format");
        break;
    case -3:
        message = QStringLiteral("This IGOR-wave is not of type 4-byte real (float)");
        break;
    case -4:
        message = QStringLiteral("Parameter error reading IGOR-wave");
        break;
    default:
        message = QStringLiteral("Error reading IGOR-wave");
        break;
    }
    return false;
}

}  // namespace TemplateFile
