// Option switches in the home folder, read by the core's modules as the program starts and
// before the notebook is up: the notebook's error pane shows a line for each switch found and
// for each value read, as the user sees it with the notebook's log button. The program lives in
// a child process of the test, whose home folder holds the switch files before it starts.
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "tools/ErrorLog.h"
#include "tools/Notebook.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

QString Dir() { return Env("QG_SWITCHES_DIR"); }

}  // namespace

TEST(OptionSwitchesRun, DISABLED_SwitchesReadAtStartReachTheErrorPane)
{
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareTo(Dir() + "/none.dat"));
        QAction* open = ProgramStart::program()->menuAction("Windows_Notebook");
        ASSERT_NE(open, nullptr);
        open->trigger();
        Notebook* notebook = Notebook::instance();
        ASSERT_NE(notebook, nullptr);
        ASSERT_TRUE(WaitFor([notebook] { return notebook->window()->isVisible(); })) << "no notebook window";
        auto* log = notebook->window()->findChild<QToolButton*>("Notebook_RLog");
        ASSERT_NE(log, nullptr) << "the notebook has no log button";
        QTest::mouseClick(log, Qt::LeftButton);
        ErrorLog* pane = ProgramStart::program()->errorLog();
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(WaitFor([pane] { return pane->isVisible(); })) << "the log button shows no error pane";
        WaitFor([] { return ErrorLines().contains("ADWait.On\", \""); }, 10000);
        AppendReport(Dir(), "pane", ErrorLines());
        AppendReport(Dir(), "done", "1");
    });
}

TEST(OptionSwitchesProgram, SwitchesReadBeforeTheNotebookAreInItsErrorPane)
{
    ProgramRunKit::ChildLife life("QG_SWITCHES_DIR");
    ASSERT_TRUE(life.valid());
    const QString home = life.home.path() + "/Documents/YELM/Quellograph/";
    ASSERT_TRUE(QDir().mkpath(home));
    const struct {
        const char* name;
        const char* line;
    } switches[] = {{"AfterStimPoints.On", "4"}, {"ADWait.On", "2 m"}};
    for (const auto& s : switches) {
        QFile f(home + s.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << s.name;
        f.write(QByteArray(s.line) + "\r\n");
    }
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("OptionSwitchesRun.DISABLED_SwitchesReadAtStartReachTheErrorPane", 100000));
    const QStringList pane = life("pane").split('|');
    for (const auto& s : switches) {
        const QString found = QStringLiteral("TellTaleFile: \"%1\"").arg(s.name);
        const QString read = QStringLiteral("TellTaleFile: \"%1\", \"%2\"").arg(s.name, s.line);
        EXPECT_TRUE(pane.contains(found)) << found.toStdString() << "\n" << life("pane").toStdString();
        EXPECT_TRUE(pane.contains(read)) << read.toStdString() << "\n" << life("pane").toStdString();
    }
}
