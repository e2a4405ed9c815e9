// The test-pulse window on the simulated board with the simulated KORV 4-family amplifier: its
// settings, the pulse cycle with its readouts, the stop, the zap, the sound, and the core
// entries without a window.
#include "amplifier/control/tests/KorvFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QPainter>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <atomic>
#include <thread>
#include <vector>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QRadioButton>

#include "cmake/QtTestWait.h"
#include "acquisition/CoreMain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/windows/TestPulse.h"
#include "app/Action.h"
#include "app/ActionQueue.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/Sound.h"
#include "app/ToggleButton.h"
#include "base/DateTime.h"
#include "graphics/GraphicsWindow.h"
#include "interfaces/ADMeasure.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "platform/BoardSound.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/SetupDialog.h"

namespace {

QString gTestPulseWindowSettingsFile;
QString TestPulseWindowSettingsFile() { return gTestPulseWindowSettingsFile; }
QStringList gErrors;
void Sink(CoreProgram::LogKind, const QString& line) { gErrors << line; }
int gTestPulseWindowBeeps = 0;

SetupDialog::IoChannel Io(const char* unit, double factor) {
  SetupDialog::IoChannel c{};
  std::strcpy(c.unit, unit);
  c.factor = factor;
  return c;
}

// What InstallHooks fills, taken back after the test.
class SavedHooks {
 public:
  SavedHooks()
      : m_layer(legacy::Amplifier::CurrentHooks()), m_init(AmplInit::CurrentHooks()),
        m_panel(AmplPanelLinks::Get()), m_monitor(AmplMonitor::procs()), m_core(CoreMain::links()) {}
  ~SavedHooks() {
    legacy::Amplifier::SetHooks(m_layer);
    AmplInit::SetHooks(m_init);
    AmplPanelLinks::Get() = m_panel;
    AmplMonitor::procs() = m_monitor;
    CoreMain::links() = m_core;
  }

 private:
  legacy::Amplifier::Hooks m_layer;
  AmplInit::Hooks m_init;
  AmplPanelLinks::Table m_panel;
  AmplMonitor::Procs m_monitor;
  CoreMain::Links m_core;
};

class TestPulseWindow : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    gTestPulseWindowSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
    CoreDialog::setSettingsFileOf(&TestPulseWindowSettingsFile);
    gErrors.clear();
    gTestPulseWindowBeeps = 0;
    CoreProgram::setLogSink(&Sink);
    Settings::SetDefaults(true);
    Setup::setAmplBoards(1);
    Setup::setAmplBoards2(0);
    Settings::values().amplParams.Ampl_TestPulseInt = 0;
    TestPulse::links() = TestPulse::Links();
    TestPulse::links().beep = [] { ++gTestPulseWindowBeeps; };
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
    TraceColor::create(1.0);
    legacy::Amplifier::SetRecordingMode(legacy::Amplifier::WholeCell);
    // The channels of the simulated amplifier: stimulus DA 3 (10 V per command volt), current
    // monitor AD 6 in amperes, voltage monitor AD 5 (pipette volts times 10).
    SetupDialog::IoChannel* io = SetupDialog::IoChannelTable();
    io[3].factor = 10;
    io[3].offset = 0;
    io[Settings::kDacChannels + 6] = Io("A", 1e-9);
    io[Settings::kDacChannels + 5] = Io("V", 0.1);
  }
  void TearDown() override {
    if (PState* s = program->pstate()) s->Idle();
    window.reset();
    ampWindow.reset();
    program.reset();
    saved.reset();
    TestPulse::links() = TestPulse::Links();
    CoreProgram::setLogSink(nullptr);
    CoreDialog::setSettingsFileOf(nullptr);
    KorvFixture::TearDown();
  }
  // The window as the program makes it, after the GUI is ready.
  void open(bool show = true) {
    window.reset(new TestPulse(program.get()));
    program->registerDialog(window.get());
    registerReadouts();
    program->primePool(true);
    emit program->sigGuiReady();
    if (show) {
      window->show();
      QG_TRY_VERIFY(window->isVisible(), 5000);
    }
  }
  // The amplifier window's readouts, as bare labels in a registered window of that name.
  void registerReadouts() {
    ampWindow.reset(new QWidget());
    ampWindow->setObjectName(QStringLiteral("Amplifier"));
    for (int i = 1; i <= 8; ++i)
      for (const char* stem : {"Amplifier_Rmemb", "Amplifier_Ipip", "Amplifier_Vmon"}) {
        auto* l = new QLabel(ampWindow.get());
        l->setObjectName(QString::fromLatin1(stem) + QString::number(i));
      }
    auto* h = new QLabel(ampWindow.get());
    h->setObjectName(QStringLiteral("Amplifier_RmembH"));
    program->registerDialog(ampWindow.get());
  }
  // Puts the working state on the simulated amplifier, without pipette offset.
  void applyState() {
    KorvControl::ApplyAll(true);
    KorvControl::SetOffset(0);
    Flush();
  }
  // Steps until a pulse read has been evaluated (points back at 0 after a pulse).
  bool pulseOnce() {
    bool started = false;
    return pulseUntil([&] {
      if (window->points() > 0) started = true;
      return started && window->points() == 0;
    });
  }
  void pulseOn(bool noise, int mode) {
    window->form().TestPulse_PulseOn->setChecked(true);
    window->applyPulse(noise, mode);
  }
  // The value of a readout such as "2.00 G\xce\xa9"; -1 for anything else.
  static double Ohms(QByteArray text) {
    if (!text.endsWith("\xce\xa9")) return -1;
    text.chop(2);
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 2) return -1;
    const double v = parts[0].toDouble();
    switch (parts[1].isEmpty() ? ' ' : parts[1].at(0)) {
      case 'k': return v * 1e3;
      case 'M': return v * 1e6;
      case 'G': return v * 1e9;
      case 'T': return v * 1e12;
      default: return v;
    }
  }
  void invoke(const char* slot, const QByteArray& text) {
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot, Qt::DirectConnection, Q_ARG(QByteArray, text)));
  }
  Action* action(const char* key) { return program->actionOf(key).data(); }
  QByteArray readout(int a) {
    Action* r = action(("Amplifier_Rmemb" + QByteArray::number(a)).constData());
    return r ? r->value().toByteArray() : QByteArray();
  }
  // Runs pulse steps as the idle routine would until the predicate holds (at most 15 s).
  template <class F>
  bool pulseUntil(F done) {
    const double end = DateTime::Now() + 15;
    while (DateTime::Now() < end) {
      TestPulse::coreRunPulse(false);
      QCoreApplication::processEvents();
      if (done()) return true;
      QThread::msleep(1);
    }
    return false;
  }

  // The program's wiring of the window into the core, with the amplifier dialog open: the
  // core's idle routine runs the amplifier layer's periodic work, which runs the pulse.
  void installIdleRoutine() {
    if (!saved) saved.reset(new SavedHooks());
    CoreMain::links() = CoreMain::Links();
    TestPulse::InstallHooks();
    CoreMain::links().amplifierIdle = &legacy::Amplifier::IdleWork;
    CoreMain::InstallDefaults();
    legacy::Amplifier::Hooks h = legacy::Amplifier::CurrentHooks();
    h.dialogOpen = [] { return true; };
    legacy::Amplifier::SetHooks(h);
  }
  // One cycle of the core thread: the control events the GUI posted, then the idle routine.
  void coreCycle() {
    QCoreApplication::processEvents();
    char text[256];
    int32_t length = 0;
    for (int i = 0; i < 8; ++i) ActionQueue::TakeNextEvent(text, sizeof text, &length);
    CoreMain::IdleRoutine();
  }
  template <class F>
  bool cycleUntil(F done) {
    const double end = DateTime::Now() + 15;
    while (DateTime::Now() < end) {
      coreCycle();
      if (done()) return true;
      QThread::msleep(1);
    }
    return false;
  }
  // Cycles until n more pulse reads have been evaluated.
  bool idlePulses(int n) {
    int pulses = 0;
    bool under = false;
    return cycleUntil([&] {
      if (window->points() > 0) under = true;
      if (under && window->points() == 0) {
        under = false;
        ++pulses;
      }
      return pulses >= n;
    });
  }

  std::unique_ptr<SavedHooks> saved;
  QTemporaryDir dir;
  std::unique_ptr<CoreProgram> program;
  std::unique_ptr<TestPulse> window;
  std::unique_ptr<QWidget> ampWindow;
};


// ---- the pulse on the simulated amplifier

TEST_F(TestPulseWindow, ReadsTheSealOfTheCellModel) {
  SimKorvAmplifier::Cell cell;
  cell.sealR = 2e9;
  amp->setCell(cell);
  open();
  applyState();
  pulseOn(false, TestPulseCalc::ModeDouble);
  ASSERT_TRUE(pulseOnce());
  EXPECT_EQ(window->points(), 0);
  EXPECT_EQ(window->segmentPoints(), 250);
  EXPECT_NEAR(window->sampleInterval(), 20e-6, 1e-12);
  EXPECT_NEAR(Ohms(readout(1)), 2e9, 2e9 * 0.02) << readout(1).constData();
  EXPECT_NEAR(Setup::sealResistanceParam().Value, 2e9, 2e9 * 0.02);
  // The drawn current trace is the response: 5 pA during the step.
  EXPECT_NEAR(window->response(0)[300], 5e-12, 0.1e-12);
  EXPECT_NEAR(window->response(1)[300], 0.01, 1e-4);
  EXPECT_EQ(window->currentItem(0)->count, 1000);

  // A voltage-monitor offset moves the drawn trace by offset x scale, R-memb stays.
  SetupDialog::IoChannelTable()[Settings::kDacChannels + 5].offset = 0.05;
  ASSERT_TRUE(pulseOnce());
  EXPECT_NEAR(window->response(1)[300], 0.01 + 0.05 * 0.1, 1e-4);
  EXPECT_NEAR(window->response(1)[100], 0.05 * 0.1, 1e-4);
  EXPECT_NEAR(Ohms(readout(1)), 2e9, 2e9 * 0.02) << readout(1).constData();
}

TEST_F(TestPulseWindow, RampAndNoise) {
  SimKorvAmplifier::Cell cell;
  cell.sealR = 1e9;
  amp->setCell(cell);
  open();
  applyState();
  pulseOn(false, TestPulseCalc::ModeDouble);
  ASSERT_TRUE(pulseOnce());
  QCoreApplication::processEvents();
  EXPECT_NEAR(Ohms(readout(1)), 1e9, 1e9 * 0.02) << readout(1).constData();
  // A ramp measures nothing: the readout keeps the amplifier's last resistance.
  cell.sealR = 3e9;
  amp->setCell(cell);
  pulseOn(false, TestPulseCalc::ModeRamp);
  ASSERT_TRUE(pulseOnce());
  EXPECT_EQ(window->daCount(), 1);
  EXPECT_GT(window->daBuffer(0)[375], window->daBuffer(0)[100]);
  QCoreApplication::processEvents();
  EXPECT_NEAR(Ohms(readout(1)), 1e9, 1e9 * 0.02) << readout(1).constData();

  pulseOn(true, window->mode());
  ASSERT_TRUE(pulseOnce());
  EXPECT_EQ(window->daCount(), 0);
  EXPECT_NEAR(window->totalDuration(), 0.05, 1e-9);
  QCoreApplication::processEvents();
  EXPECT_TRUE(readout(1) == "---" || readout(1).endsWith("A")) << readout(1).constData();
}

// The noise pulse: the current monitor's noise in amperes as the RMSNoise parameter and the
// readout, measured without the AD measurement's debug traces whatever level was set.
TEST_F(TestPulseWindow, NoiseIsTheCurrentMonitorsRmsInAmperes) {
  struct LevelBack {
    ~LevelBack() { ADMeasure::SetDebugLevel(0); }
  } levelBack;
  open();
  applyState();
  for (const double monitorRms : {0.004, 0.0125}) {  // V at the current monitor
    SimKorvAmplifier::ServiceBench bench;
    for (double& n : bench.imonNoise) n = monitorRms;
    amp->setServiceBench(bench);
    KorvControl::SetGainStep(0);  // the monitor's noise as the bench gives it
    Flush();
    Notebook().clear();
    ADMeasure::SetDebugLevel(3);
    Setup::rmsNoiseParam().Value = 0;
    pulseOn(true, window->mode());
    ASSERT_TRUE(pulseOnce());
    QCoreApplication::processEvents();
    // The channel's I/O record makes 1 nA of a volt at the monitor.
    const double rms = Setup::rmsNoiseParam().Value;
    EXPECT_NEAR(rms, monitorRms * 1e-9, 0.05 * monitorRms * 1e-9) << monitorRms;
    EXPECT_EQ(readout(1), TestPulseCalc::NoiseText(rms)) << monitorRms;
    EXPECT_EQ(Notebook().find("Variance-"), std::string::npos) << Notebook();
    EXPECT_EQ(ADMeasure::DebugLevel(), 3);
  }
  // Measured directly at that level, the traces do reach the notebook.
  double noise = 0, drift = 0;
  ASSERT_TRUE(ADMeasure::Variance(6, 1e-4, noise, drift));
  EXPECT_NE(Notebook().find("Variance-"), std::string::npos);
}

// A board that ended the run itself with every sample in gives a complete pulse.
TEST_F(TestPulseWindow, EndedRunWithAllSamplesIsComplete) {
  open();
  applyState();
  pulseOn(false, TestPulseCalc::ModeSingle);
  Settings::values().amplParams.Ampl_TestPulseInt = 100;  // no second unforced pulse
  // The board's clock waits until the pulse has been started: on a loaded machine the whole
  // pulse could otherwise be played and read within the step that starts it.
  sim.holdTrigger(true);
  TestPulse::coreRunPulse(false);
  ASSERT_GT(window->points(), 0);
  sim.holdTrigger(false);
  // The board ends the run by itself once its clock has played every sample; a loaded
  // machine only makes that later, so the run is waited for, not timed (the bound is a hang's).
  const double end = DateTime::Now() + 240;
  int32_t count = 0;
  bool running = true, stalled = false;
  while ((Boards::Available(count, running, stalled), running) && DateTime::Now() < end)
    QThread::yieldCurrentThread();
  ASSERT_FALSE(running);
  EXPECT_NE(Boards::State(), Boards::kRunning);
  EXPECT_GE(count, window->points()) << "the ended run lost samples";
  EXPECT_TRUE(window->checkRead()) << "state " << Boards::State() << ", " << count << " of " << window->points()
                                   << " samples";
  EXPECT_TRUE(window->readPulse()) << gErrors.join('|').toStdString();
}

TEST_F(TestPulseWindow, StalledBoardWritesReadTimeoutOnce) {
  open();
  applyState();
  pulseOn(false, TestPulseCalc::ModeDouble);
  sim.stall(true);
  ASSERT_TRUE(pulseUntil([] { return gErrors.contains(QStringLiteral("Read Timeout!")); }));
  EXPECT_EQ(gErrors.count(QStringLiteral("Read Timeout!")), 1);
  EXPECT_EQ(window->points(), 0);
  sim.stall(false);
  // The next cycle starts a new pulse, which completes.
  EXPECT_TRUE(pulseOnce());
  EXPECT_EQ(gErrors.count(QStringLiteral("Read Timeout!")), 1);
}

TEST_F(TestPulseWindow, TriggerBehindTheAmplifiers) {
  Settings::Values& v = Settings::values();
  v.testTrigMode = 3;
  v.testTrigBit = 4;
  v.testTrigAmplitude = 5;
  open();
  applyState();
  Boards::KeepDigitalWord(16);
  pulseOn(false, TestPulseCalc::ModeDouble);
  ASSERT_TRUE(window->composePulse(true));
  EXPECT_EQ(window->daCount(), 2);
  EXPECT_EQ(window->daList()[1], 8);
  EXPECT_EQ(window->triggerBuffer()[0], 20);
  EXPECT_EQ(window->triggerBuffer()[49], 20);  // about 1 ms at 20 us
  EXPECT_EQ(window->triggerBuffer()[50], 12);
  EXPECT_EQ(window->triggerBuffer()[999], 12);
}

// The core thread waits for the GUI thread's drawing; quitting ends the wait so the core can stop.
TEST_F(TestPulseWindow, DrawingHandOff) {
  open();
  std::atomic<bool> done{false};
  auto draw = [&] {
    QMetaObject::invokeMethod(window.get(), "drawTestPulse", Qt::DirectConnection);
    done = true;
  };
  std::thread core(draw);
  QThread::msleep(150);
  EXPECT_FALSE(done.load());  // waiting for this thread
  QG_TRY_VERIFY(done.load(), 10000);  // the GUI thread draws, the core goes on
  core.join();

  done = false;
  window->form().TestPulse_PulseOn->setChecked(true);
  std::thread quitting(draw);
  QThread::msleep(150);
  EXPECT_FALSE(done.load());
  window->prepareQuit();  // without drawing: the core must not wait for it any more
  const double end = DateTime::Now() + 10;
  while (!done.load() && DateTime::Now() < end) QThread::msleep(5);
  EXPECT_TRUE(done.load());
  quitting.join();
  EXPECT_FALSE(window->form().TestPulse_PulseOn->isChecked());
}

// The window closed after the core asked for a drawing but before the GUI thread drew: the
// drawing ends undrawn, and the core goes on.
TEST_F(TestPulseWindow, AWindowClosedBeforeItDrawsLetsTheCoreGoOn) {
  open();
  std::atomic<bool> asked{false}, done{false};
  // Runs on the core thread as it asks, the drawing still queued for this thread.
  QObject::connect(window.get(), &TestPulse::sigDrawTestPulse, window.get(), [&asked] { asked = true; },
                   Qt::DirectConnection);
  std::thread core([&] {
    QMetaObject::invokeMethod(window.get(), "drawTestPulse", Qt::DirectConnection);
    done = true;
  });
  // No events taken meanwhile: the queued drawing waits behind the close.
  while (!asked.load()) std::this_thread::yield();
  window->close();
  ASSERT_FALSE(window->isVisible());
  QG_TRY_VERIFY(done.load(), 10000);
  core.join();
}

// ---- the pulse from the program's idle routine

TEST_F(TestPulseWindow, TheIdleRoutinePulsesWhileTheToggleIsOn) {
  installIdleRoutine();
  SimKorvAmplifier::Cell cell;
  cell.sealR = 2e9;
  amp->setCell(cell);
  open();
  applyState();
  // The window starts with the pulse on (its default): switched off first.
  if (window->form().TestPulse_PulseOn->isChecked()) window->form().TestPulse_PulseOn->click();
  ASSERT_TRUE(cycleUntil([&] { return window->pulseKind() == 0 && window->points() == 0; }));
  for (int i = 0; i < 20; ++i) coreCycle();
  EXPECT_EQ(window->pulseKind(), 0);
  EXPECT_EQ(window->currentItem(0)->count, 0);

  // The user switches the pulse on: it pulses, without any call of the pulse cycle here.
  window->form().TestPulse_PulseOn->click();
  ASSERT_TRUE(window->form().TestPulse_PulseOn->isChecked());
  ASSERT_TRUE(cycleUntil([&] { return window->mode() != TestPulseCalc::ModeNone; }));
  EXPECT_EQ(window->mode(), TestPulseCalc::ModeDouble);
  ASSERT_TRUE(cycleUntil([&] { return Ohms(readout(1)) > 0; })) << readout(1).constData();
  EXPECT_NEAR(Ohms(readout(1)), 2e9, 2e9 * 0.02) << readout(1).constData();
  EXPECT_EQ(window->currentItem(0)->count, 1000);
  ASSERT_TRUE(idlePulses(3));
  // An amplifier initialisation stops a pulse under way and has the board free; the toggle
  // stays on, so the idle routine pulses again.
  ASSERT_TRUE(cycleUntil([&] { return window->points() > 0; }));
  ASSERT_TRUE(AmplInit::ConfirmStop("Initialize"));
  EXPECT_EQ(window->pulseKind(), 0);
  EXPECT_EQ(window->points(), 0);
  EXPECT_EQ(Boards::State(), Boards::kIdle);
  ASSERT_TRUE(idlePulses(2));

  // Switched off: the pulse ends and no further pulse starts.
  window->form().TestPulse_PulseOn->click();
  ASSERT_FALSE(window->form().TestPulse_PulseOn->isChecked());
  ASSERT_TRUE(cycleUntil([&] { return window->pulseKind() == 0 && window->points() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(window->currentItem(0)->count, 0);
  for (int i = 0; i < 50; ++i) {
    coreCycle();
    ASSERT_EQ(window->pulseKind(), 0) << i;
    ASSERT_EQ(window->points(), 0) << i;
  }
  EXPECT_EQ(window->currentItem(0)->count, 0);
  EXPECT_NE(Boards::State(), Boards::kRunning);
}

// ---- switching, taking part, settings

TEST_F(TestPulseWindow, SwitchingRules) {
  open();
  PState* state = program->pstate();
  pulseOn(false, TestPulseCalc::ModeDouble);
  EXPECT_EQ(window->mode(), TestPulseCalc::ModeDouble);
  EXPECT_TRUE(state->testing());
  EXPECT_FALSE(state->testSeriesOn());
  // Acquiring with the test series not chosen: switching on switches off.
  state->setAcquiring(true);
  QCoreApplication::processEvents();
  window->setPulseOn(true);
  EXPECT_EQ(window->mode(), TestPulseCalc::ModeNone);
  EXPECT_FALSE(state->testing());
  state->setAcquiring(false);
  // A test series that fails its check falls back to Double.
  window->applyPulse(false, TestPulseCalc::ModeSeries);
  EXPECT_EQ(window->mode(), TestPulseCalc::ModeDouble);
  EXPECT_EQ(window->form().TestPulse_PulseMode->currentIndex(), 0);
  // Virtual hardware disables the toggle and the three protocol buttons.
  PState::SetVirtualHardware(true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->form().TestPulse_PulseOn->isEnabled());
  EXPECT_FALSE(window->form().TestPulse_PulseOn->isChecked());
  EXPECT_FALSE(window->form().TestPulse_Setup->isEnabled());
  EXPECT_FALSE(window->form().TestPulse_Seal->isEnabled());
  EXPECT_FALSE(window->form().TestPulse_WholeCell->isEnabled());
  window->setPulseOn(true);
  EXPECT_EQ(window->mode(), TestPulseCalc::ModeNone);
  PState::SetVirtualHardware(false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->form().TestPulse_PulseOn->isEnabled());

  // The filter factor snaps to "off" and 1 and marks the filter to be set again.
  struct { double in, shown; } factors[] = {{0.3, 0}, {0.7, 1}, {1, 1}, {5, 5}};
  for (const auto& f : factors) {
    QMetaObject::invokeMethod(window.get(), "checkFilterFactor", Qt::DirectConnection, Q_ARG(double, f.in));
    window->form().TestPulse_FilterFactor->setValue(f.in);
    QMetaObject::invokeMethod(window.get(), "checkFilterFactor", Qt::DirectConnection, Q_ARG(double, f.in));
    EXPECT_DOUBLE_EQ(window->form().TestPulse_FilterFactor->value(), f.shown) << f.in;
    EXPECT_TRUE(window->filterDirty());
  }
}

// Stopping a shape pulse leaves a running protocol alone; stopping the test series stops it.
TEST_F(TestPulseWindow, StopKeysOnTheTestSeriesBit) {
  open();
  applyState();
  PState* state = program->pstate();
  QSignalSpy protEvents(program.get(), &ActionQueue::sigProtEvent);
  pulseOn(false, TestPulseCalc::ModeDouble);
  state->setExecuting(true);
  TestPulse::coreRunPulse(true);
  ASSERT_NE(window->pulseKind(), 0);
  TestPulse::coreStopPulse();
  EXPECT_EQ(window->pulseKind(), 0);
  EXPECT_FALSE(state->stopped());
  EXPECT_TRUE(state->executing());
  EXPECT_EQ(protEvents.count(), 0);

  TestPulse::coreRunPulse(true);
  ASSERT_NE(window->pulseKind(), 0);
  state->setTestSeriesOn(true);
  TestPulse::coreStopPulse();
  EXPECT_TRUE(state->stopped());
  EXPECT_EQ(protEvents.count(), 1);
  state->setTestSeriesOn(false);
}

// The switch-off of a pulse reaches the core behind the start it was meant to come before: a
// series began a run of its own on the board meanwhile. The switch-off stops the pulse's own
// run, never the series' run, which would otherwise wait for samples that never come.
TEST_F(TestPulseWindow, SwitchOffLeavesARunStartedAfterThePulse) {
  open();
  applyState();
  for (const bool takenOver : {false, true}) {
    SCOPED_TRACE(takenOver ? "a series took the board" : "the pulse holds the board");
    pulseOn(false, TestPulseCalc::ModeSingle);
    // The board's clock waits: the pulse's run is still under way when it is switched off.
    sim.holdTrigger(true);
    TestPulse::coreRunPulse(false);
    ASSERT_GT(window->points(), 0);
    ASSERT_EQ(Boards::State(), Boards::kRunning);
    std::vector<int16_t> stimulus(400, 0), response(400, 0);
    int16_t* daTable[1] = {stimulus.data()};
    int16_t* adTable[1] = {response.data()};
    const int16_t da[1] = {0}, ad[1] = {0};
    if (takenOver) {
      double interval = 1e-4;
      bool complete = false;
      ASSERT_TRUE(Boards::StartAcquisition(1, 1, 400, 400, Boards::kOutputDa, da, ad, interval, daTable, adTable,
                                           complete));
    }
    window->setPulseOn(false);
    EXPECT_EQ(window->pulseKind(), 0);
    EXPECT_EQ(Boards::State() == Boards::kRunning, takenOver);
    sim.holdTrigger(false);
    Boards::StopIfRunning();
  }
}

TEST_F(TestPulseWindow, TakingPart) {
  Setup::setAmplBoards(2);
  open();
  EXPECT_EQ(window->enabledCount(), 2);
  EXPECT_EQ(window->enabledList(), (QList<bool>{true, true}));
  EXPECT_FALSE(action("TestPulse_ViewFrame3")->isVisible());
  // Pulse on: a change waits for the next pulse read.
  pulseOn(false, TestPulseCalc::ModeDouble);
  window->form().viewCheck[1]->click();
  EXPECT_EQ(window->pendingCount(), 1);
  EXPECT_EQ(window->enabledCount(), 2);
  window->applyPendingEnable();
  EXPECT_EQ(window->enabledCount(), 1);
  EXPECT_EQ(window->enabledList(), (QList<bool>{true, false}));
  // The last amplifier that takes part stays.
  window->form().TestPulse_PulseOn->setChecked(false);
  window->form().viewCheck[0]->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->pendingCount(), 0);
  EXPECT_EQ(window->enabledCount(), 1);
  EXPECT_TRUE(window->form().viewCheck[0]->isChecked());
}

TEST_F(TestPulseWindow, SettingsOfTwoAmplifiers) {
  Setup::setAmplBoards(2);
  {
    QSettings s(gTestPulseWindowSettingsFile, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("TestPulse"));
    s.setValue(QStringLiteral("Amplitude/1"), 0.02);
    s.setValue(QStringLiteral("VCAmplitude/1"), 0.02);
    s.setValue(QStringLiteral("Amplitude/2"), 0.05);
    s.setValue(QStringLiteral("TestShape"), 9);
    s.setValue(QStringLiteral("ZapDur"), 0.002);
  }
  open();
  EXPECT_EQ(window->mode(), TestPulseCalc::ModeNone);  // an unknown shape is no pulse
  EXPECT_DOUBLE_EQ(window->amplitudeOf(1), 0.02);
  EXPECT_DOUBLE_EQ(window->amplitudeOf(2), 0.01);
  EXPECT_DOUBLE_EQ(window->form().TestPulse_ZapDur->value(), 0.002);
  window->form().TestPulse_PulseDur->setValue(0.003);
  window->writeSettings();
  QSettings s(gTestPulseWindowSettingsFile, QSettings::IniFormat);
  s.beginGroup(QStringLiteral("TestPulse"));
  for (const char* key : {"Amplitude/0", "Amplitude/1", "VCAmplitude/0", "CCAmplitude/1"})
    EXPECT_TRUE(s.contains(QLatin1String(key))) << key;
  EXPECT_DOUBLE_EQ(s.value(QStringLiteral("Amplitude/2")).toDouble(), 0.05);  // left as it was
  EXPECT_FALSE(s.contains(QStringLiteral("VCAmplitude/2")));
  EXPECT_DOUBLE_EQ(s.value(QStringLiteral("TestDuration")).toDouble(), 0.003);
  EXPECT_EQ(s.value(QStringLiteral("TestShape")).toInt(), 0);
  for (const char* key : {"ShowSound", "ShowZap", "SoundOn", "SoundFreq", "SoundVol", "PulseOn", "TestNoise",
                          "FilterFactor", "TestVScale", "TestVOffset", "TestIScale", "TestIOffset", "TestOverlay",
                          "ZapDur", "ZapAmpl", "ZapOnCell"})
    EXPECT_TRUE(s.contains(QLatin1String(key))) << key;
}

// ---- zap and sound

TEST_F(TestPulseWindow, ZapOnTheHoldingOutput) {
  open();
  applyState();
  ASSERT_DOUBLE_EQ(Boards::MinSampleInterval(), 5e-6);
  window->form().TestPulse_ZapAmpl->setValue(0.4);
  window->form().TestPulse_ZapDur->setValue(1e-3);
  invoke("zap", "TestPulse_Zap");
  EXPECT_NEAR(window->zapInterval(), 20e-6, 1e-12);
  const int16_t zap = window->zapBuffer()[0], hold = window->zapBuffer()[99];
  EXPECT_NE(zap, hold);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(window->zapBuffer()[i], i < 50 ? zap : hold) << i;
  window->form().TestPulse_ZapDur->setValue(100e-6);
  invoke("zap", "TestPulse_Zap");
  EXPECT_NEAR(window->zapInterval(), 5e-6, 1e-12);
  EXPECT_EQ(window->zapBuffer()[19], zap);
  EXPECT_EQ(window->zapBuffer()[20], hold);
  // A value behind the key: ignored.
  window->form().TestPulse_ZapDur->setValue(1e-3);
  invoke("zap", "TestPulse_Zap 1");
  EXPECT_NEAR(window->zapInterval(), 5e-6, 1e-12);
  // On cell only, in Whole Cell: the button is disabled and the event only beeps.
  window->form().TestPulse_ZapOncell->setChecked(true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->form().TestPulse_Zap->isEnabled());
  invoke("zap", "TestPulse_Zap");
  EXPECT_EQ(gTestPulseWindowBeeps, 1);
  EXPECT_NEAR(window->zapInterval(), 5e-6, 1e-12);
}

TEST_F(TestPulseWindow, SoundFollowsTheResistance) {
  open();
  BoardSound::SetOpen(true);
  BoardSound::ClearWrites();
  invoke("coreSoundHz", "TestPulse_SoundHz 250");
  invoke("coreSoundVol", "TestPulse_SoundVol 80");
  invoke("coreSoundOn", "TestPulse_SoundOn true");
  invoke("coreSoundHz", "TestPulse_SoundHz -20");  // ignored
  double r = 0;
  ASSERT_TRUE(window->computeRmemb(0, 1e-9, 0.01, 0, 6, 5, 6, true, r, false));
  EXPECT_DOUBLE_EQ(r, 10e6);
  EXPECT_DOUBLE_EQ(BoardSound::LastRequest().frequency, 2500);
  EXPECT_DOUBLE_EQ(BoardSound::LastRequest().level, 0.8);
  invoke("coreSoundOn", "TestPulse_SoundOn false");
  EXPECT_FALSE(window->sound()->isOn());
  BoardSound::SetOpen(false);
}

// ---- no window

TEST(TestPulseEntries, DoNothingWithoutAWindow) {
  ASSERT_EQ(TestPulse::instance(), nullptr);
  EXPECT_FALSE(TestPulse::corePulseBusy(true));
  EXPECT_FALSE(TestPulse::corePulseOn());
  EXPECT_EQ(TestPulse::coreFilterFactor(), 0.0);
  EXPECT_EQ(TestPulse::coreSampleInterval(), 0.0);
  EXPECT_EQ(TestPulse::coreVScale(), 0.0);
  TestPulse::coreRunPulse(true);
  TestPulse::coreReset();
  TestPulse::coreUpdateUnits();
  TestPulse::coreSetDragItem("PulseAmpItem", 12, "mV", 2, 1, 7, 1, 0.001, -0.1, 0.1, 1000, 0);
  TestPulse::coreSelectAmplitudes(true);
  TestPulse::coreSetVScale(3);
  TestPulse::coreStopPulse();
  TestPulse::coreRefreshAmplUnits();
  TestPulse::coreSyncAmplitudes();
  TestPulse::coreShowReadouts(-1, true, true);
  TestPulse::coreSetRmembLabel();
  TestPulse::coreUpdateSettings(true);
  TestPulse::coreUpdateSeriesEntry();
  TestPulse::coreEnableZap();
  EXPECT_EQ(TestPulse::instance(), nullptr);
}

}  // namespace

namespace {

// ---- pictures to look at (never compared): the window pulsing with its readouts beside it

class TestPulsePictures : public TestPulseWindow {
 protected:
  // Amplifiers 2..n: stimulus DA 2, 1, 0 read back on the same AD channel (a resistor of
  // 10 MOhm), voltage on AD 8.. from a fixed pattern.
  void addLoopbackAmplifiers(int n) {
    for (int a = n - 1; a >= 1; --a) {
      KorvStorage::SwitchAmplifier(a, nullptr);
      KorvState& s = S();
      s.AmplifierNumber = uint8_t(a);
      s.StimDa = int16_t(3 - a);
      s.AdCurrent = int16_t(3 - a);
      s.AdVoltage = int16_t(7 + a);
      s.Mode = 1;
      s.Gain = 1e9;
      SetupDialog::IoChannel* io = SetupDialog::IoChannelTable();
      io[3 - a].factor = 10;
      io[Settings::kDacChannels + 3 - a] = Io("A", 1e-8);
      io[Settings::kDacChannels + 7 + a] = Io("V", 0.1);
      sim.setAdPattern(7 + a, std::vector<int16_t>(1000, int16_t(100 * a)));
    }
    KorvStorage::SwitchAmplifier(0, nullptr);
  }
  QString shoot(const QString& name) {
    QTest::qWait(100);
    const QPixmap shot = window->grab();
    QImage picture(shot.width() + 260, shot.height(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.drawPixmap(0, 0, shot);
    p.setPen(Qt::black);
    p.drawText(shot.width() + 10, 30, QStringLiteral("Amplifier window readouts"));
    for (int a = 1; a <= Setup::amplBoards(); ++a)
      p.drawText(shot.width() + 10, 30 + 24 * a,
                 QStringLiteral("R-memb %1: %2").arg(a).arg(QString::fromUtf8(readout(a))));
    p.end();
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(picture.save(path));
    return path;
  }
};

TEST_F(TestPulsePictures, OneAndFourAmplifiers) {
  for (int n : {1, 4}) {
    SCOPED_TRACE(n);
    Setup::setAmplBoards(int16_t(n));
    SimKorvAmplifier::Cell cell;
    cell.sealR = 0;
    cell.pipetteR = 5e6;
    cell.membraneC = 20e-12;
    cell.membraneR = 500e6;
    cell.seriesR = 10e6;
    amp->setCell(cell);
    if (n > 1) addLoopbackAmplifiers(n);
    open();
    window->resize(550, n > 1 ? 816 : 600);
    applyState();
    window->form().TestPulse_IScale->setValue(50);
    // Switched on by its toggle; the core's idle routine pulses.
    installIdleRoutine();
    if (!window->form().TestPulse_PulseOn->isChecked()) window->form().TestPulse_PulseOn->click();
    ASSERT_TRUE(idlePulses(3));
    QCoreApplication::processEvents();
    for (int a = 1; a <= n; ++a) EXPECT_GT(Ohms(readout(a)), 0) << a << " " << readout(a).constData();
    EXPECT_GT(window->currentItem(0)->linePath().elementCount(), 100);
    const QString path = shoot(QStringLiteral("test-pulse-%1.png").arg(n));
    EXPECT_GT(QFileInfo(path).size(), 0);
    window.reset();
    ampWindow.reset();
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
  }
}

}  // namespace
