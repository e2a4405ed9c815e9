// The two-electrode amplifier's items of the "Amplifier" dialog as the dialog opens for the
// Vesk 40: the items with and without the option file, their lists and formats, the
// compensation electrode's items, the compensation controller's refusal without the
// electrode, and controller settings made in Tune.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "acquisition/AmplLink.h"
#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/drivers/VekoChannels.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoPanelItems.h"
#include "amplifier/drivers/VekoScale.h"
#include "amplifier/control/tests/AmplDialogFixture.h"

namespace {

// Every test opens the dialog with this one configuration, directly or through OpenWithOption, so
// the option file is the only difference between the two ways of opening.
DialogConfig Vesk() {
  DialogConfig c;
  c.family = 3;
  c.activeAmpl = 0;
  c.letter = 'A';
  return c;
}

// The prompts and the current folder belong to the whole process, not to the fixture object, so
// whatever a test changes there has to be put back in TearDown.
class VekoPanelItemsTest : public AmplDialogFixture {
 protected:
  void SetUp() override {
    AmplDialogFixture::SetUp();
    // Clearing the whole set first drops any handler left from elsewhere; only ok and choice are
    // then replaced.
    AmplAlert::prompts() = {};
    AmplAlert::prompts().ok = [](const char* t) { Boxes().push_back(t); };
    // Answers 1 at once, so no test waits for a user. The text goes into the same list as the ok
    // boxes, which keeps them in order of appearance.
    AmplAlert::prompts().choice = [](const char* t, const char*, const char*, const char*, int) {
      Boxes().push_back(t);
      return 1;
    };
    // The tests write straight into VekoControl::State(), so it is reset before each body runs.
    VekoControl::Reset();
  }
  void TearDown() override {
    AmplAlert::prompts() = {};
    // An empty home means the folder was never changed. Going back must come before dir is
    // destroyed: its destructor deletes the folder, which some platforms refuse for the current
    // folder.
    if (!home.isEmpty()) QDir::setCurrent(home);
    AmplDialogFixture::TearDown();
  }
  // Opens the dialog with the option file "VeskBoard.On" in the current folder.
  bool OpenWithOption() {
    // Recorded before anything can fail, so TearDown can return from any of the early exits below.
    home = QDir::currentPath();
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) return false;
    // The relative name lands in the temporary folder only because setCurrent has succeeded. The
    // file stays empty: its presence alone has to add the items. It must exist before Open.
    QFile f("VeskBoard.On");
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.close();
    return Open(Vesk());
  }
  QTemporaryDir dir;
  QString home;
};

TEST_F(VekoPanelItemsTest, WithoutTheOptionFileThePanelHasNoServiceItems) {
  ASSERT_TRUE(Open(Vesk()));
  for (const char* name : {"ClampCtrlOffset", "ClampAuto", "MuxList", "TestStim", "TCShift",
                           "TCScale", "TCAmp1", "TCTau2", "DebugWrite"})
    EXPECT_EQ(Dump(name), "absent") << name;
  // Each text is a part of the item's dump, not the whole. The closing quote of a list matters:
  // "P|PI" with its quote does not match the longer list with the test modes. "\xB5" and "A" are
  // separate literals because A is a hex digit and would be read into the escape; "\xB5s" needs no
  // split.
  const struct {
    const char* item;
    const char* text;
  } expects[] = {
      {"ClampCtrlMode", "list=\"P|PI\""},
      {"CompCtrlMode", "list=\"Off|P|PI\""},
      {"Gain", "list=\"  0.051|  0.102|  0.255|  0.510|  1.020|  2.550|  5.100| 10.200| "
               "25.500| 51.000\" short=\" V/\xB5" "A\""},
      {"CurrFilter", "list=\"1 Hz|2 Hz|3 Hz|5 Hz|7 Hz|10 Hz|20 Hz|30 Hz|50 Hz|70 Hz|100 Hz|"
                     "200 Hz|300 Hz|500 Hz|700 Hz|1.0 kHz|2.0 kHz|3.0 kHz|5.0 kHz|7.0 kHz|"
                     "10 kHz|20 kHz\""},
      {"StimFilter", "list=\"Off|50 \xB5s|70 \xB5s|100 \xB5s|150 \xB5s|200 \xB5s|300 \xB5s|"
                     "500 \xB5s|700 \xB5s|1 ms|3 ms\""},
      {"CompSource", "list=\"TEST_STIM|I-cel\""},
      {"VcompMon", "list=\"Monitor V-cel|Monitor V-comp\""},
      {"Vpel", "fmt=\"mV/1/10/1/1000/0\" range=-0.512..0.512 step=0.0001"},
      {"ClampCtrlTau", "fmt=\"\xB5s/1/10/0/1e+06/0\" range=0..0.01 step=4e-05"},
      {"RpelValue", "fmt=\"O/3/7/6/1/2\""},
      {"TuneMode", "kind=2 vis=1 en=1 cap=\"Tune\""},
      {"ClampOff", "kind=1 vis=1 en=1 cap=\"Off\""},
      {"HighVoltage", "kind=8"},
      {"VekoReset", "cap=\"Reset\""},
      {"Setup", "cap=\"Set-up\""},
      {"Seal", "cap=\"New Cell\""},
      {"WholeCell", "cap=\"Zero Offsets\""},
      // The panel opens in current clamp: the holding current in µA. The box takes a hundred
      // times the amplifier's range, so that what lies beyond it reaches the amplifier's
      // refusal instead of being cut to the box's limit.
      {"IHold", "fmt=\"\xB5" "A/1/12/2/0.001/0\" range=-1e+07..1e+07 step=100"},
  };
  for (const auto& e : expects) {
    const std::string dump = Dump(e.item);
    EXPECT_NE(dump.find(e.text), std::string::npos) << e.item << ": " << dump;
  }
}

TEST_F(VekoPanelItemsTest, TheOptionFileAddsTheServiceItemsAndControllerTestModes) {
  ASSERT_TRUE(OpenWithOption());
  for (const char* name : {"ClampCtrlOffset", "ClampAuto", "MuxList", "TestStim", "TCShift",
                           "TCScale", "TCAmp1", "TCTau2", "DebugWrite"})
    EXPECT_NE(Dump(name), "absent") << name;
  EXPECT_NE(Dump("ClampCtrlMode").find("list=\"P|PI|P test|PI test\""), std::string::npos);
  EXPECT_NE(Dump("CompCtrlMode").find("list=\"Off|P|PI|P test|PI test\""), std::string::npos);
  EXPECT_NE(Dump("TCShift").find("fmt=\"\xB5s/1/10/0/1e+06/0\" range=-10..10"), std::string::npos);
  // The closing quote pins TEST_STIM to the end of the quoted value.
  EXPECT_NE(Dump("MuxList").find("Mux: TEST_STIM\""), std::string::npos);
}

TEST_F(VekoPanelItemsTest, CompensationItemsShowOnlyWithTheElectrode) {
  ASSERT_TRUE(Open(Vesk()));
  // Looking for vis=0 also proves that the items exist but are hidden; a missing item would dump
  // as "absent" and fail.
  for (const char* name : {"Rcomp", "CompCtrlMode", "CompScale", "CompCtrlH", "ModeH"})
    EXPECT_NE(Dump(name).find("vis=0"), std::string::npos) << name;
  EXPECT_EQ(VekoControl::State().CompCtrlMode, 0);
  // Value 1 picks the second entry, "Monitor V-comp"; ApplyVcSource must still leave the source at
  // 0.
  AmplWindow::SetValue(VekoPanel::kItemVcompMon, 1);
  VekoPanel::ApplyVcSource();
  EXPECT_EQ(VekoControl::State().VcSource, 0) << "without the electrode V-cel is monitored";

  // The dialog stays open: the change of electrode alone has to show the items.
  VekoPanel::CompElectrodeChanged(true);
  for (const char* name : {"Rcomp", "CompCtrlMode", "CompScale", "CompCtrlH", "ModeH"})
    EXPECT_NE(Dump(name).find("vis=1"), std::string::npos) << name;
  // Set again, so the result does not depend on what the refused attempt left in the item.
  AmplWindow::SetValue(VekoPanel::kItemVcompMon, 1);
  VekoPanel::ApplyVcSource();
  EXPECT_EQ(VekoControl::State().VcSource, 1);
}

TEST_F(VekoPanelItemsTest, CompensationControllerFallsBackToOffWithoutTheElectrode) {
  ASSERT_TRUE(Open(Vesk()));
  ASSERT_NE(Boards::State(), 0);
  VekoControl::State().CompElectrode = false;
  // Mode 2 is "PI" in the list "Off|P|PI". It is written into the state first, as the handler
  // judges the mode it finds there and must put it back to 0.
  VekoControl::State().CompCtrlMode = 2;
  VekoPanel::CompCtrlModeChanged();
  EXPECT_EQ(VekoControl::State().CompCtrlMode, 0);
  // Fatal on purpose, since back() on an empty list is undefined.
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "Cannot be activated: no compensation electrode detected!");

  // With the electrode but a scale record without its calibration: the same fall-back.
  Boxes().clear();
  VekoControl::State().CompElectrode = true;
  // The detected electrode and the calibration in the scale record are separate conditions. Here
  // the first holds and the second fails, so a different box is due.
  VekoScale::Scale().HasCompElectrode = 0;
  VekoControl::State().CompCtrlMode = 1;
  VekoPanel::CompCtrlModeChanged();
  EXPECT_EQ(VekoControl::State().CompCtrlMode, 0);
  // Exactly one box: the refusal for a missing electrode must not appear as well.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0],
            "Scale parameters for compensation electrode are invalid.\r\nThe amplifier has to be "
            "re-calibrated.");
}

TEST_F(VekoPanelItemsTest, ControllerSettingsMadeInTuneReachTheAmplifierWhenTuneIsLeft) {
  ASSERT_TRUE(Open(Vesk()));
  ASSERT_TRUE(VekoPanel::State().Tune);
  ASSERT_TRUE(VekoControl::State().TuneMode);
  // The pot code in force during Tune, the reference for both comparisons below.
  const uint16_t tunePot = VekoBoard::Cached(VekoBoard::kIC44A);
  VekoControl::State().ClampCtrlTau = 0.002;
  // Runs the item's own procedure on the tau just stored, as an edit in the dialog would.
  AmplWindow::Item(VekoPanel::kItemClampCtrlTau)->DoProc();
  EXPECT_TRUE(AmplWindow::Item(VekoPanel::kItemClampCtrlTau)->Enabled);
  EXPECT_EQ(VekoBoard::Cached(VekoBoard::kIC44A), tunePot) << "Tune holds the controller";
  EXPECT_DOUBLE_EQ(VekoControl::State().ClampCtrlTau, 0.002);
  VekoPanel::Off();
  // Only a difference is checked, so the tau used here must give another pot code than Tune's.
  EXPECT_NE(VekoBoard::Cached(VekoBoard::kIC44A), tunePot) << "leaving Tune sends the tau";
}

}  // namespace

// The I-mon and V-mon readouts show a live monitor or no number: without a board the monitors
// give no reading and the readouts show "---" however often the dialog is redrawn, never the
// last number they showed; a reading taken again is shown again.
TEST_F(VekoPanelItemsTest, AMonitorWithNoLiveReadingShowsNoNumber) {
  ASSERT_TRUE(Open(Vesk()));
  AmplLink::vars().outputsEnabled = true;
  const int32_t imon = VekoControl::State().ImonAdc, vmon = VekoControl::State().VmonAdc;
  // On a shared channel the second factor and reading would replace the first.
  ASSERT_NE(imon, vmon);
  SetupDialog::IoChannel* io = SetupDialog::IoChannelTable();
  // The input channels follow the kDacChannels outputs in the table. With these factors 0.5 V
  // reads as 0.5e-6 A, shown as "500 nA", and -6 V as -0.06 V, shown as "-60 mV".
  io[Settings::kDacChannels + imon].factor = 1e-6;  // A per V
  io[Settings::kDacChannels + imon].offset = 0;
  io[Settings::kDacChannels + vmon].factor = 0.01;  // V per V
  io[Settings::kDacChannels + vmon].offset = 0;
  // Copies the text, so that the strings saved below survive later redraws.
  const auto shown = [](int32_t item) { return std::string(AmplWindow::Item(item)->Text); };
  const auto readBoth = [&] {
    AmplMonitor::TakeReading(imon, 0.5);
    AmplMonitor::TakeReading(vmon, -6.0);
    VekoPanel::ShowMonitorReadouts();
  };

  readBoth();
  const std::string current = shown(AmplItem::Ipip1), potential = shown(AmplItem::Vmon1);
  EXPECT_DOUBLE_EQ(AmplWindow::Value(AmplItem::Ipip1), 0.5e-6);
  EXPECT_DOUBLE_EQ(AmplWindow::Value(AmplItem::Vmon1), -0.06);
  EXPECT_NE(current.find("500 nA"), std::string::npos) << current;
  EXPECT_NE(potential.find("-60 mV"), std::string::npos) << potential;

  Boards::Close();
  ASSERT_EQ(Boards::State(), Boards::kClosed);
  // Refresh comes first, so that the readouts are drawn from monitors that have already met the
  // closed board.
  AmplMonitor::Refresh();
  VekoPanel::ShowMonitorReadouts();
  // The first pass checks what ShowMonitorReadouts wrote, the second what is left after
  // RefreshDialog.
  for (int redraw = 0; redraw < 2; ++redraw) {
    SCOPED_TRACE(redraw);
    EXPECT_EQ(shown(AmplItem::Ipip1), "---");
    EXPECT_EQ(shown(AmplItem::Vmon1), "---");
    AmplWindow::RefreshDialog();
  }

  // The same voltages are fed in again, so the texts must match the saved ones exactly; "---" must
  // not stick.
  readBoth();
  EXPECT_EQ(shown(AmplItem::Ipip1), current);
  EXPECT_EQ(shown(AmplItem::Vmon1), potential);
}
