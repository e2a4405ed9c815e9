// The HID layer on simulated devices: instances counted per vendor and product in enumeration
// order, the record handle and its checks, the first error kept until a flush or a new open,
// answers that come late reaching the callback in a later wait of the same thread with one read
// outstanding, writes that hang abandoned at their deadline, and device-change notices.
#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

#include "platform/Hid.h"
#include "platform/HidSim.h"

namespace {

using platform::HidHandle;

// Answers every output report with "re:" and its text after a delay.
struct EchoModel : platform::HidSim::Model {
  double delay = 0.01;
  std::vector<std::string> got;
  void Output(const uint8_t* data, platform::HidSim& sim, const std::string& path) override {
    const std::string text(reinterpret_cast<const char*>(data), 64);
    got.push_back(text.c_str());
    sim.Answer(path, "re:" + std::string(text.c_str()), delay);
  }
};

std::vector<std::string>& Reports() {
  static std::vector<std::string> r;
  return r;
}
void OnReport(const uint8_t* report, void* data) {
  Reports().push_back(std::string(reinterpret_cast<const char*>(report), 64).c_str() +
                      std::string(data ? "@" : ""));
}

class HidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reports().clear();
    platform::SetHidBackend(&bus);
  }
  void TearDown() override {
    for (HidHandle h : platform::HidDevices()) platform::HidClose(h);
    platform::SetHidBackend(nullptr);
  }
  static void Report(const char* text, uint8_t (&out)[64]) {
    std::fill(out, out + 64, 0);
    for (int i = 0; text[i] && i < 64; ++i) out[i] = uint8_t(text[i]);
  }
  static std::string Status(HidHandle h, bool* error = nullptr) {
    char text[255] = {};
    const bool e = platform::HidLastError(h, text, sizeof text);
    if (error) *error = e;
    return text;
  }
  platform::HidSim bus;
  EchoModel first, other, second;
};

TEST_F(HidTest, InstancesCountDevicesWithTheSameIdsInEnumerationOrder) {
  bus.Add("/dev/hidraw0", 0x1234, 0x0001, 7, &first);
  bus.Add("/dev/hidraw1", 0x1234, 0x0002, 1, &other);  // another product does not count
  bus.Add("/dev/hidraw2", 0x1234, 0x0001, 9, &second);
  const HidHandle one = platform::HidOpen(0x1234, 0x0001, 1);
  const HidHandle two = platform::HidOpen(0x1234, 0x0001, 2);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  EXPECT_EQ(platform::HidVersion(one), 7);
  EXPECT_EQ(platform::HidVersion(two), 9);
  EXPECT_EQ(platform::HidOpen(0x1234, 0x0001, 1), one);  // the same record, not a second file
  EXPECT_EQ(bus.OpenFiles("/dev/hidraw0"), 1);
  EXPECT_EQ(platform::HidOpen(0x1234, 0x0001, 3), nullptr);
  EXPECT_EQ(platform::HidOpen(0x9999, 0x0001, 1), nullptr);
  uint8_t r[64];
  Report("hello", r);
  platform::HidWrite(two, r);
  EXPECT_TRUE(first.got.empty());
  EXPECT_EQ(second.got, std::vector<std::string>{"hello"});
  platform::HidClose(one);
  EXPECT_EQ(bus.OpenFiles("/dev/hidraw0"), 0);
  EXPECT_EQ(platform::HidDevices(), std::vector<HidHandle>{two});
}

TEST_F(HidTest, ClosedHandlesAreRefusedAndTheFirstErrorStays) {
  bus.Add("/dev/hidraw0", 0x1234, 0x0001, 1, &first);
  HidHandle h = platform::HidOpen(0x1234, 0x0001, 1);
  ASSERT_NE(h, nullptr);
  bool error = true;
  EXPECT_EQ(Status(h, &error), "OK");
  EXPECT_FALSE(error);
  platform::HidClose(h);
  uint8_t r[64];
  Report("lost", r);
  platform::HidWrite(h, r);
  EXPECT_EQ(platform::HidWriteTimed(h, r, 5.0), 0);
  EXPECT_TRUE(first.got.empty());
  EXPECT_EQ(Status(h, &error), "Invalid Device Handle");
  EXPECT_TRUE(error);
  platform::HidClose(h);  // a second close is ignored

  h = platform::HidOpen(0x1234, 0x0001, 1);
  ASSERT_NE(h, nullptr);
  platform::HidSetDetachCallback(h, nullptr, nullptr);
  bus.Detach("/dev/hidraw0");  // still listed: nothing closed it
  platform::HidWrite(h, r);
  EXPECT_EQ(Status(h, &error), "No Connection to Device");
  EXPECT_TRUE(error);
  platform::HidWrite(h, r);
  EXPECT_EQ(Status(h), "No Connection to Device");
  platform::HidFlush(h);
  EXPECT_EQ(Status(h, &error), "OK");
  EXPECT_FALSE(error);
  platform::HidWrite(h, r);
  // A new open of the device clears it as well.
  bus.Add("/dev/hidraw0", 0x1234, 0x0001, 1, &first);
  EXPECT_EQ(platform::HidOpen(0x1234, 0x0001, 1), h);
  EXPECT_EQ(Status(h), "OK");
  char tiny[4] = {};
  platform::HidLastError(h, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "OK");
}

TEST_F(HidTest, LateAnswersReachTheCallbackInALaterWaitWithOneReadOutstanding) {
  bus.Add("/dev/hidraw0", 0x1234, 0x0001, 1, &first);
  const HidHandle h = platform::HidOpen(0x1234, 0x0001, 1);
  ASSERT_NE(h, nullptr);
  int marker = 0;
  platform::HidSetReportCallback(h, &OnReport, &marker);
  uint8_t r[64];
  // In time: delivered during the write's own wait.
  Report("a", r);
  platform::HidWrite(h, r);
  EXPECT_EQ(Reports(), std::vector<std::string>{"re:a@"});
  EXPECT_FALSE(platform::HidReadPending(h));
  // After 50 ms: the read stays pending, and the next wait completes it, not a second read.
  first.delay = 0.08;
  Report("b", r);
  const double start = bus.Now();
  platform::HidWrite(h, r);
  EXPECT_NEAR(bus.Now() - start, 0.05, 1e-9);
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(platform::HidReadPending(h));
  Report("c", r);
  platform::HidWrite(h, r);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"re:a@", "re:b@"}));
  EXPECT_EQ(bus.Waiting("/dev/hidraw0"), 1u);  // "re:c" still on its way
  uint8_t last[64] = {};
  platform::HidRead(h, last);
  EXPECT_EQ(Reports().back(), "re:c@");
  EXPECT_STREQ(reinterpret_cast<const char*>(last), "re:c");
  // A read started without waiting completes in the next wait.
  platform::HidStartRead(h);
  EXPECT_TRUE(platform::HidReadPending(h));
  bus.Answer("/dev/hidraw0", "unasked", 0.01);
  platform::HidRead(h, last);
  EXPECT_STREQ(reinterpret_cast<const char*>(last), "unasked");
  // Nothing came: the last report stays.
  platform::HidRead(h, last);
  EXPECT_STREQ(reinterpret_cast<const char*>(last), "unasked");
}

TEST_F(HidTest, TimedWriteIsAbandonedAtItsDeadline) {
  bus.Add("/dev/hidraw0", 0x1234, 0x0001, 1, &first);
  const HidHandle h = platform::HidOpen(0x1234, 0x0001, 1);
  ASSERT_NE(h, nullptr);
  uint8_t r[64];
  Report("ping", r);
  EXPECT_EQ(platform::HidWriteTimed(h, r, 5.0), 0);
  EXPECT_EQ(first.got, std::vector<std::string>{"ping"});
  bus.SetWriteHang("/dev/hidraw0", true);
  const double start = bus.Now();
  EXPECT_EQ(platform::HidWriteTimed(h, r, 5.0), 1);
  EXPECT_NEAR(bus.Now() - start, 5.0, 1e-9);
  EXPECT_EQ(first.got.size(), 1u);
  // The untimed write gives up as well, within a second, and keeps the reason.
  platform::HidWrite(h, r);
  EXPECT_NEAR(bus.Now() - start, 6.0, 1e-9);
  EXPECT_EQ(Status(h), "No Connection to Device");
  platform::HidFlush(h);
  // The device is usable again once it takes reports.
  bus.SetWriteHang("/dev/hidraw0", false);
  EXPECT_EQ(platform::HidWriteTimed(h, r, 5.0), 0);
  EXPECT_EQ(first.got.size(), 2u);
}

std::vector<void*>& Detached() {
  static std::vector<void*> d;
  return d;
}

TEST_F(HidTest, DeviceChangesReachTheDeviceOfThePath) {
  bus.Add("/dev/HidRaw0", 0x1234, 0x0001, 1, &first);
  bus.Add("/dev/hidraw1", 0x1234, 0x0001, 1, &second);
  const HidHandle a = platform::HidOpen(0x1234, 0x0001, 1);
  const HidHandle b = platform::HidOpen(0x1234, 0x0001, 2);
  int da = 0, db = 0;
  Detached().clear();
  platform::HidSetDetachCallback(a, [](void* d) { Detached().push_back(d); }, &da);
  platform::HidSetDetachCallback(b, [](void* d) { Detached().push_back(d); }, &db);
  const struct {
    uint32_t event;
    const char* path;
    void* expected;
  } cases[] = {
      {platform::kHidDeviceRemoveComplete, "/DEV/hidraw0", &da},
      {platform::kHidDeviceArrival, "/dev/hidraw1", &db},
      {0x8003, "/dev/hidraw1", nullptr},  // removal pending: not yet gone
      {platform::kHidDeviceRemoveComplete, "/dev/hidraw2", nullptr},
  };
  for (const auto& c : cases) {
    Detached().clear();
    platform::HidDeviceChange(c.event, c.path);
    EXPECT_EQ(Detached(), c.expected ? std::vector<void*>{c.expected} : std::vector<void*>{}) << c.path;
  }
  // A callback may close its device: the bus's own notice on unplugging does so.
  platform::HidSetDetachCallback(a, [](void*) { platform::HidClose(platform::HidDevices().front()); }, nullptr);
  bus.Detach("/dev/HidRaw0");
  EXPECT_EQ(platform::HidDevices(), std::vector<HidHandle>{b});
  // Without a notice the read in a wait finds the device gone, and the callback closes the record
  // while the layer waits in it.
  platform::HidSetDetachCallback(b, [](void*) { platform::HidClose(platform::HidDevices().front()); }, nullptr);
  bus.Detach("/dev/hidraw1", false);
  EXPECT_EQ(platform::HidDevices().size(), 1u);
  uint8_t report[64] = {'k', 'e', 'p', 't'};
  platform::HidRead(b, report);
  EXPECT_TRUE(platform::HidDevices().empty());
  EXPECT_STREQ(reinterpret_cast<const char*>(report), "kept");
}

TEST_F(HidTest, SleepsRunOnTheBackendsClockAndAFollowingBusAlsoMovesWithRealTime) {
  // On the simulated bus a sleep takes no real time: the clock jumps.
  const double start = platform::HidNow();
  platform::HidSleep(20);
  EXPECT_DOUBLE_EQ(platform::HidNow() - start, 20);
  platform::HidSleep(-1);
  EXPECT_DOUBLE_EQ(platform::HidNow() - start, 20);
  // Without following, the clock stands still between calls.
  const double still = bus.Now();
  const auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(2)) {
  }
  EXPECT_EQ(bus.Now(), still);
  // A following bus moves on by itself, and a sleep still jumps at once.
  bus.FollowRealTime(true);
  const double from = bus.Now();
  while (bus.Now() == from) {
  }
  EXPECT_GT(bus.Now(), from);
  const double beforeSleep = bus.Now();
  platform::HidSleep(10);
  EXPECT_GE(bus.Now() - beforeSleep, 10);
  EXPECT_LT(bus.Now() - beforeSleep, 11);
}

}  // namespace
