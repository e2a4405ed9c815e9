#pragma once
// What the program tests that shape their own sequence share: a channel of the sequence set to
// record an analog input in volts, and a segment of plain level and length.
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <cstdint>
#include <cstring>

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

}  // namespace StimSetupKit
