// The probe selector: its words strobed onto the selector port and its identification text.
#include "amplifier/control/KorvSelector.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "amplifier/control/tests/KorvFixture.h"

namespace {

// Runs in a temporary folder because the identification file "KorvSelector.On" is looked up by a
// relative name; a file left in the working directory would otherwise reach other tests.
class KorvSelectorTest : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    KorvSelector::InitModule();
    KorvSelector::Reset();
    // mkdtemp overwrites the X's in place, so folder must be a writable array and afterwards holds
    // the real path that TearDown removes.
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder), 0);
  }
  void TearDown() override {
    std::remove("KorvSelector.On");
    // The selector's log stays on until an identification read finds no switch: one without a
    // board leaves it off for the tests that follow.
    Boards::Close();
    int32_t blocks = 0, probes = 0;
    KorvSelector::ReadIdentification(blocks, probes, msg, 79);
    EXPECT_FALSE(KorvSelector::Log());
    // Leave the folder before removing it; rmdir also needs it empty, which is why the option file
    // was deleted first.
    EXPECT_EQ(chdir(here), 0);
    rmdir(folder);
    KorvFixture::TearDown();
  }
  // Supplies the identification through the option file instead of the selector's EEPROM. Mode "w"
  // truncates, so each call replaces the former text.
  static void Identify(const char* text) {
    FILE* f = std::fopen("KorvSelector.On", "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  // The last word the selector port was given (its data bits, between the strobes), or -1.
  int32_t SelectorWord() {
    // A strobed word is four samples on the port, with the data readable at index 1. The uint16_t
    // cast keeps a word with bit 15 set from turning negative, so -1 stays free to mean that no
    // such output was found.
    const std::vector<int16_t> out = sim.daOutput(S().SelectorPort);
    if (out.size() != 4) return -1;
    return uint16_t(out[1]);
  }
  char folder[32] = "/tmp/korvselXXXXXX";
  char here[4096] = {};
  char msg[80] = {};
};

TEST_F(KorvSelectorTest, IdentificationTexts) {
  // "KSEL01A01x08" reads as name KSEL01, revision A, 01 blocks, 'x', 08 probes: twelve characters.
  // A text one character short counts as empty, not faulty. The number in brackets tells which
  // part failed: 1 the separator, 2 the blocks, 3 the probes, 4 too many probes.
  const struct {
    const char* text;
    bool multi;
    bool ok;
    const char* message;
  } cases[] = {
      {"KSEL01A01x08", false, true, ""},
      {"KSEL01A01x17", false, false, "Faulty Selector EEPROM string (4)"},
      {"KSEL01A01y08", false, false, "Faulty Selector EEPROM string (1)"},
      {"KSEL01A01x0", false, false, "Empty Selector EEPROM"},
      {"KSEL01A01x0", true, false, "Empty Selector-1 EEPROM"},
      {"KSEL01A00x08", false, false, "Faulty Selector EEPROM string (2)"},  // 0 blocks
      {"KSEL01A0Qx08", false, false, "Faulty Selector EEPROM string (2)"},
      {"KSEL01A01x-8", false, false, "Faulty Selector EEPROM string (3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Identify(c.text);
    S().MultiAmplifier = c.multi;
    // Cleared per case, so the empty message expected on success cannot be hidden by the text of
    // an earlier failure.
    msg[0] = 0;
    int32_t blocks = -1, probes = -1;
    EXPECT_EQ(KorvSelector::ReadIdentification(blocks, probes, msg, 79), c.ok);
    EXPECT_STREQ(msg, c.message);
    if (c.ok) {
      EXPECT_EQ(blocks, 1);
      EXPECT_EQ(probes, 8);
      EXPECT_STREQ(AmplTypes::Description().SelectorName, "KSEL01");
      EXPECT_EQ(AmplTypes::Description().SelectorRevision, 'A');
      EXPECT_NE(Notebook().find(" ProbeSelector: blocks = 1, probes = 8"), std::string::npos);
    }
  }
}

// With the board closed the read still succeeds and hands back the probe count already in the
// description, here 5, and the log is off.
TEST_F(KorvSelectorTest, WithoutABoardTheIdentificationChangesNothing) {
  AmplTypes::Description().ProbeCount = 5;
  Boards::Close();
  int32_t blocks = 0, probes = 0;
  EXPECT_TRUE(KorvSelector::ReadIdentification(blocks, probes, msg, 79));
  EXPECT_EQ(probes, 5);
  EXPECT_FALSE(KorvSelector::Log());
}

// The description allows 8 probes but the selector reports 4, so 4 remains. Both digital output
// limits drop by two, 15 to 13 and 7 to 5.
TEST_F(KorvSelectorTest, ReadSelectorsLimitsTheProbesAndStandsAtPositionOne) {
  AmplDescription& d = AmplTypes::Description();
  d.ProbeCount = 8;
  d.DigOutLimit = 15;
  d.DigOutLast = 7;
  Identify("KSEL01A01x04");
  EXPECT_TRUE(KorvSelector::ReadSelectors(msg, 79));
  EXPECT_EQ(d.ProbeCount, 4);
  EXPECT_EQ(d.DigOutLimit, 13);
  EXPECT_EQ(d.DigOutLast, 5);
  EXPECT_EQ(S().SelectorPosition, 1);
  // SelectorPosition counts from 1, while Position() gives the zero-based number that goes to the
  // port.
  EXPECT_EQ(KorvSelector::Position(), 0);
}

TEST_F(KorvSelectorTest, PositionWordCarriesProbeAndBoard) {
  AmplTypes::Description().ProbeCount = 8;
  S().AmplifierNumber = 2;
  ASSERT_TRUE(Boards::SetDigital(0x15));
  KorvSelector::SetPosition(3);
  // Position 3 travels as 2 in bits 8 to 11 and amplifier number 2 in bits 12 and 13. The low six
  // bits repeat the digital output word, 0x15, so that a selector word does not disturb those
  // lines.
  const int32_t w = SelectorWord();
  EXPECT_EQ((w >> 8) & 0xF, 2);
  EXPECT_EQ((w >> 12) & 3, 2);
  EXPECT_EQ(w & 0x3F, 0x15);
  EXPECT_EQ(Boards::DigitalOutWord(), 0x15) << "the digital output word is not the selector's";
  EXPECT_EQ(KorvSelector::Position(), 2);
  EXPECT_EQ(KorvSelector::Board(), 2);
  // Just outside 1..8 on either side: nothing is output and the former position stays.
  for (int32_t p : {0, 9}) {
    sim.resetCalls();
    KorvSelector::SetPosition(p);
    EXPECT_EQ(sim.calls("p2Start"), 0) << p;
    EXPECT_EQ(KorvSelector::Position(), 2) << p;
  }
}

TEST_F(KorvSelectorTest, DacIsClampedAndNeedsAProbe) {
  AmplTypes::Description().ProbeCount = 8;
  ASSERT_TRUE(Boards::SetDigital(0x03));
  // Position 0 means no probe is selected, so SetDac neither starts an output nor changes the
  // stored value.
  S().SelectorPosition = 0;
  sim.resetCalls();
  KorvSelector::SetDac(0.1);
  EXPECT_EQ(sim.calls("p2Start"), 0);
  EXPECT_EQ(KorvSelector::DacValue(), 0);

  S().SelectorPosition = 1;
  // 2.048 and 3.0 must give the same code, which shows the upper clamp; -3.0 and -2.047 do the
  // same for the lower one.
  KorvSelector::SetDac(2.048);
  const int32_t top = KorvSelector::DacValue();
  KorvSelector::SetDac(3.0);
  EXPECT_EQ(KorvSelector::DacValue(), top);
  // The low six bits still hold the digital output 0x03.
  EXPECT_EQ(SelectorWord(), 0x3083);  // the load word
  KorvSelector::SetDac(-3.0);
  const int32_t bottom = KorvSelector::DacValue();
  KorvSelector::SetDac(-2.047);
  EXPECT_EQ(KorvSelector::DacValue(), bottom);
  // The code runs against the voltage: the most negative input gives the larger code, within the
  // 12-bit limit of 4095.
  EXPECT_GE(bottom, top);
  EXPECT_LE(bottom, 4095);
}

TEST_F(KorvSelectorTest, EepromLineWord) {
  S().AmplifierNumber = 1;
  ASSERT_TRUE(Boards::SetDigital(0x01));
  KorvSelector::SetEepromLine(true);
  // 0x1000 is amplifier number 1 in bits 12 and 13, 0x01 the digital output, and 0x800 the EEPROM
  // line. Lowering the line clears just that bit, giving 0x1041.
  EXPECT_EQ(SelectorWord(), 0x1841);
  EXPECT_TRUE(KorvSelector::EepromLine());
  KorvSelector::SetEepromLine(false);
  EXPECT_EQ(SelectorWord(), 0x1041);
}

// The selector itself on its port: the identification read from its EEPROM, and the position
// words switching it.
TEST_F(KorvSelectorTest, TheIdentificationIsReadFromTheSelectorsEeprom) {
  // No option file is written here, so the text has to come over the port. 16 probes pass and 17
  // fail, which fixes the upper limit.
  const struct {
    const char* text;  // nullptr: no selector on the port
    bool ok;
    const char* message;
    int32_t probes;
  } cases[] = {
      {"QSEL01A01x02", true, "", 2},
      {"QSEL01B01x16", true, "", 16},
      {"QSEL01A01x17", false, "Faulty Selector EEPROM string (4)", 0},
      {"QSEL01A01x2", false, "Empty Selector EEPROM", 0},
      {nullptr, false, "Empty Selector EEPROM", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "none");
    // A new amplifier per case keeps the former selector from answering in the nullptr case. It
    // must be attached at once, since the assignment destroys the device the board driver still
    // points to.
    amp = std::make_unique<SimKorvAmplifier>('T');
    sim.attachDevice(amp.get());
    if (c.text) {
      SimKorvAmplifier::ProbeSelector selector;
      selector.identification = c.text;
      amp->setProbeSelector(selector);
    }
    msg[0] = 0;
    int32_t blocks = -1, probes = -1;
    EXPECT_EQ(KorvSelector::ReadIdentification(blocks, probes, msg, 79), c.ok);
    EXPECT_STREQ(msg, c.message);
    if (!c.ok) continue;
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(probes, c.probes);
    EXPECT_STREQ(AmplTypes::Description().SelectorName, "QSEL01");
    EXPECT_EQ(AmplTypes::Description().SelectorRevision, c.text[6]);
    // The reader leaves the EEPROM line low again, and nothing was written to the chip.
    EXPECT_FALSE(amp->selectorEepromLine());
    EXPECT_TRUE(amp->selectorEeprom().writes().empty());
  }
}

TEST_F(KorvSelectorTest, TheSelectorStandsWhereTheProbeWasSelected) {
  SimKorvAmplifier::ProbeSelector selector;
  selector.identification = "QSEL01A01x02";
  amp->setProbeSelector(selector);
  AmplDescription& d = AmplTypes::Description();
  d.ProbeCount = 8;
  // Must come first: it cuts the probe count from 8 to 2, which is what makes probe 3 below one
  // the selector lacks.
  EXPECT_TRUE(KorvSelector::ReadSelectors(msg, 79)) << msg;
  EXPECT_EQ(d.ProbeCount, 2);
  EXPECT_EQ(amp->selectorPosition(0), 0);
  KorvControl::SelectProbe(2);
  EXPECT_EQ(S().SelectorPosition, 2);
  EXPECT_EQ(amp->selectorPosition(0), 1);
  // A position the selector lacks moves it back to the first probe.
  KorvControl::SelectProbe(3);
  EXPECT_EQ(S().SelectorPosition, 0);
  EXPECT_EQ(amp->selectorPosition(0), 0);
  // The DAC of a selected probe follows the holding.
  KorvControl::SelectProbe(1);
  // Needs the probe selected just before, because the refused selection left SelectorPosition at
  // 0, where SetDac does nothing.
  KorvSelector::SetDac(0.5);
  EXPECT_EQ(amp->selectorDac(), KorvSelector::DacValue());
  // 2048 is the middle of the 12-bit range, so 0.5 has to move the DAC away from it.
  EXPECT_NE(amp->selectorDac(), 2048);
}

}  // namespace
