// The high-frequency calibration of a KORV 4-family amplifier: for the medium and the high gain
// range it finds the six DACs of the range's HF compensation entry (HFCompDac, GainTrimDac,
// FastSeries, SlowSeries, FastFeedback, SlowFeedback) and the two tau range bits that make the
// current monitor's step response flat.
//
// The test integrator injects a square-wave current; the response on the mux AD (the mux set to
// IMON) is averaged over the periods and the step of each half period is compressed into bins
// that widen logarithmically, normalised so that a flat response reads 1 in every bin. A model
// of four amplitudes (HF compensation, gain trim, fast, slow) and two time constants maps onto
// the six DACs and back. A run fits the model's amplitudes for pairs of taus on a coarse tau grid
// with computed model rows, then on a finer grid with measured ones, turns the best pair's
// amplitudes into DACs and refines all six with a simplex against the measured deviation.
//
// Everything runs on the core thread inside a service command; the scale record and the
// amplifier change with every DAC store. The two sample blocks live in the Buffer heap entry
// kHeapName. Progress goes to the service debug log only.
#pragma once

#include <cstdint>

#include "amplifier/service/Korv4TestRecord.h"

namespace Korv4CalHF {

// The work heap: two blocks of kBlockBytes (kBufferSamples 16-bit samples), the stimulus and
// the response of the square-wave measurement.
constexpr char kHeapName[] = "Korv4CalHFHeap";
constexpr int32_t kBufferSamples = 10262;
constexpr int32_t kBlockBytes = 2 * kBufferSamples;
// Samples played and recorded per measurement: 513 x 2 x (8 + 2) + 1.
constexpr int32_t kPlayedSamples = 10261;
constexpr int32_t kHalfPeriod = 513;
constexpr int32_t kDefaultPeriods = 8;
constexpr int32_t kRowSize = 128;
constexpr int32_t kGridSize = 26;
// Tau grids: fast tau q^i x 10 us, slow tau q^j x 120 us.
constexpr double kCoarseQ = 1.5625;
constexpr double kFineQ = 1.25;
constexpr int32_t kCoarseMax = 9;
constexpr int32_t kFineFastMax = 18;
constexpr int32_t kFineSlowMax = 19;
// The relative first step of the six-DAC simplex, the refinement's, and the amplitude of the
// direct-mode basis measurements.
constexpr float kOptimizeStep = 0.2f;
constexpr float kRefineStep = 0.1f;
constexpr float kBasisAmplitude = 0.15f;
// The tau range thresholds and references of the fast and slow compensation and of the main
// time constant (high range, other ranges).
constexpr double kFastThreshold = 58e-6, kFastShort = 8.2e-6;
constexpr double kSlowThreshold = 1e-3, kSlowShort = 100e-6;
constexpr double kMainRefHigh = 330e-6, kMainRef = 22e-6;
// The HF switch bits of the comp path per range (high range 2, the others 1).
constexpr int32_t kHFSwitchHigh = 2, kHFSwitchOther = 1;

void InitModule();

// --- The measurement and the compensation model ---

struct SquareWave {
  double sampleInterval = 20e-6;  // s
  int32_t firstBin = 2;           // sample (within a half period) where the first bin starts
  int32_t halfPeriod = kHalfPeriod;
  int32_t periods = kDefaultPeriods;
  double amplitude = 10;  // V at the test DA, replaced by what the DA realises
  double expected = 2;    // V of the response step at the AD
};
struct Bins {
  int16_t start[kRowSize] = {};
  int16_t width[kRowSize] = {};
  int32_t n = 0;
};
// The DAC vector order: HFCompDac, GainTrimDac, FastSeries, SlowSeries, FastFeedback,
// SlowFeedback.
enum Dac : int32_t { kHFComp = 0, kGainTrim, kFastSeries, kSlowSeries, kFastFeedback,
                     kSlowFeedback };
struct Model {
  double fastTau = 100e-6, slowTau = 1e-3;  // s
  float a[4] = {1, 1, 0, 0};  // HF compensation, gain trim, fast and slow amplitude
  float k[2] = {0, 0};        // the basis coefficients
  float dacs[6] = {};
  float limits[6] = {4095, 4095, 255, 255, 255, 255};
  bool direct = false;        // false: M1, M2 computed from M0; true: from measured rows
};
struct Rows {
  float basis[6][kRowSize] = {};
  float deviation[kRowSize] = {};
  float target[kRowSize] = {};
  float m[3][kRowSize] = {};
  float response[kRowSize] = {};
};
SquareWave& Descriptor();
Bins& CompressionBins();
Model& State();
Rows& ModelRows();

// Selects and settles the test integrator (at most 500 reads 0.1 s apart), sets up the gain
// range with its descriptor, limits, square-wave stimulus and bins. False with "Test integrator
// did not settle." as the calibration's error text when it does not settle (nothing else set).
bool PrepareRange(int32_t range);
// Bins from the descriptor: pairs of width 1, 2, 4 ... from firstBin on.
void BuildBins();
// Compresses a recorded response (count samples, taken from sample `shift` on) into the bins.
void CompressResponse(const int16_t* response, int32_t count, int32_t shift, float* row);
// One square-wave measurement into n points of row; a PLIX 2 delivers its response one
// sample late.
void MeasureCompressedResponse(float* row);
// First-order low pass of tau over the bins; the level before the step is -in[n-1].
void Convolve(double tau, const float* in, float* out);
// gain, main tau, amp1, tau1, amp2, tau2 of the current range's entry. A DAC of 0 has no
// value: its quantities read 0.
void ParamsFromScale(double values[6]);
// The six DACs of amplitudes a at the taus, and the two tau range bits of the current range's
// entry. Values that are not finite stay so; StoreDacs turns them into clamps.
void ParamsToDacs(const float a[4], double fastTau, double slowTau, float dacs[6]);
// Clamps n DACs to 0..limits (a value that is not finite counts as a clamp: +infinity gives
// the limit, the others 0), stores them truncated into the current range's entry and applies
// the gain range.
void StoreDacs(int32_t n, float* dacs, const float* limits, int32_t& clamps);
void LoadDacs();
void LimitAmplitudes(double fastTau, double slowTau, float& a2, float& a3);
void MeasureWithParams(float* row, bool normalPath, int32_t n);
void MeasureBasis();
void BuildModel(float c[4], float s);
float ModelError(const float c[4]);
// The scales the model fit scans: 0.6 x 1.04^k in single precision while below 1.6 (at most
// high + 1 of them are written); answers how many there are.
int32_t ScaleSteps(float* values, int32_t high);
// The theoretical rms error of the current tau pair; the amplitudes of the best scale. 1.0
// without measuring when the run is aborted.
double FitAmplitudes();

// --- The run ---

void ClearResults(HFResult& record);
// The requested ranges (medium, high); true when all of them passed.
bool Calibrate(HFResult& record, bool medium, bool high);
bool CalibrateRange(HFResult& record, int32_t range);
// The results to the service debug log.
void WriteFinalResults(const HFResult& record);
void WriteRangeResult(const HFRangeResult& entry);
void WriteParams(const double values[6]);

using Grid = float[kGridSize][kGridSize];
Grid& TauGrid();
void ScanTaus();
void ScanGrid(int32_t i0, int32_t i1, int32_t j0, int32_t j1, int32_t iMax, int32_t jMax,
              double q);
// The smallest positive cell; with no positive cell i and j keep their values. True when every
// valid cell of its clamped 3 x 3 neighbourhood has been evaluated.
bool FindGridMinimum(int32_t& i, int32_t& j, int32_t iMax, int32_t jMax, double q);
int32_t ClampIndex(int32_t k, int32_t max);
void ClearGrid();
void SetGridTaus(int32_t i, int32_t j, double q);
void Scan3Params(HFRangeResult& entry);
bool Optimize(int32_t n, int32_t maxIterations, HFRangeResult& entry);
// The mean square half deviation of a measured response from 1; its largest |value| in peak.
double MeasureDeviation(double& peak);

// The work heap. CreateHeap: true at once while the heap exists; otherwise the entry with both
// blocks, zeroed. False with "Heap creation failed!" (shown) when a block cannot be had.
// ResetHeap forgets it without releasing it and sets the averaged periods to 8.
bool CreateHeap();
void ResetHeap();
bool HeapExists();
int16_t* StimulusBuffer();
int16_t* ResponseBuffer();

}  // namespace Korv4CalHF
