// Series set-up and trace records: the series node and the bundle's copy of the sequence on the
// first sweep, the sweep node, the TraceIDs and the trace nodes of every sweep, and the channel
// lists of every phase.
#include "acquisition/SeriesInternal.h"

#include "acquisition/AcqBuffers.h"
#include "acquisition/AcqControl.h"
#include "acquisition/Boards.h"
#include "acquisition/GapFree.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "app/Control.h"
#include "base/DateTime.h"
#include "base/Decode.h"
#include "trees/Bundle.h"
#include "trees/NodeAccess.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Stim;

namespace SeriesSetup {

using detail::C;
using detail::Context;

namespace {

constexpr double kAdRangeTop = 10.2396875;   // the board's AD range upper end, volts

bool HasInput(const ChannelRec* c) { return c->adMode >= AnalogInput && c->adMode <= VirtualTrace; }
bool LeakChannel(const ChannelRec* c) { return c->adMode == AnalogInput && (c->leakStore == 1 || c->leakStore == 2); }

double GainFactor(int ad)
{
    return links().channelGainFactor ? links().channelGainFactor(ad) : 1.0;
}

// The TraceID a channel's build instruction asks for ("TCOUNT=" n); 0 without one.
int32_t InstructionTraceId(const ChannelRec* c)
{
    char text[sizeof c->buildInstruction + 1] = {};
    std::memcpy(text, c->buildInstruction, sizeof c->buildInstruction);
    const char* p = std::strstr(text, "TCOUNT=");
    if (!p)
        return 0;
    return int32_t(std::strtol(p + 7, nullptr, 10));
}

// "#" for a series that is not stored, then the protocol's label text or the sequence's name.
QByteArray SeriesLabel(const char* label, int labelBound, TreeNode pool, bool store)
{
    std::string text = store ? "" : "#";
    const SequenceRec* q = seqRec(pool);
    if (label && labelBound > 0 && label[0])
        text += std::string(label, strnlen(label, size_t(labelBound)));
    else
        text += std::string(q->name, strnlen(q->name, sizeof q->name));
    return QByteArray::fromStdString(text);
}

// Channel k (1-based) of the bundle sequence, or of the pool sequence when no copy exists yet.
TreeNode RunSequence() { return C().bundleSeq ? C().bundleSeq : C().pool; }

void Label(char* field, int size, const std::string& text, bool stored)
{
    Puls::SetField(field, size, QByteArray::fromStdString(stored ? text : "#" + text));
}

// The trace node at trace number k of the sweep: re-initialised when present, new otherwise.
TreeNode TraceAt(TreeNode sweep, int k, int32_t traceId)
{
    if (k <= Tree::childCount(sweep)) {
        TreeNode t = Tree::childNode(sweep, k);
        PulsTree::InitTrace(t, traceId);
        return t;
    }
    return PulsTree::NewTrace(sweep, traceId);
}

bool AppendTraceNode(TreeNode sweep, TreeNode ch, int position, int32_t traceId, double dataStart, int k,
                     bool store, bool leak, TreeNode& out)
{
    TreeNode seq = RunSequence();
    ChannelRec* c = chanRec(ch);
    TreeNode stim = StimSweep::ChannelStimChannel(ch, seq);
    if (!stim) {
        detail::ErrorLine("AppendTrace - linked channel not found.");
        return false;
    }
    out = TraceAt(sweep, k, traceId);
    if (!out)
        return false;
    Puls::TraceRec* r = Puls::trace(out);
    NodeAccess::SetNodeStoreFlag(out, store);
    Puls::SetField(r->YUnit, sizeof r->YUnit, QByteArray(c->adUnit, int(strnlen(c->adUnit, sizeof c->adUnit))));
    Puls::SetField(r->XUnit, sizeof r->XUnit, "s");
    r->DataFormat = (c->compressFlags & 1) ? 2 : 0;
    r->DataKind = Puls::KindWritten | (leak ? Puls::KindLeak : 0) | (c->adMode == VirtualTrace ? Puls::KindVirtual : 0);
    // Only an analog input's samples are a monitor's: a computed trace on the same channel
    // number must not pass for the current the lock-in is computed from.
    if (!leak && c->adMode == AnalogInput && c->currentMonitor)
        r->DataKind = int16_t(r->DataKind | Puls::KindCurrentMon);
    else if (!leak && c->adMode == AnalogInput && c->voltageMonitor)
        r->DataKind = int16_t(r->DataKind | Puls::KindVoltageMon);
    r->AdcMode = c->adMode;
    r->AdcChannel = c->adMode == AnalogInput ? c->adChannel : 16;
    r->SourceChannel = Tree::nodeIndex(stim);
    r->TraceInt1 = position;
    r->XInterval = seqRec(seq)->sampleInterval * std::max(c->compressFactor, 1);
    r->XStart = dataStart;
    r->UseXStart = 1;
    std::string label;
    if (c->adMode == AnalogInput) {
        const int ad = c->adChannel;
        const double range = std::fabs(GainFactor(ad) * kAdRangeTop);
        const int id = std::clamp(k, 1, kMaxTraces);
        if (C().sweepNumber <= 1 || C().firstYRange[id] == 0)
            C().firstYRange[id] = range;
        r->YRange = C().firstYRange[id];
        label = ad >= 0 && ad <= 15 ? "Adc-" + std::to_string(ad)
                : ad == 18          ? "MuxAdc"
                : ad == 21          ? "MuxAdc2"
                                    : "Adc-" + std::to_string(ad);
        // The samples are made with the amplifier layer's scaling: 16-bit traces store the AD
        // codes under that factor, float traces the physical values themselves.
        double scale = 1, offset = 0;
        AnalogScaling(out, ad, scale, offset);
        r->DataFactor = r->DataFormat >= 2 || scale == 0 ? 1.0 : std::fabs(scale);
    } else {
        r->DataFactor = 1;
        r->YRange = 1.024;
        if (c->adMode == DigitalWordIn) {
            r->YRange = 32768;
            label = "Digital";
        } else if (c->adMode == DigitalInput) {
            const int n = c->digOutBit;
            r->YRange = n >= 0 && n <= 14 ? double(1 << n) : 32768;
            label = "Dig-" + std::to_string(n);
        } else if (c->adMode == VirtualTrace) {
            label = "Virtual";
        } else {
            label = "empty";
        }
    }
    if (c->adMode == AnalogInput && amplLinks().traceScaling)
        amplLinks().traceScaling(seq, out, leak);
    r->ScaleFactor = r->DataFactor;
    r->ScaleOffset = 0;
    if (leak)
        label.clear();
    Label(r->Label, sizeof r->Label, label, store);
    if (c->adMode == VirtualTrace && (chanRec(stim)->flags & ChannelFlag::LockIn) && links().setupLockInTrace)
        links().setupLockInTrace(out, ch);
    if (c->photoTrace != 0 && !leak && links().setupPhotoTrace)
        links().setupPhotoTrace(seq, out, ch);
    return true;
}

bool AnyLeakBefore(const SequenceRec* q) { return q->leaks > 0 && q->leakDelay < 0; }

} // namespace

namespace detail {

Context& C()
{
    static Context c;
    return c;
}

void ErrorLine(const char* text) { StimLinks::WriteError(text); }
void NoteLine(const char* text) { StimLinks::WriteLine(text); }

} // namespace detail

void AnalogScaling(TreeNode trace, int ad, double& scale, double& offset)
{
    scale = ad >= 0 && ad <= 15 ? GainFactor(ad) / Boards::AdcScale(ad) : 1.0 / Boards::AdcScale(ad);
    offset = 0;
    if (links().channelScaling)
        links().channelScaling(trace, ad, scale, offset);
}

bool FindModeSwitch(TreeNode seq, int32_t& channel, int32_t& segment, char* message, int bound)
{
    channel = segment = 0;
    auto refuse = [message, bound](const char* text) {
        if (message && bound > 0)
            std::snprintf(message, size_t(bound), "%s", text);
        return false;
    };
    bool wordOut = false;
    for (int k = 1; k <= Tree::childCount(seq); ++k)
        wordOut = wordOut || chanRec(Tree::childNode(seq, k))->daMode == DigitalWordOut;
    for (int k = 1; k <= Tree::childCount(seq); ++k) {
        TreeNode ch = Tree::childNode(seq, k);
        const ChannelRec* c = chanRec(ch);
        std::string text(c->buildInstruction, strnlen(c->buildInstruction, sizeof c->buildInstruction));
        for (char& x : text)
            x = char(std::toupper(static_cast<unsigned char>(x)));
        size_t at = text.find("VC-SWITCH=");
        const bool toVoltageClamp = at != std::string::npos;
        if (!toVoltageClamp)
            at = text.find("CC-SWITCH=");
        if (at == std::string::npos)
            continue;
        if (segment != 0)
            return refuse("Mode switch error: only one channel can have switch instruction.");
        const char* p = text.c_str() + at + 10;
        while (*p == ' ')
            ++p;
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p || n == 0 || n > 0x7fffffffL || n < -0x7fffffffL)
            return refuse("Mode switch error: cannot decode switch segment.");
        if (!wordOut)
            return refuse("Mode switch error: switch instruction requires \"Dig-out (word)\".");
        TreeNode stim = StimSweep::ChannelStimChannel(ch, seq);
        // The generator switches at the start of that segment of the stimulus: a number
        // outside its segments would never switch.
        if (n < 1 || (stim && n > Tree::childCount(stim)))
            return refuse("Mode switch error: switch segment is not a segment of its channel.");
        channel = stim ? Tree::nodeIndex(stim) : k;
        segment = toVoltageClamp ? int32_t(n) : -int32_t(n);
    }
    return true;
}

void Fail(const char* text)
{
    StimLinks::WriteError(text);
    StimLinks::Ok(text);
}

bool HasTraceID(int32_t id, const int32_t* ids)
{
    for (int i = 0; i <= kMaxTraces; ++i)
        if (ids[i] == id)
            return true;
    return false;
}

bool AssignTraceIDs(int32_t* ids, int32_t* leakIds)
{
    std::fill(ids, ids + kMaxTraces + 1, 0);
    std::fill(leakIds, leakIds + kMaxTraces + 1, 0);
    TreeNode seq = RunSequence();
    const int n = std::min(Tree::childCount(seq), kMaxTraces);
    int32_t highest = 0;
    for (int k = 1; k <= n; ++k) {
        const ChannelRec* c = chanRec(Tree::childNode(seq, k));
        if (!HasInput(c))
            continue;
        const int32_t id = InstructionTraceId(c);
        if (id <= 0)
            continue;
        if (id > kMaxTraces) {
            Fail("TraceID value in build instruction too large!");
            return false;
        }
        if (HasTraceID(id, ids)) {
            Fail("Duplicated TraceID definition in build instruction!");
            return false;
        }
        ids[k] = id;
        highest = std::max(highest, id);
    }
    for (int k = 1; k <= n; ++k) {
        const ChannelRec* c = chanRec(Tree::childNode(seq, k));
        if (!HasInput(c) || ids[k] > 0)
            continue;
        int32_t id = 1;
        while (id <= kMaxTraces && HasTraceID(id, ids))
            ++id;
        if (id > kMaxTraces)
            return false;
        ids[k] = id;
        highest = std::max(highest, id);
    }
    // Leak TraceIDs: the summed leak trace takes the channel's leak TraceID, the leak trace of
    // pulse j that TraceID + j. Every one of them must fit the sweep and name no other trace.
    const int32_t leaks = std::max(seqRec(seq)->leaks, 0);
    for (int k = 1; k <= n; ++k) {
        const ChannelRec* c = chanRec(Tree::childNode(seq, k));
        if (!LeakChannel(c))
            continue;
        // Each leak channel takes the next IDs after everything given so far, so that its
        // per-pulse leak traces never reuse another channel's TraceID.
        const int32_t id = highest + 1;
        const int32_t last = c->leakStore == 2 ? id + leaks : id;
        bool collides = false;
        for (int32_t j = id; j <= std::min(last, kMaxTraces); ++j)
            collides = collides || HasTraceID(j, ids) || HasTraceID(j, leakIds);
        if (last > kMaxTraces || collides) {
            Fail("TraceID for Leak Trace too large!");
            return false;
        }
        leakIds[k] = id;
        highest = last;
    }
    return true;
}

bool LinkChannels(bool& lockInUsed)
{
    lockInUsed = false;
    TreeNode seq = C().pool;
    bool store = false;
    for (int k = 1; k <= Tree::childCount(seq); ++k) {
        TreeNode ch = Tree::childNode(seq, k);
        ChannelRec* c = chanRec(ch);
        TreeNode stim = StimSweep::ChannelStimChannel(ch, seq);
        if (!stim) {
            Fail("SetupSeries - linked channel not found.");
            return false;
        }
        chanRec(stim)->holding = StimGen::ChannelHolding(seq, stim, C().sweepNumber);
        if (chanRec(stim)->flags & ChannelFlag::LockIn)
            lockInUsed = true;
        if (HasInput(c)) {
            C().lockIn = c->adMode == VirtualTrace && (chanRec(stim)->flags & ChannelFlag::LockIn);
            C().chirp = c->adMode == VirtualTrace && (chanRec(stim)->flags & ChannelFlag::Chirp);
        }
        if (c->write)
            store = true;
    }
    C().store = store && Bundle::CanStore();
    return true;
}

bool CopySequenceToBundle()
{
    TreeNode pool = C().pool;
    const int32_t position = StimBndl::SequenceCount() + 1;
    if (!StimBndl::AddSequence(pool, position)) {
        Fail("Allocation of sequence in Bundle StimTree failed");
        return false;
    }
    TreeNode copy = StimBndl::Sequence(position);
    if (!copy) {
        Fail("No Bundle Sequence added");
        return false;
    }
    // The copy keeps the values the sweep was made with, not the parameters they came from.
    const bool scanRates = seqRec(copy)->useScanRates;
    for (int k = 1; k <= Tree::childCount(copy); ++k) {
        TreeNode ch = Tree::childNode(copy, k);
        for (int j = 1; j <= Tree::childCount(ch); ++j) {
            TreeNode seg = Tree::childNode(ch, j);
            SegmentRec* s = segRec(seg);
            if (s->voltSource >= 2) {
                s->voltage = StimPool::SourceValue(s->voltage, s->voltSource);
                s->voltSource = 0;
            } else if (s->voltSource == 1 && scanRates) {
                s->voltage = chanRec(ch)->holding;
                s->voltSource = 0;
                s->duration = StimSweep::SegmentDuration(1, copy, ch, seg);
            }
            if (s->durSource >= 2) {
                s->duration = std::max(0.0, StimPool::DurationSourceValue(s->duration, s->durSource));
                s->durSource = 0;
            }
        }
    }
    NodeAccess::SetNodeStoreFlag(copy, C().store);
    C().bundleSeq = copy;
    return true;
}

double SweepDuration(TreeNode seq)
{
    const double d = StimSweep::MaxStimDuration(seq);
    if (d < seqRec(seq)->sampleInterval)
        return StimSweep::DisplayTimeScale(seq);
    return d;
}

bool SetupSeries(const char* label, int labelBound, bool first)
{
    Context& c = C();
    TreeNode pool = c.pool;
    if (!pool) {
        Fail("This stimulus template is not valid !");
        return false;
    }
    // A computed trace the trace math cannot read would be recorded as whatever its failed
    // computation left; named before the valid byte, which a failed check in the editor cleared.
    for (int i = 1; i <= Tree::childCount(pool); ++i) {
        std::string message;
        if (!SeqCheck::CheckTraceInstruction(pool, i, message)) {
            Fail((SeqCheck::ErrorPrefix(pool, Tree::childNode(pool, i), false) + message).c_str());
            return false;
        }
    }
    if (seqRec(pool)->valid != 1) {
        Fail("This stimulus template is not valid !");
        return false;
    }
    std::fill(std::begin(c.daBuffers), std::end(c.daBuffers), nullptr);
    std::fill(std::begin(c.adBuffers), std::end(c.adBuffers), nullptr);
    if (first) {
        const double before = seqRec(pool)->sampleInterval;
        SeqCheck::CheckSampleInterval(pool);
        const double after = seqRec(pool)->sampleInterval;
        if (std::fabs(after - before) >= 5e-7) {
            std::string text = "  ## Sampling Interval changed from "
                               + Decode::engineering(before, 8, false).toStdString() + "s to "
                               + Decode::engineering(after, 8, false).toStdString() + "s ##  ";
            detail::ErrorLine(text.c_str());
        }
    }
    c.group = c.series = c.bundleSeq = nullptr;
    c.doneGuard = c.lockIn = c.chirp = false;
    c.switchChannel = c.switchSegment = 0;
    c.averageCount = std::max(Control::GetAverage(), 1);
    std::fill(std::begin(c.firstYRange), std::end(c.firstYRange), 0.0);
    {
        char message[256] = {};
        if (!FindModeSwitch(pool, c.switchChannel, c.switchSegment, message, int(sizeof message))) {
            c.switchChannel = c.switchSegment = 0;
            Fail(message);
            return false;
        }
    }

    if (links().expandPhotoStimulus) {
        char message[256] = {};
        if (!links().expandPhotoStimulus(pool, message, int(sizeof message))) {
            Fail(message);
            return false;
        }
    }
    // The amplifier's hardware leak compensation adds its leak channel to the sequence before
    // the channels are linked; what a previous series left is handed back first.
    detail::FinishLeakCompensation();
    if (amplLinks().checkSeriesStart) {
        if (!amplLinks().checkSeriesStart(pool)) {
            Fail("SetupSeries - error expanding leak compensation stimulus.");
            return false;
        }
        c.leakSeq = pool;
    }
    bool lockInUsed = false;
    if (!LinkChannels(lockInUsed))
        return false;
    // The lock-in's own checks of its inputs refuse the series before anything is added.
    for (int k = 1; lockInUsed && links().checkLockInChannel && k <= Tree::childCount(pool); ++k) {
        TreeNode ch = Tree::childNode(pool, k);
        const ChannelRec* r = chanRec(ch);
        TreeNode stim = StimSweep::ChannelStimChannel(ch, pool);
        if (r->adMode == AdOff || r->adMode == VirtualTrace || !stim || !(chanRec(stim)->flags & ChannelFlag::LockIn))
            continue;
        if (!links().checkLockInChannel(pool, stim, ch)) {
            Fail("SetupSeries - illegal LockIn parameters.");
            return false;
        }
    }
    c.group = PulsTree::LastGroup();
    if (!c.group) {
        Fail("Please open/create a data file !");
        return false;
    }
    // A channel that needs the other clamp mode refuses the series before anything is written.
    if (amplLinks().checkChannels && !amplLinks().checkChannels(pool))
        return false;
    PulsTree::RemoveBranch(c.group, true);
    // Named from the start: the data tree shows the running series by its name.
    c.series = PulsTree::NewSeries(c.group, c.store, SeriesLabel(label, labelBound, pool, c.store));
    if (!c.series) {
        Fail("No Series added!");
        return false;
    }
    if (!CopySequenceToBundle()) {
        c.pool = nullptr;
        return false;
    }
    // The analysis method the series is analysed with goes into the file beside its stimulus.
    if (links().storeAnalysisMethod)
        links().storeAnalysisMethod(c.store);
    // The amplifiers' states go with the series; its traces name their state by number.
    if (amplLinks().newAmplifierState)
        Puls::series(c.series)->AmplStateSeries = amplLinks().newAmplifierState(c.bundleSeq, c.store);
    if (amplLinks().takeSequence)
        amplLinks().takeSequence(pool);
    // Sweeps of 1 s and more and sequences ending in a Continuous segment run continuously:
    // read in blocks while the board runs and written to the file as they come in.
    if (AcqControl::SetupContinuous(c.bundleSeq, c.store, c.simulated)) {
        if (AcqControl::Failed() || !AcqControl::Continuous()) {
            PulsTree::RemoveBranch(c.group, true);
            c.pool = nullptr;
            return false;
        }
    } else if (!AcqBuffers::Setup(pool)) {
        return false;
    }

    Puls::SeriesRec* s = Puls::series(c.series);
    Puls::SetField(s->Label, sizeof s->Label, SeriesLabel(label, labelBound, pool, c.store));
    s->SeriesParam = SweepDuration(pool);
    s->Time = DateTime::Now();
    // A series run again at a later probe-selector position is merged into the cycle's first
    // series and never goes to the file itself; preparing its append could write that first
    // series before it has all its traces.
    if (c.store && !c.htRerun && !Bundle::PrepareAppend(c.group, c.series)) {
        Fail("SetupSeries - CheckAppend failed.");
        return false;
    }
    char message[256] = {};
    if (!GapFree::SetupSeries(message, sizeof message)) {
        Fail(message);
        return false;
    }
    return true;
}

bool BuildSweep(const char* label, int labelBound, TreeNode pool, bool first, int32_t sweepNumber,
                bool notTestPulse, bool firstAgain, bool simulated)
{
    Context& c = C();
    c.sweepNumber = std::max(sweepNumber, 1);
    c.pool = pool;
    c.notTestPulse = notTestPulse;
    c.simulated = simulated;
    c.stored = false;
    if (first && !SetupSeries(label, labelBound, firstAgain))
        return false;
    if (!c.group) {
        Fail("No group present in tree !");
        return false;
    }
    if (!c.series) {
        Fail("No series created !");
        return false;
    }
    if (!c.bundleSeq) {
        Fail("No bundle stimulation created !");
        return false;
    }
    // What a sweep of this series left unstored goes before the next one is added. The rest
    // of the group was cleared when the series began, and each earlier sweep of the series
    // when the sweep after it was built: walking them again at every sweep made the dead
    // time between sweeps grow with the group and with the series.
    if (!first && c.store && Tree::nodeStoreFlag(c.series))
        PulsTree::RemoveUnstoredTail(c.series, c.unclearedFrom);
    const bool regenerate = first || c.mainPoints < 1;

    int32_t ids[kMaxTraces + 1], leakIds[kMaxTraces + 1];
    TreeNode sweep = nullptr;
    // A sweep repeated at the next probe-selector position is merged into the sweep before:
    // it needs a node of its own even when the series is not stored.
    const bool reuse = !(c.store && !first) && !c.htRepeat && Tree::childCount(c.series) >= 1;
    if (!AssignTraceIDs(ids, leakIds)) {
        Fail("Error computing TraceID !");
        return false;
    }
    if (reuse) {
        sweep = Tree::childNode(c.series, 1);
        PulsTree::InitSweep(sweep, c.sweepNumber);
    } else {
        sweep = PulsTree::NewSweep(c.series, c.sweepNumber);
        if (!sweep) {
            Fail("No Sweep added");
            return false;
        }
    }
    c.sweep = c.unclearedFrom = sweep;
    Puls::SweepRec* w = Puls::sweep(sweep);
    NodeAccess::SetNodeStoreFlag(sweep, c.store);
    std::string sweepLabel(w->Label, strnlen(w->Label, sizeof w->Label));
    if (!sweepLabel.empty() && sweepLabel[0] == '#')
        sweepLabel.erase(0, 1);
    if (c.htMode != 0 && templateLinks().fillProbeTable)
        templateLinks().fillProbeTable(c.pool, c.bundleSeq, c.htRun.store);
    if (c.htMode != 0 && sweepLabel.empty()) {
        // The probe range of the cycle, e.g. "1-6"; the "#" of an unstored sweep comes below.
        char range[32] = {};
        if (templateLinks().labelSweep)
            templateLinks().labelSweep(c.pool, range, sizeof range, true, c.htRun.start);
        sweepLabel = range;
    }
    if (c.pendingSweepLabel[0]) {
        sweepLabel += c.pendingSweepLabel;
        c.pendingSweepLabel[0] = 0;
    }
    Label(w->Label, sizeof w->Label, sweepLabel, c.store);

    if (regenerate) {
        if (!GapFree::BuildStimulus())
            return false;
        if (!StimGen::Stimulus(pool, c.sweepNumber, c.mainPoints, c.leakPoints, c.switchChannel, c.switchSegment,
                               false))
            return false;
        GapFree::StreamPoints(c.mainPoints, c.leakPoints);
    } else if (!StimGen::CanReuse(pool, c.sweepNumber)) {
        if (!StimGen::Stimulus(pool, c.sweepNumber, c.mainPoints, c.leakPoints, c.switchChannel, c.switchSegment,
                               false))
            return false;
        GapFree::StreamPoints(c.mainPoints, c.leakPoints);
    }
    if (!GapFree::IsRunning())
        c.afterStimPoints = StimGen::AfterStimPoints();

    const double dataStart = StimSweep::DataStartTime(c.sweepNumber, pool);
    w->SweepWord |= 1;   // built
    w->StimCount = StimBndl::SequenceCount();
    Puls::series(c.series)->StimIndex = w->StimCount;
    w->Time = w->Timer = 0;

    // Trace nodes in the order the acquisition buffers were laid out.
    TreeNode seq = c.bundleSeq;
    const int n = std::min(Tree::childCount(seq), kMaxTraces);
    const int32_t leaks = std::max(seqRec(seq)->leaks, 0);
    int k = 0;
    auto next = [&](TreeNode ch, int pos, int32_t id, bool store, bool leak, TreeNode& out) {
        if (++k > kMaxTraces) {
            Fail("No Sweep added");
            return false;
        }
        return AppendTraceNode(sweep, ch, pos, id, dataStart, k, store, leak, out);
    };
    TreeNode mainOf[kMaxTraces + 1] = {};
    auto leakTrace = [&](TreeNode ch, int pos, int number, int kind, bool store) {
        TreeNode main = mainOf[pos];
        if (!main) {
            c.pool = nullptr;
            return false;
        }
        const int32_t base = leakIds[pos];
        const int32_t id = kind == 2 ? base + number : base;
        TreeNode t = nullptr;
        if (!next(ch, pos, id, store, true, t))
            return false;
        Puls::TraceRec* r = Puls::trace(t);
        Puls::TraceRec* m = Puls::trace(main);
        if (kind != 2) {
            m->LeakTraceId = id;
            r->LeakTraces = 0;
        } else {
            r->LeakTraces = number;
        }
        // The main trace counts its leak traces whatever their kind: a count of 0 would tell
        // every later reader (display, export) that nothing was subtracted from its samples,
        // and a sweep loaded back with "Subtract Leak Traces" off would lack its leak.
        m->LeakTraces = number;
        r->XTraceId = m->TraceCount;   // the main trace this leak trace belongs to
        r->LeakTraceId = m->TraceCount;
        const std::string id1 = std::to_string(m->TraceCount);
        Label(r->Label, sizeof r->Label, kind == 2 ? "Leak" + std::to_string(number) + "_" + id1 : "Leak_" + id1,
              store);
        return true;
    };
    for (int pass = 1; pass <= 4; ++pass) {
        for (int pos = 1; pos <= n; ++pos) {
            TreeNode ch = Tree::childNode(seq, pos);
            const ChannelRec* cr = chanRec(ch);
            switch (pass) {
            case 1:
                if (HasInput(cr) && cr->write && !next(ch, pos, ids[pos], c.store, false, mainOf[pos]))
                    return false;
                break;
            case 2:
                if (cr->write && LeakChannel(cr)) {
                    if (!leakTrace(ch, pos, 1, 1, c.store))
                        return false;
                    for (int j = 1; cr->leakStore == 2 && j <= leaks; ++j)
                        if (!leakTrace(ch, pos, j, 2, c.store))
                            return false;
                }
                break;
            case 3:
                if (HasInput(cr) && !cr->write && !next(ch, pos, ids[pos], false, false, mainOf[pos]))
                    return false;
                break;
            case 4:
                if (cr->adMode == AnalogInput && cr->leakStore != 0 && (!cr->write || cr->leakStore == 3)) {
                    if (leakIds[pos] == 0)
                        leakIds[pos] = ids[pos];
                    if (!leakTrace(ch, pos, 1, 3, false))
                        return false;
                }
                break;
            }
        }
    }
    // A reused sweep may hold more traces than this build: they go.
    while (Tree::childCount(sweep) > k) {
        TreeNode extra = Tree::lastChild(sweep);
        PulsTree::RemoveNode(extra);
    }
    if (c.sweepNumber <= 1)
        for (int pos = 1; pos <= std::min(Tree::childCount(seq), Tree::childCount(pool)); ++pos)
            chanRec(Tree::childNode(seq, pos))->holding = chanRec(Tree::childNode(pool, pos))->holding;
    for (int d = 0; d < 16; ++d)
        w->SweepValues[d] = StimGen::HoldValue(d);

    // A sweep the running average cannot take is told so and acquired once, unaveraged.
    if (c.averageCount > 1 && c.notTestPulse && links().startAverage && !links().startAverage(c.averageCount, k))
        c.averageCount = 1;
    return true;
}

bool ValidDAChannel(int channel)
{
    return (channel >= 0 && channel < StimLinks::DaChannelCount()) || channel == 10 || channel == 13;
}

bool InvertLeak(TreeNode ch)
{
    const ChannelRec* c = chanRec(ch);
    if (!c->leakAlternate)
        return false;
    const int leak = C().leakIndex;
    if (c->altLeakAverage && (C().averageCount % 2) == 1)
        return leak % 2 == 1;
    return leak % 2 == 0;
}

bool PrepareChannels(bool first, int phase)
{
    Context& c = C();
    TreeNode seq = c.bundleSeq ? c.bundleSeq : c.pool;
    const SequenceRec* q = seqRec(c.pool);
    c.phasePoints = phase == 2 ? c.mainPoints : c.leakPoints;
    c.duration = (c.phasePoints + 1) * q->sampleInterval;
    c.daCount = c.adCount = 0;
    c.adList[0] = 16;
    switch (q->triggerMode) {
    case 1:
        c.triggerWait = first && ((phase == 1 && c.leakIndex == 1) || (phase == 2 && !AnyLeakBefore(q)));
        break;
    case 2:
        c.triggerWait = true;
        break;
    case 3:
        c.triggerWait = phase == 2;
        break;
    default:
        c.triggerWait = false;
    }
    for (int i = 0; i < kListSize; ++i)
        c.adBuffers[i] = AcqBuffers::AdcBuffer(i);
    bool digitalIn = false, digitalOut = false;
    for (int k = 1; k <= Tree::childCount(seq); ++k) {
        TreeNode ch = Tree::childNode(seq, k);
        const ChannelRec* cr = chanRec(ch);
        if (cr->adMode == AnalogInput) {
            const int n = cr->adChannel;
            if (n < 0 || n >= StimLinks::AdChannelCount()) {
                const std::string text = " ## StimRun: illegal AD-channel: " + std::to_string(n) + " ## ";
                detail::NoteLine(text.c_str());
                return false;
            }
            if (std::find(c.adList, c.adList + c.adCount, int16_t(n)) == c.adList + c.adCount && c.adCount < kListSize)
                c.adList[c.adCount++] = int16_t(n);
        } else if ((cr->adMode == DigitalWordIn || cr->adMode == DigitalInput) && !digitalIn) {
            digitalIn = true;
            if (c.adCount < kListSize)
                c.adList[c.adCount++] = 16;
        }
        if (cr->daMode == AnalogOutput) {
            const int n = cr->daChannel;
            if (!ValidDAChannel(n)) {
                const std::string text = " ## StimRun: illegal DA-channel: " + std::to_string(n) + " ## ";
                detail::NoteLine(text.c_str());
                return false;
            }
            if (std::find(c.daList, c.daList + c.daCount, int16_t(n)) == c.daList + c.daCount && c.daCount < kListSize) {
                c.daList[c.daCount] = int16_t(n);
                c.daBuffers[c.daCount] = phase == 2 ? StimGen::DaOut(n)
                                         : InvertLeak(ch) ? StimGen::DaAltLeak(n)
                                                          : StimGen::DaLeak(n);
                ++c.daCount;
            }
        } else if (IsDigital(cr) && !digitalOut && c.daCount < kListSize) {
            digitalOut = true;
            const int d = StimGen::kDigitalDa;
            c.daList[c.daCount] = int16_t(c.switchChannel > 0 ? 9 : 8);
            c.daBuffers[c.daCount] = phase == 2 ? StimGen::DaOut(d) : StimGen::DaLeak(d);
            ++c.daCount;
        }
    }
    for (int i = 0; i < c.daCount; ++i) {
        const int d = std::min<int>(c.daList[i], StimGen::kDaTable - 1);
        TreeNode owner = nullptr;
        for (int k = 1; k <= Tree::childCount(seq) && !owner; ++k) {
            const ChannelRec* cr = chanRec(Tree::childNode(seq, k));
            if ((cr->daMode == AnalogOutput && cr->daChannel == c.daList[i]) || (IsDigital(cr) && c.daList[i] >= 8 && c.daList[i] <= 9))
                owner = Tree::childNode(seq, k);
        }
        const int hd = c.daList[i] == 9 ? StimGen::kDigitalDa : d;
        int16_t hold = StimGen::HoldCode(hd);
        if (owner && chanRec(owner)->leakPulsesOn && q->leaks > 0) {
            const ChannelRec* cr = chanRec(owner);
            bool leakFollows = false;
            if (phase == 1)
                leakFollows = c.leakIndex < q->leaks || cr->leakHoldMode == 2;
            else if (phase == 2)
                leakFollows = q->leakDelay >= 0 && cr->leakHoldMode == 2;
            else if (phase == 3)
                leakFollows = c.leakIndex < q->leaks;
            hold = leakFollows ? StimGen::LeakHoldCode(hd) : StimGen::HoldCode(hd);
            if (c.daBuffers[i] && c.afterStimPoints > 0 && c.phasePoints >= c.afterStimPoints)
                for (int32_t j = c.phasePoints - c.afterStimPoints; j < c.phasePoints; ++j)
                    c.daBuffers[i][j] = hold;
        }
        c.daHold[i] = hold;
    }
    double minInterval = 0;
    StimGen::SetupChannelTiming(c.pool, true, minInterval);
    if (c.bundleSeq && c.bundleSeq != c.pool) {
        seqRec(c.bundleSeq)->inputCount = seqRec(c.pool)->inputCount;
        seqRec(c.bundleSeq)->outputCount = seqRec(c.pool)->outputCount;
        seqRec(c.bundleSeq)->sampleInterval = seqRec(c.pool)->sampleInterval;
    }
    return true;
}

bool FillSweepRecords(bool first)
{
    Context& c = C();
    if (!c.sweep || !c.series)
        return true;
    if (first)
        Puls::series(c.series)->NumberSweeps = seqRec(c.pool)->sweeps;
    Puls::SweepRec* w = Puls::sweep(c.sweep);
    w->DigitalOut = int16_t(Boards::DigitalOutWord());
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
        TreeNode t = Tree::childNode(c.sweep, k);
        Puls::TraceRec* r = Puls::trace(t);
        TreeNode ch = r->TraceInt1 >= 1 && r->TraceInt1 <= Tree::childCount(c.bundleSeq)
                          ? Tree::childNode(c.bundleSeq, r->TraceInt1)
                          : nullptr;
        if (ch && r->TimeOffset == 0)
            r->TimeOffset = chanRec(ch)->adTimeOffset - chanRec(Tree::firstChild(c.bundleSeq))->daTimeOffset;
        if (ch && amplLinks().fillTraceFields && r->AdcMode >= 1 && r->AdcMode <= 3) {
            const int ad = r->AdcMode == 1 ? r->AdcChannel : 16;
            if (std::find(c.adList, c.adList + c.adCount, ad) != c.adList + c.adCount)
                amplLinks().fillTraceFields(c.bundleSeq, t, ch, ad);
        }
        if (c.htMode != 0 && templateLinks().traceValues)
            templateLinks().traceValues(c.pool, t, ch);
        // A trace without a display slot is never shown.
        if (r->TraceSlot <= 0)
            PulsTree::SetupTrace(t, c.bundleSeq, false);
    }
    return true;
}

bool CheckSolutions() { return !amplLinks().checkSolutions || amplLinks().checkSolutions(); }

} // namespace SeriesSetup
