// The resistance of a completed sweep of a series, measured by the test-pulse window through
// the series acquisition's hook, on the simulated board: DA 0 loops back to AD 0 (the current
// input), so the "cell" is a resistor of 1 / (stimulus gain x current gain).
#include "acquisition/tests/SeriesTestKit.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/CoreMain.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/windows/TestPulse.h"
#include "app/Action.h"
#include "app/CoreProgram.h"
#include "settings/Setup.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

using namespace SeriesTest;

namespace {

QString gTestPulseSeriesSettingsFile;
QString TestPulseSeriesSettingsFile() { return gTestPulseSeriesSettingsFile; }

// The stimulus DA codes per stimulus unit (2 V at the DA per command volt) and the current
// monitor's amperes per volt at the AD.
constexpr double kStimCodes = 2 * 3200.0;
constexpr double kAmperesPerVolt = 1e-9;
constexpr double kOhms = 1 / (2 * kAmperesPerVolt);  // 500 MOhm

class TestPulseSeries : public SeriesFixture {
 protected:
  void SetUp() override {
    BoardSeam::Install(&sim);
    SeriesFixture::SetUp();
    ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    m_layer = legacy::Amplifier::CurrentHooks();
    m_init = AmplInit::CurrentHooks();
    m_panel = AmplPanelLinks::Get();
    m_monitor = AmplMonitor::procs();
    m_channels = AmplChannels::procs();
    m_core = CoreMain::links();
    PState::SetAmplKind(legacy::Amplifier::OtherAmplifier);
    legacy::Amplifier::SetRecordingMode(legacy::Amplifier::WholeCell);
    Settings::values().gLeak.Value = 0;
    Settings::values().sealResistance.Value = 0;
    StimLinks::procs().stimScaleOf = [](int, double& scale, double& offset) {
      scale = kStimCodes;
      offset = 0;
      return true;
    };
    gTestPulseSeriesSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
    CoreDialog::setSettingsFileOf(&TestPulseSeriesSettingsFile);
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
    window.reset(new TestPulse(program.get()));
    program->registerDialog(window.get());
    readouts.reset(new QWidget());
    readouts->setObjectName(QStringLiteral("Amplifier"));
    auto* r = new QLabel(readouts.get());
    r->setObjectName(QStringLiteral("Amplifier_Rmemb1"));
    program->registerDialog(readouts.get());
    program->primePool(true);
    TestPulse::links() = TestPulse::Links();
    TestPulse::InstallHooks();
    SeriesSetup::links().channelGainFactor = [](int) { return kAmperesPerVolt; };
  }
  void TearDown() override {
    // The amplifier kind outlives the program state: the next fixture expects the KORV 4
    // family's 0, not the kind set above.
    PState::SetAmplKind(0);
    window.reset();
    readouts.reset();
    program.reset();
    CoreDialog::setSettingsFileOf(nullptr);
    TestPulse::links() = TestPulse::Links();
    legacy::Amplifier::SetHooks(m_layer);
    AmplInit::SetHooks(m_init);
    AmplPanelLinks::Get() = m_panel;
    AmplMonitor::procs() = m_monitor;
    AmplChannels::procs() = m_channels;
    CoreMain::links() = m_core;
    SeriesFixture::TearDown();
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
  }
  // Channel 1: a scaled stimulus on DA 0 with segments of the given levels (30 intervals each),
  // recorded on AD 0.
  TreeNode stepChannel(std::initializer_list<double> levels) {
    TreeNode ch = addChannel(0);
    ChannelRec* c = chanRec(ch);
    c->flags = ChannelFlag::StimScale;
    c->adMode = AnalogInput;
    c->adChannel = 0;
    c->write = true;
    std::memcpy(c->adUnit, "A", 2);
    for (double level : levels) addSegment(ch, Constant, level, 30);
    return ch;
  }
  // One sweep as the protocol runs it while the test pulse's series bit is set (true), or as
  // any other series (false).
  bool sweep(bool testPulse) {
    if (!SeriesSetup::StartSweep("", 0, seq, true, 1, 1, false, testPulse)) return false;
    const double deadline = DateTime::Now() + 20;
    for (;;) {
      double now = 0;
      bool busy = false;
      if (!SeriesSetup::PollSweep(now, busy, true, false)) return false;
      if (!busy) return true;
      if (DateTime::Now() > deadline) return false;
      QThread::usleep(200);
    }
  }
  QByteArray readout() {
    Action* a = program->actionOf("Amplifier_Rmemb1").data();
    return a ? a->value().toByteArray() : QByteArray();
  }
  static double MegaOhms(QByteArray text) {
    if (!text.endsWith(" M\xce\xa9")) return -1;
    text.chop(4);
    return text.toDouble();
  }

  SimBoardDriver sim;
  std::unique_ptr<CoreProgram> program;
  std::unique_ptr<TestPulse> window;
  std::unique_ptr<QWidget> readouts;
  legacy::Amplifier::Hooks m_layer{};
  AmplInit::Hooks m_init{};
  AmplPanelLinks::Table m_panel{};
  AmplMonitor::Procs m_monitor;
  AmplChannels::Procs m_channels;
  CoreMain::Links m_core;
};

// The step out of the channel's zero segment (or the first) is measured, whichever way it goes.
TEST_F(TestPulseSeries, ResistanceOfTheStepAfterTheZeroSegment) {
  struct Case {
    int32_t zeroSegment;
    double levels[3];
    double megaOhms;  // -1: nothing measured
  };
  const Case cases[] = {
      {0, {0, 0.05, 0}, kOhms / 1e6},
      {1, {-0.02, 0.08, 0}, kOhms / 1e6},
      {2, {0, 0.06, -0.04}, kOhms / 1e6},
      {3, {0, 0.05, 0}, -1},     // no segment after the zero segment
      {1, {0.05, 0.05, 0}, -1},  // no step
  };
  TreeNode ch = stepChannel({0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zeroSegment);
    chanRec(ch)->zeroSegment = c.zeroSegment;
    for (int k = 0; k < 3; ++k) segRec(Tree::childNode(ch, k + 1))->voltage = c.levels[k];
    program->syncValue("Amplifier_Rmemb1", QByteArray("---"));
    Settings::values().sealResistance.Value = 0;
    ASSERT_TRUE(sweep(true)) << why();
    TreeNode last = Tree::lastChild(lastSeries());
    ASSERT_TRUE(last);
    const Puls::TraceRec* r = Puls::trace(Tree::firstChild(last));
    ASSERT_EQ(r->DataPoints, 90);
    QCoreApplication::processEvents();
    if (c.megaOhms < 0) {
      EXPECT_EQ(readout(), QByteArray("---"));
      EXPECT_EQ(Setup::sealResistanceParam().Value, 0.0);
      continue;
    }
    EXPECT_NEAR(MegaOhms(readout()), c.megaOhms, c.megaOhms * 0.01) << readout().constData();
    EXPECT_NEAR(Setup::sealResistanceParam().Value, kOhms, kOhms * 0.01);
    EXPECT_NEAR(AmplChannels::SealResistance(0), kOhms, kOhms * 0.01);
  }
}

// Only a trace of the current input whose stimulus is the amplifier's scaled output counts.
TEST_F(TestPulseSeries, OnlyTheScaledStimulusOfTheCurrentInput) {
  TreeNode plain = stepChannel({0, 0.05, 0});
  chanRec(plain)->flags = 0;
  ASSERT_TRUE(sweep(true)) << why();
  QCoreApplication::processEvents();
  EXPECT_EQ(Setup::sealResistanceParam().Value, 0.0);
  EXPECT_NE(MegaOhms(readout()), kOhms / 1e6);

  chanRec(plain)->flags = ChannelFlag::StimScale;
  Settings::values().currentIn = 1;
  ASSERT_TRUE(sweep(true)) << why();
  EXPECT_EQ(Setup::sealResistanceParam().Value, 0.0);

  Settings::values().currentIn = 0;
  ASSERT_TRUE(sweep(true)) << why();
  EXPECT_NEAR(Setup::sealResistanceParam().Value, kOhms, kOhms * 0.01);
}

TEST_F(TestPulseSeries, OnlyTheTestPulsesSeriesWithAWindow) {
  stepChannel({0, 0.05, 0});
  ASSERT_TRUE(sweep(false)) << why();
  EXPECT_EQ(Setup::sealResistanceParam().Value, 0.0);
  window.reset();
  ASSERT_TRUE(sweep(true)) << why();
  EXPECT_EQ(Setup::sealResistanceParam().Value, 0.0);
}

}  // namespace
