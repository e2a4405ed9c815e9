// The protocol's amplifier steps on the simulated KORV amplifier, through the links that the
// program installs: the holding reaches the holding DA, a current-clamp holding is scaled by
// the current-clamp scale and stopped at the holding control's limit, the recording mode
// follows the step but never into current clamp, and the panel learns which amplifier is in
// current clamp.
#include <cmath>

#include "amplifier/control/AmplChannels.h"
#include "amplifier/ProtAmplLinks.h"
#include "amplifier/control/tests/AmplDialogFixture.h"
#include "protocol/ProtAmplifier.h"

namespace {

namespace Ampl = legacy::Amplifier;

class ProtAmplLinksTest : public AmplDialogFixture {
 protected:
  void SetUp() override {
    AmplDialogFixture::SetUp();
    ProtAmplLinks::Install();
  }
  void TearDown() override {
    ProtAmplLinks::Uninstall();
    AmplDialogFixture::TearDown();
  }
  static bool Run(const QByteArray& line) {
    ProtAmplifier step(line, nullptr);
    return step.execute();
  }
  static double IHoldMaximum() { return AmplWindow::Item(AmplItem::IHold)->v.drag.Maximum; }
};

TEST_F(ProtAmplLinksTest, VoltageClampHoldingReachesTheHoldingDa) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Ampl::SetOutputEnabled(true);
  Send("Amplifier_Mode 3");
  ASSERT_EQ(Ampl::GetRecordingMode(), Ampl::WholeCell);
  ASSERT_TRUE(Run("Amplifier: VC, Vh= -70mV"));
  EXPECT_DOUBLE_EQ(Ampl::GetHolding(), -0.07);
  EXPECT_DOUBLE_EQ(S().VHoldSet, -0.07);
  EXPECT_EQ(sim.daLevel(3), int16_t(std::lround(-0.07 * 3200.0)));
  // A holding current is not applied while the amplifier clamps the voltage.
  ASSERT_TRUE(Run("Amplifier: Ih= 100 pI"));
  EXPECT_DOUBLE_EQ(Ampl::GetHolding(), -0.07);
}

TEST_F(ProtAmplLinksTest, CurrentClampHoldingIsScaledAndClamped) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Send("Amplifier_Mode 4");
  ASSERT_EQ(Ampl::GetRecordingMode(), Ampl::CClamp);
  const double scale = AmplChannels::StimScaleFactor();
  ASSERT_GT(scale, 0);
  ASSERT_TRUE(Run("Amplifier: Ih= 100 pI"));
  EXPECT_NEAR(Ampl::GetHolding(), 1e-10 * scale / 1e-9, 1e-12);
  EXPECT_NEAR(S().CcHold, 1e-10 * scale, 1e-20);
  // 50 mA: far beyond the control, which stops it at its end.
  ASSERT_TRUE(Run("Amplifier: CClamp, Ih= 50.0 mI"));
  EXPECT_DOUBLE_EQ(Ampl::GetHolding(), IHoldMaximum());
  // A holding potential is not taken for a current.
  ASSERT_TRUE(Run("Amplifier: Vh= -70.0 mV"));
  EXPECT_DOUBLE_EQ(Ampl::GetHolding(), IHoldMaximum());
}

TEST_F(ProtAmplLinksTest, RecordingModeFollowsTheStepButNeverIntoCurrentClamp) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Send("Amplifier_Mode 3");
  const auto inCurrentClamp = ProtAmplifierLinks().amplifierInCurrentClamp;
  ASSERT_NE(inCurrentClamp, nullptr);
  ASSERT_TRUE(Run("Amplifier: CClamp"));
  EXPECT_EQ(Ampl::GetRecordingMode(), Ampl::WholeCell);
  EXPECT_EQ(S().Mode, 1);
  EXPECT_FALSE(inCurrentClamp(1));
  Send("Amplifier_Mode 4");
  EXPECT_TRUE(inCurrentClamp(1));
  ASSERT_TRUE(Run("Amplifier: OnCell"));
  EXPECT_EQ(Ampl::GetRecordingMode(), Ampl::OnCell);
  EXPECT_EQ(S().Mode, 1);
  EXPECT_FALSE(inCurrentClamp(1));
  EXPECT_EQ(ProtAmplifierLinks().currentAmplifier(), 0);
}

}  // namespace
