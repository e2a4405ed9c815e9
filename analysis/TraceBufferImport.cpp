/*
 * Reads numbers from a text or raw float file into the caller's vector and reports the outcome as
 * an ImportRead, never showing a box itself. A default ImportRead means success.
 */
#include "analysis/TraceBufferImport.h"

#include "base/NumberParse.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cstring>

namespace TraceBuffer {

namespace {

ImportRead Failed(bool ioError, std::string message)
{
    ImportRead r;
    r.ok = false;
    r.ioError = ioError;
    r.message = std::move(message);
    return r;
}

}  // namespace

ImportRead ReadAsciiValues(const QString& path, int32_t room, std::vector<float>& values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(true, "Error opening file");
    while (!file.atEnd() && int32_t(values.size()) < room) {
        QByteArray line = file.readLine();
        // Removes LF and CR LF endings alike.
        while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            break;
        double v = 0;
        int32_t pos = 0, used = 0;
        const QByteArray trimmed = line.trimmed();
        // The number must reach the end of the trimmed line, so "1.5 abc" fails instead of
        // yielding 1.5.
        if (!ParseReal(trimmed.constData(), int32_t(trimmed.size()), &pos, &used, false, &v) || pos != trimmed.size())
            return Failed(false, "Conversion error in line " + std::to_string(values.size()));
        values.push_back(float(v));
    }
    return {};
}

ImportRead ReadBinaryValues(const QString& path, int32_t room, std::vector<float>& values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(true, "Error opening file");
    const QByteArray bytes = file.read(qint64(room) * 4);
    // An empty file without an error is a successful read of no values.
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        return Failed(true, "Error reading file");
    // Integer division drops an incomplete float: 10 bytes give 2 values.
    values.resize(size_t(bytes.size() / 4));
    for (size_t k = 0; k < values.size(); ++k) {
        // The bits are put in the host's byte order first and then copied unchanged into the
        // float.
        const quint32 bits = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + 4 * k);
        std::memcpy(&values[k], &bits, 4);
    }
    return {};
}

}  // namespace TraceBuffer
