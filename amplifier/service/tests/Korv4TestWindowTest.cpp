// Run control of the service: the event pass, the flags, Pause, the command frame that clears
// the flags of an earlier aborted command and refuses a command started inside another, and a
// simulated ten-minute run on the core side during which the GUI thread's timer keeps firing.
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cmake/QtTestWait.h"
#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplMeasure.h"
#include "base/CoreEntries.h"
#include "base/ServiceHooks.h"

namespace {

std::atomic<int32_t> gRunPasses{0};

class RunControl : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    gRunPasses = 0;
    CoreEntries::Table t = CoreEntries::Get();
    t.processEvents = [] { ++gRunPasses; };
    CoreEntries::Install(t);
  }
  void TearDown() override {
    CoreEntries::InstallDefault();
    TestState::ResetModule();
    ServiceBenchFixture::TearDown();
  }
};

TEST_F(RunControl, ChecksWithoutAnAbort) {
  const double t0 = DateTime::Now();
  EXPECT_FALSE(Korv4TestWindow::Pause(5.0));
  EXPECT_EQ(gRunPasses.load(), 0);
  EXPECT_EQ(DateTime::Now(), t0);  // no waiting
  EXPECT_FALSE(Korv4TestWindow::AbortPressed());
  EXPECT_EQ(gRunPasses.load(), 1);
  EXPECT_NEAR(DateTime::Now() - t0, Korv4TestWindow::kEventPass, 1e-5);  // a clock of ~1e9 s
  EXPECT_FALSE(Korv4TestWindow::StopPressed());
  EXPECT_FALSE(Korv4TestWindow::ContinuePressed());
  EXPECT_FALSE(Korv4TestWindow::GeneratorOn());
  EXPECT_EQ(gRunPasses.load(), 4);
  EXPECT_EQ(Korv4TestWindow::WaitButton(), 0);
}

TEST_F(RunControl, ARaisedAbortAnswersEveryCheck) {
  TestState::flags[Korv4TestWindow::kStop] = true;
  TestState::flags[Korv4TestWindow::kContinue] = true;
  TestState::flags[Korv4TestWindow::kRepeat] = true;
  EXPECT_FALSE(Korv4TestWindow::Pause(0));
  EXPECT_FALSE(TestState::flags[Korv4TestWindow::kStop]);
  EXPECT_FALSE(TestState::flags[Korv4TestWindow::kContinue]);
  EXPECT_FALSE(TestState::flags[Korv4TestWindow::kRepeat]);
  Korv4TestWindow::RaiseAbort();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Korv4TestWindow::AbortPressed());
    EXPECT_TRUE(Korv4TestWindow::Pause(1.0));
  }
  Korv4TestWindow::Reset();
  EXPECT_FALSE(Korv4TestWindow::AbortPressed());
}

std::string gRunNotes;

TEST_F(RunControl, CommandFrameClearsTheFlagsAndRefusesANestedCommand) {
  ServiceHooks::Table hooks{};
  hooks.writeLine = [](const char* t) { gRunNotes += std::string(t) + "\n"; };
  ServiceHooks::Install(hooks);
  gRunNotes.clear();
  Korv4TestWindow::RaiseAbort();  // an earlier command was aborted
  TestState::flags[Korv4TestWindow::kGenerator] = true;
  {
    Korv4TestWindow::Command calibrate("Calibrate");
    ASSERT_FALSE(calibrate.refused());
    EXPECT_TRUE(Korv4TestWindow::CommandRunning());
    EXPECT_FALSE(Korv4TestWindow::AbortPressed());
    EXPECT_TRUE(TestState::flags[Korv4TestWindow::kGenerator]);  // not the frame's to clear
    {
      // Started by an event handled in the middle of a step: refused, and nothing of it runs.
      Korv4TestWindow::Command fullTest("Full Test");
      EXPECT_TRUE(fullTest.refused());
    }
    EXPECT_TRUE(Korv4TestWindow::CommandRunning());  // the first goes on
    EXPECT_TRUE(Korv4TestWindow::RefuseIfBusy("Acquisition"));
    Korv4TestWindow::RaiseAbort();
  }
  EXPECT_EQ(gRunNotes,
            "Operation impossible when running: Full Test\n"
            "Operation impossible when running: Acquisition\n");
  EXPECT_FALSE(Korv4TestWindow::CommandRunning());
  EXPECT_FALSE(Korv4TestWindow::RefuseIfBusy("Acquisition"));
  Korv4TestWindow::Command next("Full Test");
  EXPECT_FALSE(next.refused());
  EXPECT_FALSE(Korv4TestWindow::AbortPressed());
  ServiceHooks::Install(hooks);
  ServiceHooks::InstallDefault();
}

// Ten simulated minutes of measuring with an event pass after each measurement take seconds,
// and the GUI thread, which runs its own event loop meanwhile, keeps handling its timer.
TEST_F(RunControl, ASimulatedTenMinuteRunLeavesTheGuiResponsive) {
  Mux(SimKorvAmplifier::kGnd);
  std::atomic<int32_t> ticks{0}, ticksDuringRun{0};
  std::atomic<bool> running{false}, done{false};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (running.load()) ++ticksDuringRun;
  });
  timer.start(2);
  const int32_t ad = S().AdTest;
  double simulated = 0;
  int32_t measurements = 0;
  QElapsedTimer wall;
  wall.start();
  std::thread core([&] {
    running = true;
    const double t0 = DateTime::Now();
    // Enough ticks seen during the run: the timer went on while the core measured.
    while (DateTime::Now() - t0 < 600.0 || ticksDuringRun.load() < 5) {
      double mean = 0, noise = 0;
      AmplMeasure::MeanAndNoise(ad, 1000, mean, noise, true);
      ++measurements;
      if (Korv4TestWindow::AbortPressed()) break;
    }
    simulated = DateTime::Now() - t0;
    running = false;
    done = true;
  });
  QG_TRY_VERIFY(done.load(), 120000);
  core.join();
  EXPECT_GE(simulated, 600.0);
  EXPECT_GE(ticksDuringRun.load(), 5);
  EXPECT_EQ(gRunPasses.load(), measurements);
  EXPECT_LT(wall.elapsed(), 120000);
}

}  // namespace
