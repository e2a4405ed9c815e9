// The one seam between the board layer and the interface drivers: the PLIX 2 driver's call
// set and the PLIX 3 wrapper's call set behind one interface. The board layer dispatches on
// the board kind; the real drivers and the simulated board (SimBoardDriver.h) implement it.
// Status codes: 0 success, -6 no device open, -11 channels cannot be mapped, -12 more
// samples than the FIFO holds; any other non-zero code is the driver's own.
//
// DA samples handed to Start and AppendFifo may be read by the driver until the run is
// stopped; AD destinations are written only inside Start (a complete run) and ReadFrames.
#pragma once

#include <cstdint>
#include <vector>

class SimBoardDriver;

class BoardDriver {
 public:
  static constexpr int32_t kNoDevice = -6;
  static constexpr int32_t kCannotMap = -11;
  static constexpr int32_t kFifoTooSmall = -12;

  virtual ~BoardDriver() = default;

  // The arguments of a run start, shared by both call sets.
  struct StartArgs {
    int32_t daCount;  // DA channels started (0: no output)
    int32_t adCount;
    int32_t daSamples;  // per channel, hardware samples
    int32_t adSamples;
    const int16_t* daList;
    const int16_t* adList;
    double interval;          // hardware sample interval, seconds
    int16_t* const* daData;   // daCount sources
    int16_t* const* adData;   // adCount destinations (a null one discards)
    bool* complete;           // in: perform the whole run inside Start; out: it did
    bool triggerWait;         // wait for the external trigger (clears the complete request)
    bool daOutput;
  };

  // The clock the driver stamps its runs on, in seconds: the monotonic clock unless a driver
  // keeps one of its own. The board layer paces sweeps on it.
  virtual double clockSeconds() const;
  // When the last run began sampling, on that clock: a start call may return well after that
  // (what the board and the devices on it do inside the start). 0: the driver cannot tell.
  virtual double lastRunStart() const { return 0.0; }

  // PLIX 2 call set.
  virtual void p2Reset() = 0;
  virtual int32_t p2SetFifoSize(int32_t samples) = 0;
  virtual int32_t p2Open() = 0;
  // False with a text naming the version problem (or an empty text when the query failed).
  virtual bool p2CheckVersion(char* text, int32_t capacity) = 0;
  virtual int32_t p2QueryCounts(int32_t& fifoSize, int32_t& daCount, int32_t& adCount,
                                int32_t& units) = 0;
  // Slots are 1-based frame positions (0 none); false when the lists cannot be sampled together.
  virtual bool p2MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList,
                             const int16_t* adList, int32_t* daSlots, int32_t* adSlots,
                             int32_t& frameSize) = 0;
  virtual bool p2UnitHasDac(int32_t unit, int32_t daCount, const int16_t* daList) = 0;
  virtual int32_t p2Start(const StartArgs& args) = 0;
  virtual int32_t p2FifoCount(int32_t& count, bool& ended) = 0;
  virtual int32_t p2ReadFrames(int32_t n, int16_t* const* destinations, int32_t high) = 0;
  virtual int32_t p2AppendFifo(int32_t n, int16_t* const* sources) = 0;
  virtual int32_t p2Stop() = 0;
  virtual int32_t p2ReadClipping(uint16_t& mask) = 0;
  virtual void p2LoadCalibratedScales(bool& nominal, double* daScales, double* adScales) = 0;
  virtual void p2Close() = 0;
  virtual void p2Release() = 0;
  virtual void p2ErrorText(int32_t status, char* text, int32_t capacity) = 0;

  // PLIX 3 call set.
  // 0 once the interface is connected (also when it was before), else the status of why not,
  // whose text p2ErrorText gives.
  virtual int32_t p3Connect() = 0;
  virtual int32_t p3Start(const StartArgs& args) = 0;
  virtual int32_t p3AvailableFrames(int32_t& count, bool& ended) = 0;
  virtual int32_t p3ReadFrames(int32_t n, int16_t* const* destinations) = 0;
  virtual int32_t p3AppendFifo(int32_t n, int16_t* const* sources) = 0;
  virtual int32_t p3Stop() = 0;
  virtual void p3Close() = 0;
  virtual void p3SetDigitalOut(uint16_t word) = 0;
  virtual uint16_t p3ReadDigitalIn() = 0;
  virtual uint16_t p3ReadClipping() = 0;
  // One strobed command word for the amplifier on the PLIX 3's own amplifier port, where a
  // PLIX 2 plays the word as a DA pattern. Without an interface driver it goes nowhere.
  virtual void p3WriteAmplifierWord(uint16_t) {}
  // The PLIX 3 driver's EEPROM page operations on the bus named by the channel pair. Until
  // the interface driver provides them, an in-memory page store stands in (erased: 0xFF).
  virtual bool p3EepromWritePage(int32_t address, const uint8_t* data, int32_t length,
                                 int32_t inputChannel, int32_t outputChannel);
  virtual bool p3EepromReadPage(int32_t address, uint8_t* data, int32_t length,
                                int32_t inputChannel, int32_t outputChannel);

 private:
  std::vector<uint8_t> m_eepromStore;
};

namespace BoardSeam {

// The driver in force: the installed one, else the simulated board while it is selected,
// else the interface drivers of the call sets (one per board kind, each finding no device
// until its driver is set). Not owned.
BoardDriver& Driver();
void Install(BoardDriver* driver);  // null: back to the simulated board or the call sets
// The driver in force when none is installed: the simulated board while selected, else the
// call sets' interface drivers.
BoardDriver& Fallback();
// The interface driver whose PLIX 2 (kind 3) or PLIX 3 (kind 4) calls serve that board kind;
// null: a driver that finds no device.
void InstallCallSet(uint8_t kind, BoardDriver* driver);
// True when the call sets' interface drivers are in force (no driver installed, no simulated
// board selected).
bool CallSetsInForce();

// The end of a board run as the driver tells it, from any thread: a run that was not completed
// inside its start has ended. The board layer's listener wakes the core to take the run's
// data at once; a driver that cannot tell leaves the core to ask at the moment the run is
// due. One listener (null: none).
void OnRunEnded(void (*notice)());
bool RunEndedListened();
void NotifyRunEnded();

// The switch of a normal start without interface hardware: while on and no driver is
// installed, the driver in force is the seam's own simulated board (SimBoardDriver), on which
// the amplifier layer places its simulated amplifier. The program then starts as on real
// hardware; this is not the virtual-hardware state of "Run Without Hardware".
void SelectSimulated(bool on);
bool SimulatedSelected();
// The seam's simulated board (it exists for the whole program run).
SimBoardDriver& Simulated();

}  // namespace BoardSeam
