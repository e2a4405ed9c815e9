// Mode-switch command streams: their refusals, a refused stream that leaves record, shadow
// and amplifier in the kept mode, and a stream that switches the simulated amplifier at its
// sample when played on the command port.
#include "KorvFixture.h"

namespace {

// OptionBits values 0x20 and 0x10. SetUp hands both to Start as 0x30, so the description carries
// them before the board and the working state are set up.
constexpr uint16_t kKorvModeSwitchCc1 = 1 << 5, kKorvModeSwitchCc01 = 1 << 4;
// Fills a stream before a build. It has bit 15 clear and is not 0x4000, so it equals neither a
// command word nor an idle word, and a sample the builder wrote shows up in a comparison.
constexpr uint16_t kSentinel = 0x1234;

}  // namespace

class KorvModeSwitch : public KorvFixture {
 protected:
  // Replaces the base SetUp instead of extending it, because Start itself must receive the option
  // bits. Words() then flushes the cache, so the simulated amplifier has latched mode 2 before
  // clampMode is read.
  void SetUp() override {
    Start('T', kKorvModeSwitchCc1 | kKorvModeSwitchCc01);
    KorvControl::ApplyAll(true);
    KorvControl::SetMode(2);
    Words();
    ASSERT_EQ(amp->clampMode(), 2);
  }
  // Passes on what GetCommandStream returns and drops the word pointer and the rest. The tests
  // expect 0 after a build, whether it was refused or succeeded.
  static int32_t Cached() {
    int32_t n = 0;
    const uint16_t* words = nullptr;
    uint16_t rest = 0;
    return QUIBCache::GetCommandStream(n, words, rest);
  }
};

TEST_F(KorvModeSwitch, RefusalsNameTheirReason) {
  std::vector<uint16_t> stream(4000, kSentinel);
  std::string msg;
  const struct {
    const char* text;
    void (*prepare)(KorvState&);
  } checks[] = {
      {"Gain range must be medium.", [](KorvState& s) { s.GainRange = 0; }},
      {"Current Clamp Gain must be 0.1pA/mV or 1.0pA/mV.", [](KorvState& s) { s.CcGainIndex = 2; }},
      {"Leak Comp. must be off.", [](KorvState& s) { s.GLeak = 1e-9; }},
      {"LFVC must be off.", [](KorvState& s) { s.Lfvc = 1; }},
  };
  // Each entry breaks one condition in the live record and the saved copy is put back afterwards,
  // so the next refusal can only come from its own change.
  for (const auto& c : checks) {
    const KorvState kept = S();
    c.prepare(S());
    EXPECT_FALSE(KorvControl::BuildSwitchToVC(stream.data(), 2000, 4000, msg));
    EXPECT_EQ(msg, c.text);
    S() = kept;
  }
  // The record is still in mode 2 here, which is already current clamp; after SetMode(1) the
  // opposite build is refused for the same kind of reason.
  EXPECT_FALSE(KorvControl::BuildSwitchToCC(stream.data(), 2000, 4000, msg));
  EXPECT_EQ(msg, "Starting mode must be VC-mode.");
  KorvControl::SetMode(1);
  EXPECT_FALSE(KorvControl::BuildSwitchToVC(stream.data(), 2000, 4000, msg));
  EXPECT_EQ(msg, "Starting mode must be CC-mode.");
  // One buffer served all six refused calls, so this single comparison shows that none of them
  // wrote a sample.
  EXPECT_EQ(stream, std::vector<uint16_t>(4000, kSentinel));
  EXPECT_EQ(Cached(), 0);
}

TEST_F(KorvModeSwitch, ARefusedStreamLeavesTheKeptModeEverywhere) {
  // Offset 0 leaves no samples ahead of the switch, and 2000 of 2010 leaves only 10 behind it.
  // With offset 1 of 10 both sides are short, and the offset is the reason reported.
  const struct {
    int32_t offset, length;
    const char* text;
  } cases[] = {{0, 4000, "Switch offset too small."},
               {2000, 2010, "Stimulus too long."},
               {1, 10, "Switch offset too small."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const KorvState kept = S();
    uint16_t regs[48];
    std::memcpy(regs, KorvStorage::Registers(), sizeof regs);
    std::vector<uint16_t> stream(size_t(c.length), kSentinel);
    std::string msg;
    EXPECT_FALSE(KorvControl::BuildSwitchToVC(stream.data(), c.offset, c.length, msg));
    EXPECT_EQ(msg, c.text);
    EXPECT_EQ(stream, std::vector<uint16_t>(size_t(c.length), kSentinel));
    EXPECT_EQ(std::memcmp(&kept, &S(), sizeof kept), 0);
    EXPECT_EQ(std::memcmp(regs, KorvStorage::Registers(), sizeof regs), 0);
    // The next flush sends nothing of the other mode.
    EXPECT_TRUE(ImageMatchesShadow());
    // Read after ImageMatchesShadow, whose flush would have delivered any pending word of the
    // other mode.
    EXPECT_EQ(amp->clampMode(), 2);
    EXPECT_EQ(S().Mode, 2);
    EXPECT_EQ(Cached(), 0);
  }
}

TEST_F(KorvModeSwitch, AStreamSwitchesTheAmplifierAtItsSample) {
  const int32_t length = 3000, offset = 1500;
  std::vector<uint16_t> stream(length, kSentinel);
  std::string msg;
  ASSERT_TRUE(KorvControl::BuildSwitchToVC(stream.data(), offset, length, msg)) << msg;
  EXPECT_EQ(msg, "");
  EXPECT_EQ(S().Mode, 2);  // the record follows when the stream has been played
  EXPECT_EQ(Cached(), 0);
  int32_t first = -1, count = 0;
  for (int32_t k = 0; k < length; ++k) {
    // Bit 15 marks a command word; the other samples must hold the idle word 0x4000, so no
    // sentinel may remain.
    if (stream[size_t(k)] & 0x8000) {
      if (first < 0) first = k;
      ++count;
    } else {
      EXPECT_EQ(stream[size_t(k)], 0x4000) << k;
    }
  }
  ASSERT_GT(count, 3);
  // The commands have to straddle the switch sample: they begin before it and end after it.
  EXPECT_LT(first, offset);
  EXPECT_GT(first + count, offset);
  // In an unbroken block that starts at first, this index is the last command word.
  EXPECT_EQ(stream[size_t(first + count - 1)] & 0x8000, 0x8000);

  // Played with the stimulus: the amplifier is in voltage clamp from that sample on.
  std::vector<int16_t> stim(size_t(length), 0), command(stream.begin(), stream.end());
  std::vector<int16_t> current(size_t(length), 0);
  const int16_t daList[2] = {3, 9};
  const int16_t adList[1] = {6};
  // Buffers pair with daList by position: the stimulus goes to channel 3 and the command stream to
  // channel 9.
  int16_t* da[2] = {stim.data(), command.data()};
  int16_t* ad[1] = {current.data()};
  double interval = 1e-5;
  // Building alone has not switched the amplifier. Clearing the words here makes the later count
  // cover the played stream only.
  EXPECT_EQ(amp->clampMode(), 2);
  amp->clearWords();
  ASSERT_TRUE(Boards::Acquire(2, 1, length, length, Boards::kOutputDa, daList, adList, interval,
                              da, ad));
  EXPECT_EQ(int32_t(amp->words().size()) * 3, count) << "each command is strobed in three words";
  EXPECT_EQ(amp->clampMode(), 1);
}

TEST_F(KorvModeSwitch, SwitchToCurrentClampFromVoltageClamp) {
  KorvControl::SetMode(1);
  Words();
  std::vector<uint16_t> stream(4000, kSentinel);
  std::string msg;
  ASSERT_TRUE(KorvControl::BuildSwitchToCC(stream.data(), 2000, 4000, msg)) << msg;
  // As in the other direction, a successful build leaves the record in the starting mode.
  EXPECT_EQ(S().Mode, 1);
  std::vector<int16_t> command(stream.begin(), stream.end());
  double interval = 1e-5;
  // Plays the stream alone on the command channel, without a stimulus beside it.
  ASSERT_TRUE(Boards::OutputDac(9, interval, command.data(), 3999, 4000));
  EXPECT_EQ(amp->clampMode(), 2);
}
