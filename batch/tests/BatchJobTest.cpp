// The file link: blocks written by the tests' own writer or by a partner in Python that knows
// only the block format, and what the link reads, answers, refuses and logs.
#include "batch/BatchJob.h"

#include "BatchTestKit.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace BatchTestKit;
using Batch::BatchJob;

class BatchLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        BatchJob::resetProcessState();
    }
    QString path(const char* name) const { return QDir(dir.path()).filePath(QLatin1String(name)); }
    QString in() const { return path(BatchJob::kSenderFile); }
    QString out() const { return path(BatchJob::kReceiverFile); }
    // A receiver whose timers stay quiet, so that the test drives each receive itself.
    void startManual(BatchJob& job, Batch::BatchRole role, bool log = false)
    {
        job.setRole(role);
        job.setIntervals(1000000, 1000000, 2000, 1000000);
        if (!Batch::BatchJob::isSender(role)) {
            ASSERT_TRUE(WriteAt(in(), QByteArray()));
        }
        ASSERT_TRUE(job.startLink(dir.path(), log, false));
    }
    QTemporaryDir dir;
};

// ------------------------------------------------------------ against the Python partner

struct RolePair {
    Batch::BatchRole ours;
    int partner;
    const char* terminated;
};

class BatchLinkPairs : public BatchLink, public ::testing::WithParamInterface<RolePair> {};

TEST_P(BatchLinkPairs, HandshakeAndAnswerWithPythonPartner)
{
    BatchJob job;
    job.setRole(GetParam().ours);
    ASSERT_TRUE(WriteAt(in(), QByteArray()));
    ASSERT_TRUE(job.startLink(dir.path(), false, false));
    Partner partner;
    partner.start({"send", dir.path(), QString::number(GetParam().partner), "Terminate"});
    ASSERT_TRUE(partner.finish()) << partner.output.toStdString();
    EXPECT_TRUE(partner.output.contains("HANDSHAKE Started,acknowledged")) << partner.output.toStdString();
    EXPECT_TRUE(partner.output.contains(QStringLiteral("REPLY ") + GetParam().terminated)) << partner.output.toStdString();
    EXPECT_FALSE(partner.output.contains("NOREPLY Terminate")) << partner.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roles, BatchLinkPairs,
                         ::testing::Values(RolePair{Batch::ReceiverPolling, 2, "Reply_Terminated"},
                                           RolePair{Batch::ReceiverBidirectional, 0, "Terminated"}),
                         [](const ::testing::TestParamInfo<RolePair>& i) {
                             return i.param.ours == Batch::ReceiverPolling ? std::string("PollingPair")
                                                                           : std::string("BidirectionalPair");
                         });

TEST_F(BatchLink, PollingSenderStartsAtZeroAndReadsTheAnswer)
{
    BatchJob job;
    job.setRole(Batch::SenderPolling);
    // No heartbeat block over the first one while a loaded machine starts the partner.
    job.setIntervals(20, 20, 2000, 1000000);
    QSignalSpy acknowledged(&job, &Batch::Parser::sigAcknowledged);
    ASSERT_TRUE(job.startLink(dir.path(), false, false));
    ASSERT_TRUE(WaitFor([&] { return !ReadAll(in()).isEmpty(); }));
    EXPECT_EQ(ReadAll(in()), QByteArray("+00000000\nStarted\n"));
    EXPECT_EQ(job.sendNumber(), 2);
    EXPECT_EQ(job.lastSentNumber(), 0);
    Partner partner;
    partner.start({"receive", dir.path(), "3", "1"});
    ASSERT_TRUE(partner.finish()) << partner.output.toStdString();
    EXPECT_TRUE(partner.output.contains("BLOCK 0 Started")) << partner.output.toStdString();
    EXPECT_TRUE(WaitFor([&] { return acknowledged.count() == 1; }));
}

TEST_F(BatchLink, IncompleteHeaderIsReadAgainUntilComplete)
{
    BatchJob job;
    job.setRole(Batch::ReceiverPolling);
    ASSERT_TRUE(WriteAt(in(), QByteArray()));
    qint64 receivedAt = -1;
    QObject::connect(&job, &BatchJob::sigReceived, [&receivedAt](const QString& text) {
        EXPECT_FALSE(text.isEmpty()) << "an incomplete block was taken";
        if (text == QLatin1String("Echo late")) {
            QElapsedTimer now;  // the monotonic clock, as the partner's
            now.start();
            receivedAt = now.msecsSinceReference();
        }
    });
    ASSERT_TRUE(job.startLink(dir.path(), false, false));
    Partner partner;
    partner.start({"slow", dir.path(), "300"});
    ASSERT_TRUE(WaitFor([&] { return receivedAt >= 0; })) << partner.output.toStdString();
    EXPECT_TRUE(partner.finish()) << partner.output.toStdString();
    const QRegularExpressionMatch plus = QRegularExpression("PLUS (\\d+)").match(partner.output);
    ASSERT_TRUE(plus.hasMatch()) << partner.output.toStdString();
    EXPECT_GE(receivedAt, plus.captured(1).toLongLong());
}

// A partner that dies after "-": the receive gives up at its deadline while the program's
// events go on.
TEST_F(BatchLink, PartnerDyingMidBlockDoesNotHang)
{
    constexpr qint64 kDeadlineMs = 2000;
    // Every other interval is a thousand seconds: a receive that waited for any of them, or for
    // a complete block, instead of its own deadline would overshoot by minutes. A loaded machine
    // only stretches the deadline by the scheduling delays of its 2 ms looks, so a bound of many
    // deadlines trips on a wait that does not end, not on a slow machine.
    constexpr qint64 kHangMs = 30 * kDeadlineMs;
    BatchJob job;
    job.setRole(Batch::ReceiverPolling);
    ASSERT_TRUE(WriteAt(in(), QByteArray()));
    ASSERT_TRUE(job.startLink(dir.path(), false, false));
    Partner partner;
    partner.start({"die", dir.path()});
    ASSERT_TRUE(partner.finish()) << partner.output.toStdString();
    ASSERT_TRUE(partner.output.contains("PARTIAL"));
    // From here the link's own looks stop. One of them, while the partner was still ending, may
    // have met the dead block and given it up already: a receiver does not read an unchanged file
    // again. What the partner left is written again as it was, so that the receive below reads it.
    job.setIntervals(1000000, 1000000, int(kDeadlineMs), 1000000);
    const QByteArray left = ReadAll(in());
    ASSERT_TRUE(left.startsWith('-')) << left.toStdString();
    ASSERT_TRUE(WriteAt(in(), left));
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    QTimer gui;
    QObject::connect(&gui, &QTimer::timeout, [&ticks, &clock] { ticks.push_back(clock.elapsed()); });
    gui.start(10);
    clock.start();
    job.receive();
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(job.receiveFailed());
    EXPECT_GE(took, kDeadlineMs - 100);
    EXPECT_LT(took, kHangMs);
    // The program's events went on while the receive waited, not only once when it gave up.
    const auto during = std::count_if(ticks.begin(), ticks.end(), [](qint64 t) { return t < kDeadlineMs - 100; });
    EXPECT_GE(during, 2) << "no events ran during the wait (" << ticks.size() << " ticks in " << took << " ms)";
}

// The partner that comes after one that died mid-block starts at block 0 again, as the dead one
// did: its handshake is read and answered, not taken for the dead partner's first block.
TEST_F(BatchLink, NextPartnerAfterADeadOneIsHeardFromItsFirstBlock)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    QStringList received;
    QObject::connect(&job, &BatchJob::sigReceived, [&received](const QString& t) { received << t; });
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    ASSERT_TRUE(WriteAt(in(), Block('-', 2, {"Echo late"})));
    job.receive();
    EXPECT_TRUE(job.receiveFailed());
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    EXPECT_FALSE(job.receiveFailed());
    ASSERT_TRUE(WriteAt(in(), Block('+', 2, {"GetVersion"})));
    job.receive();
    EXPECT_EQ(received.join('|').toStdString(), "Started|Started|GetVersion");
    // Read again, the same block stays one block.
    job.receive();
    EXPECT_EQ(received.size(), 3);
}

// ------------------------------------------------------------ blocks of the tests' writer

TEST_F(BatchLink, SameNumberTwiceIsIgnored)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    QSignalSpy received(&job, &BatchJob::sigReceived);
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    ASSERT_EQ(received.count(), 1);
    ASSERT_TRUE(WriteAt(in(), Block('+', 2, {"Echo a"})));
    job.receive();
    ASSERT_EQ(received.count(), 2);
    ASSERT_TRUE(WriteAt(in(), Block('+', 2, {"Echo a", "ExecuteSequence"})));
    job.receive();
    EXPECT_EQ(received.count(), 2);
    ASSERT_TRUE(WriteAt(in(), Block('+', 4, {"Echo b"})));
    job.receive();
    ASSERT_EQ(received.count(), 3);
    EXPECT_EQ(received.at(2).at(0).toString(), QStringLiteral("Echo b"));
    EXPECT_EQ(job.sendNumber(), 4);
}

// A partner that ends without "Terminate" does not make the link deaf to the next one: its
// handshake, written anew under the same number or after a higher one, starts a new session
// whose answers carry the new partner's numbers, and the old partner's unsent answers are gone.
class FreshSessions : public BatchLink, public ::testing::WithParamInterface<Batch::BatchRole> {};

TEST_P(FreshSessions, NewHandshakeStartsAFreshSession)
{
    BatchJob job;
    startManual(job, GetParam());
    const QByteArray prefix = GetParam() == Batch::ReceiverPolling ? "Reply_" : "";
    QSignalSpy received(&job, &BatchJob::sigReceived);
    QSignalSpy fresh(&job, &BatchJob::sigNewPartner);
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    job.forceTransmit();
    ASSERT_EQ(fresh.count(), 1);
    // The same bytes again, by a partner started later: a new state of the file.
    const QDateTime before = QFileInfo(in()).lastModified();
    ASSERT_TRUE(WaitFor([&] {
        WriteAt(in(), Block('+', 0, {"Started"}));
        return QFileInfo(in()).lastModified() != before;
    }));
    job.receive();
    EXPECT_EQ(fresh.count(), 2);
    job.forceTransmit();
    EXPECT_EQ(ReadAll(out()), Block('+', 0, {"Started", "acknowledged"}));
    // Read again, the handshake is not a third session.
    job.receive();
    EXPECT_EQ(fresh.count(), 2);
    // A partner dies at block 12 with an answer still queued; the next one starts at 0.
    ASSERT_TRUE(WriteAt(in(), Block('+', 12, {"Echo twelve"})));
    job.receive();
    job.reply("Echo late answer");
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    EXPECT_EQ(fresh.count(), 3);
    job.forceTransmit();
    EXPECT_EQ(ReadAll(out()), Block('+', 0, {"Started", "acknowledged"}));
    ASSERT_TRUE(WriteAt(in(), Block('+', 2, {"Echo x"})));
    job.receive();
    job.reply("Echo x");
    job.forceTransmit();
    EXPECT_EQ(ReadAll(out()), Block('+', 2, {prefix + "Echo x"}));
    EXPECT_EQ(received.count(), 5);
}

INSTANTIATE_TEST_SUITE_P(Roles, FreshSessions, ::testing::Values(Batch::ReceiverPolling, Batch::ReceiverBidirectional),
                         [](const ::testing::TestParamInfo<Batch::BatchRole>& i) {
                             return std::string(i.param == Batch::ReceiverPolling ? "Polling" : "Bidirectional");
                         });

// What the partner's file holds when the link starts was left by a partner that is gone: it is
// never run, also when it is a whole block; the next block written is.
TEST_F(BatchLink, LeftOverBlockAtStartIsNotActedOn)
{
    BatchJob job;
    job.setRole(Batch::ReceiverPolling);
    job.setIntervals(1000000, 1000000, 2000, 1000000);
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started", "OpenFile /x/left.dat"})));
    ASSERT_TRUE(job.startLink(dir.path(), false, false));
    QSignalSpy received(&job, &BatchJob::sigReceived);
    QSignalSpy opened(&job, &Batch::Parser::sigOpenFile);
    for (int i = 0; i < 3; ++i)
        job.receive();
    EXPECT_EQ(received.count(), 0);
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    EXPECT_EQ(received.count(), 1);
    EXPECT_EQ(opened.count(), 0);
}

// Blocks that cannot be run: each is refused once with a line that says why, and a receiver
// answers the ones it can number with an error, once, under their number.
struct BadBlockCase {
    const char* name;
    QByteArray bytes;
    const char* note;    // in the refusal line
    const char* answer;  // the answer block's message, or empty for none
};

class BadBlocks : public BatchLink, public ::testing::WithParamInterface<BadBlockCase> {};

TEST_P(BadBlocks, RefusedOnceWithAReason)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    job.forceTransmit();
    QSignalSpy received(&job, &BatchJob::sigReceived);
    QSignalSpy notes(&job, &BatchJob::sigNotify);
    ASSERT_TRUE(WriteAt(in(), GetParam().bytes));
    job.receive();
    EXPECT_TRUE(job.receiveFailed());
    EXPECT_EQ(received.count(), 0);
    ASSERT_EQ(notes.count(), 1);
    EXPECT_TRUE(notes.at(0).at(0).toString().contains(QLatin1String(GetParam().note)))
        << notes.at(0).at(0).toString().toStdString();
    job.forceTransmit();
    const QByteArray answer = GetParam().answer;
    EXPECT_EQ(ReadAll(out()), answer.isEmpty() ? Block('+', 0, {"Started", "acknowledged"}) : Block('+', 4, {answer}));
    // Looked at again and again while it stays: nothing more is said, run or sent.
    for (int i = 0; i < 5; ++i) {
        job.receive();
        job.forceTransmit();
    }
    EXPECT_EQ(notes.count(), 1);
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(ReadAll(out()), answer.isEmpty() ? Block('+', 0, {"Started", "acknowledged"}) : Block('+', 4, {answer}));
    // The partner's next block is heard.
    ASSERT_TRUE(WriteAt(in(), Block('+', 6, {"Echo next"})));
    job.receive();
    EXPECT_EQ(received.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BadBlocks,
    ::testing::Values(
        BadBlockCase{"Garbage", "GET / HTTP/1.0\r\n\r\n", "holds no block header", ""},
        BadBlockCase{"HugeNumber", "+99999999999999\nExecuteSequence\n", "holds no block header", ""},
        BadBlockCase{"NumberAtTheTop", "+2147483646\nExecuteSequence\n", "holds no block header", ""},
        BadBlockCase{"NoSign", "00000020\nExecuteSequence\n", "holds no block header", ""},
        BadBlockCase{"Nuls", Block('+', 4, {QByteArray("WriteToNotebook a\0b", 19)}), "holds NUL characters",
                     "Reply_WriteToNotebook error_nul_in_block"},
        BadBlockCase{"OverOneMiB", Block('+', 4, {"OpenFile " + QByteArray(BatchJob::kSlotSize, 'x')}),
                     "is longer than the 1048576 bytes", "Reply_OpenFile error_block_too_large"}),
    [](const ::testing::TestParamInfo<BadBlockCase>& i) { return std::string(i.param.name); });

// A partner's Stop deletes both files; the next partner's answers reach the file of that name,
// made anew for its user only, under the numbers of its blocks (a partner that died at a
// higher number does not lend it its number).
class AfterTheStop : public BatchLink, public ::testing::WithParamInterface<Batch::BatchRole> {};

TEST_P(AfterTheStop, TheNextPartnerIsAnsweredInANewFile)
{
    BatchJob job;
    startManual(job, GetParam());
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    job.forceTransmit();
    for (int n = 2; n <= 14; n += 2) {
        ASSERT_TRUE(WriteAt(in(), Block('+', n, {"Echo"})));
        job.receive();
        job.transmit("Echo");
        job.forceTransmit();
    }
    ASSERT_TRUE(QFile::remove(in()) && QFile::remove(out()));
    QSignalSpy received(&job, &BatchJob::sigReceived);
    // Written by the new partner: its file is found again within a few looks.
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    for (int i = 0; i < 10 && received.isEmpty(); ++i)
        job.receive();
    ASSERT_EQ(received.count(), 1);
    job.forceTransmit();
    ASSERT_TRUE(QFileInfo::exists(out())) << "the answer went into the deleted file";
    EXPECT_EQ(QFileInfo(out()).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(ReadAll(out()).startsWith("+00000000\nStarted\nacknowledged")) << ReadAll(out()).toStdString();
    // A partner that begins without a handshake after one that died at block 14.
    ASSERT_TRUE(WriteAt(in(), Block('+', 14, {"Echo"})));
    job.receive();
    job.transmit("Echo");
    job.forceTransmit();
    for (const int n : {2, 4}) {
        ASSERT_TRUE(WriteAt(in(), Block('+', n, {"Echo"})));
        job.receive();
        job.transmit("Echo");
        job.forceTransmit();
        EXPECT_TRUE(ReadAll(out()).startsWith(Header('+', n))) << n << ": " << ReadAll(out()).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, AfterTheStop,
                         ::testing::Values(Batch::ReceiverPolling, Batch::ReceiverBidirectional),
                         [](const ::testing::TestParamInfo<Batch::BatchRole>& i) {
                             return std::string(i.param == Batch::ReceiverPolling ? "Polling" : "Bidirectional");
                         });

// After "Terminate" the link answers once and then waits for the next partner's "Started",
// which it answers from block 0 on as it did the first partner's.
TEST_F(BatchLink, TerminateWaitsForTheNextPartner)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    QSignalSpy terminated(&job, &Batch::Parser::sigTerminate);
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    job.forceTransmit();
    ASSERT_TRUE(WriteAt(in(), Block('+', 6, {"Terminate"})));
    job.receive();
    job.forceTransmit();
    EXPECT_EQ(ReadAll(out()), Block('+', 6, {"Reply_Terminated"}));
    for (int i = 0; i < 3; ++i) {
        job.receive();
        job.forceTransmit();
    }
    EXPECT_EQ(terminated.count(), 1);
    EXPECT_EQ(ReadAll(out()), Block('+', 6, {"Reply_Terminated"}));
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    job.forceTransmit();
    EXPECT_EQ(ReadAll(out()), Block('+', 0, {"Started", "acknowledged"}));
}

TEST_F(BatchLink, FirstBlockMustHoldStarted)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    QSignalSpy received(&job, &BatchJob::sigReceived);
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"ExecuteSequence"})));
    job.receive();
    EXPECT_TRUE(job.receiveFailed());
    EXPECT_EQ(received.count(), 0);
    // "-00000000" is a block being written, not block 0.
    ASSERT_TRUE(WriteAt(in(), Block('-', 0, {"Sta"})));
    job.setIntervals(1000000, 1000000, 100, 1000000);
    job.receive();
    EXPECT_TRUE(job.receiveFailed());
    EXPECT_EQ(received.count(), 0);
    ASSERT_TRUE(WriteAt(in(), Block('+', 4, {"Echo later"})));
    job.receive();
    EXPECT_FALSE(job.receiveFailed());
    ASSERT_EQ(received.count(), 1);
}

TEST_F(BatchLink, OnlyTheFirstShutdownOfTheProcessMovesTheNumbers)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    ASSERT_TRUE(WriteAt(in(), Block('+', 6, {"Shutdown"})));
    job.receive();
    EXPECT_EQ(job.sendNumber(), 8);
    EXPECT_EQ(job.lastSentNumber(), 8);
    ASSERT_TRUE(WriteAt(in(), Block('+', 10, {"Shutdown"})));
    job.receive();
    EXPECT_EQ(job.sendNumber(), 10);
    EXPECT_EQ(job.lastSentNumber(), 8);
    job.stopLink();
    startManual(job, Batch::ReceiverPolling);
    ASSERT_TRUE(WriteAt(in(), Block('+', 4, {"Shutdown"})));
    job.receive();
    EXPECT_EQ(job.sendNumber(), 4);
}

TEST_F(BatchLink, NotSentBeforeANumberAndQueueKept)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    job.transmit("Echo x");
    job.forceTransmit();
    EXPECT_TRUE(job.notSent());
    EXPECT_EQ(job.queue(), (QByteArrayList{"Started", "Echo x"}));
    EXPECT_TRUE(ReadAll(out()).isEmpty());
    job.gotHeartbeat(QStringLiteral("12:00"));
    EXPECT_EQ(job.queue().first(), QByteArray("Heartbeat 12:00"));
}

TEST_F(BatchLink, StopSendsTerminateRemovesTheFilesKeepsTheLog)
{
    BatchJob job;
    QSignalSpy notes(&job, &BatchJob::sigNotify);
    startManual(job, Batch::ReceiverBidirectional, true);
    EXPECT_EQ(notes.takeFirst().at(0).toString(), QStringLiteral("BatchJob started as Receiver, Bidirectional"));
    const QString logFile = job.logPath();
    EXPECT_EQ(logFile, path("Batch.Log"));
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    job.receive();
    job.forceTransmit();
    EXPECT_EQ(ReadAll(out()), QByteArray("+00000000\nStarted\nacknowledged\n"));
    job.stopLink();
    EXPECT_EQ(notes.takeLast().at(0).toString(), QStringLiteral("BatchJob stopped."));
    EXPECT_FALSE(QFileInfo::exists(in()));
    EXPECT_FALSE(QFileInfo::exists(out()));
    ASSERT_TRUE(QFileInfo::exists(logFile));
    const QStringList lines = QString::fromLatin1(ReadAll(logFile)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    const QRegularExpression inLine(QStringLiteral("^[ 0-9]{5}[0-9] in  \\[0\\] Started$"));
    const QRegularExpression outLine(QStringLiteral("^[ 0-9]{5}[0-9] out \\[(\\d+)\\] (.*)$"));
    EXPECT_TRUE(inLine.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(outLine.match(lines[1]).captured(2), QStringLiteral("Started"));
    EXPECT_EQ(outLine.match(lines[2]).captured(2), QStringLiteral("acknowledged"));
    const QRegularExpressionMatch terminate = outLine.match(lines[3]);
    EXPECT_EQ(terminate.captured(2), QStringLiteral("Terminate"));
    EXPECT_EQ(terminate.captured(1), QStringLiteral("2"));
    EXPECT_TRUE(job.outputPane()->toPlainText().endsWith("Terminate"));
}

TEST_F(BatchLink, ConnectionProperties)
{
    const std::pair<quint32, const char*> sleeps[] = {{2500, "Sleep=2.5"}, {2000, "Sleep=2"}};
    for (const auto& [ms, text] : sleeps) {
        BatchJob::resetProcessState();
        BatchJob job;
        job.setConnections(1);
        job.setTarget(0);
        job.setSleepMs(ms);
        startManual(job, Batch::ReceiverBidirectional);
        ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
        job.receive();
        job.forceTransmit();
        job.connectProps();
        EXPECT_EQ(ReadAll(out()), QByteArray("+00000002\nConnectionProperties Receiver, Bidirectional, Connections=1, "
                                             "Target=0, ") + text + "\n");
        job.stopLink();
    }
}

TEST_F(BatchLink, MissingReceiveFileIsReportedAndReopened)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    QSignalSpy notes(&job, &BatchJob::sigNotify);
    ASSERT_TRUE(QFile::remove(in()));
    bool failed = false;
    for (int i = 0; i < 8 && !failed; ++i) {
        job.receive();
        failed = job.receiveFailed();
    }
    EXPECT_TRUE(failed);
    ASSERT_GE(notes.count(), 1);
    EXPECT_EQ(notes.last().at(0).toString(), in() + QStringLiteral(" not found!"));
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"})));
    QSignalSpy received(&job, &BatchJob::sigReceived);
    job.receive();
    EXPECT_EQ(notes.last().at(0).toString(), in() + QStringLiteral(" opened."));
    EXPECT_EQ(received.count(), 1);
}

TEST_F(BatchLink, BadStarts)
{
    BatchJob job;
    QSignalSpy notes(&job, &BatchJob::sigNotify);
    EXPECT_FALSE(job.startLink(QString(), true, false));
    EXPECT_FALSE(job.startLink(QString(""), true, false));
    // A receiver without the partner's file has nothing to read.
    job.setRole(Batch::ReceiverPolling);
    EXPECT_FALSE(job.startLink(dir.path(), true, false));
    EXPECT_FALSE(job.isOpen());
    EXPECT_EQ(notes.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(path("Batch.Log")));
}

TEST_F(BatchLink, SingleFileBlockBeyondTheCapFails)
{
    BatchJob job;
    startManual(job, Batch::ReceiverPolling);
    QSignalSpy received(&job, &BatchJob::sigReceived);
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started", QByteArray(BatchJob::kSlotSize, 'x')})));
    job.receive();
    EXPECT_TRUE(job.receiveFailed());
    EXPECT_EQ(received.count(), 0);
}

// A block whose place cannot be found (the transmit file refuses truncation) writes nothing and
// keeps its messages.
// A link file that is a symbolic link (here to /dev/null) is not opened: the link's files are
// plain files of the link folder, and nothing is written through a link.
TEST_F(BatchLink, LinkFileThatIsASymbolicLinkIsRefused)
{
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), out()));
    BatchJob job;
    job.setRole(Batch::ReceiverPolling);
    ASSERT_TRUE(WriteAt(in(), QByteArray()));
    EXPECT_FALSE(job.startLink(dir.path(), true, false));
    EXPECT_FALSE(job.isOpen());
    EXPECT_TRUE(QFileInfo(out()).isSymLink());
    ASSERT_TRUE(QFile::remove(out()));
    ASSERT_TRUE(QFile::rename(in(), in() + ".real"));
    ASSERT_TRUE(QFile::link(in() + ".real", in()));
    EXPECT_FALSE(job.startLink(dir.path(), false, false)) << "a partner's file that is a link was opened";
}

// ------------------------------------------------------------ shared files

TEST_F(BatchLink, SharedFileReadsOnlyItsOwnBlock)
{
    BatchJob job;
    job.setConnections(2);
    ASSERT_TRUE(WriteAt(in(), QByteArray()));
    startManual(job, Batch::ReceiverPolling);
    QSignalSpy received(&job, &BatchJob::sigReceived);
    QSignalSpy executed(&job, &Batch::Parser::sigExecuteSequence);
    // The own block, then another connection's block right behind the NULs.
    const QByteArray own = Block('+', 0, {"Started", "Echo a"}, true);
    ASSERT_TRUE(WriteAt(in(), own + Block('+', 4, {"ExecuteSequence"}, true)));
    job.receive();
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("Started\nEcho a"));
    // A shorter block over an older, longer one: the old tail stays behind the NULs.
    ASSERT_TRUE(WriteAt(in(), Block('+', 2, {"Echo b"}, true), 0, false));
    job.receive();
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("Echo b"));
    EXPECT_EQ(executed.count(), 0);
}

// A new partner's handshake is the same bytes as the last one's. Written while another
// connection writes its slot, the file cannot tell it from that connection's write alone: the
// answer goes out again, and the block is not acted on twice. A block of this slot that differs
// from the one taken is taken whatever the other slots did.
TEST_F(BatchLink, SharedFileAnswersAHandshakeWrittenAgainBesideAnotherSlotsWrite)
{
    BatchJob job;
    job.setConnections(2);
    startManual(job, Batch::ReceiverPolling);
    QSignalSpy received(&job, &BatchJob::sigReceived);
    int step = 0;
    // Both slots written between two looks of the link; the file's time set apart from the last,
    // as a later write gives it (file times are coarser than these writes are apart).
    const auto write = [&](const QByteArray& own, const QByteArray& other) {
        ASSERT_TRUE(WriteAt(in(), other, BatchJob::kSlotSize, false));
        ASSERT_TRUE(WriteAt(in(), own, 0, false));
        QFile f(in());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + ++step), QFileDevice::FileModificationTime));
    };
    const QByteArray handshake = Block('+', 0, {"Started"}, true);
    ASSERT_NO_FATAL_FAILURE(write(handshake, Block('+', 0, {"Started"}, true)));
    job.receive();
    job.forceTransmit();
    ASSERT_EQ(received.count(), 1);
    const QByteArray answer = Block('+', 0, {"Started", "acknowledged"}, true);
    ASSERT_EQ(ReadAll(out()).left(answer.size()), answer);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The answer wiped, to see whether it is written again.
        ASSERT_TRUE(WriteAt(out(), QByteArray(answer.size(), 'x'), 0, false));
        ASSERT_NO_FATAL_FAILURE(write(handshake, Block('+', 2 * round, {"Echo other"}, true)));
        job.receive();
        job.forceTransmit();
        EXPECT_EQ(ReadAll(out()).left(answer.size()), answer) << "the handshake written again got no answer";
        EXPECT_EQ(received.count(), 1) << "the handshake was acted on twice";
    }
    // Another block under the same number: taken, though the other slot changed as well.
    ASSERT_NO_FATAL_FAILURE(write(Block('+', 0, {"Started", "Echo new"}, true), Block('+', 8, {"Echo other"}, true)));
    job.receive();
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("Started\nEcho new"));
}

TEST_F(BatchLink, SharedFileWritesInPlaceAndRefusesAnOverrun)
{
    const QByteArray other(3 * BatchJob::kSlotSize / 2, 'x');
    ASSERT_TRUE(WriteAt(out(), other));
    BatchJob job;
    job.setConnections(2);
    job.setRole(Batch::ReceiverPolling);
    job.setIntervals(1000000, 1000000, 2000, 1000000);
    ASSERT_TRUE(WriteAt(in(), QByteArray()));
    ASSERT_TRUE(job.startLink(dir.path(), false, false));
    ASSERT_TRUE(WriteAt(in(), Block('+', 0, {"Started"}, true)));
    job.receive();
    job.forceTransmit();
    const QByteArray written = ReadAll(out());
    ASSERT_EQ(written.size(), other.size()) << "the shared file was truncated";
    const QByteArray block = Block('+', 0, {"Started", "acknowledged"}, true);
    EXPECT_EQ(written.left(block.size()), block);
    EXPECT_EQ(written.mid(block.size()), other.mid(block.size()));
    job.transmit(QByteArray(BatchJob::kSlotSize, 'y'));
    job.forceTransmit();
    EXPECT_TRUE(job.notSent());
    EXPECT_EQ(ReadAll(out()), written);
}

}  // namespace
