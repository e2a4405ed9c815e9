// A protocol file runs in the program on the simulated driver as hardware (a simulated KORV 5
// USB amplifier on the simulated board, not "Run Without Hardware"): the file is written as
// plain text, read by the protocol pool reader, and run by the executor on the core thread
// into a new data file, once with the board's AD-0 below the protocol's condition and once
// above it. The program lives in a child process of this test (the program object exists once
// per process); the data file is read back here with the tests' own reader, and so are copies
// of it taken while the program was still recording after a series.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/SequenceRunKit.h"
#include "program/tests/StimSetupKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/AmplLink.h"
#include "acquisition/AmplSettingsBlock.h"
#include "amplifier/control/KorvStorage.h"
#include "app/Action.h"
#include "app/ActionQueue.h"
#include "app/PState.h"
#include "display/GetFile.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtWait.h"
#include "protocol/ProtocolModel.h"
#include "settings/Setup.h"
#include "settings/Startup.h"
#include "tools/ErrorLog.h"
#include "tools/Notebook.h"
#include "trees/Bundle.h"
#include "trees/DiskSync.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QCheckBox>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace SequenceRunKit;
using namespace StoredBundle;

constexpr int kPasses = 5;
constexpr int kProtocolRunAcceptanceSweeps = 3;
constexpr double kProtocolRunAcceptanceInterval = 1e-4;  // 10 kHz
// The loop-back channel's stimulus: 20 ms at 0, 30 ms at 0.4 V, 10 ms at -0.2 V.
const std::vector<std::pair<double, double>> kProtocolRunAcceptanceSegments = {{0.0, 0.020}, {0.4, 0.030}, {-0.2, 0.010}};
constexpr int kLoopDa = 1;  // DA-1 loops back to AD-1 on the simulated board

QString ProtocolRunAcceptanceDir() { return Env("QG_PROTRUN_DIR"); }
void ProtocolRunAcceptanceReport(const QString& key, const QString& value) { AppendReport(ProtocolRunAcceptanceDir(), key, value); }

// The protocol file as a user's editor leaves it: plain text, the sequence named in the Sweep.
QByteArray ProtocolRunAcceptanceProtocolFile(const QByteArray& sequence)
{
    return "PROTOCOL-FILE 1000\n"
           "\n"
           "PROTOCOL  \"Accept\"\n"
           "Value: Value-1 = 0.00\n"
           "REPEAT: " + QByteArray::number(kPasses) + " x 0s\n"
           "REPEAT: sweeps 0s\n"
           "Sweep: \"" + sequence + "\",\"\",\"\"\n"
           "END_REPEAT\n"
           "Value: Value-1 INC 1.00\n"
           "IF: AD-0 > 1.00\n"
           "Break: repeat\n"
           "END_IF\n"
           "END_REPEAT\n"
           "\n";
}

// The pool of flow runs: loops of sweeps left by a Break and by a Goto and entered again, and
// chains to a protocol that is not in the pool, with and without return. The Goto's label ends
// in a blank, which only its quotes keep through a save.
QByteArray FlowFile(const QByteArray& sequence)
{
    const QByteArray sweep = "Sweep: \"" + sequence + "\",\"\",\"\"\n";
    return "PROTOCOL-FILE 1000\n"
           "\n"
           "PROTOCOL  \"BreakSweeps\"\n"
           "REPEAT: 2 x 0s\n"
           "REPEAT: sweeps 0s\n" + sweep +
           "IF: SweepCount > 2.00\n"
           "Break: repeat\n"
           "END_IF\n"
           "END_REPEAT\n"
           "END_REPEAT\n"
           "\n"
           "PROTOCOL  \"GotoSweeps\"\n"
           "Value: Value-1 = 0.00\n"
           "Goto_Mark: \"again \"\n"
           "Value: Value-1 INC 1.00\n"
           "REPEAT: sweeps 0s\n" + sweep +
           "IF: SweepCount > 2.00\n"
           "IF: Value-1 < 2.00\n"
           "Goto: \"again \"\n"
           "END_IF\n"
           "Break: repeat\n"
           "END_IF\n"
           "END_REPEAT\n"
           "\n"
           "PROTOCOL  \"ChainAway\"\n"
           "Value: Value-1 = 1.00\n"
           "Chain: \"Nowhere\"\n"
           "Value: Value-1 = 2.00\n"
           "\n"
           "PROTOCOL  \"ChainBack\"\n"
           "Value: Value-1 = 1.00\n"
           "Chain: \"Nowhere\", return\n"
           "Value: Value-1 = 2.00\n"
           "\n";
}

// Two series, then a wait for any key: the program goes on recording into the open file while
// the protocol waits after them. The second series is the one no later series puts on the disk.
QByteArray SeriesThenKeyFile(const QByteArray& sequence)
{
    return "PROTOCOL-FILE 1000\n"
           "\n"
           "PROTOCOL  \"SeriesThenKey\"\n"
           "REPEAT: 2 x 0s\n"
           "REPEAT: sweeps 0s\n"
           "Sweep: \"" + sequence + "\",\"\",\"\"\n"
           "END_REPEAT\n"
           "END_REPEAT\n"
           "Wait: AnyKey\n"
           "\n";
}

// The error pane's lines without the time each begins with.
QString ProtocolRunAcceptanceErrorLines()
{
    QString text = ErrorLogText().trimmed();
    return text.replace(QRegularExpression("(^|\n)[0-9:.]+ : "), "\\1");
}

QString ProtocolRunAcceptanceNotebookText()
{
    Quellograph* p = ProgramStart::program();
    return p && p->notebook() ? p->notebook()->toPlainText() : QString();
}

// The pool's first sequence as the protocol's: 3 sweeps at 10 kHz, no wait between them, and a
// second channel from DA-1 to AD-1 whose samples the board loops back. Returns its name.
QByteArray PrepareSequence()
{
    StimPool* pool = StimPool::current.data();
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (!seq)
        return {};
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = kProtocolRunAcceptanceSweeps;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->sampleInterval = kProtocolRunAcceptanceInterval;
    while (Tree::childCount(seq) < 2)
        pool->newChannel(seq);
    const auto* first = static_cast<const Stim::ChannelRec*>(Tree::childNode(seq, 1));
    ProtocolRunAcceptanceReport("amplifierChannel", QString("DA-%1 AD-%2").arg(first->daChannel).arg(first->adChannel));
    TreeNode ch = Tree::childNode(seq, 2);
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    c->daChannel = kLoopDa;
    c->daMode = Stim::AnalogOutput;
    StimSetupKit::RecordInput(ch, kLoopDa);
    c->write = true;
    c->separateTiming = false;
    while (Tree::childCount(ch) < int(kProtocolRunAcceptanceSegments.size()))
        pool->newSegment(ch);
    // The first channel's segments take the same durations, so both traces are equally long.
    for (TreeNode channel : {Tree::childNode(seq, 1), ch}) {
        KeepFirstChildren(pool, channel, int(kProtocolRunAcceptanceSegments.size()));
        while (Tree::childCount(channel) < int(kProtocolRunAcceptanceSegments.size()))
            pool->newSegment(channel);
        for (int i = 1; i <= int(kProtocolRunAcceptanceSegments.size()); ++i) {
            auto* g = static_cast<Stim::SegmentRec*>(Tree::childNode(channel, i));
            g->segClass = Stim::Constant;
            g->duration = kProtocolRunAcceptanceSegments[size_t(i - 1)].second;
            g->durIncMode = 0;
            g->durIncFactor = 1;
            g->durInc = 0;
            g->durSource = 0;
            g->storeKind = 1;
            if (channel == ch) {
                g->voltage = kProtocolRunAcceptanceSegments[size_t(i - 1)].first;
                g->voltSource = 0;
                g->voltIncMode = 0;
                g->voltInc = 0;
            }
        }
    }
    ProtocolRunAcceptanceReport("daScale", QString::number(Boards::Params().daScale[kLoopDa], 'g', 17));
    return SequenceName(seq);
}

// The board's AD-0 input through its DA-to-AD loop-back: DA-0 is set through the core's event
// queue with the event of the I/O Control window's DA-0 box (the program has no window for it
// yet); the notebook confirms what was output.
void SetAd0(double volts)
{
    ActionQueue* queue = ActionQueue::instance();
    ASSERT_NE(queue, nullptr);
    const QString line = QString("DA-0 = %1 V.").arg(volts, 0, 'f', 3);
    const int before = ProtocolRunAcceptanceNotebookText().simplified().count(line);
    queue->postEvent("IOControl_Dac0 " + QByteArray::number(volts));
    ASSERT_TRUE(WaitFor([&] { return ProtocolRunAcceptanceNotebookText().simplified().count(line) > before; }))
        << "DA-0 was not set to " << volts << " V:\n" << ProtocolRunAcceptanceNotebookText().toStdString();
    // The monitor reads the inputs at its refresh interval: a user starts the protocol once
    // the I/O monitor shows the new input, and so does the run.
    ASSERT_TRUE(WaitFor([volts] { return std::fabs(AmplLink::vars().adMonitor[0] - volts) < 0.01; }))
        << "AD-0 reads " << AmplLink::vars().adMonitor[0] << " V, not " << volts << " V";
}

// Runs a protocol as a double click in the protocol list does and waits for its end.
void RunAccept(const QString& name, const QByteArray& protocolName = "Accept")
{
    const int seriesBefore = SeriesInTree();
    QElapsedTimer clock;
    clock.start();
    ASSERT_NO_FATAL_FAILURE(RunProtocolUntilEnd(protocolName));
    const qint64 ms = clock.elapsed();
    ProtocolRunAcceptanceReport(name + "Ms", QString::number(ms));
    ProtocolRunAcceptanceReport(name + "Series", QString::number(SeriesInTree() - seriesBefore));
    ProtocolRunAcceptanceReport(name + "Value1", QString::number(Setup::value(0), 'g', 17));
    ProtocolRunAcceptanceReport(name + "Executing", PState::Executing() ? "1" : "0");
    ProtocolRunAcceptanceReport(name + "Ad0", QString::number(AmplLink::vars().adMonitor[0], 'g', 6));
}

// Runs the protocol of one series and a wait for a key. While it waits after the series, the
// data file and its side files are copied, as they are on the disk, to "atWait" in the report
// folder; then a key is pressed as a user does, and the protocol ends.
void RunPastTheSeries(const QByteArray& protocolName)
{
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr);
    const QModelIndex protocol = editor->findProtocol(protocolName);
    ASSERT_TRUE(protocol.isValid());
    ProtocolModel* model = editor->protocolModel();
    auto* wait = qobject_cast<ProtWait*>(model->eventAt(model->index(1, 0, protocol)));
    ASSERT_NE(wait, nullptr);
    editor->runProtocol(protocol);
    // The wait runs once the loops of sweeps, and with them the series, have ended.
    ASSERT_TRUE(WaitFor([wait] { return wait->waiting && PState::Executing() && !PState::Acquiring(); }, 60000))
        << "the protocol did not reach its wait after the series";
    const QString dat = ReadReport(ProtocolRunAcceptanceDir())["file"];
    const QString copies = ProtocolRunAcceptanceDir() + "/atWait";
    ASSERT_TRUE(QDir().mkpath(copies));
    const QString base = dat.left(dat.size() - 4);
    for (const char* ext : {".dat", ".pul", ".amp"}) {
        if (QFile::exists(base + ext)) {
            ASSERT_TRUE(QFile::copy(base + ext, copies + "/copy" + ext)) << ext;
        }
    }
    // Nothing written to the recording tree's file is left for the disk to take: the series'
    // end pushed it there, so that a power cut now loses none of the series.
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && bundle->pulsTree() && bundle->pulsTree()->openFile());
    ProtocolRunAcceptanceReport("atWaitPending", DiskSync::pending(bundle->pulsTree()->openFile()) ? "1" : "0");
    ProtocolRunAcceptanceReport("atWaitWaiting", wait->waiting && PState::Executing() ? "1" : "0");
    ProtocolRunAcceptanceReport("atWaitSeries", QString::number(SeriesInTree()));
    QWidget* control = Window("Control");
    ASSERT_NE(control, nullptr);
    QTest::keyClick(control, Qt::Key_F5);
    ASSERT_TRUE(WaitFor([editor] { return !PState::Executing() && !PState::Acquiring() && !editor->runningToEnd; }, 60000))
        << "the key did not end the wait";
}

// The child's life: start, the protocol file loaded, the runs named in QG_PROTRUN_RUNS
// ("low:0.5 high:2"), the errors, a screenshot, quit.
void ProtocolRunAcceptanceChildScript()
{
    const QString dir = ProtocolRunAcceptanceDir();
    // The test pulse keeps the board busy, so the I/O monitor would not read the inputs: the
    // experimenter switches it off before the run.
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriverAndStopTheTestPulse(dir + "/protocol-run.dat", dir));
    ProtocolRunAcceptanceReport("startErrors", ProtocolRunAcceptanceErrorLines().replace('\n', '|'));
    const QByteArray sequence = PrepareSequence();
    ASSERT_FALSE(sequence.isEmpty()) << "no sequence in the pool";
    ProtocolRunAcceptanceReport("sequence", QString::fromLatin1(sequence));
    const QByteArray named = Env("QG_PROTRUN_SEQUENCE").isEmpty() ? sequence : Env("QG_PROTRUN_SEQUENCE").toLatin1();
    const QString pro = dir + "/accept.pro";
    const QString kind = Env("QG_PROTRUN_POOL");
    ASSERT_NO_FATAL_FAILURE(LoadProtocolFile(pro, kind == "flow"   ? FlowFile(named)
                                                  : kind == "sync" ? SeriesThenKeyFile(named)
                                                                   : ProtocolRunAcceptanceProtocolFile(named)));
    ProtEditor* editor = ProtocolEditor();
    if (Env("QG_PROTRUN_POOL") == "flow") {
        // The runs take the pool as the editor saved it and read it back.
        editor->poolModified = true;
        ASSERT_TRUE(editor->saveProtocol());
        ASSERT_TRUE(editor->loadProtocolFile(pro, false));
    } else if (Env("QG_PROTRUN_POOL") != "sync") {
        ASSERT_TRUE(editor->findProtocol("Accept").isValid());
    }
    const QString startErrors = ProtocolRunAcceptanceErrorLines();
    // The amplifier as the series find it: its gain and clamp mode go with every series.
    KorvState amplifier;
    ASSERT_TRUE(KorvStorage::CopyAmplifier(0, amplifier));
    ProtocolRunAcceptanceReport("amplGain", QString::number(amplifier.Gain, 'g', 17));
    ProtocolRunAcceptanceReport("amplMode", QString::number(amplifier.Mode));
    // Each run "name:AD-0 level", or "name:AD-0 level:protocol" for another protocol than "Accept".
    for (const QString& run : Env("QG_PROTRUN_RUNS").split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = run.split(':');
        ASSERT_TRUE(parts.size() == 2 || parts.size() == 3);
        // "cconly": the amplifier's channel asks for current clamp while the amplifier is in
        // voltage clamp; each refusal is answered as a user does.
        auto* refusals = new int(0);
        QTimer answer;
        if (parts[0] == "cconly") {
            static_cast<Stim::ChannelRec*>(Tree::childNode(StimPool::current->rootChild(1), 1))->amplMode = 2;
            answer.setInterval(10);
            QObject::connect(&answer, &QTimer::timeout, [refusals] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible() || !box->text().contains("Channel is for CC-Mode only !"))
                    return;
                ++*refusals;
                box->buttons().first()->click();
            });
            answer.start();
        }
        SetAd0(parts[1].toDouble());
        if (::testing::Test::HasFatalFailure())
            return;
        if (parts[0] == "sync")
            RunPastTheSeries(parts[2].toUtf8());
        else
            RunAccept(parts[0], parts.size() == 3 ? parts[2].toUtf8() : QByteArray("Accept"));
        if (::testing::Test::HasFatalFailure())
            return;
        answer.stop();
        ProtocolRunAcceptanceReport(parts[0] + "Refusals", QString::number(*refusals));
        delete refusals;
    }
    QString errors = ProtocolRunAcceptanceErrorLines();
    if (errors.startsWith(startErrors))
        errors = errors.mid(startErrors.size()).trimmed();
    ProtocolRunAcceptanceReport("runErrors", errors.replace('\n', '|'));
    const QString shots = Env("QG_PROTRUN_SHOTS");
    if (!shots.isEmpty())
        if (QWidget* w = Window("Oscilloscope"))
            w->grab().save(shots + "/oscilloscope-after-protocol.png");
    ProtocolRunAcceptanceReport("done", "1");
}

}  // namespace

TEST(ProtocolRun, DISABLED_AcceptOnTheSimulatedDriver)
{
    // A normal start without interface hardware: the simulated board stands in for it.
    BoardSeam::SelectSimulated(true);
    RunProgram([] { ProtocolRunAcceptanceChildScript(); });
}

// ---------------------------------------------------------------- the test's side

namespace {

struct ChildRun {
    int exitCode = -1;
    QString output;
    std::map<QString, QString> report;
};

// What a test needs of a stored file, under keys that begin with prefix: its shape (the points
// of each trace, sweeps by blanks, series by bars), a hash of its samples, its amplifier states
// and the loop-back traces against the stimulus.
void Describe(const StoredFile& stored, const QString& prefix, std::map<QString, QString>& report)
{
    report[prefix + "why"] = stored.why;
    QStringList shape;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto& group : stored.groups)
        for (const StoredSeries& s : group) {
            QStringList sweeps;
            for (const StoredSweep& w : s.sweeps) {
                QStringList traces;
                for (const StoredTrace& t : w.traces) {
                    traces << QString::number(t.points);
                    hash.addData(reinterpret_cast<const char*>(t.samples.data()), int(2 * t.samples.size()));
                }
                sweeps << traces.join(',');
            }
            shape << sweeps.join(' ');
        }
    report[prefix + "shape"] = shape.join('|');
    // Every stored series names its own amplifier-state series, which holds the state of the
    // amplifier with the gain and mode it had; every trace names a state of that series.
    QStringList states;
    int statesOff = 0;
    for (const auto& group : stored.groups)
        for (const StoredSeries& s : group) {
            const StoredAmpSeries* found = nullptr;
            for (const StoredAmpSeries& a : stored.ampSeries)
                if (a.number == s.amplStateSeries)
                    found = &a;
            if (!found || found->states.empty()) {
                ++statesOff;
                continue;
            }
            const StoredState& st = found->states.front();
            states << QString("%1:%2").arg(st.gain, 0, 'g', 17).arg(st.clampMode);
            for (const StoredSweep& w : s.sweeps)
                for (const StoredTrace& t : w.traces) {
                    bool named = false;
                    for (const StoredState& x : found->states)
                        named = named || x.number == t.amplifierIndex;
                    statesOff += named ? 0 : 1;
                }
        }
    report[prefix + "ampSeries"] = QString::number(stored.ampSeries.size());
    report[prefix + "ampStates"] = states.join(' ');
    report[prefix + "ampStatesOff"] = QString::number(statesOff);
    report[prefix + "hash"] = QString::fromLatin1(hash.result().toHex());
    report[prefix + "groups"] = QString::number(stored.groups.size());
    // The loop-back trace of every sweep against the stimulus, in DA codes.
    const double daScale = report["daScale"].toDouble();
    std::vector<double> expected;
    for (const auto& s : kProtocolRunAcceptanceSegments)
        expected.insert(expected.end(), size_t(std::lround(s.second / kProtocolRunAcceptanceInterval)), s.first * daScale);
    int off = 0, checked = 0;
    for (const auto& group : stored.groups)
        for (const StoredSeries& s : group)
            for (const StoredSweep& w : s.sweeps) {
                if (w.traces.size() < 2 || w.traces[1].samples.size() != expected.size()) {
                    ++off;
                    continue;
                }
                ++checked;
                for (size_t k = 0; k < expected.size(); ++k)
                    if (std::fabs(w.traces[1].samples[k] - expected[k]) > 1.0) {
                        ++off;
                        break;
                    }
            }
    report[prefix + "loopbackChecked"] = QString::number(checked);
    report[prefix + "loopbackOff"] = QString::number(off);
    report[prefix + "expectedPoints"] = QString::number(expected.size());
}

ChildRun RunProtocolChild(const QString& runs, const QString& sequence = QString(), const QString& pool = QString())
{
    ChildRun c;
    QTemporaryDir home, dir;
    if (!home.isValid() || !dir.isValid())
        return c;
    dir.setAutoRemove(true);
    QProcessEnvironment extra;
    extra.insert("QG_PROTRUN_DIR", dir.path());
    extra.insert("QG_PROTRUN_RUNS", runs);
    if (!sequence.isEmpty())
        extra.insert("QG_PROTRUN_SEQUENCE", sequence);
    if (!pool.isEmpty())
        extra.insert("QG_PROTRUN_POOL", pool);
    const Child run = ProgramRunKit::RunChild("ProtocolRun.DISABLED_AcceptOnTheSimulatedDriver", home.path(), extra, 200000);
    c.exitCode = run.exitCode;
    c.output = run.output;
    c.report = ReadReport(dir.path());
    // The file goes with the folder: what the test needs of it is read here, and of the copies
    // a run took while the program was still recording, if it took any.
    Describe(ReadBundle(c.report["file"]), "", c.report);
    if (QFile::exists(dir.path() + "/atWait/copy.dat"))
        Describe(ReadOpenBundle(dir.path() + "/atWait/copy.dat"), "atWait.", c.report);
    return c;
}

QString Get(const ChildRun& c, const QString& key)
{
    const auto it = c.report.find(key);
    return it == c.report.end() ? QString() : it->second;
}

int SeriesIn(const ChildRun& c)
{
    return Get(c, "shape").isEmpty() ? 0 : Get(c, "shape").split('|').size();
}

}  // namespace

TEST(ProtocolRunAcceptance, ConditionLeavesTheLoopAndTheFileHoldsEverySweep)
{
    // Twice, each in a fresh program with a fresh file: the same series and the same samples.
    std::vector<ChildRun> runs;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        runs.push_back(RunProtocolChild("low:0.5 high:2"));
        const ChildRun& c = runs.back();
        ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
        ASSERT_EQ(Get(c, "done"), "1") << c.output.toStdString();
        ASSERT_TRUE(Get(c, "why").isEmpty()) << Get(c, "why").toStdString();
        std::printf("start-up error lines: '%s'\n", Get(c, "startErrors").toLocal8Bit().constData());
        // AD-0 at 0.5 V: every pass of the loop; at 2 V the condition leaves it after the first.
        EXPECT_EQ(Get(c, "lowSeries"), QString::number(kPasses));
        EXPECT_EQ(Get(c, "highSeries"), "1");
        EXPECT_EQ(Get(c, "lowValue1"), QString::number(kPasses));
        EXPECT_EQ(Get(c, "highValue1"), "1");
        // The condition read the board's input anew: the level set through the loop-back.
        EXPECT_NEAR(Get(c, "lowAd0").toDouble(), 0.5, 1.0 / 3200);
        EXPECT_NEAR(Get(c, "highAd0").toDouble(), 2.0, 1.0 / 3200);
        EXPECT_EQ(Get(c, "lowExecuting"), "0");
        EXPECT_EQ(Get(c, "highExecuting"), "0");
        EXPECT_TRUE(Get(c, "runErrors").isEmpty()) << Get(c, "runErrors").toStdString();
        // One group of 6 series of 3 sweeps, each with the amplifier trace and the loop-back
        // trace of the sequence's full length.
        EXPECT_EQ(Get(c, "groups"), "1");
        const QString points = Get(c, "expectedPoints");
        const QString sweep = points + "," + points;
        const QString series = QStringList{sweep, sweep, sweep}.join(' ');
        EXPECT_EQ(Get(c, "shape").toStdString(),
                  QStringList(QVector<QString>(kPasses + 1, series).toList()).join('|').toStdString());
        EXPECT_EQ(SeriesIn(c), kPasses + 1);
        // One amplifier-state series per recorded series, each with the amplifier's gain and
        // voltage-clamp mode of the run.
        EXPECT_EQ(Get(c, "ampSeries"), QString::number(kPasses + 1));
        EXPECT_EQ(Get(c, "ampStatesOff"), "0");
        const QString state = Get(c, "amplGain") + ":" + Get(c, "amplMode");
        EXPECT_EQ(Get(c, "amplMode"), "1");
        EXPECT_GT(Get(c, "amplGain").toDouble(), 0);
        EXPECT_EQ(Get(c, "ampStates").toStdString(),
                  QStringList(QVector<QString>(kPasses + 1, state).toList()).join(' ').toStdString());
        EXPECT_EQ(Get(c, "loopbackChecked"), QString::number((kPasses + 1) * kProtocolRunAcceptanceSweeps));
        EXPECT_EQ(Get(c, "loopbackOff"), "0") << "loop-back samples further than one DA step from the stimulus";
        const double sweepSeconds = [] {
            double s = 0;
            for (const auto& g : kProtocolRunAcceptanceSegments)
                s += g.second;
            return s;
        }();
        for (const char* name : {"low", "high"}) {
            const int series = Get(c, QString(name) + "Series").toInt();
            std::printf("run %s (round %d): %s ms wall time for %d sweeps of %.0f ms (%.0f ms of sweeps)\n", name,
                        round, Get(c, QString(name) + "Ms").toLocal8Bit().constData(), series * kProtocolRunAcceptanceSweeps,
                        sweepSeconds * 1000, series * kProtocolRunAcceptanceSweeps * sweepSeconds * 1000);
        }
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(Get(runs[0], "shape"), Get(runs[1], "shape"));
    EXPECT_EQ(Get(runs[0], "hash"), Get(runs[1], "hash")) << "the samples differ between two runs";
}

TEST(ProtocolRunAcceptance, ASequenceNotInThePoolStoresNothingAndEndsTheRun)
{
    const ChildRun c = RunProtocolChild("missing:0.5", "Missing");
    ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
    ASSERT_EQ(Get(c, "done"), "1") << c.output.toStdString();
    // Each pass of the counted loop tries its Sweep once more: the loop of sweeps ends at once
    // with the critical line, and the protocol goes on.
    const QStringList errors = Get(c, "runErrors").split('|');
    EXPECT_EQ(errors.size(), kPasses) << Get(c, "runErrors").toStdString();
    for (const QString& line : errors)
        EXPECT_EQ(line.toStdString(), "Stimulus sequence ' \"Missing\" ' not found or invalid");
    EXPECT_EQ(Get(c, "missingValue1"), QString::number(kPasses));
    EXPECT_EQ(Get(c, "missingSeries"), "0");
    EXPECT_EQ(SeriesIn(c), 0);
    EXPECT_EQ(Get(c, "missingExecuting"), "0");
}

TEST(ProtocolRunAcceptance, AChannelForCurrentClampOnlyRefusesEverySeriesInVoltageClamp)
{
    const ChildRun c = RunProtocolChild("cconly:0.5");
    ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
    ASSERT_EQ(Get(c, "done"), "1") << c.output.toStdString();
    ASSERT_EQ(Get(c, "amplMode"), "1");
    // Each pass of the loop tries its series once more and is refused with the box; nothing
    // of any of them reaches the file.
    EXPECT_GE(Get(c, "cconlyRefusals").toInt(), 1);
    EXPECT_EQ(Get(c, "cconlySeries"), "0");
    EXPECT_EQ(SeriesIn(c), 0);
    EXPECT_EQ(Get(c, "ampSeries"), "0");
    EXPECT_EQ(Get(c, "cconlyExecuting"), "0");
}

TEST(ProtocolRunAcceptance, LoopsOfSweepsLeftAndEnteredAgainRecordEverySeriesAndMissingChainsEndTheRun)
{
    const ChildRun c =
        RunProtocolChild("break:0.5:BreakSweeps goto:0.5:GotoSweeps away:0.5:ChainAway back:0.5:ChainBack", QString(),
                         "flow");
    ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
    ASSERT_EQ(Get(c, "done"), "1") << c.output.toStdString();
    ASSERT_TRUE(Get(c, "why").isEmpty()) << Get(c, "why").toStdString();
    // A Break and a Goto leave the loop of sweeps after its second sweep; each new entry
    // records a whole new series from its first sweep.
    EXPECT_EQ(Get(c, "breakSeries"), "2");
    EXPECT_EQ(Get(c, "gotoSeries"), "2");
    EXPECT_EQ(Get(c, "gotoValue1"), "2");
    const QString points = Get(c, "expectedPoints");
    const QString sweep = points + "," + points;
    const QString series = sweep + " " + sweep;
    EXPECT_EQ(Get(c, "shape").toStdString(), QStringList(QVector<QString>(4, series).toList()).join('|').toStdString());
    EXPECT_EQ(Get(c, "loopbackOff"), "0");
    // A chain to a protocol that is not in the pool ends the run at once, in both forms, with
    // a line that names it.
    for (const char* name : {"away", "back"}) {
        EXPECT_EQ(Get(c, QString(name) + "Value1"), "1") << name;
        EXPECT_EQ(Get(c, QString(name) + "Series"), "0") << name;
        EXPECT_EQ(Get(c, QString(name) + "Executing"), "0") << name;
    }
    EXPECT_EQ(Get(c, "runErrors").toStdString(),
              "Chain Protocol \"Nowhere\" not found!|Chain Protocol \"Nowhere\" not found!");
}

TEST(ProtocolRunAcceptance, TheDataFileHoldsASeriesOnceItHasEndedWhileTheProgramGoesOnRecording)
{
    const ChildRun c = RunProtocolChild("sync:0.5:SeriesThenKey", QString(), "sync");
    ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
    ASSERT_EQ(Get(c, "done"), "1") << c.output.toStdString();
    ASSERT_TRUE(Get(c, "why").isEmpty()) << Get(c, "why").toStdString();
    EXPECT_TRUE(Get(c, "runErrors").isEmpty()) << Get(c, "runErrors").toStdString();
    // The copies were taken while the protocol waited after its series, the file still open.
    ASSERT_EQ(Get(c, "atWaitWaiting"), "1");
    ASSERT_EQ(Get(c, "atWaitSeries"), "2");
    EXPECT_EQ(Get(c, "atWaitPending"), "0") << "bytes of the series were not pushed to the disk at its end";
    ASSERT_TRUE(Get(c, "atWait.why").isEmpty()) << Get(c, "atWait.why").toStdString();
    // Then the files already held both series whole: every sweep with every sample of both
    // traces, and the amplifier's state of each series.
    const QString points = Get(c, "atWait.expectedPoints");
    const QString sweep = points + "," + points;
    const QString series = QStringList{sweep, sweep, sweep}.join(' ');
    EXPECT_EQ(Get(c, "atWait.shape").toStdString(), (series + "|" + series).toStdString());
    EXPECT_EQ(Get(c, "atWait.loopbackChecked"), QString::number(2 * kProtocolRunAcceptanceSweeps));
    EXPECT_EQ(Get(c, "atWait.loopbackOff"), "0") << "loop-back samples further than one DA step from the stimulus";
    EXPECT_EQ(Get(c, "atWait.ampSeries"), "2");
    EXPECT_EQ(Get(c, "atWait.ampStatesOff"), "0");
    const QString state = Get(c, "amplGain") + ":" + Get(c, "amplMode");
    EXPECT_EQ(Get(c, "atWait.ampStates").toStdString(), (state + " " + state).toStdString());
    // The same series and samples as the closed file holds after Quit.
    EXPECT_EQ(Get(c, "atWait.shape"), Get(c, "shape"));
    EXPECT_EQ(Get(c, "atWait.hash"), Get(c, "hash"));
}
