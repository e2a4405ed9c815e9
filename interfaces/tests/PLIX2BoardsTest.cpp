// The board layer on emulated PLIX 2 units through the driver binding: what the acquisition
// engine records is what the units looped back, after the units' calibration both ways.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "base/DateTime.h"
#include "base/ServiceHooks.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2BoardDriver.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Registers.h"
#include "interfaces/PLIX2Service.h"

namespace {

namespace PA = PLIX2Access;

// The units' clock following real time, as a real interface's does; the board layer's
// start-up check waits in real time for the FIFO counter to move.
class RealTime {
 public:
  explicit RealTime(PLIX2EmuClock& clock) : clock_(clock), thread_([this] { Run(); }) {}
  ~RealTime() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    const int64_t base = clock_.NowMicros();
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const int64_t real = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
      const int64_t behind = base + real - clock_.NowMicros();
      if (behind > 0) clock_.Advance(behind);
    }
  }
  PLIX2EmuClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Looped-back words stay clear of the rails, which the calibration offsets would clip.
int16_t Pattern(int da, int64_t frame) {
  uint32_t x = uint32_t(frame) * 2654435761u + uint32_t(da + 1) * 40503u;
  x ^= x >> 15;
  return int16_t(int32_t(x % 60001u) - 30000);
}

std::string gBoardErrors;
void RecordError(const char* text) { gBoardErrors += text; }

class Plix2Boards : public ::testing::Test {
 protected:
  static constexpr double kOffset = 0.01;  // DA and AD offsets cancel on the loopback

  void SetUp() override {
    gBoardErrors.clear();
    ServiceHooks::Table hooks{};
    hooks.fatalError = &RecordError;
    hooks.writeError = &RecordError;
    ServiceHooks::Install(hooks);
    emu.Install();
    BoardSeam::Install(nullptr);
    BoardSeam::SelectSimulated(false);
    BoardSeam::InstallCallSet(Boards::kPlix2, &driver);
    PA::InitModule();
    Boards::InitModule();
    Boards::Reset();
  }
  void TearDown() override {
    Boards::Close();
    BoardSeam::InstallCallSet(Boards::kPlix2, nullptr);
    Boards::Reset();
    PA::Shutdown();
    ServiceHooks::InstallDefault();
    PLIX2Emulator::Uninstall();
    DateTime::ResetModule();
  }

  // A device of joined units with nominal scales and equal DA and AD offsets.
  void AddJoinedUnits(int count) {
    for (int u = 0; u < count; ++u) {
      PLIX2EmuIdentity id;
      id.deviceSerial = "DEV";
      id.unitSerial = u ? "PX2A00000002" : "PX2A00000001";
      id.unitCount = count;
      id.unitIndex = u;
      id.firmwareVersion = 8;
      id.fpgaVersion = 16;
      for (double& s : id.adcScale) s = PA::kNominalScale;
      for (double& s : id.dacScale) s = PA::kNominalScale;
      for (double& o : id.adcOffset) o = kOffset;
      for (double& o : id.dacOffset) o = kOffset;
      emu.AddUnit(id);
    }
  }
  bool Open() {
    RealTime pace(emu.Clock());
    return Boards::Initialize(Boards::kPlix2);
  }
  static std::string ErrorText() {
    char text[300] = {};
    Boards::AppendErrorText(text, sizeof text);
    return text;
  }

  PLIX2Emulator emu;
  PLIX2BoardDriver driver;
};

// DA 0 on unit 0 and DA 4 on unit 1; each unit's two inputs read its unit's output.
const int16_t kBoardDa[] = {0, 4};
const int16_t kBoardAd[] = {0, 1, 8, 9};
const int kSource[] = {0, 0, 1, 1};  // the DA index each AD loops back

TEST_F(Plix2Boards, SweepsLoopBackClippingArrivesAndAFailedDeviceIsReopened) {
  AddJoinedUnits(2);
  ASSERT_TRUE(Open()) << ErrorText();
  EXPECT_EQ(Boards::UnitCount(), 2);
  EXPECT_EQ(Boards::DacCount(), 8);
  EXPECT_EQ(Boards::AdcCount(), 16);
  EXPECT_EQ(gBoardErrors, "");

  constexpr int kFrames = 1000;  // 0.1 s: one pulse inside the start
  struct Sweep {
    const char* name;
    bool fault;  // a block of unit 1's pulse fails: the library's 18
  } const sweeps[] = {{"first", false}, {"failing", true}, {"after reopening", false},
                      {"next", false}};
  int64_t first = 0;
  for (const Sweep& sweep : sweeps) {
    std::vector<int16_t> out[2], in[4];
    for (int d = 0; d < 2; ++d)
      for (int i = 0; i < kFrames; ++i) out[d].push_back(Pattern(d, first + i));
    for (auto& v : in) v.assign(kFrames, 12345);
    int16_t* outs[] = {out[0].data(), out[1].data()};
    int16_t* ins[] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    if (sweep.fault)
      emu.Unit(1).InjectFault(PLIX2Reg::kAcquisitionCommand, PLIX2EmuUnit::Fault::Fail);
    double interval = 1e-4;
    const bool ok = Boards::Acquire(2, 4, kFrames, kFrames, Boards::kOutputDa, kBoardDa, kBoardAd, interval,
                                    outs, ins);
    if (sweep.fault) {
      EXPECT_FALSE(ok) << sweep.name;
      EXPECT_EQ(Boards::LastError(), PLIX2Service_StatusCommunicationError());
      EXPECT_NE(ErrorText().find("An error occured communicating with the device"),
                std::string::npos)
          << ErrorText();
      EXPECT_TRUE(PA::ReconnectNeeded());
      continue;
    }
    ASSERT_TRUE(ok) << sweep.name << ": " << ErrorText();
    EXPECT_FALSE(PA::ReconnectNeeded()) << sweep.name;
    EXPECT_DOUBLE_EQ(interval, 1e-4);
    EXPECT_EQ(emu.Unit(0).Command().sequenceCount, uint32_t(kFrames + 2))
        << "one pulse of the sweep and the counter delay";
    EXPECT_FALSE(emu.Unit(0).Running()) << "the sweep ran as one pulse";
    for (int a = 0; a < 4; ++a)
      for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(in[a][size_t(i)], out[kSource[a]][size_t(i)])
            << sweep.name << " AD " << kBoardAd[a] << " frame " << i;
    first += kFrames;
  }

  // Sticky clipping bits of both units, four per unit, cleared by the read.
  emu.Unit(0).SetClipping(0x2);
  emu.Unit(1).SetClipping(0x5);
  EXPECT_EQ(Boards::ReadClippingAndClear(), 0x52);
  EXPECT_EQ(Boards::ReadClippingAndClear(), 0);
}

// A continuous recording of 4 AD and 2 DA on two joined units, driven as the gap-free
// recording does: every period the inputs that wait are read and as much stimulus appended.
// QG_PLIX2_RUN_SECONDS sets its emulated length (a minute unless set; it takes a fraction of
// a second, as the units' clock moves only when the test moves it).
TEST_F(Plix2Boards, AContinuousRunStoresEveryLoopedBackSampleOnceAndInOrder) {
  const char* setting = std::getenv("QG_PLIX2_RUN_SECONDS");
  const int seconds = setting && std::atoi(setting) > 0 ? std::atoi(setting) : 60;
  AddJoinedUnits(2);
  ASSERT_TRUE(Open()) << ErrorText();

  constexpr int kBlock = 8000;  // 0.8 s of stimulus ahead of the units
  int64_t written = 0, read = 0;
  auto stimulus = [&](int frames, std::vector<int16_t>* out) {
    for (int d = 0; d < 2; ++d) {
      out[d].resize(size_t(frames));
      for (int i = 0; i < frames; ++i) out[d][size_t(i)] = Pattern(d, written + i);
    }
    written += frames;
  };
  std::vector<int16_t> out[2];
  stimulus(kBlock, out);
  int16_t* outs[] = {out[0].data(), out[1].data()};
  int16_t* none[] = {nullptr, nullptr, nullptr, nullptr};
  double interval = 1e-4;
  bool complete = false;
  ASSERT_TRUE(Boards::StartAcquisition(2, 4, kBlock, kBlock, Boards::kOutputDa, kBoardDa, kBoardAd,
                                       interval, outs, none, complete))
      << ErrorText();
  EXPECT_FALSE(complete);
  ASSERT_EQ(Boards::State(), Boards::kRunning);

  const int steps = seconds * 1000000 / 80000;
  int64_t mismatches = 0;
  for (int s = 0; s < steps; ++s) {
    ASSERT_TRUE(emu.Clock().Advance(80000));
    if (s == steps / 2) {
      // The stimulus generator asks for the timing of other lists while the run goes on.
      const int16_t da[] = {5}, ad[] = {9, 2};
      double otherInterval = 1e-4, daOffsets[1], adOffsets[2];
      EXPECT_TRUE(Boards::ChannelTimeOffsets(1, 2, da, ad, otherInterval, daOffsets, adOffsets));
    }
    int32_t count = 0;
    bool running = false, timedOut = false;
    ASSERT_TRUE(Boards::Available(count, running, timedOut)) << ErrorText();
    ASSERT_TRUE(running);
    if (count <= 0) continue;
    std::vector<int16_t> in[4];
    for (auto& v : in) v.assign(size_t(count), 12345);
    int16_t* ins[] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    ASSERT_TRUE(Boards::ReadStimAndSample(4, count, false, ins)) << ErrorText();
    for (int a = 0; a < 4; ++a)
      for (int i = 0; i < count; ++i)
        if (in[a][size_t(i)] != Pattern(kSource[a], read + i)) ++mismatches;
    ASSERT_EQ(mismatches, 0) << "step " << s << " frames " << read << ".." << read + count;
    read += count;
    stimulus(count, out);
    int16_t* more[] = {out[0].data(), out[1].data()};
    ASSERT_TRUE(Boards::AppendToFIFO(2, count, 0, more)) << ErrorText();
  }
  // All but the last period and the counter delay arrived, none twice.
  const int64_t sequenced = int64_t(steps) * 800;
  EXPECT_GT(read, sequenced - 1000);
  EXPECT_LE(read, sequenced);
  Boards::Stop();
  EXPECT_EQ(Boards::State(), Boards::kIdle);
  EXPECT_EQ(Boards::LastError(), 0);
}

}  // namespace
