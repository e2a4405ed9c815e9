/*
 * Simulates a sampling board: progress is worked out from elapsed clock time whenever a call asks
 * for it, and input samples are computed when they are read. The p2 and p3 call sets share one run
 * state and the same start, count, read and finish steps. A caller opens, starts, polls the count,
 * reads frames and stops; the run ends when a count reaches its length or a stop comes first. A
 * second thread does nothing but announce the expected end of a run, working from a deadline
 * guarded by m_tellLock.
 */
#include "acquisition/SimBoardDriver.h"
#include "acquisition/Boards.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// The steady clock does not jump when the system time is set. Its epoch is arbitrary, so only
// differences between two readings mean anything.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr double kLongestCompleteRun = 2.0;  // seconds a run may take inside the start

}  // namespace

SimBoardDriver::SimBoardDriver() = default;

// m_clock, when set, replaces real time for progress and deadlines. The teller thread calls it
// too, so it must be callable from there.
double SimBoardDriver::clockSeconds() const { return m_clock ? m_clock() : Seconds(); }

SimBoardDriver::~SimBoardDriver() {
  {
    // Setting the flag under the lock keeps the teller from missing the wake between its test and
    // its wait. The lock is released before the join, because the teller needs it to leave its
    // loop.
    std::lock_guard<std::mutex> g(m_tellLock);
    m_tellQuit = true;
    m_tellWake.notify_all();
  }
  if (m_teller.joinable()) m_teller.join();
}

// Sets the moment at which the run's end is announced; zero cancels it. Without a listener the
// deadline becomes zero, so no thread is started. The thread is created at the first real deadline
// and reused for later runs.
void SimBoardDriver::noticeAt(double seconds) {
  if (seconds > 0.0 && !BoardSeam::RunEndedListened()) seconds = 0.0;
  std::lock_guard<std::mutex> g(m_tellLock);
  m_tellAt = seconds;
  if (seconds > 0.0 && !m_teller.joinable()) m_teller = std::thread([this] { tellEnds(); });
  m_tellWake.notify_all();
}

void SimBoardDriver::tellEnds() {
  std::unique_lock<std::mutex> g(m_tellLock);
  while (!m_tellQuit) {
    if (m_tellAt <= 0.0) {
      m_tellWake.wait(g);
      continue;
    }
    // The deadline is computed afresh after each wake, since noticeAt may have moved or cancelled
    // it and a wait can also wake for no reason.
    const double left = m_tellAt - clockSeconds();
    if (left > 0.0) {
      m_tellWake.wait_for(g, std::chrono::duration<double>(left));
      continue;
    }
    // Cleared before the lock is dropped, so each deadline is announced once and a new one set
    // during the notification is not overwritten.
    m_tellAt = 0.0;
    // The listener runs on this thread without the lock; if it led back into noticeAt with the
    // lock held, it would deadlock.
    g.unlock();
    BoardSeam::NotifyRunEnded();
    g.lock();
  }
}

void SimBoardDriver::setCalibration(double daScale, double adScale) {
  m_calibrated = true;
  m_calDa = daScale;
  m_calAd = adScale;
}

void SimBoardDriver::setAdPattern(int32_t channel, std::vector<int16_t> samples) {
  m_patterns[channel] = std::move(samples);
}

int32_t SimBoardDriver::calls(const std::string& name) const {
  const auto it = m_calls.find(name);
  return it == m_calls.end() ? 0 : it->second;
}

int32_t SimBoardDriver::totalCalls() const {
  int32_t n = 0;
  for (const auto& c : m_calls) n += c.second;
  return n;
}

int16_t SimBoardDriver::daLevel(int32_t channel) const {
  return channel >= 0 && channel < 14 ? m_daLevels[channel] : 0;
}

std::vector<int16_t> SimBoardDriver::daOutput(int32_t channel) const {
  for (size_t i = 0; i < m_daList.size() && i < m_daData.size(); ++i)
    if (m_daList[i] == channel) return m_daData[i];
  return {};
}

// Common gate of the calls that can be made to fail. The call is counted even when it fails. Being
// unplugged fails every call that passes here and leaves planned failures in place; otherwise a
// planned failure is used up by the call it hits.
bool SimBoardDriver::enter(const char* name, int32_t& status) {
  ++m_calls[name];
  if (m_unplugged) {
    status = std::strcmp(name, "p2Open") == 0 ? kCannotOpen : kCommunicationError;
    return false;
  }
  const auto it = m_failures.find(name);
  if (it == m_failures.end()) return true;
  status = it->second;
  m_failures.erase(it);
  return false;
}

// The longer of input and output sets the length, and m_endAfter can cut it short: 1000 input and
// 1200 output samples with m_endAfter at 500 give 500. A negative m_endAfter means no cut.
int32_t SimBoardDriver::length() const {
  int32_t n = m_adSamples;
  for (const auto& d : m_daData) n = std::max(n, int32_t(d.size()));
  if (m_endAfter >= 0) n = std::min(n, m_endAfter);
  return n;
}

// Brings progress up to now and ends the run once it reaches length(). At an interval of 0.0001 s,
// 0.05 s of elapsed time adds 500 samples; the fraction stays in m_progressed, so frequent polling
// loses nothing.
int32_t SimBoardDriver::count() {
  const double now = clockSeconds();
  if (m_running && !m_triggerHeld && !m_stalled && m_interval > 0.0)
    m_progressed += (now - m_lastTick) / m_interval;
  // Moved on even while the run is held or stalled, so that time is not credited as samples when
  // the run resumes.
  m_lastTick = now;
  const int32_t n = int32_t(std::min(std::floor(m_progressed), double(length())));
  if (m_running && n >= length()) finish();
  return n;
}

// Output value at sample k, held at both ends: with 100 samples, k = 250 gives the last one and k
// = -1 the first. A channel without run data falls back to its resting level.
int16_t SimBoardDriver::daSample(int32_t channel, int32_t k) const {
  for (size_t i = 0; i < m_daList.size() && i < m_daData.size(); ++i)
    if (m_daList[i] == channel && !m_daData[i].empty())
      return m_daData[i][size_t(std::clamp<int64_t>(k, 0, int64_t(m_daData[i].size()) - 1))];
  return channel >= 0 && channel < 14 ? m_daLevels[channel] : 0;
}

// Picks the first source that has a value: the attached device, the run's output on the same
// channel number, a set pattern, then a resting level. A pattern repeats, so with 3 samples k = 7
// reads index 1. Channel 16 reads level 8, the slot p3SetDigitalOut writes.
int16_t SimBoardDriver::sample(int32_t adChannel, int32_t k) const {
  int16_t value = 0;
  if (m_device && m_device->adSample(adChannel, k, value)) return value;
  for (size_t i = 0; i < m_daList.size() && i < m_daData.size(); ++i)
    if (m_daList[i] == adChannel && !m_daData[i].empty())
      return m_daData[i][size_t(std::min<int64_t>(k, int64_t(m_daData[i].size()) - 1))];
  const auto it = m_patterns.find(adChannel);
  if (it != m_patterns.end() && !it->second.empty())
    return it->second[size_t(k) % it->second.size()];
  if (adChannel == 16) return m_daLevels[8];
  if (adChannel >= 0 && adChannel < 14) return m_daLevels[adChannel];
  return 0;
}

// Each output keeps the last sample it played as its new level: stopped after 300 of 1000 samples,
// it rests at index 299. With nothing played the levels stay as they were. The pending end notice
// is cancelled.
void SimBoardDriver::finish() {
  const int32_t done = int32_t(std::min(std::floor(m_progressed), double(length())));
  for (size_t i = 0; i < m_daList.size() && i < m_daData.size(); ++i) {
    const int16_t c = m_daList[i];
    if (c >= 0 && c < 14 && done > 0 && !m_daData[i].empty())
      m_daLevels[c] = m_daData[i][size_t(std::min<int64_t>(done, m_daData[i].size()) - 1)];
  }
  m_running = false;
  noticeAt(0.0);
}

// Both p2Start and p3Start end here and differ only in the sample limit. The checks come before
// any run state is changed, so a refused start leaves the previous run's data in place.
int32_t SimBoardDriver::start(const StartArgs& a, int32_t fifo) {
  if (!m_open) return kNoDevice;
  if (std::max(a.daSamples, a.adSamples) > fifo) return kFifoTooSmall;
  int32_t frame = 0;
  if (!p2MapChannels(a.daCount, a.adCount, a.daList, a.adList, nullptr, nullptr, frame)) {
    // The mapping is used here only as a check, so its count is taken back and calls() reports
    // just what the caller asked for.
    --m_calls["p2MapChannels"];
    return kCannotMap;
  }
  --m_calls["p2MapChannels"];
  if (a.daOutput && a.daCount > 0) ++m_outputRuns;
  m_daList.assign(a.daList, a.daList + std::max(a.daCount, 0));
  m_adList.assign(a.adList, a.adList + std::max(a.adCount, 0));
  // Without output the vectors stay empty; length() then depends on the input alone, and finish()
  // leaves the levels untouched.
  m_daData.assign(size_t(std::max(a.daCount, 0)), {});
  if (a.daOutput)
    for (int32_t i = 0; i < a.daCount; ++i) {
      const int16_t* src = a.daData ? a.daData[i] : nullptr;
      m_daData[size_t(i)].assign(size_t(a.daSamples), 0);
      if (src) std::copy(src, src + a.daSamples, m_daData[size_t(i)].begin());
    }
  m_adSamples = a.adSamples;
  m_interval = a.interval;
  m_progressed = 0.0;
  // The board samples from here; what the device does with the run's start (a simulated
  // amplifier runs its circuit over the whole stimulus) happens while it does.
  m_lastTick = m_runStart = clockSeconds();
  m_readPos = 0;
  m_running = true;
  if (m_device) m_device->runStarted(*this, length(), m_interval);
  // a.complete carries the request in and the answer out. When it comes back false with status 0,
  // the run is still going and the caller must poll and read it.
  const bool complete = *a.complete && !a.triggerWait && m_completeInStart;
  *a.complete = complete;
  if (!complete) {
    // A run the clock ends tells its end (half a sample late, when the counter has it all);
    // one that waits for its trigger or is held does not know it.
    const bool clocked = !a.triggerWait && !m_triggerHeld && !m_stalled && m_interval > 0.0 && length() > 0;
    // For 1000 samples at 0.0001 s the notice falls 0.10005 s after the start.
    noticeAt(clocked ? m_lastTick + (double(length()) + 0.5) * m_interval : 0.0);
    return 0;
  }
  if (m_stalled || (m_endAfter >= 0 && m_endAfter < length())) {
    // A board that cannot finish fails the complete run inside the start.
    m_running = false;
    *a.complete = false;
    return kReadBeyondCount;
  }
  // The cap applies before the pace: a 5 s run is cut to 2 s, and a pace of 0.5 then makes it 1 s.
  const double duration = std::min(length() * m_interval, kLongestCompleteRun) * m_runPace;
  if (duration > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(duration));
  // Set before finish(), which takes the final output levels from m_progressed.
  m_progressed = length();
  for (int32_t j = 0; j < a.adCount; ++j) {
    int16_t* dst = a.adData ? a.adData[j] : nullptr;
    if (!dst) continue;
    for (int32_t k = 0; k < a.adSamples; ++k) dst[k] = sample(a.adList[j], k);
  }
  finish();
  return 0;
}

// Reads all n frames or none. With 500 available and 400 already read, 100 more succeed and 101
// return kReadBeyondCount. It does not advance progress itself, so callers run count() first.
int32_t SimBoardDriver::read(int32_t n, int16_t* const* destinations) {
  if (!m_open) return kNoDevice;
  if (n <= 0) return 0;
  const int32_t available = int32_t(std::min(std::floor(m_progressed), double(length())));
  if (m_readPos + n > available) return kReadBeyondCount;
  for (size_t j = 0; j < m_adList.size(); ++j) {
    int16_t* dst = destinations ? destinations[j] : nullptr;
    // A null destination skips that channel, but the read position still moves on for all of them.
    if (!dst) continue;
    for (int32_t k = 0; k < n; ++k) dst[k] = sample(m_adList[j], m_readPos + k);
  }
  m_readPos += n;
  return 0;
}

// Lengthens every output channel and the input by n, so length() grows with them. A missing source
// is filled with zeros to keep the channels equally long.
int32_t SimBoardDriver::append(int32_t n, int16_t* const* sources) {
  if (!m_open) return kNoDevice;
  for (size_t i = 0; i < m_daData.size(); ++i) {
    const int16_t* src = sources ? sources[i] : nullptr;
    for (int32_t k = 0; k < n; ++k) m_daData[i].push_back(src ? src[k] : 0);
  }
  m_adSamples += n;
  return 0;
}

// PLIX 2 call set.

void SimBoardDriver::p2Reset() {
  ++m_calls["p2Reset"];
  m_open = false;
  m_running = false;
}

int32_t SimBoardDriver::p2SetFifoSize(int32_t samples) {
  ++m_calls["p2SetFifoSize"];
  // Sizes below 65536 are raised to it: 1000 gives 65536, 100000 stays. The new size counts from
  // the next p2Start.
  m_fifo = samples <= 65536 ? 65536 : samples;
  return m_fifo;
}

int32_t SimBoardDriver::p2Open() {
  int32_t status = 0;
  if (!enter("p2Open", status)) return status;
  // Unlike a planned failure taken in enter(), this status is not used up and returns on each open
  // until it is changed.
  if (m_openStatus != 0) return m_openStatus;
  m_open = true;
  return 0;
}

bool SimBoardDriver::p2CheckVersion(char* text, int32_t capacity) {
  ++m_calls["p2CheckVersion"];
  if (m_versionProblem.empty()) return true;
  if (text && capacity > 0) std::snprintf(text, size_t(capacity), "%s", m_versionProblem.c_str());
  return false;
}

int32_t SimBoardDriver::p2QueryCounts(int32_t& fifoSize, int32_t& daCount, int32_t& adCount,
                                      int32_t& units) {
  int32_t status = 0;
  if (!enter("p2QueryCounts", status)) return status;
  fifoSize = m_fifo;
  daCount = 4 * m_units;
  adCount = 8 * m_units;
  units = m_units;
  return 0;
}

// Accepts up to 14 outputs numbered 0 to 13 and 22 inputs numbered 0 to 21. Slots count from 1 in
// list order. The frame is as wide as the longer list, so 3 outputs and 5 inputs give 5, and at
// least 1 when both are empty.
bool SimBoardDriver::p2MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList,
                                   const int16_t* adList, int32_t* daSlots, int32_t* adSlots,
                                   int32_t& frameSize) {
  ++m_calls["p2MapChannels"];
  if (daCount < 0 || daCount > 14 || adCount < 0 || adCount > 22) return false;
  for (int32_t i = 0; i < daCount; ++i) {
    if (!daList || daList[i] < 0 || daList[i] > 13) return false;
    if (daSlots) daSlots[i] = i + 1;
  }
  for (int32_t i = 0; i < adCount; ++i) {
    if (!adList || adList[i] < 0 || adList[i] > 21) return false;
    if (adSlots) adSlots[i] = i + 1;
  }
  frameSize = std::max({daCount, adCount, int32_t(1)});
  return true;
}

bool SimBoardDriver::p2UnitHasDac(int32_t unit, int32_t daCount, const int16_t* daList) {
  ++m_calls["p2UnitHasDac"];
  for (int32_t i = 0; i < daCount && daList; ++i) {
    const int32_t c = daList[i];
    // Channels 0 to 7 belong to units in groups of four, so 5 is on unit 1. Of the rest, 8 to 10
    // go to unit 0 and higher ones to unit 1.
    const int32_t owner = c < 8 ? c / 4 : (c <= 10 ? 0 : 1);
    if (owner == unit) return true;
  }
  return false;
}

int32_t SimBoardDriver::p2Start(const StartArgs& args) {
  int32_t status = 0;
  if (!enter("p2Start", status)) return status;
  return start(args, m_fifo);
}

int32_t SimBoardDriver::p2FifoCount(int32_t& count, bool& ended) {
  // Runs before anything is evaluated, so what the hook changes already shows in this poll.
  if (m_pollHook) m_pollHook();
  int32_t status = 0;
  count = 0;
  ended = false;
  if (!enter("p2FifoCount", status)) return status;
  if (!m_open) return kNoDevice;
  // The counter tells how many samples wait in the FIFO: those already read have left it, so
  // a run that is read while it goes on (gap-free, continuous) is never told to read them twice.
  count = m_illegalCounter ? m_fifo + 1 : this->count() - m_readPos;
  // Must follow the count above, which may itself end the run. The length test keeps a board that
  // has had no run from reporting an end.
  ended = !m_running && length() > 0;
  return 0;
}

int32_t SimBoardDriver::p2ReadFrames(int32_t n, int16_t* const* destinations, int32_t) {
  int32_t status = 0;
  if (!enter("p2ReadFrames", status)) return status;
  count();
  return read(n, destinations);
}

int32_t SimBoardDriver::p2AppendFifo(int32_t n, int16_t* const* sources) {
  int32_t status = 0;
  if (!enter("p2AppendFifo", status)) return status;
  return append(n, sources);
}

int32_t SimBoardDriver::p2Stop() {
  ++m_calls["p2Stop"];
  if (m_running) {
    // Updates progress first, so finish() takes the levels from the moment of the stop. If count()
    // already ended the run, the second finish() yields the same levels.
    count();
    finish();
  }
  return 0;
}

int32_t SimBoardDriver::p2ReadClipping(uint16_t& mask) {
  int32_t status = 0;
  mask = 0;
  if (!enter("p2ReadClipping", status)) return status;
  if (!m_open) return kNoDevice;
  mask = uint16_t(m_clipping | (m_device ? m_device->readClipping() : 0));
  // Reading clears the board's own bits, so each is reported once. A call that fails earlier
  // leaves them for the next read.
  m_clipping = 0;
  return 0;
}

// nominal is both request and answer: it comes back true when no calibration is set, and the
// arrays are then left unwritten. Otherwise the arrays need 14 and 22 entries, because the fixed
// indexes below are written whatever the number of units.
void SimBoardDriver::p2LoadCalibratedScales(bool& nominal, double* daScales, double* adScales) {
  ++m_calls["p2LoadCalibratedScales"];
  if (nominal || !m_calibrated) {
    nominal = true;
    return;
  }
  for (int32_t c = 0; c < 4 * m_units && c < 14; ++c) daScales[c] = m_calDa;
  daScales[10] = daScales[13] = m_calDa;
  for (int32_t c = 0; c < 8 * m_units && c < 22; ++c) adScales[c] = m_calAd;
  adScales[18] = adScales[21] = m_calAd;
}

void SimBoardDriver::p2Close() {
  ++m_calls["p2Close"];
  m_open = false;
  m_running = false;
}

void SimBoardDriver::p2Release() {
  ++m_calls["p2Release"];
  m_open = false;
}

void SimBoardDriver::p2ErrorText(int32_t status, char* text, int32_t capacity) {
  ++m_calls["p2ErrorText"];
  if (!text || capacity <= 0) return;
  const char* message = nullptr;
  switch (status) {
    case kNoDevice: message = "no device open"; break;
    case kCannotMap: message = "channel lists cannot be sampled together"; break;
    case kFifoTooSmall: message = "more samples than the FIFO holds"; break;
    case kReadBeyondCount: message = "read beyond the samples acquired"; break;
    case kCannotOpen:
      message = "Unable to open the device. Make sure the device is on and plugged into the computer";
      break;
    case kCommunicationError:
      message =
          "An error occured communicating with the device. Make sure the device is plugged into the "
          "computer and turned on";
      break;
    default: break;
  }
  if (message)
    std::snprintf(text, size_t(capacity), "%s", message);
  else
    std::snprintf(text, size_t(capacity), "status %d", int(status));
}

// PLIX 3 call set.

int32_t SimBoardDriver::p3Connect() {
  // Does not pass through enter(), so a failure planned under this name has no effect;
  // m_openStatus decides the result.
  ++m_calls["p3Connect"];
  if (m_unplugged) return kCannotOpen;
  if (m_openStatus == 0) m_open = true;
  return m_openStatus;
}

int32_t SimBoardDriver::p3Start(const StartArgs& args) {
  int32_t status = 0;
  if (!enter("p3Start", status)) return status;
  // The PLIX 3 queues a whole run: its limit is its channel queue, not the PLIX 2's FIFO.
  return start(args, Boards::kPlix3QueueFrames);
}

int32_t SimBoardDriver::p3AvailableFrames(int32_t& count, bool& ended) {
  if (m_pollHook) m_pollHook();
  int32_t status = 0;
  count = 0;
  ended = false;
  if (!enter("p3AvailableFrames", status)) return status;
  if (!m_open) return kNoDevice;
  // this-> is needed because the parameter hides the method of the same name.
  count = this->count() - m_readPos;
  return 0;
}

int32_t SimBoardDriver::p3ReadFrames(int32_t n, int16_t* const* destinations) {
  int32_t status = 0;
  if (!enter("p3ReadFrames", status)) return status;
  count();
  return read(n, destinations);
}

int32_t SimBoardDriver::p3AppendFifo(int32_t, int16_t* const*) {
  ++m_calls["p3AppendFifo"];
  return 0;
}

int32_t SimBoardDriver::p3Stop() {
  ++m_calls["p3Stop"];
  if (m_running) {
    count();
    finish();
  }
  return 0;
}

void SimBoardDriver::p3Close() {
  ++m_calls["p3Close"];
  m_open = false;
  m_running = false;
}

void SimBoardDriver::p3SetDigitalOut(uint16_t word) {
  ++m_calls["p3SetDigitalOut"];
  // Stored as a signed level and cast back by p3ReadDigitalIn, which keeps the bits: 0xFFFF is
  // held as -1 and read as 0xFFFF.
  if (m_open) m_daLevels[8] = int16_t(word);
}

uint16_t SimBoardDriver::p3ReadDigitalIn() {
  ++m_calls["p3ReadDigitalIn"];
  return m_open ? uint16_t(m_daLevels[8]) : 0;
}

void SimBoardDriver::p3WriteAmplifierWord(uint16_t word) {
  ++m_calls["p3WriteAmplifierWord"];
  // The word is dropped silently when the board is closed, unplugged or has no device attached,
  // though the call is still counted.
  if (m_open && !m_unplugged && m_device) m_device->amplifierWord(word);
}

uint16_t SimBoardDriver::p3ReadClipping() {
  ++m_calls["p3ReadClipping"];
  if (!m_open) return 0;
  const uint16_t mask = uint16_t(m_clipping | (m_device ? m_device->readClipping() : 0));
  m_clipping = 0;
  return mask;
}
