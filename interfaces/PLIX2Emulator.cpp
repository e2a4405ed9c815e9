/*
 * Emulates units in memory, so that the library's volume, block-file and time calls end here
 * instead of at hardware. AddUnit and AddPlainVolume build the volume list and Install routes the
 * library to it; an opened file then passes block reads and writes to its unit's Access, which
 * applies injected faults and dispatches on the register offset. A command block is decoded before
 * the FIFOs are sized, since their layout depends on the decoded sequence. No thread plays frames:
 * accesses that depend on progress call CatchUp, which runs the frames due on the shared clock. A
 * mutex per unit guards its state, and the decoding and playing helpers expect it to be held.
 */
#include "interfaces/PLIX2Emulator.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "interfaces/PLIX2Registers.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Low byte first whatever the host's byte order: 0x11223344 is stored as 44 33 22 11.
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
void PutDouble(uint8_t* p, double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Cuts the text to field - 1 bytes, so at least one zero byte always ends it.
void PutText(uint8_t* p, const std::string& s, size_t field) {
  memset(p, 0, field);
  memcpy(p, s.data(), std::min(s.size(), field - 1));
}

}  // namespace

// ---- clock ----

int64_t PLIX2EmuClock::NowMicros() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void PLIX2EmuClock::Step(int64_t micros) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += micros;
  changed_.notify_all();
}

// Waits on two conditions: no woken thread is still working, and the earliest deadline (the set is
// sorted) lies after now_. The second catches a thread that is due but has not yet woken to move
// itself into running_. A thread that has never paused is in neither set and is not waited for.
bool PLIX2EmuClock::Advance(int64_t micros) {
  std::unique_lock<std::mutex> lock(mutex_);
  now_ += micros;
  changed_.notify_all();
  return changed_.wait_for(lock, std::chrono::seconds(10), [this] {
    return running_.empty() && (paused_.empty() || *paused_.begin() > now_);
  });
}

// Leaving running_ and entering paused_ happen under one lock, so Advance cannot see the thread in
// neither set and return early. The deadline is in emulated time: a pause of 80 ms at now_ = 5000
// ends at 85000.
void PLIX2EmuClock::Pause(int ms, const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  running_.erase(self);
  const int64_t deadline = now_ + int64_t(ms) * 1000;
  auto it = paused_.insert(deadline);
  changed_.notify_all();
  // stop runs with the clock's mutex held, so it must not call back into the clock. It is
  // evaluated again only after a notification, so whoever changes its result has to call Wake.
  changed_.wait(lock, [&] { return now_ >= deadline || stop(); });
  // Erases by iterator, because erasing by value would also remove other threads paused until the
  // same deadline.
  paused_.erase(it);
  running_.insert(self);
  changed_.notify_all();
}

void PLIX2EmuClock::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

// Must run on the ending thread itself, as the entry is found by the caller's id. An entry left
// behind would make Advance use up its whole wait and return false.
void PLIX2EmuClock::ThreadEnds() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_.erase(std::this_thread::get_id());
  changed_.notify_all();
}

// ---- the register file of a unit ----

class PLIX2EmuFile : public PLIX2BlockFile {
 public:
  explicit PLIX2EmuFile(PLIX2Emulator& emu) : emu_(emu) {}
  ~PLIX2EmuFile() override { Close(); }

  // Lets go of the file's earlier unit first, then looks for the unit whose register file has this
  // path. An exclusive open needs the unit to be unopened; a shared one only needs that no
  // exclusive open exists.
  bool Open(const std::string& path, bool exclusive) override {
    Close();
    for (int i = 0;; ++i) {
      PLIX2EmuUnit* u = emu_.UnitOrNull(i);
      if (u == nullptr) return false;
      if (u->Root() + kPLIX2RegisterFileName != path) continue;
      std::lock_guard<std::mutex> lock(u->mutex_);
      if (u->unplugged_ || !u->registerFile_) return false;
      if (u->exclusiveOpen_ > 0 || (exclusive && u->sharedOpen_ > 0)) return false;
      (exclusive ? u->exclusiveOpen_ : u->sharedOpen_)++;
      unit_ = u;
      exclusive_ = exclusive;
      return true;
    }
  }
  // Gives back the count that Open took, chosen by the remembered mode. Does nothing when no unit
  // is open, so the destructor and Open can call it at any time.
  void Close() override {
    if (unit_ == nullptr) return;
    std::lock_guard<std::mutex> lock(unit_->mutex_);
    (exclusive_ ? unit_->exclusiveOpen_ : unit_->sharedOpen_)--;
    unit_ = nullptr;
  }
  int64_t Read(uint64_t offset, void* data, uint32_t count) override {
    return unit_ ? unit_->Access(false, offset, static_cast<uint8_t*>(data), count) : -1;
  }
  int64_t Write(uint64_t offset, const void* data, uint32_t count) override {
    // Access has one pointer for both directions and only reads through it when writing, so the
    // cast never leads to a change of the caller's data.
    return unit_ ? unit_->Access(true, offset,
                                 const_cast<uint8_t*>(static_cast<const uint8_t*>(data)), count)
                 : -1;
  }

 private:
  PLIX2Emulator& emu_;
  PLIX2EmuUnit* unit_ = nullptr;
  bool exclusive_ = false;
};

// ---- unit ----

PLIX2EmuUnit::PLIX2EmuUnit(PLIX2EmuClock& clock, std::string root, std::string label,
                           bool registerFile)
    : clock_(clock), root_(std::move(root)), label_(std::move(label)),
      registerFile_(registerFile), eeprom_(PLIX2Reg::kEepromBytes, 0xFF) {}

void PLIX2EmuUnit::Program(const PLIX2EmuIdentity& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  memset(signature_, 0, sizeof signature_);
  memcpy(signature_, "YELM", 4);
  Put16(signature_ + 4, uint32_t(id.infoLocation));
  Put16(signature_ + 6, uint32_t(id.infoLength));
  Put16(signature_ + 8, uint32_t(id.timerUnit));
  signature_[10] = uint8_t(id.firmwareVersion);
  signature_[11] = uint8_t(id.fpgaVersion);
  uint8_t r[512] = {};
  const size_t chars = std::min<size_t>(id.unitSerial.size(), 15);
  // Laid out as a USB string descriptor: total length, type 3, then two bytes per character with
  // the high byte left 0. "U0001" gives length 12. The limit of 15 characters makes at most 32
  // bytes, which ends just before the next field.
  r[0] = uint8_t(2 + 2 * chars);
  r[1] = 3;
  for (size_t i = 0; i < chars; ++i) r[2 + 2 * i] = uint8_t(id.unitSerial[i]);
  PutText(r + 32, id.deviceSerial, 32);
  PutText(r + 64, id.description, 32);
  Put32(r + 96, uint32_t(id.model));
  Put32(r + 100, uint32_t(id.unitCount));
  Put32(r + 104, uint32_t(id.unitIndex));
  Put32(r + 108, uint32_t(id.fifoInputSamples));
  Put32(r + 112, uint32_t(id.fifoOutputSamples));
  Put32(r + 116, uint32_t(id.sequenceCounterDelay));
  for (int i = 0; i < 9; ++i) PutDouble(r + 128 + 8 * i, id.adcScale[i]);
  for (int i = 0; i < 9; ++i) PutDouble(r + 200 + 8 * i, id.adcOffset[i]);
  for (int i = 0; i < 5; ++i) PutDouble(r + 272 + 8 * i, id.dacScale[i]);
  for (int i = 0; i < 5; ++i) PutDouble(r + 312 + 8 * i, id.dacOffset[i]);
  // Addresses wrap at the end of the EEPROM. The default location 0x3E00 with 512 bytes ends
  // exactly at 16 KiB.
  for (size_t i = 0; i < sizeof r; ++i)
    eeprom_[(size_t(id.infoLocation) + i) % eeprom_.size()] = r[i];
  fifoInSamples_ = std::max(1, id.fifoInputSamples);
  fifoOutSamples_ = std::max(1, id.fifoOutputSamples);
  delay_ = std::max(0, id.sequenceCounterDelay);
}

void PLIX2EmuUnit::InjectFault(uint32_t offset, Fault fault, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back({offset, fault, skip});
}

// The value is laid over the byte when the window is read; the EEPROM contents themselves stay as
// written.
void PLIX2EmuUnit::StickEepromByte(int address, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  stuck_.emplace_back(size_t(address) % eeprom_.size(), value);
}

void PLIX2EmuUnit::ReleaseStall() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  stallChanged_.notify_all();
}

bool PLIX2EmuUnit::WaitStalled(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return stallChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stalled_; });
}

void PLIX2EmuUnit::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  unplugged_ = true;
  stallChanged_.notify_all();
}

bool PLIX2EmuUnit::Unplugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unplugged_;
}

void PLIX2EmuUnit::SetClipping(uint8_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  clipping_ |= bits;
}

PLIX2EmuCommand PLIX2EmuUnit::Command() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return command_;
}

uint16_t PLIX2EmuUnit::ControlOutputWord() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return controlWord_;
}

bool PLIX2EmuUnit::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

uint64_t PLIX2EmuUnit::Counter() {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUp();
  return counter_;
}

uint8_t PLIX2EmuUnit::StatusBits() {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUp();
  return status_;
}

int PLIX2EmuUnit::RegisterAccesses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accesses_;
}

// Ticks per frame times the timer unit from the signature, taken as microseconds. With 4 entries,
// a frame interval of 7 and the interval counter on, that is 4 + 7 - 1 = 10 ticks, or 50
// microseconds at a timer unit of 5. The lower bounds keep CatchUp from dividing by zero.
int64_t PLIX2EmuUnit::PeriodMicros() const {
  int ticks = entries_;
  if (command_.controlByte & PLIX2Reg::kCtlIntervalCounter) ticks += command_.frameInterval - 1;
  int64_t unit = Get16(signature_ + 8);
  return std::max<int64_t>(1, int64_t(std::max(ticks, 1)) * std::max<int64_t>(unit, 1));
}

void PLIX2EmuUnit::DecodeCommand(const uint8_t* b) {
  command_.readBytes = Get32(b + PLIX2Reg::kCmdReadSize);
  command_.writeBytes = Get32(b + PLIX2Reg::kCmdWriteSize);
  command_.frameInterval = Get16(b + PLIX2Reg::kCmdFrameInterval);
  // The entries are stored backwards: entry 0 at byte 24, entry 7 at byte 10. The first empty
  // entry ends the sequence.
  for (int k = 0; k < 8; ++k) command_.entry[k] = Get16(b + 24 - 2 * k);
  command_.sequenceCount = Get32(b + PLIX2Reg::kCmdSequenceCount);
  command_.controlByte = b[PLIX2Reg::kCmdControl];
  entries_ = 0;
  outputs_ = 0;
  inputSource_.clear();
  while (entries_ < 8 && command_.entry[entries_] != PLIX2Reg::kEmptyEntry) {
    const uint16_t e = command_.entry[entries_++];
    // Code 7 means no output. The others are numbered in sequence order, A before B within an
    // entry, which is also their sample order in a frame.
    const int outA = (e >> 8) & 7, outB = (e >> 12) & 7;
    const int a = outA != 7 ? outputs_++ : -1;
    const int bOut = outB != 7 ? outputs_++ : -1;
    // Bits 6 and 7 each add a digital input. The first takes slot A if no analog input holds it,
    // and whatever is left goes to slot B; an entry with both bits and no analog input therefore
    // fills both slots.
    int digital = ((e >> 6) & 1) + ((e >> 7) & 1);
    bool slotA = (e & 7) != 0;
    if (!slotA && digital > 0) {
      slotA = true;
      --digital;
    }
    const bool slotB = ((e >> 3) & 7) != 0 || digital > 0;
    if (slotA) inputSource_.push_back(a >= 0 ? a : bOut);
    if (slotB) inputSource_.push_back(bOut >= 0 ? bOut : a);
  }
  inputs_ = int(inputSource_.size());
}

// Needs the input and output counts from DecodeCommand. Each ring is cut to whole frames, and the
// input ring gets delay_ extra frames so that the lagging ones do not use up its capacity. For
// example, 262136 samples with 3 inputs and a delay of 2 give 87378 + 2 = 87380 frames.
void PLIX2EmuUnit::ResetFifos() {
  const size_t outFrames = outputs_ ? size_t(fifoOutSamples_ / outputs_) : 0;
  const size_t inFrames = inputs_ ? size_t(fifoInSamples_ / inputs_ + delay_) : 0;
  outFifo_.assign(outFrames * size_t(outputs_), 0);
  inFifo_.assign(inFrames * size_t(inputs_), 0);
  outHead_ = outCount_ = inHead_ = inCount_ = 0;
  lastOutput_.assign(size_t(outputs_), 0);
  running_ = false;
  pulseDone_ = false;
  counter_ = fetched_ = 0;
  status_ = 0;
}

void PLIX2EmuUnit::RunFrames(uint64_t frames) {
  const size_t outCap = outFifo_.size(), inCap = inFifo_.size();
  for (uint64_t f = 0; f < frames; ++f) {
    // Outputs go before inputs, so a frame's inputs loop back the samples played in that same
    // frame.
    if (outputs_ > 0) {
      if (outCount_ >= size_t(outputs_)) {
        for (int c = 0; c < outputs_; ++c) {
          lastOutput_[size_t(c)] = outFifo_[outHead_];
          outHead_ = (outHead_ + 1) % outCap;
        }
        outCount_ -= size_t(outputs_);
      } else {
        // A frame without enough output samples plays zeros and still counts, so the sequence
        // never waits for the host.
        status_ |= PLIX2Reg::kStatusUnderflow;
        std::fill(lastOutput_.begin(), lastOutput_.end(), int16_t(0));
      }
    }
    if (inputs_ > 0) {
      // A frame that does not fit is dropped whole; the older frames stay and the ring remains
      // frame-aligned. The check also keeps a ring of size 0 away from the modulo below.
      if (inCount_ + size_t(inputs_) > inCap) {
        status_ |= PLIX2Reg::kStatusOverflow;
      } else {
        size_t at = (inHead_ + inCount_) % inCap;
        for (int c = 0; c < inputs_; ++c) {
          int src = inputSource_[size_t(c)];
          inFifo_[at] = src >= 0 ? lastOutput_[size_t(src)] : int16_t(0);
          at = (at + 1) % inCap;
        }
        inCount_ += size_t(inputs_);
      }
    }
    ++counter_;
  }
}

// Works out the total due since the start rather than since the last call, so the remainders of
// the division do not add up. With a period of 50 and 1020 microseconds elapsed, 20 frames are
// due; if 15 have run, 5 more follow.
void PLIX2EmuUnit::CatchUp() {
  if (!running_) return;
  const uint64_t due = uint64_t((clock_.NowMicros() - startMicros_) / PeriodMicros());
  if (due > counter_) RunFrames(due - counter_);
}

int64_t PLIX2EmuUnit::Access(bool write, uint64_t offset, uint8_t* data, uint32_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++accesses_;
  if (unplugged_) return -1;
  // Unbuffered access refuses anything but whole aligned blocks.
  if (count == 0 || count % PLIX2Reg::kBlock != 0 || offset % PLIX2Reg::kBlock != 0) return -1;
  for (size_t i = 0; i < faults_.size(); ++i) {
    // The first entry queued for this offset decides. While it still has skips, it uses one up and
    // the access goes on normally.
    if (faults_[i].offset != offset) continue;
    if (faults_[i].skip > 0) {
      --faults_[i].skip;
      break;
    }
    const Fault f = faults_[i].fault;
    // Removed before it acts, so each injected fault strikes once.
    faults_.erase(faults_.begin() + long(i));
    if (f == Fault::Fail) return -1;
    if (f == Fault::Short) return count / 2;
    stalled_ = true;
    stallChanged_.notify_all();
    // The wait releases the unit's mutex, which is what lets ReleaseStall, Unplug and WaitStalled
    // get in.
    stallChanged_.wait(lock, [this] { return released_ || unplugged_; });
    stalled_ = released_ = false;
    return -1;
  }
  // The data port moves only the announced transfer size; the rest of the block-aligned request is
  // padding.
  const size_t bytes = std::min<size_t>(transferSize_, count);
  if (!write) {
    memset(data, 0, count);
    switch (offset) {
      case PLIX2Reg::kSignature:
        memcpy(data, signature_, sizeof signature_);
        break;
      case PLIX2Reg::kEepromWindow:
        for (int i = 0; i < PLIX2Reg::kEepromBlock; ++i) {
          const size_t at = (size_t(transferAddress_) + size_t(i)) % eeprom_.size();
          data[i] = eeprom_[at];
          for (const auto& cell : stuck_)
            if (cell.first == at) data[i] = cell.second;
        }
        break;
      case PLIX2Reg::kRecording:
        CatchUp();
        for (int i = 0; i < 8; ++i) data[i] = uint8_t(counter_ >> (8 * i));
        data[8] = uint8_t(status_ | (running_ ? PLIX2Reg::kStatusRunning : 0));
        data[9] = clipping_;
        // Clipping bits gather until a status read takes them, while the overflow and underflow
        // bits stay until the FIFOs are reset.
        clipping_ = 0;
        break;
      case PLIX2Reg::kDataPort: {
        CatchUp();
        if (inputs_ == 0) break;
        // While recording, the newest delay_ frames are held back: with 10 frames held and a delay
        // of 2, 8 are readable. The count returned is still the full request, with zeros after the
        // last sample.
        const size_t lag = pulseDone_ ? 0 : size_t(delay_);
        const size_t held = inCount_ / size_t(inputs_);
        const size_t readable = held > lag ? held - lag : 0;
        const size_t frames = std::min(bytes / (2 * size_t(inputs_)), readable);
        int16_t* out = reinterpret_cast<int16_t*>(data);
        for (size_t s = 0; s < frames * size_t(inputs_); ++s) {
          out[s] = inFifo_[inHead_];
          inHead_ = (inHead_ + 1) % inFifo_.size();
        }
        inCount_ -= frames * size_t(inputs_);
        fetched_ += frames;
        break;
      }
      default:
        break;
    }
    return count;
  }
  switch (offset) {
    case PLIX2Reg::kTransferSize:
      transferSize_ = Get32(data);
      transferAddress_ = Get16(data + 4);
      unlock_ = data[6];
      break;
    case PLIX2Reg::kEepromWindow:
      // Without the unlock byte the write is ignored but still reported as complete.
      if (unlock_ == 1)
        for (int i = 0; i < PLIX2Reg::kEepromBlock; ++i)
          eeprom_[(size_t(transferAddress_) + size_t(i)) % eeprom_.size()] = data[i];
      break;
    case PLIX2Reg::kRecording:
      if (data[0] == PLIX2Reg::kOpStart) {
        CatchUp();
        if (!running_) {
          running_ = true;
          // Dates the start back by the frames already played, so that a restart continues the
          // count. With 100 frames at 50 microseconds, the start lies 5000 microseconds in the
          // past.
          startMicros_ = clock_.NowMicros() - int64_t(counter_) * PeriodMicros();
        }
      } else if (data[0] == PLIX2Reg::kOpStop) {
        // Must come before running_ is cleared, because CatchUp does nothing on a stopped unit and
        // the frames due by now would be lost.
        CatchUp();
        running_ = false;
      } else {
        ResetFifos();
      }
      break;
    case PLIX2Reg::kSettings:
      DecodeCommand(data);
      ResetFifos();
      break;
    case PLIX2Reg::kAcquisitionCommand: {
      DecodeCommand(data);
      ResetFifos();
      if (outputs_ > 0) {
        const size_t samples = std::min<size_t>(command_.writeBytes, count - PLIX2Reg::kBlock) / 2;
        // Takes whole frames only: 7 samples for 2 outputs give 6. ResetFifos has put the head at
        // 0, so they can be copied to the start of the ring.
        const size_t take = std::min(samples - samples % size_t(outputs_), outFifo_.size());
        const int16_t* src = reinterpret_cast<const int16_t*>(data + PLIX2Reg::kBlock);
        std::copy(src, src + take, outFifo_.begin());
        outCount_ = take;
      }
      // Plays the whole pulse without the clock. running_ stays false, so later accesses add no
      // frames.
      RunFrames(command_.sequenceCount);
      pulseDone_ = true;
      // The read that fetches the pulse's input can follow directly, without a transfer size block
      // of its own.
      transferSize_ = command_.readBytes;
      break;
    }
    case PLIX2Reg::kDataPort: {
      // Plays the frames already due first, which frees room in the FIFO before it is filled.
      // Samples beyond its capacity are dropped, though the full count is returned.
      CatchUp();
      if (outputs_ == 0) break;
      const size_t frames = bytes / (2 * size_t(outputs_));
      const int16_t* src = reinterpret_cast<const int16_t*>(data);
      const size_t cap = outFifo_.size();
      for (size_t s = 0; s < frames * size_t(outputs_) && outCount_ < cap; ++s) {
        outFifo_[(outHead_ + outCount_) % cap] = src[s];
        ++outCount_;
      }
      break;
    }
    case PLIX2Reg::kControlOutput:
      // High byte first, unlike the other multi-byte fields: 0x12, 0x34 gives 0x1234.
      controlWord_ = uint16_t(data[0] << 8 | data[1]);
      break;
    default:
      break;
  }
  return count;
}

// ---- emulator ----

PLIX2Emulator::PLIX2Emulator() = default;

PLIX2Emulator::~PLIX2Emulator() {
  // Uninstalls only while the library still points here, so destroying one emulator does not
  // detach another that was installed after it.
  if (&PLIX2_Volumes() == this) Uninstall();
}

PLIX2EmuUnit& PLIX2Emulator::AddUnit(const PLIX2EmuIdentity& id, const std::string& label,
                                     bool registerFile) {
  // Units and plain volumes share one numbering by position, so a unit, a plain volume and a unit
  // become vol0, vol1 and vol2.
  std::string root = "/emu/vol" + std::to_string(order_.size()) + "/";
  units_.emplace_back(new PLIX2EmuUnit(clock_, root, label, registerFile));
  units_.back()->Program(id);
  order_.push_back({int(units_.size()) - 1, true});
  // The reference stays valid when more units are added, since the vector moves only the owning
  // pointers.
  return *units_.back();
}

void PLIX2Emulator::AddPlainVolume(const std::string& label) {
  plain_.push_back({"/emu/vol" + std::to_string(order_.size()) + "/", label});
  order_.push_back({int(plain_.size()) - 1, false});
}

PLIX2EmuUnit* PLIX2Emulator::UnitOrNull(int i) {
  return i >= 0 && i < int(units_.size()) ? units_[size_t(i)].get() : nullptr;
}

void PLIX2Emulator::Install() {
  PLIX2_UseVolumes(this);
  PLIX2_UseTime(&clock_);
}

void PLIX2Emulator::Uninstall() {
  PLIX2_UseVolumes(nullptr);
  PLIX2_UseTime(nullptr);
}

// An unplugged unit drops out of the list, but the other volumes keep their roots. A unit without
// a register file is still listed; only opening it fails.
std::vector<PLIX2Volume> PLIX2Emulator::Volumes() {
  std::vector<PLIX2Volume> out;
  for (auto [i, isUnit] : order_) {
    if (!isUnit) {
      out.push_back(plain_[size_t(i)]);
    } else if (!units_[size_t(i)]->Unplugged()) {
      out.push_back({units_[size_t(i)]->Root(), units_[size_t(i)]->Label()});
    }
  }
  return out;
}

// The file keeps a reference to this emulator, so it must not outlive it.
std::unique_ptr<PLIX2BlockFile> PLIX2Emulator::NewFile() {
  return std::make_unique<PLIX2EmuFile>(*this);
}
