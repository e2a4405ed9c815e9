#include "interfaces/PLIX3Driver.h"

#include "interfaces/PLIX3DataQueue.h"

#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/Plix3Device.h"
#include "usblib/StimulusFunction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>

namespace PLIX3 {

namespace {

constexpr uint32_t kQueueFrames = 5000000;
constexpr uint32_t kThreshold = 1000;
constexpr int kStream = 0;
// Waiting runs: the poll period, and the margin beyond the run's own length.
constexpr int kPollMs = 50;
constexpr double kWaitMarginSeconds = 2.0;
// A run stopped while it still streamed leaves frames in transfer; the blocks count as settled
// once they stayed empty this long (and at the most after kSettleLimitMs).
constexpr int kSettleQuietMs = 20;
constexpr int kSettleLimitMs = 500;

void DebugLine(const char* line) { std::fprintf(stderr, "%s\n", line); }

LogSink gLog = &DebugLine;

void Log(const std::string& line) { gLog(line.c_str()); }

void OnQueueData(void*, const PLIX_Frame&) { Log("PLIX3 CallBack QueueDataHandler: new frame"); }

void OnQueueSize(void*, int entries) {
  Log("PLIX3 CallBack QueueSizeHandler: numEntries: " + std::to_string(entries));
}

// The driver object: created on first use, never destroyed (library threads may still call
// its handler while the program ends).
struct Driver {
  std::unique_ptr<COvikUsbList> list;
  CPLIX3Device device;
  uint32_t analogInputs = 0;
  unsigned analog = 0, digital = 0, checksum = 0, timestamp = 0, inBlock = 0;
  int32_t frameHandle = -1;
  std::vector<int16_t> wanted;  // device block numbers of the last run's inputs
  std::vector<int16_t> downloaded;  // device outputs of the last run's stimulus
  uint32_t pending = 0;  // frames of the polled run under way not read yet
  // Why the last open left the interface unconnected (0: it connected).
  int32_t connectStatus = kNotConnected;
  bool settle = false;   // that run was stopped before it had delivered them all
  // Built with the driver and left idle: the runs read the channel blocks themselves.
  CPLIX3DataQueue queue{this, &OnQueueData, &OnQueueSize};

  bool Connect();
  void StartStreaming();
  int32_t ImmediateSampling(int32_t a, int32_t b, int32_t c, int32_t d, const int16_t* outputs,
                            const int16_t* inputs, double interval, const int16_t* const* stimuli,
                            int16_t* const* responses, bool wait);
  void UploadStimulus(int32_t a, int32_t c, const std::vector<int16_t>& outputs,
                      const int16_t* const* stimuli);
  int32_t ReadFrames(uint32_t frames, int16_t* const* buffers);
  void Drain();
  void ClearStimulus();
  bool Eeprom(bool write, uint32_t address, uint8_t* buffer, int32_t length, int32_t a, int32_t b);
};

Driver& Instance() {
  static Driver* driver = new Driver;
  return *driver;
}

void OnLibraryMessage(void*, const char* text, int code) {
  Log(std::string("PLIX3 CallBack ErrorHandler: Text: ") + (text ? text : "") + " " +
      std::to_string(code));
}

int32_t StatusOf(const CUsbException& e) {
  return e.GetStatus() != 0 ? int32_t(e.GetStatus()) : kLibraryFailure;
}

// A library call that failed inside an entry: its text is logged, the entry reports it.
int32_t Failed(const char* where, const CUsbException& e) {
  Log(std::string(where) + ": " + COvikUsb::GetErrorText(uint32_t(e.GetStatus())) + " " +
      e.GetExceptionMessage());
  return StatusOf(e);
}

template <typename F>
int32_t Guard(const char* where, F f) {
  try {
    return f();
  } catch (const CUsbException& e) {
    return Failed(where, e);
  } catch (...) {
    Log(std::string(where) + ": unexpected failure");
    return kLibraryFailure;
  }
}

bool Driver::Connect() {
  list.reset(new COvikUsbList(8000, nullptr, nullptr, this));
  bool connected = false;
  // No interface listed: not connected; one listed that refused: the library's reason (a
  // device the system may not open says which rule to install).
  connectStatus = kNotConnected;
  for (unsigned i = 0; i < list->GetNumberOfDevices() && !connected; ++i) {
    const COvikUsbListEntry entry = list->GetUsbListEntry(i);
    Log("DeviceName: " + entry.DeviceName);
    Log("Serial Number: " + entry.SerialNumber);
    if (entry.Id.ProductId != 0xB101) continue;
    const uint32_t st = device.Connect(entry);
    if (st == 0) {
      connected = true;
    } else {
      connectStatus = int32_t(st);
      Log("PLIX3Device not connected: " + COvikUsb::GetErrorText(st));
    }
  }
  if (!connected) return false;
  connectStatus = 0;
  Log("PLIX3Device connected");
  const int32_t offsets[5][2] = {{5, -11776}, {6, 0}, {7, -2816}, {8, 1024}, {9, -2560}};
  for (const auto& o : offsets) device.SetADCOffset(o[0], uint32_t(o[1]));
  device.SendStopDacq(1);
  analogInputs = 0;
  if (CHWInfo* info = device.HWInfo()) {
    unsigned n = 0;
    info->GetNumberOfAnalogChannels(n);
    analogInputs = n;
  }
  device.SetDataMode(DataModeEnum(8), kStream);
  device.SetNumberOfChannels(analogInputs, kStream);
  device.EnableDigitalIn(DigitalDatastreamEnableEnum(3), 0);
  device.EnableChecksum(true, kStream);
  device.GetChannelLayout(analog, digital, checksum, timestamp, inBlock, kStream);
  frameHandle = int32_t(analogInputs) - 1;
  device.SetSampleInterval(1);
  StartStreaming();
  return true;
}

void Driver::StartStreaming() {
  device.Init(nullptr, nullptr, &OnLibraryMessage, this);
  std::deque<bool> selection(inBlock, false);
  for (unsigned k = 0; k < inBlock && k < analogInputs; ++k) selection[k] = true;
  device.SetSelectedChannels(selection, kQueueFrames, kThreshold, SampleSize(258), int(inBlock));
  device.ChannelBlock_SetCheckChecksum(checksum, timestamp);
  device.StartLoop(-1, -1, -1, -1, 0);
}

// What an earlier run left in the blocks is read away by the consumer: the library's read
// loop keeps filling them, so they are never reset under it.
void Driver::Drain() {
  auto drainOnce = [this] {
    bool any = false;
    for (int32_t h = 0; h < int32_t(analogInputs); ++h) {
      const unsigned n = device.ChannelBlock_AvailFrames(h);
      unsigned read = 0;
      if (n) {
        device.ChannelBlock_ReadFramesI16(h, nullptr, n, read);
        any = true;
      }
    }
    return any;
  };
  drainOnce();
  if (!settle) return;
  settle = false;
  // The frames a stopped run had already sent are still arriving: taken now, they would be
  // read as the next run's first samples.
  using Clock = std::chrono::steady_clock;
  const auto limit = Clock::now() + std::chrono::milliseconds(kSettleLimitMs);
  auto quiet = Clock::now();
  while (Clock::now() < limit && Clock::now() - quiet < std::chrono::milliseconds(kSettleQuietMs)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (drainOnce()) quiet = Clock::now();
  }
}

void Driver::UploadStimulus(int32_t a, int32_t c, const std::vector<int16_t>& outputs,
                            const int16_t* const* stimuli) {
  downloaded.clear();
  if (c <= 0) return;
  CStimulusFunction& f = *device.StimulusFunction();
  const int channels = f.GetNumberOfAnalogChannels();
  std::vector<int16_t> handled;
  Segments s;
  for (int32_t k = 0; k < a; ++k) {
    const int16_t ch = outputs[size_t(k)];
    if (std::find(handled.begin(), handled.end(), ch) != handled.end()) continue;
    handled.push_back(ch);
    if (ch >= channels || !stimuli || !stimuli[k]) continue;
    EncodeSegments(c, stimuli[k], s);
    f.PrepareAndSendData(unsigned(ch), s.amplitudes.data(), s.durations.data(),
                         int(s.amplitudes.size()), 5);
    downloaded.push_back(ch);
  }
  // Only the outputs written now are started: an output this run leaves alone must not play
  // what an earlier run (one that failed before its clearing) left in its memory.
  unsigned map = 0;
  for (int16_t ch : downloaded) map |= 1u << unsigned(ch);
  unsigned sync = 1, third = 1;
  f.SetupTrigger(0, 1, &map, &sync, &third);
}

// Each wanted input receives the frames its block delivered. A block that delivers fewer
// frames than asked (the interface stopped streaming, or was unplugged, in the middle of a
// run) leaves zeros past what came and the read reports it: the caller must not take samples
// that never arrived for data. An input listed twice receives the same frames as the first.
int32_t Driver::ReadFrames(uint32_t frames, int16_t* const* buffers) {
  bool missing = false;
  unsigned delivered = 0;
  for (int32_t h = 0; h < int32_t(inBlock); ++h) {
    int16_t* first = nullptr;
    bool named = false;
    unsigned read = 0;
    for (size_t j = 0; j < wanted.size(); ++j) {
      if (wanted[j] != h) continue;
      int16_t* dst = buffers ? buffers[j] : nullptr;
      if (!named) {
        named = true;
        first = dst;
        device.ChannelBlock_ReadFramesI16(h, dst, frames, read);
        if (h < int32_t(analogInputs)) delivered = std::max(delivered, read);
        if (h < int32_t(analogInputs) && read < frames) missing = true;
        if (dst && h < int32_t(analogInputs)) std::fill(dst + read, dst + frames, int16_t(0));
      } else if (dst && first && h < int32_t(analogInputs)) {
        std::copy(first, first + frames, dst);
      }
    }
    if (!named && h < int32_t(analogInputs)) {
      device.ChannelBlock_ReadFramesI16(h, nullptr, frames, read);
      delivered = std::max(delivered, read);
    }
  }
  pending -= std::min(pending, uint32_t(delivered));
  return missing ? kFramesMissing : 0;
}

void Driver::ClearStimulus() {
  CStimulusFunction& f = *device.StimulusFunction();
  const int channels = f.GetNumberOfAnalogChannels();
  for (int ch = 0; ch < channels; ++ch) f.ClearChannelData(unsigned(ch));
  downloaded.clear();
}

int32_t Driver::ImmediateSampling(int32_t a, int32_t b, int32_t c, int32_t d,
                                  const int16_t* outputs, const int16_t* inputs, double interval,
                                  const int16_t* const* stimuli, int16_t* const* responses,
                                  bool wait) {
  const uint32_t code = IntervalCode(interval);
  std::vector<int16_t> out(size_t(std::max(a, 0))), in(size_t(std::max(b, 0)));
  for (size_t k = 0; k < out.size(); ++k) out[k] = MapOutput(outputs ? outputs[k] : -1);
  for (size_t k = 0; k < in.size(); ++k) in[k] = MapInput(inputs ? inputs[k] : -1);
  if (code != device.GetSampleInterval()) device.SetSampleInterval(code);
  UploadStimulus(a, c, out, stimuli);
  device.SetTriggerPeriod(unsigned(std::max(d, 0)), 0);
  device.SetTriggerMaskValue(b != 0, b != 0, 0);
  wanted = in;
  Drain();
  pending = b > 0 && !wait ? uint32_t(std::max(d, 0)) : 0;
  // A start the interface refused would otherwise be waited for until the time-out.
  if (const uint32_t st = device.SendStartPulvarAndDacq(1, b != 0)) return int32_t(st);
  if (!wait) return 0;
  int32_t status = 0;
  if (b > 0) {
    const double seconds = double(d) * code * 1e-6 + kWaitMarginSeconds;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::duration<double>(seconds);
    const int pollMs = int(std::clamp(double(d) * code * 1e-3 / 4, 1.0, double(kPollMs)));
    unsigned n = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
      n = device.ChannelBlock_AvailFrames(frameHandle);
      if (n >= unsigned(d) || std::chrono::steady_clock::now() > limit) break;
    }
    const uint32_t got = std::min(n, unsigned(d));
    if (n < unsigned(d)) {
      settle = true;
      Log("timeout in ImmediateSampling " + std::to_string(n));
      Log("PLIX3_ImmediateSampling FAILED");
      status = kTimedOut;
    }
    const int32_t read = ReadFrames(got, responses);
    if (status == 0) status = read;
    // Samples that never came are zeros, not what the buffers held before.
    if (responses)
      for (int32_t j = 0; j < b; ++j)
        if (responses[j]) std::fill(responses[j] + got, responses[j] + d, int16_t(0));
    device.SendStopDacq(1);
  }
  ClearStimulus();
  return status;
}

bool Driver::Eeprom(bool write, uint32_t address, uint8_t* buffer, int32_t length, int32_t a,
                    int32_t b) {
  int bus;
  if (a == 17 && b == 9)
    bus = 0;
  else if (a == 20 && b == 12)
    bus = 1;
  else
    return false;
  if (!device.IsConnected() || length < 0 || length > 256 || (length > 0 && !buffer)) return false;
  return Guard(write ? "PLIX3_WriteAmplifierEEPROM" : "PLIX3_ReadAmplifierEEPROM", [&] {
           auto* bytes = reinterpret_cast<signed char*>(buffer);
           if (write) {
             device.SetEEpromPage(address, bytes, length, bus);
           } else {
             unsigned read = 0;
             device.GetEEpromPage(address, bytes, length, read, bus);
           }
           return 0;
         }) == 0;
}

}  // namespace

int16_t MapOutput(int32_t da) {
  static const int16_t kTable[16] = {0, 1, 2, 4, 5, 6, 7, 11, 11, 11, 3, 11, 11, 11, 11, 11};
  if (da < 0 || da > 15) {
    Log("PLIX3: no output for DA " + std::to_string(da));
    return kNoOutput;
  }
  return kTable[da];
}

int16_t MapInput(int32_t ad) {
  static const int16_t kTable[22] = {0,  1,  2,  3,  4,  6,  7,  8,  9,  10, 11,
                                     12, 13, 21, 21, 21, 21, 21, 5,  21, 21, 21};
  if (ad < 0 || ad > 21) {
    Log("PLIX3: no input for AD " + std::to_string(ad));
    return kNoInput;
  }
  return kTable[ad];
}

void EncodeSegments(int32_t n, const int16_t* samples, Segments& out) {
  out.amplitudes.clear();
  out.durations.clear();
  for (int32_t i = 0; i < n && samples; ++i) {
    if (!out.amplitudes.empty() && out.amplitudes.back() == samples[i])
      ++out.durations.back();
    else {
      out.amplitudes.push_back(samples[i]);
      out.durations.push_back(1);
    }
  }
}

uint32_t IntervalCode(double seconds) {
  const double us = std::round(seconds * 1e6);
  if (!(us >= 1)) return 1;
  return us > 4e9 ? 4000000000u : uint32_t(us);
}

std::string StatusText(int32_t status) {
  switch (status) {
    case 0: return "";
    case kNotConnected: return "PLIX3Device not connected";
    case kTimedOut: return "timeout in ImmediateSampling";
    case kLibraryFailure: return "PLIX3_ImmediateSampling FAILED";
    case kFramesMissing: return "fewer frames arrived than were read";
    default: return COvikUsb::GetErrorText(uint32_t(status));
  }
}

void SetLogSink(LogSink sink) { gLog = sink ? sink : &DebugLine; }

CPLIX3Device& Device() { return Instance().device; }
CPLIX3DataQueue& FrameQueue() { return Instance().queue; }
bool Connected() { return Instance().device.IsConnected(); }
int32_t ConnectStatus() { return Instance().device.IsConnected() ? 0 : Instance().connectStatus; }

const Table& Entries() {
  static const Table table = {&PLIX3_Open,
                              &PLIX3_WriteAmplifierWord,
                              &PLIX3_WriteDigitalOut,
                              &PLIX3_ReadDigitalIn,
                              &PLIX3_ReadClippingWord,
                              &PLIX3_ImmediateSampling,
                              &PLIX3_ReadAmplifierEEPROM,
                              &PLIX3_WriteAmplifierEEPROM,
                              &PLIX3_AvailableFrames,
                              &PLIX3_ReadFrames,
                              &PLIX3_AppendToFIFO,
                              &PLIX3_StopAcquisition,
                              &PLIX3_Close};
  return table;
}

}  // namespace PLIX3

using PLIX3::Guard;
using PLIX3::Instance;

bool PLIX3_Open(int32_t) {
  auto& d = Instance();
  if (d.device.IsConnected()) return false;
  bool connected = false;
  const int32_t st = Guard("PLIX3_Open", [&] {
    connected = d.Connect();
    return 0;
  });
  if (st != 0) d.connectStatus = st;
  if (st != 0 && d.device.IsConnected()) {
    // A set-up that failed half way leaves no half-connected interface behind.
    Guard("PLIX3_Open", [&] {
      d.device.StopLoop();
      return 0;
    });
    d.device.Disconnect();
    connected = false;
  }
  return connected;
}

void PLIX3_WriteAmplifierWord(uint16_t word) {
  auto& d = Instance();
  if (!d.device.IsConnected()) return;
  Guard("PLIX3_WriteAmplifierWord", [&] {
    d.device.SendCommand(0, word);
    return 0;
  });
}

void PLIX3_WriteDigitalOut(uint16_t word) {
  auto& d = Instance();
  if (!d.device.IsConnected()) return;
  Guard("PLIX3_WriteDigitalOut", [&] {
    d.device.SetDigOutState(word);
    return 0;
  });
}

uint16_t PLIX3_ReadDigitalIn(int32_t) {
  auto& d = Instance();
  if (!d.device.IsConnected()) return 0;
  uint16_t word = 0;
  Guard("PLIX3_ReadDigitalIn", [&] {
    word = d.device.GetDigInState();
    return 0;
  });
  return word;
}

int32_t PLIX3_ReadClippingWord(uint16_t& word) {
  word = 0;
  auto& d = Instance();
  if (!d.device.IsConnected()) return 0;
  return Guard("PLIX3_ReadClippingWord", [&] {
    word = uint16_t(d.device.ReadClipping(0));
    return 0;
  });
}

int32_t PLIX3_ImmediateSampling(int32_t a, int32_t b, int32_t c, int32_t d, const int16_t* outputs,
                                const int16_t* inputs, double interval,
                                const int16_t* const* stimuli, int16_t* const* responses,
                                const bool* wait, bool, bool) {
  auto& drv = Instance();
  if (!drv.device.IsConnected()) {
    PLIX3::Log("PLIX3Device not connected");
    return PLIX3::kNotConnected;
  }
  const bool waiting = wait && *wait;
  const int32_t st = Guard("PLIX3_ImmediateSampling", [&] {
    return drv.ImmediateSampling(a, b, c, d, outputs, inputs, interval, stimuli, responses,
                                 waiting);
  });
  if (st != 0 && st != PLIX3::kTimedOut) {
    PLIX3::Log("PLIX3_ImmediateSampling FAILED");
    // A run that broke off must not leave its stimulus behind for the next one.
    Guard("PLIX3_ImmediateSampling", [&] {
      drv.device.SendStopDacq(1);
      drv.ClearStimulus();
      return 0;
    });
  }
  return st;
}

bool PLIX3_ReadAmplifierEEPROM(uint32_t address, uint8_t* buffer, int32_t length, int32_t a,
                               int32_t b) {
  return Instance().Eeprom(false, address, buffer, length, a, b);
}

bool PLIX3_WriteAmplifierEEPROM(uint32_t address, uint8_t* buffer, int32_t length, int32_t a,
                                int32_t b) {
  return Instance().Eeprom(true, address, buffer, length, a, b);
}

int32_t PLIX3_AvailableFrames(uint32_t& frames, bool& stop) {
  stop = false;
  frames = 0;
  auto& d = Instance();
  if (!d.device.IsConnected()) return PLIX3::kNotConnected;
  return Guard("PLIX3_AvailableFrames", [&] {
    frames = d.frameHandle >= 0 ? d.device.ChannelBlock_AvailFrames(d.frameHandle) : 0;
    return 0;
  });
}

int32_t PLIX3_ReadFrames(int32_t frames, int16_t* const* buffers) {
  auto& d = Instance();
  if (!d.device.IsConnected()) return PLIX3::kNotConnected;
  if (frames <= 0) return 0;
  return Guard("PLIX3_ReadFrames", [&] { return d.ReadFrames(uint32_t(frames), buffers); });
}

int32_t PLIX3_AppendToFIFO(int32_t) { return 0; }

int32_t PLIX3_StopAcquisition(int32_t) {
  auto& d = Instance();
  if (!d.device.IsConnected()) return 0;
  return Guard("PLIX3_StopAcquisition", [&] {
    const int32_t st = int32_t(d.device.SendStopDacq(1));
    if (d.pending > 0) d.settle = true;
    d.pending = 0;
    d.ClearStimulus();
    return st;
  });
}

int32_t PLIX3_Close(int32_t) {
  auto& d = Instance();
  if (!d.device.IsConnected()) return 0;
  const int32_t st = Guard("PLIX3_Close", [&] { return int32_t(d.device.StopLoop()); });
  d.device.Disconnect();
  return st;
}
