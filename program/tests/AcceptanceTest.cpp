// The whole road on the simulated board, as a user walks it on a fresh machine: the first start
// with its hardware dialog, a new data file, a series started from the Control window's sequence
// list, the program closed; then a second start that opens the file read-only and replays the
// series; and a run killed with -9 in the middle of its series. Each program life runs in a
// child process of this test (the program object lives once per process); the file is checked
// here with a reader of the test's own, from the documented layout.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"
#include "app/Alert.h"
#include "program/Quellograph.h"

#include "acquisition/Boards.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/TraceTable.h"
#include "app/Action.h"
#include "app/PState.h"
#include "app/tests/ModalHelpers.h"
#include "display/GetFile.h"
#include "display/Oscilloscope.h"
#include "display/Replay.h"
#include "display/TraceCache.h"
#include "graphics/VectorItem.h"
#include "settings/Startup.h"
#include "tools/ErrorLog.h"
#include "tools/Notebook.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <signal.h>
#include <sys/types.h>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

using namespace StoredBundle;

// ---------------------------------------------------------------- driving the program

int StoredSweepsOfLastSeries()
{
    TreeNode group = PulsTree::LastGroup();
    TreeNode series = group ? Tree::lastChild(group) : nullptr;
    return series ? Tree::childCount(series) : 0;
}

// The results a child hands back: one "key value" line each.
void Report(const QString& key, const QString& value) { AppendReport(Env("QG_ACCEPT_DIR"), key, value); }


void AcceptanceScreenshot(const char* name)
{
    for (const char* window : {"Oscilloscope", "Control"}) {
        if (QWidget* w = Window(window); w && w->isVisible()) {
            w->grab().save(Env("QG_ACCEPT_DIR") + "/" + name + "-" + window + ".png");
        }
    }
}

// The first start up to a new data file: the hardware dialog with "Simulate Amplifier",
// the windows, the data file dialog after a second, "New" and the file's name.
void FirstStartToNewFile(const QString& file)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    if (!startup->virtualBox->isChecked())
        QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
    ASSERT_TRUE(startup->virtualBox->isChecked());
    // The data file dialog comes a second after the windows: New, then the name of the file.
    static bool fileDialog;
    fileDialog = false;
    AnswerDataFileQuestion(&GetFile::GetFile_Create);
    AnswerFileDialog(file, &fileDialog);
    sinceStart.restart();
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); }));
    Report("controlMs", QString::number(sinceStart.elapsed()));
    EXPECT_TRUE(PState::VirtualHardware());
    ASSERT_TRUE(WaitFor([] { return Shown("Oscilloscope"); })) << "no Oscilloscope window";
    ASSERT_NE(qobject_cast<Oscilloscope*>(Window("Oscilloscope")), nullptr);
    ASSERT_TRUE(WaitFor([] { return Shown("Notebook"); }));
    Quellograph* p = ProgramStart::program();
    ASSERT_TRUE(WaitFor([p] { return p->notebook() && !p->notebook()->toPlainText().isEmpty(); }));
    EXPECT_TRUE(p->errorLog()->toPlainText().trimmed().isEmpty()) << p->errorLog()->toPlainText().toStdString();
    auto* bundle = qobject_cast<Bundle*>(p->bundle());
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
    Report("fileDialog", fileDialog ? "1" : "0");
    Report("file", bundle->filePath());
}

// The samples the Oscilloscope window's own plot item of a display slot holds right now;
// empty when the window or its item is missing or the item belongs to another scene.
std::vector<float> OsciSamples(int slot)
{
    auto* osci = qobject_cast<Oscilloscope*>(Window("Oscilloscope"));
    VectorItem* v = osci ? TraceCache::Vector(slot) : nullptr;
    if (!v || v->window != osci->graphicsWindow())
        return {};
    QMutexLocker lock(&v->pathMutex);
    const auto* f = static_cast<const float*>(v->samples);
    return f && v->count > 0 ? std::vector<float>(f, f + v->count) : std::vector<float>();
}

// A trace as the report carries it: point count, minimum, maximum and mean.
QString Describe(const std::vector<float>& samples)
{
    if (samples.empty())
        return QStringLiteral("0");
    float lo = samples[0], hi = samples[0];
    double sum = 0;
    for (float x : samples) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        sum += x;
    }
    return QString("%1 %2 %3 %4")
        .arg(samples.size())
        .arg(double(lo), 0, 'g', 7)
        .arg(double(hi), 0, 'g', 7)
        .arg(sum / double(samples.size()), 0, 'g', 7);
}

// The points of one sweep of the "Test" sequence, from its segments; set when it starts.
int gSweepPoints = 0;

}  // namespace

// ---------------------------------------------------------------- the program lives

// Types into a number box as a user does: a click into it, all of its text replaced, Return.
void TypeInto(QAbstractSpinBox* box, const QString& text)
{
    auto* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr) << box->objectName().toStdString();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The "Test" sequence set up in the stimulus editor as a user does: the Control window's
// stimulus button opens the editor, the number of sweeps and the sweep interval are typed into
// the sequence's boxes and 50 mV into the level of the first channel's second segment; going
// back to the Control window hands the edited sequence to the pool.
void TypeTestSequence(int sweeps, const QString& interval)
{
    QWidget* editor = OpenStimulusEditor();
    ASSERT_NE(editor, nullptr);
    // The user works in the editor: it is the active window (set directly, as a click into a
    // window does on a desktop; the test platform has no window manager to do it).
    QApplication::setActiveWindow(editor->window());
    ASSERT_TRUE(WaitFor([editor] { return editor->isActiveWindow(); }));

    // The pool list of the editor: "Test" chosen.
    auto* sequences = editor->findChild<QAbstractItemView*>("sequenceView");
    ASSERT_NE(sequences, nullptr);
    ASSERT_TRUE(WaitFor([sequences] { return sequences->model() && sequences->model()->rowCount() > 0; }));
    QModelIndex row;
    for (int r = 0; r < sequences->model()->rowCount(); ++r)
        if (sequences->model()->index(r, 0).data().toString() == "Test")
            row = sequences->model()->index(r, 0);
    ASSERT_TRUE(row.isValid()) << "no sequence Test in the editor";
    QTest::mouseClick(sequences->viewport(), Qt::LeftButton, Qt::NoModifier, sequences->visualRect(row).center());
    ASSERT_TRUE(WaitFor([sequences, row] { return sequences->currentIndex() == row; }));

    auto* count = editor->findChild<QSpinBox*>("StimEdit_stSweeps");
    auto* every = editor->findChild<QAbstractSpinBox*>("StimEdit_stSweepInt");
    ASSERT_TRUE(count && every);
    TypeInto(count, QString::number(sweeps));
    TypeInto(every, interval);

    auto* segments = editor->findChild<QAbstractItemView*>("segmentView");
    auto* level = editor->findChild<QAbstractSpinBox*>("segVoltage");
    ASSERT_TRUE(segments && level);
    ASSERT_TRUE(WaitFor([segments] { return segments->model()->rowCount(segments->rootIndex()) >= 2; }));
    const QModelIndex second = segments->model()->index(1, 0, segments->rootIndex());
    QTest::mouseClick(segments->viewport(), Qt::LeftButton, Qt::NoModifier, segments->visualRect(second).center());
    ASSERT_TRUE(WaitFor([segments, second] { return segments->currentIndex() == second; }));
    TypeInto(level, "50m");

    // Back to the Control window: the editor hands its copy of the sequence to the pool.
    QWidget* control = Window("Control");
    ASSERT_NE(control, nullptr);
    QApplication::setActiveWindow(control->window());
    // The hand-over replaces the pool's sequence on the core thread: the pool is looked at
    // there, between two of the core's events, never while the core frees the one it replaces.
    const auto handedOver = [sweeps] {
        auto arrived = std::make_shared<bool>(false);
        OnCore([arrived, sweeps] {
            TreeNode q = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
            TreeNode ch = q ? Tree::firstChild(q) : nullptr;
            *arrived = ch && Tree::childCount(ch) >= 2 && static_cast<Stim::SequenceRec*>(q)->sweeps == sweeps &&
                       std::fabs(static_cast<Stim::SegmentRec*>(Tree::childNode(ch, 2))->voltage - 0.05) < 1e-9;
        });
        return *arrived;
    };
    ASSERT_TRUE(WaitFor(handedOver)) << "what was typed in the stimulus editor did not reach the pool's sequence";
}

// Sets the "Test" sequence up in the stimulus editor (sweeps, interval, a step between its two
// segments) and starts it with a double click in the Control window, answering Yes to the demo
// data question. Its segments and the DA channel's scale go to the report.
void StartTestSequence(int sweeps, const QString& interval)
{
    QListView* list = SequenceList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([list] { return list->model() && list->model()->rowCount(list->rootIndex()) > 0; }));
    ASSERT_NO_FATAL_FAILURE(TypeTestSequence(sweeps, interval));
    // The sequence as the pool holds it, read on the core thread that owns the pool.
    struct Shown {
        bool found = false;
        double sweepInterval = 0, sampleInterval = 0, daScale = 0;
        QStringList segments;
        int points = 0;
    };
    auto shown = std::make_shared<Shown>();
    ASSERT_TRUE(OnCore([shown] {
        TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
        TreeNode channel = seq ? Tree::firstChild(seq) : nullptr;
        if (!channel)
            return;
        shown->found = true;
        const auto* q = static_cast<const Stim::SequenceRec*>(seq);
        const auto* c = static_cast<const Stim::ChannelRec*>(channel);
        shown->sweepInterval = q->sweepInterval;
        shown->sampleInterval = q->sampleInterval;
        // DA codes per unit of the level: the board's, and on the amplifier's stimulus DA ten
        // times more, since the amplifier divides its stimulus input by 10.
        const double stimulusFactor = (c->flags & Stim::ChannelFlag::StimScale) ? 10.0 : 1.0;
        shown->daScale = Boards::Params().daScale[c->daChannel] * stimulusFactor;
        for (int i = 1; i <= Tree::childCount(channel); ++i) {
            const auto* g = static_cast<const Stim::SegmentRec*>(Tree::childNode(channel, i));
            shown->segments << QString::number(g->voltage, 'g', 17) << QString::number(g->duration, 'g', 17);
            shown->points += int(std::lround(g->duration / q->sampleInterval));
        }
    })) << "the core did not catch up";
    ASSERT_TRUE(shown->found) << "no sequence with a channel in the pool";
    Report("sweepInterval", QString::number(shown->sweepInterval, 'g', 17));
    Report("interval", QString::number(shown->sampleInterval, 'g', 17));
    Report("daScale", QString::number(shown->daScale, 'g', 17));
    const QStringList& segments = shown->segments;
    gSweepPoints = shown->points;
    Report("segments", segments.join(' '));
    static bool asked;
    asked = false;
    Answer("Acquire demo data?", "Yes", &asked);
    // A short series can start and end between two looks at the state on a loaded machine: a
    // series stored counts as started too.
    const auto stored = [] {
        TreeNode group = PulsTree::Root() ? Tree::firstChild(PulsTree::Root()) : nullptr;
        return group ? Tree::childCount(group) : 0;
    };
    const int before = stored();
    DoubleClickSequence(QStringLiteral("Test"));
    ASSERT_TRUE(WaitFor([&] { return PState::Acquiring() || stored() > before; })) << "the series did not start";
    EXPECT_TRUE(asked);
}

// Step 1 and 2: first start, new file, the "Test" sequence from the Control window.
TEST(AcceptanceRun, DISABLED_RecordOnTheSimulatedBoard)
{
    const QString file = Env("QG_ACCEPT_DIR") + "/accept.dat";
    RunProgram([file] {
        FirstStartToNewFile(file);
        const int sweeps = 3;
        StartTestSequence(sweeps, "0.2");
        // A second double click while the series runs starts nothing: the file keeps one series.
        DoubleClickSequence(QStringLiteral("Test"));
        // Every sweep reaches the Oscilloscope window as it is acquired: the window's plot item
        // of the first trace fills up to the sweep's full length before the next sweep starts.
        std::vector<TreeNode> shown;
        std::map<int, QString> full;
        ASSERT_TRUE(WaitFor([&] {
            TreeNode current = TraceTable::CurrentSweep();
            if (current && (shown.empty() || shown.back() != current))
                shown.push_back(current);
            const std::vector<float> samples = OsciSamples(0);
            if (current && int(samples.size()) == gSweepPoints)
                full[Tree::nodeIndex(current)] = Describe(samples);
            return !PState::Acquiring() && !PState::Executing();
        }));
        EXPECT_EQ(StoredSweepsOfLastSeries(), sweeps);
        EXPECT_EQ(int(shown.size()), sweeps);
        Report("shownSweeps", QString::number(shown.size()));
        Report("osciSweeps", QString::number(full.size()));
        for (const auto& f : full)
            Report("osci" + QString::number(f.first), f.second);
        Report("sweeps", QString::number(sweeps));
        Report("points", QString::number(gSweepPoints));
        AcceptanceScreenshot("record");
    });
}

// Step 4: a long series; the sweeps stored so far are reported until the parent kills this
// process with -9.
TEST(AcceptanceRun, DISABLED_RecordUntilKilled)
{
    RunProgram([] {
        FirstStartToNewFile(QString());
        StartTestSequence(1000, "0.05");
        // A sweep before the running one has been appended to the file.
        int reported = 0;
        WaitFor(
            [&reported] {
                const int stored = StoredSweepsOfLastSeries() - 1;
                if (stored > reported) {
                    reported = stored;
                    Report("stored", QString::number(stored));
                }
                return false;
            },
            60000);
    });
}

// Step 3: the second start opens the file read-only and replays the series.
TEST(AcceptanceRun, DISABLED_ReopenReadOnlyAndReplay)
{
    const QString file = ReadReport(Env("QG_ACCEPT_DIR"))["file"];
    // The stored amplifier is tried first; this machine has none, so the start-up asks, and the
    // user goes on without it.
    RunWithoutHardwareWhenAsked();
    RunProgram([file] {
        // The data file dialog may come while the hardware dialog's Continue is still being
        // handled: answer it from the start.
        AnswerDataFileQuestion(&GetFile::GetFile_Read);
        AnswerFileDialog(file);
        ASSERT_NO_FATAL_FAILURE(GoOnWithoutHardware());
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        ASSERT_TRUE(WaitFor([bundle] { return bundle->isOpen(); }));
        // The file is open from its header on; its trees and parts are read after it, on the
        // core, which takes what is posted from here only when the opening is done.
        ASSERT_TRUE(CoreCaughtUp(60000));
        if (!Shown("Oscilloscope")) {
            QAction* osci = ProgramStart::program()->menuAction("Windows_Oscilloscope");
            ASSERT_NE(osci, nullptr);
            osci->trigger();
        }
        ASSERT_TRUE(WaitFor([] { return Shown("Oscilloscope"); })) << "no Oscilloscope window";
        EXPECT_TRUE(bundle->isReadOnly());
        WaitFor([] { return StoredSweepsOfLastSeries() > 0; });
        Report("reopenedSweeps", QString::number(StoredSweepsOfLastSeries()));
        // Replay the series as the data tree does for a chosen sweep: on the core, the one
        // thread reading the data file; every sweep in turn reaches the Oscilloscope window.
        int replayed = 0;
        TreeNode group = PulsTree::LastGroup();
        TreeNode series = group ? Tree::lastChild(group) : nullptr;
        for (int w = 1; series && w <= Tree::childCount(series); ++w) {
            TreeNode sweep = Tree::childNode(series, w);
            bool shown = false;
            ASSERT_TRUE(OnCore([&] {
                shown = Replay::ReplayTarget(Tree::nodeIndex(group), Tree::nodeIndex(series), w)
                        && TraceTable::CurrentSweep() == sweep && TraceTable::SlotTrace(1);
            }));
            if (!shown)
                continue;
            // The window builds the replayed sweep's plot on its own thread's time.
            ASSERT_TRUE(WindowsCaughtUp());
            ++replayed;
            Report("replay" + QString::number(w), Describe(OsciSamples(0)));
        }
        Report("replayedSweeps", QString::number(replayed));
        AcceptanceScreenshot("replay");
    });
}

// ---------------------------------------------------------------- the user's view from outside

TEST(Acceptance, RecordCloseReopenAndReplayOnTheSimulatedBoard)
{
    // The user's road, one step a child process on the same home folder.
    ChildLife life("QG_ACCEPT_DIR");
    QElapsedTimer whole;
    whole.start();
    ASSERT_NO_FATAL_FAILURE(life.Run("AcceptanceRun.DISABLED_RecordOnTheSimulatedBoard", 120000));
    ASSERT_EQ(life.child.exitCode, 0) << life.child.output.toStdString();
    std::map<QString, QString>& report = life.report;
    std::printf("start to Control window: %s ms\n", report["controlMs"].toLocal8Bit().constData());

    ASSERT_FALSE(report["file"].isEmpty());
    const StoredFile stored = ReadBundle(report["file"]);
    ASSERT_TRUE(stored.why.isEmpty()) << stored.why.toStdString();
    ASSERT_EQ(stored.groups.size(), 1u);
    ASSERT_EQ(stored.groups[0].size(), 1u);
    const StoredSeries& series = stored.groups[0][0];
    EXPECT_EQ(QString::number(series.sweeps.size()), report["sweeps"]);
    // The stimulus recomputed from the segments: each lasts its duration in samples at its level,
    // in DA codes. The simulated board loops the DA output back to the recorded input.
    const double interval = report["interval"].toDouble();
    const double daScale = report["daScale"].toDouble();
    const QStringList seg = report["segments"].split(' ', Qt::SkipEmptyParts);
    ASSERT_GT(interval, 0);
    ASSERT_GT(daScale, 0);
    // What was typed in the stimulus editor is what ran: 0.2 s between sweeps, 50 mV in the
    // second segment.
    EXPECT_NEAR(report["sweepInterval"].toDouble(), 0.2, 1e-12);
    ASSERT_GE(seg.size(), 4);
    EXPECT_NEAR(seg[2].toDouble(), 0.05, 1e-12);
    std::vector<double> expected;
    for (int i = 0; i + 1 < seg.size(); i += 2) {
        const long n = std::lround(seg[i + 1].toDouble() / interval);
        expected.insert(expected.end(), size_t(n), seg[i].toDouble() * daScale);
    }
    ASSERT_FALSE(expected.empty());
    for (size_t w = 0; w < series.sweeps.size(); ++w) {
        SCOPED_TRACE(w + 1);
        const StoredSweep& sw = series.sweeps[w];
        ASSERT_FALSE(sw.traces.empty());
        const StoredTrace& t = sw.traces[0];
        ASSERT_EQ(t.format, 0);
        ASSERT_EQ(size_t(t.points), expected.size());
        ASSERT_EQ(t.samples.size(), expected.size());
        int off = 0;
        for (size_t k = 0; k < expected.size(); ++k)
            if (std::fabs(t.samples[k] - expected[k]) > 1.0)
                ++off;
        EXPECT_EQ(off, 0) << "samples further than one DA step from the stimulus";
    }

    ASSERT_NO_FATAL_FAILURE(life.Run("AcceptanceRun.DISABLED_ReopenReadOnlyAndReplay", 120000));
    ASSERT_EQ(life.child.exitCode, 0) << life.child.output.toStdString();
    EXPECT_EQ(report["shownSweeps"], report["sweeps"]);
    EXPECT_EQ(report["reopenedSweeps"], report["sweeps"]);
    EXPECT_EQ(report["replayedSweeps"], report["sweeps"]);
    // The Oscilloscope window showed each sweep whole as it was acquired, with the step in it,
    // and shows the same samples when the sweep is replayed from the reopened file.
    EXPECT_EQ(report["osciSweeps"], report["sweeps"]);
    for (int w = 1; w <= report["sweeps"].toInt(); ++w) {
        SCOPED_TRACE(w);
        const QStringList acquired = report["osci" + QString::number(w)].split(' ');
        ASSERT_EQ(acquired.size(), 4);
        EXPECT_EQ(acquired[0].toInt(), int(expected.size()));
        EXPECT_LT(acquired[1].toDouble(), acquired[2].toDouble()) << "no step in the shown sweep";
        EXPECT_EQ(report["replay" + QString::number(w)], report["osci" + QString::number(w)]);
    }
    std::printf("whole acceptance run: %lld ms\n", static_cast<long long>(whole.elapsed()));
}

TEST(Acceptance, KilledInTheMiddleOfTheSeriesReopensWithEveryStoredSweep)
{
    ChildLife life("QG_ACCEPT_DIR");
    const QTemporaryDir& dir = life.dir;
    {
        QProcess p;
        ASSERT_NO_FATAL_FAILURE(life.Start(p, "AcceptanceRun.DISABLED_RecordUntilKilled"));
        ASSERT_TRUE(WaitFor([&dir] { return ReadReport(dir.path())["stored"].toInt() >= 3; }, 60000))
            << QString::fromLocal8Bit(p.readAll()).toStdString();
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    }
    const int stored = ReadReport(dir.path())["stored"].toInt();
    ASSERT_GE(stored, 3);
    // The user opens the file again: the program's own reopening finds every reported sweep.
    ASSERT_NO_FATAL_FAILURE(life.Run("AcceptanceRun.DISABLED_ReopenReadOnlyAndReplay", 120000));
    ASSERT_EQ(life.child.exitCode, 0) << life.child.output.toStdString();
    const std::map<QString, QString>& report = life.report;
    std::printf("killed after %d stored sweeps; reopened with %s\n", stored,
                report.at("reopenedSweeps").toLocal8Bit().constData());
    EXPECT_GE(report.at("reopenedSweeps").toInt(), stored);
    EXPECT_EQ(report.at("replayedSweeps"), report.at("reopenedSweeps"));
}
