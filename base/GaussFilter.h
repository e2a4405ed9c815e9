// Digital Gaussian low-pass filter: design for a corner frequency given as a fraction of the
// sampling rate, optionally shortened on the side of later samples, and filtering of float or
// double arrays with history, mirror and skip options.
#pragma once

#include <cstddef>
#include <cstdint>

struct GaussFilterRec {
  // The 2n + 1 weights: index n weighs the current sample, n + j the sample j points earlier,
  // n - j the sample j points later.
  double coefficients[499];
  double delayFactor;   // of the last design; 0 for a symmetric filter
  int32_t halfWidth;    // n, 1 .. 249
  int32_t lookAhead;    // s, the number of later samples read (n when symmetric)
  uint8_t useDelay;     // the output is shifted by s samples
  uint8_t historyBefore;  // samples before index 0 of the source are valid and read
  uint8_t mirrorEnd;    // beyond the last sample the source is mirrored about it
  uint8_t skipEnd;      // outputs whose window reaches beyond the end are not computed
};

// The acquisition engine places this record at the start of its per-channel records.
static_assert(offsetof(GaussFilterRec, delayFactor) == 499 * 8, "GaussFilterRec layout");
static_assert(offsetof(GaussFilterRec, halfWidth) == 500 * 8, "GaussFilterRec layout");
static_assert(offsetof(GaussFilterRec, lookAhead) == 500 * 8 + 4, "GaussFilterRec layout");
static_assert(offsetof(GaussFilterRec, useDelay) == 500 * 8 + 8, "GaussFilterRec layout");
static_assert(offsetof(GaussFilterRec, skipEnd) == 500 * 8 + 11, "GaussFilterRec layout");

namespace GaussFilter {

constexpr int32_t kMaxHalfWidth = 249;

void InitModule();

// Designs into rec; fc may be raised (written back) when the filter would be too wide.
// Returns the half-width n, or 0 for an illegal delay factor or corner frequency (the record
// is then left as it was).
int32_t Design(GaussFilterRec& rec, double& fc, double delayFactor, bool useDelay);

// Filters count samples of src into dst (dst may be src only when historyBefore is off; the
// filter reads earlier source samples). False, with dst untouched, for null arrays, a record
// without a design, or fewer samples than the half-width.
bool Filter(const GaussFilterRec& rec, const float* src, float* dst, int32_t count);
bool FilterDouble(const GaussFilterRec& rec, const double* src, double* dst, int32_t count);
// Only the outputs first .. end - 1 of Filter (the same values), for a caller that reads the
// smoothing from its start and may stop early. Not for a delayed design (false).
bool FilterPart(const GaussFilterRec& rec, const float* src, float* dst, int32_t count, int32_t first,
                int32_t end);

// The same on the module's own record.
int32_t Setup(double& fc, double delayFactor, bool useDelay);
bool Apply(const float* src, float* dst, int32_t count);
bool ApplyDouble(const double* src, double* dst, int32_t count);
void ResetOptions();
// The module's record, for callers that set its option flags.
GaussFilterRec& ModuleRecord();

}  // namespace GaussFilter
