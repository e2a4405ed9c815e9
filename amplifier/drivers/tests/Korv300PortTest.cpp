// The KORV 300's USB port on the simulated amplifier: the queue rules, the pacing of one command
// per send interval with the idle command only into an empty queue, opening with its sign of
// life, the reply queue of 50 with its overflow reported once, detachment, and the log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amplifier/drivers/Korv300Port.h"
#include "amplifier/sim/Korv300Sim.h"
#include "base/ServiceHooks.h"
#include "platform/Hid.h"
#include "platform/HidSim.h"

namespace {

std::vector<std::string>& Lines() {
  static std::vector<std::string> l;
  return l;
}

class Korv300PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Lines().clear();
    ServiceHooks::Table hooks{};
    hooks.writeLine = [](const char* t) { Lines().push_back(t); };
    ServiceHooks::Install(hooks);
    platform::SetHidBackend(&bus);
    Korv300Port::Forget();
    Korv300Port::Clear();
  }
  void TearDown() override {
    Korv300Port::Close();
    Korv300Port::Forget();
    Korv300Port::SetLog(false);
    platform::SetHidBackend(nullptr);
    ServiceHooks::InstallDefault();
  }
  std::vector<std::string> Queued() {
    std::vector<std::string> q;
    for (int32_t i = 0; i < Korv300Port::CommandCount(); ++i) q.push_back(Korv300Port::Command(i));
    return q;
  }
  bool OpenOnTheAmplifier(double interval = 0.05) {
    Korv300Sim::Attach(bus, amplifier);
    return Korv300Port::Open(interval, 0, false);
  }
  static void Report(const std::string& text) {
    uint8_t r[64] = {};
    for (size_t i = 0; i < text.size() && i < 64; ++i) r[i] = uint8_t(text[i]);
    Korv300Port::OnReport(r, nullptr);
  }
  platform::HidSim bus;
  Korv300Sim::Amplifier amplifier;
};

TEST_F(Korv300PortTest, QueueRules) {
  const struct Case {
    std::vector<std::string> commands;
    std::vector<std::string> queue;
  } cases[] = {
      {{"set_vhold  1.000E-02", "set_vhold  2.000E-02"}, {"set_vhold  2.000E-02"}},
      {{"get_mode", "set_gain 2.0"}, {"set_gain 2.0", "get_mode"}},
      {{"get_mode", "get_mode"}, {"get_mode"}},
      // The tail compared is "get_mode", so the first gain command stays.
      {{"set_gain 2.0", "get_mode", "set_gain 5.0"}, {"set_gain 2.0", "set_gain 5.0", "get_mode"}},
      {{"get_mode", "get_gain", "soft_reset"}, {"soft_reset", "get_mode", "get_gain"}},
      {{"get_mode", "set_gain 2.0", "set_gain 5.0"}, {"set_gain 2.0", "set_gain 5.0", "get_mode"}},
  };
  for (const Case& c : cases) {
    Korv300Port::Clear();
    for (const std::string& command : c.commands) Korv300Port::Queue(command.c_str());
    EXPECT_EQ(Queued(), c.queue) << c.commands.front();
  }
  // A full queue drops what comes, at the head as at the tail.
  Korv300Port::Clear();
  for (int i = 0; i < 50; ++i) Korv300Port::Queue(("set_x" + std::to_string(i) + " 1").c_str());
  Korv300Port::Queue("get_mode");
  Korv300Port::QueueFirst("soft_reset");
  EXPECT_EQ(Korv300Port::CommandCount(), 50);
  EXPECT_EQ(Korv300Port::Command(0), "set_x0 1");
  EXPECT_EQ(Korv300Port::Command(49), "set_x49 1");
  // QueueFirst: at the head unless the head is the same command.
  Korv300Port::Clear();
  Korv300Port::Queue("get_mode");
  Korv300Port::QueueFirst("soft_reset");
  Korv300Port::QueueFirst("soft_reset");
  EXPECT_EQ(Queued(), (std::vector<std::string>{"soft_reset", "get_mode"}));
}

TEST_F(Korv300PortTest, OneCommandPerIntervalAndTheIdleCommandOnlyIntoAnEmptyQueue) {
  ASSERT_TRUE(OpenOnTheAmplifier());
  amplifier.ClearCommands();
  Korv300Port::Queue("set_gain 2.0");
  Korv300Port::Queue("get_mode");
  bus.Advance(1.0);
  Korv300Port::PumpResult r = Korv300Port::Pump("get_change");
  EXPECT_FALSE(r.idleQueued);  // commands wait: no poll
  EXPECT_STREQ(r.reply, "set_gain 2.0");  // the echo came during the write's wait
  bus.Advance(0.01);
  r = Korv300Port::Pump("get_change");
  EXPECT_FALSE(r.idleQueued);
  EXPECT_EQ(amplifier.Commands(), std::vector<std::string>{"set_gain 2.0"});
  EXPECT_STREQ(r.reply, "");
  bus.Advance(0.05);
  Korv300Port::Pump("get_change");
  EXPECT_EQ(amplifier.Commands().back(), "get_mode");
  bus.Advance(0.05);
  r = Korv300Port::Pump("get_change");
  EXPECT_TRUE(r.idleQueued);
  EXPECT_EQ(amplifier.Commands().back(), "get_change");
  EXPECT_EQ(Korv300Port::SentCount(), 3);
  // An empty idle text queues nothing.
  bus.Advance(0.05);
  r = Korv300Port::Pump("");
  EXPECT_FALSE(r.idleQueued);
  EXPECT_EQ(amplifier.Commands().size(), 3u);
  // A shorter interval moves the next send nearer by the difference.
  Korv300Port::Queue("get_gain");
  Korv300Port::Pump("");
  EXPECT_NEAR(Korv300Port::NextSend() - bus.Now(), 0.05 - 0.005, 1e-9);  // the answer took 5 ms
  Korv300Port::SetInterval(0.01);
  EXPECT_NEAR(Korv300Port::NextSend() - bus.Now(), 0.01 - 0.005, 1e-9);
  EXPECT_DOUBLE_EQ(Korv300Port::Interval(), 0.01);
}

TEST_F(Korv300PortTest, SlowRepliesComeDuringALaterSendAndASilentAmplifierGivesNone) {
  ASSERT_TRUE(OpenOnTheAmplifier());
  amplifier.SetLatency(0.08);
  Korv300Port::Queue("get_mode");
  Korv300Port::Queue("get_gain");
  bus.Advance(1);
  EXPECT_STREQ(Korv300Port::Pump("").reply, "");  // the answer is still on its way
  bus.Advance(0.05);
  EXPECT_STREQ(Korv300Port::Pump("").reply, "get_mode vc");  // came while "get_gain" waited
  bus.Advance(0.05);
  EXPECT_STREQ(Korv300Port::Pump("").reply, "");  // no command, no wait: nothing read
  Korv300Port::Queue("get_vhold");
  EXPECT_STREQ(Korv300Port::Pump("").reply, "get_gain 1");
  // Silent from now on: the answer already under way still comes, then none.
  amplifier.SetSilent(true);
  for (const char* command : {"get_vp", "get_ihold"}) {
    Korv300Port::Queue(command);
    bus.Advance(0.05);
    Korv300Port::Pump("");
  }
  EXPECT_EQ(amplifier.Commands().back(), "get_ihold");
  EXPECT_EQ(Korv300Port::ReceivedCount(), 3);
  EXPECT_EQ(Korv300Port::ReplyCount(), 0);
}

TEST_F(Korv300PortTest, OpeningNeedsTheDeviceAndItsAnswerToTheFirstCommand) {
  EXPECT_FALSE(Korv300Port::Open(0.05, 0, false));
  EXPECT_STREQ(Korv300Port::Message(), "KORV300: USB port initialization failed.");
  EXPECT_FALSE(Korv300Port::IsOpen());

  Korv300Sim::Attach(bus, amplifier);
  bus.SetWriteHang(Korv300Sim::kPath, true);
  const double start = bus.Now();
  EXPECT_FALSE(Korv300Port::Open(0.05, 0, false));
  EXPECT_NEAR(bus.Now() - start, 5.0, 1e-9);
  EXPECT_STREQ(Korv300Port::Message(), "KORV300: USB port not responding.");
  EXPECT_FALSE(Korv300Port::IsOpen());
  EXPECT_EQ(bus.OpenFiles(Korv300Sim::kPath), 0);

  bus.SetWriteHang(Korv300Sim::kPath, false);
  EXPECT_FALSE(Korv300Port::Open(0.05, 1, false));  // no second amplifier
  ASSERT_TRUE(Korv300Port::Open(0, 0, false));
  EXPECT_STREQ(Korv300Port::Message(), "");
  EXPECT_DOUBLE_EQ(Korv300Port::Interval(), 0.05);
  EXPECT_EQ(amplifier.Commands(), std::vector<std::string>{"get_revision"});
  // Its answer came before the callbacks were there: only a sign of life.
  EXPECT_EQ(Korv300Port::ReplyCount(), 0);
  EXPECT_TRUE(Korv300Port::Open(0.05, 0, false));  // already open
  EXPECT_EQ(amplifier.Commands().size(), 1u);
}

TEST_F(Korv300PortTest, ReplyQueueOfFiftyReportsItsOverflowOnce) {
  ASSERT_TRUE(OpenOnTheAmplifier());
  Report("");  // an empty report is counted, not queued
  for (int i = 0; i < 51; ++i) Report("get_gain " + std::to_string(i));
  EXPECT_EQ(Korv300Port::ReceivedCount(), 52);
  EXPECT_EQ(Korv300Port::ReplyCount(), 50);
  Korv300Port::PumpResult r = Korv300Port::Pump("");
  EXPECT_TRUE(r.overflow);
  EXPECT_STREQ(r.reply, "get_gain 0");
  r = Korv300Port::Pump("");
  EXPECT_FALSE(r.overflow);
  EXPECT_STREQ(r.reply, "get_gain 1");
  // A report of 64 characters without a NUL is cut to 63 in the queue and in the log line.
  Korv300Port::Clear();
  Korv300Port::SetLog(true);
  Report(std::string(64, 'x'));
  r = Korv300Port::Pump("");
  EXPECT_EQ(std::string(r.reply), std::string(63, 'x'));
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].rfind("received:      1 - ", 0), 0u) << Lines()[0];
  EXPECT_EQ(Lines()[0].substr(Lines()[0].size() - 65), "\"" + std::string(63, 'x') + "\"");
}

TEST_F(Korv300PortTest, SendingIsLoggedWithItsCountAndTime) {
  ASSERT_TRUE(OpenOnTheAmplifier());
  Korv300Port::SetLog(true);
  Korv300Port::Queue("get_mode");
  bus.Advance(1);
  Korv300Port::Pump("");
  ASSERT_EQ(Lines().size(), 2u);
  // "sending:  " + count in 6 + " - " + hh:mm:ss.mmm + " - " + the command in quotes.
  const std::string& line = Lines()[0];
  EXPECT_EQ(line.substr(0, 19), "sending:       1 - ");
  EXPECT_EQ(line[21], ':');
  EXPECT_EQ(line[27], '.');
  EXPECT_EQ(line.substr(31), " - \"get_mode\"");
  EXPECT_EQ(Lines()[1].substr(0, 19), "received:      1 - ");
  EXPECT_EQ(Lines()[1].substr(31), " - \"get_mode vc\"");
}

TEST_F(Korv300PortTest, DetachClosesThePortAndIsReportedOnce) {
  ASSERT_TRUE(OpenOnTheAmplifier());
  EXPECT_TRUE(Korv300Port::Attached());
  bus.Detach(Korv300Sim::kPath);
  EXPECT_FALSE(Korv300Port::IsOpen());
  EXPECT_FALSE(Korv300Port::Attached());
  EXPECT_EQ(bus.OpenFiles(Korv300Sim::kPath), 0);
  Korv300Port::Queue("get_mode");
  EXPECT_TRUE(Korv300Port::Pump("").detached);
  EXPECT_FALSE(Korv300Port::Pump("").detached);
  // Forget: no handle and nothing to report, without closing.
  Korv300Sim::Attach(bus, amplifier);
  ASSERT_TRUE(Korv300Port::Open(0.05, 0, false));
  Korv300Port::Forget();
  EXPECT_FALSE(Korv300Port::IsOpen());
  EXPECT_EQ(bus.OpenFiles(Korv300Sim::kPath), 1);
  for (platform::HidHandle h : platform::HidDevices()) platform::HidClose(h);
}

}  // namespace
