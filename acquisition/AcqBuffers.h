#pragma once
// The memory a series is acquired into: one block of 16-bit AD sample buffers (one per AD
// channel of the running sequence) and one block of float trace buffers (one per trace the
// sweep makes, traces first, then leak traces). Both blocks are laid out per series, only
// grow and are reused from series to series. Core thread only.
#include <cstdint>

typedef void* TreeNode;

namespace AcqBuffers {

constexpr int kAdSlots = 22;
constexpr int kTraceSlots = 32;
constexpr int kTableSize = kAdSlots + kTraceSlots;   // 54
constexpr int kTraceOverhead = 64;                   // bytes per trace slot beyond its floats
constexpr int kTraceDataOffset = 16;                 // the floats begin this far into a slot

void InitModule();

// Lays both blocks out for the sequence (counts of CountAdcSamples and CountTracePoints).
bool Setup(TreeNode seq);
// Equal parts: t traces of p points, a AD channels of s samples.
bool SetupContinuous(int32_t traceCount, int32_t adCount, int32_t pointsPerTrace, int32_t samplesPerAd);

int16_t* AdcBuffer(int slot);        // slot 0..21, else null
float* TraceData(int trace);         // trace 1..32, else null
int32_t TraceBytes(int trace);       // points x 4 for trace 1..32, else 0
int32_t TracePoints(int trace);      // capacity in points for trace 1..32, else 0
int32_t AdcSamples(int slot);        // capacity in samples for slot 0..21, else 0
void* const* BufferTable();          // 22 AD pointers, then 32 trace slot pointers
int16_t* const* AdcTable();          // the 22 AD pointers
int32_t AdcChannelCount();
int32_t TraceCount();
int64_t AdcBlockBytes();
int64_t TraceBlockBytes();

// Per counted channel the sample count (AD) or per trace the point count; n the entries
// (which may exceed the slot count: the caller refuses that); the result is their sum.
int64_t CountAdcSamples(TreeNode seq, int32_t* counts, int32_t capacity, int32_t& n);
int64_t CountTracePoints(TreeNode seq, int32_t* counts, int32_t capacity, int32_t& n);

int64_t MinAdcBytes();
int64_t MinTraceBytes();

void Reset();     // forgets the layout without freeing
void Release();   // frees both blocks

} // namespace AcqBuffers
