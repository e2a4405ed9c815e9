// The key bindings editor in the running program: opened from the Configuration window's
// "Edit Keys" button, it shows the program's own functions data base, takes a new key through
// its capture field, stores it as "Key Set 1", and that key then works in the Control window
// and again after a restart; keys given so to buttons of several windows do what a click on the
// button does. The program lives in a child process and reports what it saw.
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "app/CoreDialog.h"
#include "app/EventUtil.h"
#include "app/IndexConvert.h"
#include "tools/KeyEdit.h"
#include "tools/KeyEditModels.h"
#include "tools/MyKeySequenceEdit.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

namespace {

using namespace EditorRunKit;

QString Dir() { return Env("QG_KEYS_DIR"); }
void KeysReport(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }


// The editor as a user opens it: the Control window's "Setup", then "Edit Keys".
KeyEdit* OpenEditor()
{
    Quellograph* p = ProgramStart::program();
    QTest::mouseClick(qobject_cast<QAbstractButton*>(p->actionOf("Control_Setup")->firstWidget()), Qt::LeftButton);
    if (!WaitFor([] { return Shown("Configuration"); }))
        return nullptr;
    auto* edit = qobject_cast<QAbstractButton*>(p->actionOf("Configuration_KeyEdit")->firstWidget());
    if (!edit)
        return nullptr;
    QTest::mouseClick(edit, Qt::LeftButton);
    if (!WaitFor([] { return Shown("KeyEdit"); }))
        return nullptr;
    return qobject_cast<KeyEdit*>(Window("KeyEdit"));
}

QString Flag(const QModelIndex& cell) { return cell.data(KeyTree::kConflictRole).toBool() ? "yes" : "no"; }

// A key press as the window receives it from the keyboard.
void PressIn(QWidget* window, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(window, &press);
}

// Which eligible Actions got a row, and whether any ineligible one did.
void ReportRows(KeyEdit* keys)
{
    Quellograph* p = ProgramStart::program();
    int rows = 0, wrongKind = 0;
    QStringList windowRows;
    const QAbstractItemModel* m = keys->treeModel();
    for (int w = 0; w < m->rowCount(); ++w) {
        const QModelIndex window = m->index(w, 0);
        windowRows << window.data().toString();
        for (int r = 1; r < m->rowCount(window); ++r) {
            ++rows;
            const ActionPtr a = p->actionOf(m->index(r, 0, window).data(KeyTree::kControlKeyRole).toByteArray());
            const WidgetType t = a ? a->widgetType() : WidgetType::none;
            if (t == WidgetType::label || t == WidgetType::edittext || t == WidgetType::multicheck ||
                t == WidgetType::framednumber || t == WidgetType::none)
                ++wrongKind;
        }
    }
    // Every menu and window with an Action that can take a key has its row.
    int expected = 0;
    for (const auto* lists : {&p->menuActionLists(), &p->dialogActionLists()})
        for (const ActionList* list : *lists)
            if (list && !list->isEmpty())
                ++expected;
    KeysReport("windowRows", QString::number(windowRows.size()));
    KeysReport("expectedWindowRows", QString::number(expected));
    KeysReport("actionRows", QString::number(rows));
    KeysReport("wrongKindRows", QString::number(wrongKind));
    KeysReport("hasAmplifierDialog", windowRows.contains("Amplifier Dialog") ? "yes" : "no");
}

// A button of a window and what a user sees of its command: a key the user gives the button in
// the editor does what a click does, for a toggle once per press (two presses show the window
// as it was). The windows hang these commands on the button's own signals.
struct ButtonKeyCase {
    const char* window;   // its object name; the editor lists it as "<window> Dialog"
    const char* command;  // the editor's command, the key without the window's prefix
    Qt::Key key;          // given with Ctrl+Shift
    const char* shows;    // the child widget that shows the command, or "" for a push that closes the window
};
const ButtonKeyCase kButtonKeys[] = {
    {"Control", "Tweak", Qt::Key_Y, "Tweaks"},
    {"Amplifier", "Tweak", Qt::Key_U, "optionsTab"},
    {"TreeDlg", "Details", Qt::Key_I, "markExpansion"},
    {"Analysis1", "Setup", Qt::Key_O, "expansion"},
    {"TrProperties", "Done", Qt::Key_J, ""},  // opened by the oscilloscope's button first
};

// Gives each button of kButtonKeys its key in the open editor, as a user does: the row, a click
// on it, the key in the capture field.
void BindButtonKeys(KeyEdit* keys)
{
    keys->subsetButton(0)->setChecked(true);
    for (const ButtonKeyCase& c : kButtonKeys) {
        const QString window = QString::fromLatin1(c.window) + " Dialog";
        const QModelIndex cell = keys->keyCell(window, c.command);
        ASSERT_TRUE(cell.isValid()) << "the editor lists no " << c.command << " of " << c.window;
        keys->treeView()->selectionModel()->setCurrentIndex(keys->proxyModel()->mapFromSource(cell),
                                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        keys->treeView()->scrollTo(keys->treeView()->currentIndex());
        QTest::mouseClick(keys->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          keys->treeView()->visualRect(keys->treeView()->currentIndex()).center());
        QTest::keyClick(keys->keySequenceEdit(), c.key, Qt::ControlModifier | Qt::ShiftModifier);
        const QKeySequence given(int(Qt::CTRL | Qt::SHIFT) | c.key);
        auto held = [&] {
            return QKeySequence::fromString(keys->keyCell(window, c.command).data().toString(), QKeySequence::PortableText);
        };
        ASSERT_TRUE(WaitFor([&] { return held() == given; }, 10000))
            << c.window << "/" << c.command << " took no key: " << keys->infoLabel()->text().toStdString() << " holds "
            << keys->keyCell(window, c.command).data().toString().toStdString();
    }
}

// What the window shows of the case's command: its panel, or itself, shown or hidden.
QString ButtonShows(const ButtonKeyCase& c)
{
    QWidget* window = Window(c.window);
    QWidget* w = window && !*c.shows ? window : window ? window->findChild<QWidget*>(QString::fromLatin1(c.shows)) : nullptr;
    if (!w)
        return QStringLiteral("no ") + c.shows;
    return w->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown");
}

// Presses each case's key in its window and reports what the window showed before and after.
void PressButtonKeys()
{
    for (const ButtonKeyCase& c : kButtonKeys) {
        const QString name = QStringLiteral("button.") + c.window + "." + c.command;
        QWidget* window = Window(c.window);
        if (!window) {
            KeysReport(name, QStringLiteral("no window"));
            continue;
        }
        if (!*c.shows) {
            ShowTheOscilloscope();
            auto* open = qobject_cast<QAbstractButton*>(ProgramStart::program()->actionOf("Oscilloscope_TrProp")->firstWidget());
            if (open && !Shown(c.window))
                QTest::mouseClick(open, Qt::LeftButton);
            WaitFor([&] { return Shown(c.window); });
            const QString before = ButtonShows(c);
            PressIn(window, c.key, Qt::ControlModifier | Qt::ShiftModifier);
            WaitFor([&] { return !Shown(c.window); }, 10000);
            KeysReport(name, before + " then " + ButtonShows(c));
            continue;
        }
        const QString before = ButtonShows(c);
        const QString flipped = before == "shown" ? "hidden" : "shown";
        PressIn(window, c.key, Qt::ControlModifier | Qt::ShiftModifier);
        const bool first = WaitFor([&] { return ButtonShows(c) == flipped; }, 10000);
        const QString afterFirst = ButtonShows(c);
        PressIn(window, c.key, Qt::ControlModifier | Qt::ShiftModifier);
        WaitFor([&] { return ButtonShows(c) == before; }, first ? 10000 : 0);
        KeysReport(name, before + " then " + afterFirst + " then " + ButtonShows(c));
    }
}

}  // namespace

// The first start runs on a virtual screen of 1600 x 1200, where the window's picture is taken
// at its start position. Like every later one it goes on with the KORV 5 USB on the simulated
// driver.
TEST(KeyBindingsRun, DISABLED_FirstStart)
{
    RunAgain(Dir() + "/keys.dat", [] {
        KeyEdit* keys = OpenEditor();
        ASSERT_NE(keys, nullptr) << "no key bindings editor";
        KeysReport("title", keys->windowTitle());
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect fg = keys->frameGeometry();
        KeysReport("geometry", QString("%1,%2 %3x%4").arg(fg.x()).arg(fg.y()).arg(fg.width()).arg(fg.height()));
        KeysReport("onScreen", screen && screen->availableGeometry().contains(keys->frameGeometry()) ? "yes" : "no");
        ReportRows(keys);
        const QModelIndex cfast = keys->keyCell("Amplifier Dialog", "AutoCFast");
        KeysReport("AutoCFast", cfast.data().toString() + "|" + cfast.sibling(cfast.row(), 2).data().toString());
        const QModelIndex vhold = keys->keyCell("Amplifier Dialog", "VHold");
        KeysReport("VHoldEntry", QString::fromUtf8(KeyEdit::keyOf(keys->keyMaps().first(), vhold)));
        KeysReport("VHoldEntries", QString::number(keys->keyMaps().first().values(KeyEdit::keyOf(keys->keyMaps().first(), vhold)).size()));
        KeysReport("VHoldFixed", keys->fixedCells().contains(vhold) ? "yes" : "no");
        KeysReport("VHoldFlag", Flag(vhold));
        KeysReport("IHoldFlag", Flag(keys->keyCell("Amplifier Dialog", "IHold")));
        KeysReport("EditCopyFlag", Flag(keys->keyCell("Edit Menu", "Copy")));
        KeysReport("NotebookCopyFlag", Flag(keys->keyCell("Notebook Menu", "Copy")));
        KeysReport("ControlStimEditFlag", Flag(keys->keyCell("Control Dialog", "StimEdit")));
        QStringList flagged;
        for (const QModelIndex& c : keys->keyMaps().last())
            if (c.data(KeyTree::kConflictRole).toBool())
                flagged << keys->windowTextOf(c) + "/" + keys->commandOf(c);
        flagged.removeDuplicates();
        KeysReport("flagged", flagged.join("|"));

        // "F3" for the solution editor's menu item: held by one Global action, a fixed key,
        // so the refusal shows in the info label.
        keys->subsetButton(0)->setChecked(true);
        const QModelIndex calculator = keys->keyCell("Windows Menu", "Calculator");
        ASSERT_TRUE(calculator.isValid());
        keys->treeView()->selectionModel()->setCurrentIndex(
            keys->proxyModel()->mapFromSource(calculator), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::mouseClick(keys->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          keys->treeView()->visualRect(keys->treeView()->currentIndex()).center());
        MyKeySequenceEdit* field = keys->keySequenceEdit();
        QTest::keyClick(field, Qt::Key_F3);
        WaitFor([keys] { return !keys->infoLabel()->text().isEmpty(); }, 10000);
        KeysReport("refusal", keys->infoLabel()->text());
        // The picture: "Has Key" on, the F8 conflict marked, the refusal in the info label.
        if (!Env("QG_KEYS_SHOT").isEmpty()) {
            keys->subsetButton(3)->setChecked(true);
            keys->treeView()->scrollTo(keys->proxyModel()->mapFromSource(keys->keyCell("Control Dialog", "StimEdit")));
            QApplication::processEvents();
            keys->grab().save(Env("QG_KEYS_SHOT"));
            keys->subsetButton(0)->setChecked(true);
        }

        // Ctrl+Shift+K through the capture field: the Default Set's edit makes "Key Set 1".
        keys->treeView()->selectionModel()->setCurrentIndex(
            keys->proxyModel()->mapFromSource(calculator), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        WaitFor([keys] { return keys->setNames().size() == 2; }, 10000);
        KeysReport("sets", keys->setNames().join("|"));
        KeysReport("titleAfterEdit", keys->windowTitle());
        // The key works in the Control window: the solution editor comes up.
        if (Shown("Calculator"))
            Window("Calculator")->close();
        KeysReport("calculatorShownBefore", Shown("Calculator") ? "yes" : "no");
        QWidget* control = Window("Control");
        PressIn(control, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        KeysReport("calculatorShown", WaitFor([] { return Shown("Calculator"); }, 10000) ? "yes" : "no");
        KeysReport("lastKey", QString::number(EventUtil::lastKey()));
        ASSERT_NO_FATAL_FAILURE(BindButtonKeys(keys));
        keys->close();
        PressButtonKeys();
    });
}

TEST(KeyBindingsRun, DISABLED_SecondStart)
{
    RunAgain(Dir() + "/keys2.dat", [] {
        auto* keys = qobject_cast<KeyEdit*>(Window("KeyEdit"));
        ASSERT_NE(keys, nullptr);
        KeysReport("again.title", keys->windowTitle());
        KeysReport("again.sets", keys->setNames().join("|"));
        if (Shown("Calculator"))
            Window("Calculator")->close();
        QWidget* control = Window("Control");
        PressIn(control, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        KeysReport("again.calculatorShown", WaitFor([] { return Shown("Calculator"); }, 10000) ? "yes" : "no");
    });
}

TEST(KeyBindingsProgram, TheEditorShowsTheProgramsKeysAndItsSetWorksAfterARestart)
{
    ChildLife fresh("QG_KEYS_DIR");
    ASSERT_TRUE(fresh.valid());
    QProcessEnvironment extra;
    // The picture goes where the caller asks, else beside the report.
    extra.insert("QG_KEYS_SHOT", qEnvironmentVariable("QG_KEYS_SHOT", fresh.dir.filePath("keyedit.png")));
    const Child first = fresh.RunOnScreen("KeyBindingsRun.DISABLED_FirstStart", 150000, extra);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    const Child second = fresh.Run("KeyBindingsRun.DISABLED_SecondStart", 150000, extra);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    auto r = fresh.report;
    EXPECT_EQ(r["title"], "Shortcut Keys Editor: Default Set");
    EXPECT_EQ(r["onScreen"], "yes") << r["geometry"].toStdString();
    EXPECT_EQ(r["windowRows"], r["expectedWindowRows"]);
    EXPECT_EQ(r["wrongKindRows"], "0");
    EXPECT_GT(r["actionRows"].toInt(), 500);
    EXPECT_EQ(r["hasAmplifierDialog"], "yes");
    // The functions data base gives AutoCFast "E" with the word Global.
    EXPECT_EQ(r["AutoCFast"], "E|Global");
    EXPECT_EQ(r["VHoldEntry"], "LEFT, ALT+LEFT, ALT+RIGHT, RIGHT");
    EXPECT_EQ(r["VHoldEntries"], "2");  // VHold and IHold share the whole sequence
    EXPECT_EQ(r["VHoldFixed"], "yes");
    EXPECT_EQ(r["VHoldFlag"], "no");
    EXPECT_EQ(r["IHoldFlag"], "no");
    EXPECT_EQ(r["EditCopyFlag"], "no");
    EXPECT_EQ(r["NotebookCopyFlag"], "no");
    // F8 is Global on the Control window's button and in the Windows menu.
    EXPECT_EQ(r["ControlStimEditFlag"], "yes");
    EXPECT_EQ(r["refusal"], "\"F3\" already bound to:  Windows Menu -> Amplifier");
    EXPECT_EQ(r["sets"], "Default Set|Key Set 1");
    EXPECT_EQ(r["titleAfterEdit"], "Shortcut Keys Editor: Key Set 1");
    EXPECT_EQ(r["calculatorShownBefore"], "no");
    EXPECT_EQ(r["calculatorShown"], "yes");
    EXPECT_EQ(r["lastKey"], QString::number(Qt::Key_K));
    for (const ButtonKeyCase& c : kButtonKeys) {
        const QString shown = r[QStringLiteral("button.") + c.window + "." + c.command];
        if (!*c.shows)
            EXPECT_EQ(shown, "shown then hidden") << c.window << "/" << c.command;
        else
            EXPECT_TRUE(shown == "shown then hidden then shown" || shown == "hidden then shown then hidden")
                << c.window << "/" << c.command << ": " << shown.toStdString();
    }
    EXPECT_EQ(r["again.title"], "Shortcut Keys Editor: Key Set 1");
    EXPECT_EQ(r["again.sets"], "Default Set|Key Set 1");
    EXPECT_EQ(r["again.calculatorShown"], "yes");
}

// A key set that lacks one line (the scope of its second entry) in the settings file: the next
// start keeps what can be read of it with a notebook line naming the set and the entry, puts
// the user's set in force, and quitting after the editor was opened leaves the set in the file
// as it was.
TEST(KeyBindingsRun, DISABLED_DamagedSetFirstStart)
{
    RunAgain(Dir() + "/damaged1.dat", [] {
        KeysReport("settingsFile", CoreDialog::settingsFile());
    });
}

TEST(KeyBindingsRun, DISABLED_DamagedSetSecondStart)
{
    RunAgain(Dir() + "/damaged2.dat", [] {
        auto* keys = qobject_cast<KeyEdit*>(Window("KeyEdit"));
        ASSERT_NE(keys, nullptr);
        KeysReport("damaged.sets", keys->setNames().join("|"));
        KeysReport("damaged.title", keys->windowTitle());
        const QString line = QStringLiteral("Key set \"Lab Keys\": entry 1 (Control Dialog_StimEdit) lacks its scope "
                                            "and is left out.");
        KeysReport("damaged.noted", WaitFor([&] { return ErrorLogText().contains(line); }) ? "yes" : ErrorLines());
        // The entry that could be read works.
        if (Shown("Calculator"))
            Window("Calculator")->close();
        PressIn(Window("Control"), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        KeysReport("damaged.calculatorShown", WaitFor([] { return Shown("Calculator"); }) ? "yes" : "no");
        KeyEdit* opened = OpenEditor();
        ASSERT_NE(opened, nullptr);
        opened->close();
    });
}

TEST(KeyBindingsProgram, ADamagedKeySetIsReadAsFarAsItIsSoundAndKeptInTheFile)
{
    ChildLife fresh("QG_KEYS_DIR");
    ASSERT_TRUE(fresh.valid());
    const Child first = fresh.Run("KeyBindingsRun.DISABLED_DamagedSetFirstStart", 150000);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    const QString file = fresh.report["settingsFile"];
    ASSERT_FALSE(file.isEmpty()) << first.output.toStdString();
    // The user's set as the file holds it, less the scope line of its second entry.
    const std::map<QString, QVariant> stored = {
        {"setName/size", 2},
        {"setName/0", QByteArray("Default Set")},
        {"setName/0/actionName/size", 0},
        {"setName/1", QByteArray("Lab Keys")},
        {"setName/1/actionName/size", 2},
        {"setName/1/actionName/0", QByteArray("Windows Menu_Calculator")},
        {"setName/1/actionName/0/key", QByteArray("CTRL+SHIFT+K")},
        {"setName/1/actionName/0/scope", QByteArray("Local")},
        {"setName/1/actionName/1", QByteArray("Control Dialog_StimEdit")},
        {"setName/1/actionName/1/key", QByteArray("CTRL+SHIFT+J")},
    };
    {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup("KeyEdit");
        s.remove(QString());
        for (const auto& [key, value] : stored)
            s.setValue(key, value);
        s.setValue("QuellographKeySetName", "Lab Keys");
    }
    const Child second = fresh.Run("KeyBindingsRun.DISABLED_DamagedSetSecondStart", 150000);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    auto r = fresh.report;
    EXPECT_EQ(r["damaged.sets"], "Default Set|Lab Keys");
    EXPECT_EQ(r["damaged.title"], "Shortcut Keys Editor: Lab Keys");
    EXPECT_EQ(r["damaged.noted"], "yes");
    EXPECT_EQ(r["damaged.calculatorShown"], "yes");
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup("KeyEdit");
    EXPECT_EQ(s.value("QuellographKeySetName").toString(), "Lab Keys");
    for (const auto& [key, value] : stored) {
        if (!key.startsWith("setName/1"))
            continue;
        EXPECT_EQ(s.value(key), value) << key.toStdString();
    }
    EXPECT_FALSE(s.contains("setName/1/actionName/1/scope"));
}

// A key set whose second entry names an action with a letter gone from its name: the start
// names the entry once, the user duplicates the set in the editor and quits with "Save and
// Exit"; the set and its duplicate both hold the entry as it was stored.
TEST(KeyBindingsRun, DISABLED_UnknownActionSecondStart)
{
    RunAgain(Dir() + "/unknown2.dat", [] {
        const QString line = QStringLiteral("Key set \"Lab Keys\": entry 1 (Control Dialog_StimEdi) names no action of "
                                            "this program and is kept as it is.");
        const bool noted = WaitFor([&] { return ErrorLogText().contains(line); });
        KeyEdit* keys = OpenEditor();
        ASSERT_NE(keys, nullptr);
        QTest::mouseClick(keys->duplicateButton(), Qt::LeftButton);
        KeysReport("unknown.sets", keys->setNames().join("|"));
        KeysReport("unknown.noted", noted ? QString::number(ErrorLogText().count(line)) : ErrorLines());
        keys->close();
    });
}

TEST(KeyBindingsProgram, AnEntryNamingAnUnknownActionIsNamedOnceAndKeptThroughADuplicateAndTheQuit)
{
    ChildLife fresh("QG_KEYS_DIR");
    ASSERT_TRUE(fresh.valid());
    const Child first = fresh.Run("KeyBindingsRun.DISABLED_DamagedSetFirstStart", 150000);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    const QString file = fresh.report["settingsFile"];
    ASSERT_FALSE(file.isEmpty()) << first.output.toStdString();
    const QStringList entries = {"Windows Menu_Calculator CTRL+SHIFT+K Local", "Control Dialog_StimEdi CTRL+SHIFT+J Global"};
    {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup("KeyEdit");
        s.remove(QString());
        s.setValue("setName/size", 2);
        s.setValue("setName/0", QByteArray("Default Set"));
        s.setValue("setName/0/actionName/size", 0);
        s.setValue("setName/1", QByteArray("Lab Keys"));
        s.setValue("setName/1/actionName/size", entries.size());
        for (int j = 0; j < entries.size(); ++j) {
            const QStringList parts = entries[j].split(' ');
            const QString e = QStringLiteral("setName/1/actionName/%1").arg(j);
            s.setValue(e, (parts[0] + ' ' + parts[1]).toUtf8());
            s.setValue(e + "/key", parts[2].toUtf8());
            s.setValue(e + "/scope", parts[3].toUtf8());
        }
        s.setValue("QuellographKeySetName", "Lab Keys");
    }
    const Child second = fresh.Run("KeyBindingsRun.DISABLED_UnknownActionSecondStart", 150000);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_EQ(fresh.report["unknown.noted"], "1") << "the entry was not named once";
    ASSERT_EQ(fresh.report["unknown.sets"], "Default Set|Lab Keys|Key Set 2");
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup("KeyEdit");
    ASSERT_EQ(s.value("setName/size").toInt(), 3);
    for (int set : {1, 2}) {
        SCOPED_TRACE(set);
        const QString prefix = QStringLiteral("setName/%1/actionName/").arg(set);
        QStringList stored;
        for (int j = 0; j < s.value(prefix + "size").toInt(); ++j) {
            const QString e = prefix + QString::number(j);
            stored << QString::fromUtf8(s.value(e).toByteArray() + ' ' + s.value(e + "/key").toByteArray() + ' '
                                        + s.value(e + "/scope").toByteArray());
        }
        EXPECT_EQ(stored, entries);
    }
}
