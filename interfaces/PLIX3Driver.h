// The program's PLIX 3 driver over the USB device library: one driver object, created on
// first use, that owns the library's PLIX 3 device, and the thirteen entries the board layer
// reaches through its table when the board kind is 4. The interface is used in stimulate-and-
// sample runs only: the stimulus of every output is run-length coded into the stimulus memory,
// stimulus and acquisition start together for a fixed number of frames, and the samples are
// drained from the library's channel blocks. Library failures never leave an entry: they are
// logged and reported as a non-zero status or false. Core thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CPLIX3Device;
class CPLIX3DataQueue;

namespace PLIX3 {

// Statuses of the entries beyond the library's own (which are passed on as they are).
constexpr int32_t kNotConnected = -6;
constexpr int32_t kTimedOut = -30;
constexpr int32_t kLibraryFailure = -31;
// A read asked for more frames than the interface delivered.
constexpr int32_t kFramesMissing = -32;

// Device channel numbers that stand for no channel.
constexpr int16_t kNoOutput = 11;
constexpr int16_t kNoInput = 21;

// The board layer's DA and AD numbers as device stimulus channels and channel blocks.
int16_t MapOutput(int32_t da);
int16_t MapInput(int32_t ad);

// Run-length segments of n samples: amplitudes and durations in samples.
struct Segments {
  std::vector<int32_t> amplitudes;
  std::vector<uint64_t> durations;
};
void EncodeSegments(int32_t n, const int16_t* samples, Segments& out);

// The sample interval code of the device, in whole microseconds (nearest, at least 1).
uint32_t IntervalCode(double seconds);

// The text of an entry's non-zero status (the library's text for its own codes).
std::string StatusText(int32_t status);

// Where the driver's log lines go (the debug log by default); any thread may log.
using LogSink = void (*)(const char* line);
void SetLogSink(LogSink sink);

// The driver object's device (it exists for the whole program run).
CPLIX3Device& Device();
// The driver's frame queue, built with it; nothing in the program starts it.
CPLIX3DataQueue& FrameQueue();
bool Connected();
// Why the interface is not connected: 0 while it is, kNotConnected when the last open listed
// none, else the status of the library's refusal (its text says what the user can do about it).
int32_t ConnectStatus();

}  // namespace PLIX3

// The thirteen entries in slot order.
bool PLIX3_Open(int32_t ignored);
void PLIX3_WriteAmplifierWord(uint16_t word);
void PLIX3_WriteDigitalOut(uint16_t word);
uint16_t PLIX3_ReadDigitalIn(int32_t ignored);
int32_t PLIX3_ReadClippingWord(uint16_t& word);
// a outputs, b inputs, c stimulus points per output, d frames; lists in board-layer numbers.
int32_t PLIX3_ImmediateSampling(int32_t a, int32_t b, int32_t c, int32_t d, const int16_t* outputs,
                                const int16_t* inputs, double interval, const int16_t* const* stimuli,
                                int16_t* const* responses, const bool* wait, bool, bool);
bool PLIX3_ReadAmplifierEEPROM(uint32_t address, uint8_t* buffer, int32_t length, int32_t selectA,
                               int32_t selectB);
bool PLIX3_WriteAmplifierEEPROM(uint32_t address, uint8_t* buffer, int32_t length, int32_t selectA,
                                int32_t selectB);
int32_t PLIX3_AvailableFrames(uint32_t& frames, bool& stop);
int32_t PLIX3_ReadFrames(int32_t frames, int16_t* const* buffers);
int32_t PLIX3_AppendToFIFO(int32_t ignored);
int32_t PLIX3_StopAcquisition(int32_t ignored);
int32_t PLIX3_Close(int32_t ignored);

namespace PLIX3 {

// The board layer's table of the entries, statically filled in slot order.
struct Table {
  bool (*open)(int32_t);
  void (*writeAmplifierWord)(uint16_t);
  void (*writeDigitalOut)(uint16_t);
  uint16_t (*readDigitalIn)(int32_t);
  int32_t (*readClippingWord)(uint16_t&);
  int32_t (*immediateSampling)(int32_t, int32_t, int32_t, int32_t, const int16_t*, const int16_t*,
                               double, const int16_t* const*, int16_t* const*, const bool*, bool,
                               bool);
  bool (*readAmplifierEEPROM)(uint32_t, uint8_t*, int32_t, int32_t, int32_t);
  bool (*writeAmplifierEEPROM)(uint32_t, uint8_t*, int32_t, int32_t, int32_t);
  int32_t (*availableFrames)(uint32_t&, bool&);
  int32_t (*readFrames)(int32_t, int16_t* const*);
  int32_t (*appendToFIFO)(int32_t);
  int32_t (*stopAcquisition)(int32_t);
  int32_t (*close)(int32_t);
};
const Table& Entries();

}  // namespace PLIX3
