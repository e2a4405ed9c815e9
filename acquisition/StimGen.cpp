#include "acquisition/StimGen.h"

#include "acquisition/SeqCheck.h"
#include "acquisition/StimSweep.h"
#include "base/ArrayPrims.h"
#include "base/Runtime.h"
#include "base/ScalarMath.h"
#include "base/TellTaleFile.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Stim;

namespace StimGen {

namespace {

constexpr int kMaxBlocks = 14;

struct BufferSet {
    std::vector<void*> blocks;
    int64_t length = 0;   // bytes of each block
};

struct State {
    bool initialised = false;
    BufferSet sets[3];   // A main stimuli, B leak pulses, C alternate leak pulses
    int16_t* daOut[kDaTable] = {};
    int16_t* daLeak[kDaTable] = {};
    int16_t* daAltLeak[kDaTable] = {};
    int16_t* curStim[kDaTable] = {};
    int16_t* curLeak[kDaTable] = {};
    int16_t* curAltLeak[kDaTable] = {};
    double holdValue[kLevelTable] = {};
    double lastValue[kLevelTable] = {};
    int16_t holdCode[kDaTable] = {};
    int16_t leakHoldCode[kDaTable] = {};
    double params[10] = {};
    TreeNode lastSequence = nullptr;
    float* floatScratch = nullptr;
    int64_t floatScratchBytes = 0;
    int32_t afterStimPoints = 8;
    double adWait = 0;
    // Per build.
    int slot = 0;
    bool digitalTaken = false;
};

State g;

int32_t MaxStimPoints() { return std::max(Settings::values().maxStimPoints, 1); }
int MaxStimTraces() { return std::clamp(Settings::values().maxStimTraces, 1, kMaxBlocks); }

void ClearTables()
{
    for (int i = 0; i < kDaTable; ++i) {
        g.daOut[i] = g.daLeak[i] = g.daAltLeak[i] = nullptr;
        g.curStim[i] = g.curLeak[i] = g.curAltLeak[i] = nullptr;
        g.holdCode[i] = g.leakHoldCode[i] = 0;
    }
    for (int i = 0; i < kLevelTable; ++i)
        g.holdValue[i] = g.lastValue[i] = 0;
    g.lastSequence = nullptr;
}

void FreeSet(BufferSet& set)
{
    for (auto it = set.blocks.rbegin(); it != set.blocks.rend(); ++it)
        FreeMem(*it);
    set.blocks.clear();
    set.length = 0;
}

void FreeAll()
{
    for (int s = 2; s >= 0; --s)
        FreeSet(g.sets[s]);
    FreeMem(g.floatScratch);
    g.floatScratch = nullptr;
    g.floatScratchBytes = 0;
}

bool AllocateBuffers()
{
    const int64_t bytes = (int64_t(MaxStimPoints()) + 16) * 4;
    const int count = MaxStimTraces();
    for (BufferSet& set : g.sets) {
        if (set.length >= bytes && int(set.blocks.size()) >= count)
            continue;
        FreeSet(set);
        for (int i = 0; i < count; ++i) {
            void* block = bytes <= int64_t(UINT32_MAX) ? AllocZeroed(uint32_t(bytes)) : nullptr;
            if (!block) {
                FreeAll();
                StimLinks::WriteError("Stimulus buffers could not be allocated.");
                return false;
            }
            set.blocks.push_back(block);
        }
        set.length = bytes;
    }
    return true;
}

int16_t Code(double x)
{
    const double r = RoundHalfAway(x);
    if (!(r > -32768.0))
        return -32768;
    if (r >= 32767.0)
        return 32767;
    return int16_t(r);
}

void Convert(const float* samples, int16_t* codes, int32_t n, double scale, double offset)
{
    FloatToInt16Scaled(samples, codes, n, scale, offset, true);
}


// Moves the samples of the stored segments of sweep n to the front (in place).
template <typename T>
void CompactStored(TreeNode seq, TreeNode ch, int n, T* samples, int32_t total, int32_t stored)
{
    const double dt = seqRec(seq)->sampleInterval;
    int32_t in = 0, out = 0;
    for (int k = 1; k <= Tree::childCount(ch); ++k) {
        TreeNode seg = Tree::childNode(ch, k);
        const SegmentRec* s = segRec(seg);
        // Segments outside the sweep and continuous ones have no samples in the buffer.
        if (!StimSweep::SegmentInSweep(n, seq, seg) || s->segClass == Stim::Continuous)
            continue;
        int32_t count = StimSweep::Points(StimSweep::SegmentDuration(n, seq, ch, seg), dt);
        count = std::min(count, total - in);
        if (count <= 0)
            continue;
        if (s->storeKind == 1) {
            if (out != in)
                std::memmove(samples + out, samples + in, size_t(count) * sizeof(T));
            out += count;
        }
        in += count;
    }
    const int32_t tail = std::min(stored - out, total - in);
    if (tail > 0 && out != in)
        std::memmove(samples + out, samples + in, size_t(tail) * sizeof(T));
}

void LeakPulses(TreeNode seq, TreeNode ch, int n, int d, double h, float* samples, int32_t total,
                int32_t stored)
{
    const ChannelRec* c = chanRec(ch);
    g.curLeak[d] = g.curAltLeak[d] = g.daLeak[d];
    if (!c->leakPulsesOn) {
        FillInt16(g.daLeak[d], stored, g.holdCode[d]);
        return;
    }
    if (d == kDigitalDa) {
        std::memcpy(g.daLeak[d], g.daOut[d], size_t(total) * 2);
        if (stored < total)
            CompactStored(seq, ch, n, reinterpret_cast<uint16_t*>(g.daLeak[d]), total, stored);
        return;
    }
    if (stored < total)
        CompactStored(seq, ch, n, samples, total, stored);
    const double l = c->leakHoldMode == 1 ? h + c->leakHolding : c->leakHolding;
    for (int32_t i = 0; i < stored; ++i)
        samples[i] = float(c->leakSize * (samples[i] - h) + l);
    Convert(samples, g.daLeak[d], stored, c->daScale, c->daOffset);
    g.leakHoldCode[d] = Code(c->daScale * DacValue(l, ch) + c->daOffset);
    if (c->leakAlternate) {
        g.curAltLeak[d] = g.daAltLeak[d];
        for (int32_t i = 0; i < stored; ++i)
            samples[i] = float(2 * l - samples[i]);
        Convert(samples, g.daAltLeak[d], stored, c->daScale, c->daOffset);
    }
}

bool BuildChannel(TreeNode seq, TreeNode ch, int index, int n, int32_t total, int32_t stored, int switchChannel,
                  int switchSegment, bool continuing)
{
    ChannelRec* c = chanRec(ch);
    c->generatedPoints = 0;
    int d = 0;
    bool amplifierScaled = false;
    void* buffer = nullptr;
    int bytes = 4;
    if (c->daMode == AnalogOutput) {
        d = c->daChannel;
        if (d < 0 || d >= kDaTable || d == kDigitalDa || g.slot >= MaxStimTraces())
            return false;
        g.daOut[d] = static_cast<int16_t*>(g.sets[0].blocks[size_t(g.slot)]);
        g.daLeak[d] = static_cast<int16_t*>(g.sets[1].blocks[size_t(g.slot)]);
        g.daAltLeak[d] = static_cast<int16_t*>(g.sets[2].blocks[size_t(g.slot)]);
        ++g.slot;
        buffer = ScratchBuffer();
        double scale = 0, offset = 0;
        if ((c->flags & ChannelFlag::StimScale) && StimLinks::StimScaleOf(d, scale, offset)) {
            amplifierScaled = true;
            if (!(continuing && n > 1)) {
                c->daScale = scale;
                c->daOffset = offset;
            }
        } else {
            c->daScale = StimLinks::DaCodesPerVolt(d);
            c->daOffset = 0;
        }
    } else if (IsDigital(c)) {
        d = kDigitalDa;
        bytes = 2;
        if (!g.digitalTaken) {
            if (g.slot >= MaxStimTraces())
                return false;
            g.daOut[d] = static_cast<int16_t*>(g.sets[0].blocks[size_t(g.slot)]);
            g.daLeak[d] = static_cast<int16_t*>(g.sets[1].blocks[size_t(g.slot)]);
            g.daAltLeak[d] = static_cast<int16_t*>(g.sets[2].blocks[size_t(g.slot)]);
            ++g.slot;
            g.digitalTaken = true;
            FillInt16(g.daOut[d], total, int16_t(StimLinks::DigitalOutWord()));
        }
        buffer = g.daOut[d];
    } else if (c->daMode != NoStimulus) {
        return false;
    }
    const double h = Holding(seq, ch, n, amplifierScaled);
    if (c->daMode == NoStimulus)
        return true;
    g.holdValue[d] = h;
    if (total <= 0)
        return true;
    c->generatedPoints = total;
    c->generatedSweep = n;
    c->relativeToHolding = (c->flags & ChannelFlag::Relative) != 0;
    c->templateSweepIndependent = false;
    const bool digital = d == kDigitalDa;
    double running = digital ? 0 : h;
    double last = h;
    float* samples = digital ? nullptr : static_cast<float*>(buffer);
    uint16_t* words = digital ? static_cast<uint16_t*>(buffer) : nullptr;

    if (c->flags & ChannelFlag::FileTemplate) {
        int32_t loaded = 0;
        bool independent = false;
        if (!LoadTemplate(seqRec(seq)->name, 32, n, index, total - g.afterStimPoints, bytes, buffer, loaded,
                          independent))
            return false;
        c->templateSweepIndependent = independent;
    }

    int32_t position = 0, split = -1;
    bool continuousMark = false;
    const int segments = Tree::childCount(ch);
    for (int k = 1; k <= segments; ++k) {
        TreeNode seg = Tree::childNode(ch, k);
        const SegmentRec* s = segRec(seg);
        if (!digital && (s->voltSource == 1 || (k == 1 && s->segClass == Stim::Ramp)))
            c->relativeToHolding = true;
        if (switchSegment != 0 && k == std::abs(switchSegment) && split < 0)
            split = position;
        if (!Segment(seq, ch, seg, n, buffer, total, h, running, position, continuousMark, continuing))
            return false;
        if (StimSweep::SegmentInSweep(n, seq, seg))
            last = running;
    }
    const int32_t w = position;
    const int32_t rest = total - w;

    if (digital) {
        double value = h;
        if (c->flags & ChannelFlag::Wavelength)
            value = StimLinks::PhotoConvertOutput(last);
        else if (c->lastSegAmpl || continuousMark)
            value = last;
        DigitalValues(ch, value, rest, words + w);
        g.lastValue[d] = int16_t(words[w > 0 ? w - 1 : 0]);
        if (split >= 0 && c->daMode == DigitalWordOut) {
            char message[256] = {};
            if (!StimLinks::WriteModeSwitch(switchSegment > 0, words, 8000, split, total, message,
                                            sizeof message)) {
                StimLinks::Ok(message);
                return false;
            }
        }
        g.holdCode[d] = int16_t(words[total - 1]);
        g.leakHoldCode[d] = g.holdCode[d];
    } else {
        if (split >= 0 && index == switchChannel) {
            const double f = switchSegment > 0 ? 1 / StimLinks::ScaleOfDac(d) : StimLinks::ScaleOfDac(d);
            for (int32_t i = split; i < w; ++i)
                samples[i] = float(samples[i] * f);
        }
        double v = h;
        if (c->flags & ChannelFlag::Wavelength) {
            v = StimLinks::PhotoConvertOutput(last);
            g.lastValue[d] = v;
        } else if (c->lastSegAmpl) {
            v = g.lastValue[d] = last;
        } else if (continuousMark) {
            v = last;
            g.lastValue[d] = h;
        } else {
            g.lastValue[d] = h;
        }
        FillFloat(samples + w, rest, (c->flags & ChannelFlag::DaScaling) ? DacValue(v, ch) : v);
        Convert(samples, g.daOut[d], total, c->daScale, c->daOffset);
        // The rest level passes the same conversion as the samples before it, so the
        // output does not jump when the sweep ends.
        g.holdCode[d] = Code(c->daScale * DacValue(g.lastValue[d], ch) + c->daOffset);
        g.leakHoldCode[d] = g.holdCode[d];
    }
    g.curStim[d] = g.curLeak[d] = g.curAltLeak[d] = g.daOut[d];
    if (seqRec(seq)->leaks > 0)
        LeakPulses(seq, ch, n, d, h, samples, total, stored);
    return ConversionsOk();
}

bool Differ(double a, double b) { return std::fabs(a - b) > 1e-4 * std::fabs(b); }

bool CanReuseChannel(TreeNode seq, TreeNode ch, int n)
{
    const ChannelRec* c = chanRec(ch);
    if (c->daMode == NoStimulus)
        return true;
    if (c->lastSegAmpl)
        return false;
    const bool constant = c->sameEverySweep;
    if (!constant && n != c->generatedSweep)
        return false;
    if ((n <= 1 || !constant) && c->generatedPoints == 0)
        return false;
    if (IsDigital(c))
        return RoundReal(g.holdValue[kDigitalDa]) == int16_t(StimLinks::DigitalOutWord());
    const int d = c->daChannel;
    if (d >= 0 && d < kLevelTable) {
        bool scaled = false;
        if ((c->flags & ChannelFlag::StimScale) && d <= 7) {
            double scale = 0, offset = 0;
            scaled = StimLinks::StimScaleOf(d, scale, offset);
            if (scaled && (Differ(c->daOffset, offset) || Differ(c->daScale, scale)))
                return false;
        }
        if (c->relativeToHolding &&
            (seqRec(seq)->htTemplate || Differ(g.holdValue[d], Holding(seq, ch, n, scaled))))
            return false;
    }
    if ((c->flags & ChannelFlag::FileTemplate) && !c->templateSweepIndependent && n != c->generatedSweep)
        return false;
    return true;
}

void ReadOptions()
{
    g.afterStimPoints = 8;
    g.adWait = 0;
    if (TellTaleFile::Exists("AfterStimPoints.On", 18))
        g.afterStimPoints = std::clamp(RoundReal(TellTaleFile::ReadReal("AfterStimPoints.On", 18)), 0, 16);
    if (TellTaleFile::Exists("ADWait.On", 9))
        g.adWait = TellTaleFile::ReadReal("ADWait.On", 9);
}

} // namespace

void InitModule()
{
    if (g.initialised)
        return;
    g.initialised = true;
    StimSweep::InitModule();
    SeqCheck::InitModule();
    ReadOptions();
}

bool Stimulus(TreeNode seq, int n, int32_t& total, int32_t& stored, int switchChannel, int switchSegment,
              bool continuing)
{
    total = stored = 0;
    if (!seq || n < 1 || n > seqRec(seq)->sweeps) {
        StimLinks::WriteError("StimGen.Stimulus: illegal parameters.");
        return false;
    }
    ClearTables();
    ResetConversions();
    const int32_t e = StimSweep::SweepPoints(n, seq);
    total = e + g.afterStimPoints;
    const int32_t nonStored = StimSweep::MaxNonStoredPoints(n, seq);
    stored = total - nonStored;
    const int32_t maxPoints = MaxStimPoints();
    if (e > maxPoints) {
        const std::string br = "\r\n";
        std::string text = "Stim. template too long:" + br + "   required:  " + std::to_string((stored + 999) / 1000);
        if (nonStored > 0)
            text += " + " + std::to_string((nonStored + 999) / 1000) + " = " + std::to_string((e + 999) / 1000);
        text += "ksamples" + br + "   allocated: " + std::to_string(maxPoints / 1000) + "ksamples";
        StimLinks::Choice(text.c_str(), "OK", "", "", 1);
        return false;
    }
    if (!SeqCheck::CheckDacAssignment(seq, true) || !AllocateBuffers())
        return false;
    if (ScratchBufferSize() < (int64_t(total) + 16) * 4) {
        StimLinks::WriteError("Stimulus buffers could not be allocated.");
        return false;
    }
    if (n <= 1) {
        ResetTemplateState();
        for (int i = 0; i < 10; ++i)
            g.params[i] = StimPool::ParamValue(i);
    }
    g.slot = 0;
    g.digitalTaken = false;
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        if (!BuildChannel(seq, Tree::childNode(seq, i), i, n, total, stored, switchChannel, switchSegment,
                          continuing)) {
            ClearTables();
            return false;
        }
    }
    g.lastSequence = seq;
    return true;
}

bool CanReuse(TreeNode seq, int n)
{
    if (!seq || seq != g.lastSequence || n < 1 || n > seqRec(seq)->sweeps)
        return false;
    for (int i = 0; i < 10; ++i)
        if (StimPool::ParamValue(i) != g.params[i])
            return false;
    for (int i = 1; i <= Tree::childCount(seq); ++i)
        if (!CanReuseChannel(seq, Tree::childNode(seq, i), n))
            return false;
    return true;
}

void ForgetLastSequence() { g.lastSequence = nullptr; }

double Holding(TreeNode seq, TreeNode ch, int n, bool amplifierScaled)
{
    ChannelRec* c = chanRec(ch);
    if (n > 1 && seq && (seqRec(seq)->htTemplate || StimLinks::GapFreeApplies())) {
        if (seqRec(seq)->htTemplate)
            StimLinks::TakeProbeHolding(seq, ch);
        return c->holding;
    }
    if (IsDigital(c))
        return int16_t(StimLinks::DigitalOutWord());
    if (c->daMode != AnalogOutput)
        return 0;
    const int d = c->daChannel;
    if ((c->flags & ChannelFlag::StimScale) && amplifierScaled) {
        double h = 0;
        if (StimLinks::ProbeHolding(seq, ch, h))
            return h;
        return StimLinks::DacHolding(d);
    }
    if (c->flags & ChannelFlag::Wavelength)
        return StimLinks::PhotoRestingValue();
    return d >= 0 && d <= 7 ? StimLinks::Dac(d).present : 0;
}

double ChannelHolding(TreeNode seq, TreeNode ch, int n)
{
    ChannelRec* c = chanRec(ch);
    bool scaled = false;
    if (c->daMode == AnalogOutput && (c->flags & ChannelFlag::StimScale)) {
        double scale = 0, offset = 0;
        scaled = StimLinks::StimScaleOf(c->daChannel, scale, offset);
        if (scaled) {
            c->daScale = scale;
            c->daOffset = offset;
        }
    }
    return Holding(seq, ch, n, scaled);
}

void BuildChannelLists(TreeNode seq, ChannelLists& lists)
{
    lists = ChannelLists();
    bool digitalOut = false, digitalIn = false;
    auto add = [](int16_t* list, int& count, int16_t v) {
        for (int i = 0; i < count; ++i)
            if (list[i] == v)
                return;
        if (count < kMaxListEntries)
            list[count++] = v;
    };
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        const ChannelRec* c = chanRec(Tree::childNode(seq, i));
        if (c->daMode == AnalogOutput)
            add(lists.da, lists.daCount, c->daChannel);
        else if (IsDigital(c) && !digitalOut) {
            digitalOut = true;
            add(lists.da, lists.daCount, kDigitalDa);
        }
        if (c->adMode == AnalogInput)
            add(lists.ad, lists.adCount, c->adChannel);
        else if ((c->adMode == DigitalWordIn || c->adMode == DigitalInput) && !digitalIn) {
            digitalIn = true;
            add(lists.ad, lists.adCount, 16);
        }
    }
    lists.slotCount = StimLinks::RoundChannelCount(std::max(lists.daCount, lists.adCount));
}

int SetupChannelTiming(TreeNode seq, bool acceptBoardInterval, double& minInterval)
{
    ChannelLists lists;
    BuildChannelLists(seq, lists);
    SequenceRec* q = seqRec(seq);
    double interval = q->sampleInterval;
    double daDelay[kMaxListEntries] = {}, adDelay[kMaxListEntries] = {};
    StimLinks::ChannelTimeOffsets(lists.da, lists.daCount, lists.ad, lists.adCount, interval, daDelay, adDelay);
    if (acceptBoardInterval)
        q->sampleInterval = interval;
    q->inputCount = lists.adCount;
    q->outputCount = lists.daCount;
    auto delayOf = [](const int16_t* list, const double* delay, int count, int v) {
        for (int i = 0; i < count; ++i)
            if (list[i] == v)
                return delay[i];
        return 0.0;
    };
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        TreeNode chNode = Tree::childNode(seq, i);
        ChannelRec* c = chanRec(chNode);
        if (c->daMode != NoStimulus)
            c->daTimeOffset = delayOf(lists.da, daDelay, lists.daCount, IsDigital(c) ? kDigitalDa : c->daChannel);
        if (c->adMode == AdOff)
            continue;
        int ad = c->adChannel;
        if (c->adMode == DigitalWordIn || c->adMode == DigitalInput)
            ad = 16;
        else if (c->adMode == VirtualTrace)
            if (TreeNode link = Tree::childNode(seq, c->linkedChannel))
                ad = chanRec(link)->adChannel;
        double delay = delayOf(lists.ad, adDelay, lists.adCount, ad);
        if (c->compressFactor >= 2) {
            delay += q->sampleInterval * (c->compressOffset + c->compressSkip);
            if (c->compressFlags & 0x2)
                delay += q->sampleInterval * ((c->compressFactor - c->compressSkip) / 2);
        }
        c->adTimeOffset = delay;
    }
    minInterval = StimLinks::MinSampleInterval();
    if (!StimLinks::FixedBoardInterval())
        minInterval *= lists.slotCount;
    if (StimLinks::ProgramKind() < 2 && q->htTemplate)
        minInterval /= 10;
    return lists.slotCount;
}

double BoardSampleInterval(TreeNode seq)
{
    ChannelLists lists;
    BuildChannelLists(seq, lists);
    double interval = seqRec(seq)->sampleInterval;
    double daDelay[kMaxListEntries] = {}, adDelay[kMaxListEntries] = {};
    StimLinks::ChannelTimeOffsets(lists.da, lists.daCount, lists.ad, lists.adCount, interval, daDelay, adDelay);
    return interval;
}

float* FloatScratch()
{
    const int64_t bytes = int64_t(MaxStimPoints()) * 4 + 64;
    if (g.floatScratchBytes < bytes) {
        FreeMem(g.floatScratch);
        g.floatScratch = bytes <= int64_t(UINT32_MAX) ? static_cast<float*>(AllocZeroed(uint32_t(bytes))) : nullptr;
        g.floatScratchBytes = g.floatScratch ? bytes : 0;
    }
    return g.floatScratch;
}

bool ShortADWait(double x) { return x <= 0.2 && x <= g.adWait; }
int32_t AfterStimPoints() { return g.afterStimPoints; }
double ADWait() { return g.adWait; }

void Reset()
{
    // Blocks are owned here, so forgetting them means releasing them.
    FreeAll();
    ClearTables();
    for (double& p : g.params)
        p = 0;
    ReadOptions();
}

void FreeBuffers()
{
    ClearTables();
    FreeAll();
}

static int16_t* At(int16_t* const* table, int da) { return da >= 0 && da < kDaTable ? table[da] : nullptr; }
int16_t* DaOut(int da) { return At(g.daOut, da); }
int16_t* DaLeak(int da) { return At(g.daLeak, da); }
int16_t* DaAltLeak(int da) { return At(g.daAltLeak, da); }
int16_t* CurStim(int da) { return At(g.curStim, da); }
int16_t* CurLeak(int da) { return At(g.curLeak, da); }
int16_t* CurAltLeak(int da) { return At(g.curAltLeak, da); }
double HoldValue(int da) { return da >= 0 && da < kLevelTable ? g.holdValue[da] : 0; }
double LastValue(int da) { return da >= 0 && da < kLevelTable ? g.lastValue[da] : 0; }
int16_t HoldCode(int da) { return da >= 0 && da < kDaTable ? g.holdCode[da] : 0; }
int16_t LeakHoldCode(int da) { return da >= 0 && da < kDaTable ? g.leakHoldCode[da] : 0; }

} // namespace StimGen
