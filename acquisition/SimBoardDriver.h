// The simulated interface board behind the driver seam. It behaves like a board rather
// than answering constants: the FIFO counter runs against the clock at the run's sample
// interval and counts the samples not read yet, DA channels loop back to the AD channels of the same number (AD 16, the digital
// input, reads the word last output on DA 8), channel lists are mapped into sampling
// frames, a run reports its end, and it produces status codes, stalls and held triggers
// when told to. Both call sets (PLIX 2 and PLIX 3) drive the same simulated board.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/BoardDriver.h"

class SimBoardDriver;

// A device wired to the simulated board (a simulated amplifier): it sees every run's DA
// samples when the run starts and answers on the AD channels it drives.
class SimDevice {
 public:
  virtual ~SimDevice() = default;
  // A run of the given number of samples starts; board.daSample gives what each DA channel
  // puts out at sample k.
  virtual void runStarted(const SimBoardDriver& board, int32_t samples, double interval) = 0;
  // AD sample k of the current run; false for a channel the device does not drive.
  virtual bool adSample(int32_t channel, int32_t k, int16_t& value) const = 0;
  // The device's clipping lines as the interface reads its clipping latch (bit n: amplifier
  // board n): what clipped since the last read and what clips now. The read clears the former.
  virtual uint16_t readClipping() { return 0; }
  // A command word the PLIX 3 strobes to the amplifier on its own port, between runs.
  virtual void amplifierWord(uint16_t) {}
};

class SimBoardDriver final : public BoardDriver {
 public:
  static constexpr int32_t kReadBeyondCount = -20;
  // The USB board library's statuses of a board that is not there: an open that finds no
  // device, and a call that cannot reach the device.
  static constexpr int32_t kCannotOpen = 5;
  static constexpr int32_t kCommunicationError = 18;

  SimBoardDriver();
  ~SimBoardDriver() override;
  SimBoardDriver(const SimBoardDriver&) = delete;
  SimBoardDriver& operator=(const SimBoardDriver&) = delete;

  // The simulated hardware.
  void setUnits(int32_t units) { m_units = units; }
  void setFifoSize(int32_t samples) { m_fifo = samples; }
  void setOpenStatus(int32_t status) { m_openStatus = status; }
  void setVersionProblem(const std::string& text) { m_versionProblem = text; }
  void setCalibration(double daScale, double adScale);
  // AD samples of a channel that no DA channel feeds, repeated cyclically.
  void setAdPattern(int32_t channel, std::vector<int16_t> samples);
  // False: even a run asked to complete inside the start is left running (as a triggered one).
  void setCompleteInStart(bool on) { m_completeInStart = on; }
  // The part of a complete run's length its start waits: 1 is real time; tests whose device
  // answers from its model and whose waits run on a virtual clock take 0.
  void setRunPace(double factor) { m_runPace = factor > 0.0 ? factor : 0.0; }
  double runPace() const { return m_runPace; }
  void setClipping(uint16_t mask) { m_clipping = mask; }
  // The counter reports more samples than the FIFO holds.
  void setIllegalCounter(bool on) { m_illegalCounter = on; }

  // Run control.
  void holdTrigger(bool held) { m_triggerHeld = held; }
  void stall(bool on) { m_stalled = on; }
  void endAfter(int32_t samples) { m_endAfter = samples; }  // negative: at the run's end
  // The next call of that name ("p2Start", "p2FifoCount", "p3ReadFrames", ...) returns status.
  void failNext(const std::string& call, int32_t status) { m_failures[call] = status; }
  // The board's cable pulled (true) and plugged in again (false), from any thread: while it is
  // out every call that reaches the board fails (an open with kCannotOpen, any other with
  // kCommunicationError), nothing goes out to the device and nothing comes in.
  void setUnplugged(bool out) { m_unplugged = out; }
  bool unplugged() const { return m_unplugged; }
  // Runs at every counter query, before the count is taken.
  void setPollHook(std::function<void()> hook) { m_pollHook = std::move(hook); }
  // The board's own clock, in seconds (null: the monotonic clock): its counter runs, and its
  // runs are stamped, on it. A test that moves it itself sees every start exactly.
  void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
  double clockSeconds() const override;
  double lastRunStart() const override { return m_runStart; }

  // A device on the board's channels (not owned; null detaches).
  void attachDevice(SimDevice* device) { m_device = device; }
  SimDevice* device() const { return m_device; }
  // DA channel c at sample k of the current run: the run's sample, else the level it holds.
  int16_t daSample(int32_t channel, int32_t k) const;
  double daUnitsPerVolt() const { return m_calibrated ? m_calDa : 3200.0; }
  double adUnitsPerVolt() const { return m_calibrated ? m_calAd : 3200.0; }

  // Observation.
  int32_t calls(const std::string& name) const;
  int32_t totalCalls() const;
  // Runs started that put DA samples out; safe to read from any thread.
  int32_t outputRuns() const { return m_outputRuns.load(); }
  void resetCalls() { m_calls.clear(); }
  bool isOpen() const { return m_open; }
  int16_t daLevel(int32_t channel) const;
  // Hardware samples output on a DA channel by the last run.
  std::vector<int16_t> daOutput(int32_t channel) const;
  const std::vector<int16_t>& lastDaList() const { return m_daList; }
  const std::vector<int16_t>& lastAdList() const { return m_adList; }
  int32_t lastAdSamples() const { return m_adSamples; }
  double lastInterval() const { return m_interval; }

  // PLIX 2 call set.
  void p2Reset() override;
  int32_t p2SetFifoSize(int32_t samples) override;
  int32_t p2Open() override;
  bool p2CheckVersion(char* text, int32_t capacity) override;
  int32_t p2QueryCounts(int32_t& fifoSize, int32_t& daCount, int32_t& adCount,
                        int32_t& units) override;
  bool p2MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList,
                     const int16_t* adList, int32_t* daSlots, int32_t* adSlots,
                     int32_t& frameSize) override;
  bool p2UnitHasDac(int32_t unit, int32_t daCount, const int16_t* daList) override;
  int32_t p2Start(const StartArgs& args) override;
  int32_t p2FifoCount(int32_t& count, bool& ended) override;
  int32_t p2ReadFrames(int32_t n, int16_t* const* destinations, int32_t high) override;
  int32_t p2AppendFifo(int32_t n, int16_t* const* sources) override;
  int32_t p2Stop() override;
  int32_t p2ReadClipping(uint16_t& mask) override;
  void p2LoadCalibratedScales(bool& nominal, double* daScales, double* adScales) override;
  void p2Close() override;
  void p2Release() override;
  void p2ErrorText(int32_t status, char* text, int32_t capacity) override;

  // PLIX 3 call set.
  int32_t p3Connect() override;
  int32_t p3Start(const StartArgs& args) override;
  int32_t p3AvailableFrames(int32_t& count, bool& ended) override;
  int32_t p3ReadFrames(int32_t n, int16_t* const* destinations) override;
  int32_t p3AppendFifo(int32_t n, int16_t* const* sources) override;
  int32_t p3Stop() override;
  void p3Close() override;
  void p3SetDigitalOut(uint16_t word) override;
  uint16_t p3ReadDigitalIn() override;
  uint16_t p3ReadClipping() override;
  void p3WriteAmplifierWord(uint16_t word) override;

 private:
  bool enter(const char* name, int32_t& status);
  int32_t start(const StartArgs& args, int32_t fifo);
  int32_t count();
  int32_t length() const;
  int16_t sample(int32_t adChannel, int32_t k) const;
  int32_t read(int32_t n, int16_t* const* destinations);
  int32_t append(int32_t n, int16_t* const* sources);
  void finish();
  // The seam's notice of the run's end at that moment of the clock (0: none), told by a
  // thread of the board's own while someone listens.
  void noticeAt(double seconds);
  void tellEnds();

  std::map<std::string, int32_t> m_calls;
  std::atomic<int32_t> m_outputRuns{0};
  std::map<std::string, int32_t> m_failures;
  std::atomic<bool> m_unplugged{false};
  std::map<int32_t, std::vector<int16_t>> m_patterns;
  std::function<void()> m_pollHook;
  std::function<double()> m_clock;
  SimDevice* m_device = nullptr;
  int32_t m_units = 1;
  int32_t m_fifo = 65536;
  int32_t m_openStatus = 0;
  std::string m_versionProblem;
  bool m_calibrated = false;
  double m_calDa = 0.0, m_calAd = 0.0;
  bool m_completeInStart = true;
  double m_runPace = 1.0;
  uint16_t m_clipping = 0;
  bool m_illegalCounter = false;
  bool m_triggerHeld = false;
  bool m_stalled = false;
  int32_t m_endAfter = -1;
  bool m_open = false;
  int16_t m_daLevels[14] = {};

  // The current run.
  bool m_running = false;
  std::vector<int16_t> m_daList, m_adList;
  std::vector<std::vector<int16_t>> m_daData;
  int32_t m_adSamples = 0;
  double m_interval = 1e-5;
  double m_progressed = 0.0;  // hardware samples counted so far
  double m_lastTick = 0.0;
  double m_runStart = 0.0;  // when the current or last run began sampling
  int32_t m_readPos = 0;

  // The end notice of the current run.
  std::thread m_teller;
  std::mutex m_tellLock;
  std::condition_variable m_tellWake;
  double m_tellAt = 0.0;
  bool m_tellQuit = false;
};
