#pragma once
// Stimulus patterns (amplitude, duration and optional sync lists with loop
// markers) turned into the memory words of the connected stimulus generator,
// and the transfer of those words into the device.

#include "usblib/OvikUsbExport.h"
#include "usblib/Pulvar50xApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PulvarMemoryLayout { Words16, Words32, Words32Loops, Aerim40Entries };
enum class PulvarSendPath { Register, TimeSlot, Ep0Chunked, Ep0Single, Bulk };

// Product ids of the stimulus generators, by how their memory is laid out and
// written (the Pulvar50x series sits at 0x1100 + row of the device table).
namespace pulvarproducts {
constexpr uint16_t kPlix3 = 0xB101;           // Words32, unit 1, register addresses asked
constexpr uint16_t kUnit20AskedFirst = 0x1100; // six products: Words32, unit 20 us, addresses asked
constexpr uint16_t kUnit20ComputedFirst = 0x1106; // three products: addresses computed
constexpr uint16_t kCompactLoops = 0x1109;    // Words32Loops
constexpr uint16_t kAerim40 = 0x110A;         // the wireless system's stimulator
constexpr uint16_t kEp0Always = 0x110B;       // endpoint-0 single request, any size
constexpr uint16_t kEp0Small = 0x110C;        // endpoint-0 single request up to 64 bytes
constexpr uint16_t kEp0ChunkedFirst = 0x1110; // block of 16 (holds the unit-1000 product)
constexpr uint16_t kUnit1000 = 0x1110;        // Words32, unit 1000 us
constexpr uint16_t kEp0SmallBlockFirst = 0x1120; // block of 16, release bit 15 set, up to 64 bytes
constexpr uint16_t kOlderBelow = 0x1104;      // first product that keeps its configuration in download mode
} // namespace pulvarproducts

// Longest unrolled pattern (flat copy or Words16 words) the encoder builds.
constexpr size_t kPulvarMaxUnrolled = size_t(1) << 24;
// Deepest loop nesting the unrolling encoders accept.
constexpr int kPulvarMaxLoopDepth = 100;

namespace pulvarstatus {
constexpr uint32_t kNullBoostMissing = 0xA0230001;
constexpr uint32_t kLoopOverflow = 0xA0230002;
constexpr uint32_t kLoopUnderrun = 0xA0230003;
constexpr uint32_t kLoopCount = 0xA0230004;
constexpr uint32_t kDestination = 0xA0230005;
constexpr uint32_t kMemoryExceeded = 0xA0230006;
constexpr uint32_t kOutOfRange = 0xA010000D;
constexpr uint32_t kCombination = 0xA010000E;
} // namespace pulvarstatus

// Layout of the open device (and its time unit in duration units; 20 for Words16, 10 for Words32Loops).
PulvarMemoryLayout PulvarLayoutOf(void* h, uint32_t* unit);
PulvarSendPath PulvarSendPathOf(void* h, uint32_t size);
bool PulvarIsOlderProduct(void* h);

// Conversion of one amplitude into a memory code.
struct PulvarCodeParams {
    PULVAR_DestinationEnum destination = 0;
    uint32_t dacBits = 15;
    int range = 0;
    int resolution = 1;
};

// A pattern as three parallel lists (sync may be null).
struct PulvarPattern {
    const int* amplitudes;
    const int* sync;
    const uint64_t* durations;
    int count;
};

struct PulvarFlat {
    std::vector<int> amplitudes;
    std::vector<int> sync;
    std::vector<uint64_t> durations;
};

// The encoders (device-free); each appends to `words` and returns a status.
uint32_t PulvarExpandPattern(const PulvarPattern& p, const PulvarCodeParams* code, std::vector<uint16_t>* words,
                             PulvarFlat* flat);
uint32_t PulvarEncodeWords32(const PulvarPattern& p, const PulvarCodeParams& code, uint32_t unit,
                             std::vector<uint32_t>& words);
uint32_t PulvarEncodeCompactLoops(const PulvarPattern& p, const PulvarCodeParams& code, std::vector<uint32_t>& words);
uint32_t PulvarEncodeAerim40(const PulvarPattern& p, PULVAR_DestinationEnum destination, int resolution,
                             uint32_t timeResolutionNs, uint32_t trailer, std::vector<uint32_t>& words);
uint16_t PulvarWords16Code(int amplitude, const PulvarCodeParams& code, uint32_t* status);
uint64_t PulvarDecodeTimeWord(uint16_t word);
int PulvarDecodeSignMagnitude(uint16_t word, uint32_t dacBits, int resolution);

// Hands a vector's contents to the caller as an array it frees with PulvarFreePreparedData.
template <typename T>
T* PulvarRelease(const std::vector<T>& v);

extern "C" {
OVIKUSB_API uint32_t PulvarPrepareData(void* h, int channel, const int* amplitudes, const int* syncValues,
                                       const uint64_t* durations, int count, PULVAR_DestinationEnum destination,
                                       uint32_t trailer, unsigned char** data, int* size, int** flatAmplitudes,
                                       int** flatSync, uint64_t** flatDurations, int* flatCount);
OVIKUSB_API uint32_t PulvarSendPreparedData(void* h, int channel, const unsigned char* data, int size,
                                            PULVAR_DestinationEnum destination, bool clearFirst);
OVIKUSB_API uint32_t PulvarAppendPreparedData(void* h, int channel, const unsigned char* data, int size,
                                              PULVAR_DestinationEnum destination);
OVIKUSB_API uint32_t PulvarClearAndSendPreparedData(void* h, int channel, const unsigned char* data, int size,
                                                    PULVAR_DestinationEnum destination);
OVIKUSB_API void PulvarFreePreparedData(unsigned char** data, int** amplitudes, int** sync, uint64_t** durations);
OVIKUSB_API uint32_t PulvarSendRawWords(void* h, int channel, const uint16_t* words, const uint64_t* durations,
                                        int count, PULVAR_DestinationEnum destination);
OVIKUSB_API uint32_t PULVAR50x_Aerim40PULVARPrepareDataSync(void* h, const int* amplitudes, const int* sync,
                                                           const uint64_t* durations, int count,
                                                           PULVAR_DestinationEnum destination, uint32_t dacBits,
                                                           int range, int resolution, uint32_t timeResolutionNs,
                                                           uint32_t trailer, unsigned char** data, int* size);
} // extern "C"
