// The command-word cache on the simulated board: words reach the command port as latch
// samples followed by the rest level, queued while cache mode is on and flushed before any
// other output of the board.
#include <gtest/gtest.h>

#include <string>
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
    QUIBCache::SetMode(true, false);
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
  // Each word is strobed: set, cleared, set, then the idle word, which the next pattern
  // overwrites; two commands take 7 words.
  EXPECT_EQ(QUIBCache::WriteCommand(9, 0x2905, false), 4);
  EXPECT_EQ(QUIBCache::WriteCommand(9, 0x7FFF, false), 7);  // only 14 bits travel
  EXPECT_EQ(QUIBCache::WriteWord(9, 0x0123), 10);             // no command: bit 15 as given
  EXPECT_EQ(sim.calls("p2Start"), 0);
  int32_t n = 0;
  const uint16_t* words = nullptr;
  uint16_t rest = 0;
  EXPECT_EQ(QUIBCache::GetCache(n, words, rest), 10);
  EXPECT_EQ(std::vector<uint16_t>(words, words + n),
            (std::vector<uint16_t>{0xE905, 0xA905, 0xE905, 0xFFFF, 0xBFFF, 0xFFFF, 0x4123, 0x0123, 0x4123, 0x4000}));
  EXPECT_EQ(rest, 0x4000);
  EXPECT_EQ(QUIBCache::CachedPort(), 9);
  EXPECT_EQ(QUIBCache::CachedInterval(), QUIBCache::kDigitalWordInterval);
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 1);
  EXPECT_EQ(sim.daOutput(9), (Samples{S(0xE905), S(0xA905), S(0xE905), S(0xFFFF), S(0xBFFF), S(0xFFFF), S(0x4123),
                                      S(0x0123), S(0x4123), S(0x4000), S(0x4000)}));
  EXPECT_DOUBLE_EQ(sim.lastInterval(), 5e-6) << "control words go out at the digital-word interval";
  EXPECT_EQ(QUIBCache::GetCache(n, words, rest), 0);
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 1);

  // A block keeps the interval it was given.
  const uint16_t slow[] = {0x8001};
  QUIBCache::CacheOutput(9, 2e-5, slow, 1, 0, 0);
  QUIBCache::Flush();
  EXPECT_DOUBLE_EQ(sim.lastInterval(), 2e-5);
}

// A reset leaves the cache in direct mode: each word goes out at once.
TEST_F(QuibCache, AResetEmptiesTheCacheAndLeavesItInDirectMode) {
  QUIBCache::SetMode(true, true);
  QUIBCache::WriteCommand(9, 0x0101, false);
  QUIBCache::Reset();
  EXPECT_FALSE(QUIBCache::CacheMode());
  EXPECT_FALSE(QUIBCache::Tracking());
  EXPECT_EQ(QUIBCache::CachedPort(), -1);
  EXPECT_EQ(QUIBCache::CachedInterval(), 0);
  const QUIBCache::Counts c = QUIBCache::GetCounts();
  EXPECT_EQ(c.fill + c.writes + c.maxFill, 0);
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 0) << "the reset word never went";
  QUIBCache::WriteCommand(12, 0x0202, false);
  EXPECT_EQ(sim.calls("p2Start"), 1);
  EXPECT_EQ(sim.daOutput(12), (Samples{S(0xC202), S(0x8202), S(0xC202), S(0x4000), S(0x4000)}));
}

TEST_F(QuibCache, OtherOutputsAndOtherPortsFlushFirst) {
  QUIBCache::WriteCommand(9, 0x0101, false);
  ASSERT_TRUE(Boards::SetDigital(0x0003));  // the board flushes the cache before it
  EXPECT_EQ(sim.daLevel(9), S(0x4000));
  EXPECT_EQ(sim.daLevel(8), 3);
  QUIBCache::WriteCommand(9, 0x0202, false);
  QUIBCache::WriteCommand(12, 0x0303, false);
  const Samples second{S(0xC202), S(0x8202), S(0xC202), S(0x4000), S(0x4000)};
  EXPECT_EQ(sim.daOutput(9), second);
  QUIBCache::Clear();
  QUIBCache::Flush();
  EXPECT_EQ(sim.daOutput(9), second);  // the cleared word never went
  QUIBCache::SetMode(false, false);
  QUIBCache::WriteCommand(12, 0x0404, false);
  EXPECT_EQ(sim.daOutput(12), (Samples{S(0xC404), S(0x8404), S(0xC404), S(0x4000), S(0x4000)}));
}

namespace {

std::string* gLines = nullptr;

// Collects the notebook lines (line ends as "|") while it lives.
struct NotebookLines {
  NotebookLines() {
    gLines = &text;
    ServiceHooks::Table hooks{};
    hooks.writeLine = [](const char* t) { *gLines += std::string(t) + "|"; };
    hooks.writeLn = [] { *gLines += "|"; };
    ServiceHooks::Install(hooks);
  }
  ~NotebookLines() {
    ServiceHooks::InstallDefault();
    gLines = nullptr;
  }
  std::string text;
};

}  // namespace

TEST_F(QuibCache, DirectModeCountsAndTracksButCachesNothing) {
  NotebookLines log;
  QUIBCache::SetMode(false, true);
  EXPECT_EQ(log.text, "||StartTracking |");
  QUIBCache::SendControlGroup(9);
  EXPECT_EQ(sim.calls("p2Start"), 4);  // each word at once
  EXPECT_EQ(sim.daOutput(9), (Samples{S(0xED80), S(0xAD80), S(0xED80), S(0x4000), S(0x4000)}));
  const QUIBCache::Counts c = QUIBCache::GetCounts();
  EXPECT_EQ(c.fill, 16);
  EXPECT_EQ(c.writes, 4);
  EXPECT_EQ(c.maxFill, 16);
  log.text.clear();
  QUIBCache::Flush();
  ASSERT_EQ(log.text.size(), 7 + 8 + 27 + 1) << log.text;
  EXPECT_EQ(log.text.substr(0, 7), "cache: ");
  EXPECT_EQ(log.text.substr(15), "        4       16       16|");
  EXPECT_EQ(sim.calls("p2Start"), 4);  // a direct-mode flush outputs nothing
  EXPECT_EQ(QUIBCache::GetCounts().fill, 0);
  EXPECT_EQ(QUIBCache::GetCounts().maxFill, 16);
  log.text.clear();
  QUIBCache::Flush();
  EXPECT_EQ(log.text, "");  // nothing written since

  // What direct mode counted never entered the cache: back in cache mode there is nothing
  // stale to play to the amplifier.
  QUIBCache::WriteCommand(9, 0x0101, false);
  QUIBCache::SetMode(true, false);
  EXPECT_EQ(QUIBCache::GetCounts().fill, 0);
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 5);
  QUIBCache::SendControlGroup(9);
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 6);
  EXPECT_EQ(sim.daOutput(9), (Samples{S(0xED10), S(0xAD10), S(0xED10), S(0xED20), S(0xAD20), S(0xED20), S(0xED40),
                                      S(0xAD40), S(0xED40), S(0xED80), S(0xAD80), S(0xED80), S(0x4000), S(0x4000)}));
}

TEST_F(QuibCache, BlocksOverlapAndNeverExceedTheCache) {
  const uint16_t pattern[] = {0xC123, 0x8123, 0xC123, 0x4000};
  EXPECT_EQ(QUIBCache::CacheOutput(9, 5e-6, pattern, 4, 0, 1), 4);
  EXPECT_EQ(QUIBCache::CacheOutput(9, 5e-6, pattern, 4, 0, 1), 7);  // starts on the idle word
  int32_t n = 0;
  const uint16_t* words = nullptr;
  uint16_t rest = 0;
  QUIBCache::GetCache(n, words, rest);
  EXPECT_EQ(std::vector<uint16_t>(words, words + n),
            (std::vector<uint16_t>{0xC123, 0x8123, 0xC123, 0xC123, 0x8123, 0xC123, 0x4000}));
  QUIBCache::Clear();

  std::vector<uint16_t> big(2045, 0x8001);
  EXPECT_EQ(QUIBCache::CacheOutput(9, 5e-6, big.data(), 2045, 0, 0), 2045);
  EXPECT_EQ(QUIBCache::CacheOutput(9, 5e-6, pattern, 4, 0, 1), 4);  // flushed, a new block
  EXPECT_EQ(sim.calls("p2Start"), 1);
  EXPECT_EQ(sim.daOutput(9).size(), 2046u);

  big.assign(2048, 0x8002);
  EXPECT_EQ(QUIBCache::CacheOutput(9, 5e-6, big.data(), 2048, 0, 0), 0);
  EXPECT_EQ(sim.calls("p2Start"), 2);  // the pending block went; the long one never does
  EXPECT_EQ(sim.daOutput(9), (Samples{S(0xC123), S(0x8123), S(0xC123), S(0x4000), S(0x4000)}));
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 2);

  // A block takes commands while a whole pattern still fits: 681 of them (2044 words); the
  // 682nd starts another.
  for (int i = 0; i < 683; ++i) QUIBCache::WriteCommand(9, uint16_t(i), false);
  EXPECT_EQ(sim.calls("p2Start"), 3);
  EXPECT_EQ(sim.daOutput(9).size(), 2044u + 1);
  EXPECT_EQ(QUIBCache::GetCounts().fill, 7);
}

// The board refuses other outputs while an acquisition runs (a test pulse between its polls):
// words flushed then stay cached and go out with the flush before the board's next operation,
// none lost; a block that no longer fits beside them is refused, not added.
TEST_F(QuibCache, WordsFlushedDuringAnAcquisitionWaitForItsEnd) {
  std::vector<int16_t> da(4000, 0), ad(4000, 0);
  int16_t* daBuffers[1] = {da.data()};
  int16_t* adBuffers[1] = {ad.data()};
  const int16_t daList[1] = {0}, adList[1] = {0};
  double interval = 1e-4;
  bool complete = false;
  ASSERT_TRUE(Boards::StartAcquisition(1, 1, 4000, 4000, 0, daList, adList, interval, daBuffers, adBuffers,
                                       complete));
  ASSERT_EQ(Boards::State(), Boards::kRunning);
  sim.resetCalls();
  QUIBCache::WriteCommand(9, 0x2905, false);
  QUIBCache::Flush();
  QUIBCache::FlushAndWait(0);
  EXPECT_EQ(sim.calls("p2Start"), 0);
  EXPECT_EQ(QUIBCache::GetCounts().fill, 4) << "the word is kept while the board runs";
  QUIBCache::WriteCommand(9, 0x2A06, false);
  std::vector<uint16_t> big(2045, 0x8001);
  EXPECT_EQ(QUIBCache::CacheOutput(9, 5e-6, big.data(), 2045, 0, 0), 7) << "no room beside the kept words";
  const uint16_t other[] = {0xC123};
  EXPECT_EQ(QUIBCache::CacheOutput(12, 5e-6, other, 1, 0, 0), 7) << "another port's block waits as well";
  EXPECT_EQ(QUIBCache::CachedPort(), 9);

  Boards::Stop();
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 1);
  EXPECT_EQ(sim.daOutput(9), (Samples{S(0xE905), S(0xA905), S(0xE905), S(0xEA06), S(0xAA06), S(0xEA06), S(0x4000),
                                      S(0x4000)}));
  EXPECT_EQ(QUIBCache::GetCounts().fill, 0);
}

TEST_F(QuibCache, ClosedBoardOutputsNothingAndMorx7NeedsItsAnswer) {
  EXPECT_FALSE(QUIBCache::MORX7Present());  // the board reads back its own word
  EXPECT_EQ(Boards::DigitalOutWord() & 0x8000, 0);
  ASSERT_TRUE(Boards::SetDigital(0x4003));
  EXPECT_FALSE(QUIBCache::MORX7Init());
  EXPECT_EQ(Boards::DigitalOutWord(), 0x4003);
  Boards::Close();
  sim.resetCalls();
  QUIBCache::SetMode(false, false);
  EXPECT_EQ(QUIBCache::WriteCommand(9, 0x0101, false), 0);
  QUIBCache::SetMode(true, false);
  EXPECT_EQ(QUIBCache::WriteCommand(9, 0x0101, false), 0);
  EXPECT_EQ(QUIBCache::OutputWord(0x8101, 9, 5e-6, false), 0);
  EXPECT_EQ(QUIBCache::GetCounts().fill, 0) << "nothing is cached for a closed board";
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p2Start"), 0);
  EXPECT_FALSE(QUIBCache::MORX7Present());
}

// A word written outside the cache is strobed onto its DA channel at once, after the words
// cached before it; the strobe word it leaves behind is the board's, not the digital word.
TEST_F(QuibCache, ADigitalOutWordIsStrobedOntoItsChannelAtOnce) {
  ASSERT_TRUE(Boards::SetDigital(0x0015));
  sim.resetCalls();
  QUIBCache::WriteCommand(9, 0x0101, false);
  EXPECT_TRUE(QUIBCache::WriteDigitalOut(8, 0xF2A5));
  EXPECT_EQ(sim.calls("p2Start"), 2) << "the cached command went first, in a run of its own";
  EXPECT_EQ(sim.daLevel(9), S(0x4000));
  EXPECT_EQ(sim.daOutput(8), (Samples{S(0x72A5), S(0x32A5), S(0x72A5), S(0x4000)}));
  EXPECT_DOUBLE_EQ(sim.lastInterval(), 5e-6);
  EXPECT_EQ(sim.daLevel(8), S(0x4000));
  EXPECT_EQ(Boards::StrobeWord(), 0x4000);
  EXPECT_EQ(Boards::DigitalOutWord(), 0x0015);
  EXPECT_EQ(QUIBCache::GetCounts().fill, 0);

  // The strobe word keeps its own bits 0-13 from one word to the next and loses bit 15.
  Boards::SetStrobeWord(0x8123);
  EXPECT_TRUE(QUIBCache::WriteDigitalOut(11, 0x0042));
  EXPECT_EQ(sim.daOutput(11), (Samples{S(0x4042), S(0x0042), S(0x4042), S(0x4123)}));
  EXPECT_EQ(Boards::StrobeWord(), 0x4123);

  Boards::Close();
  sim.resetCalls();
  EXPECT_FALSE(QUIBCache::WriteDigitalOut(8, 0x0001));
  EXPECT_EQ(sim.calls("p2Start"), 0);
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
  EXPECT_EQ(Boards::StrobeWord(), 0) << "an opened board starts without a strobe";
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
  EXPECT_EQ(fatal, "") << "a board without a table measures uncorrected";
  EXPECT_EQ(t, 0);
  EXPECT_EQ(a, 0);
  ServiceHooks::InstallDefault();
}

// The PLIX 3 strobes amplifier commands on its own port: each command goes through the board's
// driver as one word with the rest level, at once, never as a DA pattern or into the cache; a
// closed board sends nothing.
TEST_F(QuibCache, OnAPlix3EachCommandGoesToTheAmplifierPortAsOneWord) {
  struct Port final : SimDevice {
    void runStarted(const SimBoardDriver&, int32_t, double) override {}
    bool adSample(int32_t, int32_t, int16_t&) const override { return false; }
    void amplifierWord(uint16_t w) override { words.push_back(w); }
    std::vector<uint16_t> words;
  } port;
  sim.attachDevice(&port);
  Boards::Close();
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix3));
  sim.resetCalls();
  QUIBCache::WriteCommand(9, 0x2905, false);
  QUIBCache::WriteCommand(9, 0x7FFF, false);
  QUIBCache::WriteWord(9, 0x0123);
  EXPECT_EQ(port.words, (std::vector<uint16_t>{0xE905, 0xFFFF, 0x4123}));
  int32_t n = 0;
  const uint16_t* words = nullptr;
  uint16_t rest = 0;
  EXPECT_EQ(QUIBCache::GetCache(n, words, rest), 0);
  QUIBCache::Flush();
  EXPECT_EQ(sim.calls("p3Start"), 0);
  Boards::Close();
  QUIBCache::WriteCommand(9, 0x2905, false);
  EXPECT_EQ(port.words.size(), 3u);
  sim.attachDevice(nullptr);
}
