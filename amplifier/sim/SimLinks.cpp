#include "amplifier/sim/SimLinks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/drivers/VekoMenu.h"
#include "amplifier/sim/Korv300Sim.h"
#include "amplifier/sim/Korv3Sim.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "amplifier/sim/SimVeskAmplifier.h"
#include "base/DateTime.h"

namespace SimLinks {
namespace {

// One KORV 5 USB unit with its version string in the page EEPROM, as a real one: of one
// amplifier, or of as many as were chosen before the first call.
SimKorvAmplifier* Korv(int32_t amplifiers) {
  static SimKorvAmplifier amplifier('T', amplifiers);
  static bool written = false;
  if (!written) {
    written = true;
    std::vector<uint8_t>& page = amplifier.pageEeprom().memory();
    std::fill(page.begin(), page.begin() + 256, uint8_t(0));
    std::memcpy(page.data(), "EEPROM_Korv", 11);
    const std::string version = "000001T" + std::to_string(amplifier.boardCount());
    std::memcpy(page.data() + 16, version.data(), 8);
    // A probe selector of two probes on its port; the start reads it when the configuration
    // gives the amplifier a probe selector.
    SimKorvAmplifier::ProbeSelector selector;
    selector.identification = "QSEL01A01x02";
    amplifier.setProbeSelector(selector);
    // The service commands run on the amplifier's service bench.
    amplifier.serveServiceCommands(&BoardSeam::Simulated());
    // The pipette in the bath has its capacitance, for C-fast to compensate.
    SimKorvAmplifier::Cell cell = amplifier.cell();
    cell.pipetteC = 3e-12;
    amplifier.setCell(cell);
  }
  return &amplifier;
}

// While "Calibrate Vesk40" runs on the simulated amplifier its runs take no wall-clock time
// and its settling waits pass on the simulated clock: minutes of measuring take seconds.
double gVeskPace = 1.0;
bool gVeskClockWasSimulated = false;
void OnVeskCalibration(bool running) {
  SimBoardDriver& board = BoardSeam::Simulated();
  if (running) {
    gVeskPace = board.runPace();
    board.setRunPace(0);
    gVeskClockWasSimulated = DateTime::SimulatedClock();
    DateTime::UseSimulatedClock(true);
  } else {
    board.setRunPace(gVeskPace);
    DateTime::UseSimulatedClock(gVeskClockWasSimulated);
  }
}

// The two-electrode amplifier on the simulated board, calibrated, with its EEPROM written once.
SimVeskAmplifier* Vesk() {
  static SimVeskAmplifier amplifier;
  static bool written = false;
  if (!written) {
    written = true;
    amplifier.storeCalibration();
    VekoPanel::WatchCalibration(&OnVeskCalibration);
  }
  return &amplifier;
}

}  // namespace

void Install() {
  AmplDrivers::Simulated& s = AmplDrivers::simulated();
  s.korv = &Korv;
  s.vesk = &Vesk;
  s.attachKorv = [](SimBoardDriver& board, int32_t amplifiers) { board.attachDevice(Korv(amplifiers)); };
  s.attachVesk = [](SimBoardDriver& board) { board.attachDevice(Vesk()); };
  s.useKorv300 = &Korv300Sim::UseSimulated;
  s.useKorv3 = &Korv3Sim::UseSimulated;
}

// The simulated amplifiers are there from the program's first line, before its start-up: a run
// without hardware may set up the simulated cell before the program starts.
[[maybe_unused]] const bool gInstalled = (Install(), true);

}  // namespace SimLinks
