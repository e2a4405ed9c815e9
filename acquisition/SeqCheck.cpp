/*
 * Validates a stimulus sequence, repairs the values it can in place and marks the record valid
 * only when no step refuses it. CheckSequence drives the work in a fixed order: output assignment,
 * sample interval, data start, the channels one by one, digital levels, trace count, trace
 * instructions, and last the segment timing and constancy flags that depend on the earlier
 * repairs. Failures go through ReportError or Offer, which fill one shared message buffer and a
 * locked table of refusal reasons keyed by sequence name. SetupSeries later reads the valid byte,
 * so a sequence must pass here before a series can start.
 */
#include "acquisition/SeqCheck.h"

#include "acquisition/AcqControl.h"
#include "acquisition/SeqCheckText.h"

#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "base/NumberFormat.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/TreeLevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

using namespace Stim;

namespace SeqCheck {

namespace {

bool gInitialised = false;
std::string gMessage;
// Why each refused sequence was refused, by its name: the editor's copy of a sequence and the
// pool's are different records of the same sequence.
std::mutex gRefusalLock;
std::map<std::string, std::string> gRefusals;

// The strnlen bound keeps the read inside the field when a name fills every byte and leaves no
// room for a terminator.
std::string SequenceName(TreeNode seq)
{
    const SequenceRec* q = seqRec(seq);
    return std::string(q->name, strnlen(q->name, sizeof q->name));
}

// The sequence's hardware-leak byte (value 1 when the amplifier subtracts leaks itself).
uint8_t& HardwareLeak(SequenceRec* q) { return q->spareByte; }

// Asks the user in an alert whose first button repairs the value; true when it was chosen.
bool Offer(TreeNode seq, TreeNode ch, const std::string& text, const char* repair, int defaultButton)
{
    gMessage = (ErrorPrefix(seq, ch, true) + text).substr(0, 255);
    StimLinks::Beep();
    const bool repaired = StimLinks::Choice(gMessage.c_str(), repair, "Cancel", "", defaultButton) == 1;
    // Cancelling counts as a refusal, so the reason is kept for RefusalOf. A chosen repair notes
    // nothing, and the caller must then write the new value itself.
    if (!repaired)
        NoteRefusal(seq, (ErrorPrefix(seq, ch, false) + text).substr(0, 255));
    return repaired;
}

} // namespace

void InitModule()
{
    if (gInitialised)
        return;
    // Set before the call below, so that a second call arriving meanwhile returns at once.
    gInitialised = true;
    StimSweep::InitModule();
}

// The reference points at the shared buffer, so its text changes with the next report. Copy it to
// keep it.
const std::string& Message() { return gMessage; }

std::string RefusalOf(TreeNode seq)
{
    if (!seq)
        return std::string();
    // Held through the lookup and the copy of the text. The caller gets its own string and never a
    // reference into the map.
    std::lock_guard<std::mutex> lock(gRefusalLock);
    const auto it = gRefusals.find(SequenceName(seq));
    return it == gRefusals.end() ? std::string() : it->second;
}

void NoteRefusal(TreeNode seq, const std::string& text)
{
    if (!seq)
        return;
    std::lock_guard<std::mutex> lock(gRefusalLock);
    // An empty text erases the entry instead of storing it, so the table holds only sequences with
    // a current reason.
    if (text.empty())
        gRefusals.erase(SequenceName(seq));
    else
        gRefusals[SequenceName(seq)] = text;
}

// Reads a byte that SampleIntervalLimits may reset to 0, so the answer can change after a check. A
// null sequence gives false.
bool UsesHardwareLeak(TreeNode seq) { return seq && HardwareLeak(seqRec(seq)) == 1; }

std::string ErrorPrefix(TreeNode seq, TreeNode ch, bool interactive)
{
    const SequenceRec* q = seqRec(seq);
    std::string s = "Error in sequence \"" + std::string(q->name, strnlen(q->name, sizeof q->name)) + "\"";
    if (ch)
        s += ", channel-" + std::to_string(Tree::nodeIndex(ch));
    return s + ": " + Br(interactive);
}

void ReportError(TreeNode seq, TreeNode ch, const std::string& text, bool interactive)
{
    // The breaks are stripped from a copy because the unchanged text is needed again for the
    // interactive refusal note below.
    std::string body = text;
    // Texts for the notebook and the caller carry no line breaks.
    for (size_t i = 0; !interactive && (i = body.find("\r\n", i)) != std::string::npos;)
        body.erase(i, 2);
    gMessage = (ErrorPrefix(seq, ch, interactive) + body).substr(0, 255);
    // The interactive message has a line break in its prefix, so the stored reason is built again
    // with the plain prefix. Otherwise the buffer already holds the right text.
    NoteRefusal(seq, interactive ? (ErrorPrefix(seq, ch, false) + text).substr(0, 255) : gMessage);
    if (interactive) {
        StimLinks::Beep();
        StimLinks::Choice(gMessage.c_str(), "OK", "", "", 1);
    }
}

// Counts the DAC traces the sequence needs against the number allocated. Each analog output takes
// one, while all channels that IsDigital accepts share a single one: two analog outputs and three
// such channels need 3.
bool CheckDacAssignment(TreeNode seq, bool interactive)
{
    int count = 0;
    bool digital = false;
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        TreeNode ch = Tree::childNode(seq, i);
        const ChannelRec* c = chanRec(ch);
        if (c->daMode > DigitalOutput) {
            ReportError(seq, ch, "illegal DAC assignment.", true);
            return false;
        }
        if (c->daMode == AnalogOutput)
            ++count;
        else if (IsDigital(c) && !digital) {
            digital = true;
            ++count;
        }
    }
    // Whatever the setting holds, the limit stays between 1 and the size of the generator's DA
    // table.
    const int maxTraces = std::clamp(Settings::values().maxStimTraces, 1, StimGen::kDaTable);
    if (count > maxTraces) {
        ReportError(seq, nullptr,
                    "Too many DAC channels:" + Br(interactive) + "   required:  " + std::to_string(count) +
                        Br(interactive) + "   allocated: " + std::to_string(maxTraces),
                    interactive);
        return false;
    }
    return true;
}

// Gives the number of trace nodes BuildSweep will create. A plain input takes 1 and an analog
// input with a leakStore takes 2. A written one with leakStore 2 adds one per leak pulse, so with
// 4 leaks it takes 2 + 4 = 6.
int CountTraces(TreeNode seq)
{
    int count = 0;
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        const ChannelRec* c = chanRec(Tree::childNode(seq, i));
        if (c->adMode < AnalogInput || c->adMode > VirtualTrace)
            continue;
        if (c->adMode == AnalogInput && c->leakStore != 0) {
            count += 2;
            if (c->write && c->leakStore == 2)
                count += seqRec(seq)->leaks;
        } else {
            ++count;
        }
    }
    return count;
}

// Has to follow the same order as the first three passes of BuildSweep, or an instruction would be
// checked against the wrong trace number. With 4 leaks, a written channel 1 with leakStore 2 and
// an unwritten channel 2, channel 1 gets slot 1, its leak traces fill 2 to 6, and channel 2 gets
// slot 7.
int TraceSlotOf(TreeNode seq, int c)
{
    // The order a sweep is built in: the written inputs, their leak traces, the inputs that
    // are not written.
    const int leaks = std::max(seqRec(seq)->leaks, 0);
    // Runs on across the three passes, so each pass continues numbering where the one before it
    // stopped.
    int k = 0;
    for (int pass = 1; pass <= 3; ++pass)
        for (int pos = 1; pos <= Tree::childCount(seq); ++pos) {
            const ChannelRec* r = chanRec(Tree::childNode(seq, pos));
            if (pass == 2) {
                if (r->write && r->adMode == AnalogInput && (r->leakStore == 1 || r->leakStore == 2))
                    k += 1 + (r->leakStore == 2 ? leaks : 0);
                continue;
            }
            // Pass 1 lets only written channels through and pass 3 only unwritten ones. Channels
            // without an input never take a slot.
            if (r->adMode < AnalogInput || r->adMode > VirtualTrace || bool(r->write) != (pass == 1))
                continue;
            ++k;
            if (pos == c)
                return k;
        }
    // Reached when channel c has no input of its own; the answer is then the slot after all those
    // counted.
    return k + 1;
}

bool CheckTraceInstruction(TreeNode seq, int c, std::string& message)
{
    const ChannelRec* r = chanRec(Tree::childNode(seq, c));
    // Lock-in, chirp and photometry traces are computed by their own analyses.
    if (r->adMode != VirtualTrace || r->photoTrace != 0 || (r->adChannel >= 1 && r->adChannel <= 14) ||
        (r->adChannel >= 21 && r->adChannel <= 28))
        return true;
    // Zero-filled, so the message is an empty string should the check refuse without writing a
    // text.
    char text[400] = {};
    if (AcqControl::CheckInstruction(r->buildInstruction, TraceSlotOf(seq, c), text, int(sizeof text)))
        return true;
    message = text;
    return false;
}

// Determines the shortest allowed sample interval and settles whether hardware leak subtraction
// stays on. It may write to the sequence record, so it is more than a query.
bool SampleIntervalLimits(TreeNode seq, bool interactive, double& minInterval, int& slotCount)
{
    SequenceRec* q = seqRec(seq);
    slotCount = StimGen::SetupChannelTiming(seq, true, minInterval);
    bool leakOnAnalog = false, digitalBit = false, onDa10or13 = false;
    int outputs = 0;
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        const ChannelRec* c = chanRec(Tree::childNode(seq, i));
        if (c->daMode == AnalogOutput) {
            ++outputs;
            leakOnAnalog = leakOnAnalog || c->leakPulsesOn;
            onDa10or13 = onDa10or13 || c->daChannel == 10 || c->daChannel == 13;
        } else if (c->daMode == DigitalWordOut) {
            ++outputs;
        } else if (c->daMode == DigitalOutput) {
            digitalBit = true;
        }
    }
    // Hardware leak subtraction survives only with this amplifier kind and at least one analog
    // output that has leak pulses on. In other cases the byte is reset to 0, and UsesHardwareLeak
    // then answers false.
    if (HardwareLeak(q) == 1 && StimLinks::AmplKind() == 3 && leakOnAnalog) {
        if (q->leakDelay >= 0) {
            ReportError(seq, nullptr, "Hardware leak correction requires Leak Delay to be negative.", interactive);
            return false;
        }
        // All digital-bit channels together count as one output, while each digital word counts by
        // itself. An even total doubles the minimum unless an analog output sits on DA 10 or 13:
        // one analog output plus two bits gives 2, so 10 us becomes 20 us.
        const int n = outputs + (digitalBit ? 1 : 0);
        if (!onDa10or13 && n % 2 == 0)
            minInterval *= 2;
    } else {
        HardwareLeak(q) = 0;
    }
    return true;
}

// A false return means the interval was changed, not that the check failed. SetupSeries ignores
// the result and compares the interval before and after instead.
bool CheckSampleInterval(TreeNode seq)
{
    SequenceRec* q = seqRec(seq);
    const double board = StimGen::BoardSampleInterval(seq);
    // Differences below half a microsecond are ignored, and the record then keeps its own value
    // rather than the board's.
    if (std::fabs(board - q->sampleInterval) >= 5.000000000000001e-7) {
        const std::string line = "  ## Sampling Interval changed from " + Eng(q->sampleInterval, 8) + "s to " +
                                 Eng(board, 8) + "s ##  ";
        StimLinks::WriteError(line.c_str());
        q->sampleInterval = board;
        return false;
    }
    return true;
}

// Only the last segment decides; a Continuous segment earlier in the channel does not count, and a
// channel without segments gives false.
bool EndsContinuous(TreeNode ch)
{
    TreeNode last = Tree::lastChild(ch);
    return last && segRec(last)->segClass == Continuous;
}

bool HasContinuousChannel(TreeNode seq)
{
    for (int i = 1; i <= Tree::childCount(seq); ++i)
        if (EndsContinuous(Tree::childNode(seq, i)))
            return true;
    return false;
}

// Sets the flag that tells whether a channel's stimulus is identical in each sweep. Run it after
// anything that changes increments or segments, since nothing here notices later edits.
void ComputeConstancy(TreeNode seq)
{
    const bool scanRates = seqRec(seq)->useScanRates;
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        TreeNode ch = Tree::childNode(seq, i);
        ChannelRec* c = chanRec(ch);
        c->sameEverySweep = false;
        c->usesParam1 = false;
        // Such a channel leaves with both flags false, so it is never taken as constant.
        if (c->lastSegAmpl)
            continue;
        bool constant = true;
        for (int k = 1; k <= Tree::childCount(ch) && constant; ++k) {
            const SegmentRec* s = segRec(Tree::childNode(ch, k));
            if (s->durSource == 2 || (c->daMode != NoStimulus && s->voltSource == 2))
                c->usesParam1 = true;
            // With scan rates a duration factor of 0 also means no change; without them only 1
            // does.
            const double unchangedFactor = scanRates ? 0 : 1;
            if (s->durInc != 0 || (s->durIncFactor != 1 && s->durIncFactor != unchangedFactor))
                constant = false;
            // Voltage increments are disregarded for source 1. For other sources an increment of
            // 0.01 or a factor of 2 already makes the channel vary.
            if (s->voltSource != 1 && (s->voltInc != 0 || s->voltIncFactor != 1))
                constant = false;
        }
        c->sameEverySweep = constant;
    }
}

void ComputePoolConstancy(TreeNode root)
{
    for (int i = 1; i <= Tree::childCount(root); ++i)
        ComputeConstancy(Tree::childNode(root, i));
}

// Makes channel 1 the timing master: each channel without separateTiming gets its segment count,
// durations and duration increments, while existing voltages stay as they are. With 3 segments in
// channel 1, a channel with 5 loses its last two and one with 2 gains a third. A failure midway
// leaves the channels already handled changed.
bool SynchronizeSegments(Tree* tree, TreeNode seq, bool interactive)
{
    TreeNode first = Tree::childNode(seq, 1);
    if (!tree || !first)
        return true;
    const int count = Tree::childCount(first);
    for (int i = 2; i <= Tree::childCount(seq); ++i) {
        TreeNode ch = Tree::childNode(seq, i);
        if (chanRec(ch)->separateTiming)
            continue;
        while (Tree::childCount(ch) > count) {
            TreeNode surplus = Tree::lastChild(ch);
            tree->removeNode(surplus);
        }
        for (int k = 1; k <= count; ++k) {
            const SegmentRec* t = segRec(Tree::childNode(first, k));
            TreeNode segNode = Tree::childNode(ch, k);
            const bool appended = !segNode;
            if (appended) {
                segNode = tree->newNode(ch);
                if (!segNode) {
                    ReportError(seq, ch, "Segments could not be synchronized.", interactive);
                    return false;
                }
                if (TreeLevel* level = tree->level(3))
                    level->initRecord(segNode);
            }
            SegmentRec* s = segRec(segNode);
            s->storeKind = t->storeKind;
            s->duration = t->duration;
            s->durSource = t->durSource;
            s->durIncMode = t->durIncMode;
            s->durIncFactor = t->durIncFactor;
            s->durInc = t->durInc;
            s->scanRate = t->scanRate;
            // Continuous has to agree across the channels that share timing, so it is both copied
            // and withdrawn. Other classes are left to each channel.
            if (t->segClass == Continuous)
                s->segClass = Continuous;
            else if (s->segClass == Continuous)
                s->segClass = Constant;
            // Only a new segment gets a voltage source here, as it has no settings of its own to
            // preserve. Its copied duration is passed on for checking with the sequence's sample
            // interval.
            if (appended) {
                StimPool::EnsureSegmentDuration(segNode, seqRec(seq)->sampleInterval);
                s->voltSource = 1;
            }
        }
    }
    // Drops unused channels from the end only, so the positions of the remaining ones never shift.
    // If channels 2 and 4 of four are idle, 4 goes and 2 stays. Channel 1 is always kept.
    for (int i = Tree::childCount(seq); i > 1; --i) {
        TreeNode ch = Tree::childNode(seq, i);
        if (chanRec(ch)->daMode != NoStimulus || chanRec(ch)->adMode != AdOff)
            break;
        tree->removeNode(ch);
    }
    return true;
}

// Tells whether any driven channel still has leak pulses. Leak pulses on channels without a
// stimulus are switched off even when clear is false.
bool ClearIdleLeaks(TreeNode seq, bool clear)
{
    bool any = false;
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        ChannelRec* c = chanRec(Tree::childNode(seq, i));
        if (c->daMode == NoStimulus)
            c->leakPulsesOn = false;
        else if (c->leakPulsesOn)
            any = true;
    }
    // The leak count and leak storage are reset together, since a leakStore left behind would
    // still make CountTraces reserve leak traces.
    if (clear && !any) {
        seqRec(seq)->leaks = 0;
        for (int i = 1; i <= Tree::childCount(seq); ++i)
            chanRec(Tree::childNode(seq, i))->leakStore = 0;
    }
    return any;
}

// Digital channels share one output buffer in PrepareChannels, so their bits cannot differ in leak
// pulses. Each differing channel is reported and then set to the value anyway.
void SetDigitalBitLeaks(TreeNode seq, bool value, bool interactive)
{
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        TreeNode ch = Tree::childNode(seq, i);
        ChannelRec* c = chanRec(ch);
        if (c->daMode != DigitalOutput)
            continue;
        if (c->leakPulsesOn != value)
            ReportError(seq, ch, "Leak pulses must be the same for all Digital-Bit channels.", interactive);
        c->leakPulsesOn = value;
    }
}

// Returns at the first refusal with the valid byte still 0. Repairs made up to that point remain
// in the record, so a refused sequence may differ from what was passed in.
bool CheckSequence(Tree* tree, TreeNode seq, bool& amplitudeReport, bool interactive, bool fix)
{
    SequenceRec* q = seqRec(seq);
    q->valid = 0;
    // Forgets the previous reason, so that RefusalOf can only answer for this check.
    NoteRefusal(seq, std::string());
    const int channels = Tree::childCount(seq);
    if (channels < 1) {
        ReportError(seq, nullptr, "A Sequence must have at least 1 Channel.", interactive);
        return false;
    }
    if (!CheckDacAssignment(seq, interactive))
        return false;
    TreeNode first = Tree::childNode(seq, 1);
    if (StimLinks::ProgramKind() <= 1) {
        if (Settings::values().probes == 0)
            q->htTemplate = false;
        else if (q->htTemplate && chanRec(first)->leakStore == 2) {
            ReportError(seq, first, "A HT-Template cannot store each leak.", interactive);
            return false;
        }
    }
    // Channel 1 is the reference SynchronizeSegments copies from, so it cannot have timing of its
    // own.
    chanRec(first)->separateTiming = false;

    double minInterval = 0;
    int slotCount = 0;
    if (!SampleIntervalLimits(seq, interactive, minInterval, slotCount))
        return false;
    const double interval = q->sampleInterval;
    // The margin absorbs rounding: with a minimum of 10 us, 9.9999 us passes and 9.99 us does not.
    // The finite test is needed because a NaN would slip through both comparisons.
    if (!std::isfinite(interval) || interval < 0.99999 * minInterval) {
        const std::string text = "Sample interval too short, minimum is:  " + Br(interactive) + Eng(minInterval, 6) +
                                 "s for " + std::to_string(slotCount) + " input channels";
        if (!interactive) {
            ReportError(seq, nullptr, text, false);
            return false;
        }
        if (!Offer(seq, nullptr, text, "Set Min.", 1))
            return false;
        q->sampleInterval = minInterval;
    } else if (interval > 1.00001 * 1.0) {
        const std::string text = "Sample interval too long, maximum is:  " + Br(interactive) + Eng(1.0, 6) +
                                 "s for " + std::to_string(slotCount) + " input channels";
        if (!interactive) {
            ReportError(seq, nullptr, text, false);
            return false;
        }
        if (!Offer(seq, nullptr, text, "Set Max.", 1))
            return false;
        q->sampleInterval = 1.0;
    } else {
        if (q->sweeps < 1) {
            ReportError(seq, nullptr, "Negative number of sweeps.", interactive);
            return false;
        }
        if (q->dataStartSegment < 0) {
            ReportError(seq, nullptr, "Negative DataStartSegment.", interactive);
            return false;
        }
        if (q->dataStartTime < 0) {
            ReportError(seq, nullptr, "Negative DataStartTime.", interactive);
            return false;
        }
    }

    // Uses the interval as possibly repaired above. The negated comparison also catches a NaN, and
    // a start less than one sample in becomes 0.
    if (!(q->dataStartTime >= q->sampleInterval)) {
        q->dataStartTime = 0;
        if (q->dataStartSegment < 1)
            q->dataStartSegment = 0;
    }
    if (q->dataStartSegment > 0) {
        TreeNode startSeg = Tree::childNode(first, q->dataStartSegment);
        if (!startSeg) {
            ReportError(seq, nullptr, "DataStartSegment does not exist.", interactive);
            return false;
        }
        // Moves the start onto the sample grid: 1.04 ms at an interval of 0.1 ms becomes 1.0 ms.
        q->dataStartTime = RoundReal(q->dataStartTime / q->sampleInterval) * q->sampleInterval;
        double shortest = 0, longest = 0;
        DurationRange(seq, first, startSeg, shortest, longest);
        // At least one sample must remain after the start: with a shortest duration of 5 ms and
        // 0.1 ms sampling, 4.9 ms is about the latest start. A start of 0 is exempt.
        if (q->dataStartTime > shortest - q->sampleInterval && q->dataStartTime > 0) {
            ReportError(seq, nullptr, "DataStartTime begins after DataStartSegment.", interactive);
            return false;
        }
    }

    // One table serves the whole channel loop, so CheckChannel sees what its earlier calls left in
    // it.
    bool freeDa[StimGen::kDaTable];
    std::fill(std::begin(freeDa), std::end(freeDa), true);
    q->lockInUsed = false;
    q->chirpUsed = false;
    // Kept in 64 bits so that the sum can pass the 2147483647 limit and be refused instead of
    // wrapping.
    int64_t totalBytes = 0;
    bool leakFound = false;
    for (int i = 1; i <= channels; ++i) {
        TreeNode ch = Tree::childNode(seq, i);
        ChannelResult r;
        if (!CheckChannel(seq, ch, freeDa, r, amplitudeReport, interactive, fix))
            return false;
        leakFound = leakFound || r.leakPulsesFound;
        totalBytes += r.bytes;
        if (totalBytes > 2147483647) {
            ReportError(seq, ch,
                        "Total size of stimulus =  " + Eng(double(totalBytes), 6) + "Bytes. " + Br(interactive) +
                            "It exceeds the maximum of 2 GBytes.",
                        interactive);
            return false;
        }
    }
    // Can only be decided after the loop, because a leak pulse in any channel rules out a
    // Continuous segment in any other.
    if (HasContinuousChannel(seq)) {
        if (leakFound) {
            ReportError(seq, nullptr, "No P/n leak correction during continuous acquisition.", interactive);
            return false;
        }
        q->contAcqOff = false;
    }
    char gapMessage[256] = {};
    if (!StimLinks::GapFreeCheck(seq, gapMessage, sizeof gapMessage)) {
        ReportError(seq, nullptr, gapMessage, interactive);
        return false;
    }

    const int b = std::clamp(StimLinks::MaxDigitalBit(), 0, 15);
    // The largest word the available bits can form: 255 for highest bit 7, 65535 for bit 15.
    const double mask = double((1u << (b + 1)) - 1);
    for (int i = 1; i <= channels; ++i) {
        TreeNode ch = Tree::childNode(seq, i);
        ChannelRec* c = chanRec(ch);
        if (!IsDigital(c))
            continue;
        c->flags &= uint16_t(~(0x1 | 0x2 | 0x8 | 0x40));
        for (int k = 1; k <= Tree::childCount(ch); ++k) {
            SegmentRec* s = segRec(Tree::childNode(ch, k));
            if (s->segClass != Constant && s->segClass != Continuous)
                s->segClass = Constant;
            if (s->voltSource == 1)
                s->voltSource = 0;
            if (c->daMode == DigitalOutput) {
                // A bit the hardware lacks is not a refusal: the level is zeroed, an error line is
                // written and the check goes on.
                if (c->digOutBit > 15 || c->digOutBit > b) {
                    s->voltage = 0;
                    StimLinks::WriteError("Digital bit out of range.");
                } else {
                    // Keeps only the sign of the level, so 3.3 becomes 1 and -5 becomes -1.
                    s->voltage = s->voltage > 0 ? 1 : s->voltage < 0 ? -1 : 0;
                }
                // Neutral increments keep the level from drifting from sweep to sweep, and
                // ComputeConstancy relies on them later.
                s->voltIncMode = 0;
                s->voltInc = 0;
                s->voltIncFactor = 1;
            } else if (RoundReal(s->voltage) > mask) {
                s->voltage = mask;
                StimLinks::WriteError("Digital word out of range.");
            } else if (s->voltage < 0) {
                s->voltage = 0;
            }
        }
    }

    // Leak traces use up the limit quickly: 8 written inputs with leakStore 2 and 3 leaks need 8 *
    // 5 = 40 and are refused.
    const int traces = CountTraces(seq);
    if (traces > 32) {
        ReportError(seq, nullptr,
                    "Too many Traces:" + Br(interactive) + "   required: " + std::to_string(traces) +
                        Br(interactive) + "   maximum:  " + std::to_string(32),
                    interactive);
        return false;
    }
    for (int i = 1; i <= channels; ++i) {
        // An instruction the trace math cannot read would record whatever it left, silently.
        std::string message;
        if (!CheckTraceInstruction(seq, i, message)) {
            ReportError(seq, Tree::childNode(seq, i), message, interactive);
            return false;
        }
    }
    // Has to come before ComputeConstancy, which reads the duration increments copied here. It may
    // also remove channels, so the count taken at the start no longer holds and the loop below
    // asks again.
    if (!SynchronizeSegments(tree, seq, interactive))
        return false;
    ComputeConstancy(seq);
    if (q->htTemplate && StimLinks::ProgramKind() == 2)
        for (int i = 1; i <= Tree::childCount(seq); ++i) {
            TreeNode ch = Tree::childNode(seq, i);
            // AppendTraceNode turns this bit into data format 2, which stores physical values as
            // floats instead of 16-bit AD codes.
            if (StimLinks::IsProbeCurrentInput(ch))
                chanRec(ch)->compressFlags |= 0x1;
        }
    // The only place that grants validity, reached after each check has passed and each repair is
    // written.
    q->valid = 1;
    NoteRefusal(seq, std::string());
    return true;
}

} // namespace SeqCheck
