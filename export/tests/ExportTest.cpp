// The export command and its writers on a small data file written by the recording tree:
// the number fields, the MAT-file bytes, ASCII files compared with lines built here from the
// file format's rules and read by numpy, MAT-files read by scipy, and the command's refusals.
#include "export/AsciiExport.h"
#include "export/Export.h"
#include "export/ExportUtil.h"
#include "export/IgorExport.h"
#include "export/MatFile.h"

#include "acquisition/TraceTable.h"
#include "analysis/TraceBuffer.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/TreeWalk.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Puls;

namespace {

// ---------------------------------------------------------------- number fields

TEST(ExportNumbers, ScientificAndIntegerFields)
{
    // The width steers the number of decimals. Sixteen characters hold a sign place, one digit,
    // the point, nine decimals and a four-character exponent; ten leave room for three decimals,
    // so 123456 becomes " 1.235E+05"; six leave no room for a decimal and give a row of asterisks.
    // A three-digit exponent first uses up the blank sign place (1e-100 is still 16 wide); with a
    // minus sign the text grows to 17 characters instead of losing a digit.
    struct Row {
        double value;
        int width;
        const char* text;
    } rows[] = {
        {1.5, 16, " 1.500000000E+00"},     {-0.00025, 16, "-2.500000000E-04"},
        {0, 16, " 0.000000000E+00"},       {1e-100, 16, "1.000000000E-100"},
        {-1e-100, 16, "-1.000000000E-100"}, {3.0, 6, "******"},
        {123456.0, 10, " 1.235E+05"},
    };
    for (const Row& r : rows) {
        // The line starts with one character so that a function which replaced the text instead of
        // appending to it would show.
        std::string line = "x";
        ExportUtil::AppendScientific(line, r.value, r.width);
        EXPECT_EQ(line, std::string("x") + r.text) << r.value;
    }
    // The digits are those of the C library's "%.9E" for any finite double: values of every
    // magnitude, float samples and exact decimal ties.
    std::mt19937_64 random(7);
    // The seed is fixed, so a failure at some k comes back at the same k in the next run. By k % 3
    // the value is a raw 64-bit pattern (any exponent, denormals included), a float between -1 and
    // 1 in steps of 1e-6, or a multiple of 0.5e-9 up to 5e-5 in magnitude.
    for (int k = 0; k < 300000; ++k) {
        uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (k % 3 == 1)
            v = double(float(int64_t(bits % 2000001) - 1000000) * 1e-6f);
        else if (k % 3 == 2)
            v = double(int64_t(bits % 200001) - 100000) * 0.5e-9;
        // Raw bit patterns can be infinities or NaN. Their printed text has no exponent, and the
        // search for 'E' below relies on one.
        if (!std::isfinite(v))
            continue;
        char raw[64];
        std::snprintf(raw, sizeof raw, "%.9E", v);
        std::string want(raw);
        const size_t e = want.find('E');
        // Exponents are brought to the field's form: at least two digits, further leading zeros
        // dropped. With 'E' at e, the sign is at e + 1 and the digits start at e + 2, so "E+005"
        // would become "E+05" while "E-100" stays, as its first digit is not zero.
        while (want.size() - (e + 2) > 2 && want[e + 2] == '0')
            want.erase(e + 2, 1);
        // The number is right-aligned in 16 characters. Text that is already longer, such as a
        // negative value with a three-digit exponent (17 characters), gets no blanks and is not
        // cut.
        want.insert(0, want.size() < 16 ? 16 - want.size() : 0, ' ');
        std::string got;
        ExportUtil::AppendScientific(got, v, 16);
        // The assertion ends the test at the first difference; an expectation could print up to
        // 300,000 of them.
        ASSERT_EQ(got, want) << k;
    }
    std::string line;
    // Integers are right-aligned in the given width, and a width of 0 means no padding at all.
    ExportUtil::AppendInteger(line, 12, 7);
    EXPECT_EQ(line, "     12");
    line.clear();
    ExportUtil::AppendInteger(line, -3, 0);
    EXPECT_EQ(line, "-3");
    line.clear();
    // "Summary" has seven characters in a width of 6 and is kept whole. With the last argument
    // true the text is put in quotes, and the quotes count towards the width: "abcd" takes 6 of
    // the 16 characters, so 10 blanks precede it.
    AsciiExport::AppendPadded(line, "Summary", 6, false);
    AsciiExport::AppendPadded(line, "abcd", 16, true);
    EXPECT_EQ(line, "Summary          \"abcd\"");
}

// ---------------------------------------------------------------- MAT-file bytes

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened gives the same empty array as an empty file. Tests that compare
    // two readings therefore first assert that the earlier one is not empty.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads four bytes in the machine's own byte order, copied so that the offset need not be aligned.
// There is no range check: the caller has to assert the size of the array before it asks for an
// offset.
int32_t I32(const QByteArray& b, int at)
{
    int32_t v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// The offsets follow the MAT 5 layout after the 128-byte file header: matrix tag at 128 (its byte
// count at 132), array flags at 136, the dimensions' tag at 152 with rows and columns at 160 and
// 164, the name's tag at 168 with its length at 172, the name from 176 padded to a multiple of 8,
// then the data tag and the doubles. The tags, flags and dimensions add up to the 56 bytes in the
// size check below.
TEST(MatFileBytes, HeaderMatrixAndNamePadding)
{
    QTemporaryDir dir;
    // The names have 13, 8 and 1 characters, so padding to a multiple of 8 adds 3, 0 and 7 bytes.
    // The case of exactly 8 would reveal a writer that adds a full block of 8 to a name that needs
    // none.
    struct Case {
        std::string name;
        int padding;
    } cases[] = {{"Trace_1_1_1_1", 3}, {"Abcdefgh", 0}, {"A", 7}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromStdString(c.name) + ".mat");
        ASSERT_TRUE(MatFile::Open(path.toLocal8Bit().constData()));
        // The header states its sizes before any value is written, so exactly 3 x 2 = 6 doubles,
        // 48 bytes, have to follow it.
        MatFile::WriteMatrixHeader(3, 2, c.name);
        for (int k = 0; k < 6; ++k)
            MatFile::WriteDouble(k + 0.5);
        MatFile::Flush();
        ASSERT_TRUE(MatFile::Close(true));
        const QByteArray b = ReadAll(path);
        const int n = int(c.name.size());
        // Asserted rather than expected because the fixed offsets below would run past the end of
        // a shorter array. For "Trace_1_1_1_1" the sum is 128 + 56 + 13 + 3 + 48 = 248.
        ASSERT_EQ(b.size(), 128 + 56 + n + c.padding + 48) << c.name;
        EXPECT_TRUE(b.startsWith("MATLAB 5.0 MAT-file, Created by Yelm on: "));
        // The fixed text at the start of the header is 41 characters long and the 24 characters
        // behind it are left unchecked. From there to offset 124 the header has to be filled with
        // blanks, not with null bytes.
        for (int k = 41 + 24; k < 124; ++k)
            EXPECT_EQ(b[k], ' ') << k;
        // The version 0x0100 and the byte order mark as a little-endian machine writes them. A
        // reader that finds "IM" here takes the file without swapping bytes.
        EXPECT_EQ(b.mid(124, 4), QByteArray("\x00\x01\x49\x4D", 4));
        EXPECT_EQ(I32(b, 128), 14);
        // The matrix's byte count leaves out its own 8-byte tag: for "Trace_1_1_1_1" it is 48 + 13
        // + 3 + 48 = 112, which is the file size 248 less 128 and 8.
        EXPECT_EQ(I32(b, 132), 48 + n + c.padding + 48);
        EXPECT_EQ(I32(b, 160), 3);
        EXPECT_EQ(I32(b, 164), 2);
        // The stored length is that of the bare name. A reader works out the padding from it, so
        // counting the padding here would put null characters into the name.
        EXPECT_EQ(I32(b, 172), n);
        EXPECT_EQ(b.mid(176, n), QByteArray::fromStdString(c.name));
        EXPECT_EQ(b.mid(176 + n, c.padding), QByteArray(c.padding, '\0'));
        // Type 9 marks the values as doubles, and the count after it covers the six values alone.
        EXPECT_EQ(I32(b, 176 + n + c.padding), 9);
        EXPECT_EQ(I32(b, 180 + n + c.padding), 48);
    }
    // The 48 data bytes expected above rest on doubles of eight bytes.
    EXPECT_EQ(int(sizeof(double)), 8);
}

// ---------------------------------------------------------------- the writers on a data file

QStringList g_errors;
QString g_chosen;
bool g_cancel = false;
int g_dialogs = 0;
int g_stopAfter = -1;   // stop requests answered true after this many polls

// Collects the lines that are not plain output, as whole lines. Tests look for an exact line with
// contains on the list, or for a part of one in the joined text.
void Sink(CoreProgram::LogKind kind, const QString& line)
{
    if (kind != CoreProgram::LogKind::Plain)
        g_errors << line;
}

// Outside readers of the files.
QString Python(const QString& script)
{
    // Error output is merged into the returned text, so a traceback fails the comparison in the
    // test and is shown by it. An interpreter that does not start, or one still running after 60
    // seconds, gives empty or incomplete text and fails the comparison as well.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/python3", {"-c", script});
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAll()).trimmed();
}

// The value tells where a sample belongs: sweep 1, trace 2, sample 2 gives 0.001 * 1202 - 0.5 =
// 0.702. Sweeps count from 0 here and traces from 1. Values differ between traces as long as a
// trace has at most 100 samples; in longer ones sample 100 of trace 1 equals sample 0 of trace 2.
// The sum is done in double and rounded once to float, which the Python checks repeat to get equal
// bits.
float Sample(int sweep, int k, int i) { return float(0.001 * (1000 * sweep + 100 * k + i) - 0.5); }

// Gives each test a data file in a temporary folder with the real recording tree, trace table and
// replay modules behind it. What would need a person or a window is replaced: the file dialog, the
// stop request, the shown flag of the traces and the duration of a series. A test builds its data
// with series(), adjusts the settings and calls exportTo().
class ExportFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::InitModule();
        Settings::Values& v = Settings::values();
        // Well above the short traces of most tests, so these are exported in one piece. The paged
        // tests lower it to 99.
        v.maxSamplePoints = 100000;
        v.maxFileBytes = int64_t(1) << 40;
        v.autoYScaling = v.fixedYScale = v.fixedXWidth = false;
        v.overlayAll = v.overlaySweeps = false;
        v.overlayTraces = true;
        v.startTime = 0;
        v.endTime = 1;
        v.exportSweep = true;
        v.exportOnline = 0;
        v.exportStimulus = false;
        v.exportTime = 0;
        v.exportTarget = 0;
        // Copies the two separator characters and two null bytes; the field is read as terminated
        // text.
        std::memcpy(v.asciiSeparator, ", \0\0", 4);
        v.asciiHeaders = true;
        ScratchBufferFree();
        ScratchBufferAlloc(1 << 22);
        g_errors.clear();
        g_cancel = false;
        g_dialogs = 0;
        g_stopAfter = -1;
        CoreProgram::setLogSink(&Sink);
        state.reset(new PState(nullptr, QByteArray("ExportTest")));
        TraceTable::ResetModule();
        // The link tables are module-wide and some tests change them. Assigning fresh ones before
        // filling in what this fixture needs keeps a link set by one test from reaching the next.
        TraceTable::links() = TraceTable::Links();
        TraceTable::Links& l = TraceTable::links();
        l.seriesXRange = &OsciWindow::DisplayXRange;
        // Marks each slot as shown. Traces whose slot returns 0 are left out of an export, as
        // TracesNotShownAreLeftOutWithAWord relies on.
        l.traceProps = [](int32_t) -> uint16_t { return 0x1; };
        OsciWindow::InstallDefaultProcs();
        OsciWindow::procs().seriesDuration = [](TreeNode s) { return seriesDuration(s); };
        OsciWindow::SetXScaleFactor(1);
        Replay::Reset();
        Replay::links() = Replay::Links();
        // Takes the place of the file dialog. It counts the calls so that a test can tell a
        // refusal before the dialog from one after it, answers false for Cancel, and otherwise
        // returns the path that exportTo put into g_chosen.
        Replay::links().selectFile = [](char* path, int32_t size, const char*, const char*) {
            ++g_dialogs;
            if (g_cancel)
                return false;
            std::snprintf(path, size_t(size), "%s", g_chosen.toLocal8Bit().constData());
            return true;
        };
        TreeWalk::SetStateProcs({});
        Replay::InstallLinks();
        // The current procedures are read, one is changed and the set is put back, so whatever is
        // installed at this point stays. Assigning a new set with the stop procedure alone would
        // drop the others.
        TreeWalk::StateProcs w = TreeWalk::stateProcs();
        // A countdown that fires once. With 1 the first poll finds 1, answers false and leaves 0;
        // the second finds 0, answers true and leaves -1; from then on the first condition fails
        // and nothing is counted. A value of -1 therefore means no stop.
        w.stopWhileRunning = [] { return g_stopAfter >= 0 && g_stopAfter-- == 0; };
        TreeWalk::SetStateProcs(w);
        Export::Reset();
        bundle.reset(new Bundle(nullptr));
        // The name matters to later tests: the proposals cell1.asc and cell1.itx are derived from
        // it.
        ASSERT_TRUE(bundle->createFile(dir.filePath("cell1.dat")));
        tree = bundle->pulsTree();
        ASSERT_TRUE(tree);
    }
    // Links and callbacks are taken out before the bundle and the state go, so that no module can
    // call back into a tree that is being destroyed. The log sink goes as well, because the
    // settings and links outlive the fixture.
    void TearDown() override
    {
        PulsTree::SetMarkedOnly(false);
        Export::Reset();
        TraceTable::links() = TraceTable::Links();
        TraceTable::ResetModule();
        Replay::links() = Replay::Links();
        TreeWalk::SetStateProcs({});
        CoreProgram::setLogSink(nullptr);
        bundle.reset();
        state.reset();
        ScratchBufferFree();
    }

    // The longest trace of the series gives its duration.
    static double seriesDuration(TreeNode s)
    {
        // A null series gives 0. Children count from 1. Traces of 5 and 3 samples at 0.001 s give
        // 0.005 s, the longer one.
        double d = 0;
        for (int32_t w = 1; s && w <= Tree::childCount(s); ++w)
            for (int32_t k = 1; k <= Tree::childCount(Tree::childNode(s, w)); ++k) {
                const TraceRec* r = Puls::trace(Tree::childNode(Tree::childNode(s, w), k));
                d = std::max(d, r->XInterval * r->DataPoints);
            }
        return d;
    }

    // A stored series: trace k of sweep w has lengths[k-1] samples Sample(w, k, i).
    TreeNode series(int sweeps, std::vector<int> lengths, double dx, double t0)
    {
        // The series goes into the last group of the tree. A test that wants it in a second group
        // has to create that group just before the call.
        TreeNode s = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        Puls::series(s)->Time = t0;
        for (int w = 0; w < sweeps; ++w) {
            TreeNode sw = PulsTree::NewSweep(s, 0);
            Puls::sweep(sw)->SweepCount = w + 1;
            // Sweeps start 2.5 s apart; the expected time columns and block lines of the tests
            // repeat this number.
            Puls::sweep(sw)->Time = t0 + 2.5 * w;
            for (int k = 1; k <= int(lengths.size()); ++k) {
                const int points = lengths[size_t(k - 1)];
                TreeNode t = PulsTree::NewTrace(sw, 0);
                TraceRec* r = Puls::trace(t);
                // Storage format and factor come from the fixture's members, so a test that wants
                // integer samples sets them before it calls series(). Format 2 stores floats,
                // format 0 stores 16-bit integers in units of the factor.
                r->DataFormat = format;
                r->DataFactor = r->ScaleFactor = factor;
                r->TraceSlot = k;
                r->XInterval = dx;
                r->YRange = 10.0;
                std::snprintf(r->Label, sizeof r->Label, "%s", k == 1 ? "Imon" : "Vmon");
                std::memcpy(r->XUnit, "s", 2);
                std::memcpy(r->YUnit, k == 1 ? "A" : "V", 2);
                std::vector<float> buffer(static_cast<size_t>(points));
                for (int i = 0; i < points; ++i)
                    buffer[size_t(i)] = Sample(w, k, i);
                // The record borrows the local vector while StoreTrace writes the samples out.
                // Byte count, loaded points and data points all have to agree with it; the samples
                // in memory are 4-byte floats whatever the storage format is.
                r->SampleBuffer = buffer.data();
                r->BufferBytes = points * 4;
                r->LoadedPoints = points;
                r->DataPoints = points;
                // An expectation, since the assertion macros return without a value and this
                // function has to return a node.
                EXPECT_TRUE(PulsTree::StoreTrace(t, false));
                // The vector ends with this pass of the loop, so the record must not keep its
                // address. With nothing loaded, an export has to fetch the samples from the data
                // file, which is the path the tests want to cover.
                r->SampleBuffer = nullptr;
                r->BufferBytes = 0;
                r->LoadedPoints = 0;
            }
        }
        return s;
    }

    bool exportTo(TreeNode node, const QString& file)
    {
        tree->keepCurrent(node);
        g_chosen = dir.filePath(file);
        return Export::StartExport();
    }

    uint8_t format = 2;    // of the traces series() stores, with their data factor
    double factor = 1.0;
    QTemporaryDir dir;
    std::unique_ptr<PState> state;
    std::unique_ptr<Bundle> bundle;
    PulsTree* tree = nullptr;
};

// The lines of a sweep block built from the format's rules (time base relative to the sweep,
// no user name or comment, no trace buffer shown).
std::string Sci(double v)
{
    // Built apart from the exporter's own number code, so that an error there cannot hide in the
    // expected text. NaN also passes: "NAN" has no 'E', the search returns the largest size_t, e +
    // 2 wraps around to 1, and 3 - 1 > 2 is false. The loop is skipped and the result is 13 blanks
    // and NAN.
    char raw[64];
    std::snprintf(raw, sizeof raw, "%.9E", v);
    std::string t(raw);
    const size_t e = t.find('E');
    while (t.size() - (e + 2) > 2 && t[e + 2] == '0')
        t.erase(e + 2, 1);
    return std::string(t.size() < 16 ? 16 - t.size() : 0, ' ') + t;
}

// Titles are left-aligned where numbers are right-aligned, and a title longer than 16 characters
// is not cut.
std::string Pad(const std::string& s) { return s + std::string(s.size() < 16 ? 16 - s.size() : 0, ' '); }

std::string TimeOfDayText(double x)
{
    char text[40] = {};
    DateTime::TimeText(x, text, 39, true);
    return text;
}

// How a fixture's ASCII file is laid out: separator, header lines, stimulus columns and the
// title of the shown trace buffer (empty: none shown).
struct Form {
    std::string sep;
    bool headers = true;
    bool stimulus = false;
    std::string bufferTitle;
    int bufferPoints = 0;
};

// The stimulus of the fixture's sequence at stored sample i of sweep w (0-based): trace 1 is
// recorded from channel 1 (two samples at -70 mV, then two at 10 mV plus 5 mV a sweep, then
// nothing stored: 0); trace 2 has no stimulus channel (0).
double StimulusAt(int w, int k, int i)
{
    if (k != 1 || i >= 4)
        return 0;
    // Follows from the two segments set up in the test: each lasts 0.002 s at an interval of 0.001
    // s, hence two samples. For the second sweep (w = 1) samples 2 and 3 are 0.01 + 0.005 = 0.015.
    return i < 2 ? -0.07 : 0.01 + 0.005 * w;
}

// The fixture's trace buffer 1 holds trace 2 of the first sweep of the first series.
float BufferSample(int i) { return Sample(0, 2, i); }

// A file built from the format's rules, and the numbers each of its blocks holds (the row
// number, then the cells of each column; a blank cell is NaN).
struct Golden {
    std::string text;
    // Indexed by block, row and cell. The test joins blocks of several sweeps by appending, in the
    // order in which they stand in the text.
    std::vector<std::vector<std::vector<double>>> blocks;
};

// The block of sweep w (0-based) of series `seriesCount` in group `group`, or with trace > 0
// the trace block of that trace alone; time base relative to the sweep.
void AddBlock(Golden& g, const Form& f, int group, int seriesCount, int w, std::vector<int> lengths, double dx,
              double sweepTime, bool seriesLine, int trace = 0, const std::string& user = "",
              const std::string& comment = "")
{
    const std::string& sep = f.sep;
    const auto line = [&](const std::string& l) { g.text += l + "\r\n"; };
    // The sweep index counts from 0 but the names in the file count from 1.
    const std::string numbers = std::to_string(group) + "_" + std::to_string(seriesCount) + "_" + std::to_string(w + 1);
    std::vector<int> traces;
    for (int k = 1; k <= int(lengths.size()); ++k)
        if (trace == 0 || k == trace)
            traces.push_back(k);
    // The order of the lines is part of the format: the series line ahead of the first sweep's
    // block and not at all for a single trace, the block line with the time of day as number and
    // text, the comment on a line of its own if there is one, and the titles.
    if (f.headers) {
        if (seriesLine && trace == 0)
            line("Series_" + std::to_string(group) + "_" + std::to_string(seriesCount));
        const double x = DateTime::TimeOfDay(sweepTime);
        line((trace ? "Trace_" + numbers + "_" + std::to_string(trace) : "Sweep_" + numbers) + sep + Sci(x) + sep
             + TimeOfDayText(x) + (user.empty() ? "" : sep + "\"" + user + "\""));
        if (!comment.empty())
            line("\"" + comment + "\"");
        // This title gets no padding: with its quotes it is 7 characters wide, the width of the
        // row number below it.
        std::string titles = "\"Index\"";
        for (int k : traces) {
            titles += sep + Pad("\"Time[s]\"") + sep + Pad(k == 1 ? "\"Imon[A]\"" : "\"Vmon[V]\"");
            if (f.stimulus)
                titles += sep + Pad("\"Stimulus\"");
        }
        // The buffer's two columns come once, after the columns of all traces.
        if (!f.bufferTitle.empty())
            titles += sep + Pad("\"Time[s]\"") + sep + Pad(f.bufferTitle);
        line(titles);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string blank(16, ' ');
    // The block runs to its longest trace. The trace buffer does not count, which matters as soon
    // as a buffer is longer than the sweep's traces.
    int rows = 0;
    for (int k : traces)
        rows = std::max(rows, lengths[size_t(k - 1)]);
    std::vector<std::vector<double>> values;
    for (int i = 0; i < rows; ++i) {
        std::string l = std::string(7 - std::to_string(i).size(), ' ') + std::to_string(i);
        std::vector<double> v = {double(i)};
        for (int k : traces) {
            // A trace that has ended still fills its columns with 16 blanks, so later columns keep
            // their place. With lengths 5 and 3, rows 3 and 4 have blank cells for trace 2 and the
            // numbers list has NaN there.
            const bool has = i < lengths[size_t(k - 1)];
            const double x = dx * i, y = double(Sample(w, k, i)), s = StimulusAt(w, k, i);
            l += sep + (has ? Sci(x) : blank) + sep + (has ? Sci(y) : blank);
            v.push_back(has ? x : nan);
            v.push_back(has ? y : nan);
            if (f.stimulus) {
                l += sep + (has ? Sci(s) : blank);
                v.push_back(has ? s : nan);
            }
        }
        if (!f.bufferTitle.empty()) {
            // The buffer is treated differently from a short trace: past its last point the time
            // column goes on and the value is printed as NAN, not as blanks.
            const double y = i < f.bufferPoints ? double(BufferSample(i)) : nan;
            l += sep + Sci(0.001 * i) + sep + Sci(y);
            v.push_back(0.001 * i);
            v.push_back(y);
        }
        line(l);
        values.push_back(v);
    }
    // The empty line that closes a block is what the Python reader splits the file at. Without
    // headers, and for a single trace, there is none.
    if (f.headers && trace == 0)
        line("");
    g.blocks.push_back(values);
}

// A Python list of the blocks' numbers.
std::string PythonBlocks(const Golden& g)
{
    // Writes nested Python lists; a trailing comma is legal there. Seventeen significant digits
    // bring back the same double when Python reads them.
    std::string out = "[";
    char number[40];
    for (const auto& block : g.blocks) {
        out += "[";
        for (const auto& row : block) {
            out += "[";
            for (double v : row) {
                std::snprintf(number, sizeof number, "%.17g,", v);
                // The printed form of NaN can carry a sign, so the plain word is written; the
                // script defines a variable of that name.
                out += std::isnan(v) ? std::string("nan,") : std::string(number);
            }
            out += "],";
        }
        out += "],";
    }
    return out + "]";
}

// 4294944000 is 49710 whole days of 86400 seconds. The sum, 4294980000, is above what an unsigned
// 32-bit number can hold, so the tests also run with times that need the full double.
const double kT0 = 4294944000.0 + 3600.0 * 10;   // 10:00 of a day

// Reads each file back: with headers off the whole file, with headers on each block between
// empty lines with the lines up to its title line skipped; the numbers must equal the
// fixture's (blank cells are missing values).
const char* kReadBack = R"(import io, numpy
def blocks(path, d, headers):
    if not headers:
        return [numpy.genfromtxt(path, delimiter=d, ndmin=2)]
    text = open(path, 'rb').read().decode('latin-1')
    out = []
    for b in text.split('\r\n\r\n'):
        lines = [l for l in b.split('\r\n') if l]
        titles = [k for k, l in enumerate(lines) if l.startswith('"Index"')]
        if lines:
            out.append(numpy.genfromtxt(io.StringIO('\n'.join(lines[titles[0] + 1:])), delimiter=d, ndmin=2))
    return out
bad = []
for path, d, headers, want in checks:
    if not headers:
        want = [sum(want, [])]
    got = blocks(path, d, headers)
    if len(got) != len(want):
        bad.append((path, len(got), len(want)))
        continue
    for k, (g, w) in enumerate(zip(got, want)):
        w = numpy.array(w)
        if g.shape != w.shape or not numpy.allclose(g, w, rtol=1e-9, atol=0, equal_nan=True):
            bad.append((path, k, g.shape, w.shape))
print(bad if bad else 'ok')
)";

// For each layout the expected text of five tree levels is put together from blocks and compared
// byte for byte with the exported file. The files stay in the folder, and one Python run at the
// end reads all those whose separator numpy can split at.
TEST_F(ExportFile, AsciiLevelsStimulusAndBufferMatchTheFormatAndLoadInNumpy)
{
    // Group 1 holds series 1 of two sweeps, group 2 series 1 of one sweep with a user name and
    // a comment; sweeps hold traces of 5 and 3 samples, trace 1 recorded from a stimulus
    // channel.
    const std::vector<int> lengths = {5, 3};
    // The first series lands in the first group. The group made next becomes the last one, so the
    // second series goes there and starts counting at 1 again.
    TreeNode a = series(2, lengths, 0.001, kT0);
    TreeNode g2 = PulsTree::NewGroup(0);
    ASSERT_TRUE(g2);
    TreeNode b = series(1, lengths, 0.001, kT0 + 100);
    std::snprintf(Puls::series(b)->UserName, sizeof Puls::series(b)->UserName, "ann");
    std::snprintf(Puls::series(b)->Comment, sizeof Puls::series(b)->Comment, "bath 2");
    StimBndl* stim = bundle->stimTree();
    ASSERT_TRUE(stim && stim->rootNode());
    TreeNode seq = stim->newNode(stim->rootNode());
    stim->initSequence(seq, "Seq1");
    // The same interval as that of the traces, so that stimulus samples and stored samples line up
    // one to one.
    Stim::seqRec(seq)->sampleInterval = 0.001;
    Stim::seqRec(seq)->sweeps = 2;
    TreeNode ch = stim->newChannel(seq);
    Stim::ChannelRec* c = Stim::chanRec(ch);
    c->daChannel = 0;
    c->daMode = Stim::AnalogOutput;
    c->flags = 0;
    c->adMode = Stim::AdOff;
    c->leakSize = 1;
    c->holding = -0.07;
    c->linkedChannel = Tree::nodeIndex(ch);
    c->compressFactor = 1;
    const struct {
        double level, inc;
    } segments[] = {{-0.07, 0}, {0.01, 0.005}};
    for (const auto& s : segments) {
        Stim::SegmentRec* r = Stim::segRec(stim->newSegment(ch));
        r->segClass = Stim::Constant;
        r->voltage = s.level;
        r->voltInc = s.inc;
        r->voltIncFactor = 1;
        r->voltIncMode = 0;
        r->duration = 0.002;
        r->storeKind = 1;
        r->durIncMode = 0;
    }
    for (TreeNode s : {a, b})
        for (int32_t w = 1; w <= Tree::childCount(s); ++w) {
            // These two numbers tie the data to the stimulus: the sweeps point at sequence 1 and
            // trace 1 at channel 1. Trace 2 keeps its default and so has a stimulus of zeros.
            Puls::sweep(Tree::childNode(s, w))->StimCount = 1;
            Puls::trace(Tree::childNode(Tree::childNode(s, w), 1))->SourceChannel = 1;
        }
    TreeNode sweepA2 = Tree::childNode(a, 2);
    TreeNode traceA12 = Tree::childNode(Tree::firstChild(a), 2);

    // One layout per row. A null delimiter keeps the files of that layout out of the Python check;
    // their bytes are still compared.
    struct Case {
        const char* what;
        bool headers;
        const char* sep;
        const char* delimiter;   // numpy's; none: blank cells cannot be told from separators
        bool stimulus, buffer;
    } cases[] = {
        {"headers, comma", true, ", ", ",", false, false},
        {"no headers, blanks", false, "  ", nullptr, false, false},
        {"headers, tab", true, "\t ", "\t", false, false},
        {"headers, comma, stimulus, buffer", true, ", ", ",", true, true},
        {"no headers, tab, stimulus", false, "\t ", "\t", true, false},
        {"no headers, comma, buffer", false, ", ", ",", false, true},
    };
    std::string checks = "nan = float('nan')\nchecks = [\n";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Form f;
        f.sep = k.sep;
        f.headers = k.headers;
        f.stimulus = k.stimulus;
        Settings::values().asciiHeaders = k.headers;
        Settings::values().exportStimulus = k.stimulus;
        // The copied length includes the terminating null, so no character of the previous
        // layout's separator remains behind this one.
        std::memcpy(Settings::values().asciiSeparator, k.sep, std::strlen(k.sep) + 1);
        // A buffer shown for one layout would otherwise add its columns to the files of the next.
        TraceBuffer::Reset();
        Settings::values().shownTraces = 4;
        Settings::values().tBufFullTrace = true;
        if (k.buffer) {
            // The user adds trace 2 of the first sweep into buffer 1, which shows it.
            tree->keepCurrent(Tree::firstChild(a));
            ASSERT_TRUE(TraceBuffer::ProtocolEvent(1, 0, "", 1, 1, 0, TraceBuffer::Add, 0, false, 0, true, false,
                                                   false))
                << g_errors.join('|').toStdString();
            ASSERT_TRUE(TraceBuffer::IsShown(TraceBuffer::kFirstCode));
            // The expected title is taken from the record of the buffer itself, since adding the
            // trace is what gives the buffer its label and unit.
            const Puls::TraceRec* r = Puls::trace(TraceBuffer::Record(0));
            f.bufferTitle = "\"" + std::string(r->Label) + "[" + r->YUnit + "]\"";
            f.bufferPoints = TraceBuffer::PointCount(0);
            // Three points against five rows: this makes sure that the rows past the buffer's end
            // occur in the comparison.
            ASSERT_EQ(f.bufferPoints, 3);
        }
        Golden seriesA, groupTwo;
        // The series line belongs to the first block of the series, so it is asked for here and
        // not for the second sweep.
        AddBlock(seriesA, f, 1, 1, 0, lengths, 0.001, kT0, true);
        AddBlock(seriesA, f, 1, 1, 1, lengths, 0.001, kT0 + 2.5, false);
        AddBlock(groupTwo, f, 2, 1, 0, lengths, 0.001, kT0 + 100, true, 0, "ann", "bath 2");
        // The root level is the blocks of its groups one after another, with no line of its own
        // for root or group.
        Golden root = seriesA;
        root.text += groupTwo.text;
        root.blocks.insert(root.blocks.end(), groupTwo.blocks.begin(), groupTwo.blocks.end());
        Golden sweep, trace;
        // A single sweep still has the series line ahead of its block; a single trace, below, has
        // not.
        AddBlock(sweep, f, 1, 1, 1, lengths, 0.001, kT0 + 2.5, true);
        AddBlock(trace, f, 1, 1, 0, lengths, 0.001, kT0, false, 2);
        // The expectations are held by reference, so the texts above have to live until the loop
        // over the levels ends.
        const struct {
            int level;
            TreeNode node;
            const Golden& want;
        } levels[] = {
            {0, PulsTree::Root(), root},
            {1, g2, groupTwo},
            {2, a, seriesA},
            {3, sweepA2, sweep},
            {4, traceA12, trace},
        };
        for (const auto& l : levels) {
            // The level and the index of the layout make each name unique. A repeated name would
            // overwrite a file that Python has yet to read.
            const QString name = QString("level%1-%2.asc").arg(l.level).arg(int(&k - cases));
            ASSERT_TRUE(exportTo(l.node, name)) << l.level << g_errors.join('|').toStdString();
            EXPECT_EQ(ReadAll(dir.filePath(name)).toStdString(), l.want.text) << "level " << l.level;
            if (k.delimiter)
                checks += "('" + dir.filePath(name).toStdString() + "', '" + (k.delimiter[0] == '\t' ? "\\t" : ",")
                          + "', " + (k.headers ? "True" : "False") + ", " + PythonBlocks(l.want) + "),\n";
        }
    }
    TraceBuffer::Reset();
    // With headers off the script joins the expected blocks into one, because such a file has no
    // mark between sweeps. "ok" means that no file differed in the number of blocks, in shape or
    // in a value.
    EXPECT_EQ(Python(QString::fromStdString(checks + "]\n") + kReadBack).toStdString(), "ok");
}

TEST_F(ExportFile, AsciiTraceLevelAndRelativeTimeBase)
{
    TreeNode a = series(2, {4, 2}, 0.5, kT0);
    Settings::values().exportTime = 3;
    Settings::values().asciiHeaders = false;
    ASSERT_TRUE(exportTo(a, "rel.asc"));
    const QList<QByteArray> lines = ReadAll(dir.filePath("rel.asc")).split('\n');
    ASSERT_GE(lines.size(), 8);
    // Sweep 2 is 2.5 s after sweep 1; a new export starts again at 0.
    EXPECT_TRUE(lines[0].startsWith("      0,  0.000000000E+00")) << lines[0].constData();
    EXPECT_TRUE(lines[4].startsWith("      0,  2.500000000E+00")) << lines[4].constData();
    ASSERT_TRUE(exportTo(Tree::childNode(a, 2), "rel2.asc"));
    EXPECT_TRUE(ReadAll(dir.filePath("rel2.asc")).startsWith("      0,  0.000000000E+00"));

    // The trace level: the block line names the trace, no empty line follows.
    Settings::values().exportTime = 0;
    Settings::values().asciiHeaders = true;
    TreeNode t = Tree::childNode(Tree::childNode(a, 1), 2);
    ASSERT_TRUE(exportTo(t, "trace.asc"));
    const QList<QByteArray> tl = ReadAll(dir.filePath("trace.asc")).split('\n');
    ASSERT_EQ(tl.size(), 5);   // block line, titles, two rows, and what follows the last CR LF
    EXPECT_TRUE(tl[0].startsWith("Trace_1_1_1_2, ")) << tl[0].constData();
    EXPECT_EQ(tl[1], "\"Index\", \"Time[s]\"       , \"Vmon[V]\"       \r");
    // The second row of trace 2: time 0.5 and Sample(0, 2, 1) = 0.001 * 201 - 0.5 = -0.299.
    EXPECT_EQ(tl[3], "      1,  5.000000000E-01, " + QByteArray(Sci(Sample(0, 2, 1)).c_str()) + "\r");
    EXPECT_TRUE(tl[4].isEmpty());
}

TEST_F(ExportFile, MatExportLoadsInScipy)
{
    TreeNode a = series(2, {5, 3}, 0.001, kT0);
    Settings::values().exportTarget = 2;
    // Trace 2 of sweep 2 is part of all three exports, so one script can look at the same matrix
    // in each case. Its rows are its three samples; the stimulus adds a third column.
    struct Case {
        const char* what;
        TreeNode node;
        bool stimulus;
        const char* names;
        const char* shape;
    } cases[] = {
        {"series", a, false, "['Trace_1_1_1_1', 'Trace_1_1_1_2', 'Trace_1_1_2_1', 'Trace_1_1_2_2']", "(3, 2)"},
        {"sweep, stimulus", Tree::childNode(a, 2), true, "['Trace_1_1_2_1', 'Trace_1_1_2_2']", "(3, 3)"},
        {"trace", Tree::childNode(Tree::childNode(a, 2), 2), false, "['Trace_1_1_2_2']", "(3, 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings::values().exportStimulus = c.stimulus;
        ASSERT_TRUE(exportTo(c.node, "m.mat")) << g_errors.join('|').toStdString();
        // Row 2 has to hold the time 0.002 and the exact float of sample 2, 0.702. The last figure
        // sums the stimulus column, which is zero here; without that column the slice is empty and
        // its sum is 0.0 too, so one expected text serves both.
        const QString got = Python("import scipy.io, numpy\n"
                                   "m = scipy.io.loadmat('" + dir.filePath("m.mat") + "')\n"
                                   "n = sorted(k for k in m if not k.startswith('__'))\n"
                                   "t = m['Trace_1_1_2_2']\n"
                                   "w = numpy.float32(0.001 * (1000 + 200 + 2) - 0.5)\n"
                                   "print(n, t.shape, abs(t[2, 0] - 0.002) < 1e-12, t[2, 1] == w, float(abs(t[:, 2:]).sum()))");
        const QString want = QString("%1 %2 True True 0.0").arg(c.names, c.shape);
        EXPECT_EQ(got.toStdString(), want.toStdString());
    }
}

TEST_F(ExportFile, StopInASeriesKeepsTheEarlierFileAndSaysTheNewOneWasNotWritten)
{
    TreeNode a = series(3, {4}, 0.001, kT0);
    struct Case {
        // One case per writer: ASCII, MAT, and Igor with its samples as text waves.
        const char* file;
        uint8_t target;
        uint8_t igorMode;
    } cases[] = {{"stop.asc", 0, 0}, {"stop.mat", 2, 0}, {"stop.itx", 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Settings::values().exportTarget = c.target;
        Settings::values().igorMode = c.igorMode;
        const QString path = dir.filePath(c.file);
        // Stopped with no earlier file: none is left behind.
        g_errors.clear();
        g_stopAfter = 1;   // the walk stops before the second sweep
        EXPECT_FALSE(exportTo(a, c.file));
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(g_errors.join('|').contains("\"" + path + "\" was not written")) << g_errors.join('|').toStdString();
        // A whole export, then a stopped one over it: the whole one stays byte for byte.
        g_stopAfter = -1;
        ASSERT_TRUE(exportTo(a, c.file)) << g_errors.join('|').toStdString();
        const QByteArray earlier = ReadAll(path);
        // Two unreadable files would compare as equal below, so the earlier export has to be seen
        // to have content.
        ASSERT_FALSE(earlier.isEmpty());
        g_errors.clear();
        g_stopAfter = 1;
        EXPECT_FALSE(exportTo(a, c.file));
        EXPECT_EQ(ReadAll(path), earlier);
        EXPECT_TRUE(g_errors.join('|').contains("\"" + path + "\" was not written")) << g_errors.join('|').toStdString();
        // Hidden files are listed too, and the filter finds the name anywhere in an entry. A count
        // of one therefore means that no partly written file whose name contains the export's name
        // is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QFileInfo(path).fileName()).size(), 1)
            << QDir(dir.path()).entryList(QDir::Files).join('|').toStdString();
    }
}

TEST_F(ExportFile, FullSweepOfATenPageTraceIsOneBlockAndOneMatrix)
{
    // A thousand samples at 0.001 s make one second. They are more than the 99 points set below,
    // so the trace cannot be read in one piece.
    const int points = 1000;
    TreeNode a = series(1, {points}, 0.001, kT0);
    Settings::Values& v = Settings::values();
    v.fixedXWidth = true;   // pages of a tenth of the sweep
    v.fixedXmin = 0;
    v.fixedXmax = 0.1;
    v.maxSamplePoints = 99;   // only a page is held at a time
    v.asciiHeaders = false;
    Export::SetFullSweep(true);
    ASSERT_TRUE(exportTo(Tree::childNode(a, 1), "full.asc")) << g_errors.join('|').toStdString();
    const QList<QByteArray> lines = ReadAll(dir.filePath("full.asc")).split('\n');
    // One line per sample and the empty piece after the last line end. A page that began a block
    // of its own or repeated a sample would change the count.
    ASSERT_EQ(lines.size(), points + 1);
    // The rows 0, 97, 194 up to 970 fall at different places of the pages of 100 samples, which
    // shows that index and time run on across the page borders.
    for (int i = 0; i < points; i += 97)
        EXPECT_EQ(lines[i], QByteArray((std::string(7 - std::to_string(i).size(), ' ') + std::to_string(i) + ", "
                                        + Sci(0.001 * i) + ", " + Sci(Sample(0, 1, i)) + "\r").c_str()));
    v.exportTarget = 2;
    ASSERT_TRUE(exportTo(Tree::childNode(a, 1), "full.mat")) << g_errors.join('|').toStdString();
    // The expected column repeats Sample(0, 1, i) in Python, computed in double and rounded to
    // float32, so the values can be compared for equality.
    const QString got = Python("import scipy.io, numpy\n"
                               "t = scipy.io.loadmat('" + dir.filePath("full.mat") + "')['Trace_1_1_1_1']\n"
                               "w = numpy.array([0.001 * (100 + i) - 0.5 for i in range(1000)], dtype=numpy.float32)\n"
                               "print(t.shape, bool((t[:, 1] == w).all()), bool(numpy.allclose(t[:, 0], numpy.arange(1000) * 0.001)))");
    EXPECT_EQ(got.toStdString(), "(1000, 2) True True");
    Export::SetFullSweep(false);
}

TEST_F(ExportFile, CommandRefusalsFileChoiceAndWriteFailure)
{
    // The refusals are checked from the outermost condition inwards, in one test because later
    // steps build on the settings, the path and the cancel flag left by earlier ones.
    Settings::Values& v = Settings::values();
    // An empty recording tree.
    tree->keepCurrent(PulsTree::Root());
    EXPECT_FALSE(Export::StartExport());
    EXPECT_TRUE(g_errors.contains(" ## No valid Target selected for export ## "));
    TreeNode a = series(1, {3}, 0.001, kT0);
    // Nothing to export: no dialog.
    v.exportSweep = false;
    EXPECT_FALSE(exportTo(a, "x.asc"));
    EXPECT_TRUE(g_errors.contains("Neither Traces nor Analysis to export!"));
    // The count of dialogs proves that the refusal came before the user was asked for a file.
    EXPECT_EQ(g_dialogs, 0);
    v.exportSweep = true;
    // Full sweeps to a metafile: refused with the display range untouched.
    v.exportTarget = 3;
    // Values other than the 0 and 1 of SetUp, so that a range widened for full sweeps and not put
    // back would be seen.
    v.startTime = 0.25;
    v.endTime = 0.5;
    Export::SetFullSweep(true);
    EXPECT_FALSE(exportTo(a, "x.asc"));
    EXPECT_TRUE(g_errors.contains("\"Export Full Sweeps\" not available for Metafile !"));
    EXPECT_EQ(v.startTime, 0.25);
    EXPECT_EQ(v.endTime, 0.5);
    // Full sweeps to Igor at the series level switch "Overlay Traces" on for good; ASCII does not.
    v.overlayTraces = false;
    v.exportTarget = 0;
    // Cancelling keeps these two exports from writing a file; the overlay switch is seen to change
    // all the same.
    g_cancel = true;
    exportTo(a, "x.asc");
    EXPECT_FALSE(OsciWindow::OverlayTraces());
    v.exportTarget = 1;
    exportTo(a, "x.asc");
    EXPECT_TRUE(OsciWindow::OverlayTraces());
    EXPECT_TRUE(g_errors.contains("\"Export Full Sweeps\" requires \"Overlay Traces\" on."));
    Export::SetFullSweep(false);
    // The print and metafile kinds write nothing and ask for no file.
    for (uint8_t kind : {3, 4}) {
        v.exportTarget = kind;
        // The cancelled exports above have already counted dialogs.
        g_dialogs = 0;
        EXPECT_TRUE(exportTo(a, "x.asc"));
        EXPECT_EQ(g_dialogs, 0);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("x.asc")));
    // Cancel writes nothing; the next export proposes the data file's path.
    v.exportTarget = 0;
    // A remembered path with a foreign name, so that the empty path after Cancel shows that it was
    // dropped and not just left unset.
    Export::SetPath(dir.filePath("other.xyz"));
    g_cancel = true;
    EXPECT_FALSE(exportTo(a, "x.asc"));
    EXPECT_TRUE(Export::Path().isEmpty());
    {
        // Static because the lambda that fills it has no captures.
        static QString proposed;
        const auto choose = Replay::links().selectFile;
        Replay::links().selectFile = [](char* path, int32_t, const char*, const char*) {
            proposed = QString::fromLocal8Bit(path);
            return false;
        };
        ExportUtil::state().ok = false;
        AsciiExport::ChooseExportFile("ASCII", ".asc");
        // With no path remembered, the proposal is the data file's own path with the extension
        // exchanged: cell1.dat becomes cell1.asc.
        EXPECT_EQ(proposed, dir.filePath("cell1.asc"));
        Replay::links().selectFile = choose;
    }
    g_cancel = false;
    ASSERT_TRUE(exportTo(a, "cell1.asc"));
    // A successful export remembers its path, and the next proposal starts from that.
    EXPECT_EQ(Export::Path(), dir.filePath("cell1.asc"));
    // After cell1.asc an Igor export proposes cell1.itx.
    char proposal[256] = {};
    Replay::links().selectFile = [](char* path, int32_t, const char*, const char*) {
        g_chosen = QString::fromLocal8Bit(path);
        return false;
    };
    ExportUtil::state().ok = false;
    AsciiExport::ChooseExportFile("Igor", ".itx");
    EXPECT_EQ(g_chosen, dir.filePath("cell1.itx"));
    (void)proposal;
    // A failing first write: nothing after it, and the writer says so.
    Replay::links().selectFile = [](char* path, int32_t size, const char*, const char*) {
        // This Linux device can be opened but refuses each write as if the disk were full, so the
        // failure arises in writing and not in opening.
        std::snprintf(path, size_t(size), "/dev/full");
        return true;
    };
    g_errors.clear();
    Export::SetPath(QString());
    EXPECT_FALSE(Export::StartExport());
    EXPECT_TRUE(g_errors.contains("Problems generating ASCII data.")) << g_errors.join('|').toStdString();
    // A second export while one runs is refused.
    ExportUtil::state().busy = true;
    g_errors.clear();
    EXPECT_FALSE(Export::StartExport());
    EXPECT_TRUE(g_errors.contains("Cannot export while exporting... "));
    // The flag was set by hand and no export will clear it; left on, it would have the exports
    // below refused.
    ExportUtil::state().busy = false;
    // The open data file chosen in the dialog is refused by every writer and keeps its bytes.
    Replay::links().selectFile = [](char* path, int32_t size, const char*, const char*) {
        std::snprintf(path, size_t(size), "%s", g_chosen.toLocal8Bit().constData());
        return true;
    };
    const QString data = dir.filePath("cell1.dat");
    // The bytes are read after the successful exports above, so any change found later comes from
    // the refused ones.
    const QByteArray before = ReadAll(data);
    ASSERT_FALSE(before.isEmpty());
    for (uint8_t kind : {0, 1, 2}) {
        v.exportTarget = kind;
        g_errors.clear();
        EXPECT_FALSE(exportTo(a, "cell1.dat")) << int(kind);
        EXPECT_TRUE(g_errors.contains("The data file itself cannot be the export file; nothing was exported."))
            << int(kind) << ": " << g_errors.join('|').toStdString();
        EXPECT_EQ(ReadAll(data), before) << int(kind);
        // The refused path must not be remembered, or the next export would propose the data file
        // again.
        EXPECT_TRUE(Export::Path().isEmpty()) << int(kind);
    }
    v.exportTarget = 0;
}

TEST_F(ExportFile, WideLinesFailedPagesAndBufferNamesStayWhole)
{
    // A sweep of 30 traces writes data lines wider than 1024 characters, whole.
    const std::vector<int> thirty(30, 2);
    // A row has 7 characters for its number and, for each of 30 traces, two cells of 18 with their
    // separators: 7 + 30 * 36 = 1087. Trimming takes the 6 blanks ahead of the one-digit row
    // number and leaves 1081, still above 1024.
    TreeNode wide = series(1, thirty, 0.001, kT0);
    Settings::values().asciiHeaders = false;
    ASSERT_TRUE(exportTo(Tree::childNode(wide, 1), "wide.asc")) << g_errors.join('|').toStdString();
    const QList<QByteArray> lines = ReadAll(dir.filePath("wide.asc")).split('\n');
    ASSERT_GE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QByteArray line = lines[i].trimmed();
        EXPECT_GT(line.size(), 1024) << i;
        // The last cell belongs to trace 30, so a line cut anywhere would not end with it.
        EXPECT_TRUE(line.endsWith(QByteArray(Sci(Sample(0, 30, i)).c_str()).trimmed())) << line.right(40).constData();
    }

    // Trace buffers whose labels are no legal MATLAB names get legal names of their own.
    TreeNode small = series(1, {3, 3}, 0.001, kT0 + 20);
    Settings::values().exportTarget = 2;
    TraceTable::links().refreshTraceBuffer = &TraceBuffer::RefreshData;   // as the program sets it
    TraceBuffer::Reset();
    Settings::values().shownTraces = 4;
    Settings::values().tBufFullTrace = true;
    tree->keepCurrent(Tree::firstChild(small));
    // Both buffers get the same label, one that starts with a digit and has blanks and a dollar
    // sign. The names therefore have to be made legal and also different from each other.
    for (int target = 0; target < 2; ++target) {
        ASSERT_TRUE(TraceBuffer::ProtocolEvent(1, 0, "", 1, 1, target, TraceBuffer::Add, 0, false, 0, true, false,
                                               false))
            << g_errors.join('|').toStdString();
        ASSERT_TRUE(TraceBuffer::IsShown(TraceBuffer::kFirstCode + target)) << target;
        // Set after the trace has been added, because adding fills in the record of the buffer.
        std::snprintf(Puls::trace(TraceBuffer::Record(target))->Label, sizeof Puls::TraceRec::Label, "1st $ buf");
    }
    ASSERT_TRUE(exportTo(Tree::firstChild(small), "buffers.mat")) << g_errors.join('|').toStdString();
    TraceBuffer::Reset();
    const QString names = Python("import re, scipy.io\n"
                                 "m = scipy.io.loadmat('" + dir.filePath("buffers.mat") + "')\n"
                                 "n = [k for k in m if not k.startswith('__')]\n"
                                 "b = [k for k in n if not k.startswith('Trace_')]\n"
                                 "print(len(b), len(set(b)), all(re.fullmatch('[A-Za-z][A-Za-z0-9_]{0,30}', k) for k in n))");
    // Two matrices of the same name would load as one key, so the first 2 already shows that the
    // names differ. The pattern allows a letter followed by up to 30 letters, digits or
    // underscores.
    EXPECT_EQ(names.toStdString(), "2 2 True");

    // A full-sweep MAT page that cannot be read fails the export: no file with a short column,
    // nor one cut short, is written.
    const int points = 1000;
    TreeNode longSeries = series(2, {points}, 0.001, kT0 + 10);
    Settings::Values& v = Settings::values();
    v.fixedXWidth = true;
    v.fixedXmin = 0;
    v.fixedXmax = 0.1;
    v.maxSamplePoints = 99;
    v.exportTarget = 2;
    Export::SetFullSweep(true);
    // The samples of the second sweep's trace are gone from the data file.
    const Puls::TraceRec* last = Puls::trace(Tree::childNode(Tree::childNode(longSeries, 2), 1));
    // The file needs its full length on disk first; samples written after the cut would extend it
    // again.
    ASSERT_TRUE(bundle->syncFiles());
    const QString datFile = dir.filePath("cell1.dat");
    // 400 bytes are 100 of the trace's 1000 floats. The first sweep and the start of the second
    // can be read, so the export fails in the middle of its work and not at the first access.
    ASSERT_TRUE(QFile::resize(datFile, last->FileOffset + 400));
    EXPECT_FALSE(exportTo(longSeries, "cut.mat"));
    Export::SetFullSweep(false);
    v.fixedXWidth = false;
    v.maxSamplePoints = 100000;
    EXPECT_FALSE(QFile::exists(dir.filePath("cut.mat")));
    EXPECT_TRUE(g_errors.join('|').contains("cut.mat\" was not written")) << g_errors.join('|').toStdString();
}

TEST_F(ExportFile, ParametricYTraceCarriesItsXTraceInColumnOne)
{
    // Trace 2 of each sweep is plotted against trace 1 of the same sweep: where a time trace has
    // its times, its matrix has trace 1's samples, row for row. Trace 1, an X trace, is not
    // shown and not exported.
    const auto makeParametric = [](TreeNode s) {
        // The link goes by id: the X trace carries 0 for having no X trace itself, and the Y trace
        // carries the TraceCount of the trace it is plotted against. Both lie in the same sweep.
        for (int32_t w = 1; w <= Tree::childCount(s); ++w) {
            TraceRec* x = Puls::trace(Tree::childNode(Tree::childNode(s, w), 1));
            TraceRec* y = Puls::trace(Tree::childNode(Tree::childNode(s, w), 2));
            x->Abscissa = y->Abscissa = 0;
            x->XTraceId = 0;
            y->XTraceId = x->TraceCount;
        }
    };
    TreeNode a = series(2, {6, 6}, 0.001, kT0);
    makeParametric(a);
    // Checks the setup: if the tree did not take the trace for a parametric one, the export would
    // put times into column one and the failure would be harder to place.
    ASSERT_TRUE(PulsTree::IsParamYTrace(Tree::childNode(Tree::childNode(a, 2), 2)));
    Settings::Values& v = Settings::values();
    v.exportTarget = 2;
    // The script expects path, series, sweeps and n to be set ahead of it, so it serves both the
    // short series and the paged one. Its s() rebuilds Sample as float32 for a whole trace, and
    // both columns are compared for equality.
    const char* check = "import scipy.io, numpy\n"
                        "m = scipy.io.loadmat(path)\n"
                        "def s(w, k, n): return numpy.array([0.001 * (1000 * w + 100 * k + i) - 0.5 for i in range(n)], dtype=numpy.float32)\n"
                        "out = [sorted(k for k in m if not k.startswith('__'))]\n"
                        "for w in range(sweeps):\n"
                        "    y = m['Trace_1_%d_%d_2' % (series, w + 1)]\n"
                        "    out.append((y.shape, bool((y[:, 0] == s(w, 1, n)).all()), bool((y[:, 1] == s(w, 2, n)).all())))\n"
                        "print(out)";
    // The stimulus adds a third column and must leave the first two as they are.
    for (bool stimulus : {false, true}) {
        SCOPED_TRACE(stimulus);
        v.exportStimulus = stimulus;
        ASSERT_TRUE(exportTo(a, "param.mat")) << g_errors.join('|').toStdString();
        const QString shape = stimulus ? "(6, 3)" : "(6, 2)";
        EXPECT_EQ(Python("path = '" + dir.filePath("param.mat") + "'\nseries, sweeps, n = 1, 2, 6\n" + check)
                      .toStdString(),
                  QString("[['Trace_1_1_1_2', 'Trace_1_1_2_2'], (%1, True, True), (%1, True, True)]")
                      .arg(shape)
                      .toStdString());
    }
    // In full-sweep mode the X values follow the Y trace from page to page, in the MAT matrix
    // and in the ASCII block.
    v.exportStimulus = false;
    v.asciiHeaders = false;
    // The second series of the first group, hence the name Trace_1_2_1_2 below.
    TreeNode b = series(1, {1000, 1000}, 0.001, kT0 + 10);
    makeParametric(b);
    TreeNode y = Tree::childNode(Tree::firstChild(b), 2);
    v.fixedXWidth = true;   // pages of a tenth of the sweep
    v.fixedXmin = 0;
    v.fixedXmax = 0.1;
    v.maxSamplePoints = 99;
    Export::SetFullSweep(true);
    // The results are kept and asserted after the mode and the settings have been put back, so a
    // failing export does not leave them changed.
    const bool mat = exportTo(y, "paged.mat");
    v.exportTarget = 0;
    const bool ascii = exportTo(y, "paged.asc");
    Export::SetFullSweep(false);
    v.fixedXWidth = false;
    v.maxSamplePoints = 100000;
    ASSERT_TRUE(mat && ascii) << g_errors.join('|').toStdString();
    EXPECT_EQ(Python("path = '" + dir.filePath("paged.mat") + "'\nseries, sweeps, n = 2, 1, 1000\n" + check)
                  .toStdString(),
              "[['Trace_1_2_1_2'], ((1000, 2), True, True)]");
    const QList<QByteArray> lines = ReadAll(dir.filePath("paged.asc")).split('\n');
    ASSERT_EQ(lines.size(), 1001);
    // The first cell of a row holds the sample of trace 1 where a time trace would have its time;
    // the row number still counts through all pages.
    for (int i = 0; i < 1000; i += 37)
        EXPECT_EQ(lines[i].toStdString(), std::string(7 - std::to_string(i).size(), ' ') + std::to_string(i) + ", "
                                              + Sci(Sample(0, 1, i)) + ", " + Sci(Sample(0, 2, i)) + "\r");
}

TEST_F(ExportFile, EightBitTextsKeepTheirBytes)
{
    // µ is the byte 0xB5 in the data file and stays that byte in the export file; the titles are
    // padded by bytes, as characters of one byte.
    TreeNode a = series(1, {2}, 0.001, kT0);
    TraceRec* r = Puls::trace(Tree::childNode(Tree::firstChild(a), 1));
    std::snprintf(r->Label, sizeof r->Label, "I\xB5");
    // The literal is split because a hex escape takes in all hex digits that follow, and A is one.
    // The three bytes copied are the two characters and the terminating null.
    std::memcpy(r->YUnit, "\xB5" "A", 3);
    std::snprintf(Puls::series(a)->Comment, sizeof Puls::series(a)->Comment, "5 \xB5M TTX");
    std::snprintf(Puls::series(a)->UserName, sizeof Puls::series(a)->UserName, "J\xF6rg");
    ASSERT_TRUE(exportTo(a, "latin1.asc")) << g_errors.join('|').toStdString();
    const QList<QByteArray> lines = ReadAll(dir.filePath("latin1.asc")).split('\n');
    ASSERT_GE(lines.size(), 4);
    // The series line comes first, then the block line, which ends with the user name, then the
    // comment and the titles.
    EXPECT_TRUE(lines[1].endsWith(", \"J\xF6rg\"\r")) << lines[1].toHex().constData();
    EXPECT_EQ(lines[2].toStdString(), "\"5 \xB5M TTX\"\r");
    // Quotes, label, brackets and unit make 8 bytes, so 8 blanks fill the title to 16. In UTF-8
    // each µ would take two bytes and the padding would come out two blanks shorter.
    EXPECT_EQ(lines[3].toStdString(), "\"Index\", \"Time[s]\"       , \"I\xB5[\xB5" "A]\"        \r");
    // 0xC2 is the first byte of µ in UTF-8, so its absence shows that the text was not converted
    // on its way to the file.
    EXPECT_FALSE(ReadAll(dir.filePath("latin1.asc")).contains('\xC2'));
}

// Write attempts beyond the file size limit, each of which the system signals.
volatile std::sig_atomic_t g_refusedWrites = 0;
// Runs as a signal handler, hence the bare counter of a type that may be written there. With a
// handler installed the refused write returns an error; by default this signal ends the process.
void CountRefusedWrite(int) { g_refusedWrites = g_refusedWrites + 1; }

// A trace the oscilloscope does not show is not exported, and the export says how many were
// left out, once.
TEST_F(ExportFile, TracesNotShownAreLeftOutWithAWord)
{
    // Hiding slot 3 leaves out one trace in each of the two sweeps, which gives the 2 in the
    // message.
    TreeNode a = series(2, {3, 3, 3}, 0.001, kT0);
    for (bool hideThird : {false, true}) {
        SCOPED_TRACE(hideThird);
        TraceTable::links().traceProps = hideThird ? [](int32_t slot) -> uint16_t { return slot == 3 ? 0 : 0x1; }
                                                   : [](int32_t) -> uint16_t { return 0x1; };
        for (uint8_t kind : {0, 2}) {
            Settings::values().exportTarget = kind;
            g_errors.clear();
            ASSERT_TRUE(exportTo(a, kind == 0 ? "shown.asc" : "shown.mat")) << g_errors.join('|').toStdString();
            const QString line = QStringLiteral("Export: 2 trace(s) not shown in the oscilloscope were left out; only the "
                                                "shown traces are exported.");
            // Counts equal lines in the list: one message for the whole export when a slot is
            // hidden, none otherwise.
            EXPECT_EQ(g_errors.count(line), hideThird ? 1 : 0) << int(kind) << ": " << g_errors.join('|').toStdString();
        }
    }
    TraceTable::links().traceProps = [](int32_t) -> uint16_t { return 0x1; };
}

TEST_F(ExportFile, AFailedFirstWriteIsTheLastWriteOfTheExport)
{
    // Two sweeps of 3000 rows fill the writer's block several times over. With files limited to
    // no bytes the first write fails; a writer that went on would try again at every block and
    // at the close, and each try would be counted.
    TreeNode a = series(2, {3000, 3000}, 0.001, kT0);
    ASSERT_TRUE(bundle->syncFiles());   // the data file is whole before files are limited
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction count {}, previous {};
    count.sa_handler = &CountRefusedWrite;
    sigemptyset(&count.sa_mask);
    // The handler has to be in place before the limit is lowered, or the first refused write would
    // end the test program.
    ASSERT_EQ(sigaction(SIGXFSZ, &count, &previous), 0);
    g_refusedWrites = 0;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be put
    // back without special rights.
    struct rlimit none = old;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    const bool done = exportTo(a, "refused.asc");
    // Limit and handler apply to the whole process, including the test's own output, so they go
    // back before any result is looked at. The limit goes first: without the handler, a write
    // still under the limit would end the process.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(done);
    EXPECT_EQ(int(g_refusedWrites), 1);
    EXPECT_EQ(QFileInfo(dir.filePath("refused.asc")).size(), 0);
    EXPECT_TRUE(g_errors.contains("Problems generating ASCII data.")) << g_errors.join('|').toStdString();
    // The limit lifted, the same export writes the whole file.
    ASSERT_TRUE(exportTo(a, "refused.asc")) << g_errors.join('|').toStdString();
    // The series line, and per sweep the block line, the title line, 3000 rows and an empty line:
    // 1 + 2 * 3003 = 6007.
    EXPECT_EQ(ReadAll(dir.filePath("refused.asc")).count('\n'), 1 + 2 * (2 + 3000 + 1));
}

// ---------------------------------------------------------------- Igor text export

// The graph and layout lines written into a file of their own.
QList<QByteArray> GraphLines(const QString& path, const std::function<void()>& write)
{
    // Works on the export state directly, without the export command: path and ok flag are set
    // here, then the file is opened, filled by the callback and closed for good. Line ends are
    // trimmed and empty lines dropped, so that a test can address neighbouring commands by index.
    ExportUtil::State& s = ExportUtil::state();
    s.path = path.toLocal8Bit();
    s.ok = true;
    EXPECT_TRUE(ExportUtil::OpenFile());
    write();
    EXPECT_TRUE(ExportUtil::CloseFile(true));
    QList<QByteArray> lines = ReadAll(path).split('\n');
    for (QByteArray& l : lines)
        l = l.trimmed();
    lines.removeAll(QByteArray());
    return lines;
}

TEST(IgorGraphLines, WindowsStylesEscapesAndLayoutPages)
{
    QTemporaryDir dir;
    Settings::InitModule();
    // This test has no fixture. The window position depends on how many windows came before, so
    // the count has to start anew for the first one to be at (60,46).
    ExportUtil::ResetState();
    std::vector<std::string> positions;
    for (int k = 0; k < 21; ++k) {
        std::string line;
        IgorExport::AppendWindowPosition(line);
        positions.push_back(line);
    }
    EXPECT_EQ(positions[0], "/W=(60,46,460,246) ");
    EXPECT_EQ(positions[1], "/W=(78,64,478,264) ");
    EXPECT_EQ(positions[2], "/W=(96,82,496,282) ");
    // Each window checked is 400 by 200, and the first three step 18 to the right and 18 down. By
    // the 21st window the top is back at 46 and the left edge is at 78, so a new run of windows
    // does not cover the first one exactly.
    EXPECT_EQ(positions[20], "/W=(78,46,478,246) ");

    std::string escaped;
    // Quote, backslash and apostrophe get a backslash; tab, carriage return and line feed become
    // \t, \r and \l. A raw line end would cut the command line in two.
    IgorExport::AppendEscaped(escaped, "a\"b\tc\nd\re\\f'g");
    EXPECT_EQ(escaped, "a\\\"b\\tc\\ld\\re\\\\f\\'g");
    escaped.clear();
    IgorExport::AppendEscaped(escaped, std::string(100, 'x'));
    // Longer texts are cut to 78 characters.
    EXPECT_EQ(escaped.size(), 78u);

    const QList<QByteArray> styles = GraphLines(dir.filePath("s.itx"), [] {
        IgorExport::WriteTraceStyle("w", 1, 2, 0, true, true, 50);
        IgorExport::WriteTraceStyle("w", 0, 2, 0, false, false, 50);
        IgorExport::WriteTraceStyle("w", 1, 2, 0, true, true, 100);
    });
    uint16_t r = 0, g = 0, b = 0;
    // The colour is taken from the exporter's own table, so the test fixes the form of the command
    // and not the shades.
    IgorExport::ColorRGB16(2, r, g, b);
    const QByteArray rgb = QByteArray("rgb(w)=(") + QByteArray::number(r) + "," + QByteArray::number(g) + ","
                           + QByteArray::number(b) + ")";
    ASSERT_EQ(styles.size(), 3);
    EXPECT_EQ(styles[0], "X ModifyGraph mode(w)=4, marker(w)=8," + rgb);
    EXPECT_EQ(styles[1], "X ModifyGraph mode(w)=2," + rgb);
    // The same call as the first but with 100 as its last argument: mode and marker are left out
    // and only the colour is written.
    EXPECT_EQ(styles[2], "X ModifyGraph " + rgb);

    Settings::values().igorLayout = true;
    // Three graphs to a page, so the fourth window written below opens the second page.
    Settings::values().graphsPerPage = 3;
    IgorExport::names() = IgorExport::Names();
    // Two forms of the name: the base goes into window names and has to be a legal one, while the
    // file's name is shown in a title and may hold a quote, which then has to be escaped.
    IgorExport::names().base = "cell1";
    IgorExport::names().fileBase = "cell\"1";
    const QList<QByteArray> layout = GraphLines(dir.filePath("l.itx"), [] {
        for (const char* w : {"g1", "g2", "g3", "g4"})
            IgorExport::WriteLayoutEntry(w, true);
    });
    QList<QByteArray> newPages;
    for (const QByteArray& l : layout)
        if (l.startsWith("X NewLayout"))
            newPages << l;
    ASSERT_EQ(newPages.size(), 2);
    EXPECT_EQ(newPages[1], "X NewLayout as \"Page2: cell\\\"1\"");
    const int at = layout.indexOf("X AppendLayoutObject graph g4");
    ASSERT_GT(at, 0);
    // The new page must be created and named before the first graph is appended, or the graph
    // would land on the page before.
    EXPECT_EQ(layout[at - 1], "X DoWindow/C Page2_cell1");
    EXPECT_TRUE(layout.contains("X ModifyLayout left(g4)=80, top(g4)=55, width(g4)=480, height(g4)=222"));
    // Each graph is 222 high with a gap of 4, so the second one on a page starts at 55 + 222 + 4 =
    // 281; g4, the first of its page, is back at 55.
    EXPECT_TRUE(layout.contains("X ModifyLayout left(g2)=80, top(g2)=281, width(g2)=480, height(g2)=222"));
    Settings::values().igorLayout = false;
}

// A reader of the text waves of an Igor text file, written from the format: WAVES/BEGIN/END
// blocks of numbers and the "X SetScale/P x,x0,dx" lines that follow them.
struct ItxWave {
    std::vector<double> values;
    // NaN equals nothing, so a wave whose scaling line is missing fails the comparison of its
    // offset and interval.
    double x0 = NAN, dx = NAN;
};
// Goes through the lines with two pieces of state: the wave named last, and whether the line is
// between BEGIN and END. The scaling line carries its wave's name at its end and is filed by that.
// A scaling line for a name without values adds an entry, which then shows in the number of waves.
std::map<std::string, ItxWave> ReadItx(const QByteArray& bytes)
{
    std::map<std::string, ItxWave> waves;
    std::string current;
    bool inside = false;
    for (QByteArray l : bytes.split('\n')) {
        l = l.trimmed();
        if (l.startsWith("WAVES ")) {
            current = l.mid(6).trimmed().toStdString();
        } else if (l == "BEGIN") {
            inside = true;
        } else if (l == "END") {
            inside = false;
        } else if (inside) {
            waves[current].values.push_back(l.toDouble());
        } else if (l.startsWith("X SetScale/P x,")) {
            // The prefix is 15 characters long. After it come offset and interval; the name is
            // taken from the last part, whatever stands between.
            const QList<QByteArray> parts = l.mid(15).split(',');
            const std::string name = parts.last().trimmed().toStdString();
            waves[name].x0 = parts[0].toDouble();
            waves[name].dx = parts[1].toDouble();
        }
    }
    return waves;
}

// Igor as the target, without graphs or layout unless a test asks for them, and with the settings
// for reference series, buffers, zero and digital bandwidth switched off, so that the waves can be
// compared with Sample.
class IgorExportFile : public ExportFile {
protected:
    void SetUp() override
    {
        ExportFile::SetUp();
        Settings::Values& v = Settings::values();
        v.exportTarget = 1;
        v.igorGraph = false;
        v.igorLayout = false;
        v.igorOneGraph = false;
        v.igorOS = 0;
        v.subtractLeak = true;
        v.subtractZero = false;
        v.subRefSeries = v.subTBuffers = false;
        for (double& b : v.digBandwidth)
            b = 0;
    }
    QByteArray itx(const char* name) { return ReadAll(dir.filePath(name)); }
    // Empty lines are kept here, unlike in GraphLines, so an index plus or minus one means the
    // very next or previous line of the file.
    QList<QByteArray> lines(const char* name)
    {
        QList<QByteArray> out = itx(name).split('\n');
        for (QByteArray& l : out)
            l = l.trimmed();
        return out;
    }
};

TEST_F(IgorExportFile, TextWavesCarryTheSamplesAndTheirScaling)
{
    TreeNode a = series(2, {5, 3}, 0.001, kT0);
    Settings::values().igorMode = 2;
    ASSERT_TRUE(exportTo(a, "cell1.itx")) << g_errors.join('|').toStdString();
    const QByteArray bytes = itx("cell1.itx");
    EXPECT_TRUE(bytes.startsWith("IGOR\r\n\r\nWAVES ")) << bytes.left(40).toStdString();
    // Text waves stand in the file itself, so no folder is declared for them.
    EXPECT_FALSE(bytes.contains("NewPath"));
    const auto waves = ReadItx(bytes);
    ASSERT_EQ(waves.size(), 4u);
    for (int w = 0; w < 2; ++w)
        for (int k = 1; k <= 2; ++k) {
            // The names are made of the base name, group, series, sweep and trace, the sweep
            // counted from 1.
            const std::string name = "cell1_1_1_" + std::to_string(w + 1) + "_" + std::to_string(k);
            ASSERT_TRUE(waves.count(name)) << name;
            const ItxWave& wave = waves.at(name);
            ASSERT_EQ(wave.values.size(), k == 1 ? 5u : 3u) << name;
            for (size_t i = 0; i < wave.values.size(); ++i)
                EXPECT_NEAR(wave.values[i], Sample(w, k, int(i)), 1e-9) << name;
            EXPECT_EQ(wave.x0, 0.0);
            EXPECT_DOUBLE_EQ(wave.dx, 0.001);
        }
}

TEST_F(IgorExportFile, BinaryWavesLoadInTheOutsideReaderWithTheirNames)
{
    TreeNode a = series(1, {6, 4}, 0.002, kT0);
    Settings::values().igorMode = 1;
    // Two lengths of base name. "c1x" is shorter than four characters and is filled up to "c1xx".
    // "cell1" stays whole in the names of path and files, but the wave loads under a name made
    // from its first four letters and has to be renamed.
    for (const char* file : {"cell1.itx", "c1x.itx"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(exportTo(a, file)) << g_errors.join('|').toStdString();
        const QList<QByteArray> l = lines(file);
        const QString base = QFileInfo(file).completeBaseName();
        const QByteArray legal = base == "c1x" ? "c1xx" : "cell1";
        const QString folder = dir.filePath(base + "_Waves");
        EXPECT_TRUE(l.contains("X NewPath /O/M=\"Select Data File Folder:\" " + legal + "_Path \""
                               + folder.toLocal8Bit() + "/\"")) << itx(file).left(400).toStdString();
        EXPECT_TRUE(l.contains("X LoadWave/O/H/P=" + legal + "_Path \"" + legal + "_1_1_1_2.ibw\""));
        const bool renamed = l.contains("X Rename cell_1_1_1_2, cell1_1_1_1_2");
        EXPECT_EQ(renamed, base == "cell1");
        EXPECT_FALSE(base == "c1x" && itx(file).contains("X Rename"));
        // The wave is opened by a reader that does not come from this program; the point count and
        // the samples, to six decimals, have to be those of trace 2.
        const QString got = Python("import igor.binarywave as b\n"
                                   "w = b.load('" + folder + "/" + legal + "_1_1_1_2.ibw')['wave']\n"
                                   "print(w['wave_header']['npnts'], ' '.join('%.6f' % v for v in w['wData']))");
        // test.sh installs the outside reader: without it this fails rather than passing unread.
        EXPECT_EQ(got.toStdString(), QString("4 %1 %2 %3 %4")
                                         .arg(double(Sample(0, 2, 0)), 0, 'f', 6)
                                         .arg(double(Sample(0, 2, 1)), 0, 'f', 6)
                                         .arg(double(Sample(0, 2, 2)), 0, 'f', 6)
                                         .arg(double(Sample(0, 2, 3)), 0, 'f', 6)
                                         .toStdString());
    }
    // A name that would close the quoted text of a command is refused before anything is written.
    g_errors.clear();
    EXPECT_FALSE(exportTo(a, "x\";Quit.itx"));
    EXPECT_FALSE(QFile::exists(dir.filePath("x\";Quit.itx")));
    ASSERT_FALSE(g_errors.isEmpty());
    EXPECT_TRUE(g_errors.first().startsWith("Opening IGOR file: ")) << g_errors.first().toStdString();
}

TEST_F(IgorExportFile, RawDataAccessLoadsTheDataFileBytes)
{
    // Integer samples with a factor of 1 stay integers in Igor (16 to 16), with another factor
    // they are loaded as floats (16 to 2), and floats stay floats (2 to 2).
    struct Case {
        uint8_t format;
        double factor;
        const char* type;
    } cases[] = {{0, 1.0, "/T={16,16}"}, {0, 1e-3, "/T={16,2}"}, {2, 1.0, "/T={2,2}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // These members are read by series(), so they have to be set before it is called.
        format = c.format;
        factor = c.factor;
        TreeNode a = series(1, {7}, 0.001, kT0);
        Settings::values().igorMode = 0;
        Settings::values().subtractLeak = false;   // traces without leak traces export as they are
        ASSERT_TRUE(exportTo(Tree::childNode(a, 1), "raw.itx")) << g_errors.join('|').toStdString();
        QByteArray load;
        // If there is no load line the text stays empty and the assertion below fails on it.
        for (const QByteArray& l : lines("raw.itx"))
            if (l.startsWith("X GBLoadWave"))
                load = l;
        ASSERT_TRUE(load.contains(c.type)) << load.toStdString();
        // Each pass adds another series to the same file, so the series number in the name is
        // taken from the record. The base "raw" is filled up to four characters.
        const QByteArray wave = "rawx_1_" + QByteArray::number(Puls::series(a)->SeriesCount) + "_1_1";
        EXPECT_TRUE(lines("raw.itx").contains("X Rename YELMwave0, " + wave));
        // The test applies the load line's flags to the data file's bytes.
        const QString got = Python(
            "import re, numpy\n"
            "l = '" + QString::fromLatin1(load).replace("'", "\\'") + "'\n"
            "t = re.search(r'/T=\\{(\\d+),', l).group(1)\n"
            "y = float(re.search(r'/Y=\\{0,([^}]*)\\}', l).group(1))\n"
            "u = int(re.search(r'/U=(\\d+)', l).group(1))\n"
            "s = int(re.search(r'/S=(\\d+)', l).group(1))\n"
            "dt = {'16': '<i2', '32': '<i4', '2': '<f4', '4': '<f8'}[t]\n"
            "d = numpy.fromfile('" + dir.filePath("cell1.dat") + "', dtype=dt, count=u, offset=s) * y\n"
            "print(' '.join('%.4f' % v for v in d))");
        QStringList want;
        for (int i = 0; i < 7; ++i) {
            const double v = double(Sample(0, 1, i));
            // What integer storage leaves of a sample: with a factor of 1e-3, -0.4 is stored as
            // -400 and comes back as -0.4; with a factor of 1 the seven samples, -0.4 to -0.394,
            // all round to 0.
            const double stored = c.format == 0 ? std::round(v / c.factor) * c.factor : v;
            want << QString::number(stored, 'f', 4);
        }
        EXPECT_EQ(got.toStdString(), want.join(' ').toStdString());
    }
}

TEST_F(IgorExportFile, GraphsGroupByUnitAndEscapeTheSeriesTexts)
{
    TreeNode a = series(1, {5, 5}, 0.001, kT0);
    // The comment has quotes, a tab and a line feed, and the user name a quote and a semicolon.
    // Unescaped, these would end the quoted text or the line, and the rest would be read as
    // commands.
    std::snprintf(Puls::series(a)->Comment, sizeof Puls::series(a)->Comment, "he said \"hi\";\tKill\nX Quit");
    std::snprintf(Puls::series(a)->UserName, sizeof Puls::series(a)->UserName, "u\";Quit");
    Settings::Values& v = Settings::values();
    v.igorMode = 2;
    v.igorGraph = true;
    v.overlayTraces = true;
    ASSERT_TRUE(exportTo(Tree::childNode(a, 1), "g.itx")) << g_errors.join('|').toStdString();
    const QList<QByteArray> l = lines("g.itx");
    int displays = 0;
    for (const QByteArray& line : l) {
        displays += line.startsWith("X Display ");
        // Every quote inside a command's string is escaped: the unescaped ones pair up.
        if (line.startsWith("X ")) {
            // A quote counts as closing or opening when no backslash stands before it. An odd
            // number would mean that a text runs on past its command.
            int quotes = 0;
            for (int i = 0; i < line.size(); ++i)
                quotes += line[i] == '"' && (i == 0 || line[i - 1] != '\\');
            EXPECT_EQ(quotes % 2, 0) << line.toStdString();
        }
    }
    // One window for both traces: the first has the unit A and the second V, so the second is
    // appended to the same graph on the right axis.
    EXPECT_EQ(displays, 1);
    const QByteArray s = QByteArray::number(Puls::series(a)->SeriesCount);
    const QByteArray w2 = "gxxx_1_" + s + "_1_2", g = "gxxx_1_" + s + "_1g";
    EXPECT_TRUE(l.contains("X AppendToGraph/W=" + g + "/R " + w2)) << itx("g.itx").left(3000).toStdString();
    const int at = l.indexOf("X AppendToGraph/W=" + g + "/R " + w2);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(l[at + 1].startsWith("X SetAxis right, "));
    EXPECT_TRUE(l.contains("X TextBox/N=" + g + "L2/F=0/A=LT/Y=12 \"he said \\\"hi\\\";\\tKill\\lX Quit\""));
    // The note joins trace label, comment and user name with \r, each of them escaped.
    EXPECT_TRUE(l.contains("X Note " + w2 + ", \"Vmon\\rhe said \\\"hi\\\";\\tKill\\lX Quit\\ru\\\";Quit\""));
}

// Trace 2 of the sweep plotted against trace 1: both become waves with a graph each, and the
// pair graph shows one against the other; window names never coincide.
TEST_F(IgorExportFile, ParametricPairGivesThreeGraphs)
{
    TreeNode a = series(1, {6, 6}, 0.001, kT0);
    TreeNode sw = Tree::childNode(a, 1);
    TraceRec* x = Puls::trace(Tree::childNode(sw, 1));
    TraceRec* y = Puls::trace(Tree::childNode(sw, 2));
    x->Abscissa = y->Abscissa = 0;
    x->XTraceId = 0;
    y->XTraceId = x->TraceCount;
    Settings::Values& v = Settings::values();
    v.igorMode = 2;
    // The base "p" is filled up to "pxxx"; trace and window names below are built on this stem.
    const QByteArray n = "pxxx_1_" + QByteArray::number(Puls::series(a)->SeriesCount) + "_1_";
    const QByteArray xw = n + "1", yw = n + "2";
    struct Case {
        bool graph;
        TreeNode node;   // the trace level and the sweep level
    } cases[] = {{true, Tree::childNode(sw, 2)}, {true, sw}, {false, Tree::childNode(sw, 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        SCOPED_TRACE(c.node == sw);
        v.igorGraph = c.graph;
        ASSERT_TRUE(exportTo(c.node, "p.itx")) << g_errors.join('|').toStdString();
        const QList<QByteArray> l = lines("p.itx");
        const auto waves = ReadItx(itx("p.itx"));
        // Two waves even when the Y trace alone is exported: the X trace has to come along, or the
        // pair graph would refer to a wave that does not exist.
        ASSERT_EQ(waves.size(), 2u) << itx("p.itx").toStdString();
        ASSERT_TRUE(waves.count(xw.toStdString()) && waves.count(yw.toStdString()));
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(waves.at(xw.toStdString()).values.at(size_t(i)), Sample(0, 1, i), 1e-9) << i;
            EXPECT_NEAR(waves.at(yw.toStdString()).values.at(size_t(i)), Sample(0, 2, i), 1e-9) << i;
        }
        std::set<QByteArray> windows;
        int displays = 0;
        for (const QByteArray& line : l) {
            displays += line.startsWith("X Display ");
            if (line.startsWith("X DoWindow/C ")) {
                // Window names are gathered as they come, so a name used a second time is reported
                // with its line.
                EXPECT_FALSE(windows.count(line.mid(13))) << line.toStdString();
                windows.insert(line.mid(13));
            }
        }
        // One graph for each wave and one for the pair; with graphs off the waves are still
        // written but no window is.
        EXPECT_EQ(displays, c.graph ? 3 : 0);
        EXPECT_EQ(l.contains("X AppendToGraph " + yw + " vs " + xw), c.graph) << itx("p.itx").toStdString();
        if (!c.graph)
            continue;
        EXPECT_TRUE(windows.count(xw + "g") && windows.count(yw + "g"));
        const int pair = l.indexOf("X AppendToGraph " + yw + " vs " + xw);
        // The lines around the append command fix its order: the pair's label stands before it and
        // the style of the curve after it, since a style can be set only for a wave already in the
        // graph.
        EXPECT_TRUE(l[pair - 1].endsWith("Label/F=0/A=LT/Y=0 \"" + yw + " vs " + xw + "\"")) << l[pair - 1].toStdString();
        EXPECT_TRUE(l[pair + 1].startsWith("X ModifyGraph mode(" + yw + ")")) << l[pair + 1].toStdString();
    }
}

TEST_F(IgorExportFile, FullSweepPagesBecomeWavesOfTheirOwn)
{
    const int points = 1000;
    TreeNode a = series(1, {points}, 0.001, kT0);
    Settings::Values& v = Settings::values();
    v.fixedXWidth = true;   // pages of a tenth of the sweep
    v.fixedXmin = 0;
    v.fixedXmax = 0.1;
    v.maxSamplePoints = 99;
    v.igorMode = 2;
    Export::SetFullSweep(true);
    ASSERT_TRUE(exportTo(Tree::childNode(a, 1), "pages.itx")) << g_errors.join('|').toStdString();
    const auto pages = ReadItx(itx("pages.itx"));
    const std::string number = "_1_" + std::to_string(Puls::series(a)->SeriesCount) + "_1_1";
    // Page waves have the trace's name with a p and the page number, counted from 1.
    const std::string stem = "pages" + number + "p";
    ASSERT_TRUE(pages.count(stem + "1"));
    ASSERT_TRUE(pages.count(stem + "2"));
    size_t total = 0;
    for (const auto& p : pages)
        total += p.second.values.size();
    // The sum over the pages has to reach the number of samples in the trace; the test leaves open
    // whether neighbouring pages share a sample at their border.
    EXPECT_GE(total, size_t(points));

    v.igorOneGraph = false;
    Export::SetFullSweep(false);
}

TEST_F(IgorExportFile, OneGraphPerFullSweepIsOneBinaryWaveAndOneGraph)
{
    const int points = 1000;
    TreeNode a = series(1, {points}, 0.001, kT0);
    Settings::Values& v = Settings::values();
    v.igorMode = 1;
    // With this setting the full sweep is not split into page waves, so there is one load command,
    // one window and no command that sets the bottom axis to a page.
    v.igorOneGraph = true;
    v.igorGraph = true;
    Export::SetFullSweep(true);
    ASSERT_TRUE(exportTo(Tree::childNode(a, 1), "one.itx")) << g_errors.join('|').toStdString();
    Export::SetFullSweep(false);
    const QByteArray text = itx("one.itx");
    EXPECT_EQ(text.count("X LoadWave"), 1) << text.toStdString();
    EXPECT_EQ(text.count("X Display "), 1);
    EXPECT_FALSE(text.contains("SetAxis bottom"));
    // The folder keeps the file's name, "one", while the wave inside it has the base filled up to
    // "onex".
    const QString got = Python("import igor.binarywave as b\n"
                               "import numpy\n"
                               "w = b.load('" + dir.filePath("one_Waves/onex_1_") + QString::number(Puls::series(a)->SeriesCount)
                               + "_1_1.ibw')['wave']\n"
                               "e = numpy.array([0.001 * (100 + i) - 0.5 for i in range(1000)], dtype=numpy.float32)\n"
                               "print(w['wave_header']['npnts'], bool((w['wData'] == e).all()))");
    // Binary waves keep the floats bit for bit, so the comparison is for equality and not within a
    // tolerance.
    EXPECT_EQ(got.toStdString(), "1000 True");
}

} // namespace

// A file name typed without ".itx" gets it (Igor opens a text file by its kind), and the waves
// folder is declared in this machine's form whatever system Igor is said to run on.
TEST_F(IgorExportFile, ANameTypedWithoutItsExtensionGetsItAndTheWavesFolderKeepsThisMachinesForm)
{
    TreeNode a = series(1, {6, 4}, 0.002, kT0);
    Settings::values().igorMode = 1;
    // In "run 1.5" the part after the point is not the export's extension, so ".itx" is still
    // added; "done.ITX" shows that capitals are accepted and the name stays as typed.
    const struct {
        const char* typed;
        const char* written;
        int igorOS;
    } cases[] = {{"typed", "typed.itx", 1}, {"run 1.5", "run 1.5.itx", 0}, {"done.ITX", "done.ITX", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Settings::values().igorOS = uint8_t(c.igorOS);
        ASSERT_TRUE(exportTo(a, c.typed)) << g_errors.join('|').toStdString();
        EXPECT_TRUE(QFile::exists(dir.filePath(c.written)));
        if (QByteArray(c.typed) != c.written) {
            EXPECT_FALSE(QFile::exists(dir.filePath(c.typed)));
        }
        // Cuts at the last point only: "run 1.5.itx" gives "run 1.5" and the folder "run
        // 1.5_Waves".
        const QString base = QFileInfo(QString(c.written)).completeBaseName();
        // The declared path ends with a slash and has the same form for both values of igorOS.
        const QByteArray folder = dir.filePath(base + "_Waves").toLocal8Bit() + "/";
        bool declared = false;
        for (const QByteArray& l : lines(c.written))
            declared = declared || (l.startsWith("X NewPath /O/M=\"Select Data File Folder:\" ") && l.endsWith(" \"" + folder + "\""));
        EXPECT_TRUE(declared) << itx(c.written).left(300).toStdString();
    }
}
