// Curves of long sweeps and spectra in the running program on "Run Without Hardware": a method
// plots a recorded trace against its time and the trace's power spectrum; with "Analysis:
// Compress Vectors" on in the Configuration window a sweep of 4800 points is drawn as 1200
// block means, with it off as all its points; the spectrum graph shows the log densities over
// the log frequencies of the transform. The program lives in a child process.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlGraph.h"
#include "app/PState.h"
#include "display/GetFile.h"
#include "graphics/DataItem.h"
#include "graphics/Graph.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"
#include "trees/TreeBytes.h"
#include "acquisition/SeqCheck.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

constexpr double kInterval = 1e-4;
constexpr int kBefore = 800, kStep = 3200, kAfter = 800;
constexpr int kPoints = kBefore + kStep + kAfter;
constexpr double kLevel = 0.5;
constexpr int kSweeps = 2;
constexpr int kTransform = 1024;   // the spectrum buffer's default size

QString Dir() { return Env("QG_VECTOR_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

// The start's sequence becomes "Long": one channel looped back from its DA, holding, a step of
// kLevel, holding.
void MakeLongSequence()
{
    StimPool* pool = StimPool::current.data();
    ASSERT_TRUE(pool && pool->rootChildCount() > 0);
    TreeNode seq = pool->rootChild(1);
    Tree::setNodeLabel(seq, "Long");
    TreeBytes::SetChars(Stim::seqRec(seq)->name, 32, "Long");
    auto* q = Stim::seqRec(seq);
    q->sweeps = kSweeps;
    q->sweepInterval = 0;
    q->sampleInterval = kInterval;
    q->leaks = 0;
    while (Tree::childCount(seq) > 1) {
        TreeNode last = Tree::lastChild(seq);
        pool->removeNode(last);
    }
    TreeNode ch = Tree::firstChild(seq);
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    int da = 0;
    while (da == Settings::values().currentIn)
        ++da;
    c->linkedChannel = 1;
    c->write = true;
    c->daMode = Stim::AnalogOutput;
    c->daChannel = int16_t(da);
    c->adMode = Stim::AnalogInput;
    c->adChannel = int16_t(da);
    c->flags = uint16_t((c->flags | Stim::ChannelFlag::DaScaling) & ~Stim::ChannelFlag::StimScale);
    std::memcpy(c->daUnit, "V", 2);
    std::memcpy(c->adUnit, "V", 2);
    c->compressFactor = 1;
    c->compressFlags = 0;
    c->leakPulsesOn = false;
    ConstantSegments(ch, {{0.0, kBefore * kInterval}, {kLevel, kStep * kInterval}, {0.0, kAfter * kInterval}});
    LevelSteps(ch, {0.0, 0.0, 0.0});
    SeqCheck::ComputeConstancy(seq);
    QListView* control = SequenceList();
    ASSERT_NE(control, nullptr);
    control->model()->setData(control->model()->index(0, 0, control->rootIndex()), QStringLiteral("Long"));
    ASSERT_TRUE(WaitFor([control] { return RowTexts(control).contains("Long"); })) << RowTexts(control).join('|').toStdString();
}

// "Vectors": 1 "Trace", 2 "Trace X Axis (Time)", 3 "log(Frequency)", 4 "Density", all of the
// whole sweep of trace 1; graph 1 the trace against its time, graph 2 the spectrum, both in
// the first layout window.
void WriteAnalysisPool(const QString& path)
{
    AnalysisFile pool;
    OnlTree& tree = pool.tree;
    const TreeNode root = pool.root;
    const TreeNode m = pool.method("Vectors", {});
    for (int code : {39, 47, 48, 49}) {
        Onl::FunctionRec* r = Onl::functionRec(tree.newFunction(m, code));
        r->traceSlot = 1;
        r->cursorKind = 1;
        r->leftCursor = 0;
        r->rightCursor = 1;
    }
    const int axes[2][2] = {{2, 1}, {3, 4}};
    for (int g = 0; g < 2; ++g) {
        Onl::MethodGraph& s = Onl::methodRec(m)->graphs[g];
        s.enabled = true;
        s.overlay = false;
        s.entries[0].active = true;
        s.entries[0].xFunction = int16_t(axes[g][0]);
        s.entries[0].yFunction = int16_t(axes[g][1]);
        s.x.autoRange = s.y.autoRange = true;
        Onl::onlRoot(root)->graphLayouts[g] = 1;
    }
ASSERT_TRUE(pool.save(path));
}

int Points(int g)
{
    int n = 0;
    GraphPointsText(g, &n);
    return n;
}

// A double click on "Long"; true once its series is in the tree with all its sweeps and the
// first graph shows `points` points.
bool RunLong(int points)
{
    QListView* control = SequenceList();
    const int row = control ? RowTexts(control).indexOf("Long") : -1;
    if (row < 0 || !WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 60000))
        return false;
    const QPoint at = control->visualRect(control->model()->index(row, 0, control->rootIndex())).center();
    const TreeNode before = LastSeries();
    // A double click that comes while the program still finishes the last series starts
    // nothing; the user clicks again.
    for (int tries = 0; tries < 5 && LastSeries() == before && !PState::Acquiring(); ++tries) {
        WaitFor([control] { return TakesClicks(control); });
        Answer("Acquire demo data?", "Yes");
        QTest::mouseClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        WaitFor([before] { return PState::Acquiring() || LastSeries() != before; }, 4000);
    }
    return WaitFor(
        [before, points] {
            TreeNode s = LastSeries();
            return s && s != before && Tree::childCount(s) == kSweeps && !PState::Acquiring() && !PState::Executing()
                   && Points(0) == points;
        },
        60000);
}

void ChildScript()
{
    ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToProposedFile(Dir()));
    StopTestPulse();
    ASSERT_NO_FATAL_FAILURE(MakeLongSequence());
    const QString pool = Dir() + "/Vectors.onl";
    ASSERT_NO_FATAL_FAILURE(WriteAnalysisPool(pool));
    OnlEdit* editor = OpenAnalysisEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(LoadMethods(editor->form(), pool, {"Vectors"}));
    QAction* layout = ProgramStart::program()->menuAction("Windows_Analysis1");
    ASSERT_NE(layout, nullptr);
    layout->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Analysis1") && OnlGraph::coreGraph(0) && OnlGraph::coreGraph(1); }));

    // "Analysis: Compress Vectors" is on at the first start: block means of 4 points.
    ASSERT_TRUE(Settings::values().compressVectors);
    EXPECT_TRUE(RunLong(kPoints / 4)) << "graph 1 shows " << Points(0) << " points";
    int n = 0;
    Report("compressed", GraphPointsText(0, &n));
    Report("spectrum", GraphPointsText(1, &n));
    if (QWidget* w = Window("Analysis1"))
        w->grab().save(Dir() + "/vectors.png");

    // Off in the Configuration window: every point.
    ConfigurationForm* configuration = OpenConfiguration();
    ASSERT_NE(configuration, nullptr);
    QCheckBox* compress = configuration->Configuration_CompressVectors;
    ASSERT_TRUE(compress->isChecked());
    compress->click();
    ASSERT_TRUE(WaitFor([] { return !Settings::values().compressVectors; })) << "the setting stayed on";
    Window("Configuration")->close();
    EXPECT_TRUE(RunLong(kPoints)) << "graph 1 shows " << Points(0) << " points";
    Report("full", GraphPointsText(0, &n));
    Report("done", "1");
    KeepNoAnalysisPoolAtQuit();
}

}  // namespace

TEST(VectorGraphsRun, DISABLED_CompressedCurvesAndSpectrum)
{
    RunProgram([] { ChildScript(); });
}

namespace {

std::vector<std::pair<double, double>> Parse(const QString& text)
{
    std::vector<std::pair<double, double>> v;
    for (const QString& p : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList xy = p.split(':');
        if (xy.size() == 2)
            v.emplace_back(xy[0].toDouble(), xy[1].toDouble());
    }
    return v;
}

}  // namespace

TEST(VectorGraphsProgram, LongSweepsAreDrawnAsBlockMeansUnlessTurnedOffAndTheSpectrumOverLogFrequencies)
{
    ChildLife life("QG_VECTOR_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VectorGraphsRun.DISABLED_CompressedCurvesAndSpectrum", 200000));
    auto& r = life.report;

    // The last sweep of each series, as the data file holds it (4-byte floats in the analysis).
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(r["file"]);
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty());
    const std::vector<StoredBundle::StoredSeries>& series = file.groups.back();
    ASSERT_EQ(series.size(), 2u);
    std::vector<double> samples[2];
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(int(series[size_t(s)].sweeps.size()), kSweeps);
        const StoredBundle::StoredTrace& t = series[size_t(s)].sweeps.back().traces.at(0);
        ASSERT_EQ(int(t.values.size()), kPoints);
        for (double v : t.values)
            samples[s].push_back(double(float(v)));
    }

    // Compressed: the mean of each block of 4 samples against the mean of their times.
    const auto compressed = Parse(r["compressed"]);
    ASSERT_EQ(int(compressed.size()), kPoints / 4);
    for (int k = 0; k < kPoints / 4; ++k) {
        double t = 0, y = 0;
        for (int j = 0; j < 4; ++j) {
            t += double(float((4 * k + j) * kInterval));
            y += samples[0][size_t(4 * k + j)];
        }
        ASSERT_NEAR(compressed[size_t(k)].first, t / 4, 1e-7) << k;
        ASSERT_NEAR(compressed[size_t(k)].second, y / 4, 1e-6) << k;
    }
    // Not compressed: every sample at its time.
    const auto full = Parse(r["full"]);
    ASSERT_EQ(int(full.size()), kPoints);
    for (int k = 0; k < kPoints; ++k) {
        ASSERT_NEAR(full[size_t(k)].first, k * kInterval, 1e-7) << k;
        ASSERT_EQ(full[size_t(k)].second, samples[1][size_t(k)]) << k;
    }

    // The spectrum: half the transform length of points at log10((k + 1) / (N dt)); the step
    // carries power, so the densities are log values, -inf only where the step's spectrum has
    // an exact zero.
    const auto spectrum = Parse(r["spectrum"]);
    ASSERT_EQ(int(spectrum.size()), kTransform / 2);
    int finite = 0;
    for (int k = 0; k < kTransform / 2; ++k) {
        ASSERT_NEAR(spectrum[size_t(k)].first, std::log10((k + 1) / (kInterval * kTransform)), 1e-9) << k;
        const double y = spectrum[size_t(k)].second;
        ASSERT_TRUE(std::isfinite(y) || y == -INFINITY) << k << ": " << y;
        finite += std::isfinite(y) ? 1 : 0;
    }
    EXPECT_GT(finite, kTransform / 4);
    // A step is mostly slow: the lowest frequency holds more power than the highest.
    EXPECT_GT(spectrum.front().second, spectrum.back().second);
}
