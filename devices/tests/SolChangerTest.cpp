// The perfusion control window: its device list and description files, the valves it drives
// through the I/O control window's keys (DA voltage, digital bits, single-bit mode, bath
// solution), the open-valve queue and its maximum, the refusal during acquisition, its
// settings and the name boxes that follow the solution rows, and its views.
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ListModel.h"
#include "app/tests/ModalHelpers.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "cmake/QtTestWait.h"
#include "devices/IOControl.h"
#include "devices/SolChanger.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace solchanger_test {
namespace {

QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }
// Collects the notebook lines, so that a test can count those that contain a given text; tests
// clear it just before the step they look at.
QStringList gLog;
void CaptureLog(CoreProgram::LogKind, const QString& line) { gLog << line; }

// A description file as a user writes one: "[Section]" lines and "key=value" lines.
void WriteDdt(const QString& folder, const QString& file, const QString& text)
{
    // Made here because the device list test removes the whole folder between its cases.
    QDir().mkpath(folder);
    QFile f(folder + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    // The temporary stream flushes when it is destroyed at the end of this statement, while the
    // file is still open.
    QTextStream(&f) << text;
}

// The volts are complete lines appended at the end, so they fall into the [Outputs] section. A
// test can thus leave out a valve or write a value that is no number.
QString Analog(int valves, const QString& volts, int out = 1, const QString& name = "Bath")
{
    return QString("[Device]\nDeviceClass=Perfusion\nDeviceName=%1\nControlType=Analog\n[Outputs]\n"
                   "ValveCount=%2\nAnalogOut=%3\nOffVoltage=0\n%4")
        .arg(name)
        .arg(valves)
        .arg(out)
        .arg(volts);
}

// maxOpen is a whole "MaxOpenValves=3" line with its line end, or empty to leave the key out of
// the file.
QString Digital(int valves, int firstBit, const QString& maxOpen)
{
    return QString("[Device]\nDeviceClass=Perfusion\nDeviceName=Bank\nControlType=Digital\n[Outputs]\n"
                   "ValveCount=%1\nFirstBit=%2\n%3")
        .arg(valves)
        .arg(firstBit)
        .arg(maxOpen);
}

// Builds the perfusion control with the windows it works through, on a device folder and a
// settings file of its own. Tests write their description files before start(), which fills the
// device list; calling start() again stands for a restart with the same files.
class SolChangerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings::values();
    Settings::values().amplBoards = 1;
    Settings::values().showSol = 1;
    Setup::setPerfusionKind(QString());
    devices = folder.filePath("Devices/Perfusion");
    QDir().mkpath(devices);
    SolChanger::setDeviceFolder(devices);
    gSettingsFile = folder.filePath("Settings.ini");
    CoreDialog::setSettingsFileOf(&SettingsFile);
    gLog.clear();
    CoreProgram::setLogSink(&CaptureLog);
    // The links are static and keep what a test installs, so each test begins with none: no
    // channel count and no stimulus channel.
    SolChanger::links() = {};
  }
  void TearDown() override {
    // Torn down against the order of construction: the control drives the I/O window's widgets,
    // and both were built on the program.
    changer.reset();
    io.reset();
    config.reset();
    program.reset();
    // The QPointer is null if the menu went with the pool, and deleting null does nothing;
    // otherwise the menu is deleted here.
    delete menu.data();
    SolChanger::setDeviceFolder(QString());
    CoreDialog::setSettingsFileOf(nullptr);
    CoreProgram::setLogSink(nullptr);
    Settings::values() = saved;
  }
  // The program with the configuration's perfusion list, the I/O control window and the
  // perfusion control, up to the GUI-ready signal; `kind` is the stored perfusion kind.
  void start(const QString& kind = QString()) {
    // Stored before the control is built and the ready signal sent, since the start selects the
    // device by this kind.
    Setup::setPerfusionKind(kind);
    changer.reset();
    io.reset();
    config.reset();
    delete menu.data();
    program.reset();
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
    config.reset(new QDialog());
    config->setObjectName("Configuration");
    perfusion = new ListBox(config.get());
    perfusion->setObjectName("Configuration_Perfusion");
    program->registerDialog(config.get());
    menu = new QMenu("Windows");
    menu->setObjectName("Windows");
    // The object name is the key under which menuEnabled() looks the action up.
    menu->addAction("Perfusion Control")->setObjectName("Windows_SolChanger");
    program->registerMenu("Windows", menu);
    program->registerDialog(menu);
    io.reset(new IOControl(program.get()));
    program->registerDialog(io.get());
    // The model belongs to the fixture and outlives a restart, so it is refilled only after the
    // old control is gone. The tests rely on these rows: 0 "No Solution", 1 "Ringer", 2 "Low Ca",
    // 3 "High K" and 4 "Zero Na".
    solutions.clear();
    for (const char* name : {"No Solution", "Ringer", "Low Ca", "High K", "Zero Na"})
      solutions.appendRow(new QStandardItem(QString::fromLatin1(name)));
    // The bath list needs its rows before a valve can select one of them.
    io->findChild<ListBox*>("IOControl_ExtSolList")->setModel(&solutions);
    changer.reset(new SolChanger(program.get(), &solutions));
    program->registerDialog(changer.get());
    program->primePool(true);
    emit program->sigGuiReady();
  }
  void choose(const QString& device) {
    const int i = perfusion->findText(device);
    // findText gives -1 for a device that is not listed. The assertion leaves only this helper;
    // the test itself goes on.
    ASSERT_GE(i, 0) << device.toStdString();
    perfusion->setCurrentIndex(i);
  }
  QStringList listed() const {
    QStringList l;
    for (int i = 0; i < perfusion->count(); ++i) l << perfusion->itemText(i);
    return l;
  }
  double da(int k) const { return io->findChild<DragBox*>(QString("IOControl_Dac%1").arg(k))->value(); }
  MultiCheck* bits() const { return io->findChild<MultiCheck*>("IOControl_DigBitsOUT"); }
  // The position in the widget list is the bit number, from 0 to 15.
  bool bit(int b) const { return bits()->widgets().at(b)->isChecked(); }
  bool singleBit() const { return io->findChild<QCheckBox*>("IOControl_DigMode")->isChecked(); }
  // Works like the user's click and toggles: the first click opens a valve, the next one closes
  // it.
  void click(int valve) { changer->valveButton(valve)->click(); }
  bool open(int valve) const { return changer->valveButton(valve)->isChecked(); }
  // A missing action counts as disabled.
  bool menuEnabled() const {
    const ActionPtr a = program->actionOf("Windows_SolChanger");
    return a && a->isEnabled();
  }

  Settings::Values saved;
  QTemporaryDir folder;
  QString devices;
  ListModel solutions;
  std::unique_ptr<CoreProgram> program;
  std::unique_ptr<QDialog> config;
  QPointer<QMenu> menu;  // the pool takes it over
  std::unique_ptr<IOControl> io;
  std::unique_ptr<SolChanger> changer;
  // Owned by config, so it is valid only until the next start() replaces the dialog.
  ListBox* perfusion = nullptr;
};

TEST_F(SolChangerTest, DeviceListNamesFilesByTheirLastSuffixWithoutRegardToCase) {
  struct Case {
    const char* name;
    QStringList files;
    QStringList listed;
  };
  const QList<Case> cases = {
      {"sorted", {"b.ddt", "A.ddt", "C.ddt"}, {"Off", "A", "b", "C"}},
      {"upper-case suffix", {"X.DDT"}, {"Off", "X"}},
      {"only the last suffix goes", {"Pump.new.ddt", "Pump.ddt"}, {"Off", "Pump", "Pump.new"}},
      {"no folder", {}, {"Off"}},
      {"other files", {"notes.txt", ".hidden.ddt"}, {"Off"}},
  };
  for (const Case& c : cases) {
    // Each case begins without the files of the one before; the "no folder" case also leaves the
    // folder away, which must give the same list as an empty one.
    QDir(devices).removeRecursively();
    if (QString(c.name) != "no folder") QDir().mkpath(devices);
    for (const QString& f : c.files) WriteDdt(devices, f, Digital(2, 0, ""));
    start();
    EXPECT_EQ(listed(), c.listed) << c.name;
  }
  // A file named "-" is a separator in the list and cannot be chosen.
  QDir(devices).removeRecursively();
  WriteDdt(devices, "-.ddt", Digital(2, 0, ""));
  WriteDdt(devices, "A.ddt", Digital(2, 0, ""));
  start();
  // "Off", the separator and "A".
  ASSERT_EQ(perfusion->count(), 3);
  EXPECT_TRUE(perfusion->itemText(1).isEmpty());
  EXPECT_FALSE(perfusion->isItemEnabled(1));
}

TEST_F(SolChangerTest, DescriptionFilesFillTheDeviceOrAreRefused) {
  // One file and the device it must give. The type counts 0 for Analog, 1 for Digital and 2 for
  // DigitalBCD; for a refused file the numbers are not looked at, only the notebook line.
  struct Case {
    const char* file;
    QString text;
    bool accepted;
    int type, valves, maxOpen, firstBit;
    QList<double> volts;
    const char* line;  // notebook line that contains this, or none
  };
  // The voltages without a usable value become 0: valve 2 in "Three" has no line and in "Slash"
  // has the text x. The bank must end by bit 15: "High" takes 8 to 15 and is accepted, "Beyond"
  // would take 9 to 16. In "IntEnd" the last bit is 2147483647 + 8 - 1 = 2147483654, more than a
  // 32-bit int holds, and the notebook must still show it correctly.
  const QList<Case> cases = {
      {"Three", Analog(3, "ValveVolts\\1=1.0\nValveVolts\\3=3.0\n"), true, 0, 3, 1, 0, {1.0, 0.0, 3.0}, nullptr},
      {"Slash", Analog(2, "ValveVolts/1=2.5\nValveVolts/2=x\n"), true, 0, 2, 1, 0, {2.5, 0.0}, nullptr},
      {"NoCount", "[Device]\nDeviceClass=Perfusion\nDeviceName=N\nControlType=Digital\n", true, 1, 0, 0, 0, {},
       nullptr},
      {"NoMax", Digital(4, 2, ""), true, 1, 4, 0, 2, {}, nullptr},
      {"High", Digital(8, 8, "MaxOpenValves=3\n"), true, 1, 8, 3, 8, {}, nullptr},
      {"Ten", Digital(10, 0, "MaxOpenValves=2\n"), true, 1, 8, 2, 0, {}, "only 8 are used"},
      {"Bcd", "[Device]\nDeviceClass=Perfusion\nDeviceName=B\nControlType=DigitalBCD\n[Outputs]\nValveCount=5\n"
              "FirstBit=3\n",
       true, 2, 5, 0, 0, {}, nullptr},
      {"Class", "[Device]\nDeviceClass=perfusion\nControlType=Analog\n", false, 0, 0, 0, 0, {}, nullptr},
      {"Beyond", Digital(8, 9, ""), false, 0, 0, 0, 0, {}, "outside the bits 0 to 15"},
      {"Negative", Digital(2, -1, ""), false, 0, 0, 0, 0, {}, "outside the bits 0 to 15"},
      {"IntEnd", Digital(8, 2147483647, ""), false, 0, 0, 0, 0, {}, "bits 2147483647 to 2147483654, outside"},
      {"FarDa", Analog(2, "", 5), false, 0, 0, 0, 0, {}, "DA-5"},
      {"StimDa", Analog(2, "", 0), false, 0, 0, 0, 0, {}, "DA-0"},
  };
  // All files are written before the start, because the list is filled from the folder then.
  for (const Case& c : cases) WriteDdt(devices, QString(c.file) + ".ddt", c.text);
  // Four channels, 0 to 3, with channel 0 taken by the stimulus: this refuses "FarDa" on channel 5
  // and "StimDa" on channel 0.
  SolChanger::links().daChannels = [] { return 4; };
  SolChanger::links().isStimDac = [](int channel) { return channel == 0; };
  start();
  for (const Case& c : cases) {
    // A refused file leaves the device of the accepted one before it.
    choose("NoMax");
    // Cleared after the known device is chosen, so that the lines counted below come from this
    // case's file alone.
    gLog.clear();
    choose(c.file);
    EXPECT_EQ(Setup::perfusionKind(), c.file) << "the choice is stored either way";
    if (c.line)
      EXPECT_TRUE(gLog.filter(c.line).size() == 1) << c.file << ": " << gLog.join('|').toStdString();
    else
      EXPECT_TRUE(gLog.isEmpty()) << c.file << ": " << gLog.join('|').toStdString();
    if (!c.accepted) {
      // Type 1 and four valves are those of "NoMax", chosen just before.
      EXPECT_EQ(changer->controlType(), 1) << c.file;
      EXPECT_EQ(changer->valveCount(), 4) << c.file;
      continue;
    }
    EXPECT_EQ(changer->controlType(), c.type) << c.file;
    EXPECT_EQ(changer->valveCount(), c.valves) << c.file;
    EXPECT_EQ(changer->firstBit(), c.firstBit) << c.file;
    EXPECT_EQ(changer->valveVolts(), c.volts) << c.file;
    // The user is offered 1 up to the file's maximum; every load starts at one open valve.
    EXPECT_EQ(changer->maxOpenedBox()->maximum(), qMax(1, c.maxOpen)) << c.file;
    EXPECT_EQ(changer->maxOpenValves(), 1) << c.file;
    // The maximum can be changed only for a digital bank and the channel only for an analog
    // device, so a BCD bank has both boxes disabled.
    EXPECT_EQ(changer->maxOpenedBox()->isEnabled(), c.type == 1) << c.file;
    EXPECT_EQ(changer->dacChannelBox()->isEnabled(), c.type == 0) << c.file;
  }
  choose("Three");
  EXPECT_EQ(changer->windowTitle(), "Perfusion Control: Bath");
  EXPECT_EQ(changer->analogOut(), 1);
  // The channel control offers the board's channels.
  EXPECT_EQ(changer->dacChannelBox()->maximum(), 3);
}

TEST_F(SolChangerTest, StoredKindChoosesTheDeviceAndOffIsNeverStored) {
  WriteDdt(devices, "Pump.ddt", Digital(4, 0, "MaxOpenValves=2\n"));
  start("Pump");
  EXPECT_EQ(perfusion->currentText(), "Pump");
  EXPECT_EQ(changer->valveCount(), 4);
  EXPECT_TRUE(menuEnabled());
  // Shown first, so that choosing "Off" has a window to hide.
  changer->show();
  choose("Off");
  EXPECT_FALSE(changer->isVisible());
  EXPECT_FALSE(menuEnabled());
  // "Off" closes the window and disables the menu entry but leaves the stored kind, so the next
  // start would choose the pump again.
  EXPECT_EQ(Setup::perfusionKind(), "Pump");

  // A stored kind whose file is gone selects "Off".
  QFile::remove(devices + "/Pump.ddt");
  start("Pump");
  EXPECT_EQ(perfusion->currentIndex(), 0);
  EXPECT_FALSE(menuEnabled());
}

TEST_F(SolChangerTest, AnalogValvesPutTheirVoltageOnTheDeviceChannel) {
  WriteDdt(devices, "Bath.ddt",
           Analog(4, "ValveVolts\\1=1\nValveVolts\\2=2\nValveVolts\\3=3\nValveVolts\\4=4\n", 2));
  start("Bath");
  click(2);
  EXPECT_DOUBLE_EQ(da(2), 2.0);
  EXPECT_EQ(changer->openValves(), QList<int>{2});
  // An analog device has one output for all its valves, so opening valve 3 closes valve 2 and
  // replaces its voltage.
  click(3);
  EXPECT_FALSE(open(2));
  EXPECT_DOUBLE_EQ(da(2), 3.0);
  EXPECT_EQ(changer->openValves(), QList<int>{3});
  // Clicking the open valve closes it and puts the file's OffVoltage, 0, on the channel.
  click(3);
  EXPECT_DOUBLE_EQ(da(2), 0.0);
  EXPECT_TRUE(changer->openValves().isEmpty());

  // Another channel: the open valve goes off on the old one first.
  click(1);
  EXPECT_DOUBLE_EQ(da(2), 1.0);
  // The old channel must be set to 0 before the new one takes over, or it would keep valve 1's
  // voltage with no valve left to switch it off.
  changer->dacChannelBox()->setValue(3);
  EXPECT_FALSE(open(1));
  EXPECT_DOUBLE_EQ(da(2), 0.0);
  click(4);
  EXPECT_DOUBLE_EQ(da(3), 4.0);
  EXPECT_DOUBLE_EQ(da(2), 0.0);

  // A channel that became the stimulus output is not driven.
  SolChanger::links().isStimDac = [](int channel) { return channel == 3; };
  gLog.clear();
  click(4);
  // Valve 4 was open, so the click would have put 0 on the channel; the 4 that stays and the
  // single notebook line show that nothing was driven.
  EXPECT_DOUBLE_EQ(da(3), 4.0);
  EXPECT_EQ(gLog.filter("DA-3").size(), 1);
}

TEST_F(SolChangerTest, DigitalValvesSwitchTheirOwnBitsWithinTheAllowedMaximum) {
  // Valve n sits on bit FirstBit + n - 1, so here valves 1 to 4 have the bits 4 to 7, and in the
  // second file valve 8 has bit 8 + 8 - 1 = 15, the highest there is.
  WriteDdt(devices, "Bank.ddt", Digital(8, 4, "MaxOpenValves=3\n"));
  WriteDdt(devices, "High.ddt", Digital(8, 8, "MaxOpenValves=3\n"));
  start("Bank");
  EXPECT_TRUE(singleBit()) << "one valve at a time after a load";
  // More than one open valve needs several bits at once, so the single-bit mode has to go off.
  changer->maxOpenedBox()->setValue(2);
  EXPECT_FALSE(singleBit());
  // The third valve exceeds the maximum of 2, so the one opened first, valve 1, closes and its bit
  // 4 goes off.
  for (int v : {1, 2, 3}) click(v);
  EXPECT_EQ(changer->openValves(), (QList<int>{2, 3}));
  EXPECT_FALSE(open(1));
  EXPECT_FALSE(bit(4));
  EXPECT_TRUE(bit(5));
  EXPECT_TRUE(bit(6));

  // Lowering the maximum closes the oldest and switches the single-bit mode on.
  changer->maxOpenedBox()->setValue(3);
  click(4);
  EXPECT_EQ(changer->openValves(), (QList<int>{2, 3, 4}));
  // From 2, 3 and 4 only the newest stays: the bits 5 and 6 go off while bit 7 remains set.
  changer->maxOpenedBox()->setValue(1);
  EXPECT_EQ(changer->openValves(), QList<int>{4});
  EXPECT_FALSE(open(2));
  EXPECT_FALSE(open(3));
  EXPECT_TRUE(singleBit());
  EXPECT_FALSE(bit(5));
  EXPECT_FALSE(bit(6));
  EXPECT_TRUE(bit(7));

  // Choosing another device closes the open valves with the old device's bits.
  choose("High");
  // Valve 4 has bit 7 in the old bank but would have bit 11 in the new one, so it must be closed
  // before the new first bit applies.
  EXPECT_FALSE(open(4));
  EXPECT_FALSE(bit(7));
  // A bank on the upper bits is switched too.
  click(8);
  EXPECT_TRUE(bit(15));
  click(8);
  EXPECT_FALSE(bit(15));

  // A file without valves may name any first bit; a valve key then switches no bit at all.
  WriteDdt(devices, "Far.ddt",
           "[Device]\nDeviceClass=Perfusion\nDeviceName=Far\nControlType=Digital\n[Outputs]\n"
           "FirstBit=2147483647\n");
  start("Far");
  // Every key is clicked: with no valves in the file, none may reach a bit computed from that
  // first bit.
  for (int v = 1; v <= SolChanger::kRows; ++v) click(v);
  for (int b = 0; b < 16; ++b) EXPECT_FALSE(bit(b)) << b;
}

TEST_F(SolChangerTest, OpeningAValveSelectsItsSolutionAsBathSolution) {
  WriteDdt(devices, "Bcd.ddt",
           "[Device]\nDeviceClass=Perfusion\nDeviceName=B\nControlType=DigitalBCD\n[Outputs]\nValveCount=3\n");
  start("Bcd");
  ListBox* bath = io->findChild<ListBox*>("IOControl_ExtSolList");
  // Row 3 is "High K"; the bath list shows the same model, so the same row number is expected
  // there.
  changer->nameBox(2)->setCurrentIndex(3);
  // Kept to compare after the click, since a BCD bank selects the solution and queues the valve
  // without touching the output word.
  const ushort word = bits()->value();
  click(2);
  EXPECT_EQ(bath->currentIndex(), 3);
  EXPECT_EQ(bits()->value(), word) << "a BCD bank drives no output";
  EXPECT_EQ(changer->openValves(), QList<int>{2});
}

TEST_F(SolChangerTest, ValvesDoNotChangeWhileAcquiring) {
  WriteDdt(devices, "Bank.ddt", Digital(4, 0, "MaxOpenValves=2\n"));
  start("Bank");
  click(1);
  program->pstate()->setAcquiring(true);
  gLog.clear();
  // Both directions are tried: valve 2 is closed and would open, valve 1 is open and would close.
  // A click toggles the button by itself, so a refusal also has to set it back.
  for (int v : {2, 1}) {
    const bool before = open(v);
    click(v);
    EXPECT_EQ(open(v), before) << "valve " << v << " shows what it does";
  }
  EXPECT_EQ(gLog.filter("Cannot change solutions while acquiring!").size(), 2);
  EXPECT_EQ(changer->openValves(), QList<int>{1});
  EXPECT_TRUE(bit(0));
  EXPECT_FALSE(bit(1));
  // Ended here, so that the windows are not taken down while the program still counts as
  // acquiring.
  program->pstate()->setAcquiring(false);
}

TEST_F(SolChangerTest, TheValveKeysActLikeClicksFromTheCoreThread) {
  WriteDdt(devices, "Bank.ddt", Digital(4, 0, "MaxOpenValves=2\n"));
  start("Bank");
  ActionPool* pool = program.get();
  // The key's value is the wanted state, true for open. It is set outside the GUI thread, and the
  // button, the bit and the queue must all have followed when the helper returns. Valve 2 of a
  // bank from bit 0 has bit 1.
  RunOffGuiThread([pool] { pool->fastUpdate("SolChanger_Sol2", true); });
  EXPECT_TRUE(open(2));
  EXPECT_TRUE(bit(1));
  EXPECT_EQ(changer->openValves(), QList<int>{2});
  RunOffGuiThread([pool] { pool->fastUpdate("SolChanger_Sol2", false); });
  EXPECT_FALSE(bit(1));
  EXPECT_TRUE(changer->openValves().isEmpty());
}

TEST_F(SolChangerTest, SettingsKeepViewAndNamesAndAlwaysTheGeometry) {
  WriteDdt(devices, "Ten.ddt", Digital(10, 0, "MaxOpenValves=2\n"));
  start("Ten");
  // Gives the rows the solutions 1, 2, 3, 4, 0, 1, 2, 3, so row 2 holds "Low Ca" and row 8 "High
  // K". The file names ten valves, but there are only eight rows, hence no ninth name in the
  // settings.
  for (int n = 1; n <= 8; ++n) changer->nameBox(n)->setCurrentIndex(n % 5);
  changer->shownSolsBox()->setValue(3);
  changer->tweakButton()->click();
  changer->move(123, 77);
  changer->writeSettings();
  QSettings s(gSettingsFile, QSettings::IniFormat);
  s.beginGroup("SolChanger");
  EXPECT_TRUE(s.value("showTweak").toBool());
  EXPECT_EQ(s.value("ShownSols").toInt(), 3);
  // The names are stored as text, not as row numbers.
  EXPECT_EQ(s.value("SolName/8").toString(), "High K");
  EXPECT_FALSE(s.contains("SolName/9"));
  // The window's geometry follows the names.
  EXPECT_TRUE(s.contains("geometry"));
  s.endGroup();

  // The restart builds a new control, so what it shows can only come from the settings file.
  start("Ten");
  EXPECT_EQ(changer->nameBox(2)->currentText(), "Low Ca");
  EXPECT_EQ(changer->shownSolsBox()->value(), 3);
  EXPECT_TRUE(changer->tweakTabs()->isVisibleTo(changer.get()));
}

TEST_F(SolChangerTest, NameBoxesFollowRemovedAndMovedRows) {
  WriteDdt(devices, "Bank.ddt", Digital(3, 0, ""));
  start("Bank");
  // Adds row 5, the place where the first case expects the moved solution.
  solutions.appendRow(new QStandardItem("Sixth"));
  // dropped tells a move from a deletion, and dropRow is where the row was dropped. shown and
  // other are the rows selected in the first two boxes before the call, after and otherAfter those
  // expected afterwards.
  struct Case {
    bool dropped;
    int dropRow, removed, shown, other;
    int after, otherAfter;
  };
  // A moved row is followed to where it goes; a deleted one falls back to "No Solution".
  const Case cases[] = {{true, 4, 1, 1, 2, 5, 2}, {true, 0, 3, 3, 1, 0, 1}, {false, -1, 2, 2, 4, 0, 4}};
  for (const Case& c : cases) {
    changer->nameBox(1)->setCurrentIndex(c.shown);
    changer->nameBox(2)->setCurrentIndex(c.other);
    // The test sets what a drop would have left in the model.
    solutions.dropped = c.dropped;
    solutions.dropRow = c.dropRow;
    // The slot is called directly and no row really goes, so the expected numbers count the rows
    // still in place: row 1 dropped at 4 is followed to 5, row 3 dropped at 0 is found at 0, and
    // the deleted row 2 gives 0.
    changer->updateDelSolName(QModelIndex(), c.removed, c.removed);
    EXPECT_EQ(changer->nameBox(1)->currentIndex(), c.after) << c.removed;
    EXPECT_EQ(changer->nameBox(2)->currentIndex(), c.otherAfter) << c.removed;
  }
  // Without this, the removals below could be taken for moves.
  solutions.dropped = false;
  // Rows below the top level do not count.
  changer->nameBox(1)->setCurrentIndex(2);
  // A valid parent means that a chemical's row goes, so the box that shows solution 2 must keep
  // it.
  changer->updateDelSolName(solutions.index(0, 0), 2, 2);
  EXPECT_EQ(changer->nameBox(1)->currentIndex(), 2);
  // The program's road: a deleted row of the model.
  changer->nameBox(3)->setCurrentIndex(4);
  QObject::connect(&solutions, &QAbstractItemModel::rowsAboutToBeRemoved, changer.get(), &SolChanger::updateDelSolName);
  // The model announces the removal while row 4 still exists, so the box can be reset before its
  // entry disappears.
  solutions.removeRow(4);
  EXPECT_EQ(changer->nameBox(3)->currentIndex(), 0);
}

TEST_F(SolChangerTest, ViewsShowRowsCompactAndRotated) {
  WriteDdt(devices, "Bank.ddt", Digital(8, 0, ""));
  WriteDdt(devices, "One.ddt", Digital(1, 0, ""));
  start("Bank");
  QWidget* w = changer.get();
  // Shows three of the eight valves; the grid positions below are those of the third, the last one
  // visible.
  changer->shownSolsBox()->setValue(3);
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(changer->valveButton(n)->isVisibleTo(w), n <= 3) << n;
    EXPECT_EQ(changer->nameBox(n)->isVisibleTo(w), n <= 3) << n;
  }
  changer->tweakButton()->click();
  ASSERT_TRUE(changer->tweakTabs()->isVisibleTo(w));
  changer->resizeButton()->click();
  EXPECT_FALSE(changer->tweakTabs()->isVisibleTo(w)) << "the compact view closes the tweak tabs";
  EXPECT_FALSE(changer->tweakButton()->isVisibleTo(w));
  EXPECT_TRUE(changer->rotateButton()->isVisibleTo(w));
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(changer->nameBox(n)->isVisibleTo(w)) << n;

  // Gives the button's place as x = column and y = row. The two spans are filled in only because
  // the layout call asks for them.
  auto cell = [this](int n) {
    int row, column, rs, cs;
    changer->valveGrid()->getItemPosition(changer->valveGrid()->indexOf(changer->valveButton(n)), &row, &column,
                                          &rs, &cs);
    return QPoint(column, row);
  };
  // Rotated, the valves lie side by side, so valve 3 is at column 2, row 0; the next click puts
  // them back below each other at column 0, row 2.
  changer->rotateButton()->click();
  EXPECT_EQ(cell(3), QPoint(2, 0));
  changer->rotateButton()->click();
  EXPECT_EQ(cell(3), QPoint(0, 2));
  // Rotated once more, so that the return to the normal view has a rotation to undo.
  changer->rotateButton()->click();
  changer->resizeButton()->click();
  EXPECT_FALSE(changer->isRotated()) << "the normal view has the column";
  EXPECT_EQ(cell(3), QPoint(0, 2));
  EXPECT_TRUE(changer->nameBox(3)->isVisibleTo(w));

  choose("One");
  changer->resizeButton()->click();
  EXPECT_FALSE(changer->rotateButton()->isVisibleTo(w)) << "one row has nothing to rotate";
}

}  // namespace
}  // namespace solchanger_test
