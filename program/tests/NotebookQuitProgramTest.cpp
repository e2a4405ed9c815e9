// Lines typed into the notebook and not saved: the quit asks whether to save them, as it asks
// for a changed pool. "Save" writes them to the notebook's file of the day in the program's
// folder; "Don't Save" leaves no file. The program lives in child processes of the test.
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "tools/Notebook.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

const char kTyped[] = "pipette 4.2 MOhm, seal 3 GOhm";

QString NotebookDir() { return Env("QG_NOTEBOOK_DIR"); }

}  // namespace

// The child: a start without hardware, a line typed into the notebook, the quit; the notebook's
// question gets the button QG_NOTEBOOK_ANSWER names.
TEST(NotebookQuitRun, DISABLED_TypeAndQuit)
{
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareTo(NotebookDir() + "/notes.dat"));
        Notebook* notebook = Notebook::instance();
        ASSERT_NE(notebook, nullptr);
        notebook->show();
        ASSERT_TRUE(WaitFor([notebook] { return notebook->isVisible(); })) << "no notebook window";
        QWidget* window = notebook->window();
        window->activateWindow();
        notebook->setFocus(Qt::MouseFocusReason);
        WaitFor([notebook] { return notebook->hasFocus(); }, 5000);
        notebook->moveCursor(QTextCursor::End);
        QTest::keyClick(notebook, Qt::Key_Return);
        QTest::keyClicks(notebook, QString::fromLatin1(kTyped));
        AppendReport(NotebookDir(), "file", QFileInfo(notebook->fileName()).absoluteFilePath());
        TakeBox(NotebookDir(), QStringLiteral("The Notebook was modified:"), QStringLiteral("asked"),
                Env("QG_NOTEBOOK_ANSWER"), true);
    });
}

class NotebookQuitProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(NotebookQuitProgram, TypedLinesAreAskedForAtQuit)
{
    const QString answer = QString::fromLatin1(GetParam());
    QProcessEnvironment extra;
    extra.insert("QG_NOTEBOOK_ANSWER", answer);
    ChildLife life("QG_NOTEBOOK_DIR", extra);
    ASSERT_TRUE(life.Passes("NotebookQuitRun.DISABLED_TypeAndQuit", 100000));
    EXPECT_EQ(life("asked"), "The Notebook was modified:") << life.lines();
    EXPECT_EQ(life("askedButtons"), "Cancel|Don't Save|Save");
    const QString file = life("file");
    ASSERT_FALSE(file.isEmpty()) << life.lines();
    // The day's file in the program's own folder, where the README says notes are kept.
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(life.home.path() + "/Documents/YELM/Quellograph").absolutePath());
    // Named by the day, with English month names, and begun with the day and time it started
    // (the day of the child's life: today, or yesterday when the run spanned midnight).
    const QDate today = QDate::currentDate();
    QStringList days;
    for (const QDate& d : {today, today.addDays(-1)})
        days << QLocale::c().toString(d, QStringLiteral("dd-MMM-yyyy"));
    const QString name = QFileInfo(file).fileName();
    EXPECT_TRUE(name == "Notebook_" + days[0] + ".txt" || name == "Notebook_" + days[1] + ".txt") << file.toStdString();
    if (answer == "Save") {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << "the notes were not saved";
        const QString first = QString::fromUtf8(f.readLine()).trimmed();
        const QRegularExpression line("^(" + days.join('|') + ") [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$");
        EXPECT_TRUE(line.match(first).hasMatch()) << first.toStdString();
        EXPECT_TRUE(f.readAll().contains(kTyped));
    } else {
        EXPECT_FALSE(QFileInfo::exists(file)) << "the notes were saved though the user said not to";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, NotebookQuitProgram, ::testing::Values("Save", "Don't Save"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param[0] == 'S' ? "Save" : "DontSave");
                         });
