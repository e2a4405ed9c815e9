// The two-electrode amplifier's menu, settings dialogs and start-up on the simulated
// amplifier, with every question answered by the test: the menu's entries, each dialog check
// as one row of input against message, the inclusive limits, the intervals, the device retry
// box with "Use Last Found", the calibration date, re-initialising with a board open, and
// Test.
#include "amplifier/drivers/tests/VekoFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/drivers/VekoEEPROM.h"
#include "amplifier/drivers/VekoMenu.h"
#include "amplifier/drivers/VekoPanel.h"
#include "app/PState.h"
#include "base/MenuTable.h"
#include "settings/Settings.h"

namespace {

// One dialog as the user would have seen it, with the values it offered before any answer was
// applied.
struct Asked {
  std::string caption;
  std::vector<double> prefill;
};

// Replaces every question the menu code can ask with a scripted answer. Answers, Reals and Choices
// are queues the tests fill beforehand; AskedList and Boxes record what was shown. An empty queue
// stands for a user who cancels or takes the first button, so a dialog that asks again cannot loop
// for ever.
class VekoMenuTest : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    Settings::values() = Settings::Values{};
    MenuTable::ResetModule();
    VekoControl::Reset();
    VekoPanel::Reset();
    Answers().clear();
    Reals().clear();
    Choices().clear();
    AskedList().clear();
    Boxes().clear();
    AmplAlert::Prompts p;
    p.ok = [](const char* t) { Boxes().push_back(t); };
    p.beep = [] { Boxes().push_back("<beep>"); };
    // Yes-or-no questions are always answered yes; only their text is recorded.
    p.yesNo = [](const char* t, bool) {
      Boxes().push_back(t);
      return true;
    };
    p.real = [](const char* prompt, double value) {
      AskedList().push_back({prompt, {value}});
      // Giving back the offered value is what a cancelled query looks like to the caller.
      if (Reals().empty()) return value;
      const double v = Reals().front();
      Reals().pop_front();
      return v;
    };
    p.choice = [](const char* t, const char* b1, const char* b2, const char* b3, int) {
      // The button texts are stored along with the question, because the middle button changes
      // with the situation and the tests check it.
      Boxes().push_back(std::string(t) + " [" + b1 + "|" + b2 + "|" + b3 + "]");
      if (Choices().empty()) return 1;
      const int c = Choices().front();
      Choices().pop_front();
      return c;
    };
    AmplAlert::prompts() = p;
    VekoPanel::menuPrompts().query = [](const char* caption, int32_t n, const char* const*,
                                        double values[], const bool*) {
      // Recorded before the answer is written, since values is both the prefill and the result.
      AskedList().push_back({caption, std::vector<double>(values, values + n)});
      if (Answers().empty()) return false;
      const std::vector<double> a = Answers().front();
      Answers().pop_front();
      // An answer shorter than the dialog leaves the remaining fields at their prefilled values.
      for (int32_t i = 0; i < n && i < int32_t(a.size()); ++i) values[i] = a[i];
      return true;
    };
  }
  void TearDown() override {
    // The prompts and device procedures are global, so they are taken out again before the base
    // class closes the board and removes the simulated driver.
    AmplAlert::prompts() = {};
    VekoPanel::menuPrompts() = {};
    PLIX2Access::SetProcs(nullptr, nullptr);
    MenuTable::ResetModule();
    VekoFixture::TearDown();
  }
  // The prompt lambdas capture nothing and so can't reach members of the fixture. The queues and
  // records are therefore function statics, which outlive a test and have to be cleared in SetUp.
  static std::deque<std::vector<double>>& Answers() {
    static std::deque<std::vector<double>> a;
    return a;
  }
  static std::deque<double>& Reals() {
    static std::deque<double> r;
    return r;
  }
  static std::deque<int>& Choices() {
    static std::deque<int> c;
    return c;
  }
  static std::vector<Asked>& AskedList() {
    static std::vector<Asked> a;
    return a;
  }
  static std::vector<std::string>& Boxes() {
    static std::vector<std::string> b;
    return b;
  }
  PState state{nullptr, QByteArray("VekoMenuTest")};
};

// Index 0 of the slot's texts is the menu title and the entries count from 1, separators included.
// Since entries are compared by position, adding or moving one means changing the list here.
TEST_F(VekoMenuTest, TheMenuListsItsEntriesInOrder) {
  VekoPanel::BuildMenu();
  const MenuTable::MenuSlot* slot = MenuTable::Slot(VekoPanel::MenuSlot());
  ASSERT_NE(slot, nullptr);
  std::vector<std::string> texts;
  for (int32_t i = 1; i <= MenuTable::ItemCount(VekoPanel::MenuSlot()); ++i)
    texts.push_back(slot->texts[i]);
  EXPECT_STREQ(slot->texts[0], "Vesk40");
  const std::vector<std::string> expected = {
      "Enable Batch Control", "Monitor Refresh Interval", "Tracking Interval",
      "Min. Test Pulse Interval", "V-cel Re-enable Interval", "R-pip Ranges",
      "R-cel Parameters", "Auto Shutoff Current", "-", "Calibrate Vesk40", "Initialize Vesk40",
      "-", "Vesk info"};
  EXPECT_EQ(texts, expected);
  char key[80] = {};
  MenuTable::GetMenuKey(VekoPanel::MenuSlot(), key, 79);
  EXPECT_STREQ(key, "AmplMenu");

  std::strcpy(VekoControl::State().SerialNumber, "1234");
  VekoControl::State().Revision = 'B';
  std::memcpy(VekoControl::State().AmplName, "Vesk", 4);
  EXPECT_EQ(VekoPanel::InfoText(), "Vesk, Serial No 1234-B");
  VekoPanel::DisposeMenu();
  // Slot 0 means that there is no menu.
  EXPECT_EQ(VekoPanel::MenuSlot(), 0);
}

// One row of the dialog table: the dialog to open, the values typed in its field order, and the
// box expected in reply.
struct DialogCase {
  const char* label;
  void (*ask)();
  std::vector<double> input;
  const char* message;  // null: accepted
};

// Every row starts from default settings and gives one answer. A refused input must raise exactly
// one box and bring the dialog back; an accepted one must be stored unchanged. The accepted rows
// sit on the limits: step 0 and 1e-5 A, cycle 0.001 and 0.1 s, count 1 and 100, shut-off at 1.5e-4
// A on both sides. Equal lower and upper limits are refused.
TEST_F(VekoMenuTest, EachDialogCheckRefusesItsInputAndAsksAgainWithTheStoredValues) {
  // The literal is split because A is also a hex digit: written in one piece, the escape would
  // read on as \xB5A and swallow the unit.
  const char* const mu = "Step current cannot be greater than 10 \xB5" "A";
  const DialogCase cases[] = {
      {"R-cel", VekoPanel::AskRcelParameters, {-1e-6, 0.02, 10}, "Step current cannot be negative."},
      {"R-cel", VekoPanel::AskRcelParameters, {1.1e-5, 0.02, 10}, mu},
      {"R-cel", VekoPanel::AskRcelParameters, {1e-6, 0.0009, 10}, "Cycle length must be > 1 ms."},
      {"R-cel", VekoPanel::AskRcelParameters, {1e-6, 0.11, 10}, "Cycle length must be < 100 ms."},
      {"R-cel", VekoPanel::AskRcelParameters, {1e-6, 0.02, 0}, "Cycle count must be > 0"},
      {"R-cel", VekoPanel::AskRcelParameters, {1e-6, 0.02, 101}, "Cycle count must be <= 100"},
      {"R-cel", VekoPanel::AskRcelParameters, {1e-5, 0.001, 100}, nullptr},
      {"R-cel", VekoPanel::AskRcelParameters, {0, 0.1, 1}, nullptr},
      {"R-pip", VekoPanel::AskRpipRanges, {-1, 1e6, 3e5, 1e6}, "Lower R-cel limit cannot be negative."},
      {"R-pip", VekoPanel::AskRpipRanges, {3e5, 0, 3e5, 1e6}, "Upper R-cel limit must > 0."},
      {"R-pip", VekoPanel::AskRpipRanges, {5e5, 5e5, 3e5, 1e6}, "Upper R-cel limit must be > lower R-cel limit."},
      {"R-pip", VekoPanel::AskRpipRanges, {3e5, 1e6, -1, 1e6}, "Lower R-pel limit cannot be negative."},
      {"R-pip", VekoPanel::AskRpipRanges, {3e5, 1e6, 3e5, 0}, "Upper R-pel limit must > 0."},
      {"R-pip", VekoPanel::AskRpipRanges, {3e5, 1e6, 7e5, 7e5}, "Upper R-pel limit must be > lower R-pel limit."},
      {"R-pip", VekoPanel::AskRpipRanges, {0, 2e6, 0, 2e6}, nullptr},
      {"shut-off", VekoPanel::AskShutoffCurrents, {-1.6e-4, 1e-5}, "Lower limit not reasonable."},
      {"shut-off", VekoPanel::AskShutoffCurrents, {-1e-5, 1.6e-4}, "Upper limit not reasonable."},
      {"shut-off", VekoPanel::AskShutoffCurrents, {2e-5, 2e-5}, "Upper limit must be > lower limit."},
      {"shut-off", VekoPanel::AskShutoffCurrents, {-1.5e-4, 1.5e-4}, nullptr},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.message ? std::string(": ") + c.message : " accepted"));
    VekoControl::Measure() = {};
    VekoPanel::State() = {};
    const VekoControl::MeasureSettings before = VekoControl::Measure();
    const VekoPanel::PanelState panel = VekoPanel::State();
    AskedList().clear();
    Boxes().clear();
    Answers() = {c.input};  // then the dialog is cancelled
    c.ask();
    if (c.message) {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0], c.message);
      // First the answered dialog, then the repeat that finds the queue empty and is cancelled.
      // The count holds only without a compensation electrode, which would bring a dialog of its
      // own.
      ASSERT_EQ(AskedList().size(), 2u) << "the dialog is asked again";
      // Equal prefills show that the refused values were not carried over into the second dialog.
      EXPECT_EQ(AskedList()[1].prefill, AskedList()[0].prefill) << "with the stored values";
      const VekoControl::MeasureSettings& m = VekoControl::Measure();
      EXPECT_TRUE(m.RcelStep == before.RcelStep && m.RcelCycle == before.RcelCycle &&
                  m.RcelCycles == before.RcelCycles && m.RcelMin == before.RcelMin &&
                  m.RcelMax == before.RcelMax && m.RpelMin == before.RpelMin &&
                  m.RpelMax == before.RpelMax);
      EXPECT_EQ(VekoPanel::State().ShutoffLower, panel.ShutoffLower);
      EXPECT_EQ(VekoPanel::State().ShutoffUpper, panel.ShutoffUpper);
    } else {
      EXPECT_TRUE(Boxes().empty());
      const VekoControl::MeasureSettings& m = VekoControl::Measure();
      const VekoPanel::PanelState& p = VekoPanel::State();
      // The function pointer of the row decides which settings to read back, in the same order as
      // the dialog's fields. The cycle count is an integer setting and is widened for the
      // comparison.
      const std::vector<double> stored =
          c.ask == VekoPanel::AskRcelParameters ? std::vector<double>{m.RcelStep, m.RcelCycle, double(m.RcelCycles)}
          : c.ask == VekoPanel::AskRpipRanges   ? std::vector<double>{m.RcelMin, m.RcelMax, m.RpelMin, m.RpelMax}
                                                : std::vector<double>{p.ShutoffLower, p.ShutoffUpper};
      EXPECT_EQ(stored, c.input);
    }
  }
}

// With a compensation electrode each of the two menu entries asks a second dialog, giving four
// captions in place of two.
TEST_F(VekoMenuTest, TheCompensationDialogsFollowTheElectrode) {
  for (const bool electrode : {false, true}) {
    SCOPED_TRACE(electrode);
    VekoControl::State().CompElectrode = electrode;
    AskedList().clear();
    // One answer only: it serves the R-cel dialog, and the R-comp dialog after it, if it comes, is
    // cancelled.
    Answers() = {{1e-6, 0.02, 10}};
    VekoPanel::AskRcelParameters();
    Answers().clear();  // the range dialog is cancelled; the R-comp one still comes
    VekoPanel::AskRpipRanges();
    std::vector<std::string> captions;
    for (const Asked& a : AskedList()) captions.push_back(a.caption);
    const std::vector<std::string> expected =
        electrode ? std::vector<std::string>{"R-cel Parameters:", "R-comp Parameters:",
                                             "R-cel/R-pel Ranges [Ohm]:", "R-comp Ranges [Ohm]:"}
                  : std::vector<std::string>{"R-cel Parameters:", "R-cel/R-pel Ranges [Ohm]:"};
    EXPECT_EQ(captions, expected);
  }
}

// The first four values are refused with one box each, and 2.5 ends the loop. NaN needs a check of
// its own kind, as every ordered comparison with it is false.
TEST_F(VekoMenuTest, IntervalsMustBeFiniteAndAboveZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Reals() = {nan, -1, 0, std::numeric_limits<double>::infinity(), 2.5};
  VekoPanel::State().NextTrackTime = 9;
  VekoPanel::AskTrackingInterval();
  EXPECT_EQ(VekoPanel::State().TrackingInterval, 2.5);
  // A new interval also clears the time of the next tracking, which was set to 9 above.
  EXPECT_EQ(VekoPanel::State().NextTrackTime, 0);
  EXPECT_EQ(Boxes().size(), 4u);
  Reals() = {-5, 7};
  Boxes().clear();
  VekoPanel::AskVcelReenableInterval();
  EXPECT_EQ(VekoPanel::State().VcelReenableInterval, 7);
  EXPECT_EQ(Boxes().size(), 1u);
  // A cancelled query keeps the interval.
  VekoPanel::AskVcelReenableInterval();
  // Reals is empty by now, so the prompt returns the 7 it was offered.
  EXPECT_EQ(VekoPanel::State().VcelReenableInterval, 7);
}

// Named units: "V400" is absent, the default unit is present.
int32_t OpenUnit(const char* name, std::string& error) {
  // Every other name opens, the empty one included; a test uses that to get a unit without naming
  // it.
  if (std::strcmp(name, "V400") == 0) {
    error = "device V400 not found";
    return -9;
  }
  error.clear();
  return 0;
}
std::string UnitText(int32_t unit) { return unit == 0 ? "V401 PLIX 2" : ""; }

// The first run asks for an absent unit, takes the one found and must hand its name back through
// device. The second run opens that name directly and meets a scale record without a date.
TEST_F(VekoMenuTest, StartUpOffersTheUnitFoundAndReportsTheCalibrationDate) {
  // The fixture leaves a board open, and the device check is meant to start without one.
  Boards::Close();
  amp->storeCalibration();
  PLIX2Access::SetProcs(&UnitText, &OpenUnit);
  Choices() = {2};  // "Use Last Found"
  std::string device = "V400";
  // Both start as true so that the checks below prove the call set them to false.
  bool stop = true, exit = true;
  VekoPanel::StartupCheck(device, true, stop, exit);
  EXPECT_FALSE(stop);
  EXPECT_FALSE(exit);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes()[0], "PLIX 2 error: device V400 not found [Exit|Use Last Found|Repeat]");
  EXPECT_EQ(device, "V401 PLIX 2");
  EXPECT_NE(Boards::State(), 0);
  EXPECT_NE(Notebook().find("Calibration date of Vesk: calibrated\n"), std::string::npos)
      << Notebook();

  // Without a calibration date the user is told so.
  VekoScaleRec s;
  VekoScale::DefaultRecord(s);
  std::vector<uint8_t> image(VekoEEPROM::kScaleBytes);
  // The default record has no calibration date. It is written over the scale page in the EEPROM,
  // whose byte address is the page number times 256.
  VekoEEPROM::BuildScaleImage(s, image.data());
  amp->storeBytes(VekoEEPROM::kScalePage * 256, image);
  Boards::Close();
  Boxes().clear();
  Notebook().clear();
  VekoPanel::StartupCheck(device, true, stop, exit);
  EXPECT_NE(Notebook().find("Calibration date of Vesk unavailable - should be recalibrated.\n"),
            std::string::npos)
      << Notebook();
  // The whole list is compared, which also proves that no device box came up this time.
  const std::vector<std::string> boxes = {
      "<beep>", "The calibration is outdated. The amplifier should be recalibrated."};
  EXPECT_EQ(Boxes(), boxes);
}

// The unit opens but the amplifier has no description to read, so the middle button is Continue
// and not the offer of another unit. Both answers set stop; only the first sets exit.
TEST_F(VekoMenuTest, ExitOrContinueLeaveTheAmplifierWithoutItsDevice) {
  Boards::Close();
  PLIX2Access::SetProcs(&UnitText, &OpenUnit);
  const struct {
    int answer;
    bool exit;
  } cases[] = {{1, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Done in each pass, so that both answers start from the same failure.
    amp->eraseEeprom();  // the initialisation fails: no description
    Choices() = {c.answer};
    Boxes().clear();
    std::string device;  // opened, but the amplifier does not answer
    bool stop = false, exit = false;
    VekoPanel::StartupCheck(device, true, stop, exit);
    EXPECT_TRUE(stop);
    EXPECT_EQ(exit, c.exit);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("[Exit|Continue|Repeat]"), std::string::npos) << Boxes()[0];
  }
}

// With the board still open, Initialize goes back to the default control state and sends it out
// without asking about a device. Enable has cleared the recorded words, so those found afterwards
// come from this call.
TEST_F(VekoMenuTest, ReinitialisingWithABoardOpenOnlyResetsAndAppliesTheControlState) {
  Enable();
  VekoControl::State().VpelOffset = 0.05;
  VekoControl::State().ClampCtrlTau = 0.002;
  VekoPanel::Initialize();
  EXPECT_EQ(VekoControl::State().VpelOffset, 0);
  // The default passes through hardware steps, so the value read back is only close to 0.01.
  EXPECT_NEAR(VekoControl::State().ClampCtrlTau, 0.01, 1e-4) << "the realised default";
  EXPECT_FALSE(amp->words().empty()) << "the state went to the amplifier";
  EXPECT_TRUE(Boxes().empty()) << "no device check";
  EXPECT_TRUE(VekoPanel::State().Tune);
}

// The calibration procedure takes no arguments, so the test steers and counts it through these
// globals.
bool gCalibrationSucceeds = false;
int gCalibrations = 0;
// Changes the gain in memory in both cases, just as a calibration that fails halfway may do.
bool Calibration() {
  ++gCalibrations;
  // What the calibration found: a new gain for index 5.
  VekoScale::Scale().Gain[5] = 123456;
  return gCalibrationSucceeds;
}

// After a failure the 123456 in memory must be gone, because the scale is read again from an
// EEPROM that never received it. After a success the same reading returns 123456, which proves
// that it was written first.
TEST_F(VekoMenuTest, CalibrateWritesTheScaleOnlyAfterASuccessAndReinitialisesAlways) {
  Settings::values().adBoard = Boards::kPlix2;
  Settings::values().activeAmpl = 0;
  PState::SetAmplKind(3);
  VekoPanel::calibrateProc = &Calibration;
  for (const bool success : {false, true}) {
    SCOPED_TRACE(success);
    // Puts the stored calibration back before each pass, so a gain found later can only come from
    // that pass.
    amp->storeCalibration();
    gCalibrationSucceeds = success;
    gCalibrations = 0;
    Boxes().clear();
    VekoPanel::Calibrate();
    EXPECT_EQ(gCalibrations, 1);
    EXPECT_EQ(std::count(Boxes().begin(), Boxes().end(), "Scale successfully written."), success ? 1 : 0);
    // Re-initialised from the EEPROM: the gain the calibration wrote only when it succeeded.
    if (success) {
      EXPECT_EQ(VekoScale::Scale().Gain[5], 123456);
    } else {
      EXPECT_NE(VekoScale::Scale().Gain[5], 123456);
    }
    EXPECT_TRUE(VekoPanel::State().Tune) << "initialised";
  }
  // The procedure and the amplifier kind are global and not reset by TearDown, so they are put
  // back here for the tests that follow.
  VekoPanel::calibrateProc = nullptr;
  PState::SetAmplKind(0);
}

// The entry only shows its message, but the panel still has to end up with its tune flag set.
TEST_F(VekoMenuTest, TestSaysItIsNotImplementedAndTunes) {
  Enable();
  VekoPanel::Test();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Not implemented yet.");
  EXPECT_TRUE(VekoPanel::State().Tune);
}

}  // namespace
