/*
 * Routes calls through a table of replaceable procedures and supplies simple stimulus arithmetic
 * where an entry is unset. The scan marks which channels play identically in each sweep, and the
 * duration code reads that mark to decide whether increments matter, so scan after editing
 * segments and before asking for durations. Channel durations are sums over segments, and the
 * stimulus duration is the longest of these.
 */
#include "trees/TreeProcs.h"

#include "base/LinkRegister.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace TreeProcs {

namespace {

Procs g_procs;

using namespace Stim;

bool isExponentialMode(uint8_t mode)
{
    // The listed modes multiply the duration by a factor per sweep; the others add a fixed
    // increment.
    switch (mode) {
    case 5: case 6: case 7: case 8: case 9: case 11: case 13: case 15:
        return true;
    default:
        return false;
    }
}

// A segment's base duration: its own value, or the value of the stimulus parameter it names
// (a negative parameter counts as 0).
double baseDuration(TreeNode root, const SegmentRec* seg)
{
    // Sources 2 to 11 select root parameters 0 to 9, so source 2 reads params[0][0]. Without a
    // root the segment's own duration is used.
    if (seg->durSource >= 2 && seg->durSource <= 11 && root) {
        const double v = rootRec(root)->params[seg->durSource - 2][0];
        return v < 0 ? 0 : v;
    }
    return seg->duration;
}

// The longest duration a segment takes over the sweeps. Every increment mode plays the same
// set of per-sweep values in some order, so the largest of them bounds every sweep.
double longestSegment(TreeNode root, const SegmentRec* seg, int32_t sweeps)
{
    const double base = baseDuration(root, seg);
    double longest = base;
    // With base 10 and 4 sweeps, an increment of 2 gives 10, 12, 14, 16 and so 16; a factor of 2
    // in an exponential mode gives 80. With falling values the base stays the largest.
    for (int32_t k = 1; k < sweeps; ++k) {
        const double d = isExponentialMode(seg->durIncMode) ? base * std::pow(seg->durIncFactor, k)
                                                            : base + k * seg->durInc;
        longest = std::max(longest, d);
    }
    return std::max(longest, 0.0);
}

// Least form of the engine's channel pass (used until the engine installs its own).
void leastScanChannels(TreeNode root)
{
    for (int32_t s = 1; s <= Tree::childCount(root); ++s) {
        TreeNode seq = Tree::childNode(root, s);
        const bool scanRates = seqRec(seq)->useScanRates;
        for (int32_t c = 1; c <= Tree::childCount(seq); ++c) {
            TreeNode chan = Tree::childNode(seq, c);
            ChannelRec* ch = chanRec(chan);
            // A channel with lastSegAmpl set counts as changing from the start, so its segments
            // are not examined.
            bool same = !ch->lastSegAmpl;
            bool usesP1 = false;
            for (int32_t g = 1; g <= Tree::childCount(chan) && same; ++g) {
                const SegmentRec* seg = segRec(Tree::childNode(chan, g));
                if (seg->durSource == 2 || (ch->daMode != NoStimulus && seg->voltSource == 2))
                    usesP1 = true;
                // A factor of 1 leaves the duration alone. When the sequence uses scan rates, a
                // factor of 0 does not count as a change either.
                const bool factorChanges = seg->durIncFactor != 1.0 && !(scanRates && seg->durIncFactor == 0.0);
                if (seg->durInc != 0.0 || factorChanges)
                    same = false;
                // Voltage increments count only when the voltage source is not 1.
                if (seg->voltSource != 1 && (seg->voltInc != 0.0 || seg->voltIncFactor != 1.0))
                    same = false;
            }
            ch->sameEverySweep = same;
            ch->usesParam1 = usesP1;
        }
    }
}

TreeNode leastChannelStimChannel(TreeNode channel, TreeNode sequence)
{
    if (!channel || !sequence)
        return nullptr;
    TreeNode target = Tree::childNode(sequence, chanRec(channel)->linkedChannel);
    // A LockIn or chirp trace records a virtual channel, whose own link names the stimulus.
    if (target && target != channel && chanRec(target)->adMode == VirtualTrace)
        target = Tree::childNode(sequence, chanRec(target)->linkedChannel);
    return target;
}

double leastMaxChannelDuration(TreeNode sequence, TreeNode channel)
{
    if (!sequence || !channel)
        return 0;
    TreeNode root = Tree::parentNode(sequence);
    // A channel marked as unchanging needs only its first sweep. Otherwise a sweep count below 1
    // is treated as 1.
    const int32_t sweeps = chanRec(channel)->sameEverySweep ? 1 : std::max(seqRec(sequence)->sweeps, 1);
    double total = 0;
    // Adding each segment's own maximum gives an upper bound, not always a real sweep: over 4
    // sweeps, 10 rising by 2 and 10 falling by 2 give 16 + 10 = 26, although each sweep lasts 20.
    for (int32_t g = 1; g <= Tree::childCount(channel); ++g)
        total += longestSegment(root, segRec(Tree::childNode(channel, g)), sweeps);
    return total;
}

double leastMaxStimDuration(TreeNode sequence)
{
    if (!sequence)
        return 0;
    TreeNode first = Tree::childNode(sequence, 1);
    double longest = 0;
    for (int32_t c = 1; c <= Tree::childCount(sequence); ++c) {
        TreeNode chan = Tree::childNode(sequence, c);
        // A channel without separate timing runs on the first channel's segments, so those are
        // measured in its place.
        TreeNode timing = (c == 1 || chanRec(chan)->separateTiming) ? chan : first;
        // Goes through the public wrapper, so an installed maxChannelDuration is used even when
        // maxStimDuration is unset.
        longest = std::max(longest, MaxChannelDuration(sequence, timing));
    }
    return longest;
}

} // namespace

// Hands out the live table. The wrappers test their entry at each call, so an entry set later
// takes effect at once.
Procs& procs() { return g_procs; }
QG_LINK_TABLE("TreeProcs", &procs(),
              versionText, defaultStimFile, defaultOnlFile, selectFile, checkSequence, checkSegmentDurations,
              scanChannels, channelStimChannel, maxStimDuration, maxChannelDuration, slotOrDefault,
              slotLabelParts, nearestMarkerColor, resetAnalysisStore, reallocateAnalysisStore,
              resetParametricPlot, resetOnlineExport);

QByteArray VersionText()
{
    if (g_procs.versionText)
        return g_procs.versionText();
    return QCoreApplication::applicationVersion().toLatin1();
}

void ScanChannels(TreeNode root)
{
    if (!root)
        return;
    if (g_procs.scanChannels)
        g_procs.scanChannels(root);
    else
        leastScanChannels(root);
}

TreeNode ChannelStimChannel(TreeNode channel, TreeNode sequence)
{
    return g_procs.channelStimChannel ? g_procs.channelStimChannel(channel, sequence)
                                      : leastChannelStimChannel(channel, sequence);
}

double MaxStimDuration(TreeNode sequence)
{
    return g_procs.maxStimDuration ? g_procs.maxStimDuration(sequence) : leastMaxStimDuration(sequence);
}

double MaxChannelDuration(TreeNode sequence, TreeNode channel)
{
    return g_procs.maxChannelDuration ? g_procs.maxChannelDuration(sequence, channel)
                                      : leastMaxChannelDuration(sequence, channel);
}

int SlotOrDefault(int kind, int slot)
{
    if (g_procs.slotOrDefault)
        return g_procs.slotOrDefault(kind, slot);
    return (slot - 1 < 37) ? slot : 1;
}

void SlotLabelParts(int slot, int& kind, int& channelPlusOne)
{
    if (g_procs.slotLabelParts) {
        g_procs.slotLabelParts(slot, kind, channelPlusOne);
        return;
    }
    kind = 0;
    channelPlusOne = slot;
}

} // namespace TreeProcs
