// The solution editor in the running program, as a user works with it: the first start shows
// the built-in pool, which the quit offers to save ("Cancel" keeps the program running); a pool
// of three solutions with chemicals, edited with the window's buttons, fields and chemical
// table, is saved with the Save button and, after a last edit, by the quit question's "Save";
// the next start reads it back, and the quit's "Don't Save" leaves the file as it was. The file
// is checked by the tests' own reader. A pool file that cannot be read is never written over:
// the quit's "Save" asks where to save and proposes another file. The program lives in child
// processes of the test.
#include "program/ProgramStart.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "app/Action.h"
#include "app/DragBox.h"
#include "app/DragEdit.h"
#include "devices/SolEdit.h"
#include "devices/SolModel.h"
#include "display/GetFile.h"
#include "program/Quellograph.h"
#include "settings/Setup.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/SolTree.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString SolutionEditorDir() { return Env("QG_SOLEDIT_DIR"); }
void SolutionEditorReport(const QString& key, const QString& value) { AppendReport(SolutionEditorDir(), key, value); }

// A start with "Simulate Amplifier" (the hardware dialog only comes on the first), up to the
// data file the program opens.
void SolutionEditorStart()
{
    // Should the data file dialog come, it makes a new file.
    AnswerDataFileQuestion(&GetFile::GetFile_Create);
    ASSERT_TRUE(WaitFor([] { return Shown("Startup") || Shown("Control"); })) << "the program did not start";
    if (auto* startup = qobject_cast<Startup*>(Window("Startup")); startup && startup->isVisible()) {
        startup->virtualBox->setChecked(true);
        startup->continueButton->click();
    }
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); }));
}

void ClickRow(QAbstractItemView* view, int row)
{
    const QModelIndex i = view->model()->index(row, 0, view->rootIndex());
    view->scrollTo(i);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(i).center());
}

// Types into a line edit as a user does and ends with Return.
void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The Control window's toggle opens the editor.
SolEdit* OpenFromControl()
{
    return qobject_cast<SolEdit*>(EditorRunKit::OpenWithControlButton("Control_SolEdit", "SolEdit", 5000));
}

void Picture(QWidget* w, const QString& name)
{
    const QString dir = Env("QG_SOLEDIT_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + "/" + name + ".png");
}

}  // namespace

TEST(SolutionEditorRun, DISABLED_FirstStartEditAndSave)
{
    RunProgram([] {
        SolutionEditorStart();
        if (::testing::Test::HasFatalFailure())
            return;
        SolEdit* editor = OpenFromControl();
        ASSERT_NE(editor, nullptr) << "the Control window's toggle opened no editor";
        const SolEditForm& f = editor->form();
        SolutionEditorReport("firstRows", RowTexts(f.solView).join('|'));
        SolutionEditorReport("firstTitle", editor->windowTitle());
        SolutionEditorReport("firstModified", editor->poolModified() ? "yes" : "no");
        SolutionEditorReport("row0Page", QString::number(f.incrGroup->currentIndex()));
        Picture(editor, "soledit-row0");
        ClickRow(f.solView, 1);
        SolutionEditorReport("firstChemicals", RowTexts(f.chemView).join('|'));
        const QModelIndex conc = f.chemView->model()->index(0, 1, f.chemView->rootIndex());
        SolutionEditorReport("firstConcentration", conc.data().toString());

        // Three solutions: the default one renamed, two added; a chemical added with its
        // concentration typed into the table. The pool the start made counts as changed only
        // once the user changes it.
        ClickRow(f.solView, 1);
        EXPECT_TRUE(WaitFor([&] { return f.name->text() == RowTexts(f.solView).value(1); }));
        Type(f.name, QStringLiteral("Ringer"));
        EXPECT_TRUE(WaitFor([&] { return RowTexts(f.solView).value(1) == QLatin1String("Ringer"); }))
            << RowTexts(f.solView).join('|').toStdString();
        // Now quitting asks; "Cancel" keeps the program running.
        bool asked = false;
        Answer(QStringLiteral("- Exit:"), QStringLiteral("Save and Exit"));
        Answer(QStringLiteral("The Protocol-Pool was modified:"), QStringLiteral("Don't Save"));
        Answer(QStringLiteral("The Solution-Pool was modified:"), QStringLiteral("Cancel"), &asked);
        ProgramStart::program()->menuAction("File_Quit")->trigger();
        EXPECT_TRUE(WaitFor([&] { return asked; }, 10000)) << "quitting did not ask";
        // Keys typed while the question is still up would go nowhere: wait until it has gone.
        EXPECT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); })) << "the quit question stayed";
        SolutionEditorReport("cancelKeepsRunning", ProgramStart::program() && Shown("Control") ? "yes" : "no");
        QTest::mouseClick(f.addSol, Qt::LeftButton);
        QTest::mouseClick(f.addSol, Qt::LeftButton);
        ClickRow(f.solView, 2);
        Type(f.name, QStringLiteral("High K"));
        EXPECT_TRUE(WaitFor([&] { return RowTexts(f.solView).value(2) == QLatin1String("High K"); }))
            << RowTexts(f.solView).join('|').toStdString();
        QTest::mouseClick(f.addChemical, Qt::LeftButton);
        const QModelIndex added = f.chemView->model()->index(1, 1, f.chemView->rootIndex());
        f.chemView->setCurrentIndex(added);
        f.chemView->edit(added);
        auto* box = f.chemView->viewport()->findChild<DragBox*>();
        EXPECT_NE(box, nullptr) << "no concentration editor";
        if (box) {
            box->dragEdit()->selectAll();
            QTest::keyClicks(box->dragEdit(), QStringLiteral("0.05"));
            QTest::keyClick(box, Qt::Key_Return);
            // The table takes the value once the editor has closed.
            EXPECT_TRUE(WaitFor([&] { return added.data().toString() == QLatin1String("0.05"); }, 5000))
                << added.data().toString().toStdString();
        }
        ClickRow(f.solView, 1);
        Picture(editor, "soledit-three");
        SolutionEditorReport("editedRows", RowTexts(f.solView).join('|'));
        // The Save button writes the pool file of the settings.
        QTest::mouseClick(f.save, Qt::LeftButton);
        SolutionEditorReport("poolFile", Setup::solPool());
        SolutionEditorReport("savedModified", editor->poolModified() ? "yes" : "no");
        // One more edit, kept by the quit question's "Save".
        f.pH->setValue(6.8);
        ClickRow(f.solView, 3);
        EXPECT_TRUE(WaitFor([editor] { return editor->poolModified(); }, 5000)) << "the edit did not reach the pool";
        SolutionPoolAnswer() = QStringLiteral("Save");
    });
}

TEST(SolutionEditorRun, DISABLED_SecondStartReadsThePool)
{
    // The stored amplifier is tried first; this machine has none, so the start-up asks, and the
    // user goes on with the simulated one.
    RunWithoutHardwareWhenAsked();
    RunProgram([] {
        SolutionEditorStart();
        if (::testing::Test::HasFatalFailure())
            return;
        // The Windows menu shows the editor as well.
        ProgramStart::program()->menuAction("Windows_SolEdit")->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("SolEdit"); }, 5000)) << "Windows_SolEdit opened nothing";
        auto* editor = qobject_cast<SolEdit*>(Window("SolEdit"));
        ASSERT_NE(editor, nullptr);
        const SolEditForm& f = editor->form();
        SolutionEditorReport("secondRows", RowTexts(f.solView).join('|'));
        SolutionEditorReport("secondModified", editor->poolModified() ? "yes" : "no");
        SolutionEditorReport("secondTitle", editor->windowTitle());
        // An edit the quit's "Don't Save" drops.
        QTest::mouseClick(f.addSol, Qt::LeftButton);
        SolutionEditorReport("secondAdded", RowTexts(f.solView).join('|'));
    });
}

TEST(SolutionEditorRun, DISABLED_DamagedPoolIsSavedElsewhere)
{
    RunProgram([] {
        SolutionEditorStart();
        if (::testing::Test::HasFatalFailure())
            return;
        SolEdit* editor = OpenFromControl();
        ASSERT_NE(editor, nullptr) << "the Control window's toggle opened no editor";
        SolutionEditorReport("damagedRows", RowTexts(editor->form().solView).join('|'));
        SolutionEditorReport("damagedModified", editor->poolModified() ? "yes" : "no");
        // The quit's "Save": the user takes the file the save dialog proposes.
        new Answerer([](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || d->windowTitle() != QLatin1String("Save Solution File"))
                return false;
            static QString proposed;
            if (proposed.isEmpty()) {
                proposed = QFileInfo(d->selectedFiles().value(0)).absoluteFilePath();
                SolutionEditorReport("proposed", proposed);
            }
            return ChooseInFileDialog(d, proposed);
        });
        SolutionPoolAnswer() = QStringLiteral("Save");
    });
}

// A pool file cut short after its first bytes, as a full disk or a crash leaves one: the start
// gives the default pool, and saving it at quit writes another file, never the damaged one.
TEST(SolutionEditorProgram, ADamagedPoolFileIsNeverWrittenOver)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    const QString folder = home.path() + "/Documents/YELM/Quellograph";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString damaged = folder + "/DefSolutions.sol";
    const QByteArray bytes = QByteArray("eerT\x04\x00\x00\x00\x30\x00", 10) + QByteArray(7, '\x5a');
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QProcessEnvironment extra;
    extra.insert("QG_SOLEDIT_DIR", dir.path());
    const Child c = RunChild("SolutionEditorRun.DISABLED_DamagedPoolIsSavedElsewhere", home.path(), extra, 100000);
    ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
    auto r = ReadReport(dir.path());
    EXPECT_EQ(r["damagedRows"], "No Solution|Normal Frog Ringer") << "the default pool stands in";
    EXPECT_EQ(r["damagedModified"], "yes");
    ASSERT_FALSE(r["proposed"].isEmpty()) << "the quit's Save asked for no file";
    EXPECT_NE(QFileInfo(r["proposed"]).absoluteFilePath(), QFileInfo(damaged).absoluteFilePath())
        << "the damaged file was proposed";
    EXPECT_EQ(QFileInfo(r["proposed"]).absolutePath(), QFileInfo(damaged).absolutePath());
    QFile after(damaged);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "the damaged file was written";
    QString why;
    const std::vector<StoredBundle::StoredSolution> saved = StoredBundle::ReadSolFile(r["proposed"], why);
    ASSERT_EQ(saved.size(), 2u) << why.toStdString();
    EXPECT_EQ(saved[1].name, QByteArray("Normal Frog Ringer"));
}

TEST(SolutionEditorProgram, ThePoolIsEditedSavedAtQuitAndReadBackAtTheNextStart)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_SOLEDIT_DIR", dir.path());
    const Child first = RunChild("SolutionEditorRun.DISABLED_FirstStartEditAndSave", home.path(), extra, 100000);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    auto r = ReadReport(dir.path());
    EXPECT_EQ(r["firstRows"], "No Solution|Normal Frog Ringer");
    EXPECT_EQ(r["firstTitle"], "Solution Editor: DefSolutions");
    EXPECT_EQ(r["firstModified"], "no") << "the pool the start made is no change of the user's";
    EXPECT_EQ(r["row0Page"], "0") << "row 0 shows the blank page";
    EXPECT_EQ(r["firstChemicals"], "NaCl");
    EXPECT_EQ(r["firstConcentration"], "0.14");
    EXPECT_EQ(r["cancelKeepsRunning"], "yes");
    EXPECT_EQ(r["editedRows"], "No Solution|Ringer|High K|New Solution1");
    EXPECT_EQ(r["savedModified"], "no");

    // The file, read by the tests' own reader: the quit's "Save" kept the last edit.
    const QString pool = r["poolFile"];
    ASSERT_FALSE(pool.isEmpty());
    QString why;
    const std::vector<StoredBundle::StoredSolution> stored = StoredBundle::ReadSolFile(pool, why);
    ASSERT_EQ(stored.size(), 4u) << why.toStdString();
    const struct {
        int32_t number;
        const char* name;
        std::vector<std::pair<QByteArray, double>> chemicals;
    } expected[] = {{0, "No Solution", {{"No Chemical", 0}}},
                    {1, "Ringer", {{"NaCl", 0.14}}},
                    {2, "High K", {{"NaCl", 0.14}, {"NaCl", 0.05}}},
                    {3, "New Solution1", {{"NaCl", 0.14}}}};
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(stored[i].number, expected[i].number);
        EXPECT_EQ(stored[i].name, QByteArray(expected[i].name));
        ASSERT_EQ(stored[i].chemicals.size(), expected[i].chemicals.size());
        for (size_t c = 0; c < stored[i].chemicals.size(); ++c) {
            EXPECT_EQ(stored[i].chemicals[c].first, expected[i].chemicals[c].first);
            EXPECT_NEAR(stored[i].chemicals[c].second, expected[i].chemicals[c].second, 1e-7);
        }
    }
    EXPECT_NEAR(stored[1].pH, 6.8, 1e-6) << "the edit after the Save button, kept by the quit's Save";

    QFile::remove(dir.path() + "/report.txt");
    QFile before(pool);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    const Child second = RunChild("SolutionEditorRun.DISABLED_SecondStartReadsThePool", home.path(), extra, 100000);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    r = ReadReport(dir.path());
    EXPECT_EQ(r["secondRows"], "No Solution|Ringer|High K|New Solution1");
    EXPECT_EQ(r["secondModified"], "no");
    EXPECT_EQ(r["secondTitle"], "Solution Editor: DefSolutions");
    EXPECT_EQ(r["secondAdded"], "No Solution|Ringer|High K|New Solution1|New Solution");
    QFile after(pool);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "\"Don't Save\" wrote the pool";
}
