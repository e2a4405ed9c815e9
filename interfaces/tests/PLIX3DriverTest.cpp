// The PLIX 3 driver against the simulated interface on the simulated USB driver: connection
// and set-up, channel maps, run-length downloads, waiting and polled runs with the inputs
// wired to the outputs, the EEPROM pages of the two amplifier buses, failures of the device,
// and the board layer's runs and amplifier commands through the seam.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "interfaces/PLIX3Driver.h"
#include "interfaces/Plix3Board.h"
#include "interfaces/QUIBCache.h"
#include "platform/FlockMutex.h"
#include "platform/UsbDriverSim.h"
#include "usblib/Plix3Model.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbTransport.h"

namespace {

using Req = platform::UsbDriverSim::Request;

// Guards gLog. Capture takes it for each line and LogLines hands out a copy, so tests can walk the
// lines without holding it.
std::mutex gLogLock;
std::vector<std::string> gLog;
// The log sink is installed as a plain function pointer and cannot carry a fixture with it, which
// is why the lines are kept in globals.
void Capture(const char* line) {
  std::lock_guard<std::mutex> g(gLogLock);
  gLog.push_back(line);
}
std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> g(gLogLock);
  return gLog;
}
// Matches the start of a line only: rfind from position 0 can find nothing further on. Callers can
// thus leave out the rest of a message.
bool Logged(const std::string& start) {
  for (const std::string& l : LogLines())
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

// Polls in real time, every 2 ms. The condition is tested before the deadline, so it runs at least
// once, and it may have side effects: tests use it to fill in the frame count they check
// afterwards. Returns false on timeout, which the caller must check.
template <class F>
bool Eventually(F done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Puts a simulated USB driver under the PLIX 3 driver. A test adds interfaces with Add, opens the
// driver, and then compares three views: what the calls return, which requests reached the
// simulation, and what state the model holds.
class Plix3Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    hal_SetDriver(&sim);
    PLIX3::SetLogSink(&Capture);
    std::lock_guard<std::mutex> g(gLogLock);
    // The lines outlive a test, so each test starts by emptying them; otherwise Logged could find
    // a message of the test before.
    gLog.clear();
  }
  void TearDown() override {
    // The order matters: the driver closes while its models and the simulation still exist, then
    // the models go, and the HAL loses its driver last. The count after that shows that no device
    // handle was left open.
    PLIX3_Close(0);
    for (auto& m : models) m->RefuseConnection(false);
    models.clear();
    PLIX3::SetLogSink(nullptr);
    hal_SetDriver(nullptr);
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
    // The lock file is named after the last part of the path, from "usb#vid_" on. The files are
    // removed here because the paths are unique to a process and test, and would otherwise pile
    // up.
    for (const std::string& p : paths)
      ::unlink(platform::FlockMutex::FileOf("OVIK_USB_Request_" + p.substr(p.rfind('\\') + 1)).c_str());
  }
  // Interfaces are listed in path order: `tag` orders them.
  Plix3Model& Add(const std::string& tag) {
    // Process id and test name go into the path, so that test processes running side by side do
    // not share a lock file.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    paths.push_back("\\\\?\\usb#vid_2f4e&pid_b101#" + tag + "_" + std::to_string(::getpid()) + "_" +
                    info->name() + "#{5e1ec7ed-0000-4000-8000-00000000a0b1}");
    models.push_back(std::make_unique<Plix3Model>(sim, paths.back(), "SN-" + tag));
    // The reference stays valid when more interfaces are added: the vector moves its pointers, not
    // the models.
    return *models.back();
  }
  // Picks the requests with one request code, in the order they were sent. The code is byte 4 of
  // the recorded setup block; value and index follow as little-endian words at bytes 5 and 7.
  std::vector<Req> Requests(const Plix3Model& m, uint8_t request) {
    std::vector<Req> r;
    for (const Req& q : sim.Requests(m.Path()))
      if (q.setup[4] == request) r.push_back(q);
    return r;
  }
  static uint16_t Value(const Req& r) { return usbbytes::Le16(r.setup.data() + 5); }
  static uint16_t Index(const Req& r) { return usbbytes::Le16(r.setup.data() + 7); }
  // Bit 7 of the USB request type is set for transfers from device to host, so a clear bit means
  // that the host sent data.
  static bool Out(const Req& r) { return !(r.setup[2] & 0x80); }

  // Declared before the models, so it is destroyed after them; they are built on it.
  platform::UsbDriverSim sim;
  std::vector<std::unique_ptr<Plix3Model>> models;
  std::vector<std::string> paths;
};

TEST_F(Plix3Driver, OpenTakesTheFirstInterfaceThatConnectsAndSetsItUp) {
  Plix3Model& refusing = Add("a");
  Plix3Model& plix = Add("b");
  refusing.RefuseConnection(true);
  ASSERT_TRUE(PLIX3_Open(1));
  EXPECT_TRUE(PLIX3::Connected());
  int names = 0, serials = 0;
  for (const std::string& l : LogLines()) {
    names += l.rfind("DeviceName: ", 0) == 0;
    serials += l.rfind("Serial Number: ", 0) == 0;
  }
  // Both interfaces are logged with name and serial number, the refusing one too, because the
  // refusal comes after they were read.
  EXPECT_EQ(names, 2);
  EXPECT_EQ(serials, 2);
  EXPECT_TRUE(Logged("PLIX3Device not connected"));
  EXPECT_TRUE(Logged("PLIX3Device connected"));
  // The ADC offsets in their order, as 32-bit two's complement.
  std::vector<std::pair<uint16_t, int32_t>> offsets;
  for (const Req& r : Requests(plix, 0x32))
    if (Value(r) == 6 && Out(r)) offsets.push_back({Index(r), int32_t(usbbytes::Le32(r.data.data()))});
  const std::vector<std::pair<uint16_t, int32_t>> expected = {
      {5, -11776}, {6, 0}, {7, -2816}, {8, 1024}, {9, -2560}};
  EXPECT_EQ(offsets, expected);
  const Plix3Model::State s = plix.Snapshot();
  EXPECT_EQ(s.dataMode, 8u);
  EXPECT_EQ(s.channels, Plix3Model::kAnalogInputs);
  EXPECT_EQ(s.checksum, 2u);
  EXPECT_EQ(s.interval, 1u);
  // An interface that refused the connection must get no set-up requests.
  EXPECT_TRUE(Requests(refusing, 0x32).empty());

  // A second open sends nothing.
  const size_t sent = sim.Requests(plix.Path()).size();
  // False means here that no new connection was made, although the driver is connected. Callers
  // that need the state must ask Connected.
  EXPECT_FALSE(PLIX3_Open(1));
  EXPECT_EQ(sim.Requests(plix.Path()).size(), sent);
}

TEST_F(Plix3Driver, WithoutAnInterfaceTheEntriesDoNothing) {
  EXPECT_FALSE(PLIX3_Open(1));
  EXPECT_FALSE(Logged("PLIX3Device connected"));
  EXPECT_EQ(PLIX3_ReadDigitalIn(0), 0);
  // Preset to a nonzero value, to show that the call clears the word even without an interface.
  uint16_t clip = 0x1234;
  EXPECT_EQ(PLIX3_ReadClippingWord(clip), 0);
  EXPECT_EQ(clip, 0);
  PLIX3_WriteAmplifierWord(0xC001);
  PLIX3_WriteDigitalOut(3);
  uint8_t page[4] = {};
  EXPECT_FALSE(PLIX3_ReadAmplifierEEPROM(0, page, 4, 17, 9));
  EXPECT_FALSE(PLIX3_WriteAmplifierEEPROM(0, page, 4, 17, 9));
  const bool wait = true;
  // Unlike the clipping read above, which returns 0, a run without an interface reports a status
  // of its own.
  EXPECT_EQ(PLIX3_ImmediateSampling(0, 0, 0, 0, nullptr, nullptr, 1e-5, nullptr, nullptr, &wait,
                                    false, false),
            PLIX3::kNotConnected);
}

// 11 is the code for no output and 21 for no input; negative and too large board numbers give them
// as well. Device output 3 belongs to DA 10, so DA 3 moves up to 4 and DA 6 to 7. In the same way
// AD 18 takes device input 5, and AD 5 moves to 6.
TEST(Plix3Maps, ChannelTablesAndNoChannel) {
  const struct { int32_t board; int16_t device; } outputs[] = {
      {0, 0}, {2, 2}, {3, 4}, {6, 7}, {10, 3}, {7, 11}, {9, 11}, {15, 11}, {16, 11}, {-1, 11}};
  for (const auto& c : outputs) EXPECT_EQ(PLIX3::MapOutput(c.board), c.device) << c.board;
  const struct { int32_t board; int16_t device; } inputs[] = {
      {0, 0}, {4, 4}, {5, 6}, {12, 13}, {18, 5}, {13, 21}, {19, 21}, {22, 21}, {-1, 21}};
  for (const auto& c : inputs) EXPECT_EQ(PLIX3::MapInput(c.board), c.device) << c.board;
}

// Each run of equal samples becomes one amplitude and one length: 0 0 5 5 5 0 gives 0, 5, 0 with
// lengths 2, 3, 1, which add up to the 6 samples.
TEST(Plix3Encoding, RunsOfEqualSamplesAndIntervalCodes) {
  const int16_t samples[] = {0, 0, 5, 5, 5, 0};
  PLIX3::Segments s;
  PLIX3::EncodeSegments(6, samples, s);
  EXPECT_EQ(s.amplitudes, (std::vector<int32_t>{0, 5, 0}));
  EXPECT_EQ(s.durations, (std::vector<uint64_t>{2, 3, 1}));
  const int16_t negative[] = {-3, -3};
  // The same object is used again, so the encoder must replace its contents and not append to
  // them. The sign must survive the widening to 32 bits.
  PLIX3::EncodeSegments(2, negative, s);
  EXPECT_EQ(s.amplitudes, (std::vector<int32_t>{-3}));
  EXPECT_EQ(PLIX3::IntervalCode(1e-5), 10u);
  // The quotient can fall just short of 30 microseconds, where cutting off the fraction would give
  // 29. The code has to round.
  EXPECT_EQ(PLIX3::IntervalCode(1.0 / (1e6 / 30)), 30u) << "an interval given as a real number";
  // An interval of 0 gives the lowest code, 1.
  EXPECT_EQ(PLIX3::IntervalCode(0), 1u);
}

// Stimuli whose samples differ from frame to frame, so that a shifted or wrong channel shows.
std::vector<int16_t> Stimulus(int32_t n, int16_t base) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  // With base 100 this gives 100, 99, 100 and so on, then 102 at k = 7 and 103 at k = 8.
  // Neighbours always differ, so each sample is a run of its own in the download. Even 50000
  // samples from base 3000 peak at 24426 and stay within 16 bits.
  for (int32_t k = 0; k < n; ++k) v[size_t(k)] = int16_t(base + (k / 7) * 3 - (k % 2));
  return v;
}

TEST_F(Plix3Driver, RunsDownloadMappedOutputsAndReadTheWiredInputs) {
  Plix3Model& plix = Add("a");
  ASSERT_TRUE(PLIX3_Open(1));
  plix.WireInput(0, 3);  // AD 0 sees device output 3 (DA 10)
  plix.WireInput(5, 0);  // AD 18 sees device output 0 (DA 0)
  const int32_t d = 400;
  // DA 0, DA 10, DA 7 (no output) and DA 0 again (downloaded once, from the first buffer).
  const int16_t outputs[] = {0, 10, 7, 0};
  std::vector<int16_t> s0 = Stimulus(d, 100), s10 = Stimulus(d, -2000), s7 = Stimulus(d, 7),
                       again = Stimulus(d, 9999);
  const int16_t* stimuli[] = {s0.data(), s10.data(), s7.data(), again.data()};
  const int16_t inputs[] = {0, 18, 13};
  // The fill value shows which samples a read has really written.
  std::vector<int16_t> r0(d, 0x5555), r18(d, 0x5555), r13(d, 0x5555);
  int16_t* responses[] = {r0.data(), r18.data(), r13.data()};

  // A polled run: the board layer waits and reads.
  const bool noWait = false;
  sim.ClearRequests(plix.Path());
  // The lists hold board channel numbers; the driver maps them, so DA 10 is looked up below as
  // device output 3.
  ASSERT_EQ(PLIX3_ImmediateSampling(4, 3, d, d, outputs, inputs, 1e-5, stimuli, responses, &noWait,
                                    false, false),
            0);
  EXPECT_EQ(plix.Snapshot().interval, 10u);
  EXPECT_EQ(plix.StimulusSamples(0), s0);
  EXPECT_EQ(plix.StimulusSamples(3), s10);
  int clears0 = 0;
  // Value 136 with index 0x0500 goes out once for each download of output 0, so the second DA 0 in
  // the list must not add another.
  for (const Req& r : Requests(plix, 0x29))
    if (Value(r) == 136 && Index(r) == ((5 << 8) | 0)) ++clears0;
  EXPECT_EQ(clears0, 1) << "output 0 downloaded once";
  uint32_t frames = 0;
  // Preset to true, so that the check after the wait proves the call writes it.
  bool stop = true;
  ASSERT_TRUE(Eventually([&] { return PLIX3_AvailableFrames(frames, stop) == 0 && frames >= uint32_t(d); }));
  EXPECT_FALSE(stop);
  ASSERT_EQ(PLIX3_ReadFrames(d, responses), 0);
  // The inputs follow the wiring: AD 0 is wired to device output 3 and returns what DA 10 played.
  EXPECT_EQ(r0, s10);
  EXPECT_EQ(r18, s0);
  EXPECT_EQ(r13, std::vector<int16_t>(d, 0x5555)) << "AD 13 reads nothing";
  // A polled run leaves its stimulus on the device until this call, which must clear both outputs.
  EXPECT_EQ(PLIX3_StopAcquisition(0), 0);
  EXPECT_TRUE(plix.StimulusSamples(0).empty());
  EXPECT_TRUE(plix.StimulusSamples(3).empty());

  // A waiting run at the same interval sends no interval request and returns the samples.
  sim.ClearRequests(plix.Path());
  const bool wait = true;
  std::vector<int16_t> w0(d, 0), w18(d, 0);
  int16_t* waited[] = {w0.data(), w18.data()};
  const std::vector<int16_t> s0b = Stimulus(d, -50), s10b = Stimulus(d, 321);
  const int16_t* stimuli2[] = {s0b.data(), s10b.data()};
  // Only the first two entries of each list are used now: DA 0 and 10, AD 0 and 18.
  ASSERT_EQ(PLIX3_ImmediateSampling(2, 2, d, d, outputs, inputs, 1e-5, stimuli2, waited, &wait,
                                    false, false),
            0);
  for (const Req& r : Requests(plix, 0x32)) EXPECT_FALSE(Value(r) == 3 && Out(r)) << "interval sent again";
  EXPECT_EQ(w0, s10b);
  EXPECT_EQ(w18, s0b);
  EXPECT_TRUE(plix.StimulusSamples(0).empty()) << "a waiting run clears its stimulus";
}

TEST_F(Plix3Driver, RunsWithoutStimulusOrWithoutInputs) {
  Plix3Model& plix = Add("a");
  ASSERT_TRUE(PLIX3_Open(1));
  const int16_t outputs[] = {0};
  const int16_t inputs[] = {1};
  std::vector<int16_t> s(50, 1234), r(50, 0);
  const int16_t* stimuli[] = {s.data()};
  int16_t* responses[] = {r.data()};
  const bool wait = true;
  // c = 0: nothing downloaded and no trigger set up.
  sim.ClearRequests(plix.Path());
  ASSERT_EQ(PLIX3_ImmediateSampling(1, 1, 0, 50, outputs, inputs, 2e-5, stimuli, responses, &wait,
                                    false, false),
            0);
  EXPECT_TRUE(Requests(plix, 0x64).empty());
  for (const Req& r : Requests(plix, 0x29)) EXPECT_NE(Value(r), 17) << "trigger set up";
  // b = 0: no wait, no stop, the stimulus is still cleared.
  sim.ClearRequests(plix.Path());
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(PLIX3_ImmediateSampling(1, 0, 50, 50, outputs, inputs, 2e-5, stimuli, responses, &wait,
                                    false, false),
            0);
  // 50 frames of 20 us last 1 ms. The generous bound only catches a run that waits for input until
  // it times out.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  bool stopped = false, cleared = false;
  for (const Req& q : Requests(plix, 0x19)) stopped = stopped || q.setup[4] == 0x19;
  // Value 18 of this request clears a stimulus.
  for (const Req& q : Requests(plix, 0x29)) cleared = cleared || Value(q) == 18;
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(cleared);
  for (const Req& q : Requests(plix, 0x25)) {
    if (Value(q) == 1) {
      EXPECT_EQ(q.data, std::vector<uint8_t>(8, 0)) << "mask and value 0";
    }
  }
}

TEST_F(Plix3Driver, AWaitingRunThatLosesFramesReportsItAndZerosWhatDidNotCome) {
  Plix3Model& plix = Add("a");
  ASSERT_TRUE(PLIX3_Open(1));
  plix.WireInput(0, 0);
  const int32_t d = 200;
  const int16_t outputs[] = {0};
  const int16_t inputs[] = {0};
  std::vector<int16_t> s = Stimulus(d, 40), r(d, 0x5555);
  const int16_t* stimuli[] = {s.data()};
  int16_t* responses[] = {r.data()};
  const bool wait = true;
  // The model withholds 50 frames, so 150 of the 200 can arrive.
  plix.DropFrames(50);
  const int32_t st = PLIX3_ImmediateSampling(1, 1, d, d, outputs, inputs, 1e-5, stimuli, responses,
                                             &wait, false, false);
  EXPECT_EQ(st, PLIX3::kTimedOut);
  EXPECT_TRUE(Logged("timeout in ImmediateSampling 150"));
  EXPECT_TRUE(Logged("PLIX3_ImmediateSampling FAILED"));
  // What came is packed to the front: the buffer starts with stimulus sample 50. The last 50
  // places must be zero and not the old fill value.
  EXPECT_EQ(std::vector<int16_t>(r.begin(), r.begin() + 150), std::vector<int16_t>(s.begin() + 50, s.end()));
  EXPECT_EQ(std::vector<int16_t>(r.begin() + 150, r.end()), std::vector<int16_t>(50, 0));
  // A failed run has to clear its stimulus too, or it would stay on the device.
  EXPECT_TRUE(plix.StimulusSamples(0).empty());
}

// A polled read asked for more frames than came (the interface stopped streaming in the
// middle of the run) must not hand back what the buffers held before; an input listed twice
// gets the frames the first one got, not the frames after them.
TEST_F(Plix3Driver, APolledReadGivesOnlyTheFramesThatArrived) {
  Plix3Model& plix = Add("a");
  ASSERT_TRUE(PLIX3_Open(1));
  plix.WireInput(0, 0);
  const int32_t d = 200;
  const int16_t outputs[] = {0};
  const int16_t inputs[] = {0, 0};
  const std::vector<int16_t> s = Stimulus(d, 40);
  const int16_t* stimuli[] = {s.data()};
  const bool noWait = false;
  struct Case {
    const char* what;
    uint32_t dropped;
  };
  // The full run comes first and shows that the same calls return 0 when nothing is missing.
  for (const Case& c : {Case{"every frame arrives", 0}, Case{"the last 50 never come", 50}}) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> r(d, 0x5555), twice(d, 0x5555);
    int16_t* responses[] = {r.data(), twice.data()};
    plix.DropFrames(c.dropped);
    ASSERT_EQ(PLIX3_ImmediateSampling(1, 2, d, d, outputs, inputs, 1e-5, stimuli, responses,
                                      &noWait, false, false),
              0);
    // The wait ends at 150 frames in the second case; waiting for all 200 would run into the
    // timeout.
    const uint32_t arrived = uint32_t(d) - c.dropped;
    uint32_t frames = 0;
    bool stop = false;
    ASSERT_TRUE(Eventually([&] { return PLIX3_AvailableFrames(frames, stop) == 0 && frames >= arrived; }));
    // More frames are asked for than arrived, on purpose. The read delivers what it has and
    // reports the gap in its status.
    EXPECT_EQ(PLIX3_ReadFrames(d, responses), c.dropped ? PLIX3::kFramesMissing : 0);
    // With 50 dropped this is samples 50 to 199 of the stimulus followed by 50 zeros.
    std::vector<int16_t> expected(s.begin() + c.dropped, s.end());
    expected.resize(size_t(d), 0);
    EXPECT_EQ(r, expected);
    EXPECT_EQ(twice, expected);
    // Ends the run, so that the next case starts on a stopped device.
    EXPECT_EQ(PLIX3_StopAcquisition(0), 0);
  }
}

// A polled run stopped while its frames are still in transfer: they reach the blocks after
// the next run has begun to drain them, and must not be read as that run's first samples.
TEST_F(Plix3Driver, FramesOfAStoppedRunThatArriveLateAreNotTheNextRunsSamples) {
  Plix3Model& plix = Add("a");
  ASSERT_TRUE(PLIX3_Open(1));
  plix.WireInput(0, 0);
  const int16_t outputs[] = {0};
  const int16_t inputs[] = {0};
  // At 10 us per frame this run lasts half a second, long enough to be still streaming when the
  // reads are held.
  const int32_t longRun = 50000;
  const std::vector<int16_t> first = Stimulus(longRun, 3000);
  const int16_t* firstStimuli[] = {first.data()};
  std::vector<int16_t> unread(size_t(longRun), 0);
  int16_t* unreadBuffers[] = {unread.data()};
  const bool noWait = false;
  ASSERT_EQ(PLIX3_ImmediateSampling(1, 1, longRun, longRun, outputs, inputs, 1e-5, firstStimuli,
                                    unreadBuffers, &noWait, false, false),
            0);
  uint32_t frames = 0;
  bool stop = false;
  ASSERT_TRUE(Eventually([&] { return PLIX3_AvailableFrames(frames, stop) == 0 && frames > 0; }));
  // The reads under way keep what the interface sends from now on.
  sim.HoldIsoReads(plix.Path(), true);
  const uint64_t sentAtHold = plix.Snapshot().frames;
  // More than 50 further frames must be on their way into the held reads, or there would be
  // nothing to arrive late.
  ASSERT_TRUE(Eventually([&] { return plix.Snapshot().frames > sentAtHold + 50; }));
  ASSERT_EQ(PLIX3_StopAcquisition(0), 0);

  // The held frames come in once the next run has set its trigger, just before it drains.
  auto masks = [&] {
    size_t n = 0;
    for (const Req& r : Requests(plix, 0x25)) n += Value(r) == 1 && Out(r);
    return n;
  };
  // Counted before the thread starts. Otherwise the next run could set its trigger first, and the
  // thread would wait for one more.
  const size_t masksBefore = masks();
  std::thread late([&] {
    // The result is ignored on purpose: even after a timeout the reads must be released, or the
    // run below could get no frames.
    Eventually([&] { return masks() > masksBefore; });
    sim.HoldIsoReads(plix.Path(), false);
  });
  const int32_t d = 400;
  // The values stay below zero while those of the first run are all above it, so a single stale
  // frame would show.
  const std::vector<int16_t> next = Stimulus(d, -3000);
  const int16_t* nextStimuli[] = {next.data()};
  std::vector<int16_t> r(size_t(d), 0x5555);
  int16_t* responses[] = {r.data()};
  const bool wait = true;
  const int32_t st = PLIX3_ImmediateSampling(1, 1, d, d, outputs, inputs, 1e-5, nextStimuli,
                                             responses, &wait, false, false);
  // Joined before the checks. Destroying a thread that can still be joined ends the program, so
  // nothing between its start and this line may leave the test.
  late.join();
  EXPECT_EQ(st, 0);
  EXPECT_EQ(r, next);
}

TEST_F(Plix3Driver, LibraryFailuresAreReportedNotThrown) {
  Plix3Model& plix = Add("a");
  ASSERT_TRUE(PLIX3_Open(1));
  const int16_t outputs[] = {0};
  const int16_t inputs[] = {0};
  std::vector<int16_t> s(20, 1), r(20, 0);
  const int16_t* stimuli[] = {s.data()};
  int16_t* responses[] = {r.data()};
  const bool wait = true;
  // The device now refuses control requests. The calls must turn that into a status, and no
  // exception may reach the caller.
  plix.StallRequests(true);
  EXPECT_NE(PLIX3_ImmediateSampling(1, 1, 20, 20, outputs, inputs, 3e-5, stimuli, responses, &wait,
                                    false, false),
            0);
  EXPECT_TRUE(Logged("PLIX3_ImmediateSampling FAILED"));
  uint16_t clip = 7;
  EXPECT_NE(PLIX3_ReadClippingWord(clip), 0);
  EXPECT_NE(PLIX3_StopAcquisition(0), 0);
  // Lifted first, so that the failures that follow come from the unplugging alone.
  plix.StallRequests(false);
  // Unplugged: every entry still returns.
  plix.Unplug();
  EXPECT_NE(PLIX3_ImmediateSampling(1, 1, 20, 20, outputs, inputs, 3e-5, stimuli, responses, &wait,
                                    false, false),
            0);
  uint8_t page[8] = {};
  EXPECT_FALSE(PLIX3_ReadAmplifierEEPROM(0, page, 8, 17, 9));
  // Returns nothing to check; it only has to come back.
  PLIX3_WriteAmplifierWord(0xC000);
  EXPECT_EQ(PLIX3_ReadDigitalIn(0), 0);
}

TEST_F(Plix3Driver, AmplifierEepromPagesOnTheTwoBuses) {
  Plix3Model& plix = Add("a");
  ASSERT_TRUE(PLIX3_Open(1));
  std::vector<uint8_t> page(256);
  // 7 is odd, so the 256 bytes all differ even after wrapping, and a shifted or split page cannot
  // match.
  for (size_t k = 0; k < page.size(); ++k) page[k] = uint8_t(k * 7);
  ASSERT_TRUE(PLIX3_WriteAmplifierEEPROM(0x300, page.data(), 256, 17, 9));
  EXPECT_EQ(plix.Eeprom(0, 0x300, 256), page);
  // The other bus still reads as erased: the pair 17, 9 selects bus 0, and 20, 12 selects bus 1.
  EXPECT_EQ(plix.Eeprom(1, 0x300, 4), std::vector<uint8_t>(4, 0xFF));
  plix.SetEeprom(1, 0x100, {1, 2, 3});
  uint8_t back[3] = {};
  ASSERT_TRUE(PLIX3_ReadAmplifierEEPROM(0x100, back, 3, 20, 12));
  EXPECT_EQ(std::vector<uint8_t>(back, back + 3), (std::vector<uint8_t>{1, 2, 3}));
  // Emptied here, so that anything found afterwards was sent by the refused call.
  sim.ClearRequests(plix.Path());
  EXPECT_FALSE(PLIX3_ReadAmplifierEEPROM(0x100, back, 3, 17, 10));
  EXPECT_TRUE(sim.Requests(plix.Path()).empty()) << "an unknown select pair sends nothing";
}

// The board layer on board kind 4: its open connects, its runs come back through the wired
// inputs, amplifier commands go to the interface as strobed words, and its close disconnects.
TEST_F(Plix3Driver, TheBoardLayerRunsOnTheInterface) {
  Plix3Model& plix = Add("a");
  plix.WireInput(2, 1);  // AD 2 sees DA 1
  // The seam has to be in place before Initialize, which reaches the driver through it. Seam,
  // boards and cache are state of the whole process, so the test starts from a reset.
  BoardSeam::Install(&Plix3Board::Instance());
  QUIBCache::InitModule();
  Boards::Reset();
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix3));
  EXPECT_TRUE(PLIX3::Connected());
  const int32_t n = 300;
  std::vector<int16_t> da = Stimulus(n, 555), ad(n, 0);
  const int16_t daList[] = {1};
  const int16_t adList[] = {2};
  int16_t* daBuffers[] = {da.data()};
  int16_t* adBuffers[] = {ad.data()};
  double interval = 2e-5;
  ASSERT_TRUE(Boards::Acquire(1, 1, n, n, Boards::kOutputDa, daList, adList, interval, daBuffers, adBuffers));
  // AD 2 is wired to DA 1, so the run must return its own stimulus sample for sample.
  EXPECT_EQ(ad, da);
  QUIBCache::SetMode(false, false);
  EXPECT_EQ(QUIBCache::WriteCommand(0, 0x1234, false), 0);
  EXPECT_EQ(QUIBCache::GetCounts().fill, 0) << "no port pattern on the interface";
  // The command goes out with its two top bits set: 0x1234 | 0xC000 = 0xD234.
  EXPECT_EQ(plix.Commands(0), (std::vector<uint16_t>{0xD234}));
  Boards::Close();
  EXPECT_FALSE(PLIX3::Connected());
  // The call still returns 0 with the board closed, so only the unchanged command count shows that
  // nothing was sent.
  EXPECT_EQ(QUIBCache::WriteCommand(0, 0x0001, false), 0);
  EXPECT_EQ(plix.Commands(0).size(), 1u) << "nothing goes out with the board closed";
  // Undone here because the fixture does not do it, and later tests in the same process would find
  // this board installed.
  BoardSeam::Install(nullptr);
  Boards::Reset();
  QUIBCache::Reset();
}

}  // namespace
