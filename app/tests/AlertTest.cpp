/*
 * Runs a table of modal boxes, each case pairing a scripted answer with a call and the number that
 * call has to give. The answer is handed to a ModalAnswerer before the call starts, because the
 * call blocks until its box is answered. The whole table runs once with the calls on the GUI
 * thread and once off it, and the text cases share one buffer that they refill first. Further
 * tests look at layout, defaults, nesting, the file error text and the length limit of the text
 * edit.
 */
#include "app/Alert.h"
#include "app/IOFiles.h"
#include "app/LimitedTextEdit.h"
#include "app/Mouse.h"
#include "ModalHelpers.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Finds the button by its exact text, which carries two blanks on each side: "OK" matches "  OK
// ". If no button matches, the failure is recorded and the box is rejected, so that the blocked
// caller returns instead of hanging the run. The box therefore has to be a QDialog.
void Click(QWidget* box, const QString& label)
{
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("  ") + label + QStringLiteral("  ")) {
            b->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << label.toStdString();
    static_cast<QDialog*>(box)->reject();
}

// The lambda keeps the pointer, not a copy of the text, so the label must outlive the box. String
// literals do.
auto Press(const char* label) { return [label](QWidget* w) { Click(w, label); }; }
auto Escape() { return [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }; }
auto TypeLine(const char* text, const char* button)
{
    return [text, button](QWidget* w) {
        auto* e = w->findChild<QLineEdit*>();
        ASSERT_NE(e, nullptr);
        // The keys are added to whatever the field holds, so the start value has to go first.
        e->clear();
        QTest::keyClicks(e, text);
        Click(w, button);
    };
}

struct AlertCase {
    const char* what;
    std::function<void(QWidget*)> answer;
    std::function<double()> call;  // runs the alert and gives its answer as a number
    double expected;
};

// Shared by the edit cases. Each copies its start text in before the call, so the order of the
// cases does not matter. The 64 bytes are also the size that the EditBig cases pass.
char gBuffer[64];

// In the yes/no cases the third argument is the opposite of the button pressed, so a result taken
// from that argument would fail. In the choice cases the result is the slot and not the position
// on screen: with an empty second label, "C" is the second button but still answers 3.
const AlertCase kCases[] = {
    {"ok", Press("OK"), [] { Alert::Ok("Done."); return 1.0; }, 1},
    {"yes/no: Yes", Press("Yes"), [] { return double(Alert::YesNo("Go on?", 0, false)); }, 1},
    {"yes/no: No", Press("No"), [] { return double(Alert::YesNo("Go on?", 0, true)); }, 0},
    {"yes/no/cancel: No", Press("No"), [] { return double(Alert::Instance()->yesNoCancel("Save?", 1)); }, 2},
    {"yes/no/cancel: Cancel", Press("Cancel"), [] { return double(Alert::Instance()->yesNoCancel("Save?", 1)); }, 0},
    {"integer: Cancel", Press("Cancel"), [] { return double(Alert::Instance()->integer("Count", 5)); }, 5},
    {"integer: OK",
     [](QWidget* w) { w->findChild<QSpinBox*>()->setValue(-123456); Click(w, "OK"); },
     [] { return double(Alert::Instance()->integer("Count", 5)); }, -123456},
    {"real: typed", TypeLine("2.5e-3", "OK"), [] { return Alert::Real("Gain", 0, 1.5); }, 0.0025},
    {"real: untouched is exact", Press("OK"), [] { return Alert::Real("Gain", 0, 0.123456789012); }, 0.123456789012},
    {"real: Cancel", TypeLine("7", "Cancel"), [] { return Alert::Real("Gain", 0, 1.5); }, 1.5},
    {"fixed", TypeLine("-3.75", "OK"), [] { return Alert::Fixed("Offset", 0, 1.25, 2); }, -3.75},
    {"choice: first", Press("A"), [] { return double(Alert::Choice("Pick", 0, "A", 0, "", 0, "C", 0, 3)); }, 1},
    {"choice: third", Press("C"), [] { return double(Alert::Choice("Pick", 0, "A", 0, "", 0, "C", 0, 3)); }, 3},
    {"choice: Escape takes the third", Escape(), [] { return double(Alert::Choice("Pick", 0, "A", 0, "", 0, "C", 0, 3)); }, 3},
    {"choice: Escape without a third", Escape(), [] { return double(Alert::Choice("Pick", 0, "A", 0, "B", 0, "", 0, 1)); }, 0},
    {"edit string: OK keeps size - 1",
     TypeLine("abcdefghijklmnopqrstuvwxyz", "OK"),
     [] { std::strcpy(gBuffer, "start"); bool ok = Alert::EditString("Name", 0, gBuffer, 16);
          // Of the 26 letters typed, a size of 16 leaves room for 15 and the terminating zero, so
          // the text ends at "o".
          return ok && std::strcmp(gBuffer, "abcdefghijklmno") == 0 ? 1.0 : 0.0; }, 1},
    {"edit string: Cancel leaves the buffer",
     TypeLine("other", "Cancel"),
     [] { std::strcpy(gBuffer, "start"); bool ok = Alert::EditString("Name", 0, gBuffer, 16);
          return !ok && std::strcmp(gBuffer, "start") == 0 ? 1.0 : 0.0; }, 1},
    {"edit big: Cancel writes the initial text back",
     [](QWidget* w) { w->findChild<LimitedTextEdit*>()->setPlainText("changed"); Click(w, "Cancel"); },
     [] { std::strcpy(gBuffer, "initial"); bool ok = Alert::EditBig("Notes", 0, gBuffer, 64, false);
          return !ok && std::strcmp(gBuffer, "initial") == 0 ? 1.0 : 0.0; }, 1},
    {"edit big: OK",
     [](QWidget* w) { w->findChild<LimitedTextEdit*>()->setPlainText("line 1\nline 2"); Click(w, "OK"); },
     [] { std::strcpy(gBuffer, "initial"); bool ok = Alert::EditBig("Notes", 0, gBuffer, 64, false);
          return ok && std::strcmp(gBuffer, "line 1\nline 2") == 0 ? 1.0 : 0.0; }, 1},
    {"two strings",
     [](QWidget* w) { auto e = w->findChildren<QLineEdit*>(); e[1]->setText("B2"); Click(w, "OK"); },
     [] { bool ok = Alert::Instance()->edit2Strings("one", "a", 8, "two", "b", 8, true);
          // The call returns only the OK flag; both texts are fetched afterwards. The untouched
          // first field has to come back as "a".
          return ok && Alert::resultText() == "a" && Alert::resultTextB() == "B2" ? 1.0 : 0.0; }, 1},
    {"big", [](QWidget* w) { EXPECT_EQ(static_cast<QMessageBox*>(w)->informativeText(), QString("b\nc\nd")); Click(w, "OK"); },
     [] { Alert::Big("a", 0, "b", 0, "c", 0, "d", 0); return 1.0; }, 1},
};

// The parameter tells whether the call is made off the GUI thread. The TEST_F tests share this
// set-up but have no parameter, so they must not call GetParam.
class Alerts : public ::testing::TestWithParam<bool> {
protected:
    // GoogleTest treats the parameterised and the plain tests as two suites, so this runs once for
    // each of them.
    static void SetUpTestSuite()
    {
        Alert::Create();
        Mouse::Create();
    }
};

TEST_P(Alerts, EveryKindAnswers)
{
    const bool offThread = GetParam();
    for (const AlertCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ModalAnswerer answer(c.answer);
        // No case expects -999, so a call that never delivered an answer cannot pass by chance.
        double got = -999;
        int ticks = 0;
        if (offThread)
            RunOffGuiThread([&] { got = c.call(); }, &ticks);
        else
            got = c.call();
        EXPECT_TRUE(answer.done());
        EXPECT_DOUBLE_EQ(got, c.expected);
        if (offThread) {
            EXPECT_GT(ticks, 0);
        }  // the GUI thread kept running while the caller waited
        // A box or timer left over here would disturb the next case, so both are checked after
        // each one.
        EXPECT_TRUE(Alert::openBoxes().isEmpty());
        EXPECT_FALSE(Alert::raiseTimerActive());
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, Alerts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "CoreThread" : "GuiThread"; });

TEST_F(Alerts, BoxLooksAndDefaults)
{
    ModalAnswerer answer([](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        // The empty second label must not produce a button, and default 3 must still find the
        // third slot.
        EXPECT_EQ(box->findChildren<QPushButton*>().size(), 2);
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QString("  third  "));
        EXPECT_TRUE(Alert::raiseTimerActive());
        EXPECT_EQ(Mouse::Current(), int(Mouse::Arrow));
        // The re-centring step puts the box back in the middle of the screen.
        box->move(0, 0);
        Alert::Instance()->raise();
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // Halving odd sizes rounds to whole pixels, so the centres may differ by a little.
        EXPECT_LE((box->frameGeometry().center() - avail.center()).manhattanLength(), 2);
        // The button that is not the default is pressed, so the answer 1 comes from the click and
        // not from default 3.
        Click(w, "first");
    });
    EXPECT_EQ(Alert::Choice("Pick", 0, "first", 0, "", 0, "third", 0, 3), 1);
    EXPECT_EQ(Mouse::Current(), 0);
}

TEST_F(Alerts, ChoiceDefaultOutsideRangeShowsNothing)
{
    // With three slots the valid defaults are 1 to 3; 0 and 4 lie just outside that range.
    for (int def : {0, 4, -1}) {
        ModalAnswerer answer(Press("A"));
        EXPECT_EQ(Alert::Choice("Pick", 0, "A", 0, "B", 0, "C", 0, def), 0);
        // Gives a box that was opened late the chance to appear and be answered before the check.
        QApplication::processEvents();
        EXPECT_FALSE(answer.done());
    }
}

TEST_F(Alerts, NestedBoxFromTheOpenBoxLoop)
{
    bool inner = false;
    ModalAnswerer outer([&](QWidget* w) {
        ModalAnswerer second(Press("Yes"), w);
        // Blocks inside the outer box's callback until "Yes" is pressed. Only then is the outer
        // box answered, so the boxes close in reverse order of opening.
        inner = Alert::YesNo("Inner?", 0, false);
        EXPECT_EQ(Alert::openBoxes().size(), 1);
        Click(w, "OK");
    });
    Alert::Ok("Outer");
    EXPECT_TRUE(inner);
}

TEST_F(Alerts, IoErrorShowsTheCallersFileError)
{
    QTemporaryDir tmp;
    const QString saved = QDir::currentPath();
    // The table is written under a relative name, so the directory has to change before the file
    // is created and before InitModule runs.
    QDir::setCurrent(tmp.path());
    QFile f("IOFiles.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("NF -2 file not found\n");
    f.close();
    IOFiles::Destroy();
    IOFiles::Create();
    IOFiles::InitModule();
    QString text;
    ModalAnswerer answer([&](QWidget* w) {
        text = static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->accept();
    });
    // The failing Open and the IoError run in the same callback, hence on the same thread, so the
    // message has to carry the error of that caller. Only the words after the number in the table
    // line appear in it.
    RunOffGuiThread([] {
        IOFile r;
        IOFiles::Open("missing.dat", IOMode::Read, &r);
        Alert::IoError("Could not open missing.dat");
        IOFiles::Close(&r);
        // Close leaves the file object to the caller, who deletes it.
        delete r.file;
    });
    EXPECT_EQ(text, QString("Could not open missing.dat: file not found"));
    IOFiles::Destroy();
    QDir::setCurrent(saved);
}

TEST(LimitedTextEdit, CutsToTheLimit)
{
    LimitedTextEdit edit;
    edit.limit = 5;
    edit.setPlainText("abc");
    // setPlainText leaves the cursor at the start, where the typed keys would go in front of
    // "abc". At the end, "de" fills the limit of 5 and "fgh" is dropped.
    edit.moveCursor(QTextCursor::End);
    QTest::keyClicks(&edit, "defgh");
    EXPECT_EQ(edit.toPlainText(), QString("abcde"));
}

}  // namespace
