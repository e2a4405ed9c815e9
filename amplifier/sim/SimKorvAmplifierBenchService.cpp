// The simulated KORV 4-family amplifier during the service commands of a run without hardware:
// the service bench is in place only while a command's frame is open, so every other feature
// of the program reads the plain amplifier as before.
#include <algorithm>

#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "base/DateTime.h"

namespace {

SimKorvAmplifier::Channels ChannelsOf(const KorvState& s) {
  SimKorvAmplifier::Channels ch;
  ch.testDa = s.ExtStimDa;
  ch.stimDa = s.StimDa;
  ch.adTest = s.AdTest;
  ch.adCurrent = s.AdCurrent;
  ch.adVoltage = s.AdVoltage;
  return ch;
}

SimKorvAmplifier* gServed = nullptr;
SimBoardDriver* gServedBoard = nullptr;
double gPace = 1.0;
bool gClockWasSimulated = false;

void OnCommand(bool opened) {
  if (!gServed) return;
  if (opened) {
    // The cables run as the configuration says, and each amplifier of the unit answers on the
    // stimulus DA and monitor ADs the program assigns to it.
    const KorvState& s = KorvStorage::WorkingState();
    gServed->setChannels(ChannelsOf(s));
    const int32_t count = std::min(gServed->boardCount(), AmplTypes::Description().AmplifierCount);
    for (int32_t b = 0; count > 1 && b < count; ++b) {
      KorvState other = s;
      const int32_t local = KorvControl::UnitLocalIndex(b);
      KorvControl::AssignChannels(other, local, local < b);
      gServed->setBoardChannels(b, ChannelsOf(other));
    }
    gServed->setServiceBench(gServed->commandBench);
    // The unit's calibration circuits and probe input are the healthy unit's: the probe input
    // answers the service's prompts and probe tests from what is connected.
    gServed->setCalibrationCircuits(SimKorvAmplifier::CalibrationCircuits{});
    gServed->setProbeInputBench(SimKorvAmplifier::HealthyProbeInput());
    if (gServedBoard) {
      gPace = gServedBoard->runPace();
      gServedBoard->setRunPace(0);
    }
    gClockWasSimulated = DateTime::SimulatedClock();
    DateTime::UseSimulatedClock(true);
    gServed->clearRecords();
  } else {
    gServed->clearServiceBench();
    gServed->probeInputBench().on = false;
    if (gServedBoard) gServedBoard->setRunPace(gPace);
    DateTime::UseSimulatedClock(gClockWasSimulated);
  }
}

}  // namespace

void SimKorvAmplifier::serveServiceCommands(SimBoardDriver* board) {
  gServed = this;
  gServedBoard = board;
  Korv4TestWindow::WatchCommands(&OnCommand);
}

SimKorvAmplifier::ServiceBench SimKorvAmplifier::HealthyBench() {
  ServiceBench b;
  // The board's own tap of the test DAC: the mux check right after a reset reads it.
  b.testDacTap = true;
  return b;
}
