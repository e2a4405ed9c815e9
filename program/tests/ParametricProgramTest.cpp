// Parametric analysis curves in the running program: an analysis file whose method plots the
// trace against the time of its points is loaded in the analysis editor, a series is recorded,
// and the analysis graph receives each sweep's curve; then the Data menu's export writes the
// online analysis beside the traces, the parametric table among it. The program lives in a
// child process of the test (the program object lives once per process).
#include "program/ProgramStart.h"
#include "program/tests/DataTreeKit.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/TraceSamplesKit.h"

#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlGraph.h"
#include "app/Action.h"
#include "app/PState.h"
#include "export/ExportUtil.h"
#include "graphics/DataItem.h"
#include "graphics/Graph.h"
#include "program/Quellograph.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "tools/ErrorLog.h"
#include "trees/PulsTree.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>

namespace {

using namespace DataTreeKit;
using namespace EditorRunKit;
using TraceSamplesKit::StoredSamples;


// One method "IV": by default "Trace" of slot 1 (function 1) against "Trace X Axis (Time)"
// (function 2) on graph 1, shown in the first layout. With a whole-sweep range both functions
// take every point of the sweep rather than the stimulus segment.
void WritePool(const QString& path, std::initializer_list<int> codes = {39, 47}, bool wholeSweep = false, int16_t operand = 1)
{
    AnalysisFile file;
    TreeNode m = file.method("IV", codes);
    for (int k = 1; k <= Tree::childCount(m); ++k) {
        Onl::FunctionRec* r = AnalysisFile::function(m, k);
        r->traceSlot = 1;
        r->leftOperand = operand;
        if (wholeSweep) {
            r->cursorKind = 1;
            r->leftCursor = 0;
            r->rightCursor = 1;
        }
    }
    Onl::MethodGraph& g = file.graph(m, 0, 1, 2);
    g.overlay = false;
    g.x.autoRange = g.y.autoRange = true;
    ASSERT_TRUE(file.save(path));
}

size_t CurvePoints()
{
    Graph* g = OnlGraph::coreGraph(0);
    DataItem* d = g ? g->entry(0) : nullptr;
    if (!d)
        return 0;
    QMutexLocker lock(&d->dataGuard);
    return d->points.size();
}

// The user opens the analysis editor and loads the method file with its Load button.
void LoadMethod(const QString& file)
{
    OnlEdit* editor = OpenAnalysisEditor();
    ASSERT_NE(editor, nullptr);
    OnlEditForm& f = editor->form();
    LoadAnalysisFile(f.OnlEdit_Load, file);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.methList) == QStringList{"IV"}; }))
        << RowTexts(f.methList).join('|').toStdString();
}

// Graph 1 is placed in the first layout window, which the user opens to watch it.
void OpenFirstLayout()
{
    QAction* layout = ProgramStart::program()->menuAction("Windows_Analysis1");
    ASSERT_NE(layout, nullptr);
    layout->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Analysis1") && OnlGraph::coreGraph(0); }))
        << "the first layout window does not show graph 1";
}

// A series of "Test", started by a double click in the control window's sequence list.
void RecordTestSeries()
{
    ASSERT_NE(RecordDemoSeries("Test"), nullptr);
    ASSERT_TRUE(WaitFor([] { return AnalysisStore::Graph(0).last >= 0; })) << "no sweep stored for graph 1";
}

// The start, the method file `file` that WritePool makes of `codes`, `wholeSweep` and `operand`
// loaded in the analysis editor, the first layout window open, and a series of "Test" recorded:
// each sweep's curve reaches graph 1.
void RecordWithMethod(const QString& file, std::initializer_list<int> codes = {39, 47}, bool wholeSweep = false,
                      int16_t operand = 1)
{
    ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToNewFile(QFileInfo(file).path() + "/data.dat"));
    ASSERT_NO_FATAL_FAILURE(WritePool(file, codes, wholeSweep, operand));
    ASSERT_NO_FATAL_FAILURE(LoadMethod(file));
    ASSERT_NO_FATAL_FAILURE(OpenFirstLayout());
    RecordTestSeries();
}

// "Export" of everything marked in the tree, with the online analysis, as an ASCII file; the
// lines of the file are returned.
void ExportAll(const QString& path, QList<QByteArray>& lines)
{
    Quellograph* p = ProgramStart::program();
    // The end of the series makes the recorded series the tree's current node; marking before
    // that has arrived would see it move the current node away from the root again.
    ASSERT_TRUE(WaitFor([] {
        TreeNode group = PulsTree::LastGroup();
        return group && PulsTree::CurrentNode() == Tree::lastChild(group);
    })) << "the tree stays at level " << (PulsTree::CurrentNode() ? Tree::nodeLevel(PulsTree::CurrentNode()) : -1);
    ASSERT_NO_FATAL_FAILURE(MarkAllInTheTree());
    ASSERT_TRUE(WaitFor([] { return PulsTree::CurrentNode() == PulsTree::Root() && Tree::nodeMarked(PulsTree::Root()); }))
        << "current " << PulsTree::CurrentNode() << ", root " << PulsTree::Root() << ", marked " << Tree::nodeMarked(PulsTree::Root())
        << " level " << (PulsTree::CurrentNode() ? Tree::nodeLevel(PulsTree::CurrentNode()) : -1) << " executing " << PState::Executing();
    Settings::Values& v = Settings::values();
    v.exportTarget = ExportUtil::kAscii;
    v.exportOnline = 1;
    v.asciiHeaders = true;
    AnswerFileDialog(path);
    ActionPtr exportAction = p->actionOf("Data_Export");
    ASSERT_TRUE(exportAction && exportAction->triggerIfEnabled());
    ASSERT_TRUE(WaitFor([path] { return QFile::exists(path) && !ExportUtil::state().busy; }, 60000))
        << ProgramStart::program()->errorLog()->toPlainText().toStdString();
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    lines = out.readAll().split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
}

// The line that heads the parametric table (the last "Parametric" line not followed by the
// scalar table's "Index" header), or -1.
int ParametricTable(const QList<QByteArray>& lines)
{
    int table = -1;
    for (int k = 0; k + 1 < lines.size(); ++k)
        if (lines[k].startsWith("Parametric") && !lines[k + 1].startsWith("\"Index\""))
            table = k;
    return table;
}

}  // namespace

TEST(ParametricRun, DISABLED_TraceAgainstTimeIsDrawnAndExported)
{
    const QString dir = Env("QG_PARAMETRIC_DIR");
    RunProgram([dir] {
        // Each sweep's trace against its time reaches graph 1.
        RecordWithMethod(dir + "/IV.onl");
        if (::testing::Test::HasFatalFailure())
            return;
        // With its layout window open, graph 1 also shows the curve.
        EXPECT_TRUE(WaitFor([] { return CurvePoints() > 1; })) << "graph 1 shows " << CurvePoints() << " points";
        const AnalysisStore::GraphRecord& r = AnalysisStore::Graph(0);
        EXPECT_LT(r.xMin, r.xMax) << "the time axis got no range";

        // "Export" with the analysis: the table of the curve follows the series' traces.
        QList<QByteArray> lines;
        ExportAll(dir + "/iv.asc", lines);
        if (::testing::Test::HasFatalFailure())
            return;
        const int table = ParametricTable(lines);
        ASSERT_GE(table, 0) << "no parametric table in the export";
        // At least 1024 rows, each the row number and an X and a Y column per stored sweep.
        const int columns = 1 + 2 * (AnalysisStore::Graph(0).max + 1);
        ASSERT_GT(lines.size(), table + 1024);
        EXPECT_EQ(lines[table + 1].split(',').size(), columns) << lines[table + 1].toStdString();
        EXPECT_EQ(lines[table + 1].trimmed().split(',').first().trimmed(), QByteArray("0"));
        Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    });
}

// An amplitude-histogram graph: the counts (function 1) against the bins (function 2) of the
// whole sweep of slot 1, 20 bins over the trace's Y-range. Graph 1 draws the histogram of the
// last sweep, and the export's parametric table holds, for every stored sweep, the bins and the
// counts the test works out from that sweep's recorded samples.
TEST(ParametricRun, DISABLED_HistogramIsDrawnAndExported)
{
    const QString dir = Env("QG_PARAMETRIC_DIR");
    RunProgram([dir] {
        constexpr int bins = 20;
        RecordWithMethod(dir + "/IV.onl", {50, 51}, true, bins);
        if (::testing::Test::HasFatalFailure())
            return;

        const int32_t stored = AnalysisStore::Graph(0).max + 1;
        ASSERT_GT(stored, 0);
        // The half range is the largest Y-range of the traces the graph has counted.
        double half = 0;
        std::vector<std::vector<float>> samples;
        for (int32_t e = 0; e < stored; ++e) {
            AnalysisStore::FunctionDescriptor d{};
            TreeNode sweep = nullptr, trace = nullptr;
            ASSERT_TRUE(AnalysisStore::StoredDescriptor(e, 0, 0, true, d, sweep)) << e;
            ASSERT_TRUE(sweep && PulsTree::TraceBySlot(sweep, 1, trace) && trace) << e;
            samples.push_back(StoredSamples(trace));
            ASSERT_GT(samples.back().size(), 1u) << e;
            // The whole sweep is the range.
            EXPECT_EQ(d.rangeStart, 0) << e;
            EXPECT_EQ(d.rangeCount, int32_t(samples.back().size())) << e;
            half = std::max(half, Puls::trace(trace)->YRange);
        }
        ASSERT_GT(half, 0);
        const double width = 2 * half / bins;
        std::vector<std::array<int, bins>> counts(samples.size());
        for (size_t e = 0; e < samples.size(); ++e) {
            counts[e].fill(0);
            for (float v : samples[e]) {
                const double at = std::floor((double(v) + half) / width);
                if (at >= 0 && at < bins)
                    ++counts[e][size_t(at)];
            }
        }
        // The layout window draws the histogram of the last sweep, bin for bin.
        EXPECT_TRUE(WaitFor([] { return CurvePoints() == size_t(bins); })) << "graph 1 shows " << CurvePoints() << " points";
        {
            Graph* g = OnlGraph::coreGraph(0);
            DataItem* item = g ? g->entry(0) : nullptr;
            ASSERT_NE(item, nullptr);
            QMutexLocker lock(&item->dataGuard);
            for (size_t k = 0; k < item->points.size() && k < size_t(bins); ++k) {
                EXPECT_NEAR(item->points[k].x, -half + width * double(k), 1e-6 * half) << k;
                EXPECT_EQ(item->points[k].y, counts.back()[k]) << k;
            }
        }

        QList<QByteArray> lines;
        ExportAll(dir + "/histogram.asc", lines);
        if (::testing::Test::HasFatalFailure())
            return;
        const int table = ParametricTable(lines);
        ASSERT_GE(table, 0) << "no parametric table in the export";
        ASSERT_GT(lines.size(), table + bins + 1);
        for (int k = 0; k <= bins; ++k) {
            const QList<QByteArray> c = lines[table + 1 + k].split(',');
            ASSERT_EQ(c.size(), 1 + 2 * stored) << k << ": " << lines[table + 1 + k].toStdString();
            EXPECT_EQ(c[0].trimmed().toLongLong(), qlonglong(k));
            for (int32_t e = 0; e < stored; ++e) {
                const QByteArray x = c[1 + 2 * e].trimmed(), y = c[2 + 2 * e].trimmed();
                if (k == bins) {   // the row after the last bin is blank
                    EXPECT_TRUE(x.isEmpty() && y.isEmpty()) << lines[table + 1 + k].toStdString();
                    continue;
                }
                bool okX = false, okY = false;
                EXPECT_NEAR(x.toDouble(&okX), -half + width * k, 1e-5 * half) << "sweep " << e << " row " << k;
                EXPECT_EQ(y.toDouble(&okY), counts[size_t(e)][size_t(k)]) << "sweep " << e << " row " << k;
                EXPECT_TRUE(okX && okY) << lines[table + 1 + k].toStdString();
            }
        }
        Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    });
}

TEST(ParametricProgram, TraceAgainstTimeIsDrawnAfterEachSweepAndExported)
{
    EXPECT_TRUE(ChildLife("QG_PARAMETRIC_DIR").Passes("ParametricRun.DISABLED_TraceAgainstTimeIsDrawnAndExported", 150000));
}

TEST(ParametricProgram, AmplitudeHistogramOfEachSweepIsDrawnAndExported)
{
    EXPECT_TRUE(ChildLife("QG_PARAMETRIC_DIR").Passes("ParametricRun.DISABLED_HistogramIsDrawnAndExported", 150000));
}
