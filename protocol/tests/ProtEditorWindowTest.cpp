// The protocol editor as a window of the program: its set-up once the interface is ready
// (keys, context menus, the Control window's protocol list and editor switch, the start-up
// pool), the palette's categories, the tweaks pane, its settings, the runs the test-pulse
// window starts by name, the quit question, and macro recording.
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Control.h"
#include "app/CoreDialog.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "protocol/HCommandTree.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtSweep.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QUndoStack>
#include <QtWidgets/QUndoView>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

#include <memory>

namespace {

QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }

template <class F>
bool WaitFor(F condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

// The editor with a fixed answer to the quit question.
class Editor : public ProtEditor {
 public:
  using ProtEditor::ProtEditor;
  int answer = 3;
  int asked = 0;

 protected:
  int askSavePool() override {
    ++asked;
    return answer;
  }
};

// Closes the next popup menu that opens and remembers which one it was.
class PopupCloser : public QObject {
 public:
  PopupCloser() {
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [this] {
      if (QWidget* w = QApplication::activePopupWidget()) {
        seen = qobject_cast<QMenu*>(w);
        w->close();
      }
    });
    timer.start();
  }
  QMenu* seen = nullptr;
  QTimer timer;
};

// A window of recordable controls: a button, a drag box, a hover-tracking list and a label.
struct Panel : QDialog {
  Panel() {
    setObjectName(QStringLiteral("Sinewave"));
    auto* layout = new QVBoxLayout(this);
    button = new QToolButton(this);
    button->setObjectName(QStringLiteral("Sinewave_SineDone"));
    drag = new DragBox(this);
    drag->setObjectName(QStringLiteral("Sinewave_SineAmpl"));
    drag->setRange(-100, 100);
    list = new ListBox(this);
    list->setObjectName(QStringLiteral("Sinewave_SineMode"));
    list->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    list->setImmediate(true);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("Sinewave_SineCycleH"));
    other = new QLineEdit(this);
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(drag), static_cast<QWidget*>(list),
                       static_cast<QWidget*>(label), static_cast<QWidget*>(other)})
      layout->addWidget(w);
  }
  QToolButton* button;
  DragBox* drag;
  ListBox* list;
  QLabel* label;
  QLineEdit* other;
};

class ProtEditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
    CoreDialog::setSettingsFileOf(&SettingsFile);
    savedPool = Settings::Path(Settings::PathKey::ProtPool);
    Settings::SetPath(Settings::PathKey::ProtPool, dir.filePath(QStringLiteral("absent.pro")));
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
    control.reset(new Control(program.get(), program->pstate()));
    program->registerDialog(control.get());
    editor.reset(new Editor(program.get()));
    program->registerDialog(editor.get());
    panel.reset(new Panel());
    program->registerDialog(panel.get());
    program->primePool(true);
    emit program->sigGuiReady();
  }
  void TearDown() override {
    editor.reset();
    panel.reset();
    control.reset();
    program.reset();
    CoreDialog::setSettingsFileOf(nullptr);
    Settings::SetPath(Settings::PathKey::ProtPool, savedPool);
  }
  ProtocolModel* model() const { return editor->protocolModel(); }
  QModelIndex protocol(int row) const { return model()->index(row, 0); }
  QUndoStack* stack() const { return editor->undoStack(); }
  PState* state() const { return program->pstate(); }
  QListView* controlList() const { return control->findChild<QListView*>(QStringLiteral("Control_ProtList")); }
  QStringList texts(const QMenu* menu) const {
    QStringList out;
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  }
  void add(const char* name, const QList<QByteArray>& lines) { ASSERT_TRUE(editor->addProtocol(name, lines)); }
  bool focus(QWidget* w) {
    editor->showFront();
    if (!WaitFor([&] { return editor->isActiveWindow(); })) return false;
    w->setFocus();
    return WaitFor([&] { return QApplication::focusWidget() == w; });
  }
  // The rows of the current protocol, by their lines.
  QStringList rows() const {
    QStringList out;
    const QModelIndex p = editor->currentProtocol();
    for (int r = 0; r < model()->rowCount(p); ++r)
      if (const ProtEvent* e = model()->eventAt(model()->index(r, 0, p))) out << QString::fromUtf8(e->line);
    return out;
  }

  QTemporaryDir dir;
  QString savedPool;
  std::unique_ptr<CoreProgram> program;
  std::unique_ptr<Control> control;
  std::unique_ptr<Editor> editor;
  std::unique_ptr<Panel> panel;
};

// ---------------------------------------------------------------- set-up

TEST_F(ProtEditorWindow, TheReadyInterfaceBindsKeysMenusAndTheControlWindow) {
  // No pool file on a first start (the settings never stored): one new protocol, which is no
  // change of the user's.
  ASSERT_EQ(model()->rowCount(), 1);
  EXPECT_EQ(model()->data(protocol(0), Qt::DisplayRole).toString(), QStringLiteral("New Protocol"));
  EXPECT_EQ(editor->poolModified, !Settings::values().header.NeverStored);

  // Both context menus hold the keys' own entries under their labels.
  ASSERT_TRUE(editor->protocolMenu() && editor->eventMenu());
  EXPECT_EQ(texts(editor->protocolMenu()),
            QStringList({"Edit Name", "-", "Duplicate Protocol", "Add new Protocol", "Delete Protocol"}));
  EXPECT_EQ(editor->eventMenu()->objectName(), QStringLiteral("Protocol Event Context Menu"));
  EXPECT_EQ(texts(editor->eventMenu()),
            QStringList({"Skip Event", "Duplicate Event", "Delete Event", "-", "Step", "Run"}));
  // An entry does what its key does.
  editor->protocolMenu()->actions().at(3)->trigger();
  EXPECT_EQ(model()->rowCount(), 2);
  EXPECT_EQ(stack()->undoText(), QStringLiteral("New Protocol"));
  // The keys the editor handles itself post nothing to the core.
  EXPECT_FALSE(program->actionOf("Protocol_New")->isMatchable());

  // The Control window shows the same pool; choosing there moves the editor along.
  ASSERT_TRUE(controlList());
  EXPECT_EQ(controlList()->model(), model());
  editor->form()->protocolList->setCurrentIndex(protocol(0));
  controlList()->setCurrentIndex(protocol(1));
  EXPECT_EQ(editor->currentProtocol(), protocol(1));
  EXPECT_TRUE(WaitFor([&] { return editor->form()->protocolList->currentIndex() == protocol(1); }));
  // ...but not while a protocol runs: the executor walks the current one.
  state()->setExecuting(true);
  controlList()->setCurrentIndex(protocol(0));
  EXPECT_EQ(editor->currentProtocol(), protocol(1));
  state()->setExecuting(false);

  // The Control window's switch shows the editor, and follows it when it opens and closes.
  const ActionPtr toggle = program->actionOf("Control_Protocol");
  ASSERT_TRUE(toggle);
  control->findChild<QToolButton*>(QStringLiteral("Control_Protocol"))->click();
  EXPECT_TRUE(WaitFor([&] { return editor->isVisible(); }));
  editor->close();
  EXPECT_TRUE(WaitFor([&] { return !toggle->isChecked(); }));
  editor->showFront();
  EXPECT_TRUE(WaitFor([&] { return toggle->isChecked(); }));
}

TEST_F(ProtEditorWindow, ThePaletteShowsSevenCategoriesWithTheirPrototypes) {
  const struct {
    const char* group;
    QList<QPair<const char*, int>> items;  // text and type code; -1: no prototype
  } palette[] = {
      {"Protocol Sequence",
       {{"Break", 6}, {"Chain Protocol", 7}, {"Clear Key", 13}, {"Goto", 18}, {"Goto Mark", 19}, {"If...Then", 11},
        {"Elseif...Then", 10}, {"Else", 9}, {"Launch", 20}, {"Macro Command", 8}, {"Repeat", 25},
        {"Show Dialog", 34}, {"Wait", 41}}},
      {"Acquisition",
       {{"Acquire Series", 4}, {"Acquire Each Sweep", 39}, {"Set Sweep Label", 33}, {"Test Pulse", 36},
        {"Test Pulse Properties", 37}}},
      {"Hardware",
       {{"Amplifier", 2}, {"Set DA Output", 29}, {"Set Digital Output", 30}, {"Set Digital Out (Word)", 31},
        {"Solution Changer", 35}}},
      {"Data/Display",
       {{"Analysis", 21}, {"Digital Filters", 14}, {"Display Properties", 15}, {"Export", 16},
        {"File Operation", 17}, {"Replay", 27}, {"Trace Buffer", 38}}},
      {"Value/Parameter", {{"PGF Parameters", 22}, {"Set Solutions", 32}, {"Set Value", 40}}},
      {"Messages", {{"Annotation", 1}, {"Beep", 5}, {"Write Icon Value", 42}}},
      {"Methods", {{"Cyclic Voltammetry", 46}}},
  };
  const QTreeWidget* tree = editor->form()->availableCommands;
  QStringList shownGroups;
  for (int g = 0; g < tree->topLevelItemCount(); ++g)
    if (!tree->topLevelItem(g)->isHidden()) shownGroups << tree->topLevelItem(g)->text(0);
  QStringList wanted;
  for (const auto& group : palette) wanted << QLatin1String(group.group);
  EXPECT_EQ(shownGroups, wanted);

  for (int g = 0, k = 0; g < tree->topLevelItemCount(); ++g) {
    const QTreeWidgetItem* group = tree->topLevelItem(g);
    if (group->isHidden()) {
      EXPECT_EQ(group->text(0), QStringLiteral("Extensions"));
      continue;
    }
    SCOPED_TRACE(group->text(0).toStdString());
    QList<QPair<QString, int>> shown;
    for (int i = 0; i < group->childCount(); ++i) {
      const QTreeWidgetItem* item = group->child(i);
      if (item->isHidden()) continue;
      const ProtEvent* prototype = item->data(0, Qt::UserRole).value<ProtEvent*>();
      shown << qMakePair(item->text(0), prototype ? int(prototype->type) : -1);
    }
    QList<QPair<QString, int>> expected;
    for (const auto& item : palette[k].items) expected << qMakePair(QString::fromLatin1(item.first), item.second);
    EXPECT_EQ(shown, expected);
    ++k;
  }
  const QStringList hidden = {"Serial Output", "Extensions", "Impedance Spectroscopy", "Open Circuit Potential",
                              "Squarewave Voltammetry"};
  for (const QString& text : hidden) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    EXPECT_TRUE(found.first()->isHidden()) << text.toStdString();
  }
  // The word step's prototype starts from sixteen zero bits.
  const auto word = tree->findItems(QStringLiteral("Set Digital Out (Word)"), Qt::MatchExactly | Qt::MatchRecursive);
  EXPECT_EQ(word.first()->data(0, Qt::UserRole).value<ProtEvent*>()->line, QByteArray("SetAllDig: 0000000000000000"));
}

// ---------------------------------------------------------------- tweaks pane and settings

TEST_F(ProtEditorWindow, TheTweaksPaneToggledTwiceKeepsTheWidthButNeverGoesBelowTheMinimum) {
  const int minimum = editor->storedMinimumSize().width();
  const int pane = editor->form()->tweaksTabs->minimumWidth();
  const struct {
    bool shownFirst;
    int width;
    int between;  // after the first toggle
    int after;    // after the second
  } table[] = {
      {false, minimum, minimum + pane, minimum},
      {false, minimum + 200, minimum + 200 + pane, minimum + 200},
      {true, minimum + 100, minimum, minimum + pane},
      {true, minimum + pane + 50, minimum + 50, minimum + pane + 50},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.width);
    editor->toggleTweaks(c.shownFirst);
    editor->resize(c.width, editor->height());
    editor->toggleTweaks(!c.shownFirst);
    EXPECT_EQ(editor->width(), c.between);
    EXPECT_EQ(editor->showTweaks, !c.shownFirst);
    editor->toggleTweaks(c.shownFirst);
    EXPECT_EQ(editor->width(), c.after);
    EXPECT_EQ(editor->form()->tweaksTabs->isHidden(), !c.shownFirst);
  }
  // The tweak button toggles the pane.
  editor->toggleTweaks(false);
  editor->form()->Protocol_Tweak->click();
  EXPECT_TRUE(editor->showTweaks);
  EXPECT_FALSE(editor->form()->tweaksTabs->isHidden());
}

TEST_F(ProtEditorWindow, TheProtocolGroupKeepsTheTweaksPaneAndTheUndoLimit) {
  {
    QSettings s(gSettingsFile, QSettings::IniFormat);
    s.setValue(QStringLiteral("Protocol/showTweaks"), true);
    s.setValue(QStringLiteral("Protocol/undoLimit"), 7);
  }
  ASSERT_EQ(stack()->count(), 0);
  editor->readSettings();
  EXPECT_TRUE(editor->showTweaks);
  EXPECT_EQ(stack()->undoLimit(), 7);
  EXPECT_EQ(editor->form()->undoLimit->value(), 7);
  // The box changes the limit; both values go back to the file with the window's own keys.
  editor->form()->undoLimit->setValue(4);
  editor->toggleTweaks(false);
  editor->writeSettings();
  QSettings s(gSettingsFile, QSettings::IniFormat);
  EXPECT_EQ(s.value(QStringLiteral("Protocol/showTweaks")).toBool(), false);
  EXPECT_EQ(s.value(QStringLiteral("Protocol/undoLimit")).toInt(), 4);
  EXPECT_TRUE(s.contains(QStringLiteral("Protocol/geometry")));
}

// ---------------------------------------------------------------- context menus

TEST_F(ProtEditorWindow, ContextMenusFollowTheFocusAndDeleteFollowsTheProtocolCount) {
  QListView* list = editor->form()->protocolList;
  QTreeView* tree = editor->form()->protocolTree;
  editor->showFront();
  list->setCurrentIndex(protocol(0));
  const QPoint onRow = list->visualRect(protocol(0)).center();
  ASSERT_TRUE(focus(list));
  {
    PopupCloser closer;
    editor->showContextMenu(onRow);
    EXPECT_EQ(closer.seen, editor->protocolMenu());
  }
  EXPECT_FALSE(editor->form()->Protocol_Delete->isEnabled());
  add("Second", {"Beep"});
  ASSERT_TRUE(focus(list));  // the closed menu hands the focus back in its own time
  {
    PopupCloser closer;
    editor->showContextMenu(onRow);
    EXPECT_EQ(closer.seen, editor->protocolMenu());
  }
  EXPECT_TRUE(editor->form()->Protocol_Delete->isEnabled());
  // Empty space opens nothing.
  {
    PopupCloser closer;
    editor->showContextMenu(QPoint(list->viewport()->width() - 2, list->viewport()->height() - 2));
    EXPECT_EQ(closer.seen, nullptr);
  }
  // The event tree's menu opens over a row when the tree has the focus.
  list->setCurrentIndex(protocol(1));
  ASSERT_TRUE(WaitFor([&] { return tree->rootIndex() == protocol(1); }));
  const QModelIndex beep = model()->index(0, 0, protocol(1));
  tree->setCurrentIndex(beep);
  ASSERT_TRUE(focus(tree));
  {
    PopupCloser closer;
    editor->showContextMenu(tree->visualRect(beep).center());
    EXPECT_EQ(closer.seen, editor->eventMenu());
  }
}

// ---------------------------------------------------------------- runs by name

TEST_F(ProtEditorWindow, TheTestPulseStartsProtocolsAndSequencesByName) {
  add("#IV", {"Beep", "Wait: abs 1s"});
  StimTree pool{"Pool"};
  TreeNode root = pool.newNode(nullptr);
  for (const char* name : {"Step", "Gap"}) {
    TreeNode seq = pool.newNode(root);
    pool.initSequence(seq, name);
    Stim::seqRec(seq)->valid = 1;
    pool.newNode(pool.newNode(seq));
  }
  // "Gap" ends in a continuous segment: not a test series.
  Stim::segRec(Tree::lastChild(Tree::childNode(pool.rootChild(2), 1)))->segClass = Stim::Continuous;
  editor->setStimulusPool(&pool);

  // Asked without starting: whether the name exists (and may run).
  EXPECT_TRUE(editor->runProtocolByName("#IV", false));
  EXPECT_FALSE(editor->runProtocolByName("#XX", false));
  EXPECT_TRUE(editor->runSequenceByName("Step", false));
  EXPECT_FALSE(editor->runSequenceByName("Gap", false));
  EXPECT_FALSE(editor->runSequenceByName("None", false));
  EXPECT_EQ(state()->status() & (PState::TestingBit | PState::TestPulseOnBit), 0);

  // Refused while a protocol executes or a macro is recorded.
  for (auto busy : {&PState::setExecuting, &PState::setRecordingMacro}) {
    (state()->*busy)(true);
    EXPECT_FALSE(editor->runProtocolByName("#IV", true));
    EXPECT_FALSE(editor->runSequenceByName("Step", true));
    (state()->*busy)(false);
  }
  EXPECT_FALSE(editor->runningToEnd || editor->sequenceRunning);

  // Started: the test-pulse protocol bits, and the run waits for the next tick.
  EXPECT_TRUE(editor->runProtocolByName("#IV", true));
  EXPECT_TRUE(state()->testing() && state()->testPulseOn());
  EXPECT_TRUE(editor->runningToEnd);
  EXPECT_EQ(editor->currentProtocol(), editor->findProtocol("#IV"));
  EXPECT_EQ(QModelIndex(editor->eventIndex), model()->index(0, 0, editor->findProtocol("#IV")));
  editor->runningToEnd = false;
  state()->setTestRun(false);

  EXPECT_TRUE(editor->runSequenceByName("Step", true));
  EXPECT_TRUE(editor->sequenceRunning);
  EXPECT_TRUE(state()->testing() && state()->testPulseOn());
  auto* runner = qobject_cast<ProtSweep*>(editor->sequenceRunner);
  ASSERT_TRUE(runner);
  EXPECT_EQ(runner->sequence, pool.rootChild(1));
  editor->sequenceRunning = false;
  state()->setTestRun(false);

  // The stimulus editor shows a copy of "Step" that failed its check: the pool's older
  // version is not started in its place, neither by name nor by the runner's own look-up.
  editor->hooks.shownSequenceFailed = [](int position) { return position == 1; };
  EXPECT_FALSE(editor->runSequenceByName("Step", true));
  EXPECT_FALSE(editor->sequenceRunning);
  EXPECT_EQ(state()->status() & (PState::TestingBit | PState::TestPulseOnBit), 0);
  EXPECT_FALSE(runner->resolveSequence());
  EXPECT_TRUE(runner->shownFailed);
  editor->hooks.shownSequenceFailed = nullptr;
  editor->setStimulusPool(nullptr);
}

// ---------------------------------------------------------------- quit

TEST_F(ProtEditorWindow, TheQuitQuestionCoversAModifiedPool) {
  bool cancel = false;
  editor->poolModified = true;
  editor->answer = 3;  // "Cancel"
  emit program->sigSaveFiles(&cancel);
  EXPECT_EQ(editor->asked, 1);
  EXPECT_TRUE(cancel);
  cancel = false;
  editor->answer = 2;  // "Don't Save"
  emit program->sigSaveFiles(&cancel);
  EXPECT_FALSE(cancel);
  editor->poolModified = false;
  emit program->sigSaveFiles(&cancel);
  EXPECT_EQ(editor->asked, 2);
}

// ---------------------------------------------------------------- macro recording

class MacroRecording : public ProtEditorWindow {
 protected:
  void SetUp() override {
    ProtEditorWindow::SetUp();
    editor->clearProtocols();
    stack()->clear();
    add("P", {"Beep"});
    editor->form()->protocolList->setCurrentIndex(protocol(0));
    editor->form()->protocolTree->setCurrentIndex(model()->index(0, 0, protocol(0)));
    editor->form()->Protocol_Record->click();
    ASSERT_TRUE(state()->recordingMacro());
    // A registered window hides its controls until it shows those it uses.
    program->setVisibleList({"Sinewave_SineDone", "Sinewave_SineAmpl", "Sinewave_SineMode"}, true);
    panel->show();
  }
  // Focus in the panel: the drag box and the list take it there.
  bool focusInPanel(QWidget* w) {
    QApplication::setActiveWindow(panel.get());
    if (!WaitFor([&] { return panel->isActiveWindow(); })) return false;
    w->setFocus();
    return WaitFor([&] { return QApplication::focusWidget() == w; });
  }
};

TEST_F(MacroRecording, EachButtonPressIsOneStepAfterTheLastOne) {
  editor->recordMacro("Sinewave_SineDone");
  editor->recordMacro("Sinewave_SineDone");
  // Neither an unknown key nor a label is recorded.
  editor->recordMacro("NoSuch_Key 1");
  editor->recordMacro("Sinewave_SineCycleH");
  EXPECT_EQ(rows(), QStringList({"Beep", "Command: Sinewave SineDone", "Command: Sinewave SineDone"}));
  EXPECT_EQ(stack()->count(), 2);
  EXPECT_EQ(editor->form()->protocolTree->currentIndex(), model()->index(2, 0, protocol(0)));
  // Not recording: nothing.
  editor->form()->Protocol_Record->click();
  ASSERT_FALSE(state()->recordingMacro());
  editor->recordMacro("Sinewave_SineDone");
  EXPECT_EQ(stack()->count(), 2);
}

TEST_F(MacroRecording, ADragBurstIsOneStepUntilTheEditEnds) {
  ASSERT_TRUE(focusInPanel(panel->drag));
  for (double v : {1.0, 2.0, 3.0}) {
    panel->drag->setValue(v);
    editor->recordMacro("Sinewave_SineAmpl " + QByteArray::number(v));
  }
  EXPECT_EQ(rows(), QStringList({"Beep", "Command: Sinewave SineAmpl 3"}));
  // Leaving the box ends the burst: the next drag is a step of its own.
  ASSERT_TRUE(focusInPanel(panel->other));
  EXPECT_TRUE(editor->recordingAction.isNull());
  ASSERT_TRUE(focusInPanel(panel->drag));
  panel->drag->setValue(5);
  editor->recordMacro("Sinewave_SineAmpl 5");
  EXPECT_EQ(rows(), QStringList({"Beep", "Command: Sinewave SineAmpl 3", "Command: Sinewave SineAmpl 5"}));
}

TEST_F(MacroRecording, AnOpenListIsGatheredIntoOneStep) {
  ListBox* list = panel->list;
  ASSERT_TRUE(focusInPanel(list));
  list->showPopup();
  ASSERT_TRUE(WaitFor([&] { return list->isPopupOpen(); }));
  editor->recordMacro("Sinewave_SineMode 1");
  editor->recordMacro("Sinewave_SineMode 2");
  EXPECT_EQ(stack()->count(), 1);
  EXPECT_EQ(rows().size(), 2);
  EXPECT_TRUE(rows().last().endsWith(QLatin1String("2")));
  // Choosing an item closes the popup and ends the gathering.
  emit list->activated(2);
  list->hidePopup();
  ASSERT_TRUE(WaitFor([&] { return !list->isPopupOpen(); }));
  EXPECT_TRUE(editor->recordingAction.isNull());
  list->showPopup();
  ASSERT_TRUE(WaitFor([&] { return list->isPopupOpen(); }));
  editor->recordMacro("Sinewave_SineMode 0");
  EXPECT_EQ(stack()->count(), 2);
  list->hidePopup();
}

// The undo and redo buttons, by a click or by their keys, take back or bring again one edit
// each time.
TEST_F(MacroRecording, UndoAndRedoTakeOneEditPerClickOrKey) {
  editor->recordMacro("Sinewave_SineDone");
  editor->recordMacro("Sinewave_SineDone");
  editor->form()->Protocol_Record->click();
  ASSERT_FALSE(state()->recordingMacro());
  ASSERT_EQ(stack()->index(), 2);
  const struct {
    const char* how;
    std::function<void()> press;
    int index;
  } steps[] = {
      {"Undo clicked", [&] { editor->form()->Protocol_Undo->click(); }, 1},
      {"Undo by key", [&] { program->actionOf("Protocol_Undo")->handleKey(Qt::Key_F9); }, 0},
      {"Redo clicked", [&] { editor->form()->Protocol_Redo->click(); }, 1},
      {"Redo by key", [&] { program->actionOf("Protocol_Redo")->handleKey(Qt::Key_F9); }, 2},
  };
  for (const auto& s : steps) {
    s.press();
    EXPECT_EQ(stack()->index(), s.index) << s.how;
  }
}

TEST_F(MacroRecording, RecordingLocksTheEditorAndStoppingReleasesIt) {
  editor->recordMacro("Sinewave_SineDone");
  const QList<QWidget*> locked = {editor->form()->protocolList, editor->form()->availableCommands,
                                  editor->form()->protocolTree, editor->form()->paramFrame,
                                  editor->form()->undoView, editor->form()->undoLimit};
  for (QWidget* w : locked) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  for (const char* key : {"Protocol_Load", "Protocol_Save", "Protocol_New", "Protocol_DelEvent", "Protocol_ToEnd",
                          "Protocol_Tweak", "Protocol_Undo", "Protocol_Redo"})
    EXPECT_FALSE(program->actionOf(key)->isEnabled()) << key;
  // The recorded step stands on the stack, but undo waits for the end of the recording.
  EXPECT_TRUE(stack()->canUndo());
  EXPECT_FALSE(editor->form()->Protocol_Undo->isEnabled());
  EXPECT_TRUE(editor->form()->Protocol_Record->isEnabled());

  editor->form()->Protocol_Record->click();
  for (QWidget* w : locked) {
    if (w == editor->form()->undoLimit) continue;
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }
  // The limit box stays closed: the stack is not empty.
  EXPECT_FALSE(editor->form()->undoLimit->isEnabled());
  EXPECT_TRUE(program->actionOf("Protocol_Undo")->isEnabled());
  EXPECT_FALSE(program->actionOf("Protocol_Redo")->isEnabled());
  editor->undoEdit();
  EXPECT_EQ(rows(), QStringList({"Beep"}));
  EXPECT_TRUE(program->actionOf("Protocol_Redo")->isEnabled());
  EXPECT_FALSE(program->actionOf("Protocol_Undo")->isEnabled());
}

}  // namespace
