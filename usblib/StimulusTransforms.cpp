#include "usblib/StimulusTransforms.h"

#include "usblib/UsbStatus.h"

#include <algorithm>
#include <cstdlib>

using namespace aerim40;

namespace {

bool IsPhase(const PulvarSeq& s, size_t i) { return s.durations[i] != 0; }

// ---- sideband ------------------------------------------------------------------

struct Sideband {
    const PulvarPattern& p;
    uint32_t hold[3];
    uint32_t timer[3] = {0, 0, 0};
    std::vector<int> values;
    std::vector<uint64_t> durations;
    bool overflow = false;

    static bool Running(uint32_t t) { return t != 0 && t != 0xFFFFFFFFu; }

    void Emit(int v, uint64_t d)
    {
        if (values.size() >= kPulvarMaxUnrolled) {
            overflow = true;
            return;
        }
        values.push_back(v);
        durations.push_back(d);
    }

    void Walk(int from, int to)
    {
        int depth = 0, bodyStart = -1;
        for (int i = from; i < to && !overflow; ++i) {
            const uint64_t d = p.durations[i];
            const int a = p.amplitudes[i];
            if (d == 0) {
                if (a == 0) {
                    if (depth++ == 0)
                        bodyStart = i + 1;
                } else if (depth > 0 && --depth == 0) {
                    Walk(bodyStart, i);
                    if (a > 1 || a == -1) {
                        Emit(0, 0);
                        Walk(bodyStart, i);
                        Emit(a == -1 ? -1 : a - 1, 0);
                    }
                }
                continue;
            }
            if (depth > 0)
                continue;
            const int sync = p.sync ? p.sync[i] : 0;
            if (a != 0) {
                Emit(sync | 0x19, d);
                std::copy(hold, hold + 3, timer);
                continue;
            }
            static const int kBits[3] = {0x01, 0x08, 0x10};
            uint64_t rest = d;
            while (rest > 0 && !overflow) {
                uint64_t seg = rest;
                int bits = 0;
                for (int k = 0; k < 3; ++k)
                    if (Running(timer[k])) {
                        seg = std::min<uint64_t>(seg, timer[k]);
                        bits |= kBits[k];
                    }
                Emit(sync | bits, seg);
                for (uint32_t& t : timer)
                    if (Running(t))
                        t -= static_cast<uint32_t>(std::min<uint64_t>(t, seg));
                rest -= seg;
            }
        }
    }
};

// Sum of the zero phases from `from` up to the first pulse; false when none follows.
bool GapToPulse(const PulvarSeq& s, size_t from, uint64_t* gap)
{
    for (size_t i = from; i < s.size(); ++i) {
        if (!IsPhase(s, i))
            continue;
        if (s.amplitudes[i] != 0)
            return true;
        *gap += s.durations[i];
    }
    return false;
}

// The lead-in of the boost transforms: false when the pattern has no pulse.
bool LeadIn(const PulvarSeq& in, PulvarSeq& out, uint64_t p, uint32_t* trailer)
{
    uint64_t sum = 0;
    if (!GapToPulse(in, 0, &sum))
        return false;
    if (sum < p) {
        out.Push(0, BOOST_BIT, p - sum);
        if (trailer && *trailer != 0)
            *trailer = 3;
    }
    return true;
}

uint32_t Encode(const PulvarAerimArgs& a, const PulvarSeq& s, uint32_t trailer, unsigned char** data, int* size)
{
    const PulvarPattern p = s.View();
    return PULVAR50x_Aerim40PULVARPrepareDataSync(a.device, p.amplitudes, p.sync, p.durations, p.count, a.destination,
                                                 a.dacBits, a.range, a.resolution, a.timeResolutionNs, trailer, data,
                                                 size);
}

void SetByAmplitude(PulvarSeq& s, int bit)
{
    PulvarSetSyncBitByAmplitude(s.amplitudes.data(), s.sync.data(), s.durations.data(), static_cast<int>(s.size()),
                                bit);
}

PulvarSeq BuiltSync(const PulvarAerimArgs& a)
{
    PulvarSeq s = PulvarSeqOf(a.pattern.amplitudes, nullptr, a.pattern.durations, a.pattern.count);
    SetByAmplitude(s, SYNC_BIT0);
    PulvarSetSyncBit(s.amplitudes.data(), s.sync.data(), s.durations.data(), static_cast<int>(s.size()), SYNC_BIT1);
    return s;
}

uint32_t BoostAndGround(const PulvarAerimArgs& a, const PulvarSeq& in, unsigned char** data, int* size)
{
    PulvarSeq unrolled, timed;
    if (uint32_t st = PulvarUnrollLastIteration(in, unrolled))
        return st;
    uint32_t trailer = a.trailer;
    if (uint32_t st = PulvarApplyBoostTiming(unrolled, timed, a.boostPreTimeNs, &trailer))
        return st;
    SetByAmplitude(timed, GND_SWITCH_BIT);
    return Encode(a, timed, trailer, data, size);
}

uint32_t AlwaysBoostAndGround(const PulvarAerimArgs& a, const PulvarSeq& in, unsigned char** data, int* size)
{
    PulvarSeq boosted;
    uint32_t trailer = a.trailer;
    if (uint32_t st = PulvarInsertAlwaysBoost(in, boosted, a.boostPreTimeNs, &trailer))
        return st;
    SetByAmplitude(boosted, GND_SWITCH_BIT);
    return Encode(a, boosted, trailer, data, size);
}

bool Valid(const PulvarPattern& p)
{
    return p.count >= 0 && (p.count == 0 || (p.amplitudes && p.durations));
}

} // namespace

PulvarSeq PulvarSeqOf(const int* amplitudes, const int* sync, const uint64_t* durations, int count)
{
    PulvarSeq s;
    for (int i = 0; i < count; ++i)
        s.Push(amplitudes[i], sync ? sync[i] : 0, durations[i]);
    return s;
}

void PulvarSetSyncBit(const int*, int* sync, const uint64_t* durations, int count, int bit)
{
    for (int i = 0; i < count; ++i)
        if (durations[i] != 0)
            sync[i] |= bit;
}

void PulvarSetSyncBitByAmplitude(const int* amplitudes, int* sync, const uint64_t* durations, int count, int bit)
{
    for (int i = 0; i < count; ++i)
        if (durations[i] != 0)
            sync[i] = amplitudes[i] != 0 ? (sync[i] | bit) : (sync[i] & ~bit);
}

uint32_t PulvarInsertAlwaysBoost(const PulvarSeq& in, PulvarSeq& out, uint32_t boostPreTimeNs, uint32_t* trailer)
{
    out = PulvarSeq();
    if (!LeadIn(in, out, boostPreTimeNs / 1000, trailer))
        return 0;
    for (size_t i = 0; i < in.size(); ++i)
        out.Push(in.amplitudes[i], in.sync[i] | BOOST_BIT, in.durations[i]);
    return 0;
}

uint32_t PulvarApplyBoostTiming(const PulvarSeq& in, PulvarSeq& out, uint32_t boostPreTimeNs, uint32_t* trailer)
{
    out = PulvarSeq();
    const uint64_t p = boostPreTimeNs / 1000;
    if (!LeadIn(in, out, p, trailer))
        return 0;
    const size_t bodyStart = out.size(); // the repeating pattern starts behind the lead-in
    const bool repeats = trailer && *trailer != 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const int a = in.amplitudes[i], s = in.sync[i];
        const uint64_t d = in.durations[i];
        if (d == 0) {
            out.Push(a, s & ~BOOST_BIT, d);
            continue;
        }
        if (a != 0) {
            out.Push(a, s | BOOST_BIT, d);
            continue;
        }
        uint64_t gap = 0;
        bool found = GapToPulse(in, i + 1, &gap);
        if (!found && repeats) {
            PulvarSeq written;
            written.amplitudes.assign(out.amplitudes.begin() + bodyStart, out.amplitudes.end());
            written.sync.assign(out.sync.begin() + bodyStart, out.sync.end());
            written.durations.assign(out.durations.begin() + bodyStart, out.durations.end());
            found = GapToPulse(written, 0, &gap);
        }
        if (!found || gap >= p) {
            out.Push(0, s & ~BOOST_BIT, d);
        } else if (p < d + gap) {
            out.Push(0, s & ~BOOST_BIT, d + gap - p);
            out.Push(0, s | BOOST_BIT, p - gap);
        } else {
            out.Push(0, s | BOOST_BIT, d);
        }
    }
    return 0;
}

uint32_t PulvarUnrollLastIteration(const PulvarSeq& in, PulvarSeq& out)
{
    out = PulvarSeq();
    std::vector<size_t> stack;
    for (size_t i = 0; i < in.size(); ++i) {
        const int a = in.amplitudes[i];
        if (in.durations[i] != 0 || a == 0) {
            if (in.durations[i] == 0) {
                if (stack.size() >= 100)
                    return pulvarstatus::kLoopOverflow;
                out.Push(a, in.sync[i], 0);
                stack.push_back(out.size());
                continue;
            }
            out.Push(a, in.sync[i], in.durations[i]);
            continue;
        }
        if (stack.empty())
            return pulvarstatus::kLoopUnderrun;
        const size_t body = stack.back();
        stack.pop_back();
        if (a < 2) {
            out.Push(a, in.sync[i], 0);
            continue;
        }
        out.Push(a - 1, in.sync[i], 0);
        const size_t end = out.size() - 1;
        if (out.size() + (end - body) > kPulvarMaxUnrolled)
            return pulvarstatus::kMemoryExceeded;
        for (size_t k = body; k < end; ++k)
            out.Push(out.amplitudes[k], out.sync[k], out.durations[k]);
    }
    return 0;
}

uint32_t PulvarAerim40PrepareDataNoBoost(const PulvarAerimArgs& a, unsigned char** data, int* size)
{
    if (!Valid(a.pattern))
        return usbstatus::kBadArgument;
    return Encode(a, BuiltSync(a), a.trailer, data, size);
}

uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitch(const PulvarAerimArgs& a, unsigned char** data,
                                                                int* size)
{
    if (!Valid(a.pattern))
        return usbstatus::kBadArgument;
    return BoostAndGround(a, BuiltSync(a), data, size);
}

uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync(const PulvarAerimArgs& a, unsigned char** data,
                                                                    int* size)
{
    if (!Valid(a.pattern))
        return usbstatus::kBadArgument;
    const PulvarPattern& p = a.pattern;
    return BoostAndGround(a, PulvarSeqOf(p.amplitudes, p.sync, p.durations, p.count), data, size);
}

uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitch(const PulvarAerimArgs& a,
                                                                      unsigned char** data, int* size)
{
    if (!Valid(a.pattern))
        return usbstatus::kBadArgument;
    return AlwaysBoostAndGround(a, BuiltSync(a), data, size);
}

uint32_t PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync(const PulvarAerimArgs& a,
                                                                          unsigned char** data, int* size)
{
    if (!Valid(a.pattern))
        return usbstatus::kBadArgument;
    const PulvarPattern& p = a.pattern;
    return AlwaysBoostAndGround(a, PulvarSeqOf(p.amplitudes, p.sync, p.durations, p.count), data, size);
}

extern "C" {

#define PULVAR_AERIM_EXPORT(name)                                                                                    \
    uint32_t name(void* h, const int* amplitudes, const int* sync, const uint64_t* durations, int count,              \
                  PULVAR_DestinationEnum destination, uint32_t dacBits, int range, int resolution,                    \
                  uint32_t timeResolutionNs, uint32_t boostPreTimeNs, uint32_t trailer, unsigned char** data,          \
                  int* size)                                                                                          \
    {                                                                                                                 \
        /* a pattern that is not there, or no outputs for the encoded entries: refused */                            \
        if (count < 0 || (count > 0 && (!amplitudes || !durations)) || !data || !size)                                \
            return usbstatus::kInvalidParameter;                                                                      \
        const PulvarAerimArgs a{h,       {amplitudes, sync, durations, count}, destination, dacBits, range, resolution, \
                                timeResolutionNs, boostPreTimeNs, trailer};                                           \
        return name(a, data, size);                                                                                   \
    }

PULVAR_AERIM_EXPORT(PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitch)
PULVAR_AERIM_EXPORT(PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync)
PULVAR_AERIM_EXPORT(PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitch)
PULVAR_AERIM_EXPORT(PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync)
#undef PULVAR_AERIM_EXPORT


void PulvarCreateSideband(void*, const int* amplitudes, const int* sync, const uint64_t* durations, int count,
                          int** outValues, uint64_t** outDurations, int* outCount, uint32_t holdA, uint32_t holdB,
                          uint32_t holdC)
{
    if (outValues)
        *outValues = nullptr;
    if (outDurations)
        *outDurations = nullptr;
    if (outCount)
        *outCount = 0;
    const PulvarPattern p{amplitudes, sync, durations, count};
    if (!Valid(p) || !outValues || !outDurations || !outCount)
        return;
    // Loops nest as deep as the encoders accept; each level is emitted at most twice.
    int depth = 0;
    for (int i = 0; i < count; ++i)
        if (durations[i] == 0 && (amplitudes[i] == 0 ? ++depth : --depth) > kPulvarMaxLoopDepth)
            return;
    Sideband s{p, {holdA, holdB, holdC}, {0, 0, 0}, {}, {}, false};
    s.Walk(0, count);
    if (s.overflow)
        return;
    *outValues = PulvarRelease(s.values);
    *outDurations = PulvarRelease(s.durations);
    if (!*outValues || !*outDurations) {
        PulvarFreeSideband(outValues, outDurations);
        return;
    }
    *outCount = static_cast<int>(s.values.size());
}

void PulvarFreeSideband(int** values, uint64_t** durations)
{
    if (values && *values) {
        std::free(*values);
        *values = nullptr;
    }
    if (durations && *durations) {
        std::free(*durations);
        *durations = nullptr;
    }
}

} // extern "C"
