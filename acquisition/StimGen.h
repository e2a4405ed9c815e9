#pragma once
// Stimulus generation: one sweep of a stimulus sequence becomes, per DA channel, a main
// stimulus, a leak pulse and an alternate leak pulse of 16-bit DA codes, with the codes and
// levels at which each output rests. Nothing is sent to the board here.
#include "acquisition/StimLinks.h"

#include <cstdint>

typedef void* TreeNode;

namespace StimGen {

constexpr int kDaTable = 14;      // DA channels 0..13
constexpr int kLevelTable = 16;   // level tables 0..15
constexpr int kDigitalDa = 8;     // the digital output word shared by all digital channels
constexpr int kMaxListEntries = 22;

void InitModule();

bool Stimulus(TreeNode seq, int n, int32_t& total, int32_t& stored, int switchChannel, int switchSegment,
              bool continuing);
bool CanReuse(TreeNode seq, int n);
void ForgetLastSequence();
double Holding(TreeNode seq, TreeNode ch, int n, bool amplifierScaled);
double ChannelHolding(TreeNode seq, TreeNode ch, int n);

struct ChannelLists {
    int16_t da[kMaxListEntries] = {};
    int16_t ad[kMaxListEntries] = {};
    int daCount = 0;
    int adCount = 0;
    int slotCount = 0;
};
void BuildChannelLists(TreeNode seq, ChannelLists& lists);
int SetupChannelTiming(TreeNode seq, bool acceptBoardInterval, double& minInterval);
double BoardSampleInterval(TreeNode seq);

float* FloatScratch();
bool ShortADWait(double x);
int32_t AfterStimPoints();
double ADWait();
void Reset();
void FreeBuffers();

// Tables of the last build (null / 0 for DA channels that were not built).
int16_t* DaOut(int da);
int16_t* DaLeak(int da);
int16_t* DaAltLeak(int da);
int16_t* CurStim(int da);
int16_t* CurLeak(int da);
int16_t* CurAltLeak(int da);
double HoldValue(int da);
double LastValue(int da);
int16_t HoldCode(int da);
int16_t LeakHoldCode(int da);

// ---- segment waveforms ----
// Writes segment seg of channel ch for sweep n at the write position of the channel's
// buffer (floats for analog, 16-bit words for digital channels).
bool Segment(TreeNode seq, TreeNode ch, TreeNode seg, int n, void* buffer, int32_t capacity, double holding,
             double& running, int32_t& position, bool& continuousMark, bool continuing);
void Constant(TreeNode ch, double level, int32_t count, float* samples);
void Ramp(TreeNode ch, double end, double start, int32_t count, float* samples);
void Sine(TreeNode seq, TreeNode ch, double base, double duration, int32_t count, float* samples);
void Square(TreeNode seq, TreeNode ch, TreeNode seg, int n, double base, double duration, int32_t count,
            float* samples);
// Chirp with its pre-chirp samples, which never reach before the first of preRoom samples
// in front of samples.
void Chirp(TreeNode seq, TreeNode ch, TreeNode seg, int n, double base, double duration, int32_t count,
           float* samples, int32_t preRoom);
void RepeatCycle(double step, int32_t cycle, int32_t total, float* samples);
void DigitalValues(TreeNode ch, double level, int32_t count, uint16_t* words);
double DacValue(double level, TreeNode ch);
double DacConvert(double level, int da, bool enabled);
double LookupValue(double level, const StimLinks::LookupTable& table);
// The level as the DA sees it: photometry conversion, DA scaling or the level itself.
double Converted(TreeNode ch, double level);
// True while no conversion of the running build has failed; a build starts afresh.
void ResetConversions();
bool ConversionsOk();

// ---- template files ----
bool LoadTemplate(const char* sequenceName, int bound, int n, int channel, int32_t wanted, int bytesPerSample,
                  void* destination, int32_t& loaded, bool& sweepIndependent);
// Restarts the naming scheme and arms the box for the first failure of a series.
void ResetTemplateState();

} // namespace StimGen
