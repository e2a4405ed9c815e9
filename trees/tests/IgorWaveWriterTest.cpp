// The Igor binary wave writer: legal wave names, the extension, and waves of both byte orders
// read back by the program's reader, with units too long for the header carried after the data.
#include "trees/IgorWave.h"
#include "trees/IgorWaveWriter.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(IgorWaveWriter, LegalNamesAndTheExtension)
{
    const struct {
        const char* text;
        const char* name;
    } names[] = {
        {"trace", "trace"},
        {"cell 3-a.b", "cell_3_a_b"},
        {"3rd", "X3rd"},
        {"", "X"},
        {"_x", "X_x"},
        {"a23456789012345678901234567890123456789", "a234567890123456789012345678901"},
    };
    for (const auto& n : names)
        EXPECT_EQ(Igor::LegalWaveName(n.text), QByteArray(n.name)) << n.text;
    EXPECT_EQ(Igor::AddExtension("wave"), QByteArray("wave.ibw"));
    EXPECT_EQ(Igor::AddExtension("wave.IBW"), QByteArray("wave.IBW"));
}

TEST(IgorWaveWriter, BothByteOrdersReadBackWithTheirNameStepAndUnits)
{
    QTemporaryDir dir;
    const std::vector<float> samples{1.5f, -2.25f, 3e-12f, 0.0f, 1e9f};
    for (bool windows : {true, false}) {
        SCOPED_TRACE(windows ? "Windows" : "MacOS");
        const QString path = dir.filePath(windows ? "w.ibw" : "m.ibw");
        ASSERT_TRUE(Igor::WriteTraceWave(samples.data(), int32_t(samples.size()), 2e-5, QByteArray("s\0\0", 3),
                                         "mV/pA", "Trace_1", path, windows));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Header fields at their documented places, in the chosen order.
        const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
        auto i32 = [&](int at) { return windows ? qFromLittleEndian<qint32>(p + at) : qFromBigEndian<qint32>(p + at); };
        ASSERT_GE(bytes.size(), 384 + 20 + 5);
        EXPECT_EQ(windows ? qFromLittleEndian<qint16>(p) : qFromBigEndian<qint16>(p), 5);
        EXPECT_EQ(QByteArray(bytes.constData() + 64 + 28), QByteArray("Trace_1"));
        EXPECT_EQ(i32(64 + 12), 5);
        EXPECT_EQ(i32(64 + 68), 5);
        const quint64 dxBits = windows ? qFromLittleEndian<quint64>(p + 64 + 84) : qFromBigEndian<quint64>(p + 64 + 84);
        double dx = 0;
        std::memcpy(&dx, &dxBits, 8);
        EXPECT_EQ(dx, 2e-5);
        EXPECT_EQ(QByteArray(bytes.constData() + 64 + 152, 1), QByteArray("s"));
        EXPECT_EQ(i32(16), 5);   // "mV/pA" does not fit the header's 3 characters
        EXPECT_EQ(bytes.mid(384 + 20), QByteArray("mV/pA"));
        f.seek(0);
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
