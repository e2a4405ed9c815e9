// From recording to outside tools: on "Run Without Hardware" a series of ten growing steps is
// recorded while an online analysis method draws a mean, a maximum and an I-V curve after every
// sweep; the series is then exported through the Data menu as ASCII (with and without headers),
// as Igor text with text waves, binary waves and raw data access, and as MAT, each file named
// in the export's file dialog. Each file is read back by an outside reader (numpy, the binary
// wave reader, scipy) or, for Igor text, by this test's own reader, and every sample and every
// analysis value is compared with what the test's own data-file reader finds and what the test
// computes from the sequence. The program lives in a child process.
#include "program/tests/DataTreeKit.h"
#include "program/tests/ExportRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/ChannelSelect.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "acquisition/AnalysisStore.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/TraceTable.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlGraph.h"
#include "app/PState.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "display/TreeDlg.h"
#include "display/GetFile.h"
#include "export/ExportUtil.h"
#include "graphics/DataItem.h"
#include "graphics/Graph.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"
#include "trees/TreeBytes.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

// The sequence "Steps": holding, a 50 ms step that grows by kIncrement per sweep, holding; two
// channels, each looped back from its own DA. Levels are whole DA codes (1/3200 V), so the
// recorded samples are the levels themselves.
constexpr double kInterval = 1e-4;
constexpr int kSweeps = 10;
constexpr int kBefore = 100, kStep = 500, kAfter = 100;
constexpr double kFirstStep = 0.1, kIncrement = 0.05;   // channel 1
constexpr double kSecondLevel = 0.25;                     // channel 2's step, the same each sweep
constexpr double kSweepInterval = 0.3;

double StepLevel(int sweep) { return kFirstStep + kIncrement * (sweep - 1); }

QString Dir() { return Env("QG_ACCEPT_EXPORT_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }


// Pictures go to QG_ACCEPT_EXPORT_SHOTS when it is set (the Xvfb script sets it), else beside
// the exports.
QString ShotDir()
{
    const QString shots = Env("QG_ACCEPT_EXPORT_SHOTS");
    return shots.isEmpty() ? Dir() : shots;
}

void Shoot(const char* name, const QString& file)
{
    if (QWidget* w = Window(name))
        w->grab().save(ShotDir() + "/" + file + ".png");
}

// On a real screen (Xvfb) the whole screen too, and each window must lie on it whole.
void ShootScreen(const QString& file)
{
    if (QGuiApplication::platformName() == "offscreen")
        return;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        s->grabWindow(0).save(ShotDir() + "/" + file + ".png");
        for (const char* name : {"Analysis1", "Analysis2", "OnlEdit"})
            if (QWidget* w = Window(name)) {
                EXPECT_TRUE(s->availableGeometry().contains(w->frameGeometry())) << name << " lies off the screen";
            }
    }
}

// Holding, the step to `step` that grows by `increment` from sweep to sweep, holding.
void SetSegments(TreeNode ch, double step, double increment)
{
    ConstantSegments(ch, {{0.0, kBefore * kInterval}, {step, kStep * kInterval}, {0.0, kAfter * kInterval}});
    LevelSteps(ch, {0.0, increment, 0.0});
}

// The pool's new sequence "Steps" as a user sets it up in the stimulus editor; each of
// `computed` adds a computed trace ("Virtual Trace") with that build instruction.
void AddStepsSequence(const std::vector<const char*>& computed = {})
{
    StimPool* pool = StimPool::current.data();
    ASSERT_NE(pool, nullptr);
    // The start's pool holds one sequence; the user makes it "Steps".
    TreeNode seq = pool->rootChild(1);
    ASSERT_NE(seq, nullptr);
    Tree::setNodeLabel(seq, "Steps");
    TreeBytes::SetChars(Stim::seqRec(seq)->name, 32, "Steps");
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = kSweeps;
    q->sweepInterval = kSweepInterval;
    q->startWaitOff = true;
    q->sampleInterval = kInterval;
    q->leaks = 0;
    q->dataStartSegment = 1;
    q->dataStartTime = 0;
    while (Tree::childCount(seq) < 2 + int(computed.size()))
        pool->newChannel(seq);
    const int currentIn = Settings::values().currentIn;
    int da = 0;
    for (int k = 1; k <= 2; ++k) {
        while (da == currentIn)
            ++da;
        TreeNode ch = Tree::childNode(seq, k);
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        StoredChannel(ch, k);
        VoltsChannel(ch, da, da);
        c->leakPulsesOn = false;
        c->relXSegment = c->relYSegment = 2;
        std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
        SetSegments(ch, k == 1 ? kFirstStep : kSecondLevel, k == 1 ? kIncrement : 0.0);
        ++da;
    }
    for (size_t k = 0; k < computed.size(); ++k) {
        TreeNode ch = Tree::childNode(seq, 3 + int(k));
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        StoredChannel(ch, 1);
        c->daMode = Stim::NoStimulus;
        c->adMode = Stim::VirtualTrace;
        c->adChannel = 0;
        c->compressFlags = 1;   // 4-byte floats
        c->leakPulsesOn = false;
        std::memcpy(c->adUnit, "V", 2);
        std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
        std::strncpy(c->buildInstruction, computed[k], sizeof c->buildInstruction - 1);
        SetSegments(ch, kFirstStep, kIncrement);
    }
    SeqCheck::ComputeConstancy(seq);
    QListView* control = SequenceList();
    ASSERT_NE(control, nullptr);
    // The new name typed over the sequence's row in the Control window.
    control->model()->setData(control->model()->index(0, 0, control->rootIndex()), QStringLiteral("Steps"));
    ASSERT_TRUE(WaitFor([control] { return RowTexts(control).contains("Steps"); })) << RowTexts(control).join('|').toStdString();
}

// The analysis pool "Accept": 1 "Mean" of trace 1 over the step, 2 "Maximum" of trace 2,
// 3 "Sweep Count", 4 "Trace" and 5 "Stimulus" of trace 1. Graph 1 the mean and graph 2 the
// maximum against the sweep count, graph 3 the trace against the stimulus, sweeps overlaid on
// fixed axes; graphs 1 and 3 in the first layout window, graph 2 in the second. With
// `thirdScalar`, graph 4 draws the mean against the maximum in the second window.
void WriteAnalysisPool(const QString& path, bool thirdScalar = false)
{
    AnalysisFile pool;
    OnlTree& tree = pool.tree;
    const TreeNode root = pool.root;
    const TreeNode m = pool.method("Accept", {});
    const struct {
        int code;
        int slot;
    } functions[] = {{10, 1}, {8, 2}, {0, 1}, {39, 1}, {25, 1}};
    for (const auto& f : functions) {
        TreeNode n = tree.newFunction(m, f.code);
        Onl::FunctionRec* r = Onl::functionRec(n);
        r->traceSlot = int16_t(f.slot);
        r->ySegOffset = r->xSegOffset = 0;
        r->leftCursor = 0;
        r->rightCursor = 1;
    }
    const struct {
        int x, y;
        bool fixed;
    } graphs[] = {{3, 1, false}, {3, 2, false}, {5, 4, true}, {2, 1, false}};
    for (int g = 0; g < (thirdScalar ? 4 : 3); ++g) {
        Onl::MethodGraph& s = Onl::methodRec(m)->graphs[g];
        s.enabled = true;
        s.overlay = false;
        s.overlaySweeps = graphs[g].fixed;
        s.entries[0].active = true;
        s.entries[0].xFunction = int16_t(graphs[g].x);
        s.entries[0].yFunction = int16_t(graphs[g].y);
        s.entries[0].connect = true;
        s.x.autoRange = s.y.autoRange = !graphs[g].fixed;
        if (graphs[g].fixed) {
            s.x.min = s.y.min = -0.1;
            s.x.max = s.y.max = StepLevel(kSweeps) + 0.1;
        }
    }
    Onl::onlRoot(root)->graphLayouts[0] = 1;
    Onl::onlRoot(root)->graphLayouts[1] = 2;
    Onl::onlRoot(root)->graphLayouts[2] = 1;
    if (thirdScalar)
        Onl::onlRoot(root)->graphLayouts[3] = 2;
ASSERT_TRUE(pool.save(path));
}

void LoadAndSelectMethod(const QString& file)
{
    OnlEdit* editor = OpenAnalysisEditor();
    ASSERT_NE(editor, nullptr);
    OnlEditForm& f = editor->form();
    ASSERT_NO_FATAL_FAILURE(LoadMethods(f, file, {"Accept"}));
    const QModelIndex row = f.methList->model()->index(0, 0, f.methList->rootIndex());
    QTest::mouseClick(f.methList->viewport(), Qt::LeftButton, Qt::NoModifier, f.methList->visualRect(row).center());
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.funcList).size() == 5; })) << RowTexts(f.funcList).join('|').toStdString();
    Report("functions", RowTexts(f.funcList).join('|'));
}

void OpenWindow(const char* key, const char* name)
{
    QAction* open = ProgramStart::program()->menuAction(key);
    ASSERT_NE(open, nullptr) << key;
    open->trigger();
    ASSERT_TRUE(WaitFor([name] { return Shown(name); })) << name << " did not open";
}

DataItem* Item(int g)
{
    Graph* graph = OnlGraph::coreGraph(g);
    return graph ? graph->entry(0) : nullptr;
}

int Points(int g)
{
    DataItem* d = Item(g);
    if (!d)
        return -1;
    QMutexLocker lock(&d->dataGuard);
    return int(d->points.size());
}

// The sweep whose I-V curve a parametric graph draws last, told by its step level (0 for
// none): the curves of earlier sweeps stay in the window's picture, greyed.
int LatestCurve(int g)
{
    DataItem* d = Item(g);
    if (!d)
        return -1;
    QMutexLocker lock(&d->dataGuard);
    if (d->points.size() != size_t(kBefore + kStep + kAfter))
        return 0;
    double top = -1e300;
    for (const DataPoint& p : d->points)
        top = std::max(top, p.y);
    return int(std::lround((top - kFirstStep) / kIncrement)) + 1;
}

// What the analysis store holds for each of `graphs`, point by point, as "store<graph + 1>".
void ReportStores(std::initializer_list<int> graphs)
{
    for (int g : graphs) {
        OnlGraphState* r = OnlGraph::graphRecord(g);
        ASSERT_NE(r, nullptr) << g;
        QStringList l;
        for (int32_t e = 0; e <= r->max; ++e)
            l << QString::number(AnalysisStore::StoredX(e, g, 0), 'g', 17) + ":" +
                     QString::number(AnalysisStore::StoredY(e, g, 0), 'g', 17);
        Report(QString("store%1").arg(g + 1), l.join(' '));
    }
}

// Double click on "Steps" in the Control window; the layout windows are watched sweep by
// sweep and photographed after sweeps 5 and 10.
void RecordSteps()
{
    QListView* control = SequenceList();
    ASSERT_NE(control, nullptr);
    const int row = RowTexts(control).indexOf("Steps");
    ASSERT_GE(row, 0);
    const QPoint at = control->visualRect(control->model()->index(row, 0, control->rootIndex())).center();
    const TreeNode before = LastSeries();
    QElapsedTimer clock;
    clock.start();
    // For each sweep: when it was in the data tree and when both scalar graphs and the I-V
    // graph showed it.
    std::vector<qint64> stored(kSweeps + 1, -1), drawn(kSweeps + 1, -1);
    bool ahead = false, shot5 = false;
    QStringList curves;   // the sweeps graph 3 drew, in the order seen
    QString at5;
    QTimer watch;
    watch.setInterval(1);
    const auto look = [&] {
        TreeNode s = LastSeries();
        const int sweeps = s && s != before ? Tree::childCount(s) : 0;
        for (int k = 1; k <= sweeps && k <= kSweeps; ++k)
            if (stored[size_t(k)] < 0)
                stored[size_t(k)] = clock.elapsed();
        const int p0 = Points(0), p1 = Points(1), c2 = LatestCurve(2);
        if (c2 > 0 && (curves.isEmpty() || curves.last() != QString::number(c2)))
            curves << QString::number(c2);
        const int shown = std::min({p0, p1, c2});
        ahead = ahead || std::max({p0, p1, c2}) > sweeps;
        for (int k = 1; k <= shown && k <= kSweeps; ++k)
            if (drawn[size_t(k)] < 0)
                drawn[size_t(k)] = clock.elapsed();
        if (!shot5 && shown >= 5) {
            shot5 = true;
            at5 = QString("%1 %2 %3").arg(p0).arg(p1).arg(c2);
            Shoot("Analysis1", "layout1-after5");
            Shoot("Analysis2", "layout2-after5");
            ShootScreen("screen-after5");
        }
    };
    QObject::connect(&watch, &QTimer::timeout, look);
    watch.start();
    Answer("Acquire demo data?", "Yes");
    QTest::mouseClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitFor([] { return PState::Acquiring(); })) << "the series did not start";
    ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 90000));
    ASSERT_TRUE(WaitFor([] { return Points(0) == kSweeps && Points(1) == kSweeps && LatestCurve(2) == kSweeps; }))
        << Points(0) << " " << Points(1) << " " << LatestCurve(2);
    // The last sweep can be shown between two ticks of the watch: look once more, so that its
    // curve and its drawing time are taken too.
    look();
    watch.stop();
    Shoot("Analysis1", "layout1-after10");
    Shoot("Analysis2", "layout2-after10");
    Shoot("OnlEdit", "editor");
    ShootScreen("screen-after10");
    EXPECT_FALSE(ahead) << "a graph showed a sweep not recorded yet";
    Report("shownAt5", at5);
    Report("curves", curves.join(' '));
    QStringList lags, intervals;
    for (int k = 1; k <= kSweeps; ++k) {
        lags << QString::number(drawn[size_t(k)] - stored[size_t(k)]);
        if (k > 1)
            intervals << QString::number(stored[size_t(k)] - stored[size_t(k - 1)]);
    }
    Report("drawLagMs", lags.join(' '));
    Report("sweepIntervalMs", intervals.join(' '));
    Report("graph1", GraphPointsText(0));
    Report("graph2", GraphPointsText(1));
    Report("graph3Points", QString::number(Points(2)));
    // What the analysis store holds for each graph, as the graphs read it.
    ReportStores({0, 1, 2});
}

// ---- export through the Data menu: the kit's

using namespace ExportRunKit;

// Every file below the test's folder.
QStringList FilesBelow(const QString& folder)
{
    QStringList l;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        l << it.next();
    l.sort();
    return l;
}

// Every file below `from` copied to the same place below `to`.
void CopyAside(const QString& from, const QString& to)
{
    for (const QString& f : FilesBelow(from)) {
        const QString copy = to + f.mid(from.size());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()) && QFile::copy(f, copy)) << copy.toStdString();
    }
}

void ExportSeries(const QString& folder, const QString& tag, bool replace = false)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Kind {
        const char* format;
        const char* file;
        bool headers;
    } kinds[] = {{"ascii", "steps_hdr.asc", true}, {"ascii", "steps.asc", false}, {"text", "stepsT.itx", false},
                 {"binary", "stepsB.itx", false},  {"raw", "stepsR.itx", false},   {"mat", "steps.mat", false}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.file);
        ASSERT_NO_FATAL_FAILURE(Format(k.format));
        Switch("ASCIIForm_Includeheaders", k.headers);
        const QString path = folder + "/" + k.file;
        static bool replaced[6];   // outlive their answerers
        bool* asked = &replaced[&k - kinds];
        *asked = false;
        if (replace)
            Answer("already exists", "&Yes", asked);
        qint64 ms = 0;
        ASSERT_TRUE(ExportTo(path, &ms)) << ErrorLines().toStdString();
        EXPECT_TRUE(QFile::exists(path)) << ErrorLines().toStdString();
        EXPECT_EQ(*asked, replace);
        Report(tag + "Ms_" + k.file, QString::number(ms));
    }
}

void ExportEverything()
{
    // The series just recorded is the current node of the data tree.
    ASSERT_TRUE(WaitFor([] {
        TreeNode s = LastSeries();
        return s && PulsTree::CurrentNode() == s;
    })) << "the tree is at level " << (PulsTree::CurrentNode() ? Tree::nodeLevel(PulsTree::CurrentNode()) : -1);
    Choose("ASCIIForm_Commaseparator", [] { return Settings::values().asciiSeparator[0] == ','; });
    Switch("ExportMode_Traces", true);
    Switch("ExportMode_Stimulus", true);
    Switch("ExportMode_Analysis-Graphs", true);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString errorsBefore = ErrorLines();
    ExportSeries(Dir() + "/out", "first");
    if (::testing::Test::HasFatalFailure())
        return;
    // The same series once more, into the same names, which the user agrees to replace; the
    // first files are kept aside.
    ASSERT_NO_FATAL_FAILURE(CopyAside(Dir() + "/out", Dir() + "/first"));
    ASSERT_NO_FATAL_FAILURE(ExportSeries(Dir() + "/out", "second", true));
    Report("exportErrors", ErrorLinesSince(errorsBefore));
}

// Refusals: a cancelled file dialog, and nothing to export; neither writes a file.
void BadInput()
{
    const QStringList before = FilesBelow(Dir());
    for (const char* format : {"ascii", "text", "binary", "raw", "mat"}) {
        Format(format);
        ASSERT_TRUE(ExportTo(QString())) << format;
    }
    // "Traces" and the analysis off.
    Switch("ExportMode_Traces", false);
    Switch("ExportMode_Analysis-Graphs", false);
    Format("ascii");
    if (::testing::Test::HasFatalFailure())
        return;
    ProgramStart::program()->errorLog()->clear();
    const ActionPtr a = ProgramStart::program()->actionOf("Data_Export");
    ASSERT_TRUE(a && a->triggerIfEnabled());
    EXPECT_TRUE(WaitFor([] { return ErrorLines().contains("Neither Traces nor Analysis to export!"); }, 10000))
        << ErrorLines().toStdString();
    Report("neither", ErrorLines());
    Switch("ExportMode_Traces", true);
    Switch("ExportMode_Analysis-Graphs", true);
    QStringList written;
    for (const QString& f : FilesBelow(Dir()))
        if (!before.contains(f) && !f.endsWith("/report.txt"))
            written << f;
    Report("badFiles", written.join('|'));
}

// The first start without hardware, the test pulse off and the sequence "Steps" in the pool,
// with the computed traces of `computed`.
void StartWithSteps(const std::vector<const char*>& computed = {})
{
    ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToProposedFile(Dir()));
    StopTestPulse();
    AddStepsSequence(computed);
}

// A double click on "Steps" in the Control window, the demo data taken, until the series has
// ended.
void RunStepsToEnd()
{
    Answer("Acquire demo data?", "Yes");
    ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(QStringLiteral("Steps")));
    ASSERT_TRUE(WaitFor([] { return PState::Acquiring(); })) << "the series did not start";
    ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 90000));
}

// The method "Accept" written to an analysis file, loaded and selected, and both analysis
// windows open; `thirdScalar` as for WriteAnalysisPool.
void WithTheAcceptMethod(bool thirdScalar = false)
{
    const QString pool = Dir() + "/Accept.onl";
    ASSERT_NO_FATAL_FAILURE(WriteAnalysisPool(pool, thirdScalar));
    ASSERT_NO_FATAL_FAILURE(LoadAndSelectMethod(pool));
    OpenWindow("Windows_Analysis1", "Analysis1");
    OpenWindow("Windows_Analysis2", "Analysis2");
}

void ChildScript()
{
    ASSERT_NO_FATAL_FAILURE(StartWithSteps());
    ASSERT_NO_FATAL_FAILURE(WithTheAcceptMethod());
    ASSERT_NO_FATAL_FAILURE(RecordSteps());
    ASSERT_NO_FATAL_FAILURE(ExportEverything());
    ASSERT_NO_FATAL_FAILURE(BadInput());
    Report("done", "1");
    KeepNoAnalysisPoolAtQuit();
}

}  // namespace

TEST(AnalysisExportRun, DISABLED_RecordAnalyseAndExport)
{
    RunProgram([] { ChildScript(); });
}

// ---------------------------------------------------------------- the test's side

namespace {

constexpr int kPoints = kBefore + kStep + kAfter;

// The outside readers, each called on the files of one export: every array they give is one
// line "key count values...".
const char* const kReaders = R"PY(
import numpy, re, os, sys, warnings, scipy.io, igor.binarywave as ib
warnings.simplefilter('error')
d, dat, sweeps, points = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def text(path):
    with open(path, 'rb') as h:
        return h.read().decode('latin-1').split('\r\n')
def out(k, v):
    v = list(v)
    print(k, len(v), ' '.join(repr(float(x)) for x in v))
# The headerless ASCII file, its three tables read whole one after the other.
f = os.path.join(d, 'steps.asc')
rows = sweeps * points
t = numpy.loadtxt(f, delimiter=',', max_rows=rows)
for c in range(t.shape[1]): out('asc%d' % c, t[:, c])
s = numpy.loadtxt(f, delimiter=',', skiprows=rows, max_rows=sweeps)
for c in range(s.shape[1]): out('sum%d' % c, s[:, c])
p = numpy.loadtxt(f, delimiter=',', skiprows=rows + sweeps, max_rows=points)
for c in range(p.shape[1]): out('par%d' % c, p[:, c])
# The parametric table runs on with blank cells to its fixed length.
g = numpy.genfromtxt(f, delimiter=',', skip_header=rows + sweeps + points)
out('partail', [g.shape[0], g.shape[1], int(numpy.isnan(g[:, 1:]).all())])
# The file with headers holds the same number lines and a header per sweep.
plain = [l for l in text(f) if l]
lines = text(os.path.join(d, 'steps_hdr.asc'))
numbers = [l for l in lines if re.match(r'^\s*\d+,', l)]
out('hdrsame', [int(numbers == plain)])
out('hdrsweeps', [sum(1 for l in lines if l.startswith('Sweep_1_1_')),
                  sum(1 for l in lines if l.startswith('"Index", "Time[s]"') and '"Adc-0[V]"' in l and '"Stimulus"' in l)])
# The binary waves the LoadWave lines name.
folder = os.path.join(d, 'stepsB_Waves')
for l in text(os.path.join(d, 'stepsB.itx')):
    if l.startswith('X LoadWave'):
        name = re.search(r'"([^"]*)"', l).group(1)
        w = ib.load(os.path.join(folder, name))['wave']
        h = w['wave_header']
        key = name[:-4]
        out('ibw_' + key, w['wData'])
        out('ibwhead_' + key, [h['npnts'], h['hsA'], h['hsB'], int(w['wData'].dtype == numpy.float32)])
# Raw data access: the GBLoadWave flags applied to the data file's bytes.
raw = text(os.path.join(d, 'stepsR.itx'))
for i, l in enumerate(raw):
    if l.startswith('X GBLoadWave'):
        kind = re.search(r'/T=\{(\d+),', l).group(1)
        y = float(re.search(r'/Y=\{0,([^}]*)\}', l).group(1))
        u = int(re.search(r'/U=(\d+)', l).group(1))
        o = int(re.search(r'/S=(\d+)', l).group(1))
        dt = {'16': '<i2', '32': '<i4', '2': '<f4', '4': '<f8'}[kind]
        name = re.match(r'X Rename YELMwave0, (\S+)', raw[i + 1]).group(1)
        out('raw_' + name, numpy.fromfile(dat, dtype=dt, count=u, offset=o) * y)
# MAT, as records and as objects.
for sar in (True, False):
    m = scipy.io.loadmat(os.path.join(d, 'steps.mat'), struct_as_record=sar, mat_dtype=True)
    for k, v in sorted(m.items()):
        if k.startswith('__'):
            continue
        out('mat%d_%s' % (int(sar), k), numpy.asarray(v).ravel(order='F'))
        out('matshape%d_%s' % (int(sar), k), numpy.asarray(v).shape)
)PY";

using Arrays = std::map<std::string, std::vector<double>>;

Arrays RunPython(const char* script, const QStringList& args, QString& failure);

Arrays ReadOutside(const QString& folder, const QString& dataFile, QString& failure)
{
    return RunPython(kReaders, {folder, dataFile, QString::number(kSweeps), QString::number(kPoints)}, failure);
}

// This test's reader of Igor text, written from the format: "WAVES" names one or more waves
// whose columns follow between "BEGIN" and "END"; "X SetScale/P x, x0, dx, unit, name" gives a
// wave's scaling.
struct ItxWave {
    std::vector<double> values;
    double x0 = NAN, dx = NAN;
};
std::map<std::string, ItxWave> ReadItx(const QString& path)
{
    QFile f(path);
    std::map<std::string, ItxWave> waves;
    if (!f.open(QIODevice::ReadOnly))
        return waves;
    std::vector<std::string> names;
    bool inside = false;
    for (QByteArray l : f.readAll().split('\n')) {
        l = l.trimmed();
        if (l.startsWith("WAVES ")) {
            names.clear();
            for (const QByteArray& n : l.mid(6).simplified().split(' '))
                names.push_back(n.toStdString());
        } else if (l == "BEGIN") {
            inside = true;
        } else if (l == "END") {
            inside = false;
        } else if (inside) {
            const QList<QByteArray> cells = l.simplified().split(' ');
            for (size_t c = 0; c < names.size() && int(c) < cells.size(); ++c)
                waves[names[c]].values.push_back(cells[int(c)].toDouble());
        } else if (l.startsWith("X SetScale/P x,")) {
            const QList<QByteArray> parts = l.mid(15).split(',');
            if (parts.size() >= 4) {
                ItxWave& w = waves[parts.last().trimmed().toStdString()];
                w.x0 = parts[0].toDouble();
                w.dx = parts[1].toDouble();
            }
        }
    }
    return waves;
}

// Equal to the ten significant digits of the ASCII and Igor text numbers.
bool TenDigits(double a, double b) { return std::fabs(a - b) <= 6e-10 * std::max(std::fabs(b), 1e-30); }

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What the series must hold: the samples the data file stores, and the levels and analysis
// values worked out from the sequence.
struct Expected {
    std::vector<double> stored[kSweeps][2];   // as the data file holds them
    std::vector<double> samples[kSweeps][2];  // as the program computes with them: 4-byte floats
    double mean[kSweeps] = {};
    double max[kSweeps] = {};
    static double Level(int w, int k, int i) { return i >= kBefore && i < kBefore + kStep ? (k == 0 ? StepLevel(w + 1) : kSecondLevel) : 0.0; }
};

// Compares `got` with `want` value by value with `same`; the first difference is described.
template <class F>
void ExpectArray(const std::string& what, const std::vector<double>& got, const std::vector<double>& want, F same)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        if (!same(got[i], want[i])) {
            ADD_FAILURE() << what << " point " << i << ": " << got[i] << " instead of " << want[i];
            return;
        }
}

std::vector<double> Column(const std::vector<double>& matrix, size_t rows, size_t column)
{
    if (matrix.size() < rows * (column + 1))
        return {};
    return std::vector<double>(matrix.begin() + std::ptrdiff_t(rows * column), matrix.begin() + std::ptrdiff_t(rows * (column + 1)));
}

}  // namespace

TEST(AnalysisExportAcceptance, RecordedAndAnalysedSeriesReadsBackTheSameInEveryExportFormat)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    QTemporaryDir& dir = life.dir;
    if (!Env("QG_KEEP_EXPORT").isEmpty()) {
        dir.setAutoRemove(false);
        std::printf("kept %s\n", qPrintable(dir.path()));
    }
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_RecordAnalyseAndExport", 240000));
    auto& r = life.report;
    EXPECT_EQ(r["functions"], "Mean_1|Maximum_2|Sweep Count|Trace_1|Stimulus_1");
    EXPECT_EQ(r["exportErrors"], "");

    // Sweep by sweep: both scalar graphs had 5 points and the I-V graph the curve of sweep 5
    // when the first pictures were taken; the I-V graph drew every sweep's curve in turn.
    EXPECT_EQ(r["shownAt5"], "5 5 5");
    EXPECT_EQ(r["curves"], "1 2 3 4 5 6 7 8 9 10");
    EXPECT_EQ(r["graph3Points"], QString::number(kPoints));

    // The data file, read by the test's own reader.
    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackLastSeries(r["file"], file));
    const StoredBundle::StoredSeries& series = file.groups.back().back();
    EXPECT_EQ(series.label, QByteArray("Steps"));
    ASSERT_EQ(int(series.sweeps.size()), kSweeps);
    Expected e;
    for (int w = 0; w < kSweeps; ++w) {
        ASSERT_EQ(series.sweeps[size_t(w)].traces.size(), 2u) << w;
        for (int k = 0; k < 2; ++k) {
            const StoredBundle::StoredTrace& t = series.sweeps[size_t(w)].traces[size_t(k)];
            ASSERT_EQ(int(t.values.size()), kPoints) << w << " " << k;
            EXPECT_NEAR(t.interval, kInterval, 1e-15);
            e.stored[w][k] = t.values;
            for (int i = 0; i < kPoints; ++i) {
                e.samples[w][k].push_back(double(float(t.values[size_t(i)])));
                // The looped-back step, within one DA code.
                EXPECT_NEAR(t.values[size_t(i)], Expected::Level(w, k, i), 1.0 / 3200) << "sweep " << w + 1 << " trace " << k + 1 << " point " << i;
            }
        }
        double sum = 0;
        for (int i = kBefore; i < kBefore + kStep; ++i)
            sum += e.samples[w][0][size_t(i)];
        e.mean[w] = sum / kStep;
        e.max[w] = *std::max_element(e.samples[w][1].begin(), e.samples[w][1].end());
    }

    // What the graphs showed and what the analysis store holds: the sweep count against the
    // mean of trace 1's step and the maximum of trace 2.
    double shown[2][kSweeps] = {};
    for (int g = 0; g < 2; ++g) {
        for (const char* key : {"graph", "store"}) {
            const QStringList points = r[QString(key) + QString::number(g + 1)].split(' ', Qt::SkipEmptyParts);
            ASSERT_EQ(points.size(), kSweeps) << key << g + 1;
            for (int w = 0; w < kSweeps; ++w) {
                const QStringList xy = points[w].split(':');
                ASSERT_EQ(xy.size(), 2);
                EXPECT_EQ(xy[0].toDouble(), w + 1) << key << g + 1;
                const double want = g == 0 ? e.mean[w] : e.max[w];
                EXPECT_NEAR(xy[1].toDouble(), want, 1e-6 * std::fabs(want)) << key << g + 1 << " sweep " << w + 1;
                shown[g][w] = xy[1].toDouble();
            }
        }
    }

    QString failure;
    const Arrays a = ReadOutside(dir.path() + "/out", r["file"], failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const auto at = [&a](const std::string& key) {
        auto it = a.find(key);
        return it == a.end() ? std::vector<double>() : it->second;
    };

    // ASCII: per sweep its rows of time, trace 1, its stimulus, time, trace 2, its stimulus.
    // The I-V curves are 4-byte float arrays, their stimulus too.
    std::vector<double> times, levels[2], traces[2], ivLevels;
    for (int w = 0; w < kSweeps; ++w)
        for (int i = 0; i < kPoints; ++i) {
            times.push_back(i * kInterval);
            for (int k = 0; k < 2; ++k) {
                levels[k].push_back(Expected::Level(w, k, i));
                traces[k].push_back(e.samples[w][k][size_t(i)]);
            }
            ivLevels.push_back(double(float(Expected::Level(w, 0, i))));
        }
    const auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-12 + 1e-9 * std::fabs(y); };
    ExpectArray("ASCII time 1", at("asc1"), times, near);
    ExpectArray("ASCII time 2", at("asc4"), times, near);
    ExpectArray("ASCII trace 1", at("asc2"), traces[0], TenDigits);
    ExpectArray("ASCII trace 2", at("asc5"), traces[1], TenDigits);
    ExpectArray("ASCII stimulus 1", at("asc3"), levels[0], near);
    ExpectArray("ASCII stimulus 2", at("asc6"), levels[1], near);
    const std::vector<double> counts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ExpectArray("ASCII sweep counts", at("sum1"), counts, near);
    ExpectArray("ASCII means", at("sum2"), std::vector<double>(shown[0], shown[0] + kSweeps), TenDigits);
    ExpectArray("ASCII maxima", at("sum4"), std::vector<double>(shown[1], shown[1] + kSweeps), TenDigits);
    // The I-V table: per sweep its stimulus and trace 1 point by point, blank after the sweep.
    for (int w = 0; w < kSweeps; ++w) {
        const auto sweep = [w](const std::vector<double>& all) {
            return std::vector<double>(all.begin() + w * kPoints, all.begin() + (w + 1) * kPoints);
        };
        ExpectArray("ASCII I-V stimulus " + std::to_string(w + 1), at("par" + std::to_string(1 + 2 * w)), sweep(ivLevels), TenDigits);
        ExpectArray("ASCII I-V trace " + std::to_string(w + 1), at("par" + std::to_string(2 + 2 * w)), e.samples[w][0], TenDigits);
    }
    EXPECT_EQ(at("partail"), (std::vector<double>{1024 - kPoints, 1 + 2 * kSweeps, 1}));
    EXPECT_EQ(at("hdrsame"), std::vector<double>{1});
    EXPECT_EQ(at("hdrsweeps"), (std::vector<double>{kSweeps, kSweeps}));

    // Igor text with text waves, and the analysis waves of all three Igor files.
    const auto igor = [&](const QString& name, bool traceWaves) {
        SCOPED_TRACE(name.toStdString());
        const std::map<std::string, ItxWave> waves = ReadItx(dir.path() + "/out/" + name + ".itx");
        const std::string base = name.toStdString() + "_1_1_";
        const auto wave = [&waves](const std::string& n) {
            auto it = waves.find(n);
            return it == waves.end() ? ItxWave() : it->second;
        };
        for (int w = 0; w < kSweeps; ++w) {
            const std::string sweep = std::to_string(w + 1);
            // The trace waves (loaded from elsewhere for binary waves and raw access) and
            // their scaling: the sample times.
            for (int k = 0; k < 2; ++k) {
                const ItxWave t = wave(base + sweep + "_" + std::to_string(k + 1));
                if (traceWaves)
                    ExpectArray(base + sweep + "_" + std::to_string(k + 1), t.values, e.samples[w][k], TenDigits);
                EXPECT_EQ(t.x0, 0.0);
                EXPECT_NEAR(t.dx, kInterval, 1e-18);
            }
            // The stimulus waves: segment ends against levels, the step's level between 10 and 60 ms.
            for (int k = 0; k < 2; ++k) {
                const std::string stim = base + sweep + "_" + std::to_string(k + 1);
                const double level = Expected::Level(w, k, kBefore);
                ExpectArray(stim + "_Dur", wave(stim + "_Dur").values, {0, 0, 0.01, 0.01, 0.06, 0.06, 0.07}, near);
                ExpectArray(stim + "_Amp", wave(stim + "_Amp").values, {0, 0, 0, level, level, 0, 0}, near);
            }
            // The I-V curve of the sweep, its waves named by the pool's functions (whose names
            // are their kinds'): the stimulus against the trace.
            const std::string iv = base + "3_1_" + sweep + "_";
            ExpectArray(iv + "Stimulus_X", wave(iv + "Stimulus_X").values, std::vector<double>(ivLevels.begin() + w * kPoints, ivLevels.begin() + (w + 1) * kPoints), TenDigits);
            ExpectArray(iv + "Trace_Y", wave(iv + "Trace_Y").values, e.samples[w][0], TenDigits);
        }
        ExpectArray(base + "1_1_Sweep_Count_X", wave(base + "1_1_Sweep_Count_X").values, counts, near);
        ExpectArray(base + "1_1_Mean_Y", wave(base + "1_1_Mean_Y").values, std::vector<double>(shown[0], shown[0] + kSweeps), TenDigits);
        ExpectArray(base + "2_1_Maximum_Y", wave(base + "2_1_Maximum_Y").values, std::vector<double>(shown[1], shown[1] + kSweeps), TenDigits);
    };
    igor("stepsT", true);
    // The I-V graph in Igor: one window of the ten curves, each its Y wave against its X wave.
    {
        const QList<QByteArray> lines = Bytes(dir.path() + "/out/stepsT.itx").split('\n');
        int windows = 0, curves = 0;
        for (QByteArray l : lines) {
            l = l.trimmed();
            windows += l.startsWith("X Display ") && l.endsWith("_Online3\"") ? 1 : 0;
            for (int w = 1; w <= kSweeps; ++w) {
                const QByteArray iv = "stepsT_1_1_3_1_" + QByteArray::number(w) + "_";
                curves += l == "X AppendToGraph " + iv + "Trace_Y vs " + iv + "Stimulus_X" ? 1 : 0;
            }
        }
        EXPECT_EQ(windows, 1);
        EXPECT_EQ(curves, kSweeps);
    }
    igor("stepsB", false);
    igor("stepsR", false);

    // Binary waves: 4-byte floats with the sample interval as x step; raw access: the stored
    // 16-bit codes times the load factor.
    const auto same = [](double x, double y) { return x == y; };
    for (int w = 0; w < kSweeps; ++w)
        for (int k = 0; k < 2; ++k) {
            const std::string name = std::to_string(w + 1) + "_" + std::to_string(k + 1);
            ExpectArray("ibw " + name, at("ibw_stepsB_1_1_" + name), e.samples[w][k], same);
            const std::vector<double> head = at("ibwhead_stepsB_1_1_" + name);
            ASSERT_EQ(head.size(), 4u) << name;
            EXPECT_EQ(head[0], kPoints);
            EXPECT_NEAR(head[1], kInterval, 1e-15);
            EXPECT_EQ(head[2], 0.0);
            EXPECT_EQ(head[3], 1.0) << "not 4-byte floats";
            ExpectArray("raw " + name, at("raw_stepsR_1_1_" + name), e.stored[w][k], near);
        }

    // MAT, read as records and as objects alike: per trace the time, the samples and the
    // stimulus; the analysis matrices "<base>_1_1_Online<graph>" of sweep count and value, and
    // the I-V matrix of a stimulus and a trace column per sweep.
    for (const char* form : {"mat1_", "mat0_"}) {
        SCOPED_TRACE(form);
        const std::string m(form), shape = m == "mat1_" ? "matshape1_" : "matshape0_";
        for (int w = 0; w < kSweeps; ++w)
            for (int k = 0; k < 2; ++k) {
                const std::string name = "Trace_1_1_" + std::to_string(w + 1) + "_" + std::to_string(k + 1);
                const std::vector<double> v = at(m + name);
                EXPECT_EQ(at(shape + name), (std::vector<double>{kPoints, 3})) << name;
                ExpectArray(name + " time", Column(v, kPoints, 0), std::vector<double>(times.begin(), times.begin() + kPoints), near);
                ExpectArray(name + " samples", Column(v, kPoints, 1), e.samples[w][k], same);
                ExpectArray(name + " stimulus", Column(v, kPoints, 2),
                            std::vector<double>(levels[k].begin() + w * kPoints, levels[k].begin() + (w + 1) * kPoints), near);
            }
        for (int g = 0; g < 2; ++g) {
            const std::string name = "steps_1_1_Online" + std::to_string(g + 1);
            EXPECT_EQ(at(shape + name), (std::vector<double>{kSweeps, 2})) << name;
            ExpectArray(name + " counts", Column(at(m + name), kSweeps, 0), counts, same);
            ExpectArray(name + " values", Column(at(m + name), kSweeps, 1), std::vector<double>(shown[g], shown[g] + kSweeps),
                        [](double x, double y) { return std::fabs(x - y) <= 1e-7 * std::fabs(y); });
        }
        EXPECT_EQ(at(shape + "steps_1_1_Online3"), (std::vector<double>{kPoints, 2 * kSweeps}));
        for (int w = 0; w < kSweeps; ++w) {
            ExpectArray("I-V stimulus " + std::to_string(w + 1), Column(at(m + "steps_1_1_Online3"), kPoints, size_t(2 * w)),
                        std::vector<double>(ivLevels.begin() + w * kPoints, ivLevels.begin() + (w + 1) * kPoints), same);
            ExpectArray("I-V trace " + std::to_string(w + 1), Column(at(m + "steps_1_1_Online3"), kPoints, size_t(2 * w + 1)), e.samples[w][0], same);
        }
    }

    // The second export of the same series gives the same files; the MAT header text differs
    // at most in its date.
    for (const char* name : {"steps_hdr.asc", "steps.asc", "stepsT.itx", "stepsB.itx", "stepsR.itx"})
        EXPECT_TRUE(Bytes(dir.path() + "/first/" + name) == Bytes(dir.path() + "/out/" + name)) << name;
    for (int w = 1; w <= kSweeps; ++w)
        for (int k = 1; k <= 2; ++k) {
            const QString n = QString("/stepsB_Waves/stepsB_1_1_%1_%2.ibw").arg(w).arg(k);
            EXPECT_TRUE(Bytes(dir.path() + "/first" + n) == Bytes(dir.path() + "/out" + n)) << n.toStdString();
        }
    const QByteArray mat1 = Bytes(dir.path() + "/first/steps.mat"), mat2 = Bytes(dir.path() + "/out/steps.mat");
    ASSERT_EQ(mat1.size(), mat2.size());
    const int date = mat1.indexOf(" on: ") + 5;
    ASSERT_GT(date, 5);
    EXPECT_EQ(mat1.left(date), mat2.left(date));
    EXPECT_EQ(mat1.mid(116), mat2.mid(116)) << "the matrices differ";

    // Refusals wrote nothing: cancelled dialogs, and nothing to export.
    EXPECT_EQ(r["badFiles"], "");
    EXPECT_TRUE(r["neither"].contains("Neither Traces nor Analysis to export!")) << r["neither"].toStdString();

    // The closing note's figures.
    std::printf("analysis and drawing after each sweep [ms]: %s; sweep interval [ms]: %s\n", qPrintable(r["drawLagMs"]),
                qPrintable(r["sweepIntervalMs"]));
    QStringList walls;
    for (const auto& [key, value] : r)
        if (key.startsWith("firstMs_") || key.startsWith("secondMs_"))
            walls << key + "=" + value;
    std::printf("export wall times [ms]: %s\n", qPrintable(walls.join(' ')));
}

// ---------------------------------------------------------------- long names, time bases, a kill

namespace {

// Export names of 22 and 40 characters, as users name their files: cut to the 31 characters of
// a wave or matrix name, every name of one file would begin alike.
const char* const kLongNames[] = {"2026-12-28_cell03_ctrl", "2026-12-28_cell03_ctrl_after_wash_rep_02"};
const char* const kTimeBases[] = {"ExportTarget_TraceTimerelativetoSweep", "ExportTarget_TraceTimerelativetoSeries",
                                  "ExportTarget_TraceTimerelativetoTimer", "ExportTarget_RelativeTraceTime"};
const char* const kKillFormats[] = {"ascii", "text", "binary", "mat"};

QString Extension(const QString& format)
{
    return format == "ascii" ? ".asc" : format == "mat" ? ".mat" : ".itx";
}

// The series "Steps" recorded with the method of three scalar graphs (the mean and the maximum
// against the sweep count, the mean against the maximum) and the I-V graph.
void RecordWithThreeScalarGraphs()
{
    ASSERT_NO_FATAL_FAILURE(StartWithSteps());
    ASSERT_NO_FATAL_FAILURE(WithTheAcceptMethod(true));
    ASSERT_NO_FATAL_FAILURE(RunStepsToEnd());
    ASSERT_TRUE(WaitFor([] {
        return Points(0) == kSweeps && Points(1) == kSweeps && Points(3) == kSweeps && LatestCurve(2) == kSweeps;
    })) << Points(0) << " " << Points(1) << " " << Points(3) << " " << LatestCurve(2);
    ASSERT_TRUE(WaitFor([] {
        TreeNode s = LastSeries();
        return s && PulsTree::CurrentNode() == s;
    }));
    ReportStores({0, 1, 3});
}

// The program's run: the series recorded with three scalar graphs, then `step`; "done" once
// both went well.
void RecordThenDo(void (*step)())
{
    RunProgram([step] {
        RecordWithThreeScalarGraphs();
        if (!::testing::Test::HasFatalFailure())
            step();
        if (!::testing::Test::HasFatalFailure())
            Report("done", "1");
        KeepNoAnalysisPoolAtQuit();
    });
}

// The analysis alone under each long name, as MAT and as Igor text with text and with binary
// waves; then the traces alone in each time base as ASCII, MAT and Igor text.
void ExportNamesAndTimeBases()
{
    Switch("ExportMode_Traces", false);
    Switch("ExportMode_Stimulus", false);
    Switch("ExportMode_Analysis-Graphs", true);
    Switch("ASCIIForm_Includeheaders", false);
    if (::testing::Test::HasFatalFailure())
        return;
    for (const char* name : kLongNames)
        for (const char* format : {"mat", "text", "binary"}) {
            SCOPED_TRACE(std::string(name) + " " + format);
            Format(format);
            const QString path = Dir() + "/names/" + format + "/" + name + Extension(format);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            ASSERT_TRUE(ExportTo(path)) << ErrorLines().toStdString();
            EXPECT_TRUE(QFile::exists(path)) << ErrorLines().toStdString();
        }
    Switch("ExportMode_Traces", true);
    Switch("ExportMode_Analysis-Graphs", false);
    ASSERT_TRUE(QDir().mkpath(Dir() + "/times"));
    for (int t = 0; t < 4; ++t)
        for (const char* format : {"ascii", "mat", "text"}) {
            SCOPED_TRACE(std::to_string(t) + " " + format);
            Choose(kTimeBases[t], [t] { return Settings::values().exportTime == t; });
            Format(format);
            if (::testing::Test::HasFatalFailure())
                return;
            const QString path = Dir() + "/times/tb" + QChar('a' + t) + Extension(format);
            ASSERT_TRUE(ExportTo(path)) << ErrorLines().toStdString();
        }
    Report("errors", ErrorLines());
}

// One export over the file of an earlier one, again and again, until the parent kills the
// program; the first export's files are copied aside whole before the repeats begin.
void ExportUntilKilled()
{
    const QString format = Env("QG_KILL_FORMAT");
    Format(format.toLatin1().constData());
    Switch("ExportMode_Traces", true);
    Switch("ExportMode_Stimulus", true);
    Switch("ExportMode_Analysis-Graphs", true);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString out = Dir() + "/out", path = out + "/k" + Extension(format);
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(ExportTo(path)) << ErrorLines().toStdString();
    ASSERT_NO_FATAL_FAILURE(CopyAside(out, Dir() + "/ref"));
    Report("ref", "1");
    for (;;) {
        Answer("already exists", "&Yes");
        ASSERT_TRUE(ExportTo(path)) << ErrorLines().toStdString();
    }
}

// Clicks the button the moment it becomes enabled, once.
class ClickWhenEnabled : public QObject
{
public:
    explicit ClickWhenEnabled(QAbstractButton* button) : m_button(button) { button->installEventFilter(this); }
    ~ClickWhenEnabled() override { m_button->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_clicked && watched == m_button && event->type() == QEvent::EnabledChange && m_button->isEnabled()) {
            m_clicked = true;
            QTimer::singleShot(0, m_button, [b = m_button] { QTest::mouseClick(b, Qt::LeftButton); });
        }
        return false;
    }

private:
    QAbstractButton* m_button;
    bool m_clicked = false;
};

// In each format an export over the files of an earlier one, stopped by the Control window's
// Stop button while it runs: the earlier files must stay as they were and a line must say
// that the new file was not written. Each format reports whether the earlier files are
// unchanged, what was left beside them, and the error lines of the stopped export.
void StopExportsOverEarlierOnes()
{
    Switch("ExportMode_Traces", true);
    Switch("ExportMode_Stimulus", true);
    Switch("ExportMode_Analysis-Graphs", true);
    const ActionPtr stop = ProgramStart::program()->actionOf("Control_Stop");
    auto* stopButton = stop ? qobject_cast<QAbstractButton*>(stop->firstWidget()) : nullptr;
    ASSERT_NE(stopButton, nullptr);
    for (const char* format : kKillFormats) {
        SCOPED_TRACE(format);
        ASSERT_NO_FATAL_FAILURE(Format(format));
        const QString out = Dir() + "/stop/" + format, ref = Dir() + "/stopref/" + format,
                      path = out + "/s" + Extension(format);
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(ExportTo(path)) << ErrorLines().toStdString();
        ASSERT_TRUE(QFile::exists(path)) << ErrorLines().toStdString();
        // The Stop click must come while the export runs: an export that ended before it took
        // effect replaced the earlier files whole, and becomes the earlier export of the next try.
        bool stopped = false;
        QString lines;
        for (int tries = 0; tries < 5 && !stopped; ++tries) {
            QDir(ref).removeRecursively();
            ASSERT_NO_FATAL_FAILURE(CopyAside(out, ref));
            const QString before = ErrorLines();
            Answer("already exists", "&Yes");
            // The click comes as soon as the Control window offers Stop.
            ClickWhenEnabled click(stopButton);
            ASSERT_TRUE(StartExportTo(path));
            ASSERT_TRUE(WaitFor(&ExportEnded, 120000));
            lines = ErrorLinesSince(before);
            stopped = lines.contains("Export stopped");
        }
        Report(QString("stopLines_") + format, lines);
        QStringList changed, left;
        const QStringList now = FilesBelow(out), earlier = FilesBelow(ref);
        for (const QString& f : earlier) {
            const QString mine = out + f.mid(ref.size());
            if (Bytes(mine) != Bytes(f))
                changed << QFileInfo(mine).fileName() + " " + QString::number(QFileInfo(mine).size()) + " of "
                               + QString::number(QFileInfo(f).size()) + " bytes";
        }
        for (const QString& f : now)
            if (!earlier.contains(ref + f.mid(out.size())))
                left << f.mid(out.size());
        Report(QString("stopped_") + format, stopped ? "1" : "0");
        Report(QString("stopFiles_") + format, QString::number(earlier.size()));
        Report(QString("stopChanged_") + format, changed.join('|'));
        Report(QString("stopLeft_") + format, left.join('|'));
    }
}

}  // namespace

TEST(AnalysisExportRun, DISABLED_StoppedExports)
{
    RecordThenDo(&StopExportsOverEarlierOnes);
}

TEST(AnalysisExportAcceptance, AStoppedExportOverAnEarlierFileLeavesThatFileWholeAndSaysSo)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_StoppedExports", 240000));
    auto& r = life.report;
    for (const char* format : kKillFormats) {
        SCOPED_TRACE(format);
        ASSERT_EQ(r[QString("stopped_") + format], "1") << "no Stop came while the export ran: "
                                                         << r[QString("stopLines_") + format].toStdString();
        // The Igor binary export has its waves beside the text file.
        EXPECT_GE(r[QString("stopFiles_") + format].toInt(), QByteArray(format) == "binary" ? 2 : 1);
        EXPECT_EQ(r[QString("stopChanged_") + format].toStdString(), "");
        EXPECT_EQ(r[QString("stopLeft_") + format].toStdString(), "");
        const QString file = QString("s") + Extension(format);
        EXPECT_TRUE(r[QString("stopLines_") + format].contains(QRegularExpression("Export stopped: \"[^\"]*/" + file
                                                                                   + "\" was not written")))
            << r[QString("stopLines_") + format].toStdString();
    }
}

TEST(AnalysisExportRun, DISABLED_LongNamesAndTimeBases)
{
    RecordThenDo(&ExportNamesAndTimeBases);
}

// The points of graph g as the store holds them, oldest first.
QString StoreText(int g)
{
    QStringList l;
    int32_t index = 0, state = 0;
    while (AnalysisStore::NextStoredEntry(g, true, index, state))
        l << QString::number(AnalysisStore::StoredX(index, g, 0), 'g', 17) + ":" +
                 QString::number(AnalysisStore::StoredY(index, g, 0), 'g', 17);
    return l.join(' ');
}

// The sweeps whose I-V curves the trace graph g holds, by their step level, oldest first.
QString CurveSweeps(int g)
{
    QStringList l;
    int32_t index = 0, state = 0;
    while (AnalysisStore::NextStoredEntry(g, true, index, state)) {
        AnalysisStore::FunctionDescriptor d{};
        TreeNode sweep = nullptr;
        AnalysisStore::StoredDescriptor(index, g, 0, true, d, sweep);
        l << QString::number(sweep ? Puls::sweep(sweep)->SweepCount : 0);
    }
    return l.join(' ');
}

void ReportGraphs(const QString& when)
{
    for (int g : {0, 1, 3}) {
        Report(when + QString::number(g + 1), StoreText(g));
        Report("drawn" + when + QString::number(g + 1), GraphPointsText(g));
    }
    Report("curves" + when, CurveSweeps(2));
}

// A replay the user has just started, carried out: the core took the command up, ended the run
// and handled what the run posted; what it handed to the graph windows and the notebook was
// posted before it caught up, and is delivered here.
void ReplayCarriedOut()
{
    ASSERT_TRUE(CoreCaughtUp());
    ASSERT_TRUE(WaitFor([] { return !PState::Executing(); }, 60000));
    ASSERT_TRUE(CoreCaughtUp());
    QCoreApplication::sendPostedEvents();
}

// `node` chosen in the data tree and replayed with "Replay" of the Data menu, twice.
void ReplayTwice(TreeNode node, TreeNode lastShown)
{
    ASSERT_NO_FATAL_FAILURE(DataTreeKit::ChooseInTheTree(node));
    QAction* replay = ProgramStart::program()->menuAction("Data_Replay");
    ASSERT_NE(replay, nullptr);
    for (int k = 0; k < 2; ++k) {
        replay->trigger();
        ASSERT_NO_FATAL_FAILURE(ReplayCarriedOut());
    }
    ASSERT_TRUE(WaitFor([&] { return TraceTable::CurrentSweep() == lastShown; }));
}

// Sweep 3 of the recorded series replayed twice, then the whole series twice; the stores and
// graphs before and after each.
void ReplayTheThirdSweep()
{
    ReportGraphs("before");
    TreeNode series = LastSeries();
    ASSERT_NE(series, nullptr);
    TreeNode third = Tree::childNode(series, 3);
    ASSERT_NE(third, nullptr);
    ASSERT_NO_FATAL_FAILURE(ReplayTwice(third, third));
    Shoot("Analysis1", "layout1-after-replay");
    ReportGraphs("after");
    ASSERT_NO_FATAL_FAILURE(ReplayTwice(series, Tree::childNode(series, kSweeps)));
    Shoot("Analysis1", "layout1-after-series-replay");
    ReportGraphs("afterSeries");
}

TEST(AnalysisExportRun, DISABLED_ReplayOfOneSweep)
{
    RecordThenDo(&ReplayTheThirdSweep);
}

// `node` clicked twice in the data tree, each click a replay (auto replay is the tree window's
// default), carried out and its notebook lines delivered before the next click.
void ClickTwiceInTheTree(TreeNode node, TreeNode lastShown)
{
    auto* treeDlg = qobject_cast<TreeDlg*>(Window("TreeDlg"));
    ASSERT_NE(treeDlg, nullptr);
    ASSERT_TRUE(treeDlg->autoShow()) << "a click in the tree does not replay";
    for (int k = 0; k < 2; ++k) {
        ASSERT_NO_FATAL_FAILURE(DataTreeKit::ClickInTheTree(node));
        ASSERT_NO_FATAL_FAILURE(ReplayCarriedOut());
    }
    ASSERT_TRUE(WaitFor([&] { return TraceTable::CurrentSweep() == lastShown; }));
}

// Sweep 3, then the whole series, each replayed twice by clicks in the data tree; the notebook's
// text as its window shows it afterwards goes to "notebook.txt".
void ReplayByClicksInTheTree()
{
    TreeNode series = LastSeries();
    ASSERT_NE(series, nullptr);
    TreeNode third = Tree::childNode(series, 3);
    ASSERT_NE(third, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickTwiceInTheTree(third, third));
    ASSERT_NO_FATAL_FAILURE(ClickTwiceInTheTree(series, Tree::childNode(series, kSweeps)));
    Quellograph* p = ProgramStart::program();
    ASSERT_TRUE(p && p->notebook());
    QFile out(Dir() + "/notebook.txt");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(p->notebook()->toPlainText().toUtf8());
}

TEST(AnalysisExportRun, DISABLED_ReplayByClicks)
{
    RecordThenDo(&ReplayByClicksInTheTree);
}

// Graph g after a replay, as "<key><g + 1>": its drawn points, as the store holds them and as
// the graph draws them, and the x range the graph shows ("min max").
void ReportReplayedGraphs(const QString& key)
{
    for (int g : {0, 1, 3}) {
        Report(key + "store" + QString::number(g + 1), StoreText(g));
        Report(key + "drawn" + QString::number(g + 1), GraphPointsText(g));
        Graph* graph = OnlGraph::coreGraph(g);
        Report(key + "range" + QString::number(g + 1),
               graph ? QString("%1 %2").arg(graph->range.xMin, 0, 'g', 17).arg(graph->range.xMin + graph->range.xSpan, 0, 'g', 17)
                     : QString());
    }
}

// Files of 1, 2 and 5 series of "Steps": after each recording the group replayed with the Data
// menu's "Replay", then each series alone from the first to the last; the graphs after each
// replay as "<series>whole…" and "<series>one<k>…".
void ReplaySeveralSeries()
{
    TreeNode group = Tree::parentNode(LastSeries());
    ASSERT_NE(group, nullptr);
    for (int count : {1, 2, 5}) {
        while (Tree::childCount(group) < count) {
            const TreeNode before = LastSeries();
            ASSERT_NO_FATAL_FAILURE(RunStepsToEnd());
            ASSERT_TRUE(WaitFor([before] { return LastSeries() != before && PulsTree::CurrentNode() == LastSeries(); }));
        }
        const QString n = QString::number(count);
        QAction* replay = ProgramStart::program()->menuAction("Data_Replay");
        ASSERT_NE(replay, nullptr);
        ASSERT_NO_FATAL_FAILURE(DataTreeKit::ChooseInTheTree(group));
        replay->trigger();
        ASSERT_NO_FATAL_FAILURE(ReplayCarriedOut());
        TreeNode last = Tree::lastChild(group);
        ASSERT_TRUE(WaitFor([last] { return TraceTable::CurrentSweep() == Tree::lastChild(last); }));
        QCoreApplication::sendPostedEvents();
        ReportReplayedGraphs(n + "whole");
        for (int k = 1; k <= count; ++k) {
            TreeNode series = Tree::childNode(group, k);
            ASSERT_NO_FATAL_FAILURE(DataTreeKit::ChooseInTheTree(series));
            replay->trigger();
            ASSERT_NO_FATAL_FAILURE(ReplayCarriedOut());
            ASSERT_TRUE(WaitFor([series] { return TraceTable::CurrentSweep() == Tree::lastChild(series); }));
            QCoreApplication::sendPostedEvents();
            ReportReplayedGraphs(n + "one" + QString::number(k));
        }
    }
}

TEST(AnalysisExportRun, DISABLED_ReplayOfSeveralSeries)
{
    RecordThenDo(&ReplaySeveralSeries);
}

TEST(AnalysisExportRun, DISABLED_ExportUntilKilled)
{
    RunProgram([] {
        RecordWithThreeScalarGraphs();
        if (!::testing::Test::HasFatalFailure())
            ExportUntilKilled();
    });
}

namespace {

// Igor text waves in the order of the file: the name of each "WAVES" line and its numbers.
std::vector<std::pair<std::string, std::vector<double>>> ItxWavesInOrder(const QString& path)
{
    std::vector<std::pair<std::string, std::vector<double>>> waves;
    bool inside = false;
    for (QByteArray l : Bytes(path).split('\n')) {
        l = l.trimmed();
        if (l.startsWith("WAVES "))
            waves.emplace_back(l.mid(6).trimmed().toStdString(), std::vector<double>());
        else if (l == "BEGIN")
            inside = true;
        else if (l == "END")
            inside = false;
        else if (inside && !waves.empty())
            waves.back().second.push_back(l.toDouble());
    }
    return waves;
}

// "key count values..." lines of a Python reader; a line with fewer values than its count is
// named in `failure`.
Arrays RunPython(const char* script, const QStringList& args, QString& failure)
{
    QProcess py;
    py.start("/usr/bin/python3", QStringList{"-c", script} + args);
    py.waitForFinished(120000);
    Arrays a;
    failure = QString::fromLocal8Bit(py.readAllStandardError()).trimmed();
    if (py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
        failure += " (exit " + QString::number(py.exitCode()) + ")";
        return a;
    }
    for (const QByteArray& line : py.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 2)
            continue;
        std::vector<double>& v = a[f[0].toStdString()];
        for (int i = 2; i < f.size(); ++i)
            v.push_back(f[i].toDouble());
        if (int(v.size()) != f[1].toInt())
            failure += " short line " + QString::fromLatin1(f[0]);
    }
    return a;
}

// The matrices of a MAT file in the order of the file, each as "mat<k> rows columns values..."
// with its name on a line "name<k> 0 <length>" (the name's characters as numbers).
const char* const kMatInOrder = R"PY(
import sys, numpy, scipy.io
m = scipy.io.loadmat(sys.argv[1], mat_dtype=True)
k = 0
for name, v in m.items():
    if name.startswith('__'):
        continue
    v = numpy.asarray(v)
    print('name%d' % k, len(name), ' '.join(str(ord(c)) for c in name))
    print('mat%d' % k, v.size + 2, v.shape[0], v.shape[1], ' '.join(repr(float(x)) for x in v.ravel(order='F')))
    k += 1
)PY";

// The times of the time-base exports: per file and sweep the first and the last time of trace 1.
const char* const kTimes = R"PY(
import sys, numpy, scipy.io
d, sweeps, points = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def out(k, v):
    v = list(v)
    print(k, len(v), ' '.join(repr(float(x)) for x in v))
for t in range(4):
    b = 'abcd'[t]
    a = numpy.loadtxt('%s/tb%s.asc' % (d, b), delimiter=',', max_rows=sweeps * points)
    out('asc%d' % t, [x for w in range(sweeps) for x in (a[w * points, 1], a[w * points + points - 1, 1])])
    m = scipy.io.loadmat('%s/tb%s.mat' % (d, b), mat_dtype=True)
    out('mat%d' % t, [x for w in range(sweeps) for x in (m['Trace_1_1_%d_1' % (w + 1)][0, 0], m['Trace_1_1_%d_1' % (w + 1)][-1, 0])])
)PY";

double TimeOfDay(double t) { return t - std::trunc(t / 86400.0) * 86400.0; }

}  // namespace

TEST(AnalysisExportAcceptance, LongExportNamesKeepEveryAnalysisColumnAndTimeBasesGiveTheirTimes)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_LongNamesAndTimeBases", 240000));
    auto& r = life.report;
    const QTemporaryDir& dir = life.dir;
    EXPECT_EQ(r["errors"], "");

    // The analysis store's columns: x and y of graphs 1, 2 and 4, in the order they are written.
    std::vector<std::vector<double>> columns;
    for (int g : {1, 2, 4}) {
        const QStringList points = r[QString("store%1").arg(g)].split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(points.size(), kSweeps) << g;
        std::vector<double> x, y;
        for (const QString& p : points) {
            x.push_back(p.section(':', 0, 0).toDouble());
            y.push_back(p.section(':', 1, 1).toDouble());
        }
        columns.push_back(x);
        columns.push_back(y);
    }
    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackLastSeries(r["file"], file));
    const StoredBundle::StoredSeries& series = file.groups.back().back();
    ASSERT_EQ(int(series.sweeps.size()), kSweeps);
    // The I-V curves: per sweep the stimulus of trace 1 and its samples as 4-byte floats.
    std::vector<std::vector<double>> curves;
    for (int w = 0; w < kSweeps; ++w) {
        std::vector<double> stimulus, samples;
        for (int i = 0; i < kPoints; ++i) {
            stimulus.push_back(double(float(Expected::Level(w, 0, i))));
            samples.push_back(double(float(series.sweeps[size_t(w)].traces[0].values[size_t(i)])));
        }
        curves.push_back(stimulus);
        curves.push_back(samples);
    }
    const auto close = [](double a, double b) { return std::fabs(a - b) <= 6e-10 * std::max(std::fabs(b), 1e-30); };
    const auto same = [](double a, double b) { return a == b; };

    for (const char* name : kLongNames) {
        SCOPED_TRACE(name);
        // MAT: the three scalar matrices and the I-V matrix, each once, under distinct names.
        QString failure;
        const Arrays m = RunPython(kMatInOrder, {dir.path() + "/names/mat/" + name + ".mat"}, failure);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        std::set<std::string> names;
        for (int k = 0; k < 4; ++k) {
            const std::vector<double> code = m.count("name" + std::to_string(k)) ? m.at("name" + std::to_string(k)) : std::vector<double>();
            std::string n;
            for (double c : code)
                n += char(int(c));
            EXPECT_LE(n.size(), 31u) << n;
            names.insert(n);
        }
        EXPECT_EQ(names.size(), 4u) << "matrices lost or named alike";
        EXPECT_EQ(m.count("mat4"), 0u) << "more matrices than the method has";
        for (int k = 0; k < 4; ++k) {
            const std::string key = "mat" + std::to_string(k);
            ASSERT_TRUE(m.count(key)) << key;
            const std::vector<double>& v = m.at(key);
            ASSERT_GE(v.size(), 2u);
            const size_t rows = size_t(v[0]), cols = size_t(v[1]);
            const std::vector<double> values(v.begin() + 2, v.end());
            if (k < 3) {
                ASSERT_EQ(rows, size_t(kSweeps));
                ASSERT_EQ(cols, 2u);
                ExpectArray(key + " x", Column(values, rows, 0), columns[size_t(2 * k)], same);
                ExpectArray(key + " y", Column(values, rows, 1), columns[size_t(2 * k + 1)], same);
            } else {
                ASSERT_EQ(rows, size_t(kPoints));
                ASSERT_EQ(cols, size_t(2 * kSweeps));
                for (size_t c = 0; c < cols; ++c)
                    ExpectArray(key + " column " + std::to_string(c), Column(values, rows, c), curves[c], same);
            }
        }
        // Igor text, with text and with binary waves: the 26 analysis waves, each once.
        for (const char* form : {"text", "binary"}) {
            SCOPED_TRACE(form);
            const auto waves = ItxWavesInOrder(dir.path() + "/names/" + form + "/" + name + ".itx");
            ASSERT_EQ(waves.size(), columns.size() + curves.size());
            std::set<std::string> waveNames;
            for (const auto& w : waves) {
                EXPECT_LE(w.first.size(), 31u) << w.first;
                waveNames.insert(w.first);
            }
            EXPECT_EQ(waveNames.size(), waves.size()) << "waves named alike";
            for (size_t k = 0; k < waves.size(); ++k) {
                const std::vector<double>& want = k < columns.size() ? columns[k] : curves[k - columns.size()];
                ExpectArray(waves[k].first, waves[k].second, want, close);
            }
        }
    }

    // The time bases: the first sample of each sweep lies at the sweep's start, relative to the
    // sweep, the series, the timer or the first exported sweep; the last one kPoints - 1 sample
    // intervals later.
    QString failure;
    const Arrays times = RunPython(kTimes, {dir.path() + "/times", QString::number(kSweeps), QString::number(kPoints)}, failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        std::vector<double> want;
        for (int w = 0; w < kSweeps; ++w) {
            const StoredBundle::StoredSweep& s = series.sweeps[size_t(w)];
            const double start = t == 0   ? 0.0
                                 : t == 1 ? TimeOfDay(s.time) - TimeOfDay(series.time)
                                 : t == 2 ? TimeOfDay(s.timer)
                                          : TimeOfDay(s.time) - TimeOfDay(series.sweeps[0].time);
            want.push_back(start);
            want.push_back(start + (kPoints - 1) * kInterval);
        }
        if (t == 1 || t == 3) {
            EXPECT_GT(want[2 * (kSweeps - 1)], 0.2 * (kSweeps - 1)) << "the sweeps' stored times do not advance";
        }
        const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 + 6e-10 * std::fabs(b); };
        ExpectArray("ASCII", times.count("asc" + std::to_string(t)) ? times.at("asc" + std::to_string(t)) : std::vector<double>(), want, near);
        ExpectArray("MAT", times.count("mat" + std::to_string(t)) ? times.at("mat" + std::to_string(t)) : std::vector<double>(), want, near);
        const std::string base = std::string("tb") + char('a' + t);
        const std::map<std::string, ItxWave> itx = ReadItx(dir.path() + "/times/" + QString::fromStdString(base) + ".itx");
        for (int w = 0; w < kSweeps; ++w) {
            // The wave of trace 1 of the sweep, by the numbers that end its name.
            const std::string end = "_1_1_" + std::to_string(w + 1) + "_1";
            auto it = itx.begin();
            while (it != itx.end()
                   && !(it->first.rfind(base, 0) == 0 && it->first.size() > end.size()
                        && it->first.compare(it->first.size() - end.size(), end.size(), end) == 0))
                ++it;
            ASSERT_NE(it, itx.end()) << w + 1;
            EXPECT_TRUE(near(it->second.x0, want[size_t(2 * w)])) << "Igor sweep " << w + 1 << ": " << it->second.x0 << " instead of " << want[size_t(2 * w)];
        }
    }
}

// A program killed (SIGKILL) while it exports over the file of an earlier export, in each
// format: the earlier file is there whole, never a part of the new one.
// A sweep analysed again replaces its own point in every scalar graph and in what the graph
// windows draw: the stores and the curves keep one point per sweep, the same as before.
TEST(AnalysisExportAcceptance, ReplayingOneSweepReplacesItsPointInsteadOfAddingOne)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_ReplayOfOneSweep", 240000));
    auto& r = life.report;
    for (int g : {1, 2, 4}) {
        SCOPED_TRACE(g);
        const QString before = r[QString("before%1").arg(g)];
        EXPECT_EQ(before.split(' ', Qt::SkipEmptyParts).size(), kSweeps);
        EXPECT_EQ(r[QString("after%1").arg(g)].toStdString(), before.toStdString());
        const QString drawn = r[QString("drawnbefore%1").arg(g)];
        EXPECT_EQ(drawn.split(' ', Qt::SkipEmptyParts).size(), kSweeps);
        EXPECT_EQ(r[QString("drawnafter%1").arg(g)].toStdString(), drawn.toStdString());
        // The whole series replayed twice leaves what recording it left.
        EXPECT_EQ(r[QString("afterSeries%1").arg(g)].toStdString(), before.toStdString());
        EXPECT_EQ(r[QString("drawnafterSeries%1").arg(g)].toStdString(), drawn.toStdString());
    }
    // The I-V graph keeps one curve per sweep, each sweep's own.
    QStringList sweeps;
    for (int w = 1; w <= kSweeps; ++w)
        sweeps << QString::number(w);
    EXPECT_EQ(r["curvesbefore"].toStdString(), sweeps.join(' ').toStdString());
    for (const char* when : {"curvesafter", "curvesafterSeries"}) {
        QStringList got = r[when].split(' ', Qt::SkipEmptyParts);
        std::sort(got.begin(), got.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        EXPECT_EQ(got.join(' ').toStdString(), sweeps.join(' ').toStdString()) << when << ": " << r[when].toStdString();
    }
}

// Files of 1, 2 and 5 series replayed as a whole and series by series: every scalar graph
// then draws one point per sweep of the series replayed last, the points its store holds, and
// shows an x range that holds them all.
TEST(AnalysisExportAcceptance, ReplayedSeriesLeaveEachGraphOnePointPerSweepInARangeThatHoldsThem)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_ReplayOfSeveralSeries", 280000));
    auto& r = life.report;
    for (int count : {1, 2, 5}) {
        QStringList keys{QString::number(count) + "whole"};
        for (int k = 1; k <= count; ++k)
            keys << QString::number(count) + "one" + QString::number(k);
        for (const QString& key : keys)
            for (int g : {1, 2, 4}) {
                SCOPED_TRACE((key + " graph " + QString::number(g)).toStdString());
                const QString store = r[key + "store" + QString::number(g)];
                const QStringList points = store.split(' ', Qt::SkipEmptyParts);
                EXPECT_EQ(points.size(), kSweeps) << store.toStdString();
                EXPECT_EQ(r[key + "drawn" + QString::number(g)].toStdString(), store.toStdString());
                const QStringList range = r[key + "range" + QString::number(g)].split(' ');
                ASSERT_EQ(range.size(), 2);
                double lo = INFINITY, hi = -INFINITY;
                for (const QString& p : points) {
                    lo = std::min(lo, p.section(':', 0, 0).toDouble());
                    hi = std::max(hi, p.section(':', 0, 0).toDouble());
                }
                EXPECT_LE(range[0].toDouble(), lo);
                EXPECT_GE(range[1].toDouble(), hi);
                // Fitted: no more than twice the points' own span (the axis stands off a little);
                // points of one value get a range a tenth of it wide to each side (0 to 1 at 0),
                // and the axis's stand-off on top.
                const double span = std::max({2 * (hi - lo), 1.1 * 0.2 * std::max(std::fabs(lo), std::fabs(hi)),
                                              lo == 0 && hi == 0 ? 1.1 : 0.0});
                EXPECT_LE(range[1].toDouble() - range[0].toDouble(), span);
            }
    }
}

// Sweep 3 and the whole series, each replayed twice by clicks in the data tree: the notebook
// holds each sweep's recorded line once and unmarked, and every replay's lines again, each
// marked as replayed and otherwise the same as the recorded one.
TEST(AnalysisExportAcceptance, ReplayedSweepsComeBackInTheNotebookMarkedAsReplayed)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_ReplayByClicks", 240000));
    const QStringList lines = QString::fromUtf8(Bytes(life.dir.path() + "/notebook.txt")).split('\n');
    // The separator is the ASCII export's, ", " unless the user sets another.
    const QString mark = ", replayed";
    // A value line: the sweep's count right-justified in 7 characters, then the separator.
    const QRegularExpression value("^ *([0-9]+), ");
    std::map<int, QStringList> recorded, replayed;
    QStringList headers;
    for (const QString& l : lines) {
        const QRegularExpressionMatch m = value.match(l);
        if (l.startsWith("Sweep #"))
            headers << l;
        else if (m.hasMatch() && m.capturedEnd(1) == 7)
            (l.endsWith(mark) ? replayed : recorded)[m.captured(1).toInt()] << l;
    }
    ASSERT_FALSE(headers.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_FALSE(headers[0].endsWith(mark)) << headers[0].toStdString();
    for (int k = 1; k < headers.size(); ++k)
        EXPECT_EQ(headers[k], headers[0] + mark);
    // One header for each replay of the whole series.
    EXPECT_EQ(headers.size(), 1 + 2);
    for (int w = 1; w <= kSweeps; ++w) {
        SCOPED_TRACE("sweep " + std::to_string(w));
        ASSERT_EQ(recorded[w].size(), 1) << recorded[w].join('\n').toStdString();
        EXPECT_EQ(replayed[w].size(), w == 3 ? 4 : 2) << replayed[w].join('\n').toStdString();
        for (const QString& l : replayed[w])
            EXPECT_EQ(l.toStdString(), (recorded[w][0] + mark).toStdString());
    }
    EXPECT_EQ(recorded.size(), size_t(kSweeps)) << "lines of sweeps the series does not have";
    EXPECT_EQ(replayed.size(), size_t(kSweeps));
}

TEST(AnalysisExportAcceptance, AKilledExportOverAnEarlierFileLeavesThatFileWhole)
{
    struct Run {
        QString format;
        ChildLife life{"QG_ACCEPT_EXPORT_DIR"};
        QProcess process;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const char* format : kKillFormats) {
        SCOPED_TRACE(format);
        auto run = std::make_unique<Run>();
        run->format = format;
        run->life.extra.insert("QG_KILL_FORMAT", format);
        ASSERT_NO_FATAL_FAILURE(run->life.Start(run->process, "AnalysisExportRun.DISABLED_ExportUntilKilled"));
        runs.push_back(std::move(run));
    }
    for (const auto& run : runs) {
        SCOPED_TRACE(run->format.toStdString());
        const QString dir = run->life.dir.path(), out = dir + "/out", ref = dir + "/ref";
        ASSERT_TRUE(WaitFor([&] { return ReadReport(dir)["ref"] == "1" || run->process.state() == QProcess::NotRunning; },
                            180000));
        ASSERT_EQ(ReadReport(dir)["ref"], "1") << QString::fromLocal8Bit(run->process.readAll()).toStdString();
        QStringList written;
        for (const QString& f : FilesBelow(ref))
            written << out + f.mid(ref.size());
        // An export is under way while the program holds a file open in the export's folder
        // (the file being written, whatever its name or whether it has one yet).
        const QString fds = "/proc/" + QString::number(run->process.processId()) + "/fd";
        const QString outPath = QDir(out).canonicalPath();
        const bool during = WaitFor(
            [&] {
                for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
                    if (fd.symLinkTarget().startsWith(outPath + "/"))
                        return true;
                return false;
            },
            60000);
        ::kill(pid_t(run->process.processId()), SIGKILL);
        run->process.waitForFinished(10000);
        ASSERT_TRUE(during) << "no export was seen under way";
        for (const QString& f : written) {
            const QByteArray now = Bytes(f), before = Bytes(ref + f.mid(out.size()));
            if (f.endsWith(".mat")) {
                // The header's date may differ between the two exports.
                ASSERT_EQ(now.size(), before.size()) << f.toStdString();
                EXPECT_EQ(now.mid(116), before.mid(116)) << f.toStdString();
            } else {
                EXPECT_TRUE(now == before) << f.toStdString() << ": " << now.size() << " of " << before.size() << " bytes";
            }
        }
    }
}

// ---------------------------------------------------------------- computed traces while recording

namespace {

// The build instructions of the computed traces 3 to 7, in the quoted (equation) and the plain
// form: trace 1 grows from sweep to sweep, so a trace computed from another sweep shows.
const std::vector<const char*> kComputed = {"\"tr[1]*2\"", "T1*2", "\"tr[2]+tr[1]\"", "T2+T1", "\"exp(-x/1m)*tr[1]\""};

}  // namespace

TEST(AnalysisExportRun, DISABLED_RecordComputedTraces)
{
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(StartWithSteps(kComputed));
        const QString before = ErrorLines();
        ASSERT_NO_FATAL_FAILURE(RunStepsToEnd());
        ASSERT_TRUE(CoreCaughtUp());
        Report("errors", ErrorLinesSince(before));
        Report("done", "1");
    });
}

TEST(AnalysisExportAcceptance, ComputedTracesOfEveryFormEqualTheirFormulaOnTheSameSweep)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_RecordComputedTraces", 180000));
    auto& r = life.report;
    EXPECT_EQ(r["errors"], "");
    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackLastSeries(r["file"], file));
    const StoredBundle::StoredSeries& series = file.groups.back().back();
    ASSERT_EQ(int(series.sweeps.size()), kSweeps);
    const std::function<double(double, double, int)> formulas[] = {
        [](double t1, double, int) { return 2 * t1; },
        [](double t1, double, int) { return 2 * t1; },
        [](double t1, double t2, int) { return t2 + t1; },
        [](double t1, double t2, int) { return t2 + t1; },
        [](double t1, double, int i) { return std::exp(-(i * kInterval) / 1e-3) * t1; },
    };
    for (int w = 0; w < kSweeps; ++w) {
        SCOPED_TRACE("sweep " + std::to_string(w + 1));
        const StoredBundle::StoredSweep& s = series.sweeps[size_t(w)];
        ASSERT_EQ(s.traces.size(), 2 + kComputed.size());
        const std::vector<double>& t1 = s.traces[0].values;
        const std::vector<double>& t2 = s.traces[1].values;
        ASSERT_EQ(int(t1.size()), kPoints);
        // Trace 1 holds this sweep's step.
        EXPECT_NEAR(t1[size_t(kBefore)], StepLevel(w + 1), 1.0 / 3200);
        for (size_t k = 0; k < kComputed.size(); ++k) {
            SCOPED_TRACE(kComputed[k]);
            const std::vector<double>& v = s.traces[2 + k].values;
            ASSERT_EQ(v.size(), t1.size());
            for (int i = 0; i < kPoints; ++i) {
                // The program computes with the samples as 4-byte floats.
                const double want = formulas[k](double(float(t1[size_t(i)])), double(float(t2[size_t(i)])), i);
                if (std::fabs(v[size_t(i)] - want) > 1e-6 * std::fabs(want) + 1e-30) {
                    ADD_FAILURE() << "point " << i << ": " << v[size_t(i)] << " instead of " << want;
                    break;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- computed traces typed in the editor

namespace {

// Build instructions typed into the stimulus editor for computed trace 3: equations with a
// function name that has no bracket, where the evaluator would apply it to 0, and last a sound
// one, which is recorded.
const char* const kTypedInstructions[] = {"\"tr[1]*COS\"", "\"2*exp\"", "\"1+SIN\"", "\"ln\"", "\"2*sin\";c",
                                          "\"tr[2]*2\""};
// A board input the simulated amplifier leaves free.
constexpr int kCountedInput = 2;
constexpr size_t kTypedRefused = std::size(kTypedInstructions) - 1;

// Two channels added to the start's sequence in the stimulus editor with "+" and the channel
// dialog: an input, and a computed one (input "Virtual Trace"). Each instruction is typed by
// keystrokes into its Build Instruction field and ended with Return, and the editor's
// "Checking" switched on: the error log's new lines go to "editor<k>", and whether the pool
// holds a refused instruction once the Control window is active to "pooled<k>". The sound one
// goes to the pool and is recorded from the Control window.
void TypeComputedInstructions()
{
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
    Report("file", bundle->filePath());
    StimEdit* editor = OpenStimulusEditor();
    ASSERT_NE(editor, nullptr);
    const StimEditForm& f = editor->form();
    const auto activate = [](QWidget* w) {
        QApplication::setActiveWindow(w->window());
        return WaitFor([w] { return w->window()->isActiveWindow(); });
    };
    ASSERT_TRUE(activate(editor));
    ASSERT_TRUE(WaitFor([&f] { return f.sequenceView->model() && f.sequenceView->model()->rowCount(f.sequenceView->rootIndex()) > 0; }));
    const QModelIndex sequence = f.sequenceView->model()->index(0, 0, f.sequenceView->rootIndex());
    const QString name = sequence.data().toString();
    Report("sequence", name);
    QTest::mouseClick(f.sequenceView->viewport(), Qt::LeftButton, Qt::NoModifier, f.sequenceView->visualRect(sequence).center());
    ASSERT_TRUE(WaitFor([&] { return f.channelView->model() && f.channelView->model()->rowCount(f.channelView->rootIndex()) == 1; }))
        << RowTexts(f.channelView).join('|').toStdString();
    // A channel added with "+", its input chosen in the channel dialog, no stimulus.
    const auto addChannel = [&](int inKind, int adc) {
        static bool chosen;
        chosen = false;
        new Answerer([inKind, adc](QWidget* w) {
            auto* d = qobject_cast<ChannelSelect*>(w);
            if (!d)
                return false;
            d->outChanType->setCurrentIndex(0);
            d->inChanType->setCurrentIndex(inKind);
            if (inKind == Stim::AnalogInput)
                d->AdcChannel->setCurrentIndex(adc);
            else
                d->virtInChannel->setCurrentIndex(0);
            chosen = d->outMode == 0 && d->inMode == inKind && (inKind != Stim::AnalogInput || d->adc == adc);
            d->okBtn->click();
            return true;
        });
        const int before = f.channelView->model()->rowCount(f.channelView->rootIndex());
        QTest::mouseClick(f.StimEdit_AddChannel, Qt::LeftButton);
        return WaitFor([] { return chosen && !QApplication::activeModalWidget(); }) &&
               WaitFor([&] { return f.channelView->model()->rowCount(f.channelView->rootIndex()) == before + 1; });
    };
    // Trace 2 records the board's input that a signal source feeds a counting pattern; trace 3
    // is computed.
    CountOnInput(kCountedInput, 997, -300);
    ASSERT_TRUE(addChannel(Stim::AnalogInput, kCountedInput)) << "no input channel added";
    ASSERT_TRUE(activate(editor));
    ASSERT_TRUE(addChannel(Stim::VirtualTrace, 0)) << "no computed channel added";
    ASSERT_TRUE(activate(editor));
    const QModelIndex computed = f.channelView->model()->index(2, 0, f.channelView->rootIndex());
    QTest::mouseClick(f.channelView->viewport(), Qt::LeftButton, Qt::NoModifier, f.channelView->visualRect(computed).center());
    ASSERT_TRUE(WaitFor([&] { return f.channelView->currentIndex().row() == 2; }));
    QTest::mouseClick(f.generalBtn, Qt::LeftButton);
    QWidget* control = Window("Control");
    ASSERT_NE(control, nullptr);
    for (size_t k = 0; k < std::size(kTypedInstructions); ++k) {
        const QString typed = QString::fromLatin1(kTypedInstructions[k]);
        SCOPED_TRACE(typed.toStdString());
        ASSERT_TRUE(activate(editor));
        if (f.StimEdit_Checking->isChecked())
            QTest::mouseClick(f.StimEdit_Checking, Qt::LeftButton);
        f.buildInstruction->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitFor([&f] { return f.buildInstruction->hasFocus(); }));
        f.buildInstruction->selectAll();
        QTest::keyClicks(f.buildInstruction, typed);
        QTest::keyClick(f.buildInstruction, Qt::Key_Return);
        ASSERT_EQ(f.buildInstruction->text(), typed);
        // The editor's own check, as its switch runs it: a sequence it refuses stays in the
        // editor, and the pool keeps what it had.
        const QString before = ErrorLines();
        QTest::mouseClick(f.StimEdit_Checking, Qt::LeftButton);
        if (k < kTypedRefused) {
            WaitFor([&] { return ErrorLinesSince(before).contains("Computed trace"); }, 20000);
            EXPECT_FALSE(f.StimEdit_Checking->isChecked());
            Report(QString("editor%1").arg(k), ErrorLinesSince(before));
            // Going over to the Control window hands nothing to the pool.
            ASSERT_TRUE(activate(control));
            ASSERT_TRUE(CoreCaughtUp());
            bool pooled = false;
            OnCore([&] {
                TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
                for (int c = 1; seq && c <= Tree::childCount(seq); ++c)
                    pooled = pooled || QString::fromLatin1(Stim::chanRec(Tree::childNode(seq, c))->buildInstruction) == typed;
            });
            Report(QString("pooled%1").arg(k), pooled ? "1" : "0");
            continue;
        }
        ASSERT_TRUE(WaitFor([&f] { return f.StimEdit_Checking->isChecked(); })) << ErrorLinesSince(before).toStdString();
        Report(QString("editor%1").arg(k), ErrorLinesSince(before));
        // Back in the Control window the editor hands the checked sequence to the pool; a
        // double click starts it.
        ASSERT_TRUE(activate(control));
        ASSERT_TRUE(WaitFor([&typed] {
            TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
            TreeNode ch = seq ? Tree::childNode(seq, 3) : nullptr;
            return ch && QString::fromLatin1(Stim::chanRec(ch)->buildInstruction) == typed;
        })) << "the typed instruction did not reach the pool";
        ASSERT_TRUE(CoreCaughtUp());
        const int series = SeriesInTree();
        ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(name));
        ASSERT_TRUE(WaitFor([&] { return PState::Acquiring() || SeriesInTree() > series; })) << "the series did not start";
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 90000));
        Report("recorded", QString::number(SeriesInTree() - series));
    }
}

}  // namespace

// On the simulated board the amplifier's trace holds the simulated cell's current. The data
// file is the one the program proposes: no file dialog of the start stays awaited.
TEST(AnalysisExportRun, DISABLED_TypedComputedInstructions)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        AnswerDataFileQuestion(&GetFile::GetFile_Create);
        ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriver(QString(), Dir(), false));
        StopTestPulse();
        TypeComputedInstructions();
        if (!::testing::Test::HasFatalFailure())
            Report("done", "1");
    });
}

// Computed-trace instructions with a function name that has no bracket, typed into the
// stimulus editor: each is refused by the editor's check with the trace and the instruction
// named, and stays out of the pool. The sound instruction passes, is recorded, and its trace
// equals its formula in every sweep, read back by the tests' own reader.
TEST(AnalysisExportAcceptance, TypedComputedTracesWithABareFunctionNameAreRefusedByTheCheck)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_TypedComputedInstructions", 240000));
    auto& r = life.report;
    for (size_t k = 0; k < std::size(kTypedInstructions); ++k) {
        const std::string typed = kTypedInstructions[k];
        SCOPED_TRACE(typed);
        // The sequence's first channel records trace 1, the added input trace 2; the computed
        // one is trace 3.
        const std::string named = "Computed trace 3 (" + typed + ")";
        const std::string editor = r[QString("editor%1").arg(k)].toStdString();
        if (k == kTypedRefused) {
            EXPECT_EQ(editor, "");
            EXPECT_EQ(r["recorded"], "1");
            continue;
        }
        EXPECT_NE(editor.find(named), std::string::npos) << editor;
        EXPECT_EQ(r[QString("pooled%1").arg(k)], "0") << "a refused instruction reached the pool";
    }
    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackLastSeries(r["file"], file));
    ASSERT_EQ(file.groups.back().size(), 1u) << "more series than the sound instruction's";
    const StoredBundle::StoredSeries& series = file.groups.back().back();
    ASSERT_FALSE(series.sweeps.empty());
    for (size_t w = 0; w < series.sweeps.size(); ++w) {
        SCOPED_TRACE("sweep " + std::to_string(w + 1));
        const StoredBundle::StoredSweep& s = series.sweeps[w];
        ASSERT_EQ(s.traces.size(), 3u);
        const std::vector<double>& t2 = s.traces[1].values;
        const std::vector<double>& v = s.traces[2].values;
        ASSERT_FALSE(t2.empty());
        ASSERT_EQ(v.size(), t2.size());
        EXPECT_TRUE(std::any_of(t2.begin(), t2.end(), [](double x) { return x != 0; })) << "trace 2 holds only zeros";
        for (size_t i = 0; i < v.size(); ++i) {
            // The program computes with the samples as 4-byte floats.
            const double want = 2 * double(float(t2[i]));
            if (std::fabs(v[i] - want) > 1e-6 * std::fabs(want) + 1e-30) {
                ADD_FAILURE() << "point " << i << ": " << v[i] << " instead of " << want;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- a group of two series

namespace {

// A second series of "Steps" after the first, the group chosen in the data tree and its
// analysis exported as MAT and as Igor text with text and with binary waves, under "grp".
void ExportTheGroup()
{
    TreeNode first = LastSeries();
    ASSERT_NO_FATAL_FAILURE(RunStepsToEnd());
    ASSERT_TRUE(WaitFor([first] {
        TreeNode s = LastSeries();
        return s && s != first && PulsTree::CurrentNode() == s;
    }));
    Switch("ExportMode_Traces", false);
    Switch("ExportMode_Stimulus", false);
    Switch("ExportMode_Analysis-Graphs", true);
    if (::testing::Test::HasFatalFailure())
        return;
    for (const char* format : {"mat", "text", "binary"}) {
        SCOPED_TRACE(format);
        // An export leaves the tree at the node it wrote last: the group is chosen again.
        ASSERT_NO_FATAL_FAILURE(DataTreeKit::ChooseInTheTree(Tree::parentNode(first)));
        Format(format);
        const QString path = Dir() + "/group/" + format + "/grp" + Extension(format);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(ExportTo(path)) << ErrorLines().toStdString();
        EXPECT_TRUE(QFile::exists(path)) << ErrorLines().toStdString();
    }
    Report("errors", ErrorLines());
}

// The names of the "X DoWindow/C" lines of an Igor text file, in their order.
std::vector<std::string> ItxWindows(const QString& path)
{
    std::vector<std::string> names;
    for (const QByteArray& l : Bytes(path).split('\n'))
        if (l.trimmed().startsWith("X DoWindow/C "))
            names.push_back(l.trimmed().mid(13).trimmed().toStdString());
    return names;
}

}  // namespace

TEST(AnalysisExportRun, DISABLED_GroupOfTwoSeries)
{
    RecordThenDo(&ExportTheGroup);
}

// Both series of a group exported at once: every window, wave and matrix name of a file is
// its own and says which series (group 1, series 1 or 2) its values belong to, the I-V
// graphs' as well.
TEST(AnalysisExportAcceptance, AGroupExportNamesEveryWindowWaveAndMatrixOnceWithItsSeries)
{
    ChildLife life("QG_ACCEPT_EXPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AnalysisExportRun.DISABLED_GroupOfTwoSeries", 300000));
    auto& r = life.report;
    EXPECT_EQ(r["errors"], "");
    const QString dir = life.dir.path() + "/group";
    std::set<std::string> graphs;
    for (int s = 1; s <= 2; ++s)
        for (int g = 1; g <= 4; ++g)
            graphs.insert("grp_1_" + std::to_string(s) + "_Online" + std::to_string(g));
    const auto seriesOf = [](const std::string& name) {
        return name.rfind("grp_1_1_", 0) == 0 ? 1 : name.rfind("grp_1_2_", 0) == 0 ? 2 : 0;
    };

    QString failure;
    const Arrays m = RunPython(kMatInOrder, {dir + "/mat/grp.mat"}, failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    std::set<std::string> matrices;
    for (int k = 0; m.count("name" + std::to_string(k)); ++k) {
        std::string n;
        for (double c : m.at("name" + std::to_string(k)))
            n += char(int(c));
        EXPECT_TRUE(matrices.insert(n).second) << n << " twice";
    }
    EXPECT_EQ(matrices, graphs);

    for (const char* form : {"text", "binary"}) {
        SCOPED_TRACE(form);
        const QString itx = dir + "/" + form + "/grp.itx";
        const std::vector<std::string> windows = ItxWindows(itx);
        EXPECT_EQ(std::set<std::string>(windows.begin(), windows.end()), graphs);
        EXPECT_EQ(windows.size(), graphs.size()) << "a window named twice";
        const auto waves = ItxWavesInOrder(itx);
        std::set<std::string> names;
        int perSeries[3] = {};
        for (const auto& w : waves) {
            EXPECT_TRUE(names.insert(w.first).second) << w.first << " twice";
            EXPECT_LE(w.first.size(), 31u) << w.first;
            ++perSeries[seriesOf(w.first)];
        }
        EXPECT_EQ(perSeries[0], 0) << "waves that do not say their series";
        // Per series: x and y of the three scalar graphs and of each sweep's I-V curve.
        EXPECT_EQ(perSeries[1], 6 + 2 * kSweeps);
        EXPECT_EQ(perSeries[2], 6 + 2 * kSweeps);
    }
}
