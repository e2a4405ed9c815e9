// A lab's imaging program drives Quellograph over the batch link on a day's work: it starts a
// recording on the simulated board (the hardware, not "Run Without Hardware", whose demo-data
// question no remote program can answer), reads the stored samples back at the offsets it is
// told and checks them against the stimulus it computes itself, writes to the notebook and
// shuts the program down. The controlling program is a Python script of this folder that knows
// the block format and nothing of this code. A partner that dies in the middle of a block, and
// one that shares the link files with another connection, must not make the program act on
// what was never sent to it. The program lives in a child process of each test.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/BatchHost.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SeqCheck.h"
#include "batch/BatchMan.h"
#include "tools/Notebook.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <iterator>
#include <map>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

constexpr int kRemoteSweeps = 3;
constexpr double kRemoteInterval = 1e-4;  // 10 kHz
constexpr int kRemoteLoopDa = 1;          // DA-1 loops back to AD-1 on the simulated board
// The loop-back channel's segments: level (V), duration (s) and the level's step from sweep to
// sweep, so that every sweep has samples of its own.
struct RemoteSegment {
    double volts, seconds, increment;
};
const RemoteSegment kRemoteSegments[] = {{0.0, 0.010, 0.0}, {0.4, 0.020, 0.1}, {-0.2, 0.010, -0.05}};
const char* const kRemoteNote = "batch run done";

QString RemoteDir() { return Env("QG_REMOTE_DIR"); }
void RemoteReport(const QString& key, const QString& value) { AppendReport(RemoteDir(), key, value); }

// "Batch.On" of a fresh home folder: the link folder, the receiver role and, when given, the
// number of connections that share the link files.
void WriteRemoteSwitch(const QString& home, const QString& folder, const QByteArray& more)
{
    WriteBatchSwitch(home, folder, "3\n" + more);
}

// A link folder only its user can write.
bool OwnFolder(const QString& path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The script started with `args`; a clear failure when python3 is missing.
bool StartPartner(QProcess& p, const QStringList& args)
{
    p.start(QStringLiteral(QG_PYTHON3), QStringList{QStringLiteral(QG_REMOTE_PARTNER)} + args);
    if (p.waitForStarted(20000))
        return true;
    ADD_FAILURE() << "the partner script does not start: " << QG_PYTHON3 << " is missing or broken ("
                  << p.errorString().toStdString() << "); install python3";
    return false;
}

// The pool's "Test" sequence as the lab set it up: its sweeps back to back at 10 kHz, one channel
// from DA-1 to AD-1, which the simulated board loops back. Returns the one DA step in volts.
double PrepareRemoteSequence()
{
    StimPool* pool = StimPool::current.data();
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (!seq)
        return 0;
    RemoteReport("sequence", SequenceName(seq));
    std::vector<std::pair<double, double>> levels;
    std::vector<double> steps;
    for (const RemoteSegment& r : kRemoteSegments) {
        levels.emplace_back(r.volts, r.seconds);
        steps.push_back(r.increment);
    }
    LevelSteps(LoopBackSweeps(seq, kRemoteSweeps, kRemoteInterval, kRemoteLoopDa, levels), steps);
    // As the stimulus editor leaves it: the channel marked as one that changes from sweep to sweep.
    SeqCheck::ComputeConstancy(seq);
    const double scale = Boards::Params().daScale[kRemoteLoopDa];
    return scale > 0 ? 1.0 / scale : 0;
}

// The program's side of the remote recording: a user started it once on the simulated board;
// from then on only the controlling program acts.
TEST(BatchRemoteAcceptanceRun, DISABLED_RemoteRecording)
{
    RunOnTheSimulatedBoard(RemoteDir() + "/start.dat", RemoteDir(), [] {
        const QString dir = RemoteDir();
        ASSERT_NE(BatchLogWindow(), nullptr);
        const double step = PrepareRemoteSequence();
        ASSERT_GT(step, 0);
        RemoteReport("version", QString::fromLatin1(PState::versionText()));
        // Whole or not at all: the controlling program reads it as soon as it is there.
        QFile go(dir + "/go.part");
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.write(QJsonDocument(QJsonObject{{"daStep", step}}).toJson());
        go.close();
        ASSERT_TRUE(QFile::rename(dir + "/go.part", dir + "/go.json"));
        Quellograph* p = ProgramStart::program();
        bool quitting = false;
        QObject::connect(p, &CoreProgram::sigGuiQuits, [&quitting] {
            quitting = true;
            RemoteReport("seriesAtQuit", QString::number(SeriesInTree()));
        });
        EXPECT_TRUE(WaitFor([&quitting] { return quitting || NotebookHolds(kRemoteNote); }, 200000));
        RemoteReport("notebook", NotebookHolds(kRemoteNote) ? "written" : "missing");
        // The link's log window as the experimenter sees it after the run.
        if (const QString shots = Env("QG_REMOTE_SHOTS"); !shots.isEmpty() && !quitting && BatchHost::link()) {
            BatchHost::link()->grab().save(shots + "/batch-log.png");
            if (QScreen* screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(shots + "/screen-batch.png");
        }
        EXPECT_TRUE(WaitFor([&quitting] { return quitting; }, 200000)) << "the program did not quit";
    });
}

TEST(BatchRemoteAcceptance, AnotherProgramRecordsASeriesAndReadsItBack)
{
    ChildLife life("QG_REMOTE_DIR");
    const QTemporaryDir& dir = life.dir;
    QTemporaryDir link;
    ASSERT_TRUE(link.isValid());
    ASSERT_TRUE(OwnFolder(link.path()));
    ASSERT_NO_FATAL_FAILURE(WriteRemoteSwitch(life.home.path(), link.path(), QByteArray()));
    QJsonArray segments;
    for (const RemoteSegment& s : kRemoteSegments)
        segments.append(QJsonArray{s.volts, s.seconds, s.increment});
    const QString file = dir.path() + "/remote.dat";
    const QString samplesFile = dir.path() + "/samples.json";
    QJsonObject config{{"folder", link.path()},     {"file", file},        {"go", dir.path() + "/go.json"},
                       {"sequence", "Test"},        {"missing", "Missing"}, {"sweeps", kRemoteSweeps},
                       {"interval", kRemoteInterval}, {"segments", segments}, {"samples", samplesFile},
                       {"note", kRemoteNote}};
    {
        QFile f(dir.path() + "/config.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(config).toJson());
    }
    // The controlling program waits for the go file, whose step it merges into its settings.
    QProcess partner;
    partner.setProcessChannelMode(QProcess::MergedChannels);
    partner.setStandardOutputFile(dir.path() + "/partner.txt");
    ASSERT_TRUE(StartPartner(partner, {"record", dir.path() + "/config.json"}));
    life.extra.insert("QG_REMOTE_SHOTS", Env("QG_REMOTE_SHOTS"));
    ASSERT_NO_FATAL_FAILURE(life.Run("BatchRemoteAcceptanceRun.DISABLED_RemoteRecording", 240000));
    const Child& child = life.child;
    QElapsedTimer exit;
    exit.start();
    // The monotonic clock's milliseconds, which the script's clock reads too.
    const qint64 exitedAt = exit.msecsSinceReference();
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    if (!partner.waitForFinished(30000))
        partner.kill();
    const QString said = QString::fromUtf8(FileBytes(dir.path() + "/partner.txt"));
    const std::map<QString, QString>& r = life.report;
    EXPECT_EQ(r.at("sequence").toStdString(), "Test");
    EXPECT_TRUE(said.contains("\nRESULT ok\n")) << said.toStdString();
    EXPECT_EQ(partner.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("STEP GetVersion ")) << said.toStdString();
    EXPECT_TRUE(said.contains("Reply_GetVersion " + r.at("version") + "\n")) << said.toStdString();
    EXPECT_EQ(r.at("notebook").toStdString(), "written");

    // The program ended on "Shutdown" alone (its script fails the run when nothing quits it, and
    // the partner's "RESULT ok" holds its "Done") and both link files went with it; the link log
    // stayed and holds the session. How long the end took is a figure for the record: a loaded
    // machine stretches it, a hang ends in the guards.
    const QRegularExpressionMatch sent = QRegularExpression("SHUTDOWN_SENT (\\d+)").match(said);
    ASSERT_TRUE(sent.hasMatch()) << said.toStdString();
    const qint64 shutdownMs = exitedAt - sent.captured(1).toLongLong();
    EXPECT_FALSE(QFileInfo::exists(link.path() + "/Korv4Batch.Out"));
    EXPECT_FALSE(QFileInfo::exists(link.path() + "/Korv4Batch.In"));
    const QString log = QString::fromLatin1(FileBytes(link.path() + "/Batch.Log"));
    EXPECT_TRUE(log.contains("] ExecuteSequence")) << log.toStdString();
    EXPECT_TRUE(log.contains("] Reply_ExecuteSequence Done")) << log.toStdString();
    EXPECT_TRUE(log.contains("] Shutdown")) << log.toStdString();

    // The tests' own reader finds the one series the remote program recorded, with what it read.
    const StoredBundle::StoredFile stored = StoredBundle::ReadBundle(file);
    ASSERT_TRUE(stored.why.isEmpty()) << stored.why.toStdString();
    ASSERT_EQ(stored.groups.size(), 1u);
    ASSERT_EQ(stored.groups[0].size(), 1u) << "the refused run stored a series";
    const StoredBundle::StoredSeries& series = stored.groups[0][0];
    ASSERT_EQ(series.sweeps.size(), size_t(kRemoteSweeps));
    const QJsonObject read = QJsonDocument::fromJson(FileBytes(samplesFile)).object();
    const QJsonArray sweeps = read.value("sweeps").toArray();
    ASSERT_EQ(sweeps.size(), kRemoteSweeps);
    for (int w = 0; w < kRemoteSweeps; ++w) {
        SCOPED_TRACE(w + 1);
        ASSERT_EQ(series.sweeps[size_t(w)].traces.size(), 1u);
        const StoredBundle::StoredTrace& t = series.sweeps[size_t(w)].traces[0];
        EXPECT_EQ(t.format, 0) << "16-bit samples";
        EXPECT_EQ(read.value("offsets").toArray().at(w).toInt(), t.offset);
        EXPECT_EQ(read.value("factors").toArray().at(w).toDouble(), t.factor);
        const QJsonArray values = sweeps.at(w).toArray();
        ASSERT_EQ(size_t(values.size()), t.samples.size());
        int differ = 0;
        for (size_t k = 0; k < t.samples.size(); ++k)
            differ += values.at(int(k)).toInt() != t.samples[k];
        EXPECT_EQ(differ, 0);
    }
    // Figures for the record: the run against its sweeps, the other round trips, the end.
    const QRegularExpressionMatch times = QRegularExpression("TIMES ([^\n]*)").match(said);
    std::cout << "remote recording: " << times.captured(1).toStdString() << " ms; shutdown to exit " << shutdownMs
              << " ms" << std::endl;
}

// The program's side of the broken partners: the script named in QG_REMOTE_MODE acts in turn.
TEST(BatchRemoteAcceptanceRun, DISABLED_BrokenPartner)
{
    RunOnTheSimulatedBoard(RemoteDir() + "/start.dat", RemoteDir(), [] {
        const QString dir = RemoteDir();
        const QString folder = Env("QG_REMOTE_LINK");
        Batch::BatchComm* comm = BatchLogWindow();
        ASSERT_NE(comm, nullptr);
        QStringList received;
        QObject::connect(comm, &Batch::BatchJob::sigReceived, [&received](const QString& t) { received << t; });
        const auto run = [](QProcess& p, const QStringList& args, const char* key) {
            p.setProcessChannelMode(QProcess::MergedChannels);
            if (!StartPartner(p, args))
                return;
            WaitFor([&p] { return p.state() == QProcess::NotRunning; }, 90000);
            RemoteReport(key, QString::fromUtf8(p.readAll()).trimmed().replace('\n', '|'));
        };
        if (Env("QG_REMOTE_MODE") == "hang") {
            QProcess hang;
            hang.setProcessChannelMode(QProcess::MergedChannels);
            ASSERT_TRUE(StartPartner(hang, {"hang", folder}));
            QString said;
            ASSERT_TRUE(WaitFor([&] {
                said += QString::fromUtf8(hang.readAll());
                return said.contains("PARTIAL");
            }, 120000)) << said.toStdString();
            const int before = received.size();
            hang.kill();
            hang.waitForFinished(5000);
            // The program has looked at the unfinished block and given it up.
            ASSERT_TRUE(WaitFor([comm] { return comm->receiveFailed(); }, 30000));
            // Meanwhile it answers the user: the notebook opens from the menu.
            QAction* notebook = ProgramStart::program()->menuAction("Windows_Notebook");
            ASSERT_NE(notebook, nullptr);
            if (QWidget* w = Window("Notebook"))
                w->close();
            ASSERT_TRUE(WaitFor([] { return !Shown("Notebook"); }));
            notebook->trigger();
            // A guard only: a program stuck on the dead block never shows it.
            RemoteReport("responsive", WaitFor([] { return Shown("Notebook"); }, 60000) ? "yes" : "no");
            RemoteReport("receivedFromDead", QString::number(received.size() - before));
            RemoteReport("input", comm->inputPane()->toPlainText().replace('\n', '|'));
            QProcess next;
            run(next, {"session", folder, "GetVersion"}, "next");
            // What the program took from the next partner: its own handshake too, not only the
            // block after it (the old answer in the file would let the partner believe either way).
            RemoteReport("receivedFromNext", received.mid(before).join('|'));
        } else {
            QProcess shared;
            run(shared, {"shared", folder}, "shared");
            RemoteReport("received", received.join('|').replace('\n', '/'));
        }
        RemoteReport("version", QString::fromLatin1(PState::versionText()));
        RemoteReport("notebook", ProgramStart::program()->notebook()->toPlainText().replace('\n', '|'));
        RemoteReport("running", ProgramStart::program() && !comm->isHidden() ? "yes" : "no");
    });
}

// A "Batch.On" whose third line is no number of connections: the program starts without a link
// and says why in the notebook.
TEST(BatchRemoteAcceptanceRun, DISABLED_NoLinkFromABadCount)
{
    RunOnTheSimulatedBoard(RemoteDir() + "/start.dat", RemoteDir(), [] {
        const QString dir = RemoteDir();
        QApplication::processEvents();
        RemoteReport("host", BatchHost::link() ? "yes" : "no");
        RemoteReport("errors", ErrorLines());
    });
}

TEST(BatchRemoteAcceptance, ABadConnectionCountStartsNoLink)
{
    ChildLife life("QG_REMOTE_DIR");
    QTemporaryDir link;
    ASSERT_TRUE(link.isValid());
    ASSERT_TRUE(OwnFolder(link.path()));
    ASSERT_NO_FATAL_FAILURE(WriteRemoteSwitch(life.home.path(), link.path(), "0\n"));
    ASSERT_NO_FATAL_FAILURE(PlantWaitingPartner(link.path()));
    ASSERT_NO_FATAL_FAILURE(life.Run("BatchRemoteAcceptanceRun.DISABLED_NoLinkFromABadCount", 130000));
    ASSERT_EQ(life.child.exitCode, 0) << life.child.output.toStdString();
    const std::map<QString, QString>& r = life.report;
    EXPECT_EQ(r.at("host").toStdString(), "no");
    EXPECT_TRUE(r.at("errors").contains("Batch: '0' is no number of connections from 1 to 64; the link is not started."))
        << r.at("errors").toStdString();
    EXPECT_FALSE(QFileInfo::exists(link.path() + "/Korv4Batch.Out"));
}

struct BrokenCase {
    const char* name;
    const char* mode;
    QByteArray connections;
};

TEST(BatchRemoteAcceptance, BrokenPartnersAreNotActedOn)
{
    const BrokenCase cases[] = {
        {"a partner killed while it writes a block", "hang", QByteArray()},
        {"a block with bytes behind its NULs beside another connection's slot", "shared", "2\n"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChildLife life("QG_REMOTE_DIR");
        QTemporaryDir link;
        ASSERT_TRUE(link.isValid());
        ASSERT_TRUE(OwnFolder(link.path()));
        ASSERT_NO_FATAL_FAILURE(WriteRemoteSwitch(life.home.path(), link.path(), c.connections));
        life.extra.insert("QG_REMOTE_LINK", link.path());
        life.extra.insert("QG_REMOTE_MODE", c.mode);
        ASSERT_NO_FATAL_FAILURE(life.Run("BatchRemoteAcceptanceRun.DISABLED_BrokenPartner", 130000));
        ASSERT_EQ(life.child.exitCode, 0) << life.child.output.toStdString();
        const std::map<QString, QString>& r = life.report;
        const QString version = "Reply_GetVersion " + r.at("version");
        if (QByteArray(c.mode) == "hang") {
            EXPECT_EQ(r.at("responsive").toStdString(), "yes");
            EXPECT_EQ(r.at("receivedFromDead").toStdString(), "0");
            EXPECT_FALSE(r.at("input").contains("late")) << r.at("input").toStdString();
            // A new session: its handshake is answered as the first partner's was.
            EXPECT_EQ(r.at("next").toStdString(),
                      ("HANDSHAKE Started,acknowledged|REPLY " + version + "|END").toStdString());
            EXPECT_EQ(r.at("receivedFromNext").toStdString(), "Started|GetVersion");
        } else {
            EXPECT_EQ(r.at("shared").toStdString(), ("REPLY Started|REPLY acknowledged|REPLY " + version + "|END").toStdString());
            EXPECT_EQ(r.at("received").toStdString(), "Started/GetVersion");
            EXPECT_FALSE(r.at("notebook").contains("behind the nuls")) << r.at("notebook").toStdString();
            EXPECT_FALSE(r.at("notebook").contains("the other slot")) << r.at("notebook").toStdString();
        }
        EXPECT_EQ(r.at("running").toStdString(), "yes");
    }
}

}  // namespace
