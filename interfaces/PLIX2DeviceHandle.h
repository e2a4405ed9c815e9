// An open PLIX 2 device: its units' identity and calibration, the control outputs, and
// acquisitions. A pulse recording is one command write and one read; a continuous recording
// runs a transfer thread that every 80 ms feeds each unit's output FIFO from an output
// ring and empties its input FIFO into an input ring, while the caller fills and drains the
// rings (UnitStatus, then WriteOutput and ReadInput). Samples are signed 16-bit, frames
// interleaved in sequence order.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "interfaces/PLIX2Registers.h"

namespace platform {
struct Thread;
}
struct PLIX2Session;

// The head of a unit's rings in the shared sample block. The transfer thread moves only
// outputRead and inputWrite, the caller only outputWrite and inputRead.
struct PLIX2RingHeader {
  std::atomic<uint8_t> outputUnderflow;
  std::atomic<uint8_t> inputOverflow;
  uint8_t spare[2];
  std::atomic<int32_t> error;  // status of the last failed transfer (15 after an input overflow)
  int32_t outputChannels;
  int32_t outputFrameBytes;
  int32_t outputCapacity;  // frames, a multiple of 4
  std::atomic<int32_t> outputRead;
  std::atomic<int32_t> outputWrite;
  int32_t inputChannels;
  int32_t inputFrameBytes;
  int32_t inputCapacity;  // frames, a multiple of 4
  int32_t inputReserve;   // frames kept free ahead of the caller's read position
  std::atomic<int32_t> inputWrite;
  std::atomic<int32_t> inputRead;
  // input ring offset and samples, 256, command area offset, 512, output ring offset and samples
  int32_t layout[7];
  uint8_t channelRecords[32][8];
};
static_assert(sizeof(PLIX2RingHeader) == 336, "ring header size");
static_assert(offsetof(PLIX2RingHeader, error) == 4, "ring header error");
static_assert(offsetof(PLIX2RingHeader, inputRead) == 48, "ring header input read");
static_assert(offsetof(PLIX2RingHeader, channelRecords) == 80, "ring header channel records");

class PLIX2DeviceHandle {
 public:
  // Thread states.
  enum { kNoThread = 0, kArmed = 1, kRunning = 2, kStopRequested = 3 };

  void UnitCount(int* count) const;
  int UnitInfo(int unit, char* serial, int capacity, int* fifoInput, int* fifoOutput);
  int Clipping(int unit, int* bits);
  int SetControlVoltage(int unit, int output, double volts);
  int AdcCalibration(int unit, int input, double* scale, double* offset);
  int DacCalibration(int unit, int output, double* scale, double* offset);

  int SetupUnit(int unit, int entries, const int inputsA[8], const int inputsB[8],
                const int outputsA[8], const int outputsB[8], int interval, int trigger);
  int Arm();
  int Start();
  // Ends the transfer thread and stops every unit. 4 when the thread did not end within
  // its bounded wait: the rings and the thread are kept, and Stop may be called again.
  int Stop();
  int UnitStatus(int unit, uint8_t clearMask, int* error, uint8_t* clippingBits,
                 int* inputFrames, int* outputFree);
  // One buffer per channel in sequence order; a null buffer skips its channel.
  int ReadInput(int unit, int frames, int16_t* const buffers[]);
  int WriteOutput(int unit, int frames, const int16_t* const buffers[]);
  int RunPulse(int unit, int entries, const int inputsA[8], const int inputsB[8],
               const int outputsA[8], const int outputsB[8], int interval, int writeFrames,
               const int16_t* const outputBuffers[], int readFrames,
               int16_t* const inputBuffers[]);

  // Null once the session is gone (closed, or freed by a scan).
  const PLIX2RingHeader* RingHeader(int unit) const;
  int ThreadState() const { return state_.load(); }

 private:
  friend int PLIX2Service_OpenDevice(struct PLIX2ServiceToken*, int, int, PLIX2DeviceHandle**);
  friend int PLIX2Service_CloseDevice(PLIX2DeviceHandle*);
  PLIX2DeviceHandle() = default;
  ~PLIX2DeviceHandle();
  PLIX2DeviceHandle(const PLIX2DeviceHandle&) = delete;
  PLIX2DeviceHandle& operator=(const PLIX2DeviceHandle&) = delete;

  PLIX2Session* Session() const;
  int UnitCall(int unit, PLIX2Session** session, bool busyChecked);
  bool Busy() const { return state_.load() != kNoThread; }
  static void ThreadMain(void* self);
  void TransferAll();

  int frames_ = 0;
  int device_ = -1;
  int unitCount_ = 0;
  uint64_t sessionId_ = 0;
  platform::Thread* thread_ = nullptr;
  std::mutex mutex_;
  std::atomic<int> state_{kNoThread};
};
