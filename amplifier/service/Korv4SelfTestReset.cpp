// The service reset of the KORV 4 self-test: every module of a test or calibration run starts
// again from nothing, and the protocols' version text is set.
#include "amplifier/service/Korv4CalCFast.h"
#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/service/TestMath.h"
#include "amplifier/service/TestSpectra.h"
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
