// The default scale table and the two range-table lookups, against this test's own reading
// of the formulas: an offset table maps a x scale to offset + DAC code, a factor table to
// factor x DAC code; ranges step up past MaxDac and down below MinDac.
#include <cmath>

#include "KorvFixture.h"

namespace {

// The reference lookups, written from the formulas.
struct Ref {
  int32_t index;
  int32_t dac;
  // What the rounded and clipped DAC code really yields, which can differ from the value asked
  // for.
  double value;
};

// Works on a const table and starts from its CurrentIndex, so it has to run before the lookup
// under test, which moves that index.
Ref OffsetRef(double value, double scale, const OffsetRangeTable& t) {
  const double a = value * scale;
  int32_t i = t.CurrentIndex;
  // Stepping down can overshoot when MinDac is crossed between two offsets, so that branch ends
  // with the same upward search, which gets the value back under MaxDac if a higher range exists.
  if (a - t.Offsets[i] > t.MaxDac) {
    while (a - t.Offsets[i] > t.MaxDac && i < t.LastIndex) ++i;
  } else {
    while (a - t.Offsets[i] < t.MinDac && i > 0) --i;
    while (a - t.Offsets[i] > t.MaxDac && i < t.LastIndex) ++i;
  }
  // Past either end the code is clipped: a scaled value below the chosen offset gets code 0 and
  // comes back as that offset / scale.
  double d = a - t.Offsets[i];
  d = d > t.MaxDac ? t.MaxDac : d < 0 ? 0 : d;
  const int32_t dac = int32_t(std::floor(d + 0.5));
  return {i, dac, (t.Offsets[i] + dac) / scale};
}

// Unlike the offset search, the step down tests the next lower range, not the current one: a range
// with factor 100 and MinDac 3000 is entered from above only for scaled values below 300000. This
// keeps a value near a boundary from switching ranges back and forth.
Ref FactorRef(double value, double scale, const FactorRangeTable& t) {
  const double a = value * scale;
  int32_t i = t.CurrentIndex;
  if (a / t.Factors[i] > t.MaxDac) {
    while (a / t.Factors[i] > t.MaxDac && i < t.LastIndex) ++i;
  } else {
    while (i > 0 && a / t.Factors[i - 1] < t.MinDac) --i;
    while (a / t.Factors[i] > t.MaxDac && i < t.LastIndex) ++i;
  }
  // Negative quotients and those under 0.5 give code 0, so truncating after adding 0.5 rounds to
  // nearest.
  double d = a / t.Factors[i];
  d = d > t.MaxDac ? t.MaxDac : d < 0.5 ? 0 : d;
  const int32_t dac = int32_t(std::trunc(d + 0.5));
  return {i, dac, dac * t.Factors[i] / scale};
}

}  // namespace

TEST_F(KorvFixture, DefaultScaleHoldsTheCalibrationDefaults) {
  ScaleRecord& s = Scale();
  // The flag and the label are first set away from their defaults, so the checks below prove that
  // DefaultScale resets them.
  AmplTypes::Description().ScaleLoaded = 1;
  s.Label[0] = 'x';
  Korv4State::DefaultScale();
  EXPECT_EQ(AmplTypes::Description().ScaleLoaded, 0);
  EXPECT_EQ(s.Label[0], 0);
  EXPECT_EQ(s.Ranges[1].Dac12Reg18, 475);
  EXPECT_EQ(s.Ranges[2].Dac12Reg19, 1480);
  EXPECT_EQ(s.Ranges[2].SwitchBitsA, 2);
  EXPECT_EQ(s.Ranges[1].SwitchBitsB, 2);
  EXPECT_EQ(s.Ranges[0].Dac8Reg0, 255);
  EXPECT_DOUBLE_EQ(s.Ranges[2].Gain, 5e10);
  EXPECT_DOUBLE_EQ(s.Filter2Cal[0].FactorB, 0.01589);
  EXPECT_EQ(s.Filter2Cal[1].SwitchBit, 1);
  EXPECT_DOUBLE_EQ(s.CFastTau[15], 16 * 5e-7);
  EXPECT_DOUBLE_EQ(s.RsFractionDacScale, 171.85);
  EXPECT_DOUBLE_EQ(s.HoldingDacScale, 10240);
  EXPECT_EQ(s.CSlowTable.LastIndex, 31);
  EXPECT_DOUBLE_EQ(s.CSlowTable.Offsets[31], 31 * 2048);
  EXPECT_EQ(s.RSeriesTable.Codes[0], 7);
  EXPECT_DOUBLE_EQ(s.RSeriesTable.Factors[3], 100);
  EXPECT_DOUBLE_EQ(s.RSeriesTable.MinDac, 3000);
  EXPECT_EQ(s.CFastTable2.LastIndex, 15);
  EXPECT_EQ(s.LeakTable.LastIndex, 1);
  EXPECT_EQ(s.Reserved1, 3);
  EXPECT_EQ(s.CCGainDac[3], 2048);
  EXPECT_DOUBLE_EQ(s.VmonScale, 0.01);
  EXPECT_EQ(s.YOptionDac, 2550);
  EXPECT_DOUBLE_EQ(s.SpareFactors[2], 1);
}

TEST_F(KorvFixture, LookupsStepThroughTheRangesWithHysteresis) {
  // Offset table: C-slow, moving up and down the 32 ranges and clipping at both ends.
  OffsetRangeTable& c = Scale().CSlowTable;
  const double cscale = 1e-8;
  // Scaled, these are 5000, 33000, 17000, 2200, 100000, -4000, 64000 and 650000. Their order
  // matters, as each search starts from the range the previous one left.
  for (double v : {5e11, 3.3e12, 1.7e12, 2.2e11, 1e13, -4e11, 6.4e12, 6.5e13}) {
    const Ref r = OffsetRef(v, cscale, c);
    double value = v;
    ASSERT_TRUE(Korv4State::OffsetLookup(value, cscale, c));
    EXPECT_EQ(c.CurrentIndex, r.index) << v;
    EXPECT_EQ(c.ChosenDac, r.dac) << v;
    EXPECT_EQ(c.ChosenCode, c.Codes[r.index]) << v;
    EXPECT_DOUBLE_EQ(value, r.value) << v;
  }
  // Factor table: series conductance with MinDac 3000 as the step-down threshold.
  FactorRangeTable& g = Scale().RSeriesTable;
  const double gscale = 0.41 * 1e12;
  // Counts range changes, so that the comparison cannot pass with the table resting in one range
  // throughout.
  int32_t moved = 0;
  int32_t last = g.CurrentIndex;
  for (double v : {1e-9, 5e-8, 2e-8, 9e-9, 6e-9, 1e-7, 3e-7, 1e-6, 1e-10, 0.0}) {
    const Ref r = FactorRef(v, gscale, g);
    double value = v;
    ASSERT_TRUE(Korv4State::FactorLookup(value, gscale, g));
    EXPECT_EQ(g.CurrentIndex, r.index) << v;
    EXPECT_EQ(g.ChosenDac, r.dac) << v;
    EXPECT_EQ(g.ChosenCode, g.Codes[r.index]) << v;
    EXPECT_DOUBLE_EQ(value, r.value) << v;
    moved += g.CurrentIndex != last;
    last = g.CurrentIndex;
  }
  EXPECT_GE(moved, 3);
}

// A refused lookup returns false, sets state 25 and leaves the caller's value as it was.
TEST_F(KorvFixture, LookupsRefuseBrokenTablesAndStayInside) {
  double value = 1e-12;
  OffsetRangeTable& c = Scale().CSlowTable;
  const OffsetRangeTable before = c;
  EXPECT_FALSE(Korv4State::OffsetLookup(value, 0.0, c));
  EXPECT_EQ(Korv4Measure::State(), 25);
  EXPECT_EQ(value, 1e-12);
  EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);

  // Clears the state, so that the next 25 can only come from the factor lookup.
  Korv4Measure::Reset();
  FactorRangeTable& g = Scale().LeakTable;
  g.Factors[1] = 0;  // a calibration file's zero
  value = 1e-9;
  EXPECT_FALSE(Korv4State::FactorLookup(value, 409.6 * 5e8, g));
  EXPECT_EQ(Korv4Measure::State(), 25);
  EXPECT_EQ(value, 1e-9);

  // Indices from a damaged table are kept inside it.
  Korv4State::DefaultScale();
  // In turn: a last index past the 32 ranges, a negative current index, a negative last with a
  // current index past the end, and a valid pair at the top.
  const struct {
    int16_t last, current;
  } indices[] = {{200, 5}, {31, -7}, {-3, 40}, {31, 31}};
  for (const auto& k : indices) {
    c.LastIndex = k.last;
    c.CurrentIndex = k.current;
    // Scaled this is 100000, 36512 above the last range's offset of 63488, which drives the search
    // upward.
    double v = 1e13;
    ASSERT_TRUE(Korv4State::OffsetLookup(v, 1e-8, c));
    EXPECT_GE(c.CurrentIndex, 0);
    EXPECT_LE(c.CurrentIndex, 31);
  }
  FactorRangeTable& r = Scale().RSeriesTable;
  r.LastIndex = 99;
  r.CurrentIndex = -4;
  // LastIndex 99 brings the upper entries into play, and a zero factor would make the lookup
  // refuse, so they get a usable one. The value below scales to 4.1e8, still 410000 at factor
  // 1000, which pushes the search towards the end of the array.
  for (int32_t i = 4; i < 16; ++i) r.Factors[i] = 1000;
  double v = 1e-3;
  ASSERT_TRUE(Korv4State::FactorLookup(v, 0.41e12, r));
  EXPECT_LE(r.CurrentIndex, 15);
  EXPECT_GE(r.CurrentIndex, 0);
}
