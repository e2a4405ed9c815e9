// The chirp measurement the self-test steps share: the module's two chirp buffers and its
// 16-bit work buffer, one averaged acquisition with its analysis into a gain and phase
// spectrum, and the finders whose outputs are not a number when they find nothing. Core
// thread only, inside a service command.
#pragma once

#include <cstdint>

namespace Korv4SelfTest {
namespace ChirpStep {

// The small buffer serves periods of up to 256 points, the large one up to 1024 (4 n floats
// each, high bound 4 n); the work buffer holds 4096 samples.
constexpr int32_t kSmallHigh = 1024;
constexpr int32_t kLargeHigh = 4096;
float* Small();
float* Large();

// A chirp template of n points into the buffer.
void Template(int32_t n, float* buffer, int32_t high);

// One measurement into the buffer: the chirp of n points played periods + 1 times on da at
// volts and interval dt, the last periods averaged from ad (test DAC hold at hold, measure
// switch at measure), negated when invert, then its spectrum with phases about phaseRef. An
// acquisition that played nothing leaves a spectrum that is not a number, so that every value
// read from it fails its row; one that saturated is analysed, as its average was kept.
void Measure(int32_t da, int32_t ad, double volts, double dt, int32_t n, int32_t periods,
             float* buffer, int32_t high, bool hold, bool measure, bool invert,
             double phaseRef);

// The finders over a measured buffer of n points at interval dt. Each gives not a number when
// it finds nothing, so a failed fit fails its row and never passes with an earlier value. A
// corner or -3 dB search that runs past the spectrum's last bin gives that bin's frequency (and
// the gain ratio there as Q): the point lies at or above it.
void CornerAndQ(double dt, int32_t n, const float* buffer, double seekPhase, double start,
                double& fo, double& q);
double Minus3dB(double dt, int32_t n, const float* buffer, double start);
double GainAt(double dt, int32_t n, const float* buffer, double frequency);

}  // namespace ChirpStep
}  // namespace Korv4SelfTest
