/*
 * Checks how StimGen finds, reads and refuses template files, and how a loaded template ends up in
 * the DA codes. The tests write raw files into a temporary directory, call the loader directly or
 * through a whole stimulus build, and compare the result, the loaded count, the output buffer and
 * the captured texts. The loader remembers the naming scheme it found and whether a failure was
 * already shown, so a test that changes schemes has to reset that state first.
 */
#include "StimTestKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>

using namespace StimTest;

class Templates : public StimFixture
{
protected:
    QTemporaryDir dir;
    void SetUp() override
    {
        // The base has to run first: it clears the stimPool setting, which would wipe the path
        // copied below.
        StimFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Pool.pgf itself is never created. Only its directory counts, since the templates are
        // looked for beside the pool file.
        const QByteArray pool = QDir(dir.path()).filePath("Pool.pgf").toLatin1();
        std::strncpy(Settings::values().stimPool, pool.constData(), sizeof Settings::values().stimPool - 1);
        StimGen::ResetTemplateState();
    }
    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    // Writes raw bytes, the way a template file lies on disk.
    void write(const std::string& name, const QByteArray& bytes)
    {
        // Creates the folder part of the name: section(0, -2) turns "Seq1/Seq1_3_2.tpl" into
        // "Seq1".
        if (name.find('/') != std::string::npos)
            QDir(dir.path()).mkpath(QString::fromStdString(name).section('/', 0, -2));
        QFile f(QString::fromStdString(path(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Puts the low byte first whatever the host's byte order: 1.0f is 0x3F800000 and becomes 00 00
    // 80 3F.
    static QByteArray floats(const std::vector<float>& v)
    {
        QByteArray b;
        for (float x : v) {
            uint32_t u = 0;
            std::memcpy(&u, &x, 4);
            for (int i = 0; i < 4; ++i)
                b.append(char((u >> (8 * i)) & 0xFF));
        }
        return b;
    }
    // Starts at 0.1 and never holds a 0, so a loaded sample can't be mistaken for zero fill.
    // Sample index 9 is 1.0.
    static std::vector<float> ramp(int n)
    {
        std::vector<float> v;
        for (int i = 0; i < n; ++i)
            v.push_back(0.1f * float(i + 1));
        return v;
    }
    // Fixes the channel number at 2 and the sample size at 4 bytes. With the default sweep 3 the
    // names tried end in "_2" or "_3_2".
    bool load(const char* name, int wanted, float* out, int32_t& loaded, bool& independent, int sweep = 3)
    {
        return StimGen::LoadTemplate(name, 32, sweep, 2, wanted, 4, out, loaded, independent);
    }
};

TEST_F(Templates, ThreeNamingSchemes)
{
    struct Case {
        const char* file;
        bool independent;
    } cases[] = {{"Seq1_2.tpl", true}, {"Seq1/Seq1_2.tpl", true}, {"Seq1/Seq1_3_2.tpl", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Only one file may exist per case, or a scheme tried earlier could match a leftover file.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        StimGen::ResetTemplateState();
        write(c.file, floats(ramp(4)));
        float out[4] = {};
        int32_t loaded = 0;
        // Starts as the opposite of the expected answer, so the check passes only if the loader
        // really sets it.
        bool independent = !c.independent;
        ASSERT_TRUE(load("Seq1", 4, out, loaded, independent));
        EXPECT_EQ(loaded, 4);
        EXPECT_EQ(independent, c.independent);
        EXPECT_FLOAT_EQ(out[3], 0.4f);
    }
    // The scheme found stays the only one tried until the next series.
    write("Seq1_2.tpl", floats(ramp(4)));
    // The last case left the per-sweep scheme active. With its file gone the load must fail,
    // although Seq1_2.tpl now exists under the first scheme.
    QFile::remove(QString::fromStdString(path("Seq1/Seq1_3_2.tpl")));
    float out[4] = {};
    int32_t loaded = 0;
    bool independent = false;
    EXPECT_FALSE(load("Seq1", 4, out, loaded, independent));
    // The first failure of a series shows the path in a box, later ones write error lines.
    EXPECT_TRUE(captured().has(captured().boxes, "'" + path("Seq1/Seq1_3_2.tpl") + "'"));
    EXPECT_FALSE(load("Seq1", 4, out, loaded, independent));
    EXPECT_TRUE(captured().has(captured().errors, "\"" + path("Seq1/Seq1_3_2.tpl") + "\". "));
    EXPECT_EQ(captured().boxes.size(), 1u);
    StimGen::ResetTemplateState();
    // After the reset the search starts over and finds Seq1_2.tpl.
    EXPECT_TRUE(load("Seq1", 4, out, loaded, independent));
}

TEST_F(Templates, ShortLongAndOddFiles)
{
    // Counts are in samples of z bytes, and a partial sample at the end is dropped. Five bytes at
    // z = 2 give 2 samples, so 2 of the 4 wanted are missing; three stray bytes after 12 floats
    // are no excess and write no line.
    struct Case {
        QByteArray bytes;
        int z;
        int wanted;
        int32_t loaded;
        const char* note;
    } cases[] = {
        {floats(ramp(10)), 4, 12, 10, "Seq1_2.tpl - requested: 12 -> missing: 2"},
        {floats(ramp(15)), 4, 10, 10, "Seq1_2.tpl - loaded: 10 -> excess: 5"},
        {floats(ramp(12)) + QByteArray(3, 'x'), 4, 12, 12, nullptr},
        {floats(ramp(10)) + QByteArray(3, 'x'), 4, 12, 10, "missing: 2"},
        {QByteArray(5, '\x01'), 2, 4, 2, "missing: 2"},
    };
    for (const Case& c : cases) {
        captured() = Captured();
        write("Seq1_2.tpl", c.bytes);
        // The largest case fills 48 bytes, so the byte behind the wanted samples still lies inside
        // the buffer and shows an overrun.
        std::vector<char> out(64, char(0x7F));
        int32_t loaded = -1;
        bool independent = false;
        ASSERT_TRUE(StimGen::LoadTemplate("Seq1", 32, 1, 2, c.wanted, c.z, out.data(), loaded, independent));
        EXPECT_EQ(loaded, c.loaded);
        if (c.note) {
            EXPECT_TRUE(captured().has(captured().lines, c.note)) << c.note;
        } else {
            EXPECT_TRUE(captured().lines.empty());
        }
        // What a short file does not fill is 0, never what the buffer held before.
        for (int i = c.loaded * c.z; i < c.wanted * c.z; ++i)
            EXPECT_EQ(out[size_t(i)], 0) << i;
        EXPECT_EQ(out[size_t(c.wanted * c.z)], char(0x7F));
    }
}

TEST_F(Templates, RefusedNamesAndSamples)
{
    // Both files are valid, so a name cut down to its last part, such as "x" from "a/x", would
    // load and fail the test.
    write("Seq1_2.tpl", floats(ramp(4)));
    write("x_2.tpl", floats(ramp(4)));
    for (const char* name : {"../x", "a/x", "a\\x", "C:x", "..", "Seq1/../x"}) {
        captured() = Captured();
        float out[4] = {};
        int32_t loaded = 0;
        bool independent = false;
        EXPECT_FALSE(load(name, 4, out, loaded, independent)) << name;
        EXPECT_TRUE(captured().has(captured().errors, std::string("sequence \"") + name + "\"")) << name;
        EXPECT_TRUE(captured().boxes.empty());
    }
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        captured() = Captured();
        // One bad value in the middle refuses the whole file, not just the samples from there on.
        std::vector<float> v = ramp(6);
        v[3] = bad;
        write("Seq1_2.tpl", floats(v));
        float out[6] = {};
        int32_t loaded = 0;
        bool independent = false;
        EXPECT_FALSE(load("Seq1", 6, out, loaded, independent));
        EXPECT_TRUE(captured().has(captured().errors, path("Seq1_2.tpl")));
    }
}

TEST_F(Templates, MutatedFilesNeverCrashTheReader)
{
    const QByteArray valid = floats(ramp(16));
    // The seed is fixed and the standard defines the generator's sequence, so a failing round
    // number can be repeated.
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = valid;
        if (round % 2 == 0) {
            // Lengths run from 0 to the full 64 bytes. An empty file must load successfully with 0
            // samples and 16 zeros.
            bytes.truncate(int(random() % uint32_t(valid.size() + 1)));
        } else {
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[int(random() % uint32_t(bytes.size()))] = char(random() & 0xFF);
            // At most 3 bytes are added, never a whole extra sample.
            bytes.append(QByteArray(int(random() % 4), '\x7F'));
        }
        write("Seq1_2.tpl", bytes);
        std::vector<float> out(20, 9.0f);
        int32_t loaded = 0;
        bool independent = false;
        const bool ok = load("Seq1", 16, out.data(), loaded, independent);
        // Recomputes what the loader should accept: 23 bytes hold 5 whole floats, and more than 16
        // are never wanted.
        const int whole = std::min(int(bytes.size() / 4), 16);
        // Changed bytes can set all exponent bits of a float, which makes it infinite or NaN. Only
        // then may the load fail.
        bool finite = true;
        for (int i = 0; i < whole; ++i) {
            float x = 0;
            std::memcpy(&x, bytes.constData() + 4 * i, 4);
            finite = finite && std::isfinite(x);
        }
        EXPECT_EQ(ok, finite) << "round " << round;
        if (ok) {
            EXPECT_EQ(loaded, whole);
            for (int i = whole; i < 16; ++i)
                EXPECT_EQ(out[size_t(i)], 0.0f);
        }
        EXPECT_EQ(out[16], 9.0f);
    }
}

TEST_F(Templates, ShortTemplatePlaysZeroPlusTheHolding)
{
    write("Seq1_1.tpl", floats(ramp(10)));
    TreeNode ch = addChannel(0);
    chanRec(ch)->flags = 0x4 | 0x2;   // file template, relative
    // The holding added to a relative template. Sample 9 is 1.0 + 0.1 V, code 3520 at 3200 codes
    // per volt; the samples past the file's end play 0.1 V, code 320.
    StimLinks::Dac(0).present = 0.1;
    addSegment(ch, Constant, 0, 20);
    // The shared buffer still holds another channel's samples.
    FillFloat(static_cast<float*>(ScratchBuffer()), 64, 9.0);
    // A stale 9.0 left in the buffer would show up as code 29120 instead of 320.
    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    const int16_t* codes = StimGen::DaOut(0);
    EXPECT_EQ(codes[9], ExpectedCode(float(float(1.0) + 0.1), codesPerVolt()));
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(codes[i], ExpectedCode(float(0.1), codesPerVolt())) << i;
    EXPECT_TRUE(captured().has(captured().lines, "missing: 10"));
    EXPECT_TRUE(chanRec(ch)->templateSweepIndependent);
}
