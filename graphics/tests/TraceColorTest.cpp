// The colour table: layout from the lookup-table files, lookups, faded colours, the
// nearest-index search, whole-table replacement and the file reader.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include "GraphicsTestSupport.h"
#include "graphics/TraceColor.h"

// The built-in tables are this library's resources; taking them away shows the table made
// without any files.
// The resource may be registered more than once (at load and on first use): each
// registration is taken away. Returns how many there were.
static int dropBuiltInTables()
{
    int n = 0;
    // The limit of 8 ends the loop even if the file stays visible after a cleanup.
    while (QFile::exists(QStringLiteral(":/TraceRGB_64.lut")) && n < 8) {
        // Qt's resource macros declare functions of the global namespace, so this function and the
        // next one stand outside the unnamed namespace.
        Q_CLEANUP_RESOURCE(TraceColors);
        ++n;
    }
    return n;
}
static void restoreBuiltInTables(int n)
{
    // Registering as often as was cleaned up brings back the former count.
    for (int i = 0; i < n; ++i)
        Q_INIT_RESOURCE(TraceColors);
}

namespace {

// The built-in files as documented: trace lines 0..63 and marker lines 0..15.
const int kTrace[64][3] = {
    {20, 20, 128}, {220, 20, 60}, {10, 90, 12}, {220, 200, 0}, {128, 0, 128}, {128, 128, 0}, {30, 144, 255},
    {241, 18, 235}, {84, 214, 255}, {168, 0, 94}, {255, 162, 166}, {0, 110, 150}, {84, 36, 0}, {84, 36, 255},
    {241, 18, 18}, {200, 120, 50}, {168, 0, 27}, {0, 0, 212}, {0, 163, 165}, {255, 90, 86}, {0, 69, 135},
    {85, 157, 0}, {0, 90, 87}, {168, 36, 0}, {168, 214, 255}, {255, 163, 87}, {85, 0, 27}, {85, 0, 94},
    {205, 133, 63}, {9, 240, 162}, {85, 0, 227}, {168, 227, 0}, {85, 95, 255}, {168, 36, 255}, {85, 217, 0},
    {244, 90, 12}, {168, 254, 228}, {243, 11, 163}, {13, 18, 18}, {245, 240, 90}, {245, 240, 162}, {9, 14, 90},
    {9, 14, 162}, {85, 254, 27}, {85, 254, 228}, {85, 255, 94}, {85, 255, 159}, {10, 162, 12}, {85, 96, 0},
    {168, 0, 159}, {0, 164, 87}, {168, 96, 0}, {9, 240, 90}, {85, 0, 159}, {255, 86, 162}, {168, 0, 227},
    {168, 255, 36}, {245, 91, 240}, {169, 255, 96}, {10, 162, 241}, {168, 255, 159}, {13, 18, 235},
    {0, 100, 96}, {0, 179, 17}};
const int kMarker[16][3] = {{0, 0, 128},   {128, 128, 128}, {192, 192, 192}, {224, 224, 224},
                            {128, 0, 0},   {255, 0, 0},     {128, 128, 0},   {210, 105, 30},
                            {0, 128, 0},   {0, 255, 0},     {0, 128, 128},   {0, 255, 255},
                            {220, 20, 60}, {0, 0, 255},     {128, 0, 128},   {255, 0, 255}};

QColor rgb(const int c[3]) { return QColor(c[0], c[1], c[2]); }

// Each channel c becomes 0.6 + 0.4 c, as fractions.
QColor faded(const QColor& c)
{
    // In bytes this is 153 + 0.4 v: 0 becomes 153, 110 becomes 197, and 255 stays 255.
    auto f = [](int v) { return 0.6 + 0.4 * v / 255.0; };
    return QColor::fromRgbF(f(c.red()), f(c.green()), f(c.blue()));
}

}  // namespace

// Readable failures for lists of colours and texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QColor& c, std::ostream* os)
{
    *os << (c.isValid() ? c.name().toStdString() : std::string("invalid"));
}
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be in the namespace of Qt's
// classes, which the macros around it open and close.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

// Compares channel by channel because fading rounds. Validity is checked first, as an invalid
// colour would otherwise read as black; alpha is not compared.
void expectNear(const QColor& got, const QColor& want, int tolerance, const char* what)
{
    EXPECT_TRUE(got.isValid()) << what;
    EXPECT_LE(std::abs(got.red() - want.red()), tolerance) << what;
    EXPECT_LE(std::abs(got.green() - want.green()), tolerance) << what;
    EXPECT_LE(std::abs(got.blue() - want.blue()), tolerance) << what;
}

// Runs the table's construction in a scratch current directory holding the given files.
class Colours : public ::testing::Test {
protected:
    // The directory must change before a test calls create, since table files in the current
    // directory take precedence over the built-in ones.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_old = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }
    // Drops the table so that the next test starts without one, and leaves the scratch directory
    // before m_dir removes it.
    void TearDown() override
    {
        TraceColor::destroy();
        QDir::setCurrent(m_old);
    }
    // The relative name puts the file into the scratch directory. The file is closed on return, so
    // a create that follows reads the full text.
    void writeFile(const char* name, const QByteArray& text)
    {
        QFile f(QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir m_dir;
    QString m_old;
};

// The expected order, by index: 0..31 trace lines, 32..35 fixed dark colours, 36..51 markers,
// 52..55 copies of 0..3, 56..62 fixed entries, 63..78 named colours, 79..110 the other trace
// lines. That makes 32 + 4 + 16 + 4 + 7 + 16 + 32 = 111.
TEST_F(Colours, BuiltInLayout)
{
    TraceColor::create(1.0);
    const QList<QColor> t = TraceColor::table();
    ASSERT_EQ(t.size(), 111);
    QList<QColor> want;
    for (int i = 0; i < 32; ++i)
        want << rgb(kTrace[i]);
    want << QColor(0, 128, 128) << QColor(128, 0, 128) << QColor(128, 128, 0) << QColor(128, 128, 128);
    for (const auto& m : kMarker)
        want << rgb(m);
    for (int i = 0; i < 4; ++i)
        want << want[i];
    want << QColor(0, 128, 128) << QColor(0, 128, 128).lighter(150) << QColor(0, 128, 128)
         << QColor(0, 128, 128).lighter(150) << QColor(Qt::black) << QColor(128, 128, 128) << QColor(254, 254, 254);
    for (const char* n : {"#4B0082", "#191970", "#8A2BE2", "#0000CD", "#9932CC", "#4169E1", "#6A5ACD", "#1E90FF",
                          "#000000", "#FF0000", "#00FF00", "#0000FF", "#00FFFF", "#FF00FF", "#FFFF00", "#FFFFFF"})
        want << QColor(n);
    for (int i = 32; i < 64; ++i)
        want << rgb(kTrace[i]);
    EXPECT_EQ(t, want);
    EXPECT_EQ(TraceColor::colorOf(62), QColor(254, 254, 254));
    // The named colours start at 63, and black is the ninth of them, so it is at 71.
    EXPECT_EQ(TraceColor::colorOf(71), QColor(Qt::black));
    // One past the end wraps round to the first entry.
    EXPECT_EQ(TraceColor::colorOf(111), TraceColor::colorOf(0));
}

TEST_F(Colours, LookupsFadedAndIllegalIndices)
{
    TraceColor::create(1.0);
    LogCapture log;
    // 300 - 256 = 44, which is marker 8, (0, 128, 0). Faded by 0.4 its green becomes 153 + 51 =
    // 204. No message is logged for such an index.
    expectNear(TraceColor::colorOf(300), QColor(153, 204, 153), 1, "300");
    EXPECT_EQ(TraceColor::colorOf(300), TraceColor::fadedColorOf(44, 0.4));
    EXPECT_TRUE(log.criticals().isEmpty());
    // Kept in a variable because another lookup of 600 would log again and spoil the message
    // count. 600 - 256 = 344, and 344 - 3 * 111 = 11, the entry expected below.
    const QColor above = TraceColor::colorOf(600);
    expectNear(above, QColor(153, 197, 213), 1, "600");
    expectNear(above, faded(rgb(kTrace[11])), 1, "600 from entry 11");
    EXPECT_EQ(log.criticals(), QStringList{"Illegal color index in TraceColor!"});
    // A negative index gives no colour at all and logs the second message.
    EXPECT_FALSE(TraceColor::colorOf(-1).isValid());
    EXPECT_EQ(log.criticals().size(), 2);

    EXPECT_EQ(TraceColor::fadedColorOf(5, 1), TraceColor::colorOf(5));
    // A factor of 0 or above 1 gives an invalid colour, while 1 returns the entry as it is.
    EXPECT_FALSE(TraceColor::fadedColorOf(5, 0).isValid());
    EXPECT_FALSE(TraceColor::fadedColorOf(5, 1.5).isValid());
    // Unlike colorOf, this lookup does not wrap an index past the 111 entries.
    EXPECT_FALSE(TraceColor::fadedColorOf(200, 0.4).isValid());  // beyond the table
    QColor c(10, 20, 30);
    EXPECT_EQ(TraceColor::fadeColor(c, 1), QColor(10, 20, 30));
    // Here 0 leaves the colour unchanged, where fadedColorOf answers with an invalid one.
    EXPECT_EQ(TraceColor::fadeColor(c, 0), QColor(10, 20, 30));
    QColor inv;
    EXPECT_EQ(TraceColor::inverse(inv, QColor(10, 20, 30)), QColor(245, 235, 225));
}

TEST_F(Colours, NearestIndex)
{
    TraceColor::create(1.0);
    // Without markers, black finds neither the exact black at 60 and 71 nor the near black (13,
    // 18, 18) at 85, so the search keeps to the lower entries. An invalid colour gives 71. With
    // markers, red is found at 36 + 5 = 41, not at its later copy 72. Dark cyan stands at 32, 46,
    // 56 and 58, and the first one counts.
    const struct { QColor c; bool markers; int index; } cases[] = {
        {QColor(Qt::black), false, 26},  // (85, 0, 27) is the darkest trace colour
        {QColor(), false, 71},
        {rgb(kTrace[5]), false, 5},
        {QColor(255, 0, 0), true, 41},
        {QColor(0, 128, 128), false, 32},  // dark cyan, not its copy further on
    };
    for (const auto& c : cases)
        EXPECT_EQ(TraceColor::nearestIndex(c.c, c.markers), c.index) << c.c.name().toStdString();
}

TEST_F(Colours, WithoutTheObjectLookupsAnswerBlackAndZero)
{
    // TearDown destroys once more after this, so destroy has to accept that there is no object.
    TraceColor::destroy();
    EXPECT_EQ(TraceColor::colorOf(5), QColor(Qt::black));
    EXPECT_EQ(TraceColor::nearestIndex(QColor(Qt::red), false), 0);
}

TEST_F(Colours, EditsAndWholeTables)
{
    TraceColor::create(1.0);
    // Writing wraps as reading does: 114 - 111 = 3.
    TraceColor::setColor(111 + 3, QColor(1, 2, 3));
    EXPECT_EQ(TraceColor::colorOf(3), QColor(1, 2, 3));
    QList<QColor> other = TraceColor::table();
    // Changes the returned list; the check after the ignored replacement also shows that the table
    // itself wasn't touched.
    other[0] = QColor(9, 9, 9);
    TraceColor::replaceTable(other.mid(0, 50));  // another size: ignored
    EXPECT_NE(TraceColor::colorOf(0), QColor(9, 9, 9));
    TraceColor::replaceTable(other);
    EXPECT_EQ(TraceColor::colorOf(0), QColor(9, 9, 9));
}

TEST_F(Colours, FadeFactorAtConstruction)
{
    // The factor given to create is applied to the table's own entries: black at 71 becomes 0.6 *
    // 255 = 153 in each channel.
    TraceColor::create(0.4);
    expectNear(TraceColor::colorOf(0), faded(rgb(kTrace[0])), 1, "entry 0");
    expectNear(TraceColor::colorOf(71), QColor(153, 153, 153), 1, "black");
}

TEST_F(Colours, FilesInTheCurrentDirectoryComeFirst)
{
    // A file holding just a comment line yields no trace colours, yet it still hides the built-in
    // one. The table then starts with the four dark colours, and the built-in markers follow at
    // index 4.
    writeFile("TraceRGB_64.lut", ";  index     red   green    blue\n");
    TraceColor::create(1.0);
    const QList<QColor> t = TraceColor::table();
    ASSERT_GE(t.size(), 20);
    EXPECT_EQ(t.mid(0, 4), (QList<QColor>{QColor(0, 128, 128), QColor(128, 0, 128), QColor(128, 128, 0),
                                          QColor(128, 128, 128)}));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t[4 + i], rgb(kMarker[i])) << i;

    // Of these lines the blank one, the comment and the one with three numbers give nothing. In
    // the others "x" reads as 0, 300 is cut to 255 and the extra word is ignored. The leading
    // number doesn't place a colour: the line numbered 2 becomes the second marker, at index 5.
    writeFile("MarkersRGB_16.lut", "  0  1 2 3\n\n; 1 9 9 9\n 1 4 5\n 2 x 7 300\n 3 10 20 30 extra");
    // The empty trace file is still in the directory, so the markers again start at index 4.
    TraceColor::create(1.0);
    const QList<QColor> u = TraceColor::table();
    EXPECT_EQ(u.mid(4, 3), (QList<QColor>{QColor(1, 2, 3), QColor(0, 7, 255), QColor(10, 20, 30)}));
}

TEST_F(Colours, MissingFilesGiveTheShorterTable)
{
    TraceColor::create(1.0);  // the resource is registered by now
    const int registrations = dropBuiltInTables();
    ASSERT_FALSE(QFile::exists(QStringLiteral(":/MarkersRGB_16.lut")));
    TraceColor::create(1.0);
    // The table is copied and the resources are put back before the comparisons, because later
    // tests need the built-in files.
    const QList<QColor> t = TraceColor::table();
    restoreBuiltInTables(registrations);
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/TraceRGB_64.lut")));
    // Every fixed entry is appended; the copies of entries 0..3 follow the four dark
    // colours, and the entries "56" and "57" that 57..59 copy do not exist.
    QList<QColor> want{QColor(0, 128, 128), QColor(128, 0, 128), QColor(128, 128, 0), QColor(128, 128, 128)};
    // With no trace or marker lines, entries 0..3 are the four dark colours themselves, so their
    // copies follow directly.
    want += want;
    want << QColor(0, 128, 128) << QColor() << QColor() << QColor() << QColor(Qt::black) << QColor(128, 128, 128)
         << QColor(254, 254, 254);
    for (const char* n : {"#4B0082", "#191970", "#8A2BE2", "#0000CD", "#9932CC", "#4169E1", "#6A5ACD", "#1E90FF",
                          "#000000", "#FF0000", "#00FF00", "#0000FF", "#00FFFF", "#FF00FF", "#FFFF00", "#FFFFFF"})
        want << QColor(n);
    EXPECT_EQ(t, want);
    // The table has 8 + 7 + 16 = 31 entries here, and index 32 wraps to 1: the wrap goes by the
    // actual length, not by 111.
    EXPECT_EQ(TraceColor::colorOf(t.size() + 1), want[1]);
}

TEST(LutReader, MutatedFilesNeverCrash)
{
    QFile f(QStringLiteral(":/TraceRGB_64.lut"));
    TraceColor::create(1.0);  // registers the built-in resources
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray valid = f.readAll();
    ASSERT_EQ(TraceColor::parseLut(valid).size(), 64);
    // The extra one counts a last line that has no newline.
    const int lines = valid.count('\n') + 1;
    // A fixed seed gives the same mutations in each run, so a failing round can be repeated.
    QRandomGenerator gen(29);
    for (int round = 0; round < 2000; ++round) {
        // bounded excludes its upper limit, so the + 1 lets the whole file be chosen; 0 gives an
        // empty input.
        QByteArray m = valid.left(static_cast<int>(gen.bounded(valid.size() + 1)));
        const int flips = static_cast<int>(gen.bounded(1, 12));
        // An empty array has no byte to change, so the loop is skipped for it. Otherwise 1 to 11
        // bytes are overwritten with random values.
        for (int i = 0; i < flips && !m.isEmpty(); ++i)
            m[static_cast<int>(gen.bounded(m.size()))] = static_cast<char>(gen.bounded(256));
        const QList<QColor> colors = TraceColor::parseLut(m);
        ASSERT_LE(colors.size(), lines);
        for (const QColor& c : colors)
            ASSERT_TRUE(c.isValid() && c.alpha() == 255);
    }
    // This test doesn't use the fixture, so it drops the table itself.
    TraceColor::destroy();
}

}  // namespace
