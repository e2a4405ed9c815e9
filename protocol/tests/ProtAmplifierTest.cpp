// The amplifier, test-pulse, solution, DA and digital-output steps: their lines both ways,
// their panels, and their runs against a pool that records every control push and a stand-in
// amplifier layer behind the step's link table.
#include "cmake/QtTestWait.h"
#include "acquisition/AmplLink.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "acquisition/SimBoardDriver.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "protocol/ProtAmplifier.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtSetDac.h"
#include "protocol/ProtValueEvents.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"

#include <QtCore/QBuffer>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

struct Push {
  QByteArray key;
  QVariant value;
};
QList<Push> gPushes;
QList<QByteArray> gCalls;

// A stand-in amplifier layer: its state and the calls it received.
struct FakeAmplifier {
  int current = 0;
  int mode = 3;
  double ccScale = 2e-9;
  double holding = 0;
  double range = 1;  // the holding control's range, +/-
  bool ccAmplifier2 = false;
};
FakeAmplifier gAmp;

class CellSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    gPushes.clear();
    gCalls.clear();
    gAmp = FakeAmplifier();
    saved = Settings::values();
    savedLink = ProtAmplifierLinks();
    Settings::values().amplBoards = 2;
    Settings::values().showSol = 0;
    ProtAmplifierLink& l = ProtAmplifierLinks();
    l.push = [](ActionPool*, const QByteArray& key, const QVariant& value) { gPushes << Push{key, value}; };
    l.currentAmplifier = [] { return gAmp.current; };
    l.recordingMode = [] { return gAmp.mode; };
    l.setRecordingMode = [](int m) {
      gAmp.mode = m;
      gCalls << "mode";
    };
    l.currentClampScale = [] { return gAmp.ccScale; };
    l.changeHolding = [](double v) { gAmp.holding = std::max(-gAmp.range, std::min(gAmp.range, v)); gCalls << "holding"; };
    l.autoCFast = [] { gCalls << "CFast"; };
    l.autoCSlow = [] { gCalls << "CSlow"; };
    l.autoRsComp = [] { gCalls << "RsComp"; };
    l.amplifierInCurrentClamp = [](int n) { return n == 2 && gAmp.ccAmplifier2; };
    l.indexOfSolution = [](int number) { return number == 7 ? 3 : 0; };
    QByteArray table = ";FUNCTIONS, v3  test\n      TestPulse_PulseMode\n      TestPulse_ViewCheck1\n"
                       "      TestPulse_ViewCheck2\n      IOControl_SolAmpl\n";
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(actions.readFunctions(buffer));
    testPulse.setObjectName(QStringLiteral("TestPulse"));
    auto* modes = new ListBox(&testPulse);
    modes->setObjectName(QStringLiteral("TestPulse_PulseMode"));
    modes->addItems({QStringLiteral("Double"), QStringLiteral("Single"), QStringLiteral("Ramp")});
    view1 = new QCheckBox(&testPulse);
    view1->setObjectName(QStringLiteral("TestPulse_ViewCheck1"));
    view2 = new QCheckBox(&testPulse);
    view2->setObjectName(QStringLiteral("TestPulse_ViewCheck2"));
    actions.registerDialog(&testPulse);
    editor.reset(new ProtEditor(&actions));
    editor->initParameterPanels();
  }
  void TearDown() override {
    editor.reset();
    Settings::values() = saved;
    ProtAmplifierLinks() = savedLink;
  }
  template <class T = ProtEvent>
  std::unique_ptr<T> make(const QByteArray& line) {
    ProtEvent* e = editor->eventFromLine(line);
    EXPECT_NE(dynamic_cast<T*>(e), nullptr) << line.constData();
    return std::unique_ptr<T>(static_cast<T*>(e));
  }
  // Amplifier n's trace shows its test pulse.
  void checkView(int n) {
    const QByteArray key = "TestPulse_ViewCheck" + QByteArray::number(n);
    actions.setCheckable(key, true);
    actions.actionOf(key)->syncCheck(true);
  }
  QList<QByteArray> pushedKeys() const {
    QList<QByteArray> keys;
    for (const Push& p : gPushes) keys << p.key;
    return keys;
  }

  Settings::Values saved;
  ProtAmplifierLink savedLink;
  ActionPool actions;
  QDialog testPulse;
  QCheckBox* view1 = nullptr;
  QCheckBox* view2 = nullptr;
  std::unique_ptr<ProtEditor> editor;
};

}  // namespace

// ---------------------------------------------------------------- lines

TEST_F(CellSteps, LinesReadAndWriteBack) {
  const struct {
    const char* line;
    const char* rendered;
  } cases[] = {
      {"Amplifier: AutoFilter", "Amplifier: AutoFilter=On"},
      {"Amplifier: CClamp, C-fast, Rs-Comp", "Amplifier: CClamp"},
      {"Amplifier: Tune: C-fast", "Amplifier: Tune"},
      {"Amplifier: InOut, WholeCell", "Amplifier: InOut"},
      {"Amplifier: Tune, Ampl-2, AutoFilter=On, C-fast, C-slow, Rs-Comp, WholeCell, Vh= -70.0 mV",
       "Amplifier: Tune, Ampl-2, AutoFilter=On, C-fast, C-slow, Rs-Comp, WholeCell, Vh= -70.0 mV"},
      {"Amplifier: Ih= 100 pI", "Amplifier: Ih= 100 pI"},
      {"Amplifier: Vh=abc", "Amplifier:"},
      {"Amplifier: Ampl-x", "Amplifier:"},
      {"Amplifier Tune", "Amplifier:"},
      {"#Amplifier: OnCell", "#Amplifier: OnCell"},
      {"SetDAC: 0.5 V", "SetDAC: DA-3 = 500.0 mV"},
      {"SetDAC: DA-1 = 2 mA", "SetDAC: DA-1 = 0.000V"},
      {"SetDAC: DA-1 = 5", "SetDAC: DA-1 = 0.000V"},
      {"SetDAC: DA-12 = 1 V", "SetDAC: DA-12 = 1.000V"},
      {"SetOneDig: Dig-3 HIGH", "SetOneDig: Dig-3 low"},
      {"SetOneDig: high", "SetOneDig: Dig-0 high"},
      {"SetAllDig: 101", "SetAllDig: 0000000000000000"},
      {"SetAllDig: 1000000000000000", "SetAllDig: 1000000000000000"},
      {"SolChanger: 4", "SolChanger: Valve=4"},
      {"SolChanger: Valve=9", "SolChanger: Valve=off"},
      {"SolChanger: Valve=x", "SolChanger: Valve=off"},
      {"Solutions: ExtIndex=1, , IntIndex=3", "Solutions: ExtIndex=1"},
      {"Solutions: Int=7", "Solutions: IntIndex=2"},
      {"Solutions: Int=8", "Solutions:"},
      {"TestPulseProps: Duration=5ms, PulseOn", "TestPulseProps: Duration=5.00ms"},
      {"TestPulseProps: Amplitude2=50pA", "TestPulseProps: Amplitude2=50.0pA"},
      {"TestPulseProps: PulseOn2, Double, Duration=5.00ms, Amplitude1=10.0mV",
       "TestPulseProps: PulseOn2, Double, Duration=5.00ms, Amplitude1=10.0mV"},
      {"TestPulseProps: Duration=xs", "TestPulseProps: Duration=5.00ms"},
      {"TestPulseProps: Amplitude0=zzV", "TestPulseProps: Amplitude0=10.0mV"},
      {"TestPulse foo", "TestPulse"},
  };
  for (const auto& c : cases) {
    auto e = make(c.line);
    EXPECT_EQ(e->text(), QByteArray(c.rendered)) << c.line;
  }
}

TEST_F(CellSteps, LinesStoreWhatTheyMean) {
  auto cc = make("Amplifier: CClamp, C-fast, Rs-Comp");
  EXPECT_TRUE(cc->param("amplifierCFast").toBool());
  EXPECT_TRUE(cc->param("amplifierRsComp").toBool());
  auto filter = make("Amplifier: AutoFilter");
  EXPECT_FALSE(filter->hasParam("amplifierAutoFilter"));
  auto tune = make("Amplifier: Tune: C-fast");
  EXPECT_TRUE(tune->param("amplifierAllowTuning").toBool());
  EXPECT_FALSE(tune->param("amplifierCFast").toBool());
  // A holding current without a mode word stays a current, and the mode is not set.
  auto ih = make("Amplifier: Ih= 100 pI");
  EXPECT_EQ(ih->param("amplifierModeSelection").toInt(), 4);
  EXPECT_FALSE(ih->param("amplifierSetRecMode").toBool());
  EXPECT_DOUBLE_EQ(ih->param("amplifierVMemb").toDouble(), 1e-10);
  EXPECT_FALSE(make("Amplifier: Vh=abc")->param("amplifierSetVMemb").toBool());
  EXPECT_EQ(make("Amplifier: Ampl-x")->param("amplifierSetBoard").toInt(), 0);
  EXPECT_EQ(make("SetAllDig: 1000000000000000")->param("setAllDigWord").toUInt(), 32768u);
  auto pulse = make("TestPulseProps: Amplitude2=50pA");
  EXPECT_EQ(pulse->param("TestPulseAmplitudeUnit").toByteArray(), QByteArray("A"));
  EXPECT_DOUBLE_EQ(pulse->param("TestPulseAmplitude").toDouble(), 5e-11);
  // A shape that the pulse-mode list lacks is not taken as row -1; the reading goes on.
  testPulse.findChild<ListBox*>(QStringLiteral("TestPulse_PulseMode"))->removeItem(2);
  auto ramp = make("TestPulseProps: Ramp, Duration=1s");
  EXPECT_EQ(ramp->param("TestPulseShape").toInt(), 0);
  EXPECT_FALSE(ramp->param("TestPulseShapeCheck").toBool());
  EXPECT_EQ(ramp->text(), QByteArray("TestPulseProps: Duration=1.00s"));
  // A solution number that the pool lacks is not recorded, and the load says so.
  editor->loadErrors.clear();
  auto missing = make("Solutions: Int=8");
  EXPECT_FALSE(missing->param("solutionSetInt").toBool());
  EXPECT_EQ(editor->loadErrors.size(), 1);
}

// ---------------------------------------------------------------- panels

TEST_F(CellSteps, AmplifierPanelFollowsTheMode) {
  ProtocolForm* ui = editor->form();
  auto e = make("Amplifier: CClamp, Ih= 100 pI");
  e->openPanel();
  EXPECT_EQ(ui->amplifierSetVMemb->text(), QStringLiteral("I-membrane"));
  EXPECT_EQ(ui->amplifierVMemb->suffix(), QStringLiteral("I"));
  EXPECT_FALSE(ui->amplifierCFast->isEnabled());
  EXPECT_FALSE(ui->amplifierCSlow->isEnabled());
  EXPECT_FALSE(ui->amplifierRsComp->isEnabled());
  ui->amplifierModeSelection->setCurrentIndex(3);
  EXPECT_EQ(ui->amplifierSetVMemb->text(), QStringLiteral("V-membrane"));
  EXPECT_TRUE(ui->amplifierCFast->isEnabled());
  EXPECT_EQ(e->text(), QByteArray("Amplifier: WholeCell, Vh= 100 pV"));
  e->unbindPanel();
}

TEST_F(CellSteps, DigitalWordPanelKeepsStripAndBoxInStep) {
  ProtocolForm* ui = editor->form();
  auto e = make("SetAllDig: 0000000000000101");
  e->openPanel();
  EXPECT_EQ(ui->setAllDigMulticheck->value(), 5);
  EXPECT_EQ(int(ui->setAllDigWord->value()), 5);
  ui->setAllDigOnes->click();
  EXPECT_EQ(e->param("setAllDigWord").toUInt(), 65535u);
  EXPECT_EQ(e->text(), QByteArray("SetAllDig: 1111111111111111"));
  EXPECT_EQ(int(ui->setAllDigWord->value()), 65535);
  ui->setAllDigClear->click();
  EXPECT_EQ(e->param("setAllDigWord").toUInt(), 0u);
  ui->setAllDigWord->setValue(9);
  EXPECT_EQ(ui->setAllDigMulticheck->value(), 9);
  EXPECT_EQ(e->text(), QByteArray("SetAllDig: 0000000000001001"));
  e->unbindPanel();
}

TEST_F(CellSteps, TestPulseAmplitudeUnitFollowsTheAmplifier) {
  ProtocolForm* ui = editor->form();
  auto e = make("TestPulseProps: Amplitude2=50pA");
  e->openPanel();
  EXPECT_EQ(ui->TestPulseAmplitude->suffix(), QStringLiteral("A"));
  EXPECT_DOUBLE_EQ(ui->TestPulseAmplitude->singleStep(), 1e-12);
  ui->TestPulseAmplitudeAmplifier->setCurrentIndex(1);
  EXPECT_EQ(e->param("TestPulseAmplitudeUnit").toByteArray(), QByteArray("V"));
  EXPECT_TRUE(e->text().endsWith("V")) << e->text().constData();
  gAmp.ccAmplifier2 = true;
  ui->TestPulseAmplitudeAmplifier->setCurrentIndex(2);
  EXPECT_EQ(ui->TestPulseAmplitude->suffix(), QStringLiteral("A"));
  EXPECT_TRUE(e->text().endsWith("A")) << e->text().constData();
  e->unbindPanel();
}

// ---------------------------------------------------------------- runs

TEST_F(CellSteps, AmplifierRun) {
  PState state(nullptr, "test");
  state.setAmplKind(0);
  // Current clamp is never entered; the same amplifier is not selected again.
  gAmp.current = 1;
  auto e = make("Amplifier: Ampl-2, CClamp");
  EXPECT_TRUE(e->execute());
  EXPECT_EQ(gAmp.mode, 3);
  EXPECT_TRUE(gPushes.isEmpty());
  e = make("Amplifier: Ampl-1, OnCell, C-fast, C-slow, Rs-Comp, AutoFilter=Off");
  EXPECT_TRUE(e->execute());
  EXPECT_EQ(gAmp.mode, 1);
  EXPECT_EQ(pushedKeys(), (QList<QByteArray>{"Amplifier_Ampl1", "Amplifier_AutoFilter"}));
  EXPECT_FALSE(gPushes.last().value.toBool());
  EXPECT_EQ(gCalls, (QList<QByteArray>{"mode", "CFast", "CSlow", "RsComp"}));
  // In current clamp the holding is scaled by the unit scale over 1e-9, then clamped.
  gAmp.mode = 4;
  gAmp.range = 1;
  auto hold = make("Amplifier: CClamp, Ih= 50.0 mI");
  hold->execute();
  EXPECT_DOUBLE_EQ(gAmp.holding, 0.1);
  gAmp.ccScale = 1e-6;
  hold->execute();
  EXPECT_DOUBLE_EQ(gAmp.holding, 1.0);
  // A holding potential is not applied as a current, nor a current as a potential.
  gCalls.clear();
  make("Amplifier: Vh= -70.0 mV")->execute();
  gAmp.mode = 3;
  make("Amplifier: Ih= 100 pI")->execute();
  EXPECT_TRUE(gCalls.isEmpty());
  EXPECT_DOUBLE_EQ(gAmp.holding, 1.0);
  // A two-electrode amplifier gets only the holding and the auto filter.
  state.setAmplKind(3);
  gAmp.mode = 3;
  gPushes.clear();
  gCalls.clear();
  auto two = make("Amplifier: Ampl-1, AutoFilter=On, C-fast, InOut, Vh= 10.0 mV");
  EXPECT_TRUE(two->execute());
  EXPECT_EQ(gCalls, (QList<QByteArray>{"holding"}));
  EXPECT_EQ(pushedKeys(), (QList<QByteArray>{"Amplifier_AutoFilter"}));
  EXPECT_EQ(gAmp.mode, 3);
  two->setSkip(true);
  EXPECT_FALSE(two->execute());
}

TEST_F(CellSteps, TestPulseRun) {
  int requests = 0;
  QObject::connect(editor.get(), &ProtEditor::sigTestPulseEvent, [&] { ++requests; });
  EXPECT_TRUE(make("TestPulse")->execute());
  EXPECT_EQ(requests, 1);

  // Switching off the last amplifier with a pulse does nothing; the rest still applies.
  checkView(2);
  auto off = make("TestPulseProps: PulseOff2, Ramp, Duration=2.00ms, Amplitude0=20.0mV");
  EXPECT_TRUE(off->execute());
  EXPECT_EQ(pushedKeys(),
            (QList<QByteArray>{"TestPulse_PulseMode", "TestPulse_PulseDur", "TestPulse_Amplitude1"}));
  EXPECT_EQ(gPushes.at(0).value.toInt(), 2);
  EXPECT_DOUBLE_EQ(gPushes.at(1).value.toDouble(), 0.002);
  checkView(1);
  gPushes.clear();
  EXPECT_TRUE(make("TestPulseProps: PulseOff2")->execute());
  EXPECT_EQ(pushedKeys(), (QList<QByteArray>{"TestPulse_ViewCheck2"}));
  // The pulse as a whole, and the restore flag cleared.
  gPushes.clear();
  editor->setRestoreTestPulse(true);
  EXPECT_TRUE(make("TestPulseProps: PulseOn")->execute());
  EXPECT_EQ(pushedKeys(), (QList<QByteArray>{"TestPulse_PulseOn"}));
  EXPECT_FALSE(editor->restoreTestPulse);
}

TEST_F(CellSteps, TestPulsePropsRefusesWithoutTheViewChecks) {
  Settings::values().amplBoards = 3;  // "TestPulse_ViewCheck3" is not registered
  gPushes.clear();
  EXPECT_FALSE(make("TestPulseProps: PulseOff2, Duration=2.00ms")->execute());
  EXPECT_TRUE(gPushes.isEmpty());
}

TEST_F(CellSteps, SolutionRuns) {
  QList<int> intRequests, extRequests;
  QObject::connect(editor.get(), &ProtEditor::sigIntSolEvent, [&](int i) { intRequests << i; });
  QObject::connect(editor.get(), &ProtEditor::sigExtSolEvent, [&](int i) { extRequests << i; });
  auto s = make("Solutions: IntIndex=2, ExtIndex=5");
  EXPECT_TRUE(s->execute());
  EXPECT_EQ(intRequests, QList<int>{2});
  EXPECT_EQ(extRequests, QList<int>{5});
  // Per amplifier: the amplifier goes first to the I/O control.
  Settings::values().showSol = 2;
  EXPECT_TRUE(s->execute());
  EXPECT_EQ(pushedKeys(), QList<QByteArray>{"IOControl_SolAmpl"});
  {
    PState state(nullptr, "test");
    state.setAcquiring(true);
    EXPECT_FALSE(s->execute());
  }
  // "Ampl=0" names no amplifier: nothing is pushed or requested.
  gPushes.clear();
  intRequests.clear();
  auto none = make("Solutions: IntIndex=2, Ampl=0");
  EXPECT_EQ(none->param("solutionAmplIndex").toInt(), -1);
  EXPECT_FALSE(none->execute());
  EXPECT_TRUE(gPushes.isEmpty());
  EXPECT_TRUE(intRequests.isEmpty());

  gPushes.clear();
  EXPECT_TRUE(make("SolChanger: Valve=off")->execute());
  ASSERT_EQ(gPushes.size(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(gPushes.at(i).key, "SolChanger_Sol" + QByteArray::number(i + 1));
    EXPECT_FALSE(gPushes.at(i).value.toBool());
  }
  gPushes.clear();
  EXPECT_TRUE(make("SolChanger: 3")->execute());
  EXPECT_EQ(pushedKeys(), QList<QByteArray>{"SolChanger_Sol3"});
  EXPECT_TRUE(gPushes.first().value.toBool());
  gPushes.clear();
  auto nine = make("SolChanger: 1");
  nine->setParam("solutionIndex", 9);
  EXPECT_TRUE(nine->execute());
  EXPECT_TRUE(gPushes.isEmpty());
}

TEST_F(CellSteps, SolutionsRefusesWithoutTheAmplifierControl) {
  ActionPool bare;
  ProtEditor other(&bare);
  Settings::values().showSol = 2;
  std::unique_ptr<ProtEvent> s(other.eventFromLine("Solutions: IntIndex=1"));
  int requests = 0;
  QObject::connect(&other, &ProtEditor::sigIntSolEvent, [&] { ++requests; });
  EXPECT_FALSE(s->execute());
  EXPECT_EQ(requests, 0);
}

// The output steps on the simulated board: the DA value goes through the channel's scaling
// (factor or equation; a failed equation gives 0 V and spoils no later step), the digital
// line keeps the other lines, and channel texts that do not read are refused.
TEST_F(CellSteps, OutputStepsReachTheBoardThroughTheChannelScaling) {
  SimBoardDriver sim;
  BoardSeam::Install(&sim);
  Boards::InitModule();
  Boards::Reset();
  AmplLink::ResetVars();
  AmplLink::vars().outputsEnabled = true;
  AmplLink::vars().maxDigitalOutBit = 15;
  IOPorts::InitModule();
  IOPorts::ResetModule();
  IOPorts::ApplyDigitalFormats();
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));

  const struct {
    uint8_t mode;
    double factor;
    const char* equation;
    double volts;
  } cases[] = {{0, 2.0, "", 0.1}, {0, -1.0, "", -0.05}, {2, 1.0, "AMPL*3", 0.15},
               {2, 1.0, "AMPL*(", 0.0}, {2, 1.0, "AMPL+1", 1.05}};
  auto dac = make("SetDAC: DA-3 = 50.0 mV");
  for (const auto& c : cases) {
    Settings::DacTheoRec& d = Settings::values().dacTheo[3];
    d.DacMode = c.mode;
    d.Factor = c.factor;
    std::snprintf(d.TextBuffer, sizeof d.TextBuffer, "%s", c.equation);
    EXPECT_TRUE(dac->execute()) << c.equation;
    EXPECT_EQ(sim.daLevel(3), int16_t(std::lround(c.volts * 3200.0))) << c.mode << c.equation;
    EXPECT_DOUBLE_EQ(AmplLink::vars().daValue[3], c.volts) << c.mode << c.equation;
  }
  dac->setParam("setDAC", QByteArray("DA-x"));
  EXPECT_FALSE(dac->execute());

  Boards::SetDigital(0x0100);
  auto dig = make("SetOneDig: Dig-0 high");
  EXPECT_TRUE(dig->execute());
  EXPECT_EQ(Boards::DigitalOutWord(), 0x0101);
  for (const char* bad : {"Dig-?", "Dig--2"}) {
    dig->setParam("setDigOutput", QByteArray(bad));
    EXPECT_FALSE(dig->execute()) << bad;
  }
  EXPECT_EQ(Boards::DigitalOutWord(), 0x0101);
  EXPECT_TRUE(make("SetAllDig: 0000000000000110")->execute());
  EXPECT_EQ(Boards::DigitalOutWord(), 0x0006);
  EXPECT_FALSE(make("#SetAllDig: 0000000000000001")->execute());
  EXPECT_EQ(Boards::DigitalOutWord(), 0x0006);

  Boards::Close();
  BoardSeam::Install(nullptr);
  Boards::Reset();
  IOPorts::ResetModule();
  AmplLink::ResetVars();
}

TEST_F(CellSteps, ShowDialogAsksOnlyForAvailableWindows) {
  QDialog lockIn;
  lockIn.setObjectName(QStringLiteral("LockIn"));
  actions.registerDialog(&lockIn);
  auto e = make<ProtShowDialog>("ShowDialog: LockIn, Show");
  int asked = 0;
  QObject::connect(e.get(), &ProtShowDialog::sigShowDialog, e.get(), [&] { ++asked; }, Qt::DirectConnection);
  auto runOnCore = [&] {
    bool result = true;
    QThread* core = QThread::create([&] { result = e->execute(); });
    core->start();
    QG_TRY_VERIFY(core->isFinished(), 10000);
    delete core;
    EXPECT_FALSE(result);
  };
  Settings::values().lockInOn = false;
  runOnCore();
  EXPECT_EQ(asked, 0);
  Settings::values().lockInOn = true;
  runOnCore();
  EXPECT_EQ(asked, 1);
  QG_TRY_VERIFY(lockIn.isVisible(), 10000);
  // Hide closes the open window on the GUI thread.
  e->setParam("showDialogShow", false);
  runOnCore();
  QG_TRY_VERIFY(!lockIn.isVisible(), 10000);
}
