// Register words, the named operations and the board reset, checked against the simulated
// amplifier that decodes them; the debug log text.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "KorvFixture.h"
#include "amplifier/control/Korv4Defs.h"

namespace {

// The expected word: address in the high byte, data in the low one, so Word(40, 0x5C) is 0x285C.
// Data must stay below 256 or it would run into the address.
uint16_t Word(int32_t address, int32_t data) { return uint16_t((address << 8) | data); }

// One operation and the exact words it must send, in order.
struct WordCase {
  const char* name;
  std::function<void()> op;
  std::vector<uint16_t> words;
};

}  // namespace

using Korv4Board::SerialWord;

TEST_F(KorvFixture, WordFormatsReachTheAmplifierAsSent) {
  EXPECT_EQ(SerialWord(41, 5), 0x2905);
  EXPECT_EQ(SerialWord(0x7F, 0x1FF), 0x3FFF);  // address cut to 6 bits, data to 8
  // Two nibble registers share the word of the even address, the odd one on top: 0xC in 40 and 5
  // in 41 give 0x5C. A 12-bit value goes out as four nibbles, lowest first, each under a tag. The
  // tags are 0 to 3 for an even channel and 4 to 7 for an odd one, so 0xABC on channel 17 gives
  // 4C, 5B, 6A, 70 at address 16.
  const WordCase cases[] = {
      {"switch pair 40/41",
       [] {
         Korv4Board::SetNibble(40, 0xC);
         Korv4Board::SetNibble(41, 5);
         Korv4Board::SendSwitch(41);
       },
       {Word(40, 0x5C)}},
      {"DAC12 odd channel", [] { Korv4Board::WriteDac12(17, 0xABC); },
       {Word(16, 0x4C), Word(16, 0x5B), Word(16, 0x6A), Word(16, 0x70)}},
      {"DAC12 even channel", [] { Korv4Board::WriteDac12(16, 0x123); },
       {Word(16, 0x03), Word(16, 0x12), Word(16, 0x21), Word(16, 0x30)}},
      {"DAC8", [] { Korv4Board::WriteDac8(7, 200); }, {Word(7, 200)}},
      {"board 4 clears the select register", [] { Korv4Board::SelectBoard(4); }, {Word(46, 0)}},
      {"filter-2 DACs A", [] { Korv4Board::SetFilter2DacsA(30); }, {Word(10, 30), Word(11, 30)}},
      {"C-slow range code 0x13",
       [] { Korv4Board::SetCSlowRange(0x13); },
       {Word(34, 0x13), Word(34, 0x13)}},
      {"external-stimulus routing 1", [] { Korv4Board::SetExtStimRouting(1); }, {Word(32, 0x02)}},
      {"board 2", [] { Korv4Board::SelectBoard(2); }, {Word(46, 4)}},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.op();
    // The exact comparison relies on Words() giving just what was sent since it was last read.
    EXPECT_EQ(Words(), c.words);
    EXPECT_TRUE(ImageMatchesShadow());
  }
  // The last case leaves board 2 selected. Its value 4 must stand in the shadow and be what the
  // simulator decoded.
  EXPECT_EQ(Shadow(46), 4);
  EXPECT_EQ(amp->selectedBoards(), 4);
}

TEST_F(KorvFixture, LowFrequencyClampLevelsAndGainStepBits) {
  // Register value by level, 0 to 6; both end levels give 0.
  const int32_t lfvc[] = {0, 14, 12, 8, 13, 9, 0};
  for (int32_t level = 0; level <= 6; ++level) {
    Korv4Board::SetLfvc(level);
    EXPECT_EQ(Shadow(25), lfvc[level]) << level;
    // Register 25 is the upper nibble of the word at 24, so level 1 puts 14 there as 0xE0, and
    // register 24 keeps its bits below.
    EXPECT_EQ(Words(), std::vector<uint16_t>{Word(24, lfvc[level] << 4 | Shadow(24))});
  }
  // Register 31 holds 0, 1 or 3 for the steps 1, 2 and 4. Bit 2 of register 30 is set for these
  // and clear for the same steps times ten.
  const struct {
    int32_t factor;
    int32_t reg31;
    bool bit30;
  } steps[] = {{1, 0, true}, {2, 1, true}, {4, 3, true}, {10, 0, false}, {20, 1, false}, {40, 3, false}};
  for (const auto& s : steps) {
    Korv4Board::SetGainStepBits(s.factor);
    EXPECT_EQ(Shadow(31) & 3, s.reg31) << s.factor;
    EXPECT_EQ((Shadow(30) & 4) != 0, s.bit30) << s.factor;
    EXPECT_EQ(Words().size(), 2u);
    EXPECT_TRUE(ImageMatchesShadow());
    EXPECT_EQ(amp->gainStepFactor(), s.factor);
  }
  // No error so far, so the one below must come from the factor 3.
  EXPECT_EQ(Korv4Measure::State(), 0);
  // Kept to show that a refused factor changes neither register and sends nothing.
  const uint16_t r30 = Shadow(30), r31 = Shadow(31);
  Korv4Board::SetGainStepBits(3);
  EXPECT_EQ(Korv4Measure::State(), Korv4Defs::kRangeError);
  EXPECT_EQ(Shadow(30), r30);
  EXPECT_EQ(Shadow(31), r31);
  EXPECT_TRUE(Words().empty());
}

TEST_F(KorvFixture, ClampModeBitsBreakTheOldModeFirstByLetter) {
  // Current clamp on a current board: register 32 after 33, then 24 and 40.
  Korv4Board::SetClampModeBits(true);
  std::vector<uint16_t> w = Words();
  // Stops on a wrong count, as the words are read by index below.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0] >> 8, 32);  // pair 32/33: the mode bits
  // The upper nibble is register 33, which holds 8 for current clamp.
  EXPECT_EQ((w[0] >> 4) & 0xF, 0x8);
  EXPECT_EQ(w[1] >> 8, 32);  // bit 32.3 after them
  EXPECT_EQ(w[2] >> 8, 24);
  EXPECT_EQ(w[3] >> 8, 40);
  // The simulator decodes 2 as current clamp and 1 as voltage clamp.
  EXPECT_EQ(amp->clampMode(), 2);
  EXPECT_TRUE(ImageMatchesShadow());
  // Back to voltage clamp: bit 32.3 first.
  Korv4Board::SetClampModeBits(false);
  w = Words();
  ASSERT_EQ(w.size(), 4u);
  // The upper nibble 8 is register 33, still unchanged; the next word brings it to 2. Sending them
  // the other way round would fail here.
  EXPECT_EQ(w[0], Word(32, 0x80));  // bit 32.3 cleared while register 33 still holds current clamp
  EXPECT_EQ(w[1], Word(32, 0x20));
  EXPECT_EQ(amp->clampMode(), 1);
  EXPECT_TRUE(ImageMatchesShadow());
}

TEST_F(KorvFixture, OlderLayoutSkipsRegister24AndInvertsBit32) {
  // Starts the board over with letter A, one of the older layouts.
  Start('A');
  Korv4Board::SetClampModeBits(true);
  const std::vector<uint16_t> w = Words();
  // One word fewer than on the current board, since the word for register 24 is left out.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[2] >> 8, 40);
  EXPECT_EQ(Shadow(32) & 8, 0);  // inverted on letters A, B, P
  EXPECT_EQ(Shadow(24), 0);
  EXPECT_EQ(amp->clampMode(), 2);
  Korv4Board::SetCcRangeBits(3);
  EXPECT_EQ(Shadow(32) & 8, 8);
  EXPECT_EQ(Shadow(33) & 1, 1);
  EXPECT_TRUE(ImageMatchesShadow());
}

TEST_F(KorvFixture, ResetSendsItsSequenceInOrder) {
  Korv4Board::Reset();
  const std::vector<uint16_t> w = Words();
  // The opening: EEPROM line and enable, register 24 and 32 bits, external stimulus, the
  // low-frequency clamp with its DAC at 2047, routing, the clamp-mode bits of a 'T' board,
  // the current-clamp range, option switch, C-slow DAC 4080 and range 0, switch 30.
  const std::vector<uint16_t> opening = {
      Word(24, 0x00), Word(44, 0x00), Word(24, 0x00), Word(32, 0x00), Word(24, 0x00), Word(24, 0x00),
      Word(14, 0x0F), Word(14, 0x1F), Word(14, 0x27), Word(14, 0x30), Word(32, 0x04),
      Word(32, 0x04), Word(32, 0x24), Word(24, 0x00), Word(40, 0x02), Word(24, 0x01),
      Word(38, 0x00), Word(20, 0x00), Word(20, 0x1F), Word(20, 0x2F), Word(20, 0x30), Word(34, 0x00), Word(34, 0x00),
      Word(30, 0x00)};
  // Makes sure there are enough words for both slices below, so that neither the opening nor the
  // closing reads outside the list.
  ASSERT_GT(w.size(), opening.size() + 30);
  // The DAC values can be read from the nibbles, lowest first: F, F, 7, 0 at address 14 is 0x7FF =
  // 2047, and 0, F, F, 0 at address 20 is 0xFF0 = 4080.
  EXPECT_EQ(std::vector<uint16_t>(w.begin(), w.begin() + long(opening.size())), opening);
  // The closing: stimulus filter off, range DACs B, C, A, gain trims, range switches C and A,
  // filter-2 DACs at 30, Bessel, stimulus-path DAC 128, extended stimulus range off.
  std::vector<int32_t> closing = {32, 18, 18, 18, 18, 18, 18, 18, 18, 16, 16, 16, 16, 1, 0, 3, 2,
                                  26, 26, 10, 11, 12, 13, 38, 6, 28};
  std::vector<int32_t> tail;
  // Only the addresses of the closing are compared; the data are checked through the shadow and
  // the simulator below.
  for (size_t i = w.size() - closing.size(); i < w.size(); ++i) tail.push_back(w[i] >> 8);
  EXPECT_EQ(tail, closing);
  EXPECT_EQ(w[w.size() - 2], Word(6, 128));
  // The shadow holds a DAC's whole 12-bit value, though it went out in four words. The eight words
  // at address 18 are the channels 18 and 19.
  EXPECT_EQ(Shadow(18), 1024);
  EXPECT_EQ(Shadow(19), 1024);
  EXPECT_EQ(Shadow(17), 2048);
  EXPECT_TRUE(ImageMatchesShadow());
  EXPECT_EQ(amp->clampMode(), 1);
}

TEST_F(KorvFixture, DebugLogIsExact) {
  Korv4Board::SetDebugLog(true);
  // With the output off the log is still written, but no word leaves.
  Korv4Board::SetHardwareOutput(false);
  Korv4Board::SetNibble(40, 0xC);
  Korv4Board::SetNibble(41, 5);
  Korv4Board::SendSwitch(41);
  // The bits are 0x285C. The register number is in hex, 29 for 41, and its value 5 has bits 0 and
  // 2 set, shown as the letters A and C.
  EXPECT_EQ(Notebook(), "  switch   0010100001011100   L4   [29] A-C-\n");
  EXPECT_TRUE(Words().empty());  // nothing reached the interface
  Notebook().clear();
  Korv4Board::SetHardwareOutput(true);
  Korv4Board::WriteDac8(7, 200);
  Korv4Board::WriteDac12(17, 0xABC);
  // Only the first of the four DAC12 words carries the name and the value, 0xABC = 2748; the other
  // three are logged as bare bits.
  EXPECT_EQ(Notebook(),
            "  DAC8     0000011111001000   IC25B[ 7]  200\n"
            "  DAC12    0001000001001100   IC4B [11] 2748\n"
            "0001000001011011   \n"
            "0001000001101010   \n"
            "0001000001110000   \n");
  Notebook().clear();
  AmplTypes::Description().ProbeCount = 2;
  Korv4Board::DumpRegisters();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = Notebook().find('\n', start)) != std::string::npos; start = p + 1)
    lines.push_back(Notebook().substr(start, p - start));
  // An empty line, 24 rows and the status line. Row n shows register n on the left and n + 24 on
  // the right, so lines[8] has 7 and 31 (1F), and lines[18] has 17 and 41 (29).
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[8], "IC25B[ 7]  200        IC18 [1F] ----");
  EXPECT_EQ(lines[18], "IC4B [11] 2748        L4   [29] A-C-");
  EXPECT_EQ(lines[25], "Selector_pos= 1, board= 1, DA-units=    0, EEPROM= FALSE");
  char name[8];
  // 47 is the last register number; 48 lies past it and gets the question marks.
  Korv4Board::ChipName(47, name, 7);
  EXPECT_STREQ(name, "free ");
  Korv4Board::ChipName(48, name, 7);
  EXPECT_STREQ(name, "???? ");
  // Both ends of each range: 0 to 13, 14 to 23, 24 to 46, and 47 alone. Numbers outside, negative
  // ones included, give 4.
  const int32_t kinds[][2] = {{0, 0}, {13, 0}, {14, 1}, {23, 1}, {24, 2}, {46, 2}, {47, 3}, {48, 4}, {-1, 4}};
  for (const auto& k : kinds) EXPECT_EQ(Korv4Board::RegisterKind(k[0]), k[1]) << k[0];
}

TEST_F(KorvFixture, DebugSwitchFileTurnsTheLogOnOnlyBelowOne) {
  // A writable array, because mkdtemp() puts the final name in place of the X's.
  char folder[] = "/tmp/korvdebugXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  char here[4096];
  // The switch file is opened by its bare name, so the test works in a folder of its own and
  // returns to this one at the end.
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  // A number below 1 or an empty file turns the log on; 1 itself already leaves it off.
  const struct {
    const char* content;
    bool on;
  } cases[] = {{"", true}, {"0.5", true}, {"2", false}, {"1", false}};
  for (const auto& c : cases) {
    FILE* f = std::fopen("Korv4Debug.On", "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.content, f);
    std::fclose(f);
    // Switched on before each pass, so the check below shows InitDebug() turning it off, also when
    // the log stays off.
    Korv4Board::SetHardwareOutput(true);
    Korv4Board::InitDebug();
    EXPECT_EQ(Korv4Board::DebugLog(), c.on) << '"' << c.content << '"';
    EXPECT_FALSE(Korv4Board::HardwareOutput());
  }
  // Tests the case without a file, and also empties the folder, which rmdir() needs.
  std::remove("Korv4Debug.On");
  Korv4Board::InitDebug();
  EXPECT_FALSE(Korv4Board::DebugLog());
  ASSERT_EQ(chdir(here), 0);
  rmdir(folder);
}
