// The error log pane: entry texts, order, formats and where entries land.
#include "NotebookTestKit.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTime>
#include <gtest/gtest.h>

// Checks the text built for a log entry, then writes entries to an ErrorLog from a worker thread
// and reads back their order, place and format. Entries arrive later on the GUI thread, so the
// test waits for the block count before it reads.
TEST(ErrorLog, EntryTextIsTimePaddedToThirteen)
{
    // The time takes 12 characters, one blank fills it to 13, and then come the colon, a blank and
    // the message.
    EXPECT_EQ(ErrorLog::entryText(QStringLiteral("boom"), QTime(9, 5, 7, 250)),
              QStringLiteral("09:05:07.250 : boom"));
}

TEST(ErrorLog, EntriesFromAWorkerKeepOrderFormatAndGoToTheEnd)
{
    ErrorLog pane;
    pane.addLine(QStringLiteral("older"));
    // A click puts the cursor at the start: entries must still go to the end.
    QTextCursor c(pane.document());
    c.movePosition(QTextCursor::Start);
    pane.setTextCursor(c);
    OnWorker([&] {
        pane.addError(QStringLiteral("first"));
        pane.addCritical(QStringLiteral("second"));
    });
    // "older", the two entries and the empty last block make four.
    ASSERT_TRUE(WaitFor([&] { return pane.document()->blockCount() == 4; }));
    const QStringList lines = pane.toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.at(0), QStringLiteral("older"));
    // The clock time is not known in advance, so its form is matched.
    const QRegularExpression entry(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d : (first|second)$"));
    EXPECT_TRUE(entry.match(lines.at(1)).hasMatch()) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("first")));
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral("second")));
    const QTextBlock critical = pane.document()->findBlockByNumber(2);
    const QTextCharFormat f = critical.begin().fragment().charFormat();
    EXPECT_EQ(f.background().color(), QColor(Qt::black));
    EXPECT_EQ(f.foreground().color(), QColor(Qt::white));
    const QTextCharFormat e = pane.document()->findBlockByNumber(1).begin().fragment().charFormat();
    // A missing brush also reports black as its colour, so the style is what shows that a plain
    // error has no background.
    EXPECT_EQ(e.background().style(), Qt::NoBrush);

    pane.clearText();
    pane.addError(QStringLiteral("again"));
    ASSERT_TRUE(WaitFor([&] { return pane.document()->blockCount() == 2; }));
    EXPECT_TRUE(pane.toPlainText().endsWith(QStringLiteral(": again\n")));
}
