/*
 * Sets two KorvControl switches, then forwards the chirp acquisition to whatever function the link
 * table holds.
 */
#include "amplifier/TestPlot.h"

#include "amplifier/Korv4TestWindow.h"
#include "amplifier/KorvControl.h"
#include "base/LinkRegister.h"

namespace TestPlot {
namespace {
bool gInitialised = false;
Links gLinks{};
}  // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("TestPlotLinks", &links(), initChirp, acquireAverage);

void InitChirp() {
  if (gLinks.initChirp) gLinks.initChirp();
}

void InitModule() {
  if (gInitialised) return;
  // Set before the calls below, so a nested call returns at once; an initChirp linked after this
  // first call is not run from here.
  gInitialised = true;
  InitChirp();
  KorvControl::InitModule();
}

void CloseTestWindow() { Korv4TestWindow::CloseWindow(); }

bool AcquireChirpAverage(int32_t da, int32_t ad, double volts, double& dt, int32_t n,
                         int32_t repeats, int32_t acquisitions, float* work, int32_t workHigh,
                         int16_t* samples, int32_t samplesHigh, double& daAmplitude, bool hold,
                         bool measure) {
  KorvControl::SetRouteAOff(hold);
  KorvControl::SetRouteB(measure);
  // Cleared ahead of the link test, so without a linked acquisition the caller gets 0, though both
  // switches are already set.
  daAmplitude = 0;
  if (!gLinks.acquireAverage) return false;
  return gLinks.acquireAverage(da, ad, volts, dt, n, repeats, acquisitions, work, workHigh,
                               samples, samplesHigh, daAmplitude);
}

}  // namespace TestPlot
