// The service reset of the KORV 4 self-test: every module of a test or calibration run starts
// again from nothing, and the protocols' version text is set.
#include "amplifier/Korv4CalCFast.h"
#include "amplifier/Korv4CalHF.h"
#include "amplifier/Korv4Calibrate.h"
#include "amplifier/Korv4Protocol.h"
#include "amplifier/Korv4SelfTest.h"
#include "amplifier/Korv4TestWindow.h"
#include "amplifier/KorvTest.h"
#include "amplifier/TestMath.h"
#include "amplifier/TestSpectra.h"
#include "base/TestState.h"
#include "interfaces/TestReport.h"

namespace Korv4SelfTest {

void ResetTests() {
  Korv4Protocol::VersionText();
  TestSpectra::ResetBandDivisor();
  TestMath::ForgetGeneratorChannels();
  Korv4TestWindow::Reset();
  TestState::ResetModule();
  KorvTest::Reset();
  Korv4CalCFast::InitNoiseLimits();
  Korv4CalHF::ResetHeap();
  Korv4Calibrate::ResetCapFactors();
  TestReport::Reset();
}

}  // namespace Korv4SelfTest
