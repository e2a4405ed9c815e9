// The amplifier's "State Report" in the started program on the simulated KORV 5 USB: the
// register copies and the amplifier's state go to the notebook as whole lines, the state's
// values line is the report's last, with no empty line after it, and a second report gives the
// same lines. Nothing is linked by the test; the program life runs in a child process.
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "tools/Notebook.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

void StateReport(const QString& key, const QString& value) { AppendReport(Env("QG_STATE_REPORT_DIR"), key, value); }

QString NotebookText()
{
    Quellograph* p = ProgramStart::program();
    return p && p->notebook() ? p->notebook()->toPlainText() : QString();
}

// The notebook's text once the core has handled the report and the text has stopped growing.
QString SettledNotebook(const QString& before)
{
    if (!CoreCaughtUp() || !WaitFor([&before] { return NotebookText() != before; }))
        return NotebookText();
    QString text = NotebookText();
    while (CoreCaughtUp() && NotebookText() != text)
        text = NotebookText();
    return text;
}

// What the Amplifier window's "State Report" sends.
void StateReportCommand() { ProgramStart::program()->postEvent(QByteArray("Amplifier_StateReport")); }

}  // namespace

TEST(AmplStateReportRun, DISABLED_TwoReports)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheFirstAmplifierWithoutAFile();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(CoreCaughtUp());
        const QString start = NotebookText();
        StateReportCommand();
        const QString first = SettledNotebook(start);
        StateReportCommand();
        const QString second = SettledNotebook(first);
        StateReport("first", first.mid(start.size()).replace('\n', '|'));
        StateReport("second", second.mid(first.size()).replace('\n', '|'));
        StateReport("done", "1");
    });
}

TEST(AmplStateReportProgram, TheReportEndsWithTheStatesValuesLineAndNoEmptyLine)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_STATE_REPORT_DIR", dir.path());
    const Child run = RunChild("AmplStateReportRun.DISABLED_TwoReports", home.path(), extra, 120000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << run.output.toStdString();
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
