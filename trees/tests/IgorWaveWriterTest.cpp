// The Igor binary wave writers: legal wave names, the extension and the path command; version 2
// waves new and appended, checked at their documented bytes and loaded by an outside reader;
// version 5 waves of both byte orders read back by the program's reader, with units too long
// for the header carried after the data.
#include "trees/IgorWave.h"
#include "trees/IgorWaveWriter.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(IgorWaveWriter, LegalNamesAndTheExtension)
{
    // Characters other than letters and digits become underscores, a first digit or sign gets a W
    // before it, and a first underscore is replaced by W. Names under four characters are filled
    // up with x, so _x becomes Wx and then Wxxx, and long ones are cut at 31.
    const struct {
        const char* text;
        const char* name;
    } names[] = {
        {"trace", "trace"},
        {"cell 3-a.b", "cell_3_a_b"},
        {"1abc", "W1abc"},
        {"", "Undefined"},
        {"_x", "Wxxx"},
        {"a b", "a_bx"},
        {"A", "Axxx"},
        {"$S", "W_Sx"},
        {"x\";Quit", "x__Quit"},
        {"a23456789012345678901234567890123456789", "a234567890123456789012345678901"},
    };
    for (const auto& n : names)
        EXPECT_EQ(Igor::LegalWaveName(n.text), QByteArray(n.name)) << n.text;
    EXPECT_EQ(Igor::AddExtension("wave"), QByteArray("wave.ibw"));
    // An extension already there is recognised in either case and kept as written.
    EXPECT_EQ(Igor::AddExtension("wave.IBW"), QByteArray("wave.IBW"));

    // The flags choose the separator: windows gives doubled backslashes, slash gives forward ones,
    // and neither gives colons. In the second row the drive's colon stays beside the one that
    // replaces the backslash, hence C::data.
    const struct {
        const char* folder;
        bool windows, slash;
        const char* quoted;
    } paths[] = {
        {"C:\\data\\exp", true, false, "C:\\\\data\\\\exp"},
        {"C:\\data\\exp", false, false, "C::data:exp"},
        {"/home/u/exp/", false, true, "/home/u/exp/"},
        {"/home/u/exp", true, false, "\\\\home\\\\u\\\\exp"},
    };
    for (const auto& p : paths)
        EXPECT_EQ(Igor::NewPathCommand("cell1_Path", p.folder, p.windows, p.slash),
                  QByteArray("X NewPath /O/M=\"Select Data File Folder:\" cell1_Path \"") + p.quoted + "\"")
            << p.folder;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int32_t L32(const QByteArray& b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }

// The 71 words of the first 142 bytes.
uint16_t BlockSum(const QByteArray& b)
{
    // The sum wraps at 16 bits, and a right checksum field brings it to 0. The span covers the 126
    // header bytes and the first 16 of data.
    uint16_t sum = 0;
    for (int i = 0; i < 142; i += 2)
        sum = uint16_t(sum + qFromLittleEndian<quint16>(b.constData() + i));
    return sum;
}

// Prints what the outside reader finds in the file. A missing reader prints its import error,
// which fails the comparison: the test setup installs the reader, so its absence is a fault.
QString OutsideRead(const QString& path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/python3",
            {"-c", "import igor.binarywave as b\n"
                   "w = b.load('" + path + "')['wave']\nh = w['wave_header']\n"
                   "t = lambda v: bytes(v).split(b'\\0')[0].decode()\n"
                   "print(h['npnts'], repr(float(h['hsA'])), t(h['bname']), t(h['xUnits']),"
                   " t(h['dataUnits']), ' '.join(repr(float(v)) for v in w['wData'][:3]),"
                   " repr(float(w['wData'][-1])))"});
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAll()).trimmed();
}

TEST(IgorWaveWriter, Version2NewAndAppendedWavesHoldTheirSizesChecksumAndPoints)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("w.ibw");
    std::vector<float> first(100), more(50);
    // Multiples of a quarter are exact as floats here, so the points can be compared for equality
    // after reading back.
    for (int i = 0; i < 100; ++i)
        first[size_t(i)] = 0.25f * float(i) - 3;
    for (int i = 0; i < 50; ++i)
        more[size_t(i)] = 100.5f + float(i);
    ASSERT_TRUE(Igor::WriteBinaryWave(first.data(), 100, Igor::kKindFloat, Igor::kKindFloat, 2e-5, "s", "pA",
                                      "a234567890123456789012345", path, false));
    QByteArray b = ReadAll(path);
    // 126 header bytes, 100 floats in 400 bytes and 16 zero bytes at the end make 542. The size
    // field at 2 leaves out those last 16, which gives 526.
    ASSERT_EQ(b.size(), 542);
    EXPECT_EQ(qFromLittleEndian<qint16>(b.constData()), 2);
    EXPECT_EQ(L32(b, 2), 526);
    EXPECT_EQ(qFromLittleEndian<qint16>(b.constData() + 16), 2);
    EXPECT_EQ(L32(b, 58), 100);
    // The 25 characters passed in are cut to 18. The text is read up to its zero byte, so the
    // terminator is checked too.
    EXPECT_EQ(QByteArray(b.constData() + 22), QByteArray("a23456789012345678"));
    EXPECT_EQ(BlockSum(b), 0);
    EXPECT_EQ(b.right(16), QByteArray(16, '\0'));

    // The step, units and name given here differ from those in the file: an append must keep the
    // file's own, as the outside reader confirms below.
    ASSERT_TRUE(Igor::WriteBinaryWave(more.data(), 50, Igor::kKindFloat, Igor::kKindFloat, 1.0, "x", "y", "other",
                                      path, true));
    b = ReadAll(path);
    ASSERT_EQ(b.size(), 742);
    EXPECT_EQ(L32(b, 2), 726);
    EXPECT_EQ(L32(b, 58), 150);
    // The new points begin at 126 + 400 = 526, over the old zero bytes, which are then written
    // again behind them.
    float at526 = 0;
    std::memcpy(&at526, b.constData() + 526, 4);
    EXPECT_EQ(at526, 100.5f);
    EXPECT_EQ(b.right(16), QByteArray(16, '\0'));
    EXPECT_EQ(BlockSum(b), 0);
    // The program's reader and the outside reader get the points, the step and the units.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<float> back(200);
    int32_t count = 0;
    ASSERT_EQ(Igor::ReadBinaryWave(&f, back.data(), Igor::kKindFloat, 200, count), Igor::kOk);
    ASSERT_EQ(count, 150);
    EXPECT_EQ(back[99], first[99]);
    EXPECT_EQ(back[149], more[49]);
    EXPECT_EQ(OutsideRead(path).toStdString(), "150 2e-05 a23456789012345678 s pA -3.0 -2.75 -2.5 149.5");
}

TEST(IgorWaveWriter, Version2KindsConversionsAndRefusals)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.ibw");
    // Too few points for the 16 checksummed data bytes, and unknown kinds: no file.
    const float three[3] = {1, 2, 3};
    EXPECT_FALSE(Igor::WriteBinaryWave(three, 3, Igor::kKindFloat, Igor::kKindFloat, 1, "s", "V", "w", path, false));
    EXPECT_FALSE(Igor::WriteBinaryWave(three, 3, Igor::kKindFloat, 5, 1, "s", "V", "w", path, false));
    // Must stand before the first write that succeeds, since the test reuses this path.
    EXPECT_FALSE(QFile::exists(path));
    const double two[2] = {1.5, -2.5};
    // Two doubles make 16 bytes, just enough where three floats, 12 bytes, were not.
    ASSERT_TRUE(Igor::WriteBinaryWave(two, 2, Igor::kKindDouble, Igor::kKindDouble, 1, "s", "V", "w", path, false));
    EXPECT_EQ(ReadAll(path).size(), 126 + 16 + 16);

    // Doubles to 16-bit integers round half away from zero and saturate; floats to doubles.
    const double values[8] = {1.5, -1.5, 2.4, -2.6, 40000, -40000, 0, 7};
    ASSERT_TRUE(Igor::WriteBinaryWave(values, 8, Igor::kKindDouble, Igor::kKindInt16, 1, "s", "V", "i", path, false));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int16_t ints[8] = {};
    int32_t count = 0;
    ASSERT_EQ(Igor::ReadBinaryWave(&f, ints, Igor::kKindInt16, 8, count), Igor::kOk);
    const int16_t want[8] = {2, -2, 2, -3, 32767, -32768, 0, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ints[i], want[i]) << i;
    double d[8] = {};
    EXPECT_EQ(Igor::ReadBinaryWave(&f, d, Igor::kKindDouble, 8, count), Igor::kNotFloat);
    // Closed before the same path is written again, so the next open starts on the new wave.
    f.close();
    const float floats[4] = {0.1f, -3, 4, 5};
    ASSERT_TRUE(Igor::WriteBinaryWave(floats, 4, Igor::kKindFloat, Igor::kKindDouble, 1, "s", "V", "d", path, false));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(Igor::ReadBinaryWave(&f, d, Igor::kKindDouble, 8, count), Igor::kOk);
    EXPECT_EQ(count, 4);
    // Widening keeps the float's rounded value, which differs from the double 0.1.
    EXPECT_EQ(d[0], double(0.1f));
}

TEST(IgorWaveWriter, BothByteOrdersReadBackWithTheirNameStepAndUnits)
{
    QTemporaryDir dir;
    const std::vector<float> samples{1.5f, -2.25f, 3e-12f, 0.0f, 1e9f};
    for (bool windows : {true, false}) {
        SCOPED_TRACE(windows ? "Windows" : "MacOS");
        const QString path = dir.filePath(windows ? "w.ibw" : "m.ibw");
        // The x unit comes with two zero bytes after it. It fits the header, so none of it may
        // follow the data.
        ASSERT_TRUE(Igor::WriteTraceWave(samples.data(), int32_t(samples.size()), 2e-5, QByteArray("s\0\0", 3),
                                         "mV/pA", "Trace_1", path, windows));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Header fields at their documented places, in the chosen order.
        const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
        auto i32 = [&](int at) { return windows ? qFromLittleEndian<qint32>(p + at) : qFromBigEndian<qint32>(p + at); };
        // Headers of 384 bytes, 5 floats in 20 and 5 unit characters make 409. Asserted, so that
        // the reads below stay inside the array.
        ASSERT_GE(bytes.size(), 384 + 20 + 5);
        EXPECT_EQ(windows ? qFromLittleEndian<qint16>(p) : qFromBigEndian<qint16>(p), 5);
        EXPECT_EQ(QByteArray(bytes.constData() + 64 + 28), QByteArray("Trace_1"));
        EXPECT_EQ(i32(64 + 12), 5);
        EXPECT_EQ(i32(64 + 68), 5);
        // The eight bytes are put in host order as an integer and then copied, so no double is
        // handled with its bytes in the wrong order.
        const quint64 dxBits = windows ? qFromLittleEndian<quint64>(p + 64 + 84) : qFromBigEndian<quint64>(p + 64 + 84);
        double dx = 0;
        std::memcpy(&dx, &dxBits, 8);
        EXPECT_EQ(dx, 2e-5);
        EXPECT_EQ(QByteArray(bytes.constData() + 64 + 152, 1), QByteArray("s"));
        EXPECT_EQ(i32(16), 5);   // "mV/pA" does not fit the header's 3 characters
        EXPECT_EQ(bytes.mid(384 + 20), QByteArray("mV/pA"));
        // readAll left the file at its end, and the reader is to start at the header.
        f.seek(0);
        // There is more room than points, so the count of 5 comes from the file and not from the
        // buffer's size. The vector is cut to 5 before the comparison because equality also
        // compares lengths.
        std::vector<float> back(8, -1.0f);
        int32_t count = 0;
        ASSERT_EQ(Igor::ReadBinaryWave(&f, back.data(), 1, 8, count), Igor::kOk);
        ASSERT_EQ(count, 5);
        back.resize(5);
        EXPECT_EQ(back, samples);
    }
    // A file that cannot be made reports it.
    EXPECT_FALSE(Igor::WriteTraceWave(samples.data(), 5, 1e-3, "s", "A", "w", dir.filePath("no/such/w.ibw"), true));
}

} // namespace
