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
};

struct Hooks {
    // An error line for the notebook and the error log.
    std::function<void(const QString&)> error;
    // A question with two buttons; returns 1 for the first.
    std::function<int(const QString& text, const QString& first, const QString& second)> choice;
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

}  // namespace SeqRules
