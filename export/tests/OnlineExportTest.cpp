// Parametric curves and the online-analysis export on the analysis store of a small recording:
// the arrays of the parametric functions, the ranges and curves of a parametric graph after
// each analysed sweep, and the analysis written as an ASCII table, Igor text waves and MAT
// matrices that the test reads back (scipy for the matrices).
#include "acquisition/tests/AnalysisKit.h"

#include "export/ExportUtil.h"
#include "export/IgorExport.h"
#include "export/MatExport.h"
#include "export/MatFile.h"
#include "export/OnlineExport.h"
#include "export/ParametricPlot.h"

#include "analysis/measure/Spectrum.h"

#include "app/CoreProgram.h"
#include "graphics/GraphType.h"
#include "graphics/TraceColor.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"

#include <QtCore/QFile>
#include <QtCore/QMetaEnum>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <array>
#include <set>

using namespace AnalysisTest;

namespace {

QStringList g_onlineErrors;

void OnlineSink(CoreProgram::LogKind kind, const QString& line)
{
    if (kind != CoreProgram::LogKind::Plain)
        g_onlineErrors << line;
}

std::vector<std::array<double, 4>>& ranges()
{
    static std::vector<std::array<double, 4>> r;
    return r;
}

int g_object;

TEST(ParametricArrays, TransformsOfOneTrace)
{
    const float y[] = {0.0f, 1.0f, 3.0f, -2.0f};
    struct Row {
        int code;
        std::vector<float> want;
    } rows[] = {
        {39, {0, 1, 3, -2}},
        {41, {INFINITY, 1, 1.0f / 3, -0.5f}},
        // Running trapezoids with dt 0.5: one value less than the points.
        {40, {0.25f, 1.25f, 1.5f}},
        {42, {4, 0.8f, 1 / 1.5f}},
        {70, {2, 4, -10}},
        {43, {ParametricPlot::kLnOfZero, 0, std::log(3.0f), std::log(2.0f)}},
        {45, {ParametricPlot::kLogOfZero, 0, std::log10(3.0f), std::log10(2.0f)}},
        {46, {std::log10(0.25f), std::log10(1.25f), std::log10(1.5f)}},
    };
    for (const Row& r : rows) {
        float out[8] = {};
        int32_t n = -1;
        ASSERT_TRUE(ParametricPlot::Transform(r.code, y, 4, 0.5, 0, 0, out, n)) << r.code;
        ASSERT_EQ(n, int32_t(r.want.size())) << r.code;
        for (int32_t k = 0; k < n; ++k)
            EXPECT_FLOAT_EQ(out[k], r.want[size_t(k)]) << r.code << " at " << k;
    }
    // ln and log of a zero integral.
    const float zeros[] = {0, 0, 0};
    float out[4];
    int32_t n = 0;
    ASSERT_TRUE(ParametricPlot::Transform(44, zeros, 3, 1.0, 0, 0, out, n));
    EXPECT_EQ(n, 2);
    EXPECT_FLOAT_EQ(out[0], -73.682724f);
    ASSERT_TRUE(ParametricPlot::Transform(46, zeros, 3, 1.0, 0, 0, out, n));
    EXPECT_FLOAT_EQ(out[1], -32.0f);
}

TEST(ParametricArrays, HistogramBinsKeepTheirLargestHalfRange)
{
    CoreProgram::setLogSink(&OnlineSink);
    g_onlineErrors.clear();
    ParametricPlot::ClearBuffers();
    const double h = ParametricPlot::HistogramHalfRange(2, 1, 10.0);
    EXPECT_EQ(h, 10.0);
    float bins[ParametricPlot::kMaxBins + 8];
    int32_t n = 0;
    ASSERT_TRUE(ParametricPlot::Transform(51, nullptr, 0, 1e-4, 20, h, bins, n));
    ASSERT_EQ(n, 20);
    for (int k = 0; k < 20; ++k)
        EXPECT_FLOAT_EQ(bins[k], float(k - 10)) << k;
    const float samples[] = {-10.0f, -9.5f, 0.2f, 0.7f, 9.99f, 10.0f, -11.0f};
    ASSERT_TRUE(ParametricPlot::Transform(50, samples, 7, 1e-4, 20, h, bins, n));
    ASSERT_EQ(n, 20);
    EXPECT_EQ(bins[0], 2.0f);    // -10 and -9.5
    EXPECT_EQ(bins[10], 2.0f);   // 0.2 and 0.7
    EXPECT_EQ(bins[19], 1.0f);   // 9.99; 10 and -11 lie outside
    // A later trace of a smaller range keeps the half range; another curve has its own.
    EXPECT_EQ(ParametricPlot::HistogramHalfRange(2, 1, 5.0), 10.0);
    EXPECT_EQ(ParametricPlot::HistogramHalfRange(2, 2, 5.0), 5.0);
    // The work area holds 1024 counts: more bins are refused with a notebook line.
    EXPECT_FALSE(ParametricPlot::Transform(50, samples, 7, 1e-4, 1025, h, bins, n));
    EXPECT_FALSE(ParametricPlot::Transform(51, nullptr, 0, 1e-4, 1025, h, bins, n));
    ASSERT_EQ(g_onlineErrors.size(), 2);
    EXPECT_TRUE(g_onlineErrors.first().contains("1024")) << g_onlineErrors.first().toStdString();
    EXPECT_FALSE(ParametricPlot::Transform(50, samples, 0, 1e-4, 20, h, bins, n));
    CoreProgram::setLogSink(nullptr);
    ParametricPlot::ClearBuffers();
}

// ---------------------------------------------------------------- on the analysis store

class AnalysisExport : public AnalysisFixture {
public:
    void SetUp() override
    {
        AnalysisFixture::SetUp();
        CoreProgram::setLogSink(&OnlineSink);
        g_onlineErrors.clear();
        ranges().clear();
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 4096;
        v.exportOnline = 1;
        // Earlier tests of the same process may have left another export target.
        v.exportTarget = ExportUtil::kAscii;
        v.asciiHeaders = false;
        v.igorGraph = true;
        v.igorLayout = false;
        ParametricPlot::ClearBuffers();
        OnlineExport::ArmNoDataMessage();
        auto& l = AnalysisStore::links();
        l.graphObject = [](int) -> void* { return &g_object; };
        l.setRange = [](void*, double a, double b, double c, double d) { ranges().push_back({a, b, c, d}); };
        // The drawing of this test: ranges only, no graph object to receive curves.
        l.traceGraphUpdate = [](int g) { ParametricPlot::UpdateGraphRange(g, true); };
        ExportUtil::ResetState();
    }
    void TearDown() override
    {
        ParametricPlot::ClearBuffers();
        ExportUtil::ResetState();
        CoreProgram::setLogSink(nullptr);
        AnalysisFixture::TearDown();
    }
    Onl::MethodGraph& graph(int g) { return Onl::methodRec(method)->graphs[g]; }
    Onl::MethodGraph& plot(int g, int curve, int16_t x, int16_t y)
    {
        Onl::MethodGraph& m = graph(g);
        m.enabled = true;
        m.overlay = false;
        m.entries[curve].active = true;
        m.entries[curve].xFunction = x;
        m.entries[curve].yFunction = y;
        m.x.autoRange = m.y.autoRange = true;
        std::snprintf(m.header, sizeof m.header, "G%d", g + 1);
        return m;
    }
    void analyse(int n, bool first = false)
    {
        Puls::sweep(sweep)->SweepCount = n;
        AnalysisStore::AnalyseSweepFinal(sweep, first, false);
    }
    // The export file the writers append to.
    void open(const char* name)
    {
        ExportUtil::State& s = ExportUtil::state();
        path = dir.filePath(name);
        s.path = path.toLocal8Bit();
        s.baseName = QFileInfo(path).completeBaseName().toLocal8Bit();
        s.ok = true;
        IgorExport::names() = IgorExport::Names();
        IgorExport::ClearNames();
        ASSERT_TRUE(ExportUtil::OpenFile());
    }
    QList<QByteArray> close()
    {
        ExportUtil::CloseFile(true);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QList<QByteArray> l = f.readAll().split('\n');
        for (QByteArray& s : l)
            if (s.endsWith('\r'))
                s.chop(1);
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }
    void rampSegment() { segRec(Tree::childNode(ch, 2))->segClass = Ramp; }

    QTemporaryDir dir;
    QString path;
};

TEST_F(AnalysisExport, TraceAgainstStimulusOfARampLinesUpThePoints)
{
    rampSegment();
    TreeNode stimulus = function(25);
    TreeNode traceFn = function(39);
    plot(0, 0, 1, 2);
    for (bool rampsOnly : {false, true}) {
        SCOPED_TRACE(rampsOnly);
        Onl::functionRec(stimulus)->noFit = rampsOnly;
        Onl::functionRec(traceFn)->noFit = rampsOnly;
        ASSERT_TRUE(ParametricPlot::IsParametricGraph(graph(0)));
        AnalysisStore::FreeGraphStores();
        analyse(1, true);
        ASSERT_EQ(AnalysisStore::Graph(0).last, 0);
        ParametricPlot::Pair p;
        ASSERT_TRUE(ParametricPlot::ComputePair(0, 0, 0, p));
        // Segment 2 (points 10..89) is the ramp from 0 to 0.5; the trace's points of it beside it.
        ASSERT_EQ(p.count, 80);
        for (int32_t k = 0; k < p.count; ++k) {
            EXPECT_NEAR(p.X(k), 0.5 * k / 80.0, 1e-6) << k;
            EXPECT_EQ(float(p.Y(k)), samples[size_t(10 + k)]) << k;
        }
    }
}

TEST_F(AnalysisExport, RangesFollowTheCurvesWithIncludeZeroAndFixedLimits)
{
    TreeNode time = function(47);
    function(39);
    Onl::MethodGraph& m = plot(0, 0, 1, 2);
    m.x.inclZero = true;
    analyse(1, true);
    ASSERT_FALSE(ranges().empty());
    // Time of points 10..89: 0.5 + 0.002 + (10..89) x 1e-4 are all positive; the axis starts at 0.
    const AnalysisStore::GraphRecord& r = AnalysisStore::Graph(0);
    EXPECT_EQ(r.xMin, 0.0);
    EXPECT_NEAR(r.xMax, 0.5 + 0.002 + 89e-4, 1e-6);   // as a float
    EXPECT_EQ(r.yMin, *std::min_element(samples.begin() + 10, samples.begin() + 90));
    EXPECT_EQ(r.yMax, *std::max_element(samples.begin() + 10, samples.begin() + 90));
    EXPECT_EQ(m.x.curMin, 0.0);
    // Fixed limits replace the range once they differ from it.
    m.x.autoRange = false;
    m.x.min = -1;
    m.x.max = 2;
    ranges().clear();
    analyse(2);
    ASSERT_EQ(ranges().size(), 1u);
    EXPECT_EQ(ranges().back()[0], -1.0);
    EXPECT_EQ(ranges().back()[2], 2.0);
    (void)time;
}

// Trace against time of segment 2 (80 points): long recorded sweeps are averaged in blocks of
// a power of two so that about 1200 points of the sweep remain.
TEST_F(AnalysisExport, LongRecordedTracesAreAveragedInBlocks)
{
    function(47);
    function(39);
    plot(0, 0, 1, 2);
    const double dt = interval();
    struct Case {
        bool setting;
        uint8_t abscissa;   // 1: a recorded trace
        double sweepPoints;
        int32_t block;
    } cases[] = {
        {true, 1, 4800, 4},    // 4800 -> 2400 -> 1200
        {true, 1, 1200, 1},
        {true, 1, 1201, 2},
        {false, 1, 4800, 1},
        {true, 0, 4800, 1},    // a computed trace keeps its points
        {true, 1, 1e7, 32},    // blocks of 8192 would leave no point of 80: two remain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sweepPoints);
        SCOPED_TRACE(c.abscissa);
        Settings::values().compressVectors = c.setting;
        Puls::trace(trace)->Abscissa = c.abscissa;
        Puls::series(series)->SeriesParam = c.sweepPoints * dt;
        AnalysisStore::FreeGraphStores();
        analyse(1, true);
        ParametricPlot::Pair p;
        ASSERT_TRUE(ParametricPlot::ComputePair(0, 0, 0, p));
        ASSERT_EQ(p.count, 80 / c.block);
        for (int32_t k = 0; k < p.count; ++k) {
            double t = 0, y = 0;
            for (int32_t j = 0; j < c.block; ++j) {
                const int32_t i = 10 + k * c.block + j;
                t += float(0.5 + 0.002 + i * dt);
                y += samples[size_t(i)];
            }
            EXPECT_NEAR(p.X(k), t / c.block, 1e-6) << k;
            EXPECT_NEAR(p.Y(k), y / c.block, 1e-6) << k;
        }
    }
}

// A trace whose samples are not in memory is loaded from the data file, except while its sweep
// is being recorded: then it is not in the file yet.
TEST_F(AnalysisExport, TheSweepBeingRecordedIsNotLoaded)
{
    function(47);
    function(39);
    plot(0, 0, 1, 2);
    Puls::TraceRec* t = Puls::trace(trace);
    t->DataFormat = 2;
    t->DataFactor = t->ScaleFactor = 1.0;
    t->BufferBytes = 400;
    Settings::values().maxFileBytes = int64_t(1) << 40;
    ASSERT_TRUE(PulsTree::StoreTrace(trace, false));
    analyse(1, true);
    t->SampleBuffer = nullptr;
    t->BufferBytes = 0;
    t->LoadedPoints = 0;
    static bool acquiring = false;
    PulsTree::links().acquiring = [] { return acquiring; };
    struct Case {
        bool acquiring, laterSweep, computed;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acquiring);
        SCOPED_TRACE(c.laterSweep);
        acquiring = c.acquiring;
        if (c.laterSweep)
            PulsTree::NewSweep(series, 0);
        ParametricPlot::Pair p;
        ASSERT_EQ(ParametricPlot::ComputePair(0, 0, 0, p), c.computed);
        // The trace is put back as it was: not in memory.
        EXPECT_EQ(t->SampleBuffer, nullptr);
        EXPECT_EQ(t->LoadedPoints, 0);
        if (!c.computed)
            continue;
        ASSERT_EQ(p.count, 80);
        for (int32_t k = 0; k < 80; k += 7)
            EXPECT_EQ(float(p.Y(k)), samples[size_t(10 + k)]) << k;
    }
    PulsTree::links().acquiring = nullptr;
}

// A recorded trace keeps pointing at the recording's buffer, which every later sweep fills
// again: the curve of an earlier sweep comes from the data file, not from what the buffer
// holds now; the latest sweep's curve is the buffer's.
TEST_F(AnalysisExport, AnEarlierSweepsCurveComesFromTheFileNotTheRefilledBuffer)
{
    function(47);
    function(39);
    plot(0, 0, 1, 2);
    Puls::TraceRec* t = Puls::trace(trace);
    t->DataFormat = 2;
    t->DataFactor = t->ScaleFactor = 1.0;
    t->BufferBytes = 400;
    Settings::values().maxFileBytes = int64_t(1) << 40;
    ASSERT_TRUE(PulsTree::StoreTrace(trace, false));
    analyse(1, true);
    // The next sweep's samples in the same buffer.
    std::vector<float> refilled(samples.size());
    for (size_t i = 0; i < refilled.size(); ++i)
        refilled[i] = 3.0f - samples[i];
    t->SampleBuffer = refilled.data();
    struct Case {
        bool laterSweep;
        const std::vector<float>* expected;
    } cases[] = {{false, &refilled}, {true, &samples}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.laterSweep);
        if (c.laterSweep)
            PulsTree::NewSweep(series, 0);
        ParametricPlot::Pair p;
        ASSERT_TRUE(ParametricPlot::ComputePair(0, 0, 0, p));
        ASSERT_EQ(p.count, 80);
        for (int32_t k = 0; k < 80; ++k)
            ASSERT_EQ(float(p.Y(k)), (*c.expected)[size_t(10 + k)]) << k;
        // The trace is put back as it was.
        EXPECT_EQ(t->SampleBuffer, refilled.data());
    }
}

// Graphs 1 and 2 plot a constant against the sweep count; graph 1 stops after 3 sweeps.
TEST_F(AnalysisExport, AsciiTableOfGraphsOfUnequalLengthLeavesTheShorterBlank)
{
    function(0);
    function(28, 1, 1, 2.5);
    plot(0, 0, 1, 2);
    plot(1, 0, 1, 2);
    Onl::MethodGraph& overlay = plot(2, 0, 1, 2);
    overlay.overlay = true;
    for (int n = 1; n <= 5; ++n) {
        graph(0).enabled = n <= 3;
        analyse(n, n == 1);
    }
    graph(0).enabled = true;
    ASSERT_EQ(AnalysisStore::Graph(0).max, 2);
    ASSERT_EQ(AnalysisStore::Graph(1).max, 4);
    open("table.asc");
    ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
    const QList<QByteArray> l = close();
    ASSERT_EQ(l.size(), 5) << l.join('|').toStdString();
    for (int row = 0; row < 5; ++row) {
        const QList<QByteArray> f = l[row].split(',');
        ASSERT_EQ(f.size(), 5) << l[row].toStdString();   // row, and X and Y of two graphs (no overlay graph)
        EXPECT_EQ(f[0].trimmed().toInt(), row);
        EXPECT_EQ(f[3].trimmed().toDouble(), row + 1.0);
        EXPECT_EQ(f[4].trimmed().toDouble(), 2.5);
        if (row < 3) {
            EXPECT_EQ(f[1].trimmed().toDouble(), row + 1.0);
        } else {
            EXPECT_EQ(f[1], QByteArray(17, ' ')) << row;
            EXPECT_TRUE(f[2].trimmed().isEmpty()) << row;
        }
    }
    // The overlay graph only at scope 2, alone.
    open("overlay.asc");
    ASSERT_TRUE(OnlineExport::ExportAnalysis(nullptr, 2));
    const QList<QByteArray> o = close();
    ASSERT_EQ(o.size(), 5);
    EXPECT_EQ(o[0].split(',').size(), 3);
}

TEST_F(AnalysisExport, MatMatrixOfTwoCurvesHasTheirSweepsAsRows)
{
    function(0);
    function(28, 1, 1, 2.5);
    function(28, 1, 1, -1.0);
    plot(0, 0, 1, 2);
    plot(0, 1, 1, 3);
    for (int n = 1; n <= 10; ++n)
        analyse(n, n == 1);
    Settings::values().exportTarget = ExportUtil::kMatlab;
    ExportUtil::state().baseName = "exp";
    const QString mat = dir.filePath("exp.mat");
    ASSERT_TRUE(MatFile::Open(mat.toLocal8Bit().constData()));
    ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
    ASSERT_TRUE(MatFile::Close(true));
    QProcess py;
    py.setProcessChannelMode(QProcess::MergedChannels);
    py.start("/usr/bin/python3", {"-c", "import scipy.io\nm = scipy.io.loadmat('" + mat + "')\n"
                                        "k = [k for k in m if not k.startswith('__')]\nprint(k, m[k[0]].shape)\n"
                                        "print(' '.join('%g' % v for v in m[k[0]][:, 0]), '/', ' '.join('%g' % v for v in m[k[0]][0]))"});
    py.waitForFinished(60000);
    const QString out = QString::fromLocal8Bit(py.readAll()).trimmed();
    const QString name = QString("exp_%1_%2_Online1").arg(Puls::group(Tree::parentNode(series))->GroupCount)
                             .arg(Puls::series(series)->SeriesCount);
    EXPECT_EQ(out.toStdString(), QString("['%1'] (10, 4)\n1 2 3 4 5 6 7 8 9 10 / 1 2.5 1 -1").arg(name).toStdString());
}

TEST_F(AnalysisExport, IgorWavesWithAndWithoutGraphCommands)
{
    function(0);
    function(28, 1, 1, 2.5);
    Onl::MethodGraph& m = plot(0, 0, 1, 2);
    std::snprintf(Onl::functionRec(AnalysisStore::MethodFunction(2))->unit, 8, "mV");
    m.x.autoRange = false;
    m.x.min = 0;
    m.x.max = 4;
    m.y.showGrid = true;
    for (int n = 1; n <= 3; ++n)
        analyse(n, n == 1);
    Settings::values().exportTarget = ExportUtil::kIgor;
    for (bool graphs : {true, false}) {
        SCOPED_TRACE(graphs);
        Settings::values().igorGraph = graphs;
        open("waves.itx");
        ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
        const QList<QByteArray> l = close();
        const std::string text = l.join('\n').toStdString();
        const QByteArray s = "_" + QByteArray::number(Puls::group(Tree::parentNode(series))->GroupCount) + "_"
                             + QByteArray::number(Puls::series(series)->SeriesCount);
        // Functions added as the editor adds them carry no name of their own: their waves
        // and titles go by the names of their kinds.
        const QByteArray x = "waves" + s + "_1_1_Sweep_Count_X";
        const int at = l.indexOf("WAVES " + x);
        ASSERT_GE(at, 0) << text;
        EXPECT_EQ(l[at + 1], "BEGIN");
        EXPECT_EQ(l[at + 2].trimmed().toDouble(), 1.0);
        EXPECT_EQ(l[at + 4].trimmed().toDouble(), 3.0);
        EXPECT_EQ(l[at + 5], "END");
        EXPECT_TRUE(l[at + 6].startsWith("X SetScale d 0,0,\"")) << l[at + 6].toStdString();
        const bool display = text.find("X Display ") != std::string::npos;
        EXPECT_EQ(display, graphs) << text;
        EXPECT_EQ(text.find("X AppendToGraph ") != std::string::npos, graphs);
        EXPECT_EQ(text.find("X SetAxis bottom ") != std::string::npos, graphs);
        EXPECT_EQ(text.find("X ModifyGraph grid(left)=2") != std::string::npos, graphs);
        if (graphs) {
            EXPECT_NE(text.find("X DoWindow/C waves" + s.toStdString() + "_Online1"), std::string::npos) << text;
            EXPECT_NE(text.find("mV"), std::string::npos);
            EXPECT_NE(text.find("/Y=0 \"Constant vs Sweep Count\""), std::string::npos) << text;
        }
    }
    Settings::values().exportTarget = ExportUtil::kAscii;
    Settings::values().asciiHeaders = true;
    open("titles.asc");
    ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
    const QList<QByteArray> a = close();
    const auto titles = std::find_if(a.begin(), a.end(), [](const QByteArray& l) { return l.startsWith("\"Index\""); });
    ASSERT_NE(titles, a.end()) << a.join('\n').toStdString();
    EXPECT_TRUE(titles->contains("\"Sweep Count") && titles->contains("\"Constant[mV]")) << titles->toStdString();
}

TEST_F(AnalysisExport, NoAnalysisDataLineOncePerCommand)
{
    function(0);
    function(28, 1, 1, 2.5);
    plot(0, 0, 1, 2);
    analyse(1, true);
    // A stored graph without overlay: nothing to export for all series, said once.
    EXPECT_FALSE(OnlineExport::HasAnalysis(nullptr, 2));
    EXPECT_FALSE(OnlineExport::HasAnalysis(nullptr, 2));
    EXPECT_EQ(g_onlineErrors.count(" ## No analysis data to export ## "), 1) << g_onlineErrors.join('|').toStdString();
    OnlineExport::ArmNoDataMessage();
    EXPECT_FALSE(OnlineExport::HasData(2));
    EXPECT_EQ(g_onlineErrors.count(" ## No analysis data to export ## "), 2);
    EXPECT_TRUE(OnlineExport::HasAnalysis(series, 1));
    Settings::values().exportOnline = 0;
    EXPECT_FALSE(OnlineExport::HasAnalysis(series, 1));
}

TEST_F(AnalysisExport, ParametricTableAndMatricesHoldEachCurvesOwnColumns)
{
    rampSegment();
    function(25);
    function(39);
    function(47);
    plot(0, 0, 1, 2);
    plot(1, 0, 3, 2);
    for (int n = 1; n <= 2; ++n)
        analyse(n, n == 1);
    ASSERT_EQ(AnalysisStore::Graph(0).max, 1);
    Settings::values().asciiHeaders = true;
    open("par.asc");
    ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
    const QList<QByteArray> l = close();
    // Two curves, each a title line and 1024 rows of its own four columns (2 sweeps x X, Y).
    int tables = 0;
    for (int k = 0; k < l.size(); ++k) {
        if (!l[k].startsWith("Parametric, "))
            continue;
        if (k + 1 < l.size() && l[k + 1].startsWith("\"Index\""))
            continue;   // the selection's title lines
        ++tables;
        ASSERT_LT(k + 1024, l.size());
        for (int row = 0; row < 1024; row += 97) {
            const QList<QByteArray> f = l[k + 1 + row].split(',');
            ASSERT_EQ(f.size(), 5) << row;
            EXPECT_EQ(f[0].trimmed().toInt(), row);
            EXPECT_EQ(f[1].trimmed().isEmpty(), row >= 80) << row;
        }
        EXPECT_FALSE(l[k + 1 + 1024].startsWith("   1024"));
    }
    EXPECT_EQ(tables, 2) << l.mid(0, 8).join('|').toStdString();

    // The matrices are declared with the columns written: 80 rows (the ramp's points), 4 columns.
    Settings::values().exportTarget = ExportUtil::kMatlab;
    ExportUtil::state().baseName = "par";
    const QString mat = dir.filePath("par.mat");
    ASSERT_TRUE(MatFile::Open(mat.toLocal8Bit().constData()));
    ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
    ASSERT_TRUE(MatFile::Close(true));
    // Each matrix says which series it holds.
    const QString of = QString("par_%1_%2_Online").arg(Puls::group(Tree::parentNode(series))->GroupCount)
                           .arg(Puls::series(series)->SeriesCount);
    QProcess py;
    py.setProcessChannelMode(QProcess::MergedChannels);
    py.start("/usr/bin/python3", {"-c", "import scipy.io, numpy\nm = scipy.io.loadmat('" + mat + "')\n"
                                        "print(sorted((k, m[k].shape) for k in m if not k.startswith('__')))\n"
                                        "print(int(numpy.isfinite(m['" + of + "1'][:, 0]).sum()))"});
    py.waitForFinished(60000);
    EXPECT_EQ(QString::fromLocal8Bit(py.readAll()).trimmed().toStdString(),
              ("[('" + of + "1', (100, 4)), ('" + of + "2', (100, 4))]\n80").toStdString());
}

// A spectrum graph keeps the references of its sweep like a trace graph, so its curve is computed
// from the analysed range and exported as the spectrum of those points.
TEST_F(AnalysisExport, SpectrumGraphStoresItsSweepAndExportsTheSpectrumOfTheRange)
{
    Settings::values().spectrumLogCompr = false;
    function(48);
    function(49);
    plot(0, 0, 1, 2);
    ASSERT_TRUE(AnalysisStore::IsTraceGraph(0));
    analyse(1, true);
    ASSERT_EQ(AnalysisStore::Graph(0).last, 0);
    for (bool yAxis : {false, true}) {
        AnalysisStore::FunctionDescriptor d{};
        TreeNode owner = nullptr;
        ASSERT_TRUE(AnalysisStore::StoredDescriptor(0, 0, 0, yAxis, d, owner));
        EXPECT_EQ(owner, sweep);
        EXPECT_EQ(d.traceNumber, 1);
        EXPECT_EQ(d.function, yAxis ? 2 : 1);
        EXPECT_EQ(d.rangeStart, 10);   // segment 2: points 10..89
        EXPECT_EQ(d.rangeCount, 80);
    }
    std::vector<double> f(2048), pw(2048);
    const int32_t n = Spectrum::LogFrequencies(f.data(), samples.data() + 10, 80, interval(), false);
    ASSERT_EQ(Spectrum::LogPower(pw.data(), samples.data() + 10, 80, interval(), false), n);
    ASSERT_GT(n, 1);
    ParametricPlot::Pair p;
    ASSERT_TRUE(ParametricPlot::ComputePair(0, 0, 0, p));
    EXPECT_TRUE(p.doubles);
    ASSERT_EQ(p.count, n);
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_EQ(p.X(k), f[size_t(k)]) << k;
        EXPECT_EQ(p.Y(k), pw[size_t(k)]) << k;
    }
    ASSERT_FALSE(ranges().empty());
    EXPECT_EQ(AnalysisStore::Graph(0).xMin, *std::min_element(f.begin(), f.begin() + n));
    EXPECT_EQ(AnalysisStore::Graph(0).yMax, *std::max_element(pw.begin(), pw.begin() + n));

    auto near = [](double got, double want) { return std::fabs(got - want) <= 1e-6 * std::max(1.0, std::fabs(want)); };
    Settings::values().asciiHeaders = true;
    open("spectrum.asc");
    ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
    QList<QByteArray> l = close();
    int at = -1;
    for (int k = 0; k < l.size() && at < 0; ++k)
        if (l[k].startsWith("Parametric, ") && !(k + 1 < l.size() && l[k + 1].startsWith("\"Index\"")))
            at = k;
    ASSERT_GE(at, 0) << l.join('\n').toStdString();
    ASSERT_LT(at + 1024, l.size());
    for (int32_t k = 0; k <= n; ++k) {
        const QList<QByteArray> c = l[at + 1 + k].split(',');
        ASSERT_EQ(c.size(), 3) << k;
        if (k == n) {
            EXPECT_TRUE(c[1].trimmed().isEmpty());
            break;
        }
        EXPECT_PRED2(near, c[1].trimmed().toDouble(), double(float(f[size_t(k)]))) << k;
        EXPECT_PRED2(near, c[2].trimmed().toDouble(), double(float(pw[size_t(k)]))) << k;
    }

    Settings::values().exportTarget = ExportUtil::kIgor;
    Settings::values().igorGraph = false;
    open("spectrum.itx");
    ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
    l = close();
    int waves = 0;
    for (int k = 0; k < l.size(); ++k) {
        if (!l[k].startsWith("WAVES ") || l[k + 1] != "BEGIN")
            continue;
        const std::vector<double>& want = waves++ == 0 ? f : pw;
        ASSERT_LT(k + 2 + n, l.size());
        for (int32_t i = 0; i < n; ++i)
            EXPECT_PRED2(near, l[k + 2 + i].trimmed().toDouble(), want[size_t(i)]) << i;
        EXPECT_EQ(l[k + 2 + n], "END");
    }
    EXPECT_EQ(waves, 2) << l.join('\n').toStdString();
    EXPECT_TRUE(g_onlineErrors.isEmpty()) << g_onlineErrors.join('\n').toStdString();
}

// A histogram graph likewise: the counts of the analysed points in bins of the trace's Y-range.
TEST_F(AnalysisExport, HistogramGraphStoresItsSweepAndCountsTheRange)
{
    Puls::trace(trace)->YRange = 4;
    function(50);
    function(51, 20);
    plot(0, 0, 2, 1);
    ASSERT_TRUE(AnalysisStore::IsTraceGraph(0));
    analyse(1, true);
    ASSERT_EQ(AnalysisStore::Graph(0).last, 0);
    ParametricPlot::Pair p;
    ASSERT_TRUE(ParametricPlot::ComputePair(0, 0, 0, p));
    ASSERT_EQ(p.count, 20);
    std::vector<int> counts(20, 0);
    for (int i = 10; i < 90; ++i)
        ++counts[size_t((double(samples[size_t(i)]) + 4) / 0.4)];
    for (int k = 0; k < 20; ++k) {
        EXPECT_NEAR(p.X(k), -4 + 0.4 * k, 1e-6) << k;
        EXPECT_EQ(p.Y(k), counts[size_t(k)]) << k;
    }
}

} // namespace

// The style line of each exported curve holds the colour the screen draws it in: every colour
// of the marker list, and the trace's colour where a curve takes it, each component of the
// colour table's 8 bits widened to 16 (255 -> 65535); the marker kind and size go with it.
TEST_F(AnalysisExport, IgorCurvesTakeTheColoursOfTheScreen)
{
    TraceColor::create(1.0);
    PulsTree::links().traceColor = [](int32_t slot) { return uint32_t(TraceColor::colorOf(slot).rgba()); };
    function(0);   // of the trace in slot 1
    function(28, 1, 1, 2.5);
    Onl::MethodGraph& m = plot(0, 0, 1, 2);
    for (int n = 1; n <= 3; ++n)
        analyse(n, n == 1);
    Settings::values().exportTarget = ExportUtil::kIgor;
    struct Case {
        int colour;        // the entry's marker colour
        bool sameColour;   // the curve takes its trace's colour
        int drawn;         // the table index the screen draws in
    };
    std::vector<Case> cases;
    for (int k = 0; k < 16; ++k)
        cases.push_back({36 + k, false, 36 + k});
    cases.push_back({40, true, 0});   // slot 1's colour
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        m.entries[0].markerColour = c.colour;
        m.entries[0].sameColour = c.sameColour;
        m.entries[0].yFunction = c.sameColour ? 1 : 2;
        m.entries[0].markerKind = 2;
        m.entries[0].markerSize = 7;
        m.entries[0].connect = false;
        ASSERT_EQ(OnlTree::entryColour(method, m, 0), c.drawn);
        open("colours.itx");
        ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
        const QList<QByteArray> l = close();
        QByteArray style;
        for (const QByteArray& line : l)
            if (line.startsWith("X ModifyGraph ") && line.contains("rgb("))
                style = line;
        const QRegularExpression rgb(R"(rgb\((\w+)\)=\((\d+),(\d+),(\d+)\)$)");
        const QRegularExpressionMatch got = rgb.match(QString::fromLatin1(style));
        ASSERT_TRUE(got.hasMatch()) << style.toStdString();
        const QColor want = TraceColor::colorOf(c.drawn);
        EXPECT_EQ(got.captured(2).toInt(), want.red() * 257);
        EXPECT_EQ(got.captured(3).toInt(), want.green() * 257);
        EXPECT_EQ(got.captured(4).toInt(), want.blue() * 257);
        const QString wave = got.captured(1);
        // Kind 2 draws a plus, marker 0 of the graph's own list, in dots without a line.
        EXPECT_TRUE(style.contains(QString("mode(%1)=3, marker(%1)=0,msize(%1)=7,").arg(wave).toLatin1()))
            << style.toStdString();
    }
    PulsTree::links().traceColor = nullptr;
    TraceColor::destroy();
}

// The marker of each exported curve is the shape the screen draws: every entry of the graphs'
// marker list, found by its name, gives the Igor marker of that outline (or the nearest one
// Igor has), in markers only (mode 3) or markers joined by lines (mode 4).
TEST_F(AnalysisExport, IgorCurvesTakeTheMarkersOfTheScreen)
{
    function(0);
    function(28, 1, 1, 2.5);
    Onl::MethodGraph& m = plot(0, 0, 1, 2);
    for (int n = 1; n <= 3; ++n)
        analyse(n, n == 1);
    Settings::values().exportTarget = ExportUtil::kIgor;
    // Igor's markers: 0 plus, 1 X, 2 asterisk, 5 square, 6 triangle up, 7 diamond, 8 circle,
    // 22 triangle down.
    const struct {
        const char* shape;
        int igor;
    } cases[] = {{"Dot", 8},           {"Plus", 0},          {"FatPlus", 0},         {"Star", 2},
                 {"Diamond", 7},       {"Cross", 1},         {"FatCross", 1},        {"Square", 5},
                 {"Circle", 8},        {"RhombusH", 7},      {"RhombusV", 7},        {"RhombusDown", 7},
                 {"RhombusUp", 7},     {"TriangleLeft", 6},  {"TriangleRight", 6},   {"TriangleUp", 6},
                 {"TriangleDown", 22}, {"SandBoxH", 1},      {"SandBoxV", 1},        {"SquarePlus", 5},
                 {"SquareCross", 5},   {"CirclePlus", 8},    {"CircleCross", 8},     {"HairCrossSquare", 5},
                 {"HairCrossCircle", 8}, {"HairCrossTiny", 0}, {"Pound", 0}};
    const QMetaEnum shapes = QMetaEnum::fromType<GraphType::Marker>();
    ASSERT_EQ(shapes.keyCount(), 28);
    std::set<int> seen;
    auto styleLine = [this] {
        open("markers.itx");
        EXPECT_TRUE(OnlineExport::ExportAnalysis(series, 1));
        QByteArray style;
        for (const QByteArray& line : close())
            if (line.startsWith("X ModifyGraph ") && line.contains("rgb("))
                style = line;
        return QString::fromLatin1(style);
    };
    const QRegularExpression styled(R"(^X ModifyGraph mode\((\w+)\)=(\d), marker\(\1\)=(\d+),msize\(\1\)=4,rgb\(\1\))");
    for (const auto& c : cases) {
        bool ok = false;
        const int kind = shapes.keyToValue(c.shape, &ok);
        ASSERT_TRUE(ok) << c.shape;
        seen.insert(kind);
        for (bool connect : {false, true}) {
            SCOPED_TRACE(std::string(c.shape) + (connect ? " joined" : " alone"));
            m.entries[0].markerKind = kind;
            m.entries[0].markerSize = 4;
            m.entries[0].connect = connect;
            const QString style = styleLine();
            const QRegularExpressionMatch got = styled.match(style);
            ASSERT_TRUE(got.hasMatch()) << style.toStdString();
            EXPECT_EQ(got.captured(2).toInt(), connect ? 4 : 3);
            EXPECT_EQ(got.captured(3).toInt(), c.igor);
        }
    }
    EXPECT_EQ(seen.size(), 27u) << "every shape but None";
    // No marker on a joined curve: the line alone, in the curve's colour.
    m.entries[0].markerKind = 0;
    m.entries[0].connect = true;
    EXPECT_TRUE(styleLine().startsWith("X ModifyGraph rgb(")) << styleLine().toStdString();
}

// Export files named as users name them: every wave, window, text box and matrix name is a
// legal name of its format (a letter first, then letters, digits and underscores, 31
// characters at most) and no two are alike. The MAT names are read back by scipy.
TEST_F(AnalysisExport, EveryNameIsLegalInItsFormatWhateverTheFileIsCalled)
{
    function(0);
    function(28, 1, 1, 2.5);
    function(28, 1, 1, -1.0);
    plot(0, 0, 1, 2);
    plot(0, 1, 1, 3);
    plot(1, 0, 1, 3);
    for (int n = 1; n <= 3; ++n)
        analyse(n, n == 1);
    const QRegularExpression legal("^[A-Za-z][A-Za-z0-9_]{0,30}$");
    const char* const files[] = {"2026-12-30_cell3", "cell 3 after wash", "Zelle_\xc3\xa4\xc3\xb6_2", "\xc3\x9c" "berlauf",
                                 "cell.3.v2", "_x", "0123456789012345678901234567890123456789"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        Settings::values().exportTarget = ExportUtil::kIgor;
        Settings::values().igorGraph = true;
        open((QString::fromUtf8(file) + ".itx").toUtf8().constData());
        ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
        const QList<QByteArray> l = close();
        // Waves and windows share the file's names; a text box is named within its window.
        std::vector<QString> names, boxes;
        const QRegularExpression named(R"(^(WAVES |X DoWindow/C |X TextBox/N=)([^ /]+))");
        for (const QByteArray& line : l) {
            const QRegularExpressionMatch m = named.match(QString::fromUtf8(line));
            if (m.hasMatch())
                (m.captured(1).contains("TextBox") ? boxes : names).push_back(m.captured(2));
        }
        ASSERT_EQ(names.size(), 3u * 2 + 2) << l.join('\n').toStdString();
        ASSERT_EQ(boxes.size(), 2u);
        for (const std::vector<QString>* v : {&names, &boxes})
            for (const QString& n : *v)
                EXPECT_TRUE(legal.match(n).hasMatch()) << n.toStdString();
        EXPECT_EQ(std::set<QString>(names.begin(), names.end()).size(), names.size()) << "names alike";
        // Each graph keeps its number at the end of its window's name.
        EXPECT_TRUE(names[2].endsWith("Online1") && names[7].endsWith("Online2")) << names[2].toStdString() << " " << names[7].toStdString();

        Settings::values().exportTarget = ExportUtil::kMatlab;
        ExportUtil::state().baseName = QByteArray(file);
        const QString mat = dir.filePath("names.mat");
        MatExport::ClearNames();
        ASSERT_TRUE(MatFile::Open(mat.toLocal8Bit().constData()));
        ASSERT_TRUE(OnlineExport::ExportAnalysis(series, 1));
        ASSERT_TRUE(MatFile::Close(true));
        QProcess py;
        py.setProcessChannelMode(QProcess::MergedChannels);
        py.start("/usr/bin/python3", {"-c", "import scipy.io\nm = scipy.io.loadmat('" + mat + "')\n"
                                            "print('\\n'.join(k for k in m if not k.startswith('__')))"});
        ASSERT_TRUE(py.waitForFinished(60000));
        const QStringList keys = QString::fromLocal8Bit(py.readAll()).trimmed().split('\n');
        ASSERT_EQ(keys.size(), 2) << keys.join('|').toStdString();
        EXPECT_NE(keys[0], keys[1]);
        for (const QString& k : keys)
            EXPECT_TRUE(legal.match(k).hasMatch()) << k.toStdString();
    }
}
