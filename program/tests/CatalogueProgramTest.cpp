// The analysis routines, the function picker and the lookup tables in the started program on
// the simulated board: a DA lookup table chosen in the Configuration window loads into the
// stimulus generator's table; in the analysis editor a method of "Mean", "Maximum", "Time to
// Maximum" and "Time to Threshold" is put together with "Add Function" and "Edit Function"
// through the picker, and a series of a known step analysed with it writes the values computed
// here for every sweep; each function's trace, cursors, segment and threshold are set in the
// editor's function panel. Nothing is linked by the test. The program life runs in a child
// process.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/EditorOpenKit.h"
#include "program/tests/StimSetupKit.h"

#include "acquisition/StimLinks.h"
#include "analysis/OnlEdit.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include <QtWidgets/QSpinBox>
#include "analysis/OnlEditForm.h"
#include "analysis/measure/LookupTables.h"
#include "analysis/online/OnlFunction.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "base/NumberParse.h"
#include "export/AsciiExport.h"
#include "protocol/ProtEditor.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "tools/Notebook.h"
#include "trees/Bundle.h"
#include "trees/OnlRecords.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QMutex>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using namespace ProgramRunKit;
using namespace EditorOpenKit;

constexpr double kInterval = 1e-4;
constexpr int kSweeps = 3;
constexpr int kBefore = 100, kStep = 300, kAfter = 100;
constexpr double kLevel = 0.5;       // a whole number of DA codes: read back exactly
constexpr double kThreshold = 0.25;

void CatalogueProgramReport(const QString& key, const QString& value) { AppendReport(Env("QG_CAT_DIR"), key, value); }

QString NotebookText()
{
    Notebook* n = Notebook::instance();
    return n ? n->toPlainText() : QString();
}

// The "Test" sequence: the amplifier's channel and one channel whose DA is looped back to the
// AD of the same number, both 0 V, kLevel, 0 V; kSweeps sweeps. The looped AD number.
int MakeStepSequence(TreeNode seq)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = kSweeps;
    q->sweepInterval = 0;
    q->sampleInterval = kInterval;
    StimPool* pool = StimPool::current.data();
    while (Tree::childCount(seq) < 2)
        pool->newChannel(seq);
    const auto* first = static_cast<const Stim::ChannelRec*>(Tree::childNode(seq, 1));
    const std::set<int> used = {first->daChannel, first->adChannel};
    int loop = 0;
    while (used.count(loop))
        ++loop;
    for (int k = 0; k < 2; ++k) {
        TreeNode ch = Tree::childNode(seq, k + 1);
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        if (k == 1) {
            c->daChannel = int16_t(loop);
            c->daMode = Stim::AnalogOutput;
            StimSetupKit::RecordInput(ch, loop);
        }
        c->write = true;
        c->separateTiming = true;
        while (Tree::childCount(ch) < 3)
            pool->newSegment(ch);
        const int points[] = {kBefore, kStep, kAfter};
        for (int i = 1; i <= 3; ++i) {
            StimSetupKit::PlainSegment(Tree::childNode(ch, i), Stim::Constant, (k == 1 && i == 2) ? kLevel : 0.0,
                                       points[i - 1] * kInterval);
        }
    }
    return loop;
}

TreeNode LastSeries()
{
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    TreeNode root = bundle && bundle->pulsTree() ? bundle->pulsTree()->rootNode() : nullptr;
    TreeNode group = root && Tree::childCount(root) > 0 ? Tree::lastChild(root) : nullptr;
    return group && Tree::childCount(group) > 0 ? Tree::lastChild(group) : nullptr;
}

// Starts the first sequence of the Control window's list as a user does and waits until its
// series is in the data file with all its sweeps.
bool RunSeries()
{
    QListView* list = SequenceList();
    if (!list || !WaitFor([list] { return list->model() && list->model()->rowCount(list->rootIndex()) > 0; }))
        return false;
    const auto idle = [] { return !PState::Acquiring() && !PState::Executing(); };
    if (!WaitFor(idle, 60000))
        return false;
    const TreeNode before = LastSeries();
    const QModelIndex row = list->model()->index(0, 0, list->rootIndex());
    // A double click that comes while the program still finishes the last series starts
    // nothing; the user clicks again. The editor takes the click or refuses it at once: a taken
    // one runs its series however late a loaded machine lets it start, and a click again before
    // that would start a second series.
    for (int tries = 0; tries < 5; ++tries) {
        const RunWatch run;
        Answer("Acquire demo data?", "Yes");
        DoubleClickRow(list, row);
        const ProtEditor* editor = ProtocolEditor();
        if ((editor && editor->sequenceRunning) || run.started(0) || LastSeries() != before)
            break;
        if (!WaitFor(idle, 60000))
            return false;
    }
    const bool done = WaitFor(
        [before, idle] {
            TreeNode s = LastSeries();
            const ProtEditor* editor = ProtocolEditor();
            return s && s != before && Tree::childCount(s) == kSweeps && idle() && !(editor && editor->sequenceRunning);
        },
        120000);
    return done;
}

// The trace slot of the looped input in the last series of the data file.
int LoopedSlot(int adc)
{
    TreeNode series = LastSeries();
    TreeNode sweep = series ? Tree::childNode(series, 1) : nullptr;
    for (int i = 1; sweep && i <= Tree::childCount(sweep); ++i) {
        const Puls::TraceRec* t = Puls::trace(Tree::childNode(sweep, i));
        if (t->AdcChannel == adc)
            return t->TraceSlot;
    }
    return 0;
}

QString TablePath() { return Env("QG_CAT_DIR") + "/DaSeven.tbl"; }

// A DA the board has (the list offers only those) that the test's sequence leaves alone: not
// the amplifier's stimulus output, nor the lowest other DA, which the sequence loops back.
int TableDa(ListBox* dacs)
{
    const int hold = Settings::values().holdOut;
    const int loop = hold == 0 ? 1 : 0;
    for (int da = 7; da >= 0; --da)
        if (da != hold && da != loop && dacs->isItemEnabled(da))
            return da;
    return -1;
}

void ChooseDaTable()
{
    const QString path = TablePath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("FACTOR = 2\n-1 -3 ; below\n1 3\n");
    f.close();
    ConfigurationForm* form = OpenConfiguration();
    ASSERT_NE(form, nullptr);
    auto* dacs = form->Configuration_DacScale;
    const int da = TableDa(dacs);
    ASSERT_GE(da, 0) << "no free DA on the board";
    ChooseEntry(dacs, da);
    auto* scaling = Window("Configuration")->findChild<QAbstractButton*>("Configuration_DacTable");
    ASSERT_NE(scaling, nullptr);
    static bool asked;   // outlives the answerer
    asked = false;
    Answer("Scale Dac output using:", "Lookup", &asked);
    const QString title = "Lookup Table for Dac-" + QString::number(da);
    new Answerer([path, title](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (d && d->windowTitle() != title)
            return false;
        if (d) {
            if (!ChooseInFileDialog(d, path))
                return false;
        }
        return d != nullptr;
    });
    QTest::mouseClick(scaling, Qt::LeftButton);
    // The button reads "table" once the core has taken the choice.
    EXPECT_TRUE(WaitFor([scaling, da] { return Settings::values().dacTheo[da].DacMode == 1 && scaling->text() == "table"; }))
        << "no lookup scaling: " << scaling->text().toStdString();
    EXPECT_TRUE(asked);
    EXPECT_EQ(LookupTables::Da(da).valid, 1);
    EXPECT_STREQ(Settings::values().dacTheo[da].TextBuffer, path.toLocal8Bit().constData());
    EXPECT_TRUE(StimLinks::Lookup(da).valid);
    EXPECT_EQ(StimLinks::Lookup(da).value[1], 6.0);
    // The output of the DA now goes through the table: 0.5 lies above the entry at -1 V.
    EXPECT_EQ(StimLinks::Lookup(da).threshold[0], -1.0);
    Window("Configuration")->close();
    CatalogueProgramReport("table", "1");
}

// The values of one notebook line of the analysis: the words after the sweep number.
std::vector<double> LineValues(const QString& line)
{
    std::vector<double> out;
    const QByteArray text = line.toLatin1();
    int32_t pos = 0;
    double v = 0;
    while (pos < text.size() && ReadRealAt(text.constData(), int32_t(text.size()), &pos, &v)) {
        out.push_back(v);
        while (pos < text.size() && (text[pos] == ',' || text[pos] == ' ' || text[pos] == '\t' || text[pos] == ';'))
            ++pos;
    }
    return out;
}


// The method as a user puts it together in the analysis editor: a new method (it starts with
// "Mean"), then "Maximum" and "Time to Maximum" added through the picker, a cancelled add, and
// a fourth function added as "Mean" and turned into "Time to Threshold" with "Edit Function".
void BuildMethodInTheEditor(int slot, int relYSegment)
{
    QAction* open = ProgramStart::program()->menuAction("Windows_OnlEdit");
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("OnlEdit"); })) << "the editor did not open";
    auto* editor = qobject_cast<OnlEdit*>(Window("OnlEdit"));
    ASSERT_NE(editor, nullptr);
    OnlEditForm& f = editor->form();
    // The editor shows before the core has filled it: a click before then finds no method list.
    ASSERT_TRUE(WaitFor([&] { return f.OnlEdit_AddMethod->isEnabled() && !RowTexts(f.methList).isEmpty(); }))
        << "the editor's method list was never filled";
    QTest::mouseClick(f.OnlEdit_AddMethod, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.methList).contains("New Method"); })) << RowTexts(f.methList).join('|').toStdString();
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.funcList) == QStringList{"Mean_1"}; })) << RowTexts(f.funcList).join('|').toStdString();

    const auto add = [&](int code, bool cancel, int rows) {
        Pick seen;
        PickInTheDialog(code, cancel, &seen);
        QTest::mouseClick(f.OnlEdit_AddFunction, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return seen.shown >= 0 && RowTexts(f.funcList).size() == rows; }))
            << code << ": " << RowTexts(f.funcList).join('|').toStdString();
        // A new function's picker opens on "Mean", on the first tab.
        EXPECT_EQ(seen.shown, 10);
        EXPECT_TRUE(seen.checked);
        EXPECT_EQ(seen.tab, 0);
    };
    add(8, false, 2);
    add(76, false, 3);
    add(77, true, 3);
    add(-1, false, 4);
    EXPECT_EQ(RowTexts(f.funcList), (QStringList{"Mean_1", "Maximum_1", "Time to Maximum_1", "Mean_1"}));

    // "Edit Function" opens the picker on the function's own code; the type follows the choice.
    Pick seen;
    PickInTheDialog(77, false, &seen);
    QTest::mouseClick(f.OnlEdit_EditFunction, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return RowTexts(f.funcList).value(3) == "Time to Threshold_1"; }))
        << RowTexts(f.funcList).join('|').toStdString();
    EXPECT_EQ(seen.shown, 10);
    EXPECT_TRUE(seen.checked);
    EXPECT_EQ(f.fnTypeLabel->text(), QStringLiteral("Time to Threshold"));

    // The function panel, as a user sets each function up: the looped trace, cursors relative
    // to the trace (over the whole of it), the step segment as Y segment and the threshold.
    TreeNode method = editor->currentMethod();
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(Tree::childCount(method), 4);
    const int codes[] = {10, 8, 76, 77};
    const QModelIndex methodRow = f.methList->currentIndex();
    for (int i = 1; i <= 4; ++i) {
        f.funcList->setCurrentIndex(editor->model()->index(i - 1, 0, methodRow));
        ASSERT_TRUE(WaitFor([&] { return editor->currentFunction() == Tree::childNode(method, i); })) << i;
        f.sourceTraceY->setCurrentIndex(OnlEdit::rowOfTraceY(slot, f.sourceTraceY->count() - 5));
        f.cursorKind->setCurrentIndex(1);
        f.ySegOffs->setValue(2 - relYSegment);
        if (codes[i - 1] == 77) {
            ASSERT_TRUE(f.constValue->isVisibleTo(editor)) << "no threshold box for Time to Threshold";
            f.constValue->setValue(kThreshold);
        }
    }
    QMutexLocker lock(&OnlEdit::workLock());
    for (int i = 1; i <= 4; ++i) {
        const Onl::FunctionRec* r = Onl::functionRec(Tree::childNode(method, i));
        EXPECT_EQ(r->code, codes[i - 1]);
        EXPECT_EQ(r->traceSlot, slot) << i;
        EXPECT_EQ(r->cursorKind, 1) << i;
        EXPECT_EQ(r->ySegOffset, 2 - relYSegment) << i;
        EXPECT_EQ(r->leftCursor, 0.0);
        EXPECT_EQ(r->rightCursor, 1.0);
        EXPECT_TRUE(r->toNotebook);
    }
    EXPECT_EQ(Onl::functionRec(Tree::childNode(method, 4))->constant, kThreshold);
}

void AnalyseSeries()
{
    TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
    ASSERT_NE(seq, nullptr);
    const int adc = MakeStepSequence(seq);
    ASSERT_TRUE(RunSeries()) << "the first series did not run";
    const int slot = LoopedSlot(adc);
    ASSERT_GT(slot, 0);

    BuildMethodInTheEditor(slot, static_cast<const Stim::ChannelRec*>(Tree::childNode(seq, 2))->relYSegment);
    if (::testing::Test::HasFatalFailure())
        return;
    const int before = NotebookText().size();
    ASSERT_TRUE(CoreCaughtUp());
    const int64_t counted = AsciiExport::LineCount();
    ASSERT_TRUE(RunSeries()) << "the analysed series did not run";

    // Each sweep's line: its number, then mean, maximum, time to maximum, time to threshold.
    const double mean = kLevel * kStep / (kBefore + kStep + kAfter);
    const double crossing = (kBefore - 1 + kThreshold / kLevel) * kInterval;
    // The notebook shows its lines as the GUI thread gets them.
    WaitFor([before] {
        int n = 0;
        for (const QString& line : NotebookText().mid(before).split('\n'))
            n += LineValues(line).size() == 5 ? 1 : 0;
        return n >= kSweeps;
    });
    const QStringList lines = NotebookText().mid(before).split('\n');
    int sweeps = 0;
    for (const QString& line : lines) {
        const std::vector<double> v = LineValues(line);
        if (v.size() != 5 || v[0] != sweeps + 1)
            continue;
        ++sweeps;
        SCOPED_TRACE(line.toStdString());
        EXPECT_NEAR(v[1], mean, 1e-3);
        EXPECT_NEAR(v[2], kLevel, 1e-3);
        EXPECT_NEAR(v[3], kBefore * kInterval, 1e-6);
        EXPECT_NEAR(v[4], crossing, 1e-6);
    }
    EXPECT_EQ(sweeps, kSweeps) << NotebookText().mid(before).toStdString();
    CatalogueProgramReport("sweeps", QString::number(sweeps));
    // Every line the analysis wrote is counted for the export: the titles once, then the sweeps'.
    ASSERT_TRUE(CoreCaughtUp());
    CatalogueProgramReport("analysisLines", QString::number(AsciiExport::LineCount() - counted));
    // The pool changed: quitting asks, and the user does not keep it.
    Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
}

TEST(CatalogueRun, DISABLED_TablesAndAnalysisInTheProgram)
{
    const QString dir = Env("QG_CAT_DIR");
    BoardSeam::SelectSimulated(true);
    RunProgram([dir] {
        // The start's answer to a data-file dialog, which a start that creates its file without
        // one leaves waiting, is the table file too: whoever takes the table's dialog picks it.
        StartOnTheSimulatedDriver(TablePath(), dir);
        if (::testing::Test::HasFatalFailure())
            return;
        ChooseDaTable();
        AnalyseSeries();
    });
}

TEST(CatalogueProgram, ALookupTableIsChosenAndASeriesAnalysedInTheRunningProgram)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_CAT_DIR", dir.path());
    const Child c = RunChild("CatalogueRun.DISABLED_TablesAndAnalysisInTheProgram", home.path(), extra, 240000);
    ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
    const std::map<QString, QString> report = ReadReport(dir.path());
    EXPECT_EQ(report.count("table"), 1u) << c.output.toStdString();
    auto sweeps = report.find("sweeps");
    ASSERT_NE(sweeps, report.end()) << c.output.toStdString();
    EXPECT_EQ(sweeps->second, QString::number(kSweeps));
    auto lines = report.find("analysisLines");
    ASSERT_NE(lines, report.end()) << c.output.toStdString();
    EXPECT_EQ(lines->second, QString::number(kSweeps + 1));
}

}  // namespace
