#include "amplifier/service/TestPlot.h"

#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "base/LinkRegister.h"

#include <limits>

namespace TestPlot {
namespace {
bool gInitialised = false;
Links gLinks{};
}  // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("TestPlotLinks", &links(), initChirp, acquireAverage, makeChirpTemplate,
              analyseResponse, relativeToReference, findCornerFrequencyAndQ, find3dBFrequency,
              findGainFromFreq);

void InitChirp() {
  if (gLinks.initChirp) gLinks.initChirp();
}

void InitModule() {
  if (gInitialised) return;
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
  daAmplitude = 0;
  if (!gLinks.acquireAverage) return false;
  return gLinks.acquireAverage(da, ad, volts, dt, n, repeats, acquisitions, work, workHigh,
                               samples, samplesHigh, daAmplitude);
}

namespace {
const double kNotAnalysed = std::numeric_limits<double>::quiet_NaN();
}  // namespace

bool MakeChirpTemplate(int32_t n, float* work, int32_t workHigh) {
  return gLinks.makeChirpTemplate && gLinks.makeChirpTemplate(n, work, workHigh);
}

void AnalyseResponse(int32_t n, double amplitude, double phaseRef, int32_t da, int32_t ad,
                     double dt, float* work, int32_t workHigh) {
  if (gLinks.analyseResponse) gLinks.analyseResponse(n, amplitude, phaseRef, da, ad, dt, work, workHigh);
}

void RelativeResponse(int32_t n, float* work, const float* reference, double phaseRef) {
  if (gLinks.relativeToReference) gLinks.relativeToReference(n, work, reference, phaseRef);
}

bool FindCornerFrequencyAndQ(double dt, int32_t n, const float* work, double seekPhase,
                             double startFrequency, double& frequency, double& q) {
  if (!gLinks.findCornerFrequencyAndQ) {
    frequency = q = kNotAnalysed;
    return false;
  }
  return gLinks.findCornerFrequencyAndQ(dt, n, work, seekPhase, startFrequency, frequency, q);
}

bool Find3dBFrequency(double dt, int32_t n, const float* work, double startFrequency,
                      double& frequency) {
  if (!gLinks.find3dBFrequency) {
    frequency = kNotAnalysed;
    return false;
  }
  return gLinks.find3dBFrequency(dt, n, work, startFrequency, frequency);
}

bool FindGainFromFreq(double dt, int32_t n, const float* work, double frequency, double& gain) {
  if (!gLinks.findGainFromFreq) {
    gain = kNotAnalysed;
    return false;
  }
  return gLinks.findGainFromFreq(dt, n, work, frequency, gain);
}

}  // namespace TestPlot
