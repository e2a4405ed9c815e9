// The Amplifier dialog joined with the monitor units, the channel table and the amplifier menu
// on the simulated KORV 5: a clamp-mode switch, a monitor choice and a gain step in the dialog
// reach the channels' scales and units, and the amplifier's start installs its menu.
#include <cmath>
#include <string>

#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/AmplWiring.h"
#include "amplifier/control/MonitorUnits.h"
#include "amplifier/control/tests/AmplDialogFixture.h"
#include "base/MenuTable.h"

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace ampl_wiring_test {
namespace {

using namespace AmplItem;

SetupDialog::IoChannel& AmplWiringAdIo(int32_t ad) {
  return SetupDialog::IoChannelTable()[Settings::kDacChannels + ad];
}
SetupDialog::IoChannel& AmplWiringDaIo(int32_t da) { return SetupDialog::IoChannelTable()[da]; }

class AmplWiringTest : public AmplDialogFixture {
 protected:
  void SetUp() override {
    AmplDialogFixture::SetUp();
    AmplWiring::Install();
  }
  void TearDown() override {
    AmplMenu::Dispose();
    AmplWiring::Uninstall();
    AmplDialogFixture::TearDown();
  }
};

TEST_F(AmplWiringTest, ClampModeAndMonitorChoiceRescaleTheChannels) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Settings::Values& v = Settings::values();
  {
    const KorvStorage::WriteLock lock;
    S().StimScale = 0.1;
    S().CcStimScale = 2;
    S().VmonScale = 0.1;
    S().AdTest = 7;
  }
  Send("Amplifier_Mode 4");  // current clamp
  ASSERT_EQ(S().Mode, 2);
  const double cc = AmplWiringDaIo(v.holdOut).factor;
  EXPECT_DOUBLE_EQ(std::fabs(cc), S().CcStimScale * AmplChannels::StimScaleFactor());
  Send("Amplifier_Mode 3");  // whole cell
  ASSERT_EQ(S().Mode, 1);
  EXPECT_DOUBLE_EQ(AmplWiringDaIo(v.holdOut).factor, 0.1);
  EXPECT_STREQ(AmplWiringAdIo(v.currentIn).unit, "A");
  EXPECT_STREQ(AmplWiringAdIo(v.voltageIn).unit, "V");
  EXPECT_DOUBLE_EQ(AmplWiringAdIo(v.currentIn).factor, 1 / S().Gain);

  // The panel's monitor choice names the Imon1 output: the V-monitor in V, the current in A.
  const int32_t m = S().AdTest;
  ASSERT_TRUE(m >= 0 && m < 16);
  AmplPanel::SelectMonitor(-2, true);
  EXPECT_STREQ(AmplWiringAdIo(m).title, "V-mon");
  EXPECT_STREQ(AmplWiringAdIo(m).unit, "V");
  EXPECT_DOUBLE_EQ(AmplWiringAdIo(m).factor, -v.vmonInScale);
  AmplPanel::SelectMonitor(v.currentIn, true);
  EXPECT_STREQ(AmplWiringAdIo(m).title, "Imon1");
  EXPECT_STREQ(AmplWiringAdIo(m).unit, "A");
  EXPECT_DOUBLE_EQ(AmplWiringAdIo(m).factor, 1 / S().Gain);
  EXPECT_EQ(AmplChannels::MonitorAd(), v.currentIn);  // the channel table keeps the choice
}

TEST_F(AmplWiringTest, GainStepInTheDialogScalesTheCurrentInput) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Settings::Values& v = Settings::values();
  const double before = AmplWiringAdIo(v.currentIn).factor;
  const int32_t gain = int32_t(AmplWindow::Value(Gain));
  legacy::Amplifier::CurrentHooks().stepGain(true);
  ASSERT_NE(int32_t(AmplWindow::Value(Gain)), gain);
  EXPECT_EQ(MonitorUnits::GainItem(), int32_t(AmplWindow::Value(Gain)));
  EXPECT_DOUBLE_EQ(AmplWiringAdIo(v.currentIn).factor, 1 / S().Gain);
  EXPECT_NE(AmplWiringAdIo(v.currentIn).factor, before);
  EXPECT_DOUBLE_EQ(v.iGain.Value, 1 / S().Gain);
}

TEST_F(AmplWiringTest, StartupInstallsTheAmplifierMenuAndATypeChangeRebuildsIt) {
  ASSERT_TRUE(Open(DialogConfig{}));
  ASSERT_EQ(AmplMenu::Menu(), 0);
  legacy::Amplifier::AfterStartup();
  const int32_t menu = AmplMenu::Menu();
  ASSERT_NE(menu, 0);
  char key[64] = {};
  MenuTable::GetMenuKey(menu, key, int32_t(sizeof key) - 1);
  EXPECT_STREQ(key, "AmplMenu");
  EXPECT_GT(MenuTable::ItemCount(menu), 0);
  EXPECT_NE(AmplMenu::Item(AmplMenu::kInfo), 0);
  legacy::Amplifier::UpdateMenus();
  ASSERT_NE(AmplMenu::Menu(), 0);
  MenuTable::GetMenuKey(AmplMenu::Menu(), key, int32_t(sizeof key) - 1);
  EXPECT_STREQ(key, "AmplMenu");
}

}  // namespace
}  // namespace ampl_wiring_test
