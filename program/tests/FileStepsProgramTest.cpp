// The protocol's file steps that start a new experiment or a new group with a label, in the
// running program on the simulated driver: after a series, "File: NewExperiment, "Rat"" adds a
// group labelled Rat and the next experiment number, and "File: NewGroup, "Mouse"" a group
// labelled Mouse; each takes the series recorded after it. Then the Control window's Store
// button, clicked as a user does: off, a series is recorded but not kept in the file; on again,
// the next series is kept; Halt or Skip clicked in the third sweep of a long series ends it after
// the sweep under way (Halt the protocol too, Skip only the series), and the file keeps the
// sweeps recorded until then. Pause clicked in the third sweep of a series holds it after the
// sweep under way until Resume is clicked, and the series then ends with all its sweeps; the
// window's clock and its stopwatch, reset before that series, agree with the sweep times and
// stopwatch readings the file keeps. The groups the data file
// keeps are read back with the tests' own reader. The program lives in a child process.
#include "program/ProgramStart.h"
#include "program/tests/InterfaceRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "display/TreeDlg.h"
#include "protocol/ProtEditor.h"
#include "program/Quellograph.h"
#include "trees/TreeModel.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

using namespace ProgramRunKit;

QString StepsDir() { return Env("QG_FILESTEPS_DIR"); }
void StepsReport(const QString& key, const QString& value) { AppendReport(StepsDir(), key, value); }

// The sweeps the data tree window shows of the series at row `series` of the last group; 0
// while that series is not shown.
int SweepsShown(int series)
{
    auto* window = qobject_cast<TreeDlg*>(Window("TreeDlg"));
    TreeModel* rows = window ? window->model() : nullptr;
    if (!rows || rows->rowCount() < 1)
        return 0;
    const QModelIndex group = rows->index(rows->rowCount() - 1, 0);
    if (rows->rowCount(group) <= series)
        return 0;
    return rows->rowCount(rows->index(series, 0, group));
}

// Runs `protocol` and clicks the Control window's `button` once the data tree window shows the
// third sweep of the protocol's first series; returns the sweeps shown then.
int ClickAtTheThirdSweep(const char* button, const QString& protocol)
{
    QWidget* control = Window("Control");
    auto* b = control ? control->findChild<QAbstractButton*>(button) : nullptr;
    if (!b) {
        ADD_FAILURE() << "no " << button << " in the Control window";
        return 0;
    }
    static int shown = 0;
    shown = 0;
    const int seriesBefore = SeriesInTree();
    auto* watch = new QTimer();
    QObject::connect(watch, &QTimer::timeout, [b, seriesBefore, watch] {
        const int sweeps = SweepsShown(seriesBefore);
        if (sweeps >= 3 && b->isEnabled()) {
            shown = sweeps;
            b->click();
            watch->stop();
        }
    });
    watch->start(1);
    bool started = false;
    const bool ended = RunProtocolToEnd(ProtocolEditor()->findProtocol(protocol.toLatin1()), 120000, &started);
    watch->stop();
    watch->deleteLater();
    EXPECT_TRUE(ended) << protocol.toStdString() << " did not end after " << button;
    EXPECT_TRUE(CoreCaughtUp());
    return shown;
}

constexpr int kPausedSweeps = 20;

// The child's own steady clock in seconds: how long the pause lasted, measured outside the
// program, is compared with the gap the file keeps between two sweep times.
double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A duration text of the Control window ("0", or hours, minutes and seconds) in seconds; -1
// for another text.
double DurationOf(const QString& text)
{
    if (text == "0")
        return 0;
    const QStringList f = text.split(':');
    if (f.size() != 3)
        return -1;
    return f[0].toInt() * 3600.0 + f[1].toInt() * 60.0 + f[2].toInt();
}

// The stopwatch reset in the Control window, then protocol "PPaused" started; Pause clicked as
// the data tree shows the series' third sweep, held while the stopwatch shows two more seconds,
// and Resume clicked; the protocol then runs to its end.
void PauseAndResume(ProtEditor* editor)
{
    QWidget* control = Window("Control");
    ASSERT_NE(control, nullptr);
    auto button = [control](const char* name) { return control->findChild<QAbstractButton*>(name); };
    auto label = [control](const char* name) { return control->findChild<QLabel*>(name); };
    QAbstractButton* reset = button("Control_TimerSet");
    QAbstractButton* pause = button("Control_Wait");
    QLabel* watch = label("Control_Timer");
    QLabel* clock = label("Control_Time");
    QLabel* operation = label("Control_Operation");
    ASSERT_TRUE(reset && pause && watch && clock && operation) << "the Control window lacks a status control";
    QTest::mouseClick(reset, Qt::LeftButton);
    StepsReport("watchAtReset", watch->text());
    const QModelIndex protocol = editor->findProtocol("PPaused");
    ASSERT_TRUE(protocol.isValid());
    const int seriesBefore = SeriesInTree();
    editor->runProtocol(protocol);
    int shown = 0;
    ASSERT_TRUE(WaitFor([&shown, seriesBefore] { return (shown = SweepsShown(seriesBefore)) >= 3; }, 60000))
        << "the data tree shows no third sweep of the series to pause";
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([pause, operation] {
        return pause->isChecked() && pause->text() == "Resume" && operation->text() == "pause";
    })) << "the Control window shows no pause: " << pause->text().toStdString() << ", "
        << operation->text().toStdString();
    const double pausedAt = SteadySeconds();
    QStringList enabled;
    for (const char* key : {"Control_Stop", "Control_Halt", "Control_Skip", "Control_Wait"})
        if (QAbstractButton* b = button(key); b && b->isEnabled())
            enabled << key;
    StepsReport("pausedEnabled", enabled.join(','));
    // Held while the stopwatch on the screen goes on by two seconds from its first reading
    // after the click (its own clock runs on).
    const QString atPause = watch->text();
    ASSERT_TRUE(WaitFor([watch, atPause] { return watch->text() != atPause; }, 10000))
        << "the stopwatch stands still at " << atPause.toStdString();
    const double base = DurationOf(watch->text());
    ASSERT_GE(base, 0) << watch->text().toStdString();
    ASSERT_TRUE(WaitFor([watch, base] { return DurationOf(watch->text()) >= base + 2; }, 10000))
        << "the stopwatch stands still at " << watch->text().toStdString();
    // Both texts come from one look at the program's clock.
    StepsReport("watchHeld", watch->text());
    StepsReport("clockHeld", clock->text());
    StepsReport("pausedShown", QString::number(shown));
    StepsReport("heldFor", QString::number(SteadySeconds() - pausedAt, 'f', 4));
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([pause, operation] {
        return !pause->isChecked() && pause->text() == "Pause" && operation->text() != "pause";
    })) << "Resume leaves the Control window paused";
    EXPECT_TRUE(WaitFor([editor] { return !PState::Executing() && !PState::Acquiring() && !editor->runningToEnd; },
                        60000))
        << "the paused protocol did not end after Resume";
    EXPECT_TRUE(CoreCaughtUp());
}

// `a` - `b` for two times of day, across midnight: in (-43200, 43200].
double DayDifference(double a, double b)
{
    double d = std::fmod(a - b, 86400.0);
    if (d <= -43200)
        d += 86400;
    else if (d > 43200)
        d -= 86400;
    return d;
}

}  // namespace

TEST(FileStepsRun, DISABLED_LabelledNewExperimentAndNewGroup)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(StepsDir() + "/steps.dat", StepsDir());
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        StepsReport("nextExp", QString::number(Settings::values().nextExpNumber));
        const QString pro = StepsDir() + "/steps.pro";
        {
            QFile f(pro);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            const QByteArray series = "REPEAT: sweeps 0s\nSweep: \"Test\",\"\",\"\"\nEND_REPEAT\n";
            // The new file's empty first group is taken over by the first new group.
            f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"Groups\"\nFile: NewGroup, \"Hare\"\n" + series +
                    "File: NewExperiment, \"Rat\"\n" + series +
                    "File: NewGroup, \"Mouse\"\n" + series +
                    // In a row: the experiment's group stays, empty, and the new group takes the series.
                    "File: NewExperiment, \"Vole\"\nFile: NewGroup, \"Shrew\"\n" + series + "\n" +
                    "PROTOCOL  \"One\"\n" + series + "\n" + InterfaceRunKit::ProtocolOf("Long") +
                    "PROTOCOL  \"SkipLong\"\nREPEAT: sweeps 0s\nSweep: \"Long\",\"\",\"\"\nEND_REPEAT\n" + series + "\n" +
                    InterfaceRunKit::ProtocolOf("Paused"));
        }
        // A series far longer than the run: its sweeps of 30 ms, DA 1 looped back to AD 1.
        InterfaceRunKit::BuildSequence("Long", 1000, 1e-4, 1, 1, {{0.0, 0.010}, {0.5, 0.020}});
        InterfaceRunKit::BuildSequence("Paused", kPausedSweeps, 1e-4, 1, 1, {{0.0, 0.010}, {0.5, 0.020}});
        if (::testing::Test::HasFatalFailure())
            return;
        ProtEditor* editor = ProtocolEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->loadProtocolFile(pro, false));
        bool started = false;
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Groups"), 60000, &started));
        ASSERT_TRUE(started);
        ASSERT_TRUE(CoreCaughtUp());

        QWidget* control = Window("Control");
        auto* store = control ? control->findChild<QAbstractButton*>("Control_Store") : nullptr;
        ASSERT_NE(store, nullptr) << "no Store button in the Control window";
        StepsReport("storeAtStart", store->isChecked() ? "1" : "0");
        store->click();
        ASSERT_TRUE(WaitFor([store] { return !store->isChecked(); })) << "Store stays on after its click";
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("One"), 60000, &started));
        ASSERT_TRUE(CoreCaughtUp());
        StepsReport("storeAfterOff", store->isChecked() ? "1" : "0");
        store->click();
        ASSERT_TRUE(WaitFor([store] { return store->isChecked(); })) << "Store stays off after its click";
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("One"), 60000, &started));
        ASSERT_TRUE(CoreCaughtUp());

        // Halt ends the protocol with the long series; Skip ends only the series, and the
        // protocol goes on with the next.
        for (const char* button : {"Control_Halt", "Control_Skip"}) {
            const QString protocol = QString(button) == "Control_Halt" ? "PLong" : "SkipLong";
            StepsReport(QString(button) + "Shown", QString::number(ClickAtTheThirdSweep(button, protocol)));
            if (::testing::Test::HasFatalFailure())
                return;
        }
        ASSERT_NO_FATAL_FAILURE(PauseAndResume(editor));
        StepsReport("errors", ErrorLines());
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        StepsReport("path", bundle ? bundle->filePath() : QString());
        StepsReport("done", "1");
    });
}

TEST(FileStepsProgram, LabelledNewExperimentAndNewGroupStepsLabelTheGroupsTheyAdd)
{
    ChildLife life("QG_FILESTEPS_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("FileStepsRun.DISABLED_LabelledNewExperimentAndNewGroup", 60000));
    bool ok = false;
    const int next = life("nextExp").toInt(&ok);
    ASSERT_TRUE(ok) << life.lines();
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(life("path"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    QStringList groups;
    for (size_t g = 0; g < file.groups.size(); ++g)
        groups << QString::fromLatin1(file.groupLabels.at(g)) + "/" + QString::number(file.groups[g].size());
    // The new experiment follows a group with a series: the experiment number goes up by one.
    // Two labelled steps in a row keep both labels: the experiment's group stays, empty. Of the
    // series recorded after them, the one recorded with Store off is not in the file.
    EXPECT_EQ(groups.join(',').toStdString(),
              QString("Hare/1,Rat-%1/1,Mouse/1,Vole-%2/0,Shrew/6").arg(next + 1).arg(next + 2).toStdString())
        << life.lines();
    // Halt and Skip end the long series after the sweep under way when they came: it keeps the
    // sweeps the tree showed then and ends far short of its 1000. The tree window may lag the
    // board by a few 30 ms sweeps on a loaded machine, so the sweep under way at the click is not
    // known here. After Halt the protocol ends; after Skip it goes on with the next series.
    const std::vector<StoredBundle::StoredSeries>& last = file.groups.back();
    ASSERT_GE(last.size(), 4u) << groups.join(',').toStdString();
    const struct {
        const char* button;
        size_t series;
    } ended[] = {{"Control_Halt", last.size() - 4}, {"Control_Skip", last.size() - 3}};
    for (const auto& e : ended) {
        SCOPED_TRACE(e.button);
        const int shown = life(QString(e.button) + "Shown").toInt();
        ASSERT_GE(shown, 3) << life.lines();
        const StoredBundle::StoredSeries& cut = last[e.series];
        EXPECT_EQ(cut.label, QByteArray("Long"));
        EXPECT_GE(cut.sweeps.size(), size_t(shown));
        EXPECT_LT(cut.sweeps.size(), size_t(shown + 100)) << "the series went on after the click";
    }
    const StoredBundle::StoredSeries& afterSkip = last[last.size() - 2];
    EXPECT_EQ(afterSkip.label, QByteArray("Test")) << "the protocol did not go on after Skip";
    EXPECT_EQ(life("storeAtStart"), "1");
    EXPECT_EQ(life("storeAfterOff"), "0");

    // Pause: the state shown while paused; Skip alone is off.
    EXPECT_EQ(life("pausedEnabled"), "Control_Stop,Control_Halt,Control_Wait");
    // After Resume the series ends with all its sweeps.
    const StoredBundle::StoredSeries& paused = last.back();
    EXPECT_EQ(paused.label, QByteArray("Paused"));
    ASSERT_EQ(paused.sweeps.size(), size_t(kPausedSweeps)) << life.lines();
    // It held between two sweeps for at least as long as the pause was shown: no sweep began
    // meanwhile. The sweep under way when Pause came is the last one before the gap.
    size_t gap = 0;
    for (size_t i = 1; i + 1 < paused.sweeps.size(); ++i)
        if (paused.sweeps[i + 1].time - paused.sweeps[i].time > paused.sweeps[gap + 1].time - paused.sweeps[gap].time)
            gap = i;
    const StoredBundle::StoredSweep& before = paused.sweeps[gap];
    const StoredBundle::StoredSweep& after = paused.sweeps[gap + 1];
    const double held = life("heldFor").toDouble();
    ASSERT_GT(held, 0.1) << "too short a pause to tell\n" << life.lines();
    EXPECT_GE(after.time - before.time, held - 0.005) << "the series went on while paused";
    // The gap comes after the sweeps shown at the click (the tree window may lag the board).
    const int shown = life("pausedShown").toInt();
    EXPECT_GE(int(gap) + 1, shown);

    // The stopwatch: its reset shows zero and comes between the series before and the first
    // sweep of this one (the file keeps each sweep's stopwatch reading, its time less the
    // reset's). Held in the pause, the stopwatch and the clock show the time since the reset
    // and the time of day of a moment between the two sweeps around the gap; each text has
    // whole seconds, rounded.
    EXPECT_EQ(life("watchAtReset"), "0");
    const StoredBundle::StoredSweep& first = paused.sweeps.front();
    EXPECT_GT(first.timer, 0.0);
    EXPECT_GT(first.time - first.timer, afterSkip.sweeps.back().time) << "the stopwatch was not reset by its click";
    const double watch = DurationOf(life("watchHeld"));
    EXPECT_GT(watch, before.timer - 1) << life("watchHeld").toStdString();
    EXPECT_LT(watch, after.timer + 1) << life("watchHeld").toStdString();
    const double clock = DurationOf(life("clockHeld"));
    ASSERT_GE(clock, 0) << life("clockHeld").toStdString();
    EXPECT_LT(clock, 86400) << "not a time of day: " << life("clockHeld").toStdString();
    EXPECT_GT(DayDifference(clock, std::fmod(before.time, 86400.0)), -1) << life("clockHeld").toStdString();
    EXPECT_LT(DayDifference(clock, std::fmod(after.time, 86400.0)), 1) << life("clockHeld").toStdString();
}
