#pragma once
// What the program tests that shape their own sequence share: a channel of the sequence set to
// record an analog input in volts, a segment of plain level and length, and a one-sweep
// sequence that stores the amplifier's channel and an input reading a counting pattern, and a
// channel of a computed trace.
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace StimSetupKit {

// `ch` records analog input `ad` in volts, at full rate, without leak pulses, as its own trace.
inline void RecordInput(TreeNode ch, int ad)
{
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    c->adMode = Stim::AnalogInput;
    c->adChannel = int16_t(ad);
    c->linkedChannel = Tree::nodeIndex(ch);
    c->compressFactor = 1;
    c->leakPulsesOn = false;
    std::memcpy(c->adUnit, "V", 2);
}

// Segment `seg` holds `voltage` for `duration` seconds and is stored, the same in every sweep.
inline void PlainSegment(TreeNode seg, Stim::SegmentClass kind, double voltage, double duration)
{
    auto* g = static_cast<Stim::SegmentRec*>(seg);
    g->segClass = kind;
    g->voltage = voltage;
    g->voltSource = 0;
    g->voltIncMode = 0;
    g->duration = duration;
    g->storeKind = 1;
    g->durIncMode = 0;
    g->durIncFactor = 1;
    g->durInc = 0;
    g->durSource = 0;
}

// `seq` as one sweep at `interval` of two stored channels, each with at least two segments: the
// amplifier's channel, and one with its own output at 0 V on DA 1 (which loops back to another
// input) that records input `countedInput`. `shape` gives each channel's segments their class,
// level and length.
inline void CountedInputSweep(TreeNode seq, double interval, int countedInput,
                              const std::function<void(TreeNode ch, int segments)>& shape)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->gapFree = false;
    q->sweeps = 1;
    q->sweepInterval = 0;
    q->sampleInterval = interval;
    q->contAcqOff = false;
    StimPool* pool = StimPool::current.data();
    while (Tree::childCount(seq) < 2)
        pool->newChannel(seq);
    for (int k = 0; k < 2; ++k) {
        TreeNode ch = Tree::childNode(seq, k + 1);
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        if (k == 1) {
            c->daMode = Stim::AnalogOutput;
            c->daChannel = 1;
            RecordInput(ch, countedInput);
        }
        c->write = true;
        c->separateTiming = true;
        while (Tree::childCount(ch) < 2)
            pool->newSegment(ch);
        shape(ch, Tree::childCount(ch));
    }
}

// A new channel of `seq` without output that records the computed trace `kind` of channel 1; its
// segments follow the timing of `timing`'s as constant ones.
inline TreeNode ComputedTraceChannel(StimTree* tree, TreeNode seq, int kind, TreeNode timing)
{
    TreeNode v = tree->newChannel(seq);
    Stim::ChannelRec* r = Stim::chanRec(v);
    r->daMode = Stim::NoStimulus;
    r->adMode = Stim::VirtualTrace;
    r->adChannel = int16_t(kind);
    r->linkedChannel = 1;
    const int segments = Tree::childCount(timing);
    while (Tree::childCount(v) < segments)
        tree->newSegment(v);
    for (int i = 1; i <= segments; ++i) {
        auto* g = Stim::segRec(Tree::childNode(v, i));
        *g = *Stim::segRec(Tree::childNode(timing, i));
        g->segClass = Stim::Constant;
    }
    return v;
}

}  // namespace StimSetupKit
