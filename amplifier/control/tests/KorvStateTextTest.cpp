// The amplifier state as text from stored records: the rows of a full KORV record and of
// other records, the V-pipette row in current clamp, the values that must not become
// infinite, the value texts, the clipping text of a trace and the monitor refresh timer.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplRecordSwap.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStateText.h"
#include "base/DateTime.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/RecordingRecords.h"

#include <gtest/gtest.h>

namespace {

using namespace KorvStateText;

// A full KORV 5 record in voltage clamp.
KorvState Golden() {
  KorvState r{};
  AmplTypes::ResetState(r);
  std::memcpy(r.Tag, "KORV_v9", 7);
  r.TypeCode = 3;
  r.Mode = 1;
  r.VHold = 0.02;
  r.VHoldInverted = 1;
  r.CcHold = 5e-11;
  r.Gain = 2e9;
  r.CFast1 = 3e-12;
  r.CFast2 = 1e-12;
  r.CFastTau = 2e-6;
  r.GSeries = 2e-7;
  r.Filter1 = 3;
  r.OptionLetter = 'T';
  std::memcpy(r.SerialNumber, "550123", 6);
  return r;
}

class KorvStateTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::values() = Settings::Values{};
    InitModule();
    DefineRows();
    DefineUnits();
    DefaultRows();
    tree.newNode(nullptr);
  }
  void TearDown() override { Settings::values() = Settings::Values{}; }

  // Stores a record as state 1 of a new amplifier-state series; the series number.
  int32_t Store(const KorvState& r) {
    const int32_t series = AmpBndl::NewSeries(true, 1);
    TreeNode node = AmpBndl::FindState(series, 1);
    EXPECT_TRUE(node);
    EXPECT_TRUE(AmplRecordSwap::Write(r, Amp::state(node)->AmplBlock, Amp::kAmplBlockSize));
    Amp::state(node)->LockIn.Values[3] = 45;
    Amp::state(node)->LockIn.Flags[2] = 1;
    return series;
  }
  static std::string TextOf(int32_t item) { return FindRow(item)->text; }
  static double ValueOf(int32_t item) { return FindRow(item)->value; }

  AmpBndl tree{"Amp Bndl"};
};

TEST_F(KorvStateTextTest, RowsAreDefinedWithTheirNamesUnitsAndDefaults) {
  EXPECT_EQ(35, RowCount());  // C-slow2 and R-series2 only on request
  EXPECT_EQ(" AmplAmplifier", RowAt(0).name);
  EXPECT_EQ("AmplClampMode", FindRow(kClampMode)->name);
  EXPECT_EQ("AmplRscompTau", FindRow(kRsTau)->name);
  EXPECT_EQ("AmplExtStimulation", FindRow(kExtStim)->name);
  EXPECT_EQ("V/pA", FindRow(kGain)->unit);
  EXPECT_EQ("\xB0", FindRow(kLockInPhase)->unit);
  EXPECT_EQ(nullptr, FindRow(kCSlow2));
  int shown = 0;
  for (int32_t i = 0; i < RowCount(); ++i) shown += RowAt(i).shown;
  EXPECT_EQ(7, shown);
  EXPECT_TRUE(FindRow(kTitleItem)->shown);
  Settings::values().showCSlow2 = true;
  DefineRows();
  EXPECT_EQ(37, RowCount());
  EXPECT_EQ("AmplCslow2", FindRow(kCSlow2)->name);
  EnableRows(false);
  EXPECT_FALSE(FindRow(kGain)->enabled);
  EXPECT_TRUE(FindRow(kLockInMode)->enabled);
}

TEST_F(KorvStateTextTest, AFullRecordFillsEveryRowAndTheClampModeSetsTheHoldingRow) {
  const int32_t series = Store(Golden());
  ASSERT_TRUE(FillRows(series, nullptr, 2));
  EXPECT_EQ("KORV5", TextOf(kAmplifier));
  EXPECT_EQ("V-Clamp", TextOf(kClampMode));
  EXPECT_DOUBLE_EQ(-0.02, ValueOf(kVPipette));
  EXPECT_EQ('V', FindRow(kVPipette)->label[0]);
  EXPECT_EQ(" V", FindRow(kVPipette)->unit);
  EXPECT_DOUBLE_EQ(2e-3, ValueOf(kGain));
  EXPECT_DOUBLE_EQ(4e-12, ValueOf(kCFast));
  EXPECT_DOUBLE_EQ(0.5e-6, ValueOf(kCFastTau));
  EXPECT_DOUBLE_EQ(5e6, ValueOf(kRSeries));
  EXPECT_EQ("HQ-30kHz", TextOf(kFilter1));
  EXPECT_EQ("550123-T", TextOf(kSerialNumber));
  EXPECT_EQ("n.a.", TextOf(kCalibrationDate));
  EXPECT_EQ(45, ValueOf(kLockInPhase));
  EXPECT_EQ("Sine+DC", TextOf(kLockInMode));

  KorvState cc = Golden();
  cc.Mode = 2;
  ASSERT_TRUE(FillRows(Store(cc), nullptr, 2));
  EXPECT_EQ("C-Clamp", TextOf(kClampMode));
  EXPECT_EQ('I', FindRow(kVPipette)->label[0]);
  EXPECT_EQ(" A", FindRow(kVPipette)->unit);
  EXPECT_DOUBLE_EQ(5e-11, ValueOf(kVPipette));

  // A trace in current clamp on a voltage-clamp record names the trace's mode.
  Puls::TraceRec trace{};
  trace.RecordingMode = 4;
  trace.AmplifierIndex = 1;
  ASSERT_TRUE(FillRows(series, &trace, 4));
  EXPECT_EQ("C-Clamp", TextOf(kClampMode));
  EXPECT_EQ('V', FindRow(kVPipette)->label[0]);
  EXPECT_EQ(" V", FindRow(kVPipette)->unit);
}

TEST_F(KorvStateTextTest, ZeroConductanceAndZeroCFastGiveZeroNotInfinity) {
  KorvState r = Golden();
  r.GSeries = 0;
  r.CFast1 = 0;
  r.CFast2 = 0;
  ASSERT_TRUE(FillRows(Store(r), nullptr, 2));
  EXPECT_EQ(0.0, ValueOf(kRSeries));
  EXPECT_EQ(0.0, ValueOf(kCFastTau));
  r.CFast1 = 2e-12;
  r.CFast2 = -2e-12;
  EXPECT_EQ(0.0, CFastTau(r));
}

TEST_F(KorvStateTextTest, OtherRecordsFillOnlyTheAmplifierAndClampModeRows) {
  FillRows(Store(Golden()), nullptr, 2);
  const struct {
    const char* tag;
    uint8_t type;
    const char* name;
  } cases[] = {{"KORV_v9", 1, "KORV2"}, {"XYZ", 3, "KORV2"}, {"AMPKv3", 1, "AMPKv3"}};
  for (const auto& c : cases) {
    KorvState r = Golden();
    std::memset(r.Tag, 0, sizeof r.Tag);
    std::memcpy(r.Tag, c.tag, std::strlen(c.tag));
    r.TypeCode = c.type;
    Puls::TraceRec trace{};
    trace.RecordingMode = 1;
    trace.AmplifierIndex = 1;
    EXPECT_FALSE(FillRows(Store(r), &trace, 4)) << c.tag;
    EXPECT_EQ(c.name, TextOf(kAmplifier)) << c.tag;
    EXPECT_EQ("On-Cell", TextOf(kClampMode)) << c.tag;
    EXPECT_EQ("HQ-30kHz", TextOf(kFilter1));  // left from the full record
  }
  // A state that does not exist leaves everything as it was.
  Puls::TraceRec trace{};
  trace.AmplifierIndex = 9;
  EXPECT_FALSE(FillRows(1, &trace, 4));
  EXPECT_EQ("On-Cell", TextOf(kClampMode));
}

TEST_F(KorvStateTextTest, ValueTexts) {
  char t[32];
  KorvState r = Golden();
  r.Filter1 = 3;
  r.OptionLetter = 'Y';
  Filter1Text(r, t, sizeof t);
  EXPECT_STREQ("Bessel-15Hz", t);
  r.Filter1 = 7;
  Filter1Text(r, t, sizeof t);
  EXPECT_STREQ("???", t);
  const struct {
    void (*f)(int32_t, char*, int32_t);
    int32_t code;
    const char* text;
  } cases[] = {{&Filter2TypeText, 4, "V_Butterworth"}, {&Filter2TypeText, 5, "???"},
               {&CSlowRangeText, 3, "CSlow1000"},      {&CCGainText, 0, "0.1pA/mV"},
               {&LFVCText, 5, "LFVC_100"},             {&LockInModeText, 2, "Piecewise_Linear"},
               {&LockInCalibrationText, 2, "Manual"},  {&LockInCalibrationText, -1, "???"}};
  for (const auto& c : cases) {
    c.f(c.code, t, sizeof t);
    EXPECT_STREQ(c.text, t) << c.code;
  }
  r.TypeCode = 3;
  r.MultiAmplifier = 1;
  r.AmplifierCountCopy = 2;
  r.AmplifierNumber = 0;
  r.SelectorPosition = 0;
  AmplifierText(r, t, sizeof t);
  EXPECT_STREQ("KORV5/2-1", t);
  r.SelectorPosition = 4;
  AmplifierText(r, t, sizeof t);
  EXPECT_STREQ("KORV5/2-1/4", t);
  r.ExtStimRangeOn = 1;
  r.Vmon100 = 1;
  VmonScaleText(r, t, sizeof t);
  EXPECT_STREQ("20x", t);
  AutoResultText(2, true, true, t, sizeof t);
  EXPECT_STREQ("AutoCFast-err", t);
  AutoResultText(9, false, false, t, sizeof t);
  EXPECT_STREQ("undefined", t);
  AmplifierText(r, t, 5);
  EXPECT_STREQ("KORV", t);  // cut to the caller's length
}

TEST_F(KorvStateTextTest, ClipTextOfATrace) {
  const struct {
    int16_t kind;
    uint8_t state;
    const char* text;
  } cases[] = {{0x20, 3, "CLIP-3"}, {0x28, 0, "CLIP"}, {0, 0, "NoClip"}, {8, 12, "NoClip-12"}};
  for (const auto& c : cases) {
    Puls::TraceRec trace{};
    trace.DataKind = c.kind;
    trace.AmplifierIndex = c.state;
    char t[16];
    ClipText(trace, t, sizeof t);
    EXPECT_STREQ(c.text, t);
  }
}

// The timer runs on the real clock: each expectation is bounded by the times read just before
// and just after the call, so a slow machine cannot make it fail.
TEST_F(KorvStateTextTest, MonitorDueTicksAtMostEveryTickIntervalAndFullAtTheRefreshInterval) {
  static double refresh = 1.0;
  // The timer compares now >= last + interval; the difference now - last can come out one
  // rounding step below the interval, so the test allows a nanosecond.
  constexpr double kClockEps = 1e-9;
  procs().refreshInterval = [] { return refresh; };
  struct Call {
    double before, after;
  };
  Call tick{}, fullTick{};
  auto call = [](bool& full, Call& c) {
    c.before = DateTime::Now();
    const bool due = MonitorDue(full);
    c.after = DateTime::Now();
    return due;
  };
  ResetMonitorTimer();
  bool full = false;
  ASSERT_TRUE(call(full, tick));
  EXPECT_TRUE(full);
  fullTick = tick;
  EXPECT_DOUBLE_EQ(0.3, TickInterval());
  int ticks = 0, fulls = 0;
  while (ticks < 5) {
    Call c{};
    if (call(full, c)) {
      EXPECT_GE(c.after - tick.before, 0.3 - kClockEps);
      if (full) {
        EXPECT_GE(c.after - fullTick.before, 1.0 - kClockEps);
        fullTick = c;
        ++fulls;
      } else {
        EXPECT_LT(c.before - fullTick.after, 1.0);
      }
      tick = c;
      ++ticks;
    } else {
      EXPECT_LT(c.before - tick.after, 0.3);
      EXPECT_FALSE(full);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(fulls, 1);

  // A refresh interval of 0.1 s: the tick interval follows, and every call at least 0.1 s
  // after the previous tick is a full tick.
  refresh = 0.1;
  ResetMonitorTimer();
  ASSERT_TRUE(call(full, tick));
  EXPECT_DOUBLE_EQ(0.1, TickInterval());
  for (ticks = 0; ticks < 3;) {
    Call c{};
    const bool due = call(full, c);
    if (c.before - tick.after >= 0.1) {
      EXPECT_TRUE(due);
    }
    if (due) {
      EXPECT_TRUE(full);
      EXPECT_GE(c.after - tick.before, 0.1 - kClockEps);
      tick = c;
      ++ticks;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  procs().refreshInterval = nullptr;
}

}  // namespace
