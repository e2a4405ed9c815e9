#pragma once
// The stimulus editor's sequence rules: walks a sequence before it may be acquired, repairs what
// has one sensible value, reports what the user should know and refuses what cannot run. Plain
// functions on the stimulus records; the window supplies the limits and how to talk to the user.
#include <functional>

#include <QtCore/QString>

typedef void* TreeNode;
class Tree;

namespace SeqRules {

struct Limits {
    int dacCount = 4;
    int adcCount = 8;
    int maxStimTraces = 5;
    int maxSamplePoints = 0x7fffffff;
    int maxStimPoints = 0x7fffffff;
    int probes = 0;
    int maxDigOutBit = 15;  // the highest digital output line the amplifier offers
    int maxTraces = 32;     // trace slots beyond these belong to the trace buffers
    bool lockInOn = false;  // the lock-in analysis is switched on in the settings
    bool photometry = false;    // photometry is configured
    double photoDeadTime = 0;   // seconds of each photometry cycle the light source needs to settle
    int photoAdc = 0;           // the AD channel of the photometry signal
    int waveKind = 0;           // the waveform page edited last: 0 sine, 1 square
};

struct Hooks {
    // An error line for the notebook and the error log.
    std::function<void(const QString&)> error;
    // A question with two buttons; returns 1 for the first.
    std::function<int(const QString& text, const QString& first, const QString& second)> choice;
    // The amplitude limit of a channel's output, in the unit its levels are stored in (nA in
    // current clamp); unset: amplitudes are not checked.
    std::function<double(TreeNode ch)> outputRange;
    // A channel got a LockIn or chirp kind; the window re-shows its visible waveform page.
    std::function<void(TreeNode ch)> kindsDerived;
};

// The verdict of one run; `validated` of the sequence follows it.
bool Check(Tree* tree, TreeNode seq, const Limits& limits, const Hooks& hooks);

// The channel whose segment durations ch follows.
TreeNode TimingChannel(TreeNode ch);
// The largest word a digital output with lines 0..highestBit can show.
int MaxDigitalWord(int highestBit);
// Digital outputs carry plain levels: no scaling, no waveforms, no increments.
void NormalizeDigitalChannel(TreeNode ch, const Limits& limits, const Hooks& hooks);
// All digital-bit channels share the leak pulse switch of `current`.
void SyncDigitalLeakPulses(TreeNode seq, TreeNode current, const Hooks& hooks);
// Traces the sequence records: each input, plus leak traces.
int CountTraces(TreeNode seq);

// True (out of range) when |value| > limit, with its error line under `label`.
bool CheckAmplitude(const QString& label, double value, double limit, bool currentClamp, bool digital,
                    const Hooks& hooks);
// The unit of LockIn trace `code` (1..14) of a channel in voltage clamp or not.
QString LockInUnit(int code, bool voltageClamp);
// The input defaults of a LockIn trace; waveKind 1 takes the square cycle of the stimulus
// channel when not both its kinds are LockIn.
void SetupLockInInput(TreeNode seq, TreeNode ch, int waveKind);
// The DA channel driving the photometry light of input `ch`: the linked channel first, then
// (search) the others; the input's link follows it.
bool FindWavelengthDac(TreeNode seq, TreeNode ch, TreeNode& dac, bool search, QString& message);
// The length of one photometry cycle of `dac` (its first photometry segments, sweep 1).
bool PhotoCycleLength(TreeNode seq, TreeNode dac, double& total, const Limits& limits, const Hooks& hooks);
// A photometry input (wavelength kind 1..5) and the DA channel it needs; on success the
// input gets its photometry compression.
bool CheckPhotoChannel(TreeNode seq, TreeNode ch, bool requireProperties, bool search, QString& message,
                       const Limits& limits, const Hooks& hooks);
void SetupPhotoInput(TreeNode seq, TreeNode ch, const Limits& limits, const Hooks& hooks);
// The data start time must begin inside the data start segment; true when it was moved.
bool FixDataStartTime(TreeNode seq, const Hooks& hooks);

}  // namespace SeqRules
