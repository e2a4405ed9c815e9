// The Data Parameters window in the started program: opened from its menu item, it shows six
// pages (the scanner's is gone), posts the key of each page the user selects, shows the values
// of the node the user moves to in the data tree (selection and arrow keys) after a series was
// recorded on the simulated board, lists the marked rows alone behind its filter button, and
// keeps a tick through a restart. Each program life runs in a child process of this test.
#include "program/ProgramStart.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"

#include "analysis/Parameters.h"
#include "analysis/ShowPulsed.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "app/ActionQueue.h"
#include "display/TreeDlg.h"
#include "display/TreeDlgForm.h"
#include "app/TreeHandler.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

// The folder the child writes its reports and data files to. The parent tests pass the same
// variable name to ChildLife, so both sides must keep it identical.
QString ParametersRunDir() { return Env("QG_PARAMETERS_DIR"); }
// Hands one result to the parent, which finds it under the same key in the report map. Most checks
// are made there, so a key renamed here must be renamed in the parent test too.
void ParametersReport(const QString& key, const QString& value) { AppendReport(ParametersRunDir(), key, value); }

// Returns null when the menu has no such item, when the window is not shown within 10 s, or when
// the window of that name is of another type. Callers have to test the result before they use it.
Parameters* OpenParameters()
{
    QAction* open = ProgramStart::program()->menuAction("Windows_Parameters");
    if (!open)
        return nullptr;
    open->trigger();
    return WaitFor([] { return Shown("Parameters"); }, 10000) ? qobject_cast<Parameters*>(Window("Parameters")) : nullptr;
}

// Finds a label by its object name, "Parameters_" plus the key, and strips the padding so that
// texts compare equal. A missing label gives "<no label>", which sets a renamed widget apart from
// one that is merely empty.
QString ParametersValue(Parameters* w, const char* key)
{
    auto* l = w->findChild<QLabel*>(QString("Parameters_") + key);
    return l ? l->text().trimmed() : QString("<no label>");
}

// Builds from the records the header that the window should show for a trace, independently of the
// window itself. Group 1, series 2, sweep 1 and slot 1 give "TRACE_1_2_1_1". The node must be a
// trace: its three ancestors are read without a test for null.
QString ParametersHeader(TreeNode trace)
{
    TreeNode sweep = Tree::parentNode(trace), series = Tree::parentNode(sweep), group = Tree::parentNode(series);
    // A trace whose slot is zero or negative is numbered by its index in the tree instead.
    const int slot = Puls::trace(trace)->TraceSlot > 0 ? Puls::trace(trace)->TraceSlot : Tree::nodeIndex(trace);
    return QString("TRACE_%1_%2_%3_%4")
        .arg(Puls::group(group)->GroupCount)
        .arg(Puls::series(series)->SeriesCount)
        .arg(Puls::sweep(sweep)->SweepCount)
        .arg(slot);
}

// Delivers press and release directly to the view. sendEvent returns only after the view has
// handled the event, so both event objects can live on the stack.
void ParametersPressKey(QWidget* view, int key)
{
    // Keys closer than 200 ms are taken as one by the data tree: the user's keys are apart.
    static ulong stamp = 100000;
    // The made-up time is static and so keeps growing from call to call: the first key is pressed
    // at 101000 and the next at 102000, far more than 200 ms apart however fast the test runs. The
    // release follows 1 ms after its press.
    stamp += 1000;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    press.setTimestamp(stamp);
    QApplication::sendEvent(view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    release.setTimestamp(stamp + 1);
    QApplication::sendEvent(view, &release);
}

// Selects a node in the data tree as a user clicks it, again while the tree is still busy with
// the end of a series.
bool ParametersSelect(TreeDlg* tree, TreeNode node)
{
    // Success is judged by the program's current node, not by the tree's own selection. Each of
    // the 20 attempts waits up to 1 s, so a tree that stays busy costs about 20 s before false is
    // returned.
    for (int attempt = 0; attempt < 20; ++attempt) {
        tree->selectNode(node);
        if (WaitFor([node] { return PulsTree::CurrentNode() == node; }, 1000))
            return true;
    }
    return false;
}

}  // namespace

// The DISABLED_ prefix keeps this body out of an ordinary run; the parent test starts it by name
// in a child process. The order of the steps matters: the tabs are read before the first click,
// the node checks need the recorded series, and the tick comes last so that the quit can store it.
TEST(ParametersRun, DISABLED_BrowseARecordedSeries)
{
    RunProgram([] {
        StartWithoutHardwareTo(ParametersRunDir() + "/params.dat");
        // A fatal assertion inside a helper leaves only that helper, so the failure has to be
        // tested here to stop the rest from running.
        if (::testing::Test::HasFatalFailure())
            return;
        // Created before the page is clicked, because it is asked afterwards whether the page's
        // key has arrived.
        RecordingRunKit::DoneEvents done;
        Parameters* w = OpenParameters();
        ASSERT_NE(w, nullptr) << "Windows_Parameters opened no window";
        QStringList tabs;
        for (int i = 0; i < w->tabs()->count(); ++i)
            tabs << w->tabs()->tabText(i);
        ParametersReport("tabs", tabs.join('|'));
        // Read before any click, so this is the page the window opens with.
        ParametersReport("current", w->tabs()->tabText(w->tabs()->currentIndex()));
        // The user selects the TRACE page: its key reaches the core.
        QTabBar* bar = w->tabs()->findChild<QTabBar*>();
        ASSERT_NE(bar, nullptr);
        // Tabs count from 0, so 4 is the fifth one, "Trace Items". Clicking the bar takes the
        // user's way rather than setting the index directly.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(4).center());
        ParametersReport("tracePagePosted", WaitFor([&] { return done.done("Parameters_TracePane", false); }, 10000) ? "yes" : "no");

        RecordTestSequence(2, "0.2");
        if (::testing::Test::HasFatalFailure())
            return;
        // The new series is the last one of the first group; from it the path goes down to the
        // first trace of its first sweep.
        TreeNode group = Tree::firstChild(PulsTree::Root());
        TreeNode series = Tree::lastChild(group);
        TreeNode first = Tree::firstChild(Tree::firstChild(series));
        auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        ASSERT_NE(tree, nullptr);
        // The tree may get its rows some time after the recording, and a node can be selected only
        // once it has one.
        ASSERT_TRUE(WaitFor([&] { return tree->hasRow(first); }));
        ASSERT_TRUE(ParametersSelect(tree, first)) << "the data tree did not take the trace";
        const QString firstHeader = ParametersHeader(first);
        ParametersReport("firstExpected", firstHeader);
        // On a timeout the text actually shown is reported instead, so the parent's comparison
        // fails with both values in its message.
        ParametersReport("firstShown",
                         WaitFor([&] { return ParametersValue(w, "TraHeader") == firstHeader; }, 10000) ? firstHeader
                                                                                              : ParametersValue(w, "TraHeader"));
        const QString points = QString::number(Puls::trace(first)->DataPoints);
        // The result of the wait is not needed: after a timeout the two halves of the
        // "shown/expected" report differ, and the parent compares them.
        WaitFor([&] { return ParametersValue(w, "TraDataPoints") == points; }, 10000);
        ParametersReport("dataPoints", ParametersValue(w, "TraDataPoints") + "/" + points);
        // Selecting a trace must also fill the pages of the levels above it.
        ParametersReport("sweepHeader", ParametersValue(w, "SwpHeader"));
        ParametersReport("seriesHeader", ParametersValue(w, "SerHeader"));
        SavePicture("QG_PARAMETERS_SHOTS", w, "parameters-trace");
        // The arrow keys move the current node; the window follows each move.
        QWidget* view = tree->form().TreeDlg_Select;
        view->setFocus();
        // From the first sweep, Down goes on to the next one.
        TreeNode sweep1 = Tree::parentNode(first);
        ASSERT_TRUE(WaitFor([&] { return tree->hasRow(sweep1); }));
        ASSERT_TRUE(ParametersSelect(tree, sweep1)) << "the data tree did not take the sweep";
        // ParametersSelect has just succeeded, so this is the first sweep. Any other current node
        // then counts as a move.
        TreeNode before = PulsTree::CurrentNode();
        ParametersPressKey(view, Qt::Key_Down);
        ASSERT_TRUE(WaitFor([&] { return PulsTree::CurrentNode() != before; }, 10000)) << "the key moved nothing";
        TreeNode moved = PulsTree::CurrentNode();
        // Not compared by the parent; it appears in the list of values printed with a failure.
        ParametersReport("movedLevel", QString::number(Tree::nodeLevel(moved)));
        TreeNode path[5];
        Parameters::PathOf(moved, path);
        // Entry 4 of the path is taken as the trace, so a header can be formed even when the key
        // has moved to a sweep. A null entry is reported as "<no trace>".
        const QString movedHeader = path[4] ? ParametersHeader(path[4]) : QString("<no trace>");
        ParametersReport("movedExpected", movedHeader);
        ParametersReport("movedShown",
                         WaitFor([&] { return ParametersValue(w, "TraHeader") == movedHeader; }, 10000) ? movedHeader
                                                                                              : ParametersValue(w, "TraHeader"));
        // Without this check, a key that led back to the first trace would pass, since the window
        // would still show the expected header.
        ParametersReport("movedDiffers", movedHeader != firstHeader ? "yes" : "no");
        // The marked-only view of a first start: the default ticks.
        QTest::mouseClick(w->filterButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([w] { return w->table()->isVisible(); }, 5000));
        QStringList captions;
        // Column 0 holds the captions. They are joined in row order, so the parent's comparison
        // checks the order as well as the choice of rows.
        for (int r = 0; r < w->table()->rowCount(); ++r)
            captions << w->table()->item(r, 0)->text();
        ParametersReport("marked", captions.join('|'));
        ParametersReport("tableHeight", QString::number(w->table()->height()));
        // Row 9, counted from 0, is "Data Points" in the list the parent expects. The row count is
        // tested first because item() returns null for a row that does not exist.
        ParametersReport("markedDataPoints",
                         WaitFor([w] { return w->table()->rowCount() > 9 && !w->table()->item(9, 1)->text().isEmpty(); }, 5000)
                             ? w->table()->item(9, 1)->text().trimmed()
                             : QString("<empty>"));
        // The window is of fixed size: it shrinks to the table by itself (with the scroll bar
        // beside it on a screen lower than the window).
        const auto scrollBar = [w] {
            // Gives 0 when there is no scroll area or its bar is hidden, so the width check below
            // holds for both screen heights.
            auto* scroll = w->findChild<QScrollArea*>();
            return scroll && scroll->verticalScrollBar()->isVisible() ? scroll->verticalScrollBar()->width() : 0;
        };
        // Allows 8 pixels beyond the table and scroll bar: a table 300 wide without a bar permits
        // a window of up to 308. On failure the actual width is reported in place of "yes".
        ParametersReport("shrinks", WaitFor([w, scrollBar] { return w->width() <= w->table()->width() + 8 + scrollBar(); }, 5000)
                                        ? "yes" : QString::number(w->width()));
        SavePicture("QG_PARAMETERS_SHOTS", w, "parameters-marked");
        // The second click brings the pages back; the check box to be ticked next lies on one of
        // them.
        QTest::mouseClick(w->filterButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([w] { return w->tabs()->isVisible(); }, 5000));
        // A tick the next start must find.
        w->tabs()->setCurrentIndex(3);
        auto* user3 = w->findChild<QCheckBox*>("Parameters_SwpUser3H");
        ASSERT_NE(user3, nullptr);
        ClickIndicator(user3);
        ParametersReport("user3Ticked", user3->isChecked() ? "yes" : "no");
        // The tick is the core's too once its event has been taken.
        ParametersReport("user3InCore", WaitFor([] {
            // The guard lives inside the polled function, so the lock is held for one look at a
            // time and released between looks. Holding it over the whole wait could keep the core
            // from taking the event.
            RegistryLock::Guard lock;
            const ModDialog::DialogRecType& d = ShowPulsed::Dialog();
            // A position in the dialog's item list: if items are inserted before it, this number
            // has to move with them.
            const int item = 271;  // SwpUser3H
            // The pointers are tested from left to right before the value is read. The value is
            // read as a single byte, and anything but zero counts as ticked.
            return d.IsOpen && d.Items && d.Items[item] && *static_cast<const uint8_t*>(d.Items[item]->LRealPtr) != 0;
        }, 10000) ? "yes" : "no");
    });
}

// The second life, run in the home folder the first one left. It only reads the window, so its
// results show what was stored.
TEST(ParametersRun, DISABLED_TheTickIsBackAfterARestart)
{
    RunWithoutHardwareWhenAsked();
    RunProgram([] {
        StartWithoutHardwareTo(ParametersRunDir() + "/params2.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        Parameters* w = OpenParameters();
        ASSERT_NE(w, nullptr);
        auto* user3 = w->findChild<QCheckBox*>("Parameters_SwpUser3H");
        ASSERT_NE(user3, nullptr);
        // Read without waiting: the tick has to be in place by the time the window is shown.
        ParametersReport("user3AfterRestart", user3->isChecked() ? "yes" : "no");
        // A box the first life never clicked, so its tick shows that untouched settings survive
        // the restart too. A missing box is reported as "no".
        auto* label = w->findChild<QCheckBox*>("Parameters_TraLabelH");
        ParametersReport("labelAfterRestart", label && label->isChecked() ? "yes" : "no");
        ParametersReport("tabsAfterRestart", QString::number(w->tabs()->count()));
    });
}

// Runs two program lives in one home folder and looks at the settings file between them. The
// second life depends on what the first wrote when it quit, so they cannot be swapped or run
// alone.
TEST(ParametersProgram, TheWindowFollowsTheDataTreeAndKeepsItsTicks)
{
    ChildLife fresh("QG_PARAMETERS_DIR");
    ASSERT_TRUE(fresh.valid());

    const Child first = fresh.Run("ParametersRun.DISABLED_BrowseARecordedSeries", 200000);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    auto r = fresh.report;
    QString all;
    for (const auto& kv : r)
        all += kv.first + "=" + kv.second + "\n";
    // Adds all reported values to the message of any later failure in this test, as the child's
    // windows are gone by then.
    SCOPED_TRACE(all.toStdString());
    EXPECT_EQ(r["tabs"], "Root Items|Group Items|Series Items|Sweep Items|Trace Items|Amplifier Items");
    EXPECT_EQ(r["current"], "Series Items");
    EXPECT_EQ(r["tracePagePosted"], "yes");
    EXPECT_EQ(r["firstShown"], r["firstExpected"]);
    // Reading a key that was never reported gives an empty string, and two empty strings would
    // pass the comparison above. The prefix check rules that out.
    EXPECT_TRUE(r["firstExpected"].startsWith("TRACE_")) << r["firstExpected"].toStdString();
    const QStringList points = r["dataPoints"].split('/');
    // Fatal, because both entries are read next. A missing report splits into one empty entry, not
    // two.
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0], points[1]);
    EXPECT_TRUE(r["sweepHeader"].startsWith("SWEEP_")) << r["sweepHeader"].toStdString();
    EXPECT_TRUE(r["seriesHeader"].startsWith("SERIES_")) << r["seriesHeader"].toStdString();
    EXPECT_EQ(r["movedShown"], r["movedExpected"]);
    EXPECT_EQ(r["movedDiffers"], "yes");
    EXPECT_EQ(r["marked"], "Program Version|Comment|Exp. Number|Label|User Name|Date|Label|Time|Label|Data Points|"
                           "Average Count|Ext.Sol.|R-series|Int.Sol.|C-slow");
    EXPECT_EQ(r["tableHeight"], "352");
    EXPECT_EQ(r["shrinks"], "yes");
    EXPECT_EQ(r["markedDataPoints"], points[0]);
    EXPECT_EQ(r["user3Ticked"], "yes");
    EXPECT_EQ(r["user3InCore"], "yes");
    {
        // Opened only after the first child has ended, since the settings are checked as its quit
        // left them. The block closes the file again before the second child starts.
        QSettings ini(fresh.home.path() + "/Documents/YELM/Quellograph/QUELLOGRAPH.ini", QSettings::IniFormat);
        ini.beginGroup("Parameters");
        EXPECT_EQ(ini.value("SwpUser3H").toString(), "true") << "the quit did not keep the tick";
        EXPECT_EQ(ini.value("TRACE").toString(), "true");
    }

    const Child second = fresh.Run("ParametersRun.DISABLED_TheTickIsBackAfterARestart", 120000);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    // The map was copied after the first life, so it has to be fetched again to see the second
    // one's values.
    r = fresh.report;
    all.clear();
    for (const auto& kv : r)
        all += kv.first + "=" + kv.second + "\n";
    SCOPED_TRACE(all.toStdString() + second.output.toStdString());
    EXPECT_EQ(r["user3AfterRestart"], "yes");
    EXPECT_EQ(r["labelAfterRestart"], "yes");
    EXPECT_EQ(r["tabsAfterRestart"], "6");
}

// Benchmark, run by hand (not in CTest): from the data tree's selection of a trace to the
// window showing that trace's values, core fill and GUI synchronisation together.
TEST(ParametersRun, DISABLED_UpdateTimes)
{
    RunProgram([] {
        StartWithoutHardwareTo(ParametersRunDir() + "/bench.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        Parameters* w = OpenParameters();
        ASSERT_NE(w, nullptr);
        w->tabs()->setCurrentIndex(4);
        RecordTestSequence(2, "0.2");
        if (::testing::Test::HasFatalFailure())
            return;
        TreeNode series = Tree::lastChild(Tree::firstChild(PulsTree::Root()));
        // Two sweeps are needed so that each selection in the loop changes what the window must
        // show.
        TreeNode sweeps[2] = {Tree::childNode(series, 1), Tree::childNode(series, 2)};
        auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(WaitFor([&] { return tree->hasRow(sweeps[0]) && tree->hasRow(sweeps[1]); }));
        QStringList times;
        // Alternates between the sweeps: k = 0 selects the first, k = 1 the second, k = 2 the
        // first again. Selecting the same sweep twice would end the wait at once and measure
        // nothing.
        for (int k = 0; k < 21; ++k) {
            TreeNode sweep = sweeps[k % 2];
            // Worked out before the clock starts, so that it does not count in the measured time.
            const QString header = ParametersHeader(Tree::firstChild(sweep));
            QElapsedTimer clock;
            clock.start();
            tree->selectNode(sweep);
            ASSERT_TRUE(WaitFor([&] { return ParametersValue(w, "TraHeader") == header && ParametersValue(w, "SwpHeader") != QString(); }, 10000));
            // The first round is a warm-up and is left out, so 21 rounds give 20 times, in
            // milliseconds.
            if (k > 0)
                times << QString::number(clock.nsecsElapsed() / 1e6, 'f', 2);
        }
        ParametersReport("times", times.join(' '));
    });
}

// Prints the times and sets no limit on them; it fails only when the child fails or no times come
// back.
TEST(ParametersBench, DISABLED_UpdateUntilShown)
{
    ChildLife fresh("QG_PARAMETERS_DIR");
    ASSERT_TRUE(fresh.valid());
    const Child run = fresh.Run("ParametersRun.DISABLED_UpdateTimes", 200000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    QStringList t = fresh.report["times"].split(' ');
    std::vector<double> ms;
    for (const QString& s : t)
        ms.push_back(s.toDouble());
    std::sort(ms.begin(), ms.end());
    ASSERT_FALSE(ms.empty());
    // After sorting, the ends are the minimum and maximum. With 20 values the median is entry 10,
    // the upper of the two middle ones, not their average.
    std::printf("Parameters_Update until shown, %zu runs: min %.2f ms, median %.2f ms, max %.2f ms\n", ms.size(),
                ms.front(), ms[ms.size() / 2], ms.back());
}
