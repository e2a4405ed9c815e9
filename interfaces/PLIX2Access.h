// The program's driver for the PLIX 2 interface: opens the board library's service,
// chooses the device that belongs to the configured amplifier, keeps the units' calibration,
// maps the program's channel numbers onto the units' sequences, converts samples, starts,
// polls and stops recordings and drives the two control outputs of the test-pulse sound.
//
// Status codes: 0 success, negative codes are this module's (kInternal .. kGaveUp), positive
// ones the board library's. Runs on one thread at a time (the acquisition core, or the
// service modules while no recording runs); no locks of its own.
#pragma once

#include <cstdint>
#include <string>

struct PLIX2ServiceToken;

namespace PLIX2Access {

enum : int32_t {
  kInternal = -14,      // a buffer pointer needed for a channel is missing
  kAllocation = -13,    // the sample cache cannot be allocated
  kFifoOverflow = -12,  // more frames than the FIFO size setting
  kSlotConfig = -11,    // the channels do not fit into the units' sequences
  kOldDriver = -10,     // board library older than 7.8
  kNotFound = -9,
  kNotAvailable = -8,
  kNoDevice = -7,
  kNotOpened = -6,
  kGaveUp = -5,  // several devices and the user gave up choosing
};

constexpr int32_t kListRoom = 20;  // working DA and AD lists
constexpr int32_t kMapRoom = 18;   // slot maps per direction
constexpr double kNominalScale = 0.0003125;

void InitModule();
void Reset();

// Service and device.
bool ServiceOpen();
bool IsOpen();
int32_t OpenService();
int32_t FindDevice(char* name, int32_t high, int32_t start, int32_t match);
int32_t OpenDeviceObject();
int32_t OpenDevice(char* name, int32_t nameHigh, char* text, int32_t textHigh);
int32_t OpenDeviceAt(int32_t start, int32_t match);
int32_t Rescan();
void Close();
void Shutdown();
void SetDeviceName(const char* name, int32_t high);
std::string DeviceName();
bool SameUnit(const char* a, int32_t aHigh, const char* b, int32_t bHigh);
void GetDeviceText(int32_t unit, char* text, int32_t high);
int32_t QueryUnit(int32_t unit, int32_t& driverMajor, int32_t& firmware, int32_t& fpga);
bool CheckVersions(char* text, int32_t high);
void ErrorText(int32_t code, char* text, int32_t high);
int32_t SetFifoSize(int32_t frames);
int32_t GetChannelCounts(int32_t& fifoSize, int32_t& daCount, int32_t& adCount, int32_t& units);
void SetSpecialAdcChannels(int32_t first, int32_t second);
void SetOutputCalibration(int32_t unit, int32_t slot, double scale, double offset);
void SetInputCalibration(int32_t unit, int32_t slot, double scale, double offset);
void GetScales(int32_t& mode, double* daTable, double* adTable);
bool ReconnectNeeded();

// Recording.
int32_t PollStatus(int32_t& available, bool& ended);
int32_t ReadSamples(int32_t frames, int16_t* const* adBuffers, int32_t high);
int32_t AppendOutput(int32_t frames, int16_t* const* daBuffers, int32_t high);
int32_t StopAcquisition();
int32_t ReadClipping(uint16_t& bits);

// The two control outputs of unit 0 that the test-pulse sound drives.
bool HasSoundOutputs();
bool SoundOutputsActive();
int32_t SetSoundOutputs(double pitch, double volume);
int32_t ResetSoundOutputs();

// Channel numbers: DA 0..13 and AD 0..21 over at most two joined units.
void DecodeDaChannel(int32_t channel, int32_t& unit, int32_t& output);
void DecodeAdChannel(int32_t channel, int32_t& unit, int32_t& input);

// One unit's sequence places of a recording.
struct SlotRecord {
  int inputsA[8], inputsB[8], outputsA[8], outputsB[8];
  int daIndexA[8], daIndexB[8], adIndexA[8], adIndexB[8];
  const int16_t* daPointers[kMapRoom];
  int16_t* adPointers[kMapRoom];
  int daCount, adCount, adCountAnalog;
  bool active;
};
struct MapEntry {
  int unit, index;  // -1: empty
};
struct SlotMaps {
  MapEntry da[kMapRoom], ad[kMapRoom];
  int daUsed, adUsed;
};
// Distributes the lists over both units' sequences; false when they do not fit.
bool ConfigureSlots(int32_t daCount, const int16_t* daList, int32_t adCount,
                    const int16_t* adList, SlotRecord units[2], SlotMaps& maps, int32_t& entries);
// The 1-based sequence entry of every list channel and the entries of the sequence; the
// slots of a running recording stay as they are.
bool MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList, int32_t daHigh,
                 const int16_t* adList, int32_t adHigh, int32_t* daEntries, int32_t* adEntries,
                 int32_t& entries);
bool DaOnUnit(int32_t unit, int32_t daCount, const int16_t* daList);

// Starts a recording. pulse: in, the caller allows a whole recording inside the call; out,
// it was done so and the AD buffers hold the converted samples.
int32_t StartAcquisition(int32_t daCount, int32_t adCount, int32_t daFrames, int32_t adFrames,
                         const int16_t* daList, int32_t daHigh, const int16_t* adList,
                         int32_t adHigh, double interval, int16_t* const* daBuffers,
                         int32_t daBuffersHigh, int16_t* const* adBuffers, int32_t adBuffersHigh,
                         bool& pulse, bool externalTrigger, bool daPresent);
int32_t WriteOutputAll(int32_t frames);

// Views for the board layer's checks and the tests.
const SlotRecord& UnitSlots(int32_t unit);
// The working AD list of the running recording (added channels included).
int32_t WorkingAdCount();
int32_t WorkingAdChannel(int32_t i);
const int16_t* SampleCache();
int64_t SampleCacheSize();
int32_t ScaleMode();
int32_t UnitCount();

// Seams for what other modules or the tests provide. Unset: the board library's own answer.
using VersionProc = void (*)(PLIX2ServiceToken* service, int* major, int* minor, char* text,
                             int capacity);
void SetVersionProc(VersionProc proc);
// Whether a unit of the device being opened is ready (the firmware service's check).
using UnitReadyProc = bool (*)(int32_t unit);
void SetUnitReadyProc(UnitReadyProc proc);

}  // namespace PLIX2Access
