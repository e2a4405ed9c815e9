// The test-pulse window on the simulated board with the simulated KORV 4-family amplifier: its
// settings, the pulse cycle with its readouts, the stop, the zap, the sound, and the core
// entries without a window.
#include "KorvFixture.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>

#include "cmake/QtTestWait.h"
#include "amplifier/Amplifier.h"
#include "amplifier/TestPulse.h"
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
#include "graphics/VectorItem.h"
#include "platform/BoardSound.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/SetupDialog.h"

namespace {

// The settings hook is given a plain function, which cannot capture the fixture, so the path of
// the current test's temporary folder is passed through this variable.
QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }
QStringList gErrors;
void Sink(CoreProgram::LogKind, const QString& line) { gErrors << line; }
int gBeeps = 0;

// The braces zero the fields not set here. The unit is copied without a length check, so it must
// fit the field together with its closing zero.
SetupDialog::IoChannel Io(const char* unit, double factor) {
  SetupDialog::IoChannel c{};
  std::strcpy(c.unit, unit);
  c.factor = factor;
  return c;
}

class TestPulseWindow : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    gSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
    CoreDialog::setSettingsFileOf(&SettingsFile);
    gErrors.clear();
    gBeeps = 0;
    CoreProgram::setLogSink(&Sink);
    Settings::SetDefaults(true);
    Setup::setAmplBoards(1);
    Setup::setAmplBoards2(0);
    Settings::values().amplParams.Ampl_TestPulseInt = 0;
    // Starts from default links so that nothing set by an earlier test remains; the beep counter
    // goes in afterwards, or this assignment would wipe it out.
    TestPulse::links() = TestPulse::Links();
    TestPulse::links().beep = [] { ++gBeeps; };
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
    legacy::Amplifier::SetRecordingMode(legacy::Amplifier::WholeCell);
    // The channels of the simulated amplifier: stimulus DA 3 (10 V per command volt), current
    // monitor AD 6 in amperes, voltage monitor AD 5 (pipette volts times 10).
    SetupDialog::IoChannel* io = SetupDialog::IoChannelTable();
    // The table holds the DA channels first, so AD 6 is found at kDacChannels + 6. A factor turns
    // the monitor's volts back into the measured unit: -70 mV at the pipette arrive as -0.7 V, and
    // times 0.1 that is -0.07 V.
    io[3].factor = 10;
    io[3].offset = 0;
    io[Settings::kDacChannels + 6] = Io("A", 1);
    io[Settings::kDacChannels + 5] = Io("V", 0.1);
  }
  void TearDown() override {
    // Pulsing is ended while the window still exists. The windows then go before the program,
    // because the test-pulse window was built with a pointer to it.
    if (PState* s = program->pstate()) s->Idle();
    window.reset();
    ampWindow.reset();
    program.reset();
    TestPulse::links() = TestPulse::Links();
    CoreProgram::setLogSink(nullptr);
    CoreDialog::setSettingsFileOf(nullptr);
    KorvFixture::TearDown();
  }
  // The window as the program makes it, after the GUI is ready.
  void open(bool show = true) {
    window.reset(new TestPulse(program.get()));
    program->registerDialog(window.get());
    // The readouts are registered before the pool is primed and the ready signal is sent, so both
    // find the two windows in place.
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
  Action* action(const char* key) { return program->actionOf(key).data(); }
  QByteArray readout(int a) {
    Action* r = action(("Amplifier_Rmemb" + QByteArray::number(a)).constData());
    // An unknown key gives an empty text here, not a crash, so a caller cannot tell it from a
    // label that is still empty.
    return r ? r->value().toByteArray() : QByteArray();
  }
  // Runs pulse steps as the idle routine would until the predicate holds (at most 15 s).
  template <class F>
  bool pulseUntil(F done) {
    // The deadline keeps a pulse that never completes from hanging the test. Events are processed
    // before the predicate is asked, so it sees updates that were still queued after the step.
    const double end = DateTime::Now() + 15;
    while (DateTime::Now() < end) {
      TestPulse::coreRunPulse(false);
      QCoreApplication::processEvents();
      if (done()) return true;
      QThread::msleep(1);
    }
    return false;
  }

  // Declared first and so destroyed last, which keeps the folder with the settings file in place
  // until the members below are gone.
  QTemporaryDir dir;
  std::unique_ptr<CoreProgram> program;
  std::unique_ptr<TestPulse> window;
  std::unique_ptr<QWidget> ampWindow;
};

TEST_F(TestPulseWindow, PulsesTheSimulatedAmplifier) {
  SimKorvAmplifier::Cell cell;
  cell.sealR = 2e9;
  amp->setCell(cell);
  open();
  KorvControl::ApplyAll(true);
  KorvControl::SetOffset(0);
  Flush();
  std::printf("gain %g/%g offset %g leak %g mode %d clamp %d\n", S().Gain, amp->gain(), amp->offsetVolts(), amp->leak(), S().Mode, amp->clampMode());
  window->form().TestPulse_PulseOn->setChecked(true);
  window->applyPulse(false, TestPulseCalc::ModeDouble);
  // These five steps only print a trace and check nothing; the 30 ms pauses give the acquisition
  // time to move on between the lines.
  for (int i = 0; i < 5; ++i) {
    TestPulse::coreRunPulse(false);
    QThread::msleep(30);
    std::printf("kind %d points %d seg %d state %d count %d en %d mode %d r0 %g r0[600] %g r1 %g readout [%s] da %d %d\n", window->pulseKind(), window->points(),
                window->segmentPoints(), Boards::State(), window->enabledCount(), int(window->enabledList().size()), window->mode(),
                window->response(0)[10], window->response(0)[300], window->response(1)[300], readout(1).constData(), window->daBuffer(0)[10], window->daBuffer(0)[300]);
  }
  // The readout must be neither the "---" placeholder nor empty, since a missing action reads as
  // empty and would otherwise pass for a result.
  ASSERT_TRUE(pulseUntil([&] { return readout(1) != "---" && !readout(1).isEmpty(); }));
  std::printf("readout [%s] points %d interval %g\n", readout(1).constData(), window->points(),
              window->sampleInterval());
}

}  // namespace
