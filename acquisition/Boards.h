// The board layer: the only road from the acquisition engine to the AD/DA interface board.
// Plain procedures on the core thread. Every hardware operation dispatches on the board
// kind (3 the PLIX 2 driver, 4 the PLIX 3 wrapper, both behind BoardDriver.h). While no
// board is open (state 0) nothing reaches a driver and every operation gives its simulated
// result, which is what "Run Without Hardware" records against.
//
// Procedures return a success flag and keep the reason in the last error code and the
// error text (fetched with AppendErrorText).
#pragma once

#include <cstdint>

struct KorvState;

namespace Boards {

enum Kind : uint8_t {
  kQuib4 = 0,
  kQuib5 = 1,
  kPlix1 = 2,
  kPlix2 = 3,
  kPlix3 = 4,
  kNoBoard = 5,
};

enum State : int32_t { kClosed = 0, kIdle = 1, kRunning = 2, kEnded = 3 };

constexpr int32_t kDaChannels = 14;  // DA 0..13
constexpr int32_t kAdChannels = 22;  // AD 0..21
constexpr int32_t kDaBufferTable = 36;
constexpr int32_t kErrorTextSize = 256;
constexpr int32_t kSingleBlocks = 22;
constexpr int32_t kSingleBlockSamples = 18;
constexpr double kMaxHardwareInterval = 0.05;
constexpr double kTimeout = 5.0;
// The frames per input the PLIX 3's channel queues hold: what one of its runs takes in all, since
// it takes no further stimulus samples once running.
constexpr int32_t kPlix3QueueFrames = 5000000;

// Start flags.
constexpr uint16_t kOutputDa = 0x0001;
constexpr uint16_t kTriggered = 0x0008;

struct BoardParams {
  double adScale[kAdChannels];  // AD units per volt
  double daScale[kDaChannels];  // DA units per volt
  double adMax, adMin;          // volts
  double daMax, daMin;
  double timeBase;
  double minInterval;
  double maxInterval;  // longest hardware interval; longer ones use the sample multiplier
  int32_t daCount, adCount;
  int32_t fifoCapacity;
  uint16_t digitalOut;
  uint16_t strobeWord;  // the strobe state that words played on a DA channel leave behind
  uint8_t kind;
  bool secondUnitSerial;
  char errorText[kErrorTextSize];
};

struct BoardState {
  int32_t state;
  int32_t lastError;  // 0 none, -1 the layer's own error, else the driver's status
  int32_t units;
  int32_t fifoOverride;
  int32_t requestedDa, requestedAd;
  int32_t activeDa, activeAd;
  int32_t multiplier;
  int16_t* daScratch;  // expanded DA samples (multiplier above 1)
  int32_t daScratchCapacity;
  int16_t* adScratch;  // AD samples before thinning; never shared with the DA region
  int32_t adScratchCapacity;
  int32_t daStartSamples;  // per channel, hardware samples of the current run
  double progressTime;
  double runStart;  // when the last run began sampling, on the board's clock (ClockSeconds)
  uint64_t runNumber;  // counts the runs started: the last one's number
  bool waitFirstSamples;
  bool nominalScales;
  bool flushArmed;
  int16_t single[kSingleBlocks][kSingleBlockSamples];  // block 0 also: last digital input word
};

const BoardParams& Params();
const BoardState& Status();

// Procedures of higher layers the board layer calls; unset entries do nothing. The control-
// word cache of the amplifier layer: flush sends the cached words (through OutputDac after
// DisarmCacheFlush), clear empties it.
struct CacheProcs {
  void (*flush)() = nullptr;
  void (*clear)() = nullptr;
};
CacheProcs& cacheProcs();

void InitModule();

// Lifecycle and state.
void Reset();
void SetKindDefaults(uint8_t kind);
void SelectBoardKind(uint8_t kind);
bool Initialize(uint8_t kind);
bool OpenDriver();
// PLIX 2 start-up test: 0 the run did not start, 1 illegal counter, 2 not incrementing,
// 3 incrementing.
int32_t CheckFifoCounter(int32_t n);
void Close();
void CloseDriver();
void Stop();
void StopIfRunning();
int32_t State();
uint8_t BoardKind();
// Whether a running output takes further DA samples (AppendToFIFO): a run longer than the
// FIFO is then fed while it goes on; otherwise the FIFO must hold the whole run.
bool AppendsOutput();
int32_t UnitCount();
int32_t DacCount();
int32_t AdcCount();
void SetFifoSizeOverride(int32_t samples);
void SetSecondUnitSerial(bool on);
void DisarmCacheFlush();

// Ranges, intervals and scales.
double DacMaxVolts();
double AdcMaxVolts();
double MinSampleInterval();
double MaxSampleInterval();
double RoundSampleInterval(double x);
double AdcScale(int32_t channel);
void LoadScales();
void SetNominalScales(bool on);
bool NominalScales();
constexpr int32_t DacChannelSlots() { return kDaChannels; }
constexpr int32_t MuxAdcChannel() { return 21; }
constexpr int32_t ExtraDacA() { return 10; }
constexpr int32_t ExtraDacB() { return 13; }

// Names and errors.
void BoardName(uint8_t kind, char* text, int32_t capacity);
void SetErrorText(const char* message);
void SetDriverErrorText();
void AppendErrorText(char* text, int32_t capacity);
int32_t LastError();

// Stimulate-and-sample runs.
bool StartAcquisition(int32_t daCount, int32_t adCount, int32_t daSamples, int32_t adSamples,
                      uint16_t flags, const int16_t* daList, const int16_t* adList,
                      double& interval, int16_t* const* daBuffers, int16_t* const* adBuffers,
                      bool& complete);
// The board's clock (its driver's, in seconds), and when the last run started on it began
// sampling: the driver's own stamp, else the moment the layer called the driver's start.
// Sweeps are paced from the board's starts, not from when a start call returned.
double ClockSeconds();
double LastRunStart();
// The number of the last run started; each start takes the next one. A user of the board that
// stops only its own run compares it with the number it got when it started: a later start
// (a series that took the board meanwhile) has its own.
uint64_t RunNumber();
bool Acquire(int32_t daCount, int32_t adCount, int32_t daSamples, int32_t adSamples,
             uint16_t flags, const int16_t* daList, const int16_t* adList, double& interval,
             int16_t* const* daBuffers, int16_t* const* adBuffers);
int32_t FifoCount();
bool Available(int32_t& count, bool& running, bool& timedOut);
bool ReadStimAndSample(int32_t adCount, int32_t samples, bool stopFirst,
                       int16_t* const* adBuffers);
bool AppendToFIFO(int32_t daCount, int32_t samples, int32_t ignored,
                  int16_t* const* daBuffers);
bool ComputeTiming(int32_t daCount, int32_t adCount, const int16_t* daList,
                   const int16_t* adList, int32_t* daSlots, int32_t* adSlots, double& interval,
                   double& hardwareInterval, double& minInterval, uint32_t& ticks,
                   int32_t& multiplier);
bool SampleTiming(int32_t daCount, int32_t adCount, const int16_t* daList,
                  const int16_t* adList, double& interval, double& minInterval,
                  int32_t& multiplier);
bool ChannelTimeOffsets(int32_t daCount, int32_t adCount, const int16_t* daList,
                        const int16_t* adList, double& interval, double* daOffsets,
                        double* adOffsets);
int32_t RoundChannelCount(int32_t a, int32_t b);
void RepeatSamples(const int16_t* source, int16_t* destination, int32_t samples, int32_t m);
bool ResetOutputs();

// Single values and volt scaling. In state 2 (a run going on) every one of them refuses:
// nothing happens, the error text is set and the result is false, 0 or zeros.
double AdcToVolts(double value, int32_t channel);
double AdcIntToVolts(int32_t value, int32_t channel);
int16_t VoltsToDac(int32_t channel, double& volts);
bool SetDacVolts(int32_t channel, double volts);
bool SetDac(int32_t channel, int16_t value);
// A DA value a user set: put out now or, while a run holds the board (the test pulse between
// its pulses), before the next run starts or when the run is given up; a later value for the
// same DA replaces a queued one. False only when the board refuses it for another reason (its error text says why).
bool SetDacVoltsWhenFree(int32_t channel, double volts);
// Whether a value for the DA waits for the run to end, and which.
bool QueuedDac(int32_t channel, int16_t& value);
bool OutputDac(int32_t channel, double& interval, const int16_t* samples, int32_t high,
               int32_t count);
bool SetDigital(uint16_t word);
uint16_t DigitalOutWord();
// Remembers a word as the digital output word without putting it out.
void KeepDigitalWord(uint16_t word);
// The level a word strobed onto a DA channel leaves there (cleared when the board opens);
// kept apart from the digital output word, which such words do not change.
uint16_t StrobeWord();
void SetStrobeWord(uint16_t word);
uint16_t ReadDigital();
uint16_t ReadDigitalChannel(int32_t channel);
int32_t ReadAdcRaw(int32_t channel);
int32_t ReadAdc(int32_t channel);
double ReadAdcVolts(int32_t channel);
bool ReadAllAdc(double* volts, int32_t high, uint16_t* digital, double& interval);
bool SampleAdc(int32_t channel, double& interval, int16_t* buffer, int32_t high,
               int32_t count);
bool AcquireChannelPair(int32_t daChannel, int32_t adChannel, uint16_t flags, bool withAd,
                        double& interval, const int16_t* stimulus, int32_t stimulusHigh,
                        int16_t* response, int32_t responseHigh, int32_t daSamples,
                        int32_t adSamples);
bool AcquireOneChannel(int32_t daChannel, int32_t adChannel, double& interval,
                       const int16_t* stimulus, int32_t stimulusHigh, int16_t* response,
                       int32_t responseHigh, int32_t samples);
uint16_t ReadClippingAndClear();
// A strobed amplifier command word on the PLIX 3's amplifier port (nothing on a closed board).
void WriteAmplifierWord(uint16_t word);

// Fills the board entries of the stimulus generator's procedure table that are still unset
// with this layer's answers (channel counts, intervals, DA scales, timing, digital word).
void LinkStimulusGenerator();

// The amplifier state record's 400 stored bytes in an amplifier-state record of the data file,
// little-endian (swapped: the stream was written big-endian). Nothing for a null stream or
// record. The state payload keeps the reference gain trim at 372 and C-slow and series
// conductance always as doubles; C-slow 2 and R-series 2 are not stored, and reading clears
// them unless the record says they are valid. Reading normalises the booleans to 0 or 1 and
// applies the corrections older files need.
void WriteAmplSettings(uint8_t* stream, const KorvState* block);
void ReadAmplSettings(const uint8_t* stream, KorvState* block, bool swapped = false);

// The one field list of the stored form, run over the buffer ByteOrder has selected. The
// series-block form (older files' Series records) keeps the two-compartment values as four
// floats at 80..95 while the record marks them valid, and nothing at 372; the state-payload
// form is the one above.
void AmplStoredFields(KorvState& record, bool reading, bool payload);

}  // namespace Boards
