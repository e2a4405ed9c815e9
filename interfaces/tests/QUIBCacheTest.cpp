// The command-word cache on the simulated board: words reach the command port as latch
// samples followed by the rest level, queued while cache mode is on and flushed before any
// other output of the board.
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"

namespace {

using Samples = std::vector<int16_t>;
int16_t S(uint16_t v) { return int16_t(v); }

class QuibCache : public ::testing::Test {
 protected:
  void SetUp() override {
    BoardSeam::Install(&sim);
    QUIBCache::InitModule();
    Boards::Reset();
    QUIBCache::Reset();
    ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    sim.resetCalls();
  }
  void TearDown() override {
    QUIBCache::Reset();
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
  }
  SimBoardDriver sim;
};

}  // namespace

TEST_F(QuibCache, CachedWordsGoOutInOneRunWhenFlushed) {
  QUIBCache::WriteCommand(9, 0x2905, false);
  QUIBCache::WriteCommand(9, 0x7FFF, false);  // only 14 bits travel
  EXPECT_EQ(sim.calls("p2Start"), 0);
  int32_t n = 0;
  const uint16_t* words = nullptr;
  uint16_t rest = 0;
  EXPECT_EQ(QUIBCache::GetCommandStream(n, words, rest), 2);
  EXPECT_EQ(words[0], 0xA905);
  EXPECT_EQ(words[1], 0xBFFF);
  EXPECT_EQ(rest, 0x4000);
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 1);
  EXPECT_EQ(sim.daOutput(9), (Samples{S(0xA905), S(0xBFFF), S(0x4000)}));
  EXPECT_EQ(QUIBCache::GetCommandStream(n, words, rest), 0);
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 1);
}

TEST_F(QuibCache, OtherOutputsAndOtherPortsFlushFirst) {
  QUIBCache::WriteCommand(9, 0x0101, false);
  ASSERT_TRUE(Boards::SetDigital(0x0003));  // the board flushes the cache before it
  EXPECT_EQ(sim.daLevel(9), S(0x4000));
  EXPECT_EQ(sim.daLevel(8), 3);
  QUIBCache::WriteCommand(9, 0x0202, false);
  QUIBCache::WriteCommand(12, 0x0303, false);
  EXPECT_EQ(sim.daOutput(9), (Samples{S(0x8202), S(0x4000)}));
  QUIBCache::Clear();
  QUIBCache::Flush();
  EXPECT_EQ(sim.daOutput(9), (Samples{S(0x8202), S(0x4000)}));  // the cleared word never went
  QUIBCache::SetMode(false, false);
  QUIBCache::WriteCommand(12, 0x0404, false);
  EXPECT_EQ(sim.daOutput(12), (Samples{S(0x8404), S(0x4000)}));
}

TEST(ADMeasureCorrections, ByBoardKind) {
  std::string fatal;
  static std::string* sink = &fatal;
  ServiceHooks::Table hooks{};
  hooks.fatalError = [](const char* t) { *sink += t; };
  ServiceHooks::Install(hooks);
  double t, a, b, s;
  ADMeasure::GetCorrections(3, t, a, b, s);
  EXPECT_DOUBLE_EQ(t, -4.65e-6);
  EXPECT_DOUBLE_EQ(a, 1.5e-7);
  EXPECT_DOUBLE_EQ(b, 4e-7);
  EXPECT_EQ(s, -1);
  ADMeasure::GetCorrections(4, t, a, b, s);
  EXPECT_EQ(t, 0);
  EXPECT_DOUBLE_EQ(b, 4e-7);
  EXPECT_EQ(fatal, "");
  ADMeasure::GetCorrections(2, t, a, b, s);
  EXPECT_EQ(fatal, "ADMeasure.GetCorrections() - unknown AD-board.");
  ServiceHooks::InstallDefault();
}
