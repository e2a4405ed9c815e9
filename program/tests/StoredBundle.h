#pragma once
// The program tests' own reader of a data file, written from the documented layout and not
// from the code under test: the recording tree's groups, series, sweeps and traces with their
// 16-bit or 4-byte float samples.
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QtEndian>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace StoredBundle {

inline int32_t I32(const QByteArray& b, qint64 at) { return qFromLittleEndian<qint32>(b.constData() + at); }
inline double F64(const QByteArray& b, qint64 at) { return qFromLittleEndian<double>(b.constData() + at); }
inline int16_t I16(const QByteArray& b, qint64 at) { return qFromLittleEndian<qint16>(b.constData() + at); }

struct StoredTrace {
    int32_t points = 0;
    int32_t offset = 0;
    uint8_t format = 0;
    double factor = 0;
    double interval = 0;
    int16_t dataKind = 0;   // bit set: 8 current monitor, 16 voltage monitor, 0x20 clipped
    uint8_t recordingMode = 0;
    uint8_t amplifierIndex = 0;
    int32_t internalSolution = 0;
    int32_t externalSolution = 0;
    std::vector<int16_t> samples;
    // The stored samples in physical units: 16-bit codes times the data factor, or the
    // 4-byte floats themselves.
    std::vector<double> values;
};
struct StoredSweep {
    double time = 0;    // seconds, as stored
    double timer = 0;
    std::vector<StoredTrace> traces;
};
struct StoredSeries {
    QByteArray label;
    QByteArray comment;
    int32_t amplStateSeries = 0;
    double time = 0;   // the series' start, seconds as stored
    std::vector<StoredSweep> sweeps;
};
// One amplifier state: the amplifier's current gain (V/A) and clamp mode (0 test, 1 voltage
// clamp, 2 current clamp) from its 400-byte settings block.
struct StoredState {
    int32_t number = 0;
    double gain = 0;
    uint8_t clampMode = 0;
};
struct StoredAmpSeries {
    int32_t number = 0;
    std::vector<StoredState> states;
};
// A method of the data file's online-analysis tree: its name and its number of functions.
struct StoredMethod {
    QByteArray name;
    int32_t functions = 0;
};
// A solution of a ".sol" file and its chemicals (name, concentration in mol/l).
struct StoredSolution {
    int32_t number = 0;
    QByteArray name;
    double pH = 0;
    std::vector<std::pair<QByteArray, double>> chemicals;
};

inline float F32(const QByteArray& b, qint64 at)
{
    const quint32 bits = qFromLittleEndian<quint32>(b.constData() + at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A tree image of three levels from `start`, `length` bytes: "eerT", the level count, the three
// record sizes, then the records depth-first, each followed by its child count. `ok` when the
// image lies inside the bytes, is at least `least` bytes long and has three levels.
struct ThreeLevelImage {
    ThreeLevelImage(const QByteArray& bytes, qint64 start, qint64 length, qint64 least)
        : b(bytes), pos(start + 20), end(start + length)
    {
        ok = start >= 0 && end <= b.size() && length >= least && std::memcmp(b.constData() + start, "eerT", 4) == 0
             && I32(b, start + 4) == 3;
        if (ok)
            for (int i = 0; i < 3; ++i)
                sizes[i] = I32(b, start + 8 + 4 * i);
    }
    // The next record, of `level`: where it starts into `at`, and its child count; -1 when the
    // record would run past the image's end or its size is below `smallest`.
    int32_t record(int level, qint64& at, int32_t smallest = 0)
    {
        if (sizes[level] < smallest || pos + sizes[level] + 4 > end)
            return -1;
        at = pos;
        pos += sizes[level];
        const int32_t children = I32(b, pos);
        pos += 4;
        return children;
    }
    const QByteArray& b;
    qint64 pos, end;
    int32_t sizes[3] = {};
    bool ok = false;
};

// A solution tree image (from start, length bytes): three levels (root 88 bytes, solution 160,
// chemical 40), records depth-first each followed by its child count. A solution holds its
// number at 0, its name at 4 (80 bytes) and its pH as a float at 118; a chemical its
// concentration as a float at 0 and its name at 4 (30 bytes). `why` tells what was not found.
inline std::vector<StoredSolution> ReadSolImage(const QByteArray& b, qint64 start, qint64 length, QString& why)
{
    std::vector<StoredSolution> out;
    ThreeLevelImage image(b, start, length, 20);
    if (!image.ok) {
        why = "no solution tree";
        return out;
    }
    if (image.sizes[0] != 88 || image.sizes[1] != 160 || image.sizes[2] != 40) {
        why = "other record sizes";
        return out;
    }
    qint64 at = 0;
    const int32_t solutions = image.record(0, at);
    for (int32_t s = 0; s < solutions; ++s) {
        StoredSolution solution;
        const int32_t chemicals = image.record(1, at);
        if (chemicals < 0) {
            why = "cut short";
            return out;
        }
        solution.number = I32(b, at);
        solution.name = QByteArray(b.constData() + at + 4, int(qstrnlen(b.constData() + at + 4, 80)));
        solution.pH = F32(b, at + 118);
        for (int32_t c = 0; c < chemicals; ++c) {
            if (image.record(2, at) < 0) {
                why = "cut short";
                return out;
            }
            solution.chemicals.emplace_back(QByteArray(b.constData() + at + 4, int(qstrnlen(b.constData() + at + 4, 30))),
                                            F32(b, at));
        }
        out.push_back(solution);
    }
    return out;
}

// A solution file: one solution tree image.
inline std::vector<StoredSolution> ReadSolFile(const QString& path, QString& why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        why = "no file";
        return {};
    }
    const QByteArray b = f.readAll();
    return ReadSolImage(b, 0, b.size(), why);
}

struct StoredFile {
    QByteArray signature;
    std::vector<std::vector<StoredSeries>> groups;
    // Each group's label (group records hold it at 4).
    std::vector<QByteArray> groupLabels;
    std::vector<StoredAmpSeries> ampSeries;
    bool hasAmpTree = false;
    std::vector<StoredMethod> methods;
    bool hasOnlTree = false;
    // The data file's solution tree: the solutions its series name.
    std::vector<StoredSolution> solutions;
    QString solWhy;
    QString why;
};

// The bundle: a 256-byte header ("DAT1"/"DAT2", item count at 48, the part table at 64 with 16
// bytes per part: start, length, extension); the ".pul" part is a tree image ("eerT", level
// count, record sizes, records depth-first each followed by its child count). Trace records
// hold the data offset at 40, the sample count at 44, the recording mode at 68, the amplifier
// index at 69, the format at 70, the data factor at 72, the sample interval at 104 and the
// internal and external solution numbers at 48 and 244; series
// records their label at 4, their comment at 36 and their amplifier-state series at 128.
// The ".amp" part is a tree of three levels (root, series, state); a series record holds its
// number at 4, a state record its number at 4 and the amplifier's settings block at 112, in
// which the current gain is the double at 8 and the clamp mode the byte at 237.
inline void ReadAmpTree(const QByteArray& b, qint64 start, qint64 length, StoredFile& out)
{
    ThreeLevelImage image(b, start, length, 20);
    if (!image.ok) {
        out.why = "no amplifier-state tree";
        return;
    }
    out.hasAmpTree = true;
    const int32_t* sizes = image.sizes;
    const auto record = [&image](int level, qint64& at) { return image.record(level, at, 4); };
    qint64 at = 0;
    const int32_t series = record(0, at);
    for (int32_t s = 0; s < series; ++s) {
        StoredAmpSeries a;
        const int32_t states = record(1, at);
        if (states < 0 || sizes[1] < 8 || sizes[2] < 350) {
            out.why = "the amplifier-state tree is cut short";
            return;
        }
        a.number = I32(b, at + 4);
        for (int32_t k = 0; k < states; ++k) {
            if (record(2, at) < 0) {
                out.why = "the amplifier-state tree is cut short";
                return;
            }
            StoredState st;
            st.number = I32(b, at + 4);
            st.gain = F64(b, at + 112 + 8);
            st.clampMode = uint8_t(b[int(at + 112 + 237)]);
            a.states.push_back(st);
        }
        out.ampSeries.push_back(a);
    }
}

// The ".onl" part: a tree image of three levels (root, method, function); a method record holds
// its name at 4.
inline void ReadOnlTree(const QByteArray& b, qint64 start, qint64 length, StoredFile& out)
{
    ThreeLevelImage image(b, start, length, 12);
    if (!image.ok) {
        out.why = "no online-analysis tree";
        return;
    }
    const int32_t* sizes = image.sizes;
    const auto record = [&image](int level, qint64& at) { return image.record(level, at); };
    qint64 at = 0;
    const int32_t methods = record(0, at);
    for (int32_t m = 0; m < methods; ++m) {
        StoredMethod method;
        method.functions = record(1, at);
        if (method.functions < 0 || sizes[1] < 36) {
            out.why = "the online-analysis tree is cut short";
            return;
        }
        method.name = QByteArray(b.constData() + at + 4, int(qstrnlen(b.constData() + at + 4, 32)));
        for (int32_t f = 0; f < method.functions; ++f)
            if (record(2, at) < 0) {
                out.why = "the online-analysis tree is cut short";
                return;
            }
        out.methods.push_back(method);
    }
    out.hasOnlTree = methods >= 0;
}

// The recording tree image in t (from start, length bytes) with the samples its traces point
// at in the data d.
inline void ReadPulTree(const QByteArray& t, qint64 start, qint64 length, const QByteArray& d, StoredFile& out)
{
    if (start < 0 || start + length > t.size() || length < 8 || std::memcmp(t.constData() + start, "eerT", 4) != 0) {
        out.why = "no recording tree";
        return;
    }
    const int32_t levels = I32(t, start + 4);
    if (levels != 5) {
        out.why = "recording tree of " + QString::number(levels) + " levels";
        return;
    }
    std::vector<int32_t> sizes;
    for (int i = 0; i < levels; ++i)
        sizes.push_back(I32(t, start + 8 + 4 * i));
    qint64 pos = start + 8 + 4 * levels;
    const qint64 end = start + length;
    bool ok = true;
    auto record = [&](int level, qint64& at) -> int32_t {
        if (pos + sizes[size_t(level)] + 4 > end) {
            ok = false;
            return 0;
        }
        at = pos;
        pos += sizes[size_t(level)];
        const int32_t children = I32(t, pos);
        pos += 4;
        return children;
    };
    qint64 at = 0;
    const int32_t groups = record(0, at);
    for (int32_t g = 0; ok && g < groups; ++g) {
        out.groups.emplace_back();
        const int32_t series = record(1, at);
        if (ok)
            out.groupLabels.push_back(QByteArray(t.constData() + at + 4, int(qstrnlen(t.constData() + at + 4, 32))));
        for (int32_t s = 0; ok && s < series; ++s) {
            StoredSeries ser;
            const int32_t sweeps = record(2, at);
            ser.label = QByteArray(t.constData() + at + 4, int(qstrnlen(t.constData() + at + 4, 32)));
            ser.comment = QByteArray(t.constData() + at + 36, int(qstrnlen(t.constData() + at + 36, 80)));
            ser.amplStateSeries = I32(t, at + 128);
            ser.time = F64(t, at + 136);
            for (int32_t w = 0; ok && w < sweeps; ++w) {
                StoredSweep sw;
                const int32_t traces = record(3, at);
                sw.time = F64(t, at + 48);
                sw.timer = F64(t, at + 56);
                for (int32_t n = 0; ok && n < traces; ++n) {
                    record(4, at);
                    StoredTrace tr;
                    tr.offset = I32(t, at + 40);
                    tr.points = I32(t, at + 44);
                    tr.internalSolution = I32(t, at + 48);
                    tr.externalSolution = I32(t, at + 244);
                    tr.dataKind = I16(t, at + 64);
                    tr.recordingMode = uint8_t(t[int(at + 68)]);
                    tr.amplifierIndex = uint8_t(t[int(at + 69)]);
                    tr.format = uint8_t(t[int(at + 70)]);
                    tr.factor = F64(t, at + 72);
                    tr.interval = F64(t, at + 104);
                    if (tr.format == 0 && tr.points > 0 && qint64(tr.offset) + 2 * tr.points <= d.size())
                        for (int32_t k = 0; k < tr.points; ++k) {
                            tr.samples.push_back(I16(d, qint64(tr.offset) + 2 * k));
                            tr.values.push_back(tr.samples.back() * tr.factor);
                        }
                    if (tr.format == 2 && tr.points > 0 && qint64(tr.offset) + 4 * tr.points <= d.size())
                        for (int32_t k = 0; k < tr.points; ++k)
                            tr.values.push_back(double(qFromLittleEndian<float>(d.constData() + tr.offset + 4 * k)));
                    sw.traces.push_back(tr);
                }
                ser.sweeps.push_back(sw);
            }
            out.groups.back().push_back(ser);
        }
    }
    if (!ok)
        out.why = "the recording tree is cut short";
}

inline StoredFile ReadBundle(const QString& path)
{
    StoredFile out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.why = "cannot open " + path;
        return out;
    }
    const QByteArray b = f.readAll();
    if (b.size() < 256) {
        out.why = "no header";
        return out;
    }
    out.signature = QByteArray(b.constData(), 4);
    const int32_t items = I32(b, 48);
    qint64 start = -1, length = 0, ampStart = -1, ampLength = 0, onlStart = -1, onlLength = 0, solStart = -1,
           solLength = 0;
    for (int k = 0; k < items && k < 12; ++k) {
        const qint64 o = 64 + 16 * k;
        const QByteArray extension(b.constData() + o + 8, int(qstrnlen(b.constData() + o + 8, 8)));
        if (extension == ".pul") {
            start = I32(b, o);
            length = I32(b, o + 4);
        } else if (extension == ".amp") {
            ampStart = I32(b, o);
            ampLength = I32(b, o + 4);
        } else if (extension == ".onl") {
            onlStart = I32(b, o);
            onlLength = I32(b, o + 4);
        } else if (extension == ".sol") {
            solStart = I32(b, o);
            solLength = I32(b, o + 4);
        }
    }
    ReadPulTree(b, start, length, b, out);
    if (!out.why.isEmpty())
        return out;
    if (ampStart >= 0)
        ReadAmpTree(b, ampStart, ampLength, out);
    if (onlStart >= 0 && onlLength > 0)
        ReadOnlTree(b, onlStart, onlLength, out);
    out.solutions = ReadSolImage(b, solStart, solLength, out.solWhy);
    return out;
}

// A data file still open for recording: the samples are in the ".dat" file, while the trees
// are in side files beside it, each a whole tree image (".pul" the recording tree, ".amp" the
// amplifier states).
inline StoredFile ReadOpenBundle(const QString& datPath)
{
    StoredFile out;
    auto whole = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString base = datPath.endsWith(".dat") ? datPath.left(datPath.size() - 4) : datPath;
    const QByteArray data = whole(datPath);
    const QByteArray tree = whole(base + ".pul");
    if (data.size() < 256) {
        out.why = "no header";
        return out;
    }
    out.signature = QByteArray(data.constData(), 4);
    ReadPulTree(tree, 0, tree.size(), data, out);
    if (!out.why.isEmpty())
        return out;
    const QByteArray amp = whole(base + ".amp");
    if (!amp.isEmpty())
        ReadAmpTree(amp, 0, amp.size(), out);
    return out;
}

// Trace `index` (0 the first) of the last sweep in the last series of the data file still open
// for recording, and that series' sweep count; false while there is no such trace yet.
inline bool LastOpenTrace(const QString& datPath, size_t index, StoredTrace& out, int& sweeps)
{
    const StoredFile f = ReadOpenBundle(datPath);
    sweeps = 0;
    if (!f.why.isEmpty() || f.groups.empty() || f.groups.back().empty())
        return false;
    const StoredSeries& series = f.groups.back().back();
    sweeps = int(series.sweeps.size());
    if (series.sweeps.empty() || series.sweeps.back().traces.size() <= index)
        return false;
    out = series.sweeps.back().traces[index];
    return true;
}

}  // namespace StoredBundle
