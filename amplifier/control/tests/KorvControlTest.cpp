// The control model's record, option-letter derivations, addressing, status and whole-state
// application.
#include <cstdio>
#include <iostream>

#include "KorvFixture.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/KorvSelector.h"

namespace {

// Reads by byte offset and not by member, so that the checks fix the layout itself. The copy
// avoids an unaligned or wrongly typed access.
double D(const KorvState& s, int32_t offset) {
  double v;
  std::memcpy(&v, reinterpret_cast<const char*>(&s) + offset, 8);
  return v;
}
int32_t I16(const KorvState& s, int32_t offset) {
  int16_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&s) + offset, 2);
  return v;
}
int32_t B(const KorvState& s, int32_t offset) {
  return reinterpret_cast<const uint8_t*>(&s)[offset];
}

}  // namespace

TEST_F(KorvFixture, InitStateGivesTheRecordLayoutAndDefaults) {
  KorvState& s = S();
  // Fills the record with a pattern that is none of the defaults, so a field that InitState leaves
  // alone shows up as 0x5A.
  std::memset(&s, 0x5A, sizeof s);
  KorvControl::InitState(s, 0, 0, 0, false, false, false);
  EXPECT_STREQ(s.Tag, "KORV_v9");
  // offset, default (doubles)
  const std::pair<int32_t, double> doubles[] = {
      {24, 1e9},  {32, 2300},  {40, 3000}, {48, 100000}, {56, 100000}, {64, 0},    {72, 0},
      {80, 0},    {88, 0},     {96, 0},    {104, 0},     {112, 0},     {120, 1e-12}, {128, 1e-6},
      {136, 0},   {144, 0},    {152, 10},  {160, 10},    {168, 0},     {176, 0.1}, {184, 0},
      {192, 0},   {200, 0},    {208, 0},   {216, 0},     {224, 0},     {232, 0.005}, {240, 0},
      {248, 8},   {256, 2},    {264, 0},   {272, 0},     {280, 0},     {288, 10000}, {296, 10000},
      {304, 0}};
  for (const auto& d : doubles) EXPECT_DOUBLE_EQ(D(s, d.first), d.second) << "offset " << d.first;
  const std::pair<int32_t, int32_t> shorts[] = {{344, 1}, {346, 10}, {348, 6}, {350, 5}, {352, 18},
                                                {354, 10}, {356, 3}, {358, 0}, {360, 7},
                                                {418, 2550}, {420, 17}, {422, 9}, {424, 8}};
  for (const auto& v : shorts) EXPECT_EQ(I16(s, v.first), v.second) << "offset " << v.first;
  // Bytes 362..429 without the two 16-bit fields inside them.
  const std::pair<int32_t, int32_t> bytes[] = {
      {362, 0}, {363, 0}, {364, 0}, {365, 0}, {366, 0}, {367, 0}, {368, 5}, {369, 0}, {370, 3},
      {371, 'T'}, {372, 0}, {373, 1}, {374, 1}, {375, 0}, {376, 0}, {377, 0}, {378, 0}, {379, 1},
      {380, 0}, {381, 0}, {382, 0}, {383, 0}, {384, 0}, {385, 0}, {386, 0}, {387, 0}, {388, 0},
      {389, 0}, {390, 0}, {391, 1}, {392, 0}, {393, 0}, {394, 0}, {395, 0}, {396, 0}, {397, 0},
      {398, 0}, {399, 0}, {400, 1}, {401, 2}, {402, 1}, {403, 0}, {404, 1}, {405, 1}, {406, 0},
      {407, 2}, {408, 0}, {409, 5}, {410, 0}, {411, 0}, {412, 0}, {413, 0}, {415, 0}, {416, 0},
      {417, 0}, {426, 0}, {427, 0}, {428, 0}, {429, 0}};
  for (const auto& v : bytes) EXPECT_EQ(B(s, v.first), v.second) << "offset " << v.first;
  // The tag and its terminating zero fill bytes 0 to 7. The 16 bytes behind it, and the 8 before
  // the first 16-bit value at 344, must have been cleared.
  for (int32_t i = 8; i < 24; ++i) EXPECT_EQ(B(s, i), 0);
  for (int32_t i = 336; i < 344; ++i) EXPECT_EQ(B(s, i), 0);

  // The given values.
  KorvControl::InitState(s, 0, 2, 1, true, true, true);
  // These six offsets were 0 after the first call, so the 1 found now comes from the arguments.
  for (int32_t offset : {363, 364, 386, 393, 416, 426}) EXPECT_EQ(B(s, offset), 1) << offset;
  EXPECT_EQ(B(s, 362), 2);
  // KORV 4 slows the Rs compensation by default.
  AmplTypes::Description().Type = 2;
  KorvControl::InitState(s, 0, 0, 0, false, false, false);
  EXPECT_EQ(s.RsSlow, 1);
}

TEST_F(KorvFixture, OptionLetterGivesTypeClassAndChannels) {
  // ExtStimDa goes with the type: in the first unit the type 5 letters have 10 at each local
  // number listed, while types 3 and 4 have 0. The current, voltage and stimulus channels change
  // with the local number and the unit.
  const struct {
    char letter;
    bool multi;
    int32_t local;
    bool second;
    int32_t type, cls, current, voltage, stim, ext;
  } cases[] = {
      {'T', false, 0, false, 5, 3, 6, 5, 3, 10}, {'Z', false, 0, false, 2, 0, 6, 5, 3, 2},
      {'A', false, 0, false, 2, 0, 6, 5, 3, 2},  {'G', false, 0, false, 4, 1, 6, 5, 3, 0},
      {'E', false, 0, false, 3, 1, 6, 5, 3, 0},  {'I', false, 0, false, 3, 2, 6, 5, 3, 0},
      {'P', false, 0, false, 2, 0, 6, 5, 3, 2},  {'Y', false, 0, false, 5, 3, 6, 5, 3, 10},
      {'T', true, 1, false, 5, 3, 4, 3, 2, 10},  {'X', true, 2, false, 5, 3, 10, 9, 5, 10},
      {'B', true, 2, false, 2, 0, 5, 4, 2, 3},   {'T', true, 3, false, 5, 3, 7, 0, 0, 10},
      {'T', true, 1, true, 5, 3, 12, 11, 6, 13}, {'A', true, 0, true, 2, 0, 9, 8, 4, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " local " + std::to_string(c.local));
    // Starts from zeros with just the letter and the multi flag set, so the values checked below
    // are derived by the two calls and not left over.
    KorvState s{};
    s.OptionLetter = c.letter;
    s.MultiAmplifier = c.multi;
    KorvControl::DeriveType(s);
    KorvControl::AssignChannels(s, c.local, c.second);
    EXPECT_EQ(s.TypeCode, c.type);
    EXPECT_EQ(KorvControl::LetterClassOf(c.letter), c.cls);
    EXPECT_EQ(s.AdCurrent, c.current);
    EXPECT_EQ(s.AdVoltage, c.voltage);
    EXPECT_EQ(s.StimDa, c.stim);
    EXPECT_EQ(s.ExtStimDa, c.ext);
    EXPECT_EQ(s.CommandPort, c.second ? 12 : 9);
  }
}

TEST_F(KorvFixture, OptionYMovesTheResistanceOutputs) {
  for (char letter : {'T', 'Y'}) {
    SCOPED_TRACE(letter);
    Start(letter);
    const bool y = letter == 'Y';
    Korv4Board::SetRsAltDac(100);
    Korv4Board::SetRsOn(true);
    // Words() hands out what was sent since its last call, so this count covers both calls above.
    // With option Y they send nothing, and the option's own two calls send the five words instead.
    EXPECT_EQ(Words().size(), y ? 0u : 5u);
    Korv4Board::SetOptionYDac(300);
    Korv4Board::SetOptionYSwitch(true);
    EXPECT_EQ(Words().size(), y ? 5u : 0u);
    // Both ways end in the same register, 23. It holds the value of whichever call was allowed to
    // send: 300 with option Y, 100 without.
    EXPECT_EQ(Shadow(23), y ? 300 : 100);
    EXPECT_EQ(Shadow(38) & 2, 2);
    EXPECT_TRUE(ImageMatchesShadow());
    KorvControl::SetOptionY(true, 5000);
    EXPECT_EQ(S().OptionYSwitch, y ? 1 : 0);
    // 5000 is limited to 4095, the top of a 12-bit range. Without the option the request is
    // dropped and both fields stay 0.
    EXPECT_EQ(S().OptionYDac, y ? 4095 : 0);
  }
}

TEST_F(KorvFixture, SelectingAllAmplifiersClearsTheBoardSelectAndLoadsNoState) {
  AmplTypes::Description().AmplifierCount = 2;
  KorvControl::SelectAmplifier(0);
  // Register 46 has one bit per board: amplifier 0 gives 1, amplifier 1 gives 2, and 0 selects
  // none.
  EXPECT_EQ(Shadow(46), 1);
  S().VHold = 0.05;
  // Taken after VHold was changed, so loading any stored or default state in the next call would
  // show as a difference.
  const KorvState before = S();
  KorvControl::SelectAmplifier(8);
  EXPECT_EQ(Shadow(46), 0);
  EXPECT_EQ(std::memcmp(&before, &S(), sizeof before), 0);
  EXPECT_EQ(KorvStorage::GetAmplifier(1), nullptr);
  EXPECT_TRUE(ImageMatchesShadow());
  EXPECT_EQ(amp->selectedBoards(), 0);
  Words();
  KorvControl::SelectAmplifier(2);  // beyond the amplifier count: nothing
  EXPECT_TRUE(Words().empty());
  KorvControl::SelectAmplifier(1);
  EXPECT_EQ(Shadow(46), 2);
  EXPECT_EQ(S().AmplifierNumber, 1);
}

TEST_F(KorvFixture, ClippingIsHeldRightAfterAnAmplifierChange) {
  KorvControl::SelectAmplifier(0);
  AmplDescription& d = AmplTypes::Description();
  // With the countdown at 0 the first reading is reported directly and becomes the value that is
  // held later.
  d.StatusCountdown = 0;
  sim.setClipping(1);
  EXPECT_EQ(KorvControl::ReadClipping(), 1);
  EXPECT_EQ(S().Clipping, 1);
  KorvControl::RearmStatus(5);
  sim.setClipping(0);
  const int32_t reads = sim.calls("p2ReadClipping");
  // The board already reports 0, but the held 1 is returned for two readings. The third gives the
  // true value.
  EXPECT_EQ(KorvControl::ReadClipping(), 1);
  EXPECT_EQ(KorvControl::ReadClipping(), 1);
  EXPECT_EQ(sim.calls("p2ReadClipping"), reads + 2);  // read and cleared every time
  EXPECT_EQ(KorvControl::ReadClipping(), 0);
  EXPECT_FALSE(KorvControl::IsClipping());
}

TEST_F(KorvFixture, ApplyAllSendsTheWholeStateAndPassesCSlowThroughRange2) {
  KorvControl::ApplyAll(true);
  const std::vector<uint16_t> w = Words();
  std::printf("ApplyAll sent %zu words\n", w.size());
  // Register 42 holds the C-slow range bits: range 2 (flags 1) before range 0.
  std::vector<int32_t> cslow;
  // A word has the register in its high byte and the value in the low one: 0x2A01 sets register 42
  // to 1.
  for (uint16_t word : w)
    if ((word >> 8) == 42) cslow.push_back(word & 3);
  ASSERT_GE(cslow.size(), 2u);
  EXPECT_NE(std::find(cslow.begin(), cslow.end(), 1), cslow.end());
  EXPECT_EQ(cslow.back(), 0);
  EXPECT_EQ(S().CSlowRange, 0);
  EXPECT_EQ(S().CSlowRangeVC, 0);
  EXPECT_EQ(S().DescriptionApplied, 1);
  EXPECT_DOUBLE_EQ(S().AdCorrections[0], -4.65e-6);
  EXPECT_TRUE(ImageMatchesShadow());
  EXPECT_EQ(amp->clampMode(), 1);
  EXPECT_EQ(amp->gainRange(), 1);
  EXPECT_DOUBLE_EQ(amp->gain(), S().Gain);
  EXPECT_DOUBLE_EQ(amp->filter1(), S().Filter1Frequency);
  EXPECT_NEAR(amp->filter2(), S().Filter2Frequency, 1e-6 * S().Filter2Frequency + 40);
  // Again, from the state the first application left: the same words.
  KorvControl::ApplyAll(true);
  const std::vector<uint16_t> again = Words();
  // The first application set DescriptionApplied, so the second sends four words fewer.
  EXPECT_EQ(again.size() + 4, w.size());  // the description's one-time words are not repeated
  EXPECT_TRUE(ImageMatchesShadow());
}

TEST_F(KorvFixture, ResetKeepsTheMeasuredValues) {
  KorvControl::ApplyAll(true);
  // Written straight into the state without sending anything. The amplifier's holding voltage
  // checked at the end can therefore only come from the reset itself.
  S().CSlow = 2e-11;
  S().VHold = -0.06;
  S().GainStep = 4;
  KorvControl::ResetKeepingMeasured();
  EXPECT_NEAR(S().VHold, -0.06, 1e-4);
  EXPECT_NEAR(S().CSlow, 2e-11, 2e-13);
  // GainStep is not among the measured values and goes back to its default, unlike VHold and
  // CSlow.
  EXPECT_EQ(S().GainStep, 1);
  EXPECT_TRUE(ImageMatchesShadow());
  EXPECT_NEAR(amp->holdingVolts(), -0.06, 1e-4);
}

TEST_F(KorvFixture, ProbeSelectionReappliesTheStateOnlyOnAChange) {
  AmplTypes::Description().ProbeCount = 2;
  KorvControl::ApplyAll(true);
  // Set after the state was applied, to show that applying it again for another probe keeps the
  // mux.
  KorvControl::SetMux(7);
  Words();
  KorvControl::SelectProbe(2);
  EXPECT_EQ(S().SelectorPosition, 2);
  EXPECT_EQ(KorvSelector::Position(), 1);  // the 0-based probe index
  // More than 50 words stand for the whole state being sent again. Choosing the same probe a
  // second time sends none.
  EXPECT_GT(Words().size(), 50u);
  EXPECT_EQ(S().Mux, 7);
  EXPECT_EQ(Shadow(41), 7);
  KorvControl::SelectProbe(2);
  EXPECT_TRUE(Words().empty());
  // Two probes allow positions 1 and 2, so 5 becomes 0. This is a change from 2, and the state is
  // sent again.
  KorvControl::SelectProbe(5);  // no such position: back to none
  EXPECT_EQ(S().SelectorPosition, 0);
  EXPECT_EQ(KorvSelector::Position(), 0);
  EXPECT_GT(Words().size(), 50u);
  EXPECT_TRUE(ImageMatchesShadow());
}

TEST_F(KorvFixture, MeasuringCallsSetTheRoutingSwitchesFirst) {
  KorvControl::ApplyAll(true);
  S().UnitOption = 1;
  KorvControl::ResetRoutes();
  // Bit 2 of register 45 works inversely: it is set while route B is off and cleared when it is
  // on.
  EXPECT_EQ(Shadow(45) & 4, 4);
  S().UnitOption = 0;
  Words();
  KorvControl::SetRouteB(true);  // no unit option: switch B stays
  EXPECT_TRUE(Words().empty());
  S().UnitOption = 1;
  ADInit::ReadAdc(6, true);
  EXPECT_EQ(S().RouteB, 1);
  EXPECT_EQ(Shadow(45) & 4, 0);
  std::vector<uint16_t> w = Words();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0] >> 8, 44);
  // The route is already right, so a repeated reading sends no switch word.
  ADInit::ReadAdc(6, true);
  EXPECT_TRUE(Words().empty());
  int16_t buffer[4];
  double interval = 1e-4;
  ADInit::SampleAdc(6, buffer, 4, interval, false);
  EXPECT_EQ(Shadow(45) & 4, 4);
  ADInit::SetDac(3, 0, true);
  EXPECT_EQ(S().RouteAOff, 1);
  EXPECT_EQ(Shadow(45) & 1, 0);
  S().AdBoardKind = 4;  // a PLIX 3 has no switch B
  // Route B is asked for but stays off, because the board kind decides before the request does.
  ADInit::ReadAdcVolts(6, true);
  EXPECT_EQ(S().RouteB, 0);
  EXPECT_TRUE(ImageMatchesShadow());
}
