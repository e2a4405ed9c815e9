// Lines typed into the notebook and not saved: the quit asks whether to save them, as it asks
// for a changed pool. "Save" writes them to the notebook's file of the day in the program's
// folder; "Don't Save" leaves no file. Before the quit, the notebook's Finder answers a search
// with nothing to find in the status line below the notes. The program lives in child
// processes of the test.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "tools/Notebook.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

const char kTyped[] = "pipette 4.2 MOhm, seal 3 GOhm";

QString NotebookDir() { return Env("QG_NOTEBOOK_DIR"); }

// What the Finder says in the notebook's status line, below the notes: Find Selection without
// a selection, then the same search again with its empty text.
struct FinderAnswer {
    const char* entry;
    const char* said;
};
const FinderAnswer kFinderAnswers[] = {{"Find Selection...", "No selection active"}, {"Find Same", "no match found"}};

// The notebook window's Find button opens the Finder menu, where `entry` is clicked.
void ChooseFinderEntry(QWidget* window, const QString& entry)
{
    auto* button = window->findChild<QToolButton*>(QStringLiteral("Notebook_Find"));
    ASSERT_NE(button, nullptr) << "no Find button";
    ASSERT_TRUE(WaitFor([button] { return button->isVisible() && button->menu(); })) << "the Find button has no menu";
    QMenu* menu = button->menu();
    bool chosen = false;
    // The button's menu runs in a loop of its own: the entry is clicked from there.
    QTimer pick;
    pick.setInterval(10);
    QObject::connect(&pick, &QTimer::timeout, [&] {
        if (!menu->isVisible())
            return;
        for (QAction* a : menu->actions())
            if (!chosen && a->text().remove('&') == entry) {
                chosen = true;
                pick.stop();
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
            }
    });
    pick.start();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return chosen && !menu->isVisible(); }, 5000)) << "no entry " << entry.toStdString();
}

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
        // The Finder's menu on the notebook's window, nothing selected and nothing searched for.
        for (const FinderAnswer& f : kFinderAnswers) {
            ASSERT_NO_FATAL_FAILURE(ChooseFinderEntry(window, QString::fromLatin1(f.entry)));
            QLineEdit* status = notebook->statusLine();
            ASSERT_NE(status, nullptr);
            const QString said = QString::fromLatin1(f.said);
            WaitFor([status, said] { return status->isVisible() && status->text() == said; }, 5000);
            AppendReport(NotebookDir(), QStringLiteral("status.") + QString::fromLatin1(f.entry).remove(' '),
                         status->isVisible() ? status->text() : QStringLiteral("(hidden) ") + status->text());
        }
        // The Edit menu acts on the notebook in front: its Cut can act only on a selection,
        // which the menu's SelectAll makes.
        Quellograph* p = ProgramStart::program();
        auto editEntry = [p](const char* text) -> QAction* {
            if (QMenu* edit = p->menuOf("Edit"))
                for (QAction* a : edit->actions())
                    if (a->text() == text)
                        return a;
            return nullptr;
        };
        QAction* cut = editEntry("Cut");
        QAction* selectAll = editEntry("SelectAll");
        ASSERT_TRUE(cut && selectAll) << "no Cut or SelectAll in the Edit menu";
        ASSERT_TRUE(WaitFor([p, window] {
            if (p->frontWindow() == window->objectName().toLatin1())
                return true;
            window->activateWindow();
            window->raise();
            return false;
        }, 10000)) << "the notebook did not come to the front: " << p->frontWindow().toStdString();
        // What is shown is the settled state: a Cut that stays enabled is reported as such.
        WaitFor([cut, selectAll] { return selectAll->isEnabled() && !cut->isEnabled(); }, 3000);
        AppendReport(NotebookDir(), "cutUnselected", cut->isEnabled() ? "enabled" : "disabled");
        selectAll->trigger();
        WaitFor([cut, notebook] { return cut->isEnabled() && notebook->textCursor().hasSelection(); }, 5000);
        AppendReport(NotebookDir(), "cutSelected", cut->isEnabled() ? "enabled" : "disabled");
        AppendReport(NotebookDir(), "selectedAll",
                     notebook->textCursor().selectedText().contains(QString::fromLatin1(kTyped)) ? "yes" : "no");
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
    for (const FinderAnswer& f : kFinderAnswers)
        EXPECT_EQ(life(QStringLiteral("status.") + QString::fromLatin1(f.entry).remove(' ')).toStdString(), f.said) << f.entry;
    EXPECT_EQ(life("cutUnselected"), "disabled") << "the Edit menu's Cut with nothing selected in the notebook";
    EXPECT_EQ(life("cutSelected"), "enabled") << "the Edit menu's Cut after its SelectAll";
    EXPECT_EQ(life("selectedAll"), "yes") << "the Edit menu's SelectAll selects the notes";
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
