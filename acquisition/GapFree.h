#pragma once
// Gap-free recording: a sequence marked gap-free plays its sweeps, averages, leak pulses and
// the waits between them as one uninterrupted board run. Before the first sweep the whole
// series' stimulus is written as one DA stream of blocks into a temporary file; a transfer step
// (series run and idle routine) moves DA samples from the file to the board's output FIFO and
// the acquired AD samples back into the same file, where each sweep reads its own stretch.
// Without a board the transfer counts the samples the elapsed time would have produced and
// records the stimulus itself as the response. Core thread only, except CheckSequence.
#include <cstdint>

typedef void* TreeNode;

namespace GapFree {

// One acquisition block of the series, in playing order.
struct Descriptor {
    int64_t start;     // DA sample index (per channel) where the block begins
    int64_t samples;   // the block's length
    int64_t wait;      // holding samples appended after it
};

void InitModule();
// Gives the stimulus generator, the sequence checks and the I/O ports this module's answers
// (gap-free applies, the sequence rules, a gap-free run going on) where their tables are unset.
void LinkNeighbours();
void ResetModule();
void Terminate();

// ---- series entries ----
bool Applies();
bool CheckSequence(TreeNode sequence, char* message, int capacity);
bool SetupSeries(char* message, int capacity);
bool BuildStimulus();
bool StartStimulus(double& startTime);
bool SweepStartTime(double& seconds);
bool AvailableSamples(int32_t& count, bool& running, bool& timedOut);
bool ReadSamples(int32_t count, int16_t* const* buffers, int high);
bool WaitBeforeSweep(double& now);
void EndOfSeries();
bool IsRunning();
// The sweep's main and leak points as the running gap-free series plays them (without the
// after-stimulus points of a single sweep); unchanged when no gap-free series runs.
void StreamPoints(int32_t& mainPoints, int32_t& leakPoints);
bool IdleTransfer();
bool ReadAndWrite();

// ---- file and blocks ----
bool OpenTempFile();
void CloseTempFile();
// The temporary file a run ended without closing (a killed program) removed: the one its
// note in the settings folder names, and the one a run would open now. Once at start, before
// any run.
void RemoveLeftoverTempFile();
const char* TempFileName();
int64_t FileOffset(int64_t block, int64_t position, int slot);
int64_t TempFileSize();
int64_t DacTotal();
int64_t DacLoaded();
int64_t AdcWritten();
int64_t Acquired();
int32_t BlockSize();
int ChannelSlots();
int DescriptorCount();
const Descriptor* Descriptors();
int64_t CurrentBlock();
int64_t CurrentSweepStart();
int LogLevel();
// The transfer buffer of a slot (DA channel on the way out, AD channel on the way back).
const int16_t* TransferBuffer(int slot);

} // namespace GapFree
