// The log window: the input pane marks alarming lines red and beeps, the target's name goes
// into the pane's tip and the label, and a typed line is offered for sending.
#include "batch/BatchLog.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

QColor LastLineColour(QTextEdit* pane)
{
    QTextBlock block = pane->document()->lastBlock();
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock);
    return c.charFormat().foreground().color();
}

struct MarkCase {
    const char* text;
    bool red;
};

TEST(BatchLog, RedLinesBeepAndTheColourIsRestored)
{
    const MarkCase cases[] = {
        {"Echo *****", true},   {"GetVhold  #####", true}, {"Frobnicate -----", true},
        {"Reply_terror x", true}, {"GetTime 01:02:05", false}, {"ERROR upper case", false},
    };
    Batch::BatchLog log;
    int beeps = 0;
    const auto saved = Batch::BatchLog::beeper();
    Batch::BatchLog::beeper() = [&beeps] { ++beeps; };
    const QColor normal = log.inputPane()->textColor();
    int expectedBeeps = 0;
    for (const MarkCase& c : cases) {
        log.LogInput(QString::fromLatin1(c.text));
        expectedBeeps += c.red;
        EXPECT_EQ(log.inputPane()->document()->lastBlock().text(), QString::fromLatin1(c.text));
        EXPECT_EQ(LastLineColour(log.inputPane()) == QColor(Qt::red), c.red) << c.text;
        EXPECT_EQ(beeps, expectedBeeps) << c.text;
        EXPECT_EQ(log.inputPane()->textColor(), normal) << c.text;
    }
    log.LogInput(QStringLiteral("SweepInfo: TraceCount 1"), Qt::blue);
    EXPECT_EQ(LastLineColour(log.inputPane()), QColor(Qt::blue));
    EXPECT_EQ(log.inputPane()->textColor(), normal);
    EXPECT_EQ(beeps, expectedBeeps);
    Batch::BatchLog::beeper() = saved;
}

TEST(BatchLog, TargetAndClear)
{
    Batch::BatchLog log;
    log.SetTarget("Alpha");
    EXPECT_EQ(log.inputPane()->statusTip(), QStringLiteral("Logs the (interpreted) responses from Alpha"));
    EXPECT_EQ(log.targetLabel()->text(), QStringLiteral("Alpha response"));
    EXPECT_EQ(log.targetName(), QByteArray("Alpha"));
    log.LogOutput(QStringLiteral("GetVersion"));
    log.LogInput(QStringLiteral("Reply_GetVersion 1.0"));
    log.Clear(false);
    EXPECT_EQ(log.outputPane()->toPlainText(), QStringLiteral("GetVersion"));
    EXPECT_EQ(log.inputPane()->toPlainText(), QStringLiteral("Reply_GetVersion 1.0"));
    log.Clear(true);
    EXPECT_TRUE(log.outputPane()->toPlainText().isEmpty());
    EXPECT_TRUE(log.inputPane()->toPlainText().isEmpty());
}

TEST(BatchLog, TypedLineIsOfferedOnReturn)
{
    Batch::BatchLog log;
    QSignalSpy sent(&log, &Batch::BatchLog::sigTransmit);
    QTest::keyClicks(log.commandLine(), QStringLiteral("GetVersion  now"));
    EXPECT_EQ(sent.count(), 0);
    QTest::keyClick(log.commandLine(), Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toByteArray(), QByteArray("GetVersion now"));
    EXPECT_TRUE(log.commandLine()->toPlainText().isEmpty());
    QTest::keyClick(log.commandLine(), Qt::Key_Return);
    EXPECT_EQ(sent.count(), 1) << "an empty line is not sent";
}

}  // namespace
