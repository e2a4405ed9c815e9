#pragma once
// Answers of other subsystems that stimulus generation and the sequence checks need: the
// board, the amplifier and probe template, lock-in, chirp and photometry, equations and
// lookup tables, gap-free recording, and the notebook and alert services. The program fills
// the table at start-up (those modules live above or beside this folder); an unset entry
// falls back to the least behaviour named at each entry.
#include <cstdint>

typedef void* TreeNode;

namespace StimLinks {

constexpr int kDacTable = 8;     // DA channels 0..7 of the amplifier's table
constexpr int kLookupPairs = 60;

// The amplifier's view of one DA channel 0..7.
struct DacState {
    double stimScale = 1;
    double stimOffset = 0;
    double present = 0;     // last value set
    double holding = 0;
};

// A lookup table of one DA channel: count c and pairs (value, threshold) numbered from 0.
struct LookupTable {
    bool valid = false;
    int32_t count = 0;
    double value[kLookupPairs] = {};
    double threshold[kLookupPairs] = {};
};

struct Procs {
    // ---- board (unset: a simulated board with these figures) ----
    double (*minSampleInterval)() = nullptr;      // 5 µs
    int (*adChannelCount)() = nullptr;            // 16
    int (*daChannelCount)() = nullptr;            // 8
    double (*dacMaxVolts)() = nullptr;            // 10.24 V
    double (*daCodesPerVolt)(int da) = nullptr;   // 3200
    bool (*fixedBoardInterval)() = nullptr;       // false: the minimum grows with the slot count
    uint16_t (*digitalOutWord)() = nullptr;       // 0
    // The board's timing of the channel lists: may change the interval, gives one delay per
    // entry (unset: interval kept, all delays 0).
    void (*channelTimeOffsets)(const int16_t* da, int daCount, const int16_t* ad, int adCount,
                               double& interval, double* daDelay, double* adDelay) = nullptr;

    // ---- amplifier and probe template ----
    // Stimulus scale and offset of a stimulus DA (unset: no DA is a stimulus DA).
    bool (*stimScaleOf)(int da, double& scale, double& offset) = nullptr;
    double (*scaleOfDac)(int da) = nullptr;                 // 1
    double (*maxOutput)(int da, bool currentClamp) = nullptr;   // the board's largest DA voltage
    bool (*isStimDac)(int da) = nullptr;                    // false
    // The amplifier's DA table entry of DA 0..7: the holding it outputs there and the
    // stimulus scale and offset of that DA (unset: the Dac() table's values).
    bool (*amplifierDac)(int da, double& holding, double& stimScale, double& stimOffset) = nullptr;
    int (*maxDigitalBit)() = nullptr;                       // 15
    // The amplifier's extended stimulus-range switch (unset: off, the normal range).
    bool (*stimRangeFlag)() = nullptr;
    bool (*isProbeCurrentInput)(TreeNode channel) = nullptr;   // false
    // Writes the switch to voltage clamp (or current clamp) into the words from the split
    // index (unset: nothing to switch, true).
    bool (*writeModeSwitch)(bool toVoltageClamp, uint16_t* words, int value, int split, int count,
                            char* message, int bound) = nullptr;
    // With a probe template: the probe's amplifier holding (unset: no template).
    bool (*probeHolding)(TreeNode seq, TreeNode ch, double& holding) = nullptr;
    bool (*takeProbeHolding)(TreeNode seq, TreeNode ch) = nullptr;   // false

    // ---- lock-in, chirp and photometry ----
    // Unit chirp of a segment: count samples, and up to preCapacity pre-chirp samples that
    // go immediately before the segment (pre[preCount - 1] is the one just before it)
    // (unset: linear and exponential chirps computed here, the spectroscopy template missing).
    void (*chirpWave)(TreeNode seq, TreeNode ch, TreeNode seg, int n, double duration, int count,
                      float* samples, float* pre, int preCapacity, int& preCount) = nullptr;
    double (*photoConvertOutput)(double level) = nullptr;   // the level unchanged
    double (*photoRestingValue)() = nullptr;                // 0
    bool (*checkPhotoChannel)(TreeNode ch, char* message, int bound) = nullptr;   // true
    bool (*checkTraceChannel)(TreeNode seq, TreeNode ch, bool fix, char* message, int bound) = nullptr;
    bool (*checkLockInLink)(TreeNode seq, TreeNode ch, bool fix) = nullptr;      // true
    bool (*checkChirpLink)(TreeNode seq, TreeNode ch, bool fix, char* message, int bound) = nullptr;
    // The derived settings of a chirp trace (compression, unit, no leak store): nothing unset.
    void (*setupChirpChannel)(TreeNode seq, TreeNode ch) = nullptr;
    bool (*checkChirpSequence)(TreeNode ch, bool fix) = nullptr;                 // true
    bool (*checkSinePoints)(TreeNode ch, bool fix) = nullptr;                    // true

    // ---- equations ----
    // Evaluates an equation with the variable AMPL (unset: the arithmetic evaluator of
    // this folder: numbers, AMPL, + - * / ^ and parentheses).
    bool (*evaluate)(const char* text, double ampl, double& result, char* message, int bound,
                     int& errorPosition) = nullptr;

    // ---- gap-free recording ----
    bool (*gapFreeApplies)() = nullptr;                                   // false
    bool (*gapFreeCheck)(TreeNode seq, char* message, int bound) = nullptr;   // true

    // ---- program state ----
    int (*programKind)() = nullptr;   // the program state's kind
    int (*amplKind)() = nullptr;      // the program state's amplifier family code

    // ---- notebook and alerts (unset: the notebook hooks and the Alert service) ----
    void (*writeError)(const char* text) = nullptr;
    void (*writeLine)(const char* text) = nullptr;
    int (*choice)(const char* text, const char* l1, const char* l2, const char* l3, int def) = nullptr;
    void (*ok)(const char* text) = nullptr;
    void (*ioError)(const char* text) = nullptr;
    void (*beep)() = nullptr;
};

Procs& procs();

// The amplifier's DA table and the DA lookup tables (filled by their owners).
DacState& Dac(int da);          // da outside 0..7: a scratch entry
LookupTable& Lookup(int da);    // da outside 0..7: a scratch entry, invalid

// Helpers over the entries with their fallbacks.
double MinSampleInterval();
int AdChannelCount();
int DaChannelCount();
double DacMaxVolts();
double DaCodesPerVolt(int da);
bool FixedBoardInterval();
uint16_t DigitalOutWord();
int RoundChannelCount(int count);
void ChannelTimeOffsets(const int16_t* da, int daCount, const int16_t* ad, int adCount, double& interval,
                        double* daDelay, double* adDelay);
bool StimScaleOf(int da, double& scale, double& offset);
double ScaleOfDac(int da);
double MaxOutput(int da, bool currentClamp);
bool IsStimDac(int da);
// The amplifier's holding and stimulus scale of DA 0..7 (the Dac() table while the amplifier
// answers nothing; 0 and 1 outside 0..7).
double DacHolding(int da);
double DacStimScale(int da);
int MaxDigitalBit();
bool StimRangeFlag();
bool IsProbeCurrentInput(TreeNode channel);
bool WriteModeSwitch(bool toVoltageClamp, uint16_t* words, int value, int split, int count, char* message,
                     int bound);
bool ProbeHolding(TreeNode seq, TreeNode ch, double& holding);
bool TakeProbeHolding(TreeNode seq, TreeNode ch);
void ChirpWave(TreeNode seq, TreeNode ch, TreeNode seg, int n, double duration, int count, float* samples,
               float* pre, int preCapacity, int& preCount);
double PhotoConvertOutput(double level);
double PhotoRestingValue();
bool CheckPhotoChannel(TreeNode ch, char* message, int bound);
bool CheckTraceChannel(TreeNode seq, TreeNode ch, bool fix, char* message, int bound);
bool CheckLockInLink(TreeNode seq, TreeNode ch, bool fix);
bool CheckChirpLink(TreeNode seq, TreeNode ch, bool fix, char* message, int bound);
void SetupChirpChannel(TreeNode seq, TreeNode ch);
bool CheckChirpSequence(TreeNode ch, bool fix);
bool CheckSinePoints(TreeNode ch, bool fix);
bool Evaluate(const char* text, double ampl, double& result, char* message, int bound, int& errorPosition);
bool GapFreeApplies();
bool GapFreeCheck(TreeNode seq, char* message, int bound);
int ProgramKind();
int AmplKind();
void WriteError(const char* text);
void WriteLine(const char* text);
int Choice(const char* text, const char* l1, const char* l2, const char* l3, int def);
void Ok(const char* text);
void IoError(const char* text);
void Beep();

// The channel's sine, square and chirp parameters as the stimulus generator uses them
// (the rules the lock-in and chirp modules answer with).
double SineAmplitude(TreeNode ch);
double SinePeriod(TreeNode ch, double duration);
double SquarePeriod(TreeNode ch, double duration);
double SquarePosAmplitude(TreeNode ch);
double SquareNegAmplitude(TreeNode ch);
double SquareDutyFraction(TreeNode ch);
double ChirpAmplitude(TreeNode ch);

} // namespace StimLinks
