#pragma once
// Companion signals derived from a stimulus pattern on the host: the sideband
// pattern that marks pulses, and the sync words of the Aerim40 wireless
// stimulator (booster switched on ahead of every pulse, ground switch).

#include "usblib/OvikUsbExport.h"
#include "usblib/StimulusMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aerim40 {
constexpr int BOOST_BIT = 1;
constexpr int GND_SWITCH_BIT = 2;
constexpr int SYNC_BIT0 = 4;
constexpr int SYNC_BIT1 = 8;
} // namespace aerim40

// A pattern being transformed; every list has one item per entry.
struct PulvarSeq {
    std::vector<int> amplitudes;
    std::vector<int> sync;
    std::vector<uint64_t> durations;
    size_t size() const { return amplitudes.size(); }
    void Push(int a, int s, uint64_t d)
    {
        amplitudes.push_back(a);
        sync.push_back(s);
        durations.push_back(d);
    }
    PulvarPattern View() const
    {
        return {amplitudes.data(), sync.data(), durations.data(), static_cast<int>(amplitudes.size())};
    }
};

PulvarSeq PulvarSeqOf(const int* amplitudes, const int* sync, const uint64_t* durations, int count);

// The arguments of the wireless stimulator's encoders.
struct PulvarAerimArgs {
    void* device;
    PulvarPattern pattern;
    PULVAR_DestinationEnum destination;
    uint32_t dacBits;
    int range;
    int resolution;
    uint32_t timeResolutionNs;
    uint32_t boostPreTimeNs;
    uint32_t trailer;
};

void PulvarSetSyncBit(const int* amplitudes, int* sync, const uint64_t* durations, int count, int bit);
void PulvarSetSyncBitByAmplitude(const int* amplitudes, int* sync, const uint64_t* durations, int count, int bit);
uint32_t PulvarInsertAlwaysBoost(const PulvarSeq& in, PulvarSeq& out, uint32_t boostPreTimeNs, uint32_t* trailer);
uint32_t PulvarApplyBoostTiming(const PulvarSeq& in, PulvarSeq& out, uint32_t boostPreTimeNs, uint32_t* trailer);
uint32_t PulvarUnrollLastIteration(const PulvarSeq& in, PulvarSeq& out);

uint32_t PulvarAerim40PrepareDataNoBoost(const PulvarAerimArgs& a, unsigned char** data, int* size);
uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitch(const PulvarAerimArgs& a, unsigned char** data,
                                                                int* size);
uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync(const PulvarAerimArgs& a, unsigned char** data,
                                                                    int* size);
uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitch(const PulvarAerimArgs& a,
                                                                      unsigned char** data, int* size);
uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync(const PulvarAerimArgs& a,
                                                                          unsigned char** data, int* size);

extern "C" {
// The four boost encoders with their arguments spelled out, as the library exports them.
OVIKUSB_API uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitch(
    void* h, const int* amplitudes, const int* sync, const uint64_t* durations, int count,
    PULVAR_DestinationEnum destination, uint32_t dacBits, int range, int resolution, uint32_t timeResolutionNs,
    uint32_t boostPreTimeNs, uint32_t trailer, unsigned char** data, int* size);
OVIKUSB_API uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync(
    void* h, const int* amplitudes, const int* sync, const uint64_t* durations, int count,
    PULVAR_DestinationEnum destination, uint32_t dacBits, int range, int resolution, uint32_t timeResolutionNs,
    uint32_t boostPreTimeNs, uint32_t trailer, unsigned char** data, int* size);
OVIKUSB_API uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitch(
    void* h, const int* amplitudes, const int* sync, const uint64_t* durations, int count,
    PULVAR_DestinationEnum destination, uint32_t dacBits, int range, int resolution, uint32_t timeResolutionNs,
    uint32_t boostPreTimeNs, uint32_t trailer, unsigned char** data, int* size);
OVIKUSB_API uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync(
    void* h, const int* amplitudes, const int* sync, const uint64_t* durations, int count,
    PULVAR_DestinationEnum destination, uint32_t dacBits, int range, int resolution, uint32_t timeResolutionNs,
    uint32_t boostPreTimeNs, uint32_t trailer, unsigned char** data, int* size);
OVIKUSB_API void PulvarCreateSideband(void* device, const int* amplitudes, const int* sync,
                                      const uint64_t* durations, int count, int** outValues, uint64_t** outDurations,
                                      int* outCount, uint32_t holdA, uint32_t holdB, uint32_t holdC);
OVIKUSB_API void PulvarFreeSideband(int** values, uint64_t** durations);
} // extern "C"
