// The protocol editor's "Open" in the running program: a pool the user changed is not replaced
// without the question the quit asks ("The Protocol-Pool was modified:"). "Cancel" keeps the
// changed pool and its undo list and opens nothing; "Save" writes the pool to its file first
// (read back from the disk here) and then opens the file the user picks. The program lives in
// a child process.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "program/Quellograph.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString OpenDir() { return Env("QG_PROTOPEN_DIR"); }
void OpenReport(const QString& key, const QString& value) { AppendReport(OpenDir(), key, value); }

bool WritePool(const QString& path, const QByteArray& protocol)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Text) &&
           f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"" + protocol + "\"\nAnnotation: \"one step\"\n\n") > 0;
}

// The protocols in the editor's list, in their order.
QString Protocols(ProtEditor* editor)
{
    QAbstractItemModel* m = editor->form()->protocolList->model();
    QStringList names;
    for (int r = 0; m && r < m->rowCount(); ++r)
        names << m->index(r, 0).data().toString();
    return names.join(',');
}

// "Open" clicked as the user does; the file dialog, when it comes and `file` is given, chooses it.
void ClickOpen(ProtEditor* editor, const QString& file, bool* chosen)
{
    if (!file.isEmpty())
        AnswerFileDialog(file, chosen);
    QTest::mouseClick(editor->form()->Protocol_Load, Qt::LeftButton);
}

}  // namespace

TEST(ProtocolOpenRun, DISABLED_OpenAfterAChange)
{
    RunProgram([] {
        StartWithoutHardwareToNewFile(OpenDir() + "/open.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        const QString first = OpenDir() + "/first.pro", second = OpenDir() + "/second.pro";
        ASSERT_TRUE(WritePool(first, "Alpha") && WritePool(second, "Beta"));
        QAbstractButton* button = nullptr;
        if (const ActionPtr a = ProgramStart::program()->actionOf("Control_Protocol"))
            for (const QPointer<QWidget>& w : a->widgets())
                if (auto* b = qobject_cast<QAbstractButton*>(w.data()))
                    button = b;
        ASSERT_NE(button, nullptr) << "no protocol editor button in the Control window";
        QTest::mouseClick(button, Qt::LeftButton);
        ProtEditor* editor = nullptr;
        ASSERT_TRUE(WaitFor([&editor] {
            editor = ProtocolEditor();
            return editor && editor->isVisible();
        })) << "the protocol editor did not open";

        // The first pool opened, as the user opens it: nothing is changed yet, so nothing is asked.
        bool chosen = false;
        ClickOpen(editor, first, &chosen);
        ASSERT_TRUE(WaitFor([&] { return chosen && Protocols(editor) == "Alpha"; })) << Protocols(editor).toStdString();

        // A change the undo list holds: the protocol duplicated.
        QListView* list = editor->form()->protocolList;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        ASSERT_TRUE(WaitFor([list] { return list->currentIndex().row() == 0; }));
        QTest::mouseClick(editor->form()->Protocol_Duplicate, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return list->model()->rowCount() == 2; })) << Protocols(editor).toStdString();
        const QString changed = Protocols(editor);
        OpenReport("changed", changed);

        // "Cancel": the changed pool stays, with its undo, and no file is asked for.
        TakeBox(OpenDir(), "The Protocol-Pool was modified:", "cancelBox", "Cancel", false);
        ClickOpen(editor, QString(), nullptr);
        ASSERT_TRUE(WaitFor([] { return ReadReport(OpenDir()).count("cancelBox") == 1; })) << "no question";
        ASSERT_TRUE(CoreCaughtUp() && WindowsCaughtUp());
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        OpenReport("dialogAfterCancel", dialog ? "yes" : "no");
        if (dialog)
            dialog->reject();
        OpenReport("afterCancel", Protocols(editor));
        OpenReport("undoAfterCancel", editor->form()->Protocol_Undo->isEnabled() ? "yes" : "no");

        // "Save": the changed pool goes to its file, then the chosen file is opened.
        TakeBox(OpenDir(), "The Protocol-Pool was modified:", "saveBox", "Save", false);
        bool saveChosen = false;
        ClickOpen(editor, second, &saveChosen);
        ASSERT_TRUE(WaitFor([&] { return saveChosen && Protocols(editor) == "Beta"; })) << Protocols(editor).toStdString();
        OpenReport("afterSave", Protocols(editor));
        OpenReport("done", "1");
    });
}

TEST(ProtocolOpenProgram, OpenAsksToSaveAChangedPoolAndCancelKeepsIt)
{
    ChildLife life("QG_PROTOPEN_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("ProtocolOpenRun.DISABLED_OpenAfterAChange", 60000));
    EXPECT_EQ(life("cancelBoxButtons"), "Cancel|Don't Save|Save");
    EXPECT_EQ(life("afterCancel"), life("changed")) << "Cancel replaced the changed pool";
    EXPECT_EQ(life("undoAfterCancel"), "yes") << "Cancel emptied the undo list";
    EXPECT_EQ(life("dialogAfterCancel"), "no") << "Cancel still asked for a file";
    EXPECT_EQ(life("afterSave"), "Beta");

    // The first pool's file holds both protocols the user had: read from the disk.
    QFile f(life.dir.path() + "/first.pro");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList saved;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("PROTOCOL "))
            saved << QString::fromLatin1(line.mid(9)).trimmed().remove('"');
    EXPECT_EQ(saved.join(','), life("changed")) << life.lines();
}
