/*
 * Keeps the one shared set of amplifier variables and the procedure table, and forwards each call
 * through the table only when its entry is filled, so the acquisition code also runs with no
 * amplifier layer attached.
 */
#include "acquisition/AmplLink.h"

#include <algorithm>

#include "acquisition/Boards.h"
#include "base/LinkRegister.h"

namespace AmplLink {

namespace {
Vars gVars;
Procs gProcs;
}  // namespace

Vars& vars() { return gVars; }
Procs& procs() { return gProcs; }
QG_LINK_TABLE("AmplLink", &procs(), isStimDac, gainChanged, updateHolding, monitorStep, gapFreeRunning);
void ResetVars() { gVars = Vars(); }

bool SetDigitalOut(uint16_t word) {
  if (!gVars.outputsEnabled) return false;
  return Boards::SetDigital(word);
}

bool IsStimDac(int32_t dac) { return gProcs.isStimDac ? gProcs.isStimDac(dac) : false; }

void GainChanged() {
  if (gProcs.gainChanged) gProcs.gainChanged();
}

void UpdateHolding() {
  if (gProcs.updateHolding) gProcs.updateHolding();
}

bool GapFreeRunning() { return gProcs.gapFreeRunning ? gProcs.gapFreeRunning() : false; }

double ClampToGainTable(double value) {
  // A count outside 0 to 60 is cut to the array's size, so the scan stays inside the table.
  const int32_t n = std::clamp(gVars.gainTableCount, 0, kGainTableSize);
  if (n == 0) return value;
  const auto [lo, hi] = std::minmax_element(gVars.gainTable, gVars.gainTable + n);
  return std::clamp(value, *lo, *hi);
}

}  // namespace AmplLink
