// The I/O control window: which groups and rows its stored toggles show, the solution toggles
// and the solution display mode, the user parameters' labels and units typed in its settings
// tab, and the settings tab that is open only while the window is active.
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "devices/IOControl.h"
#include "settings/Settings.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace iocontrol_test {
namespace {

// Global because the dialog class is given a plain function that returns the path, and such a
// function cannot reach the fixture.
QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }

// Runs the window against a settings file in a temporary folder. A test may call start() more than
// once: the file stays, so the second call acts as a restart of the program.
class IOControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are one object shared by the whole process, so they are copied here and written
    // back in TearDown; otherwise one test's boards and display mode would reach the next.
    saved = Settings::values();
    Settings::values().amplBoards = 1;
    Settings::values().showSol = 0;
    Settings::values().shownValues = 8;
    gSettingsFile = folder.filePath("Settings.ini");
    CoreDialog::setSettingsFileOf(&SettingsFile);
  }
  void TearDown() override {
    // The window was built on the program, so it has to go first.
    io.reset();
    program.reset();
    CoreDialog::setSettingsFileOf(nullptr);
    Settings::values() = saved;
  }
  void start() {
    io.reset();
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
    io.reset(new IOControl(program.get()));
    // The dialog is registered before the pool is primed and the ready signal is sent, the same
    // order for each start.
    program->registerDialog(io.get());
    program->primePool(true);
    emit program->sigGuiReady();
  }
  // Asks whether the widget would be visible if the window were, so most tests need not show the
  // window at all.
  bool shown(QWidget* w) const { return w && w->isVisibleTo(io.get()); }
  void click(const char* key) { QTest::mouseClick(io->toggle(key), Qt::LeftButton); }

  Settings::Values saved;
  QTemporaryDir folder;
  std::unique_ptr<CoreProgram> program;
  std::unique_ptr<IOControl> io;
};

TEST_F(IOControlTest, EmptySettingsShowTheDefaultsAndTogglesPersistUnderTheirKeys) {
  start();
  EXPECT_EQ(io->windowTitle(), "IO Control");
  EXPECT_EQ(io->showToggles().size(), 28);
  for (QWidget* g : {static_cast<QWidget*>(io->digitalGroup()), static_cast<QWidget*>(io->daGroup()),
                     static_cast<QWidget*>(io->adGroup()), static_cast<QWidget*>(io->valuesGroup())})
    EXPECT_TRUE(shown(g)) << g->objectName().toStdString();
  // Collected in the order of the toggles, so the comparison below checks the order of the two
  // default rows as well as their keys.
  QStringList rows;
  for (const IOControl::ShowToggle& t : io->showToggles())
    if (t.governs && t.governs->parentWidget() == io->parametersGroup() && shown(t.governs))
      rows << t.key;
  EXPECT_EQ(rows, (QStringList{"showCSlow", "showRseries"}));
  EXPECT_FALSE(shown(io->settingsTab()));
  EXPECT_EQ(io->findChild<QLabel*>("showADH")->text(), "ShowAD Input Channels");

  // Every toggle is stored under its key and comes back at the next start.
  for (const char* key : {"showADs", "showUser3", "showNoise", "showCSlow"}) click(key);
  io->writeSettings();
  QSettings s(gSettingsFile, QSettings::IniFormat);
  s.beginGroup("IOControl");
  for (const IOControl::ShowToggle& t : io->showToggles()) {
    const bool flipped = QStringList{"showADs", "showUser3", "showNoise", "showCSlow"}.contains(t.key);
    // The inequality works as an exclusive or: a clicked toggle must hold the opposite of its
    // default, an untouched one the default. showCSlow is on by default and is stored as false,
    // showUser3 is off and is stored as true.
    EXPECT_EQ(s.value(t.key).toBool(), t.byDefault != flipped) << t.key;
  }
  s.endGroup();
  start();
  EXPECT_FALSE(shown(io->adGroup()));
  EXPECT_TRUE(shown(io->parameterRow("User_3")));
  EXPECT_TRUE(shown(io->parameterRow("RMS Noise")));
  EXPECT_FALSE(shown(io->parameterRow("C-slow")));
}

TEST_F(IOControlTest, DigitalRowsAndTheValuesGroupFollowTheirToggles) {
  start();
  // The digital group lives as long as one of its two rows is on: switching off the input row
  // leaves it, switching off the output row too hides it, and the input row alone brings it back.
  click("showDigIn");
  EXPECT_TRUE(shown(io->digitalGroup()));
  EXPECT_FALSE(shown(io->digitalInRow()));
  click("showDigOut");
  EXPECT_FALSE(shown(io->digitalGroup()));
  click("showDigIn");
  EXPECT_TRUE(shown(io->digitalGroup()));
  EXPECT_TRUE(shown(io->digitalInRow()));
  EXPECT_FALSE(shown(io->digitalOutRow()));

  // "Show no Values" in the configuration hides the group at the next sync; a toggle shows it again.
  auto* list = io->findChild<ListBox*>("Configuration_ShownIOValues");
  // The list is filled by the test, so that index 0 is the entry without values.
  list->addItems({"Show no Values", "Show 4 Values", "Show 8 Values"});
  list->setCurrentIndex(0);
  io->syncShownValues();
  EXPECT_FALSE(shown(io->valuesGroup()));
  click("showUser1");
  EXPECT_TRUE(shown(io->valuesGroup()));
}

TEST_F(IOControlTest, SolutionTogglesFollowTheDisplayMode) {
  // Mode 0 shows no solutions, 1 the solutions and 2 the amplifier solutions as well. With a
  // single board the stored 2 falls back to 1 at the start.
  Settings::values().showSol = 2;
  start();
  EXPECT_EQ(Settings::values().showSol, 1) << "one board has no amplifier solutions";
  EXPECT_FALSE(shown(io->amplSolsShow()));
  EXPECT_FALSE(shown(io->amplSolsLabel()));
  EXPECT_FALSE(io->amplSolsShow()->isChecked());
  EXPECT_TRUE(shown(io->solutionFrame()));
  EXPECT_FALSE(shown(io->findChild<ListBox*>("IOControl_SolAmpl")));

  Settings::values().showSol = 0;
  Settings::values().amplBoards = 3;
  start();
  auto* amplifiers = io->findChild<ListBox*>("IOControl_SolAmpl");
  EXPECT_EQ(amplifiers->count(), 3);
  EXPECT_EQ(amplifiers->itemText(2), "Amplifier-3");
  // The last amplifier is chosen while the frame is still hidden, to show below that switching the
  // amplifier solutions on goes back to the first.
  amplifiers->setCurrentIndex(2);
  EXPECT_FALSE(shown(io->solutionFrame()));
  QTest::mouseClick(io->amplSolsShow(), Qt::LeftButton);
  // The amplifier toggle takes the solutions toggle with it, and switching the solutions off
  // clears both, so the mode goes from 2 straight to 0.
  EXPECT_TRUE(io->solutionsShow()->isChecked());
  EXPECT_EQ(Settings::values().showSol, 2);
  EXPECT_EQ(amplifiers->currentIndex(), 0);
  EXPECT_TRUE(shown(amplifiers));
  QTest::mouseClick(io->solutionsShow(), Qt::LeftButton);
  EXPECT_FALSE(io->amplSolsShow()->isChecked());
  EXPECT_EQ(Settings::values().showSol, 0);
  EXPECT_FALSE(shown(io->solutionFrame()));
}

TEST_F(IOControlTest, UserNamesAndUnitsRelabelTheirParameterAtOnce) {
  start();
  io->show();
  auto* name = io->findChild<QLineEdit*>("Configuration_User3Name");
  auto* unit = io->findChild<QLineEdit*>("Configuration_User3Unit");
  EXPECT_EQ(name->maxLength(), 32);
  EXPECT_EQ(unit->maxLength(), 3);
  name->setText("Flow");
  // Setting the text from code does not emit editingFinished, so the test emits it itself.
  emit name->editingFinished();
  EXPECT_EQ(io->findChild<QLabel*>("IOControl_User_3H")->text(), "Flow");
  EXPECT_EQ(io->findChild<QLabel*>("IOControl_User_2H")->text(), "User_2");
  unit->setText("ml");
  emit unit->editingFinished();
  EXPECT_EQ(io->findChild<DragBox*>("IOControl_User_3")->suffix(), "ml");
  // Other senders and numbers without a widget are ignored.
  io->updateUserParName();
  // The slot finds its parameter through the sender's object name. The direct call above has no
  // sender, and this name carries the number 11, for which there is no label.
  QLineEdit stray;
  stray.setObjectName("Configuration_User11Name");
  QObject::connect(&stray, &QLineEdit::editingFinished, io.get(), &IOControl::updateUserParName);
  stray.setText("x");
  emit stray.editingFinished();
  EXPECT_EQ(io->findChild<QLabel*>("IOControl_User_3H")->text(), "Flow");
}

TEST_F(IOControlTest, SettingsTabIsOpenOnlyWhileTheWindowIsActive) {
  start();
  io->show();
  io->tweakButton()->click();
  EXPECT_TRUE(shown(io->settingsTab()));
  const int wide = io->sizeHint().width();
  // The activation signals are emitted by hand, so the test does not depend on the desktop giving
  // or taking the focus.
  emit io->sigDeactivated("IOControl");
  EXPECT_FALSE(shown(io->settingsTab()));
  EXPECT_LT(io->sizeHint().width(), wide);
  emit io->sigActivated("Oscilloscope");
  EXPECT_FALSE(shown(io->settingsTab())) << "another window's activation is not ours";
  emit io->sigActivated("IOControl");
  EXPECT_TRUE(shown(io->settingsTab()));
  // Closed with the tool button, it stays closed.
  io->tweakButton()->click();
  // Activation reopens only a tab that was open when the window lost its activity, so after the
  // button closed it this pair of signals changes nothing.
  emit io->sigDeactivated("IOControl");
  emit io->sigActivated("IOControl");
  EXPECT_FALSE(shown(io->settingsTab()));
  EXPECT_FALSE(io->tweakButton()->isChecked());
}

// Placed at the screen's right edge, the window moves left as the settings tab widens it, so
// that the tab stays on the screen; a window that already fits stays where it is.
TEST_F(IOControlTest, SettingsTabKeepsTheWindowOnTheScreen) {
  start();
  io->show();
  // The frame's size is dependable only once the window is on the screen, and the corner below is
  // computed from it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(io.get()));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize narrow = io->frameGeometry().size();
  // QRect::right() is the last column inside, hence the + 1: on a screen from 0 to 1919, a window
  // 300 wide goes to 1620 and ends at 1919.
  const QPoint corner(area.right() - narrow.width() + 1, area.top());
  io->move(corner);
  io->tweakButton()->click();
  ASSERT_TRUE(shown(io->settingsTab()));
  const QRect wide = io->frameGeometry();
  ASSERT_GT(wide.width(), narrow.width()) << "the tab did not widen the window";
  // A widened window broader than the screen cannot end inside it; then only the left edge and the
  // unchanged top are checked.
  if (wide.width() <= area.width()) {
    EXPECT_LE(wide.right(), area.right()) << "the settings tab lies beyond the screen";
  }
  EXPECT_GE(wide.left(), area.left());
  EXPECT_EQ(wide.top(), corner.y());
  // Closed and opened again where it now is, it fits and does not move.
  io->tweakButton()->click();
  const QPoint kept = io->frameGeometry().topLeft();
  io->tweakButton()->click();
  EXPECT_EQ(io->frameGeometry().topLeft(), kept);
}

}  // namespace
}  // namespace iocontrol_test
