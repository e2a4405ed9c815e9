// The built-in functions data base's keys through the windows' own key handling: a program
// object that, like the program's, hands every window's key presses to its key bindings
// editor.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QToolButton>

#include <memory>
#include <vector>

#include "app/Control.h"
#include "app/CoreProgram.h"
#include "app/EventUtil.h"
#include "app/PState.h"
#include "tools/KeyEdit.h"

namespace {

QString gFile;

class KeyedProgram : public CoreProgram {
 public:
  KeyedProgram() : CoreProgram(QStringLiteral("QUELLOGRAPH")) { keys = new KeyEdit(this); }
  ~KeyedProgram() override { delete keys.data(); }
  bool handleKey(QKeyEvent* event, const QByteArray& windowName) override {
    if (!keys) return false;
    const bool taken = windowName.isEmpty() ? keys->dispatchKey(event) : keys->dispatchWindowKey(event, windowName);
    if (taken) EventUtil::recordKey(event);
    return taken;
  }
  using CoreProgram::registerWindow;
  QPointer<KeyEdit> keys;
};

class ProgramKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    gFile = dir.filePath(QStringLiteral("Settings.ini"));
    CoreDialog::setSettingsFileOf([] { return gFile; });
    QDir::setCurrent(dir.path());  // no table here: the built-in one is read
    program.reset(new KeyedProgram);
    program->loadFunctions("Quellograph.glp");
  }
  void TearDown() override {
    windows.clear();
    program.reset();
    CoreDialog::setSettingsFileOf(nullptr);
  }
  CoreDialog* withButtons(const char* name, std::initializer_list<const char*> keys) {
    auto* w = new CoreDialog(program.get());
    w->setName(name);
    for (const char* key : keys) (new QToolButton(w))->setObjectName(QString::fromLatin1(key));
    windows.emplace_back(w);
    program->registerWindow(w, false);
    return w;
  }
  QTemporaryDir dir;
  std::unique_ptr<KeyedProgram> program;
  std::vector<std::unique_ptr<CoreDialog>> windows;
};

struct ShortcutCase {
  const char* window;
  int key;
  Qt::KeyboardModifiers modifiers;
  const char* fires;  // the key of the Action that fires, nullptr for none
};

TEST_F(ProgramKeys, KeysFireTheirActionOnce) {
  CoreDialog* control = withButtons("Control", {"Control_Stop", "Control_TimerSet"});
  CoreDialog* scope = withButtons("Oscilloscope", {"Oscilloscope_PageLeft", "Oscilloscope_ResetY", "Oscilloscope_Wipe"});
  program->primePool(true);
  // As the windows' initGUI does: a hidden control takes no key.
  for (const char* key : {"Control_Stop", "Oscilloscope_PageLeft", "Oscilloscope_ResetY", "Oscilloscope_Wipe"})
    program->setVisible(key, true);
  emit program->sigGuiReady();
  const ShortcutCase cases[] = {
      {"Control", Qt::Key_S, Qt::NoModifier, "Control_Stop"},                       // application-wide
      {"Oscilloscope", Qt::Key_S, Qt::NoModifier, "Control_Stop"},                  // also in another window
      {"Oscilloscope", Qt::Key_Left, Qt::NoModifier, "Oscilloscope_PageLeft"},      // the window's own
      {"Oscilloscope", Qt::Key_Left, Qt::KeypadModifier, "Oscilloscope_PageLeft"},  // number-block arrow
      {"Oscilloscope", Qt::Key_0, Qt::KeypadModifier, "Oscilloscope_ResetY"},
      {"Oscilloscope", Qt::Key_Backspace, Qt::NoModifier, "Oscilloscope_Wipe"},
      {"Control", Qt::Key_Left, Qt::NoModifier, nullptr},  // another window's key
      {"Control", Qt::Key_0, Qt::NoModifier, nullptr},     // not from the number block
      {"Control", Qt::Key_S, Qt::ShiftModifier, nullptr},
  };
  const QList<QByteArray> keys = {"Control_Stop", "Oscilloscope_PageLeft", "Oscilloscope_ResetY", "Oscilloscope_Wipe"};
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + QKeySequence(c.key | int(c.modifiers)).toString().toStdString());
    QMap<QByteArray, int> fired;
    QList<QMetaObject::Connection> links;
    for (const QByteArray& key : keys) {
      ASSERT_TRUE(program->actionOf(key)) << key.constData();
      links << QObject::connect(program->actionOf(key).data(), &Action::sigTrigger, [&fired, key] { ++fired[key]; });
    }
    QTest::keyClick(qstrcmp(c.window, "Control") == 0 ? control : scope, Qt::Key(c.key), c.modifiers);
    for (const auto& l : links) QObject::disconnect(l);
    if (c.fires) {
      EXPECT_EQ(fired, (QMap<QByteArray, int>{{c.fires, 1}}));
      EXPECT_EQ(EventUtil::lastKey(), c.key);
    } else {
      EXPECT_TRUE(fired.isEmpty());
    }
  }
}

// The Control window's keys are application-wide: S stops what runs, and does nothing while the
// Stop button is off.
TEST_F(ProgramKeys, StopKeyStopsWhatRuns) {
  PState* state = program->pstate();
  Control control(program.get(), state);
  program->registerDialog(&control);
  program->primePool(true);
  emit program->sigGuiReady();  // settings, then initGUI, as at start
  QTest::keyClick(&control, Qt::Key_S);
  EXPECT_EQ(state->status(), 0);
  state->setAcquiring(true);
  QTest::keyClick(&control, Qt::Key_S);
  EXPECT_TRUE(state->stopped());
  EXPECT_FALSE(control.form().stop->isEnabled());
  state->Idle();
}

}  // namespace
