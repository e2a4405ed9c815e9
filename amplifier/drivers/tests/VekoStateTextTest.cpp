// The two-electrode amplifier's amplifier-state rows: the values, units and texts a state
// record gives, the rows of a record of another amplifier, the default show flags, the
// amplifier column of a trace row from a stored series, the family dispatch, and the test
// for scanning-probe traces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "amplifier/drivers/AmplStateText.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoRecord.h"
#include "amplifier/drivers/VekoStateText.h"
#include "app/PState.h"
#include "trees/AmpTree.h"
#include "trees/RecordingRecords.h"

namespace {

// The base record that every case starts from. Value initialisation zeroes all other fields first,
// so controller modes, serial number, calibration date and status flags read as off or empty
// unless a case sets them. The gain of 5.1e6 is what the gain row must show as 5.1 V/uA.
VekoStateRec Record() {
  VekoStateRec r{};
  std::memcpy(r.Tag, "Veko_v9", 7);
  std::memcpy(r.AmplName, "Vesk", 4);
  r.VoltageClamp = true;
  r.HoldingVoltage = -0.06;
  r.Gain = 5.1e6;
  return r;
}

// Returns a pointer into the caller's vector, or null when no row has that position. The pointer
// holds only while the vector lives; the calls on a temporary below work because the temporary
// lasts to the end of the full expression.
const VekoStateText::Row* Find(const std::vector<VekoStateText::Row>& rows, int32_t position) {
  for (const VekoStateText::Row& r : rows)
    if (r.position == position) return &r;
  return nullptr;
}

TEST(VekoStateText, RowsTakeTheirValuesFromTheRecord) {
  struct Case {
    const char* label;
    void (*change)(VekoStateRec&);
    int32_t position;
    const char* caption;
    const char* text;  // a text row's text, or a real row's unit
    // Compared for real rows only, so the text cases leave it at 0.
    double value;
  };
  // Position 723 appears twice because one row changes caption, unit and value with the clamp
  // mode. The unit literal is split before the A because A is a hex digit and would otherwise be
  // read as part of the escape.
  const Case cases[] = {
      {"current clamp", [](VekoStateRec& r) { r.VoltageClamp = false, r.HoldingCurrent = 2e-9; },
       723, "I-Membrane", " A", 2e-9},
      {"voltage clamp", [](VekoStateRec&) {}, 723, "V-Membrane", " V", -0.06},
      {"gain in V/uA", [](VekoStateRec&) {}, 726, "Gain", " V/\xB5" "A", 5.1},
      {"P-test controller", [](VekoStateRec& r) { r.ClampCtrlMode = 2; }, 771, "Clamp Ctrl. Mode",
       "unknown", 0},
      {"PI controller", [](VekoStateRec& r) { r.ClampCtrlMode = 1; }, 771, "Clamp Ctrl. Mode",
       "PI", 0},
      {"comp P-test", [](VekoStateRec& r) { r.CompCtrlMode = 3; }, 798, "Comp. Ctrl. Mode",
       "unknown", 0},
      {"comp off", [](VekoStateRec&) {}, 798, "Comp. Ctrl. Mode", "OFF", 0},
      {"serial with suffix",
       [](VekoStateRec& r) { std::memcpy(r.SerialNumber, "1234", 4), r.SerialSuffix = 'B'; }, 819,
       "Serial Number", "1234-B", 0},
      {"empty serial", [](VekoStateRec& r) { r.SerialSuffix = 'B'; }, 819, "Serial Number", "n.a.",
       0},
      {"empty date", [](VekoStateRec&) {}, 801, "Calibration Date", "n.a.", 0},
      {"R-pel ready", [](VekoStateRec& r) { r.RpelValid = 1; }, 756, "R-pel Status", "ready", 0},
      {"V-cel not zeroed", [](VekoStateRec&) {}, 762, "V-cel Status", "--", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    VekoStateRec r = Record();
    c.change(r);
    const auto rows = VekoStateText::Rows(&r, true, "");
    const VekoStateText::Row* row = Find(rows, c.position);
    // Stops the test before the null pointer is used; the cases after it are then not run.
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->label, c.caption);
    if (row->real) {
      EXPECT_EQ(row->unit, c.text);
      EXPECT_DOUBLE_EQ(row->value, c.value);
    } else {
      EXPECT_EQ(row->text, c.text);
    }
  }
  // An item name is the label with "Ampl" in front and its hyphens, spaces and dots left out.
  EXPECT_EQ(VekoStateText::ItemName("V-Membrane"), "AmplVMembrane");
  EXPECT_EQ(VekoStateText::ItemName("PI Clamp Ctrl. Offset"), "AmplPIClampCtrlOffset");
}

TEST(VekoStateText, ClampModeTextAndTheRecordOfAnotherAmplifier) {
  VekoStateRec r = Record();
  EXPECT_EQ(Find(VekoStateText::Rows(&r, true, "x"), 720)->text, "V-Clamp");
  r.VoltageClamp = false;
  EXPECT_EQ(Find(VekoStateText::Rows(&r, true, "x"), 720)->text, "C-Clamp");
  // Tune mode takes precedence over the clamp flag, which is still false here.
  r.TuneMode = true;
  EXPECT_EQ(Find(VekoStateText::Rows(&r, true, "x"), 720)->text, "Tune-Mode");
  // With the second argument false, the row shows the text passed in, even though the record is
  // present and still in tune mode.
  EXPECT_EQ(Find(VekoStateText::Rows(&r, false, "Whole Cell"), 720)->text, "Whole Cell");

  const auto other = VekoStateText::Rows(nullptr, false, "C-Clamp");
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0].text, "--");
  EXPECT_EQ(other[1].text, "C-Clamp");
}

TEST(VekoStateText, DefaultShowPrintsTheFirstRowsOnly) {
  // Sets the show flags that the later Rows call copies into each row's shown field, so it has to
  // come first.
  VekoStateText::DefaultShow();
  const VekoStateRec r = Record();
  for (const VekoStateText::Row& row : VekoStateText::Rows(&r, true, ""))
    EXPECT_EQ(row.shown, row.position <= 738) << row.label;
}

TEST(VekoStateText, StoredSeriesGiveTheirRowsAndHighVoltageColumn) {
  PState state{nullptr, QByteArray("VekoStateTextTest")};
  AmpBndl tree{"Amp Bndl"};
  tree.newNode(nullptr);
  // Series numbers count from 1; the FindState calls below rely on these two being 1 and 2.
  ASSERT_EQ(AmpBndl::NewSeries(true, 1), 1);
  ASSERT_EQ(AmpBndl::NewSeries(true, 1), 2);
  VekoStateRec r = Record();
  r.HighVoltage = true;
  VekoRecord::Write(r, Amp::state(AmpBndl::FindState(1, 1))->AmplBlock);
  // Overwrites the start of the second series' block with another tag, so that it no longer reads
  // as a record of this amplifier.
  std::memcpy(Amp::state(AmpBndl::FindState(2, 1))->AmplBlock, "KORV", 4);

  std::vector<VekoStateText::Row> rows;
  EXPECT_TRUE(VekoStateText::FillRows(1, nullptr, rows));
  EXPECT_EQ(Find(rows, 717)->text, "Vesk");
  EXPECT_EQ(VekoStateText::HvText(1), "HV");
  // False does not mean an empty list: the two general rows are still filled in.
  EXPECT_FALSE(VekoStateText::FillRows(2, nullptr, rows));
  EXPECT_EQ(rows.size(), 2u) << "only Amplifier and Clamp Mode";
  EXPECT_EQ(rows[0].text, "--");
  EXPECT_EQ(VekoStateText::HvText(2), "No_HV");
  EXPECT_EQ(VekoStateText::HvText(3), "") << "a series without a state";

  // The dispatch goes by amplifier kind: 3 leads to the rows tested above, while kind 0 gives an
  // empty text for the same series.
  PState::SetAmplKind(3);
  EXPECT_TRUE(AmplStateText::FillRows(1, nullptr, 0));
  EXPECT_EQ(AmplStateText::TraceFlagText(1, nullptr), "HV");
  PState::SetAmplKind(0);
  EXPECT_EQ(AmplStateText::TraceFlagText(1, nullptr), "");
}

// Tries both ends of the range, 81 and 90, and the first value outside each. Source 85 lies
// inside, so its case fails on the data kind alone.
TEST(SecmTraces, OnlyComputedTracesOfSources81To90) {
  const struct {
    int16_t kind;
    int16_t source;
    bool secm;
  } cases[] = {{Puls::KindVirtual, 81, true},  {Puls::KindVirtual, 90, true},
               {Puls::KindVirtual, 80, false}, {Puls::KindVirtual, 91, false},
               {Puls::KindWritten, 85, false}};
  for (const auto& c : cases) {
    Puls::TraceRec t{};
    t.DataKind = c.kind;
    t.AdcChannel = c.source;
    EXPECT_EQ(SecmTraces::IsSecmTrace(t), c.secm) << c.kind << " " << c.source;
  }
}

}  // namespace
