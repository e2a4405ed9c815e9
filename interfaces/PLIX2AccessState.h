// The state that the two halves of the PLIX 2 driver binding share: the device half
// (PLIX2Access.cpp) and the channel mapping and recording start (PLIX2Channels.cpp).
#pragma once

#include <cstdint>

#include "interfaces/PLIX2Access.h"

class PLIX2DeviceHandle;

namespace PLIX2Access {
namespace detail {

struct Unit {
  char text[80];
  double dacScale[5], dacOffset[5];
  double adcScale[9], adcOffset[9];
  int fifoInput, fifoOutput;  // samples
  int available, outputFree, error;
  uint16_t clipping;
  bool ended;
};

struct State {
  PLIX2ServiceToken* service;
  PLIX2DeviceHandle* device;
  int deviceNumber;
  char wanted[80], lastSeen[80];
  int major, minor;
  int units;
  int fifoSize;
  int fifoInputMax, fifoOutputMax;  // frames (FIFO samples / 8)
  int daCount, adCount;
  int special[2];
  int acquisition;  // 0 none, 1 started, 2 polled, 3 stopped
  int readable;
  bool versionText, reconnect, masterMissing, slaveMissing, soundActive;
  int scaleMode;
  int delayMode, delay;
  // Control voltages asked for while a continuous recording's transfer thread owns the
  // device: written when the recording stops.
  bool soundPending;
  double pendingPitch, pendingLevel;

  Unit unit[2];
  SlotRecord slots[2];
  SlotMaps maps;
  int entries;
  // Working lists.
  int16_t daList[kListRoom];
  int16_t adList[kListRoom];
  int adBufferIndex[kListRoom];  // -1: the sample cache
  int16_t* adPointers[kListRoom];
  const int16_t* daConverted[kListRoom];
  int16_t* const* callerAd;  // the caller's AD buffers of the running start
};

State& S();
// 0 passes; any other code is a failure, and 18 marks the device for reopening.
int32_t Failed(int32_t code);
// The sample cache sized for frames of daCount channels plus one block of inputs.
int32_t EnsureCache(int32_t daCount, int64_t frames);
int16_t* Cache();
int64_t CacheFrames();  // the frames of one block
void FreeCache();
void ResetUnitTables(bool clearTexts);
// Converts frames of every working DA channel into the cache (digital ones and missing
// sources are used as they are).
void ConvertDaData(int32_t frames, int16_t* const* daBuffers, int32_t high);
// Converts frames of every working AD entry in place.
void ConvertAdData(int32_t frames, int16_t* const* pointers);

}  // namespace detail
}  // namespace PLIX2Access
