// Emulated PLIX 2 units: volumes whose register file behaves as the interface does, for
// running the board library, the driver binding and the service modules without hardware.
//
// Each unit models its register map: the command signature, a 16 KiB EEPROM reached
// through the transfer-size block and the EEPROM window (writes only while the unlock byte
// is 1), the recording settings and acquisition command decoded into the unit's sequence, a
// sequence counter that advances on the emulator's clock at the frame period, input and
// output FIFOs of the sizes in the unit's device information, with the overflow and
// underflow bits, clipping bits, and the control output.
//
// Loopback: the DA sample of an entry's slot comes back on the AD of the same slot; an input
// slot whose entry drives no output in that slot reads the entry's other output, and an entry
// without outputs reads 0. Input data lags the sequence counter by the unit's sequence
// counter delay. A pulse (acquisition command) runs to its end at once.
//
// Time: the emulator's clock only moves when a test advances it. The library's transfer
// thread pauses on the same clock (PLIX2_UseTime), so a minute of recording runs in as long
// as the transfers take.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "interfaces/PLIX2Volumes.h"

class PLIX2EmuClock : public PLIX2TimeSource {
 public:
  int64_t NowMicros() const;
  // Moves the clock on and waits (at most 10 s of real time) until every thread whose pause
  // has ended has paused again or ended; false when that wait ran out.
  bool Advance(int64_t micros);
  // Moves the clock on without waiting for the threads.
  void Step(int64_t micros);

  void Pause(int ms, const std::function<bool()>& stop) override;
  void Wake() override;
  void ThreadEnds() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 0;
  std::multiset<int64_t> paused_;          // deadlines of paused threads
  std::set<std::thread::id> running_;      // threads whose pause ended
};

// What the factory writes into a unit's EEPROM and command signature.
struct PLIX2EmuIdentity {
  std::string unitSerial = "U0001";
  std::string deviceSerial = "D0001";
  std::string description = "PLIX 2";
  int model = 0;
  int unitCount = 1;
  int unitIndex = 0;
  int fifoInputSamples = 262136;
  int fifoOutputSamples = 65544;
  int sequenceCounterDelay = 2;
  double adcScale[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  double adcOffset[9] = {};
  double dacScale[5] = {1, 1, 1, 1, 1};
  double dacOffset[5] = {};
  int infoLocation = 0x3E00;
  int infoLength = 512;
  int timerUnit = 5;
  int firmwareVersion = 3;
  int fpgaVersion = 2;
};

// The last command block the unit decoded (recording settings or acquisition command).
struct PLIX2EmuCommand {
  uint32_t readBytes = 0;
  uint32_t writeBytes = 0;
  int frameInterval = 0;
  uint16_t entry[8] = {};
  uint32_t sequenceCount = 0;
  uint8_t controlByte = 0;
};

class PLIX2EmuUnit {
 public:
  enum class Fault {
    Fail,   // the access fails (nothing moved)
    Short,  // reports half of the bytes moved (the unit takes none of them)
    Stall,  // the access blocks until ReleaseStall or Unplug, then fails
  };

  // The raw EEPROM and command signature; the tests may change any byte.
  std::vector<uint8_t>& Eeprom() { return eeprom_; }
  uint8_t* Signature() { return signature_; }
  // Rewrites the device-information record and the signature from an identity.
  void Program(const PLIX2EmuIdentity& id);

  // The next access of the register at offset (after skip good ones) fails this way.
  void InjectFault(uint32_t offset, Fault fault, int skip = 0);
  void ReleaseStall();
  // Waits up to ms of real time for an access to stall.
  bool WaitStalled(int ms);
  // The volume disappears and every access fails from now on.
  void Unplug();
  void SetClipping(uint8_t bits);
  // A worn EEPROM cell: the byte at address reads as value whatever was written.
  void StickEepromByte(int address, uint8_t value);

  // What the unit holds.
  PLIX2EmuCommand Command() const;
  uint16_t ControlOutputWord() const;
  bool Running() const;
  uint64_t Counter();
  uint8_t StatusBits();
  int RegisterAccesses() const;

  const std::string& Root() const { return root_; }
  const std::string& Label() const { return label_; }
  bool HasRegisterFile() const { return registerFile_; }
  bool Unplugged() const;

 private:
  friend class PLIX2Emulator;
  friend class PLIX2EmuFile;
  PLIX2EmuUnit(PLIX2EmuClock& clock, std::string root, std::string label, bool registerFile);

  int64_t Access(bool write, uint64_t offset, uint8_t* data, uint32_t count);
  void DecodeCommand(const uint8_t* block);
  void CatchUp();
  void ResetFifos();
  void RunFrames(uint64_t frames);
  int64_t PeriodMicros() const;

  PLIX2EmuClock& clock_;
  std::string root_, label_;
  bool registerFile_;
  mutable std::mutex mutex_;
  std::condition_variable stallChanged_;
  bool unplugged_ = false;
  bool stalled_ = false, released_ = false;
  struct Pending {
    uint32_t offset;
    Fault fault;
    int skip;
  };
  std::vector<Pending> faults_;
  int accesses_ = 0;
  int exclusiveOpen_ = 0, sharedOpen_ = 0;

  std::vector<uint8_t> eeprom_;
  std::vector<std::pair<size_t, uint8_t>> stuck_;
  uint8_t signature_[512] = {};
  uint32_t transferSize_ = 0;
  uint16_t transferAddress_ = 0;
  uint8_t unlock_ = 0;
  uint16_t controlWord_ = 0;
  uint8_t clipping_ = 0;
  int fifoInSamples_ = 1, fifoOutSamples_ = 1, delay_ = 0;

  // Recording.
  PLIX2EmuCommand command_;
  int entries_ = 0;
  int inputs_ = 0, outputs_ = 0;
  std::vector<int> inputSource_;  // per input of the frame: output index it loops back, or -1
  bool running_ = false;
  int64_t startMicros_ = 0;
  uint64_t counter_ = 0;        // frames sequenced
  uint64_t fetched_ = 0;        // input frames the host has read
  bool pulseDone_ = false;      // a pulse flushed its input: nothing lags
  uint8_t status_ = 0;
  std::vector<int16_t> outFifo_, inFifo_;  // rings of whole frames
  size_t outHead_ = 0, outCount_ = 0;      // in samples
  size_t inHead_ = 0, inCount_ = 0;
  std::vector<int16_t> lastOutput_;
};

class PLIX2Emulator : public PLIX2VolumeSource {
 public:
  PLIX2Emulator();
  ~PLIX2Emulator() override;
  // Adds a volume (after the ones already there) whose unit is programmed with id.
  PLIX2EmuUnit& AddUnit(const PLIX2EmuIdentity& id, const std::string& label = "YELM PLIX2",
                        bool registerFile = true);
  // Adds a volume that is no interface.
  void AddPlainVolume(const std::string& label);
  PLIX2EmuUnit& Unit(int i) { return *units_[size_t(i)]; }
  PLIX2EmuClock& Clock() { return clock_; }
  // Makes the library use this emulator's volumes and clock, and the system's again.
  void Install();
  static void Uninstall();

  std::vector<PLIX2Volume> Volumes() override;
  std::unique_ptr<PLIX2BlockFile> NewFile() override;

 private:
  PLIX2EmuClock clock_;
  std::vector<std::unique_ptr<PLIX2EmuUnit>> units_;
  std::vector<PLIX2Volume> plain_;
  std::vector<std::pair<int, bool>> order_;  // (index, is unit) in volume order

  friend class PLIX2EmuFile;
  PLIX2EmuUnit* UnitOrNull(int i);
};
