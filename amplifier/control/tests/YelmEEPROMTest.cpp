// The EEPROM transfers against the chip models of the simulated amplifier: every byte goes
// out as clock and data levels of a DA channel and comes back as one bit of an AD channel.
#include "amplifier/control/YelmEEPROM.h"

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/tests/KorvFixture.h"

namespace {

// The AD channel that brings the data bit back and the DA channel that carries the levels, passed
// to the calls in this order.
constexpr int32_t kIn = 13, kOut = 2;

// The transfers take the select line as a callback; a plain function lets the captureless lambdas
// in the case tables name it too.
void Select(bool on) { Korv4Board::SelectEEPROM(on); }

// Repeatable test bytes: the same seed gives the same sequence, and the unsigned arithmetic wraps
// at 32 bits. The byte is taken from bits 16 to 23 because the low bits of such a generator repeat
// after a few steps. With seed 7 the first state is 3429651764, which gives the byte 108.
std::vector<uint8_t> Pattern(int32_t n, uint32_t seed) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[size_t(i)] = uint8_t(seed >> 16);
  }
  return v;
}

class YelmEEPROMTest : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    YelmEEPROM::InitModule();
    YelmEEPROM::Reset();
  }
  // Filled with x, so an empty text after a success has really been written. The calls get 79, the
  // last index and not the size, and the checks use c_str() because the string keeps its length of
  // 80.
  std::string error = std::string(80, 'x');
};

TEST_F(YelmEEPROMTest, PagesRoundTripThroughTheChip) {
  const std::vector<uint8_t> data = Pattern(4096, 7);
  // Pages are given by number here: 4096 bytes are 16 pages of 256, starting at byte 60 * 256 =
  // 15360.
  ASSERT_TRUE(YelmEEPROM::WritePages(60, data.data(), 4096, Select, 1, kIn, kOut, &error[0], 79))
      << error.c_str();
  EXPECT_STREQ(error.c_str(), "");
  EXPECT_EQ(amp->pageEeprom().pagesWritten(), 16);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), amp->pageEeprom().memory().begin() + 60 * 256));
  EXPECT_EQ(amp->pageEeprom().memory()[60 * 256 - 1], 0xFF);  // the page before is untouched

  std::vector<uint8_t> back(4096, 0);
  ASSERT_TRUE(YelmEEPROM::ReadPages(60, back.data(), 4096, Select, 1, kIn, kOut, &error[0], 79));
  EXPECT_EQ(back, data);
  // The select line is released after the transfer, so the chip is free for the next command.
  EXPECT_FALSE(amp->eepromSelected());
}

TEST_F(YelmEEPROMTest, OnePageIsOneRunOf8324Samples) {
  const std::vector<uint8_t> data = Pattern(256, 3);
  // The single-page calls take a byte address instead of a page number: 0x200 is the start of page
  // 2.
  ASSERT_TRUE(YelmEEPROM::WritePage(0x200, data.data(), 256, Select, 1, kIn, kOut));
  std::vector<uint8_t> back(256);
  ASSERT_TRUE(YelmEEPROM::ReadPage(0x200, back.data(), 256, Select, 1, kIn, kOut));
  EXPECT_EQ(back, data);
  EXPECT_EQ(YelmEEPROM::SampleCount(), 8324);
  EXPECT_EQ(amp->lastEepromRun(), 8324);
  // Every word carries bit 14 and is output on two samples.
  const uint16_t* w = YelmEEPROM::Samples();
  // The 8324 samples are 4162 words, each held for a pair of samples. ASSERT stops at the first
  // bad pair instead of reporting thousands.
  for (int32_t k = 0; k < 8324; k += 2) {
    ASSERT_TRUE(w[k] & 0x4000);
    ASSERT_EQ(w[k], w[k + 1]);
  }
}

TEST_F(YelmEEPROMTest, ReadBackThatDiffersFailsWithCode5) {
  const std::vector<uint8_t> data = Pattern(256, 11);
  // Byte 17 of page 60 is stored wrongly, so the run itself succeeds and only the comparison after
  // the write can notice.
  amp->pageEeprom().corruptNextWrite(60 * 256 + 17);
  EXPECT_FALSE(YelmEEPROM::WritePages(60, data.data(), 256, Select, 1, kIn, kOut, &error[0], 79));
  EXPECT_EQ(YelmEEPROM::ErrorCode(), 5);
  EXPECT_STREQ(error.c_str(), "Content read back is NOT equal to the written one.");
}

// Code 7 is a bad address or page, code 8 a bad length. 0x1080 is no multiple of 256, 257 bytes
// are more than one page, and 300 and 100 bytes are not whole pages.
TEST_F(YelmEEPROMTest, BadAddressesAndLengthsAreRefusedBeforeAnyRun) {
  std::vector<uint8_t> buffer(512, 0);
  struct Case {
    const char* name;
    bool (*op)(uint8_t*, char*);
    uint8_t code;
  } cases[] = {
      {"WritePage 0x1080",
       [](uint8_t* b, char*) { return YelmEEPROM::WritePage(0x1080, b, 256, Select, 1, kIn, kOut); },
       7},
      {"ReadPage -256",
       [](uint8_t* b, char*) { return YelmEEPROM::ReadPage(-256, b, 256, Select, 1, kIn, kOut); },
       7},
      {"WritePage 257 bytes",
       [](uint8_t* b, char*) { return YelmEEPROM::WritePage(0x1000, b, 257, Select, 1, kIn, kOut); },
       8},
      {"WritePages 300 bytes",
       [](uint8_t* b, char* e) {
         return YelmEEPROM::WritePages(1, b, 300, Select, 1, kIn, kOut, e, 79);
       },
       8},
      {"ReadPages 100 bytes",
       [](uint8_t* b, char* e) {
         return YelmEEPROM::ReadPages(1, b, 100, Select, 1, kIn, kOut, e, 79);
       },
       8},
      {"WritePages page -1",
       [](uint8_t* b, char* e) {
         return YelmEEPROM::WritePages(-1, b, 256, Select, 1, kIn, kOut, e, 79);
       },
       7},
      {"ReadPages page -2",
       [](uint8_t* b, char* e) {
         return YelmEEPROM::ReadPages(-2, b, 512, Select, 1, kIn, kOut, e, 79);
       },
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t starts = sim.calls("p2Start");
    // Takes away what was output before, so that the check after the call sees this operation's
    // words alone.
    Words();
    EXPECT_FALSE(c.op(buffer.data(), &error[0]));
    EXPECT_EQ(YelmEEPROM::ErrorCode(), c.code);
    EXPECT_EQ(sim.calls("p2Start"), starts);
    EXPECT_TRUE(Words().empty());  // not even the select line moved
  }
}

TEST_F(YelmEEPROMTest, EveryOperationFailsWithCode3WhenTheBoardIsClosed) {
  Boards::Close();
  std::vector<uint8_t> buffer(256, 0);
  char text[32] = "abc";
  struct Case {
    const char* name;
    std::function<bool()> op;
  } cases[] = {
      {"WritePage", [&] { return YelmEEPROM::WritePage(0, buffer.data(), 256, Select, 1, kIn, kOut); }},
      {"ReadPage", [&] { return YelmEEPROM::ReadPage(0, buffer.data(), 256, Select, 1, kIn, kOut); }},
      {"WritePages",
       [&] { return YelmEEPROM::WritePages(0, buffer.data(), 256, Select, 1, kIn, kOut, &error[0], 79); }},
      {"ReadPages",
       [&] { return YelmEEPROM::ReadPages(0, buffer.data(), 256, Select, 1, kIn, kOut, &error[0], 79); }},
      {"ReadText", [&] { return YelmEEPROM::ReadText(text, 31, Select, 1, kIn, kOut); }},
      {"ReadName", [&] { return YelmEEPROM::ReadName(text, 31, Select, 1, kIn, kOut); }},
      {"WriteText", [&] { return YelmEEPROM::WriteText("abc", 31, Select, true, 1, kIn, kOut); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.op());
    EXPECT_EQ(YelmEEPROM::ErrorCode(), 3);
  }
  // The text operations take no error string, so this is still what ReadPages, the last page
  // operation in the table, left there.
  EXPECT_STREQ(error.c_str(), "Reading from EEPROM failed, error: 3");
}

TEST_F(YelmEEPROMTest, FailedRunIsCode4WithTheWriteText) {
  // An output channel the board cannot map makes the run itself fail.
  std::vector<uint8_t> data(256, 0x5A);
  EXPECT_FALSE(YelmEEPROM::WritePages(2, data.data(), 256, Select, 1, kIn, 99, &error[0], 79));
  EXPECT_EQ(YelmEEPROM::ErrorCode(), 4);
  // A failed run is described by the direction of the transfer followed by the code, unlike the
  // differing read-back of code 5, which has a sentence of its own.
  EXPECT_STREQ(error.c_str(), "Writing to EEPROM.failed, error: 4");
}

TEST_F(YelmEEPROMTest, TextsRoundTripThroughTheSmallChip) {
  const char version[] = "KORV4 T Ampl 01x08";
  ASSERT_TRUE(YelmEEPROM::WriteText(version, 39, Select, true, 1, kIn, kOut));
  std::vector<uint8_t>& mem = amp->smallEeprom().memory();
  // Built up to the first zero in the chip, so it matches the 18 characters only if WriteText
  // stored the end of the text as well.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.data())), version);
  char back[40];
  std::memset(back, '#', sizeof back);
  ASSERT_TRUE(YelmEEPROM::ReadText(back, 39, Select, 1, kIn, kOut));
  EXPECT_STREQ(back, version);
  char name[6];
  // The limit is again the last index: five characters and a zero fill name exactly.
  ASSERT_TRUE(YelmEEPROM::ReadName(name, 5, Select, 1, kIn, kOut));
  EXPECT_STREQ(name, "KORV4");
}

TEST_F(YelmEEPROMTest, ZeroByteCountDependsOnOneZero) {
  struct Case {
    bool oneZero;
    // The three letters plus one zero make 4 bytes, plus two zeros 5.
    size_t bytes;
  } cases[] = {{true, 4}, {false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oneZero);
    // A filler other than zero shows whether the byte at index 4 was written or left alone.
    std::fill(amp->smallEeprom().memory().begin(), amp->smallEeprom().memory().end(), 0x77);
    amp->smallEeprom().clearWrites();
    char text[20] = {};
    std::strcpy(text, "abc");
    ASSERT_TRUE(YelmEEPROM::WriteText(text, 19, Select, c.oneZero, 1, kIn, kOut));
    EXPECT_EQ(amp->smallEeprom().writes().size(), c.bytes);
    const std::vector<uint8_t>& mem = amp->smallEeprom().memory();
    EXPECT_EQ(mem[3], 0);
    EXPECT_EQ(mem[4], c.oneZero ? 0x77 : 0);
  }
}

TEST_F(YelmEEPROMTest, TextFillingItsArrayEndsWithAZeroBeyondIt) {
  // The text fills its array without a terminator and G follows it directly. The fifth byte in the
  // chip must be a zero that WriteText adds, not the G behind the array.
  struct {
    char text[4];
    char guard;
  } t = {{'W', 'X', 'Y', 'Z'}, 'G'};
  ASSERT_TRUE(YelmEEPROM::WriteText(t.text, 3, Select, false, 1, kIn, kOut));
  const std::vector<uint8_t>& mem = amp->smallEeprom().memory();
  // Both strings are built with an explicit length, as the zero at the end would otherwise be
  // dropped from the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.data()), 5), std::string("WXYZ\0", 5));
}

TEST_F(YelmEEPROMTest, ReadTextStopsAt127Characters) {
  std::vector<uint8_t>& mem = amp->smallEeprom().memory();
  // No zero anywhere in the chip, so the reading can end only at its own limit.
  for (size_t i = 0; i < mem.size(); ++i) mem[i] = uint8_t('A' + i % 26);
  char text[201];
  std::memset(text, '#', sizeof text);
  ASSERT_TRUE(YelmEEPROM::ReadText(text, 200, Select, 1, kIn, kOut));
  EXPECT_EQ(std::strlen(text), 127u);
  // 126 % 26 is 22, the letter W. The terminator sits at index 127 and the # at 128 shows that
  // nothing was written past it, though the caller allowed 200.
  EXPECT_EQ(text[126], char('A' + 126 % 26));
  EXPECT_EQ(text[128], '#');
}

// Without a version page the version comes from the small chip, read in the amplifier's
// chip-select mode and at the speed asked for.
TEST_F(YelmEEPROMTest, SmallVersionReadFollowsChipSelectModeAndSpeed) {
  struct Case {
    // ampCarriesCs tells whether the simulated chip waits for the chip-select bit, csMode whether
    // the description asks for that bit to be sent.
    bool ampCarriesCs, csMode, slow;
    const char* expected;
  } cases[] = {
      {true, true, false, "123456R1"},
      {true, true, true, "123456R1"},
      {true, false, false, ""},  // words without the chip-select bit never reach that chip
      {false, false, false, "123456R1"},
      {false, false, true, "123456R1"},
  };
  // An erased first page holds no version, which sends ReadVersionString on to the small chip.
  std::fill(amp->pageEeprom().memory().begin(), amp->pageEeprom().memory().begin() + 256, 0xFF);
  std::vector<uint8_t>& mem = amp->smallEeprom().memory();
  std::fill(mem.begin(), mem.end(), 0xFF);
  // Nine bytes, so that the terminating zero is copied along with the eight characters.
  std::memcpy(mem.data(), "123456R1", 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ampCarriesCs) + std::to_string(c.csMode) +
                 std::to_string(c.slow));
    amp->setCsEeprom(c.ampCarriesCs);
    AmplTypes::Description().CsEeprom = c.csMode;
    char text[16];
    std::memset(text, '#', sizeof text);
    // Succeeds in the unreachable case too: the caller gets an empty text, not a failure, and
    // EepromKind is 1 all the same.
    ASSERT_TRUE(Korv4EEPROM::ReadVersionString(text, 15, c.slow));
    EXPECT_STREQ(text, c.expected);
    EXPECT_EQ(KorvStorage::WorkingState().EepromKind, 1);
    // A slow read stretches the sample interval to four times the board's minimum.
    EXPECT_DOUBLE_EQ(YelmEEPROM::SampleInterval(), Boards::MinSampleInterval() * (c.slow ? 4 : 1));
    bool anyChipSelect = false;
    for (int32_t i = 0; i < YelmEEPROM::SampleCount(); ++i)
      anyChipSelect |= (YelmEEPROM::Samples()[i] & 0x400) != 0;
    // Checks the words actually sent: the chip-select bit 0x400 must occur somewhere in the run
    // exactly when the mode asks for it.
    EXPECT_EQ(anyChipSelect, c.csMode);
  }
  // The page and text operations that follow are back in the default mode.
  amp->setCsEeprom(true);
  char name[10];
  // The last case ran slowly and without the chip-select bit. The simulated chip now demands the
  // bit, so getting the name back shows that neither setting carried over.
  ASSERT_TRUE(YelmEEPROM::ReadName(name, 9, Select, 1, kIn, kOut));
  EXPECT_STREQ(name, "123456R1");
  EXPECT_DOUBLE_EQ(YelmEEPROM::SampleInterval(), Boards::MinSampleInterval());
}

TEST_F(YelmEEPROMTest, ChipThatNeverGetsReadyGivesCode1) {
  amp->smallEeprom().setBusy(true);
  EXPECT_FALSE(YelmEEPROM::WriteText("ab", 9, Select, true, 1, kIn, kOut));
  EXPECT_EQ(YelmEEPROM::ErrorCode(), 1);
  // The chip is asked whether it is ready before any data goes out, so a failure leaves its
  // content unchanged.
  EXPECT_TRUE(amp->smallEeprom().writes().empty());
}

TEST_F(YelmEEPROMTest, PutAfterARunWithoutClearIsCode2) {
  // The order is Setup, Clear, Put, Run. Once a run is done its samples must be cleared before the
  // next Put, otherwise code 2 is set.
  YelmEEPROM::Setup(true, 1, kIn, kOut);
  YelmEEPROM::Clear();
  YelmEEPROM::Put(0);
  YelmEEPROM::Run();
  EXPECT_EQ(YelmEEPROM::ErrorCode(), 0);
  YelmEEPROM::Put(0);
  EXPECT_EQ(YelmEEPROM::ErrorCode(), 2);
  YelmEEPROM::Reset();
  YelmEEPROM::Run();  // after Reset: run flag set, nothing to run
  EXPECT_EQ(YelmEEPROM::ErrorCode(), 2);
}

TEST_F(YelmEEPROMTest, Plix3PagesGoToTheDriver) {
  // Ends the board the fixture opened so that another type can be initialised. The test framework
  // calls TearDown once more at the end, so it has to bear being run twice.
  TearDown();
  Boards::Reset();
  BoardSeam::Install(&sim);
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix3));
  const std::vector<uint8_t> data = Pattern(512, 5);
  // Drops the calls made while the board was initialised, so the count of p3Start below covers the
  // transfers alone.
  sim.resetCalls();
  ASSERT_TRUE(YelmEEPROM::WritePages(76, data.data(), 512, Select, 1, kIn, kOut, &error[0], 79));
  std::vector<uint8_t> back(512);
  ASSERT_TRUE(YelmEEPROM::ReadPages(76, back.data(), 512, Select, 1, kIn, kOut, &error[0], 79));
  EXPECT_EQ(back, data);
  // The 512 bytes, pages 76 and 77, came back intact without a sample run, so on this board the
  // driver moves the pages itself.
  EXPECT_EQ(sim.calls("p3Start"), 0);
  Boards::Close();
}

}  // namespace
