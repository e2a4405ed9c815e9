/*
 * Sets the amplifier's AD routing switches and then hands the measurement to ADMeasure. The
 * switches are shared amplifier state that these functions set and do not put back, so a setting
 * stays in force after the measurement has ended. InitModule comes first, because it also
 * initialises the measuring library. DataArrayInfo is passed straight through and touches no
 * switch.
 */
#include "amplifier/control/AmplMeasure.h"

#include "amplifier/control/KorvControl.h"
#include "interfaces/ADMeasure.h"

namespace AmplMeasure {

namespace {
bool gInitialised = false;
}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  ADMeasure::InitModule();
}

double MeasureGain(int32_t da, int32_t ad, double amplitude, bool routeAOff, bool routeB) {
  KorvControl::SetRouteAOff(routeAOff);
  KorvControl::SetRouteB(routeB);
  return ADMeasure::SquareWaveGain(da, ad, amplitude, 1e-4);
}

// Has no routeAOff argument: that switch stays as an earlier call left it, so a caller that
// depends on it has to set it beforehand.
bool MeanAndNoise(int32_t ad, int32_t n, double& mean, double& noise, bool routeB) {
  KorvControl::SetRouteB(routeB);
  return ADMeasure::MeanAndNoise(ad, n, mean, noise);
}

bool SquareWaveTau(int32_t da, int32_t ad, double amplitude, int32_t half, int32_t cycles,
                   double dt, double& tau, double& stepAmplitude, double& baseline,
                   bool routeAOff, bool routeB) {
  KorvControl::SetRouteAOff(routeAOff);
  KorvControl::SetRouteB(routeB);
  return ADMeasure::SquareWaveTau(da, ad, amplitude, half, cycles, dt, tau, stepAmplitude,
                                  baseline);
}

void GainAndPhase(int32_t da, int32_t ad, double amplitude, double dt, int32_t n,
                  int32_t periods, double& gain, double& phase, bool routeAOff, bool routeB) {
  KorvControl::SetRouteAOff(routeAOff);
  KorvControl::SetRouteB(routeB);
  ADMeasure::GainAndPhase(da, ad, amplitude, dt, n, periods, gain, phase);
}

void SquareWaveSettling(int32_t da, int32_t ad, double amplitude, double dt, double& gain,
                        double& first, double& second, double& third, bool routeAOff,
                        bool routeB) {
  KorvControl::SetRouteAOff(routeAOff);
  KorvControl::SetRouteB(routeB);
  ADMeasure::SquareWaveSettling(da, ad, amplitude, dt, gain, first, second, third);
}

// Sets no route itself; SquareWaveSettling does so before it measures, and its gain comes back as
// amp.
void FilterResponse(int32_t da, int32_t ad, double amplitude, double dt, double& amp, double& y1,
                    double& y2, double& y3, bool routeAOff, bool routeB) {
  SquareWaveSettling(da, ad, amplitude, dt, amp, y1, y2, y3, routeAOff, routeB);
}

void DataArrayInfo(char* text, int32_t high, const char* name) {
  ADMeasure::DataArrayInfo(text, high, name);
}

}  // namespace AmplMeasure
