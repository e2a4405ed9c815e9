// The high-frequency calibration run: the tau grids and their scans, the six-DAC simplex, the
// final check against MaxDev, the results and the work heap.
#include "amplifier/service/Korv4CalHF.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "base/Buffer.h"
#include "base/DebugLog.h"
#include "base/MathLib.h"
#include "base/NumberFormat.h"
#include "base/ResponseCalc.h"
#include "base/Simplex.h"
#include "base/Strings.h"
#include "base/TestState.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4CalHF {
namespace {

bool gRunInitialised = false;
// Indexed by fast tau, then slow tau. The coarse and the fine scan share it, so it must be cleared
// between them: the same index means another tau in each.
Grid gGrid = {};
// These three belong together: the two blocks live in the heap entry, so the pointers are good
// only as long as that entry exists.
Buffer::BufferEntry* gHeap = nullptr;
int16_t* gStimulus = nullptr;
int16_t* gResponse = nullptr;

constexpr double kFastBase = 10e-6, kSlowBase = 120e-6;
constexpr int32_t kOptimizeDacs = 6, kOptimizeIterations = 140;
constexpr float kClampPenalty = 0.1f;
constexpr double kFinalSettle = 0.2;

void Note(const char* text) { DebugLog::WriteString(text, int32_t(std::strlen(text))); }

bool Aborted() {
  if (!Korv4TestWindow::Pause(0)) return false;
  Korv4Calibrate::SetErrorText("aborted");
  return true;
}

// The result is always false, so that CreateHeap can return it directly.
bool HeapFailed() {
  Korv4Calibrate::SetErrorText("Heap creation failed!");
  AmplAlert::Ok(Korv4Calibrate::CalErrorText());
  return false;
}

}  // namespace

// The flag is set before the calls, so a module that initialises this one in turn finds it done.
void InitModule() {
  if (gRunInitialised) return;
  gRunInitialised = true;
  MathLib::InitModule();
  DebugLog::InitModule();
  ADMeasure::InitModule();
  Buffer::InitModule();
  Korv4TestWindow::InitModule();
  QUIBCache::InitModule();
  ResponseCalc::InitModule();
  TestReport::InitModule();
  Simplex::InitModule();
  Strings::InitModule();
  TestState::InitModule();
  ADInit::InitModule();
  KorvControl::InitModule();
  Korv4State::InitModule();
  Korv4Board::InitModule();
  AmplDefs::InitModule();
  Korv4Calibrate::InitModule();
  AmplMeasure::InitModule();
}

// A peak deviation of 0 marks a range without a result, which WriteFinalResults skips.
// maxDeviation is left alone because Optimize reads it as the limit.
void ClearResults(HFResult& record) {
  for (HFRangeResult& r : record.Range) r.peakDeviation = 0;
}

// The high range is not started when the medium range fails, and its cleared peak then keeps it
// out of the final results.
bool Calibrate(HFResult& record, bool medium, bool high) {
  ClearResults(record);
  if (!CreateHeap()) return false;
  if (medium && !CalibrateRange(record, 1)) return false;
  if (high && !CalibrateRange(record, 2)) return false;
  return true;
}

// The steps build on each other: ScanTaus leaves the best pair of taus in the model, Scan3Params
// turns them into starting DAC values, and Optimize refines those. ScanTaus returns nothing, so an
// abort during it is picked up here. A range outside 0..2 uses entry 0.
bool CalibrateRange(HFResult& record, int32_t range) {
  HFRangeResult& entry = record.Range[range < 0 || range > 2 ? 0 : range];
  Note("HF calibration of range ");
  DebugLog::WriteInt(range, 1);
  DebugLog::WriteLn();
  if (!PrepareRange(range)) return false;
  Model& m = State();
  m.fastTau = 100e-6;
  m.slowTau = 1e-3;
  MeasureBasis();
  ScanTaus();
  if (Korv4TestWindow::AbortPressed()) return false;
  Scan3Params(entry);
  return Optimize(kOptimizeDacs, kOptimizeIterations, entry) &&
         !Korv4TestWindow::AbortPressed();
}

void WriteParams(const double values[6]) {
  static const char* const kLabels[6] = {" gain", " main tau", " amp1", " tau1", " amp2",
                                         " tau2"};
  for (int32_t k = 0; k < 6; ++k) {
    Note(kLabels[k]);
    DebugLog::WriteScientific(values[k], 12, 4);
  }
  DebugLog::WriteLn();
}

// A peak that is not a number compares false with the limit, hence the separate test that marks it
// as failed.
void WriteRangeResult(const HFRangeResult& entry) {
  const double values[6] = {entry.gain, entry.mainTau, entry.amp1,
                            entry.tau1, entry.amp2,    entry.tau2};
  WriteParams(values);
  Note(" theoretical rms");
  DebugLog::WriteScientific(entry.theoreticalRmsError, 12, 4);
  Note(" peak");
  DebugLog::WriteScientific(entry.peakDeviation, 12, 4);
  Note(" rms");
  DebugLog::WriteScientific(entry.rmsDeviation, 12, 4);
  if (entry.peakDeviation > entry.maxDeviation || std::isnan(entry.peakDeviation))
    Note("  FAILED!");
  DebugLog::WriteLn();
}

void WriteFinalResults(const HFResult& record) {
  for (int32_t r = 1; r <= 2; ++r) {
    if (record.Range[r].peakDeviation == 0) continue;
    Note(r == 1 ? "HF medium range:" : "HF high range:");
    DebugLog::WriteLn();
    WriteRangeResult(record.Range[r]);
  }
}

Grid& TauGrid() { return gGrid; }

int32_t ClampIndex(int32_t k, int32_t max) { return k < 0 ? 0 : k > max ? max : k; }

void ClearGrid() {
  for (auto& row : gGrid)
    for (float& cell : row) cell = 0;
}

// Index 0 is 10 us for the fast and 120 us for the slow tau, and each step multiplies by q. Fast
// index 2 at q = 1.5625 gives about 24.4 us, the same as index 4 at 1.25.
void SetGridTaus(int32_t i, int32_t j, double q) {
  State().fastTau = std::pow(q, i) * kFastBase;
  State().slowTau = std::pow(q, j) * kSlowBase;
}

// Bounds are inclusive and clamped to the grid. Cells already evaluated are skipped, so
// overlapping windows cost only their new cells; cells whose slow tau is not above the fast one
// stay 0.
void ScanGrid(int32_t i0, int32_t i1, int32_t j0, int32_t j1, int32_t iMax, int32_t jMax,
              double q) {
  i0 = ClampIndex(i0, iMax), i1 = ClampIndex(i1, iMax);
  j0 = ClampIndex(j0, jMax), j1 = ClampIndex(j1, jMax);
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      SetGridTaus(i, j, q);
      if (gGrid[i][j] == 0 && State().slowTau > State().fastTau) {
        // 0 marks a cell not yet evaluated: a perfect fit must not read as one, or the scan
        // would evaluate its neighbourhood for ever.
        const float e = float(FitAmplitudes());
        gGrid[i][j] = e == 0 ? std::numeric_limits<float>::min() : e;
      }
      if (Aborted()) return;
      Korv4TestWindow::StopPressed();
    }
  }
}

// i and j keep their incoming values when no cell qualifies. The result tells whether all
// neighbours of the minimum have been evaluated; cells with slowTau not above fastTau are left
// out, since ScanGrid never fills them and the caller would loop for ever.
bool FindGridMinimum(int32_t& i, int32_t& j, int32_t iMax, int32_t jMax, double q) {
  float best = 1e10f;
  for (int32_t a = 0; a <= iMax; ++a)
    for (int32_t b = 0; b <= jMax; ++b)
      if (gGrid[a][b] > 0 && gGrid[a][b] < best) {
        best = gGrid[a][b];
        i = a;
        j = b;
      }
  i = ClampIndex(i, iMax);
  j = ClampIndex(j, jMax);
  bool complete = true;
  for (int32_t a = i - 1; a <= i + 1; ++a)
    for (int32_t b = j - 1; b <= j + 1; ++b) {
      const int32_t ca = ClampIndex(a, iMax), cb = ClampIndex(b, jMax);
      SetGridTaus(ca, cb, q);
      if (State().slowTau > State().fastTau) complete = complete && gGrid[ca][cb] != 0;
    }
  // The neighbour check has moved the model's taus, so they are set back to the minimum, where
  // Scan3Params expects them.
  SetGridTaus(i, j, q);
  return complete;
}

void ScanTaus() {
  if (Korv4TestWindow::AbortPressed()) return;
  Model& m = State();
  m.direct = false;
  m.fastTau = kFastBase;
  m.slowTau = kSlowBase;
  MeasureBasis();
  ClearGrid();
  ScanGrid(0, kCoarseMax, 0, kCoarseMax, kCoarseMax, kCoarseMax, kCoarseQ);
  if (Korv4TestWindow::AbortPressed()) return;
  // With no positive cell the search starts from the grid's first cell.
  int32_t i = 0, j = 0;
  FindGridMinimum(i, j, kCoarseMax, kCoarseMax, kCoarseQ);
  ClearGrid();
  m.direct = true;
  // A coarse index k is fine index 2k (1.25^2 = 1.5625).
  ScanGrid(2 * i - 2, 2 * i + 1, 2 * j - 2, 2 * j + 1, kFineFastMax, kFineSlowMax, kFineQ);
  if (Korv4TestWindow::AbortPressed()) return;
  // A coarse minimum at (3, 2) starts the fine search at (6, 4), inside the window 4..7 by 2..5
  // just scanned.
  i = 2 * i, j = 2 * j;
  // While the minimum lies at the border of the evaluated cells, its neighbourhood is filled in
  // and the search repeated. Without an abort each round evaluates at least one new cell of a
  // finite grid, so the loop ends.
  while (!Korv4TestWindow::AbortPressed()) {
    Korv4TestWindow::StopPressed();
    if (FindGridMinimum(i, j, kFineFastMax, kFineSlowMax, kFineQ)) break;
    ScanGrid(i - 1, i + 1, j - 1, j + 1, kFineFastMax, kFineSlowMax, kFineQ);
  }
}

// Fits the amplitudes once more at the chosen taus, because the model may still hold those of the
// last cell scanned.
void Scan3Params(HFRangeResult& entry) {
  Model& m = State();
  entry.theoreticalRmsError = FitAmplitudes();
  ParamsToDacs(m.a, m.fastTau, m.slowTau, m.dacs);
  int32_t clamps = 0;
  StoreDacs(6, m.dacs, m.limits, clamps);
}

// clamps comes from the StoreDacs of the previous pass and so belongs to the point being measured
// now. k is raised before the test, so a limit of 140 gives 141 measurements.
bool Optimize(int32_t n, int32_t maxIterations, HFRangeResult& entry) {
  if (Korv4TestWindow::AbortPressed()) return false;
  Model& m = State();
  Simplex::initialStep = kOptimizeStep;
  Simplex::Start(n);
  int32_t k = 0, clamps = 0;
  double peak = 0;
  do {
    LoadDacs();
    const double ms = MeasureDeviation(peak);
    Simplex::Step(m.dacs, float(std::sqrt(ms)) + kClampPenalty * float(clamps));
    ++k;
    StoreDacs(n, m.dacs, m.limits, clamps);
    if (Aborted()) return false;
    Korv4TestWindow::StopPressed();
  } while (k <= maxIterations);
  // The result is the centroid of the simplex, which has not itself been measured; the settling
  // time and the measurement below therefore decide whether it passes.
  Simplex::Centroid(m.dacs);
  StoreDacs(n, m.dacs, m.limits, clamps);
  double values[6];
  ParamsFromScale(values);
  entry.gain = values[0], entry.mainTau = values[1], entry.amp1 = values[2];
  entry.tau1 = values[3], entry.amp2 = values[4], entry.tau2 = values[5];
  QUIBCache::FlushAndWait(kFinalSettle);
  const double ms = MeasureDeviation(entry.peakDeviation);
  entry.rmsDeviation = std::sqrt(ms);
  // Written so that a peak that is not a number fails.
  if (entry.maxDeviation >= entry.peakDeviation) return true;
  char text[128] = "PeakDev (";
  AppendEngineering(text, int32_t(sizeof text), entry.peakDeviation, 7);
  Strings::Append(text, int32_t(sizeof text) - 1, ") > MaxDev (", 11);
  AppendEngineering(text, int32_t(sizeof text), entry.maxDeviation, 7);
  Strings::Append(text, int32_t(sizeof text) - 1, ")", 0);
  Korv4Calibrate::SetErrorText(text);
  return false;
}

// d is half the distance from the ideal value 1: a bin of 1.04 gives 0.02. The mean square is
// returned and callers take the root; with no bins both results are 0.
double MeasureDeviation(double& peak) {
  Rows& rows = ModelRows();
  MeasureCompressedResponse(rows.deviation);
  const int32_t n = CompressionBins().n;
  peak = 0;
  double sum = 0;
  for (int32_t b = 0; b < n; ++b) {
    const double d = 0.5 * (double(rows.deviation[b]) - 1);
    // A value that is no number must not hide behind the comparison.
    if (!(std::fabs(d) <= peak)) peak = std::fabs(d);
    sum += d * d;
  }
  return n > 0 ? sum / n : 0;
}

// An existing heap is reused only if the entry found by name is still the one remembered. The
// globals are set after both blocks succeed; a failure disposes of the entry, and with it a first
// block already allocated.
bool CreateHeap() {
  const int32_t high = int32_t(sizeof kHeapName) - 2;
  if (gHeap && Buffer::FindEntry(kHeapName, high) == gHeap && gStimulus && gResponse)
    return true;
  gHeap = nullptr;
  gStimulus = gResponse = nullptr;
  Buffer::BufferEntry* heap = Buffer::NewEntry(kHeapName, high, Buffer::BufferKind::Heap);
  if (!heap) return HeapFailed();
  void* stimulus = nullptr;
  void* response = nullptr;
  if (!Buffer::Allocate(heap, kBlockBytes, stimulus) || !stimulus ||
      !Buffer::Allocate(heap, kBlockBytes, response) || !response) {
    Buffer::DisposeEntry(heap);
    return HeapFailed();
  }
  // Nothing of a block's earlier use may reach the DA.
  std::memset(stimulus, 0, size_t(kBlockBytes));
  std::memset(response, 0, size_t(kBlockBytes));
  gHeap = heap;
  gStimulus = static_cast<int16_t*>(stimulus);
  gResponse = static_cast<int16_t*>(response);
  return true;
}

// Forgets the heap without freeing it; disposing of the entry is left to the caller.
void ResetHeap() {
  gHeap = nullptr;
  gStimulus = gResponse = nullptr;
  Descriptor().periods = kDefaultPeriods;
}

// The lookup by name catches an entry disposed of elsewhere, so the two accessors below return
// null then and not a stale block.
bool HeapExists() {
  return gHeap && Buffer::FindEntry(kHeapName, int32_t(sizeof kHeapName) - 2) == gHeap;
}
int16_t* StimulusBuffer() { return HeapExists() ? gStimulus : nullptr; }
int16_t* ResponseBuffer() { return HeapExists() ? gResponse : nullptr; }

}  // namespace Korv4CalHF
