// A Chain step's protocol chosen in the running program as a user chooses it: the protocol
// editor opened from the Windows menu, the step's row clicked, the protocol picked in the
// "Select Protocol:" list's pop-up. The step takes the choice, "Return" becomes usable, the choice
// is shown again when the row is selected anew, and the step's own protocol is refused with its
// box.
#include "program/tests/ProgramRunKit.h"

#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "settings/Startup.h"

#include "app/ListBox.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

// The work is split between two processes. The parent test at the end starts the disabled test as
// a child; the child drives the program and appends key and value pairs to a report in the
// directory named by QG_CHAIN_DIR, and the parent reads the report back and compares the values.
// Asserts in the child guard the steps that later ones depend on, while the step's behaviour is
// judged in the parent. "done" is written last, so a run that broke off early lacks it.
QString ChainDir() { return Env("QG_CHAIN_DIR"); }
void ChainReport(const QString& key, const QString& value) { AppendReport(ChainDir(), key, value); }

// The protocol `name` clicked in the editor's protocol list, then the row `row` of it in the tree.
void ClickStep(ProtEditor* editor, const QByteArray& name, int row)
{
    QListView* list = editor->form()->protocolList;
    QTreeView* tree = editor->form()->protocolTree;
    // The one index serves as the list's row, the tree's root and the parent of the step's row.
    const QModelIndex protocol = editor->findProtocol(name);
    ASSERT_TRUE(protocol.isValid()) << name.constData();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(protocol).center());
    // The tree has to be rooted at this protocol before the step's rectangle is asked for, or the
    // second click would have no laid-out row to land on.
    ASSERT_TRUE(WaitFor([&] { return tree->rootIndex() == protocol; })) << "the tree does not show " << name.constData();
    const QModelIndex step = editor->protocolModel()->index(row, 0, protocol);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(step).center());
    ASSERT_TRUE(WaitFor([&] { return tree->currentIndex() == step; })) << "the row was not selected";
}

QString StepText(ProtEditor* editor, const QByteArray& name, int row)
{
    // Read from the model and not from the Chain page, so the text is what the step holds,
    // whichever row is selected.
    return editor->protocolModel()->index(row, 0, editor->findProtocol(name)).data().toString();
}

}  // namespace

TEST(ChainStepRun, DISABLED_TheChainedProtocolIsChosenInTheList)
{
    RunProgram([] {
        DeclineDataFileQuestion();
        ASSERT_TRUE(WaitFor([] { return Shown("Control") || Shown("Startup"); })) << "the program did not start";
        if (Shown("Startup")) {
            auto* startup = qobject_cast<Startup*>(Window("Startup"));
            ASSERT_NE(startup, nullptr);
            // A click toggles the box, so one that is already checked is left alone.
            if (!startup->virtualBox->isChecked())
                QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
            QTest::mouseClick(startup->continueButton, Qt::LeftButton);
        }
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";

        const QString pro = ChainDir() + "/chain.pro";
        {
            // The block closes the file, which flushes it to disk before the editor loads it.
            QFile f(pro);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            // Each protocol has a single Chain step at row 0: "Target" is a valid choice for the
            // step in "Starter", and "Starter" is the one to be refused.
            f.write("PROTOCOL-FILE 1000\n\n"
                    "PROTOCOL  \"Starter\"\nChain: Undefined\n\n"
                    "PROTOCOL  \"Target\"\nChain: Undefined\n\n");
        }
        ProtEditor* editor = ProtocolEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->loadProtocolFile(pro, false));
        QAction* open = ProgramStart::program()->menuAction("Windows_Protocol");
        ASSERT_NE(open, nullptr);
        open->trigger();
        ASSERT_TRUE(WaitFor([editor] { return editor->isVisible(); })) << "the Windows menu opened no protocol editor";
        editor->raise();
        editor->activateWindow();

        ProtocolForm* f = editor->form();
        // An ASSERT inside a helper only returns from that helper; the wrapper ends this run as
        // well.
        ASSERT_NO_FATAL_FAILURE(ClickStep(editor, "Starter", 0));
        ASSERT_TRUE(WaitFor([f] { return f->chainProtocolSelection->isVisible(); })) << "no Chain page";
        ChainReport("before", StepText(editor, "Starter", 0));
        ChainReport("returnBefore", f->chainReturnBox->isEnabled() ? "1" : "0");

        // "Target" picked in the pop-up.
        const int target = f->chainProtocolSelection->findText("Target");
        ChainReport("listed", QString::number(target >= 0));
        ASSERT_GE(target, 0) << "the list does not offer the protocol";
        ASSERT_NO_FATAL_FAILURE(PickInPopup(f->chainProtocolSelection, target));
        // The result is not asserted: if the wait runs out, the old text is reported and the
        // parent's comparison shows it.
        WaitFor([&] { return StepText(editor, "Starter", 0).contains("Target"); });
        ChainReport("chosen", StepText(editor, "Starter", 0));
        ChainReport("returnAfter", f->chainReturnBox->isEnabled() ? "1" : "0");

        // Another row selected, then the step again: the list shows its protocol.
        ASSERT_NO_FATAL_FAILURE(ClickStep(editor, "Target", 0));
        ASSERT_NO_FATAL_FAILURE(ClickStep(editor, "Starter", 0));
        ASSERT_TRUE(WaitFor([f] { return f->chainProtocolSelection->isVisible(); }));
        ChainReport("shownAgain", f->chainProtocolSelection->currentText());

        // The step's own protocol: refused with the box, the step keeps its choice.
        static QString refusal;
        // Put in place before the pick that brings up the box. Windows other than a message box
        // are declined with false. The text goes to a static, so the callback captures nothing
        // from this scope.
        new Answerer([](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            refusal = box->text();
            box->accept();
            return true;
        });
        const int own = f->chainProtocolSelection->findText("Starter");
        ASSERT_GE(own, 0);
        ASSERT_NO_FATAL_FAILURE(PickInPopup(f->chainProtocolSelection, own));
        WaitFor([] { return !refusal.isEmpty(); });
        ChainReport("refusal", refusal);
        ChainReport("kept", StepText(editor, "Starter", 0));
        ChainReport("listAfterRefusal", f->chainProtocolSelection->currentText());
        // The picture is optional: with an empty QG_CHAIN_SHOTS none is saved.
        if (const QString shots = Env("QG_CHAIN_SHOTS"); !shots.isEmpty())
            editor->grab().save(shots + "/chain-step.png");
        ChainReport("done", "1");
    });
}

TEST(ChainStepProgram, AChainStepTakesTheProtocolPickedInItsList)
{
    // Both directories are removed when the test ends, so the report must be read before that.
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_CHAIN_DIR", dir.path());
    extra.insert("QG_CHAIN_SHOTS", Env("QG_CHAIN_SHOTS"));
    // The DISABLED_ prefix keeps googletest from running the child's part in an ordinary run; here
    // it is asked for by its full name.
    const Child run = RunChild("ChainStepRun.DISABLED_TheChainedProtocolIsChosenInTheList", home.path(), extra, 100000);
    ASSERT_EQ(run.exitCode, 0) << run.output.right(6000).toStdString();
    auto r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << run.output.right(6000).toStdString();
    EXPECT_EQ(r["before"], "Chain: Undefined");
    EXPECT_EQ(r["returnBefore"], "0");
    // The step's text puts the protocol's name in quotes, whereas the list's entry, compared
    // below, is the bare name.
    EXPECT_EQ(r["chosen"], "Chain: \"Target\"");
    EXPECT_EQ(r["returnAfter"], "1") << "Return stays disabled";
    EXPECT_EQ(r["shownAgain"], "Target") << "the choice is gone when the row is selected again";
    EXPECT_EQ(r["refusal"], "A protocol cannot chain to itself.");
    EXPECT_EQ(r["kept"], "Chain: \"Target\"");
    // "Starter" was the entry picked last, so the list itself must have gone back to the step's
    // protocol.
    EXPECT_EQ(r["listAfterRefusal"], "Target");
}
