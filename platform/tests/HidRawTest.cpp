// The system backend's reads and writes on a file that behaves as a hidraw node does (one report
// per message): reports with id 0 in front of their 64 data bytes, deadlines that end a wait, a
// device that does not take the report, and a device that is gone. Machines without hidraw nodes
// enumerate none.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/Hid.h"

namespace {

class HidRawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  platform::HidBackend& b = platform::HidSystemBackend();
  int fds[2] = {-1, -1};  // [0] the program's file, [1] the device
};

TEST_F(HidRawTest, ReportsDeadlinesAndAGoneDevice) {
  uint8_t out[platform::kHidBufferBytes] = {0, 'g', 'e', 't'};
  EXPECT_EQ(b.Write(fds[0], out, sizeof out, b.Now() + 1.0), 65);
  uint8_t got[100] = {};
  ASSERT_EQ(read(fds[1], got, sizeof got), 65);  // report id and all 64 data bytes
  EXPECT_EQ(std::memcmp(got, out, 65), 0);

  uint8_t in[platform::kHidBufferBytes];
  EXPECT_EQ(b.Read(fds[0], in, sizeof in, b.Now() + 0.01), 0);  // nothing came by the deadline
  uint8_t data[64] = {'o', 'k'};
  ASSERT_EQ(write(fds[1], data, 64), 64);
  std::memset(in, 0xFF, sizeof in);
  EXPECT_EQ(b.Read(fds[0], in, sizeof in, b.Now() + 1.0), 65);
  EXPECT_EQ(in[0], 0);
  EXPECT_EQ(std::memcmp(in + 1, data, 64), 0);

  // A device that takes nothing more: the write gives up at its deadline.
  std::vector<uint8_t> fill(65, 1);
  int taken = 0;
  while (write(fds[0], fill.data(), fill.size()) > 0) ++taken;
  ASSERT_GT(taken, 0);
  EXPECT_EQ(b.Write(fds[0], out, sizeof out, b.Now() + 0.02), -1);

  // Unplugged: the node hangs up.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  while (read(fds[1], got, sizeof got) > 0) {
  }
  close(fds[1]);
  fds[1] = -1;
  EXPECT_EQ(b.Read(fds[0], in, sizeof in, b.Now() + 1.0), -2);
}

TEST_F(HidRawTest, OpeningAPathThatIsNoDeviceFails) {
  EXPECT_EQ(b.Open("/dev/hidraw-none-such"), -1);
  for (const platform::HidBackend::Info& info : b.Devices()) EXPECT_EQ(info.path.rfind("/dev/hidraw", 0), 0u);
}

}  // namespace
