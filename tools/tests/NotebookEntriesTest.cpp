// The core's notebook entries: their texts, the error road and the fallback without a notebook.
#include "NotebookTestKit.h"

#include "base/Decode.h"
#include "base/LegacyText.h"

#include <QMutex>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace {

// The text one entry appends, as the next line shows it.
QString Appended(NotebookKit& kit, const std::function<void()>& entry)
{
    // Clearing first makes the entry's text the first line, so the result can't hold anything from
    // the case before. The line end is needed because appended pieces show only once their line is
    // ended.
    kit.notebook->clearAll();
    entry();
    Notebook::WriteLn();
    return kit.lines().first();
}

// Qt calls a message handler on the thread that logs, so Capture can run on a worker as well as on
// the test's own thread; the lock keeps them from changing the list at the same time.
QMutex gDebugMutex;
QStringList gDebug;
void Capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&gDebugMutex);
    gDebug << text;
}

}  // namespace

// One kit serves the whole table. Widths are minimums: -5 in 4 gets two leading spaces and a
// trailing one, while 12345 in 2 is shown in full. Times are seconds rounded down and wrapped into
// one day: -1.5 becomes -2, so second 86398 of the day, 23:59:58. 4294944000 is exactly 49710
// days, which leaves 3723 seconds, 01:02:03.
TEST(NotebookEntries, NumberAndItemTexts)
{
    NotebookKit kit;
    const struct {
        const char* what;
        std::function<void()> entry;
        const char* text;
    } cases[] = {
        {"int -5,4", [] { Notebook::WriteInt(-5, 4); }, "  -5 "},
        {"int 12345,2", [] { Notebook::WriteInt(12345, 2); }, "12345 "},
        {"card 0,0", [] { Notebook::WriteCard(0, 0); }, "0"},
        {"card 42,5", [] { Notebook::WriteCard(42, 5); }, "   42"},
        {"fixed", [] { Notebook::WriteFixed(3.14159, 8, 2); }, "    3.14 "},
        {"fixed negative", [] { Notebook::WriteFixed(-2.5, 0, 1); }, "-2.5 "},
        {"bits 5,0", [] { Notebook::WriteBits(5, 0); }, "0000000000000101"},
        {"bits 5,4", [] { Notebook::WriteBits(5, 4); }, "0101"},
        {"date", [] { Notebook::WriteDate(3661.7); }, "01:01:01"},
        {"date negative", [] { Notebook::WriteDate(-1.5); }, "23:59:58"},
        {"date next day", [] { Notebook::WriteDate(86400.0 + 59); }, "00:00:59"},
        {"date last second", [] { Notebook::WriteDate(86399.9999); }, "23:59:59"},
        {"date core time", [] { Notebook::WriteDate(4294944000.0 + 3723.9); }, "01:02:03"},
        {"date not finite", [] { Notebook::WriteDate(std::nan("")); }, "00:00:00"},
        {"bool true", [] { Notebook::WriteBool(true); }, " TRUE"},
        {"bool false", [] { Notebook::WriteBool(false); }, "FALSE"},
        {"char", [] { Notebook::WriteChar('x'); Notebook::WriteChar('\0'); }, "x"},
        {"scientific", [] { Notebook::WriteScientific(1.5, 12, 3); }, "   1.500E+00"},
        {"scientific narrow", [] { Notebook::WriteScientific(-1234.5, 0, 2); }, "-1.23E+03"},
        {"engineering", [] { Notebook::WriteEngineering(0.0015, 10, 6); }, nullptr},
        {"string unbounded array", [] {
             // The second argument is the index of the last character, not a length, so 2 takes
             // three characters. A search for a zero beyond that index would run off the end of
             // this array.
             const char raw[6] = {'a', 'b', 'c', 'd', 'e', 'f'};  // no terminating zero
             Notebook::WriteString(raw, 2);
         }, "abc"},
        {"string stops at zero", [] { Notebook::WriteString("ab\0cd", 4); }, "ab"},
    };
    for (const auto& c : cases) {
        const QString got = Appended(kit, c.entry);
        // A null text marks a case with no literal to compare, where just the width of 10 is
        // checked.
        if (c.text)
            EXPECT_EQ(got, QString::fromLatin1(c.text)) << c.what;
        else
            EXPECT_EQ(got.size(), 10) << c.what << " right-justified in its width";
    }
}

TEST(NotebookEntries, ReadoutLineShowsOnlyWhenEnded)
{
    NotebookKit kit;
    OnWorker([] {
        Notebook::WriteString("Rseries", 7);
        Notebook::WriteEngineering(5.2e6, 10, 8);
        Notebook::WriteString("Ohm", 3);
    });
    // Gives anything the worker may have posted a chance to arrive; without these rounds the text
    // could be empty merely because no event had been served yet.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(kit.text().isEmpty());
    OnWorker([] { Notebook::WriteLn(); });
    ASSERT_TRUE(WaitFor([&] { return !kit.text().isEmpty(); }));
    // The core's word for Ohm becomes its symbol.
    EXPECT_EQ(kit.lines().first(), QStringLiteral("Rseries") + QString::fromLatin1(Decode::engineering(5.2e6, 8, true)).rightJustified(10) +
                                       LegacyCharsToString("Ohm"));
}

TEST(NotebookEntries, ErrorEndsTheLineAndGoesOnlyToThePane)
{
    NotebookKit kit;
    QSignalSpy shown(kit.notebook.get(), &Notebook::sigShow);
    OnWorker([] {
        Notebook::WriteString("abc", 2);
        Notebook::WriteError("it failed", 8);
        Notebook::WriteCritical("it broke", 7);
    });
    // Both conditions are needed: the pane and the notebook are filled from a worker's calls, and
    // one may show its text before the other.
    ASSERT_TRUE(WaitFor([&] { return kit.pane->document()->blockCount() >= 3 && !kit.text().isEmpty(); }));
    // The pending "abc" is kept and the errors add line ends but none of their own text.
    EXPECT_EQ(kit.lines(), (QStringList{"abc", "", ""}));
    EXPECT_TRUE(kit.paneText().contains(QStringLiteral(": it failed")));
    EXPECT_TRUE(kit.paneText().contains(QStringLiteral(": it broke")));
    EXPECT_FALSE(kit.text().contains(QStringLiteral("failed")));
    EXPECT_GE(shown.count(), 2);
}

// The core's modules start before the notebook and report their option switches then: the
// lines reach the program's pane, which the notebook shows when it comes up.
TEST(NotebookEntries, ErrorsBeforeTheNotebookReachTheProgramsPane)
{
    // The route tested here exists only while there is no notebook, so one left over from another
    // test has to stop this one.
    ASSERT_EQ(Notebook::instance(), nullptr);
    ErrorLog pane;
    Notebook::InstallEntries(&pane);
    gDebug.clear();
    const QtMessageHandler old = qInstallMessageHandler(&Capture);
    OnWorker([] {
        const char line[] = "TellTaleFile: \"ADWait.On\"";
        // sizeof counts the terminating zero, so subtracting 2 gives the index of the last
        // character: 26 bytes, index 24.
        Notebook::WriteError(line, int32_t(sizeof line) - 2);
        Notebook::WriteCritical("early critical", 13);
    });
    // Restored before the first ASSERT that follows, since a failing ASSERT leaves the function
    // and would keep Capture installed for later tests.
    qInstallMessageHandler(old);
    EXPECT_EQ(gDebug, (QStringList{"TellTaleFile: \"ADWait.On\"", "early critical"})) << "each line once";
    ASSERT_TRUE(WaitFor([&] { return pane.document()->blockCount() >= 2; })) << "the pane got no lines";
    const QStringList lines = pane.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << pane.toPlainText().toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": TellTaleFile: \"ADWait.On\""))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": early critical"))) << lines[1].toStdString();
}

TEST(NotebookEntries, WithoutANotebookTextGoesToTheDebugOutput)
{
    ASSERT_EQ(Notebook::instance(), nullptr);
    gDebug.clear();
    const QtMessageHandler old = qInstallMessageHandler(&Capture);
    Notebook::WriteLine("to debug", 7);
    Notebook::WriteString("piece", 4);
    Notebook::WriteError("bad", 2);
    Notebook::WriteInt(5, 3);
    Notebook::WriteBits(5, 4);
    Notebook::WriteDate(10);
    Notebook::WriteLn();
    Notebook::Clear();
    qInstallMessageHandler(old);
    // Only the text entries reach the debug output; the number, bits and date entries, the line
    // end and the clearing leave no message.
    EXPECT_EQ(gDebug, (QStringList{"to debug", "piece", "bad"}));
}
