// The register words of the two-electrode amplifier's bus, as the simulated amplifier sees
// them on its command port, and the rest state.
#include <cmath>
#include <vector>

#include "VekoFixture.h"

using VekoBoard::Cached;

// Writes wait in the command cache, so every check on the command port has to flush first; Sent()
// does that for the tests that compare words.
class VekoBoardTest : public VekoFixture {
 protected:
  std::vector<uint16_t> Sent() {
    QUIBCache::Flush();
    // Copied before the clear, so a call returns just the words that arrived since the previous
    // clear.
    std::vector<uint16_t> words = amp->words();
    amp->clearWords();
    return words;
  }
};

// A word carries the register address in its high byte and the data in its low byte. A 12-bit
// value takes four words: 0xABC to register 10 goes out as nibbles C, B, A tagged 0, 1, 2, then
// 0x30 loads it. Register 13 shares address byte 0x0C with register 12 and is told apart by bit 6.
TEST_F(VekoBoardTest, WordFormsOfTheThreeRegisterKinds) {
  Enable();
  struct Case {
    const char* what;
    void (*write)();
    std::vector<uint16_t> words;
  } cases[] = {
      {"DAC12 channel A, low nibble first", [] { VekoBoard::WriteDac12(10, 0xABC); },
       {0x0A0C, 0x0A1B, 0x0A2A, 0x0A30}},
      {"DAC12 channel B: bit 6 in every byte, load 0x70", [] { VekoBoard::WriteDac12(13, 0x123); },
       {0x0C43, 0x0C52, 0x0C61, 0x0C70}},
      {"8-bit value cut to its byte", [] { VekoBoard::WriteByte(33, 0x1F7); }, {0x21F7}},
      {"P-I nibble on IC46", [] { VekoBoard::SetClampCtrlModeSwitch(1); }, {0x1E02}},
      {"unknown mode sends the latch unchanged", [] { VekoBoard::SetClampCtrlModeSwitch(7); },
       {0x1E02}},
      {"mux channel 16 changes and sends nothing", [] { VekoBoard::SetMux(16); }, {}},
      {"mux channel 9", [] { VekoBoard::SetMux(9); }, {0x2209}},
      {"filter range 0", [] { VekoBoard::SetFilterRange(0); }, {0x1005}},
  };
  // The order of the cases matters: the unknown mode repeats 0x1E02 because the case before it
  // left 2 in that latch.
  for (const Case& c : cases) {
    c.write();
    EXPECT_EQ(Sent(), c.words) << c.what;
  }
  // The simulated amplifier has put the nibbles together again, with channel B under its own odd
  // address.
  EXPECT_EQ(amp->reg(10), 0xABC);
  EXPECT_EQ(amp->reg(13), 0x123);
  EXPECT_EQ(amp->reg(30), 2);
  EXPECT_EQ(amp->reg(34), 9);
}

TEST_F(VekoBoardTest, DebugLogAndDisabledWrites) {
  VekoBoard::SetDebugWrite(true);
  VekoBoard::SetWritesEnabled(true);
  VekoBoard::SetClampCtrlModeSwitch(1);
  // Switch latches are logged as letters, A for bit 0 to D for bit 3: 2 gives -B--, and 13 (binary
  // 1101) gives A-CD below.
  EXPECT_EQ(Notebook(), "IC46  [30] -B--\n");
  Notebook().clear();
  VekoBoard::WriteByte(5, 200);
  // This changes the cache alone and logs nothing; WriteSwitches then sends and logs the cached
  // nibble.
  VekoBoard::SetCachedNibble(42, 13);
  VekoBoard::WriteSwitches(42);
  EXPECT_EQ(Notebook(), "IC35B [ 5]  200\nIC813 [42] A-CD\n");
  // Drains the words written so far, so that the final check for an empty port sees the disabled
  // writes alone.
  Sent();

  // Writes disabled: the cache and the log change, the command cache is never asked.
  VekoBoard::SetWritesEnabled(false);
  QUIBCache::SetMode(true, false);
  Notebook().clear();
  VekoBoard::WriteDac12(44, 1234);
  VekoBoard::SetMux(3);
  EXPECT_EQ(Cached(44), 1234);
  EXPECT_EQ(Cached(34), 3);
  EXPECT_EQ(QUIBCache::GetCounts().writes, 0);
  EXPECT_NE(Notebook().find("IC91A [44] 1234"), std::string::npos);
  EXPECT_TRUE(Sent().empty());
}

// NaN falls back to mid-scale and the second argument is the lowest code allowed. Volts map as (V
// + 0.512) * 4000 for 12 bits and * 250 for 8 bits, so 0.1 V gives 0.612 * 250 = 153.
TEST_F(VekoBoardTest, DacCodes) {
  const double nan = std::nan("");
  EXPECT_EQ(VekoBoard::Dac8Code(nan, 0), 128);
  EXPECT_EQ(VekoBoard::Dac12Code(nan, 0), 2048);
  EXPECT_EQ(VekoBoard::Dac8Code(-5, 1), 1);
  EXPECT_EQ(VekoBoard::Dac8Code(300, 0), 255);
  EXPECT_EQ(VekoBoard::Dac12Code(5000, 0), 4095);
  EXPECT_EQ(VekoBoard::VoltsToDac12(0), 2048);
  EXPECT_EQ(VekoBoard::VoltsToDac8(0.1), 153);
  EXPECT_DOUBLE_EQ(VekoBoard::Dac12ToVolts(4095), 0.51175);
  EXPECT_EQ(VekoBoard::FilterPot2Code(100), 112);
  EXPECT_EQ(VekoBoard::FilterPot2Code(250), 255);
}

TEST_F(VekoBoardTest, RestStateInOneFlush) {
  for (bool clampOn : {true, false}) {
    amp->clearWords();
    const size_t runs = amp->wordsPerRun().size();
    QUIBCache::SetMode(true, false);
    VekoBoard::InitHardware(clampOn);
    // An assertion, because the next line reads the last run's entry.
    ASSERT_EQ(amp->wordsPerRun().size(), runs + 1) << "all words in one output";
    EXPECT_EQ(amp->wordsPerRun().back(), int32_t(amp->words().size()));
    const struct {
      int32_t address;
      // Register 6 is the one value that depends on clampOn: bit 2 is added when the clamp is off,
      // 12 instead of 8.
      uint16_t value;
    } rest[] = {{0, 0},     {2, 1},     {4, 255},   {5, 255},   {6, uint16_t(clampOn ? 8 : 12)},
                {8, 0},     {10, 2048}, {11, 2048}, {12, 2048}, {13, 2048},
                {14, 2},    {16, 10},   {18, 255},  {19, 255},  {20, 11},
                {21, 11},   {22, 11},   {23, 11},   {24, 44},   {25, 164},
                {26, 69},   {27, 105},  {28, 0},    {30, 13},   {32, 255},
                {33, 255},  {34, 0},    {36, 1},    {38, 255},  {39, 255},
                {40, 4095}, {41, 2048}, {42, 14},   {44, 2048}, {45, 2048},
                {46, 0}};
    for (const auto& r : rest) {
      EXPECT_EQ(amp->reg(r.address), r.value) << "address " << r.address;
      // The cache must agree with the hardware, since later switch writes send the cached nibble.
      EXPECT_EQ(Cached(r.address), r.value) << "address " << r.address;
    }
  }
}
