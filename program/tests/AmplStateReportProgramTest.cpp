// The amplifier's "State Report" in the started program on the simulated KORV 5 USB: the
// register copies and the amplifier's state go to the notebook as whole lines, the state's
// values line is the report's last, with no empty line after it, and a second report gives the
// same lines. Nothing is linked by the test; the program life runs in a child process.
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "tools/Notebook.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

void StateReport(const QString& key, const QString& value) { AppendReport(Env("QG_STATE_REPORT_DIR"), key, value); }

QString NotebookText()
{
    Quellograph* p = ProgramStart::program();
    return p && p->notebook() ? p->notebook()->toPlainText() : QString();
}

// Every notebook request the core made for the events posted before this call has reached the
// notebook's text. The core has handled those events once it reaches a marker behind them; what
// they wrote is then queued for the GUI thread, ahead of a call queued here afterwards.
bool NotebookCaughtUp()
{
    if (!CoreCaughtUp())
        return false;
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(qApp, [ran] { *ran = true; }, Qt::QueuedConnection);
    return WaitFor([ran] { return *ran; });
}

// The notebook has begun its first file, whose first line is the date: until then the text is
// not yet the one the user sees (its start clears it and writes the date).
bool NotebookStarted()
{
    static const QRegularExpression head("^\\d\\d-[A-Z][a-z][a-z]-\\d{4} \\d\\d:\\d\\d:\\d\\d\\n");
    return WaitFor([] { return NotebookCaughtUp() && head.match(NotebookText()).hasMatch(); });
}

// The notebook's text once the core has handled the report and the notebook shows all it wrote.
QString SettledNotebook()
{
    EXPECT_TRUE(NotebookCaughtUp());
    return NotebookText();
}

// What the Amplifier window's "State Report" sends.
void StateReportCommand() { ProgramStart::program()->postEvent(QByteArray("Amplifier_StateReport")); }

}  // namespace

TEST(AmplStateReportRun, DISABLED_TwoReports)
{
    RunOnTheSimulatedKorv5([] {
        ASSERT_TRUE(NotebookStarted()) << NotebookText().toStdString();
        const QString start = NotebookText();
        StateReportCommand();
        const QString first = SettledNotebook();
        StateReportCommand();
        const QString second = SettledNotebook();
        StateReport("first", first.mid(start.size()).replace('\n', '|'));
        StateReport("second", second.mid(first.size()).replace('\n', '|'));
        StateReport("done", "1");
    });
}

TEST(AmplStateReportProgram, TheReportEndsWithTheStatesValuesLineAndNoEmptyLine)
{
    ChildLife life("QG_STATE_REPORT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AmplStateReportRun.DISABLED_TwoReports", 120000));
    auto& r = life.report;
    const QString first = r["first"], second = r["second"];
    ASSERT_FALSE(first.isEmpty());

    // The registers, then the state's titles and values as the last line ("|" ends a line).
    EXPECT_TRUE(first.contains("IC7A [ 0]")) << first.toStdString();
    const QString titles = "\"Amplifier\", \"Clamp Mode\"";
    const int at = first.lastIndexOf(titles);
    ASSERT_GE(at, 0) << first.toStdString();
    const QStringList state = first.mid(at).split('|');
    ASSERT_GE(state.size(), 2);
    EXPECT_TRUE(state[1].startsWith("KORV5_USB, V-Clamp")) << first.toStdString();
    // Nothing follows the values line, not even an empty line, and the same state reported
    // again gives the same lines.
    EXPECT_EQ(state.size(), 3) << first.toStdString();
    EXPECT_FALSE(first.contains("||")) << first.toStdString();
    EXPECT_EQ(second, first);
}
