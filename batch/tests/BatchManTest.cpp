// Run control: starting and stopping the link and a partner program, and the descriptions of
// sweeps and targets it writes into the log window.
#include "batch/BatchMan.h"

#include "BatchTestKit.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace BatchTestKit;
using Batch::BatchComm;

// Each test gets its own folder and its own BatchComm. Members are destroyed in reverse order, so
// the spies go before the object they watch, and the folder is removed last, after the link that
// has files in it.
class BatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // This is a static call, so what it resets belongs to no single BatchComm. It runs before
        // the new object is configured, so that a test does not depend on the ones run before it.
        Batch::BatchJob::resetProcessState();
        comm.setRole(Batch::ReceiverBidirectional);
        comm.setIntervals(1000000, 1000000, 2000, 1000000);
        // Writing no bytes returns 0, which equals the size asked for, so this succeeds and leaves
        // an empty partner file for the receiver to find.
        ASSERT_TRUE(WriteAt(QDir(dir.path()).filePath("Korv4Batch.In"), QByteArray()));
    }
    // Takes only the first argument of each sigMessage. The spy is not cleared between calls, so
    // the list grows over the whole test and positions count from its beginning.
    QStringList messages() const
    {
        QStringList m;
        for (const QList<QVariant>& s : messageSpy)
            m << s.at(0).toString();
        return m;
    }
    QTemporaryDir dir;
    BatchComm comm;
    // The spies connect in their initialisers and therefore have to be declared after comm.
    QSignalSpy messageSpy{&comm, &Batch::BatchMan::sigMessage};
    QSignalSpy spawnSpy{&comm, &Batch::BatchMan::sigSpawn};
};

TEST_F(BatchRun, FolderOnlyOpensTheLinkAndStopSendsTerminate)
{
    comm.Start(dir.path());
    EXPECT_TRUE(comm.isOpen());
    EXPECT_EQ(comm.targetProcess(), nullptr);
    EXPECT_EQ(messages(), QStringList{"Started: waiting for connection..."});
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath("Batch.Log")));
    // The block is "+00000000\nStarted\n". It is written after Start and picked up by the explicit
    // receive(), so the test does not wait for a timer.
    ASSERT_TRUE(WriteAt(QDir(dir.path()).filePath("Korv4Batch.In"), Block('+', 0, {"Started"})));
    comm.receive();
    comm.forceTransmit();
    comm.Stop();
    EXPECT_FALSE(comm.isOpen());
    EXPECT_TRUE(comm.outputPane()->toPlainText().endsWith("Terminate"));
    // Without a program name sigSpawn is not emitted at all, not even with false.
    EXPECT_EQ(spawnSpy.count(), 0);
    // The partner's "Started" told the window that it is connected.
    EXPECT_TRUE(messages().contains("Connected"));
}

// Covers a path that does not exist and a null path. Both are ignored silently: no message, and no
// half-open link.
TEST_F(BatchRun, MissingFolderDoesNothing)
{
    comm.Start(QDir(dir.path()).filePath("nowhere"));
    comm.Start(QString());
    EXPECT_FALSE(comm.isOpen());
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(BatchRun, LinkThatCannotOpenIsReportedAsSuch)
{
    // The receiver's transmit file cannot be made: a folder holds its name.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Korv4Batch.Out"));
    // A program is named here on purpose: the link is opened first, and when that fails the
    // partner must not be launched, nor a failed launch be signalled.
    comm.Start(dir.path(), "x", "sleep");
    EXPECT_FALSE(comm.isOpen());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().at(0).startsWith("Failed: the link files cannot be opened")) << messages().at(0).toStdString();
    EXPECT_EQ(comm.targetProcess(), nullptr);
    EXPECT_EQ(spawnSpy.count(), 0);
}

TEST_F(BatchRun, PartnerProgramStartsAndIsEndedByStop)
{
    // The arguments come before the program, so this runs "sleep 60", which lasts well beyond the
    // checks that need it running.
    comm.Start(dir.path(), "60", "sleep");
    ASSERT_NE(comm.targetProcess(), nullptr);
    EXPECT_EQ(comm.targetProcess()->state(), QProcess::Running);
    EXPECT_EQ(messages(), (QStringList{"Started: waiting for connection...",
                                       "target application started!  waiting for connection..."}));
    ASSERT_EQ(spawnSpy.count(), 1);
    EXPECT_TRUE(spawnSpy.at(0).at(0).toBool());
    // Read before Stop, because targetProcess() is null afterwards.
    const qint64 pid = comm.targetProcess()->processId();
    comm.Stop();
    EXPECT_EQ(comm.targetProcess(), nullptr);
    ASSERT_EQ(spawnSpy.count(), 2);
    EXPECT_FALSE(spawnSpy.at(1).at(0).toBool());
    // The system may hand the number to another process, so an existing entry alone proves
    // nothing. The check fails only if the command line there still begins with "sleep".
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)) &&
                 ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).startsWith("sleep"));
}

TEST_F(BatchRun, PartnerProgramThatCannotStart)
{
    // The path lies in the fresh temporary folder, so the program cannot exist. Unlike a link that
    // fails to open, this gives sigSpawn(false), after the waiting message.
    comm.Start(dir.path(), "set", QDir(dir.path()).filePath("no-such-program"));
    ASSERT_EQ(spawnSpy.count(), 1);
    EXPECT_FALSE(spawnSpy.at(0).at(0).toBool());
    ASSERT_EQ(messages().size(), 2);
    EXPECT_TRUE(messages().at(1).startsWith("target application could not be started")) << messages().at(1).toStdString();
    EXPECT_EQ(comm.targetProcess(), nullptr);
    EXPECT_TRUE(comm.isOpen()) << "the link itself stays open for a partner started by hand";
}

TEST_F(BatchRun, SecondStartStopsTheFirst)
{
    QSignalSpy notes(&comm, &Batch::BatchJob::sigNotify);
    // A sender: it opens the partner's file only when it reads, and the stop deletes that.
    comm.setRole(Batch::SenderPolling);
    comm.Start(dir.path());
    comm.Start(dir.path());
    QStringList n;
    for (const QList<QVariant>& s : notes)
        n << s.at(0).toString();
    // The stop notice between the two start notices shows that the second Start closes the running
    // link before it opens a new one.
    EXPECT_EQ(n, (QStringList{"BatchJob started as Sender, Polling", "BatchJob stopped.",
                              "BatchJob started as Sender, Polling"}));
    EXPECT_TRUE(comm.isOpen());
}

struct InfoCase {
    const char* name;
    QString text;
    QStringList blue;
};

TEST_F(BatchRun, SweepAndTargetDescriptionsInBlue)
{
    // In "short list" the first sweep has three fields and the second five. The fields are read as
    // one run of eight: the first five make a line, borrowing 2 and 2 from the second sweep, and
    // the remaining three are too few for another.
    const InfoCase cases[] = {
        {"nil", "Reply_SweepInfo nil", {"nil"}},
        {"two sweeps", "Reply_SweepInfo 1,1000,2e-05,1.5,4096;3,500,1e-05,2,8192",
         {"SweepInfo: TraceCount 1, DataPoints 1000, XInterval 2e-05, DataFactor 1.5, FileOffset 4096",
          "SweepInfo: TraceCount 3, DataPoints 500, XInterval 1e-05, DataFactor 2, FileOffset 8192"}},
        {"short list", "Reply_SweepInfo 1,1000,2e-05;2,2,2,2,2",
         {"SweepInfo: TraceCount 1, DataPoints 1000, XInterval 2e-05, DataFactor 2, FileOffset 2"}},
        {"target", "Reply_GetTarget 1,2,3,4,5", {"GetTarget: Group 1, Series 2, Sweep 3, Trace 4, Level 5"}},
    };
    for (const InfoCase& c : cases) {
        // A new spy for each case, since comm is shared by them all and would otherwise carry
        // earlier lines over.
        QSignalSpy blue(&comm, &Batch::BatchMan::sigLogCInput);
        comm.Parse(c.text);
        QStringList got;
        for (const QList<QVariant>& s : blue) {
            got << s.at(0).toString();
            EXPECT_EQ(s.at(1).value<QColor>(), QColor(Qt::blue));
        }
        EXPECT_EQ(got, c.blue) << c.name;
    }
}

TEST_F(BatchRun, StartupAndTimeRelays)
{
    // Called by name through the meta-object, which returns false if no invokable method has this
    // name and argument type. Both objects live in this thread, so the call is finished when it
    // returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(&comm, "startup", Q_ARG(bool, false)));
    ASSERT_EQ(messageSpy.count(), 1);
    EXPECT_EQ(messageSpy.at(0).at(0).toString(), QStringLiteral("Disonnected"));
    EXPECT_EQ(messageSpy.at(0).at(1).toInt(), 5000);
    QSignalSpy time(&comm, &Batch::BatchMan::sigTime);
    QSignalSpy tick(&comm, &Batch::BatchMan::sigTick);
    comm.Parse("Reply_GetTime 3725");
    EXPECT_EQ(time.count(), 0) << "relayed only while running";
    comm.Start(dir.path());
    comm.Parse("Reply_GetTime 3725");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Both spies were connected before the first
    // Parse, so a count of one also shows that the reply before Start relayed neither signal.
    ASSERT_EQ(time.count(), 1);
    EXPECT_EQ(time.at(0).at(0).toString(), QStringLiteral("01:02:05"));
    ASSERT_EQ(tick.count(), 1);
    EXPECT_EQ(tick.at(0).at(0).toInt(), 3725);
    comm.Stop();
    comm.Parse("Reply_GetTime 3725");
    EXPECT_EQ(time.count(), 1);
}

}  // namespace
