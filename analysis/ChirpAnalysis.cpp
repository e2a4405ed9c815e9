// The analysis half of the chirp module: averaging the chirp periods of a trace, gain and phase
// per bin, the reference correction, admittance and impedance spectra, the logarithmic
// compression of the frequency axis and the result traces.
#include "analysis/Chirp.h"
#include "analysis/ChirpInternal.h"
#include "analysis/ChirpTraces.h"
#include "analysis/TraceBuffer.h"

#include "acquisition/StimSweep.h"
#include "base/FFT.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Stim;

namespace ChirpTraces {

namespace {

// Twelve arrays W0..W11 of c floats in one block, laid out again only when c changes.
detail::HeapFloats gBlock{"ChirpAnalysis"};
// Period length the arrays are laid out for; 0 means there is no valid layout and the next Layout
// call must build one.
int32_t gCount = 0;
// Counts the times the block had to grow, not the times it was laid out again; AnalysisAllocations
// reports it.
int32_t gAllocations = 0;
// Pointers into gBlock, not owned. After a spectrum is converted W3 is |Y|, W4 the phase, W1 and
// W2 the parts of Y, W5 to W7 those of Z; W0 stays the average in time and W8 to W11 serve the
// reference.
float* gW[12] = {};

// Indexed by kind - kFirstKind. The order must match the ranges table in FillHeader and the arrays
// ConvertSpectra writes: the second kind is the phase, so it reads W4.
constexpr int kResultArray[8] = {0, 4, 3, 1, 2, 5, 6, 7};   // kinds 21..28

// With an unchanged c the arrays keep the values of the previous analysis, so a caller has to fill
// what it reads. A new c gets cleared arrays.
bool Layout(int32_t c)
{
    if (c == gCount && gW[0])
        return true;
    const int64_t need = 12 * int64_t(c);
    // Same test as in Hold, made first because Hold changes the capacity. Going from 1024 to 512
    // points needs 6144 of the 12288 floats held, so nothing is counted.
    if (gBlock.capacity < need)
        ++gAllocations;
    float* block = detail::Hold(gBlock, need);
    // Hold may already have released the old block, so the old pointers must go too; otherwise a
    // later call with the old c would return arrays in freed memory.
    if (!block) {
        gCount = 0;
        std::fill(std::begin(gW), std::end(gW), nullptr);
        return false;
    }
    for (int i = 0; i < 12; ++i)
        gW[i] = block + size_t(i) * size_t(c);
    gCount = c;
    return true;
}

int32_t SweepNumber(TreeNode sweep) { return sweep ? std::max(Puls::sweep(sweep)->SweepCount, 1) : 1; }

// Shift by one sample: the response comes one sample after the DA value that caused it. The
// averaged period repeats, so the shift is circular: the sample that leaves the end is the one
// that belongs before the start. A zero there would add an impulse to every bin of the spectrum.
void Align(const float* from, float* to, int32_t c)
{
    if (c <= 0)
        return;
    // Read before the move because from and to may be the same array, as they are for the
    // reference trace; memmove copes with that overlap as well.
    const float last = from[c - 1];
    std::memmove(to + 1, from, size_t(c - 1) * sizeof(float));
    to[0] = last;
}

// The spectroscopy chirp played is the template with its start smoothed; the spectrum divides
// by the flat chirp the template was made from. The smoothing changes every period the same
// way, so its share of each bin is taken out here: the played period's spectrum over the flat
// one, as a gain factor and a phase, for the bins 1 .. c/2 - 1. False when there is no
// template of c points.
bool PlayedTemplateShare(int32_t c, std::vector<double>& gain, std::vector<double>& phase)
{
    // The length is checked first, so GetTemplate is asked only for lengths the transform takes.
    const float* played = legacy::Chirp::ValidPoints(c) ? GetTemplate(c) : nullptr;
    if (!played)
        return false;
    // The transform works in place, so it gets a copy and the shared template stays as it is.
    std::vector<float> re(played, played + c), im(size_t(c), 0.0f);
    FFT::Forward(c, re.data(), im.data());
    // Both vectors are indexed by bin. Element 0 is never computed and keeps the neutral values,
    // gain 1 and phase 0.
    gain.assign(size_t(c / 2), 1.0);
    phase.assign(size_t(c / 2), 0.0);
    // The flat chirp's bin k: c sqrt(0.5 / c) exp(-2 pi i (k^2 mod c) / c).
    const double flat = c * std::sqrt(0.5 / c);
    // q is k^2 mod c, stepped by (k + 1)^2 = k^2 + 2k + 1 in integers so that the angle stays
    // exact for large k. With c = 16, k = 3 has q = 9 and the next is (9 + 7) mod 16 = 0, which is
    // 4^2 mod 16.
    int64_t q = 1;
    for (int32_t k = 1; k <= c / 2 - 1; ++k) {
        const std::complex<double> ratio = std::complex<double>(re[size_t(k)], im[size_t(k)]) /
                                           std::polar(flat, -2 * M_PI * double(q) / c);
        gain[size_t(k)] = std::abs(ratio);
        phase[size_t(k)] = std::arg(ratio) * 180 / M_PI;
        q = (q + 2 * int64_t(k) + 1) % c;
    }
    return true;
}

// Removes the played template's share from a gain and phase spectrum of c points.
void RemovePlayedShare(int32_t c, const std::vector<double>& share, const std::vector<double>& turn,
                       float* gain, float* phase)
{
    for (int32_t k = 1; k <= c / 2 - 1 && size_t(k) < share.size(); ++k) {
        // Written as a negation so that NaN is caught along with zero; such a bin keeps its
        // measured gain and phase.
        if (!(share[size_t(k)] > 0))
            continue;
        gain[k] = float(gain[k] / share[size_t(k)]);
        double p = phase[k] - turn[size_t(k)];
        // The difference can leave the range the spectrum uses: -170 minus 30 gives -200, which is
        // wrapped to 160.
        legacy::Chirp::WrapPhase(p, -180);
        phase[k] = float(p);
    }
}

// The result is the period length of the whole analysis: it sizes the arrays and the transform. It
// is 0 when the channel has no chirp segment, and shorter chirp segments do not reduce it.
int32_t LargestChirpSegment(TreeNode sweep, TreeNode sequence, TreeNode da, double interval)
{
    TreeNode timing = StimSweep::TimingChannel(da);
    // Segments are counted on the channel that sets the timing; without one the DA channel's own
    // segments are used. AverageChirps does the same, so both see the same segment numbers.
    if (!timing)
        timing = da;
    int32_t c = 0;
    for (int32_t k = 1; k <= Tree::childCount(timing); ++k) {
        if (segRec(Tree::childNode(timing, k))->segClass != Chirp)
            continue;
        int32_t start = 0, points = 0;
        StimSweep::SegmentSpan(SweepNumber(sweep), sequence, da, interval, k, start, points);
        c = std::max(c, points);
    }
    return c;
}

void CorrectionError(const char* what)
{
    // Modes up to 32 name a trace and higher ones a trace buffer, whose index is counted from 0
    // and shown from 1.
    const int32_t mode = Params().CorrectionMode;
    char line[80];
    if (mode <= 32)
        std::snprintf(line, sizeof line, "Chirp: correction trace %d%s", mode, what);
    else
        std::snprintf(line, sizeof line, "Chirp: correction trace buffer %d%s", TraceBuffer::BufferIndexOf(mode) + 1,
                      what);
    WriteError(line);
}

// Writes everything but the data, the point counts and the Y limits, which the callers set. The
// points argument matters only for the interval of the logarithmic axis.
void FillHeader(TreeNode source, TreeNode target, TreeNode da, int32_t f, int kind, int32_t points,
                int32_t multiplier)
{
    const Puls::TraceRec* s = Puls::trace(source);
    Puls::TraceRec* t = Puls::trace(target);
    const ChirpParams& p = Params();
    t->AdcMode = 4;
    t->AdcChannel = int16_t(kind);
    t->DataFormat = 2;
    t->RecordingMode = s->RecordingMode;
    t->AmplifierIndex = s->AmplifierIndex;
    // Averages multiply: 4 chirp periods from a trace that is itself an average of 5 sweeps count
    // as 20.
    t->AverageCount = multiplier * std::max(s->AverageCount, 1);
    // FindResult and UpdateOnlineResults match on this number together with the kind, so it is the
    // link from a result back to its source channel.
    t->SourceChannel = f;
    t->TraceInt1 = f;
    t->DataKind = int16_t(t->DataKind | Puls::KindVirtual | Puls::KindWritten);
    Puls::CopyAmplifierFields(t, s);
    Puls::SetField(t->Label, KindLabel(kind));
    if (s->AmplifierIndex >= 1)
        Puls::SetField(t->Label, QByteArray(KindLabel(kind)) + "_" + QByteArray::number(s->AmplifierIndex));
    Puls::SetField(t->YUnit, KindYUnit(kind));
    Puls::SetField(t->XUnit, KindXUnit(kind));
    // The average is still a signal in time, so it takes over the source's axis, offsets and
    // scaling and returns before the frequency axis is set.
    if (kind == kAvg) {
        t->XStart = s->XStart;
        t->XInterval = s->XInterval;
        t->Abscissa = 0;
        t->DataFactor = 1.0;
        t->RawOffset = 0;
        t->TimeOffset = s->TimeOffset;
        t->ZeroOffset = s->ZeroOffset;
        t->YRange = s->YRange;
        t->YOffset = s->YOffset;
        t->YMin = s->YMin;
        t->YMax = s->YMax;
        t->YRangeValid = s->YRangeValid;
        return;
    }
    const ChannelRec* d = chanRec(da);
    t->Abscissa = 1;
    t->TimeOffset = t->ZeroOffset = 0;
    t->DataFactor = 1.0;
    // The axis is then in decades: from 10 to 1000 Hz with 101 points it starts at 1 and steps by
    // 0.02.
    if (p.LogCompression) {
        t->XStart = std::log10(d->chirpStartFreq);
        // One point has no interval to divide.
        t->XInterval = points > 1 ? (std::log10(d->chirpEndFreq) - t->XStart) / (points - 1) : 0;
    } else {
        // Element i holds bin i + 1, so its frequency is (i + 1) times the start frequency, and
        // start and interval are the same number.
        t->XStart = t->XInterval = d->chirpStartFreq;
    }
    // Same order as kResultArray. The first entry is a placeholder, since the average has already
    // returned above.
    const double ranges[8] = {0, p.YRangePhase, p.YRangeAdmitY, p.YRangeRealY, p.YRangeImagY,
                              p.YRangeRealZ, p.YRangeImagZ, p.YRangeImpZ};
    t->YRange = ranges[kind - kFirstKind];
}

} // namespace

// Without release the memory stays with gBlock and only the layout is dropped; the next Layout
// then builds its pointers again through Hold.
void detail::ForgetBuffers(bool release)
{
    if (release)
        Release(gBlock);
    gCount = 0;
    std::fill(std::begin(gW), std::end(gW), nullptr);
}

// Returns a cleared array of at least the requested size, or null. The memory belongs to the heap
// entry, and a call that grows it invalidates all earlier pointers and loses the contents.
float* detail::Hold(HeapFloats& h, int64_t floats)
{
    // Keeps the byte count within int32_t, the type in which it is passed to the allocation.
    if (floats <= 0 || floats > int64_t(INT32_MAX / int32_t(sizeof(float))) - 16)
        return nullptr;
    if (!h.data || h.capacity < floats) {
        // Released before the new entry is made, because the new one takes the same name and the
        // old contents are not needed.
        Release(h);
        Buffer::InitModule();
        const int32_t bytes = int32_t(floats * int64_t(sizeof(float)));
        // At the heap's root, whatever folder another module made current.
        char path[40];
        std::snprintf(path, sizeof path, "/%s", h.name);
        h.entry = Buffer::NewEntry(path, int32_t(std::strlen(path)), Buffer::BufferKind::Block);
        void* address = nullptr;
        if (!h.entry || !Buffer::Allocate(h.entry, bytes, address)) {
            Release(h);
            return nullptr;
        }
        Buffer::SetData(h.entry, address, bytes);
        h.data = static_cast<float*>(address);
        h.capacity = floats;
    }
    // Reused memory is cleared as well, but only over the requested length, not over the whole
    // capacity.
    std::fill(h.data, h.data + floats, 0.0f);
    return h.data;
}

// Can be called on an empty or half-built holder, as Hold does after a failed allocation. The name
// is kept, so the holder can be filled again.
void detail::Release(HeapFloats& h)
{
    if (h.entry)
        Buffer::DisposeEntry(h.entry);
    h.entry = nullptr;
    h.data = nullptr;
    h.capacity = 0;
}

// Null for an index out of range and while there is no layout. The pointer holds until the arrays
// are laid out again or forgotten.
float* AnalysisArray(int index) { return index >= 0 && index < 12 ? gW[index] : nullptr; }
int32_t AnalysisAllocations() { return gAllocations; }

// Works in place: i, the write position, never passes j, the read position. Element 0 stays alone,
// then group i runs up to factor^i. With count 9 and factor 2 the result has 4 elements: element 0
// and the means of 1-2, 3-4 and 5-8.
int32_t CompressLog(int32_t count, double factor, float* const* arrays, int arrayCount)
{
    const int32_t n = count - 1;
    int32_t i = 1, j = 1;
    while (j < n) {
        const double power = std::pow(factor, i);
        // A power that overflows or reaches the end leaves the limit at n, so the last group takes
        // all that remains.
        int32_t limit = n;
        if (std::isfinite(power) && power < n)
            RoundChecked(power, limit);
        limit = std::min(limit, n);
        for (int a = 0; a < arrayCount; ++a)
            arrays[a][i] = arrays[a][j];
        // The first element was copied, not added, so the count starts at 1. If the limit lies
        // below the new j, as for small i with a factor near 1, the group is this single element.
        int32_t m = 1;
        ++j;
        while (j <= limit) {
            for (int a = 0; a < arrayCount; ++a)
                arrays[a][i] += arrays[a][j];
            ++m;
            ++j;
        }
        for (int a = 0; a < arrayCount; ++a)
            arrays[a][i] /= float(m);
        ++i;
    }
    return i;
}

// Shifts bin i + 1 to element i in place while turning gain and phase into Y and Z. Element i is
// written only after bin i + 1 was read, so no unread bin is lost. W1 and W2 were the transform's
// arrays and are free by now.
int32_t ConvertSpectra(bool currentClamp, int32_t count, double x, float* const w[12])
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t b = i + 1;
        const double g = w[3][b], p = w[4][b];
        // The sign of cos p decides the quadrant: beyond +-90 degrees the real part is negative.
        const double re = g * x * std::cos(p * M_PI / 180);
        const double im = g * x * std::sin(p * M_PI / 180);
        // Both branches leave the same quantity in each array. For Z = 3 + 4i, s is 25: |Y| = 0.2,
        // Y = 0.12 - 0.16i, -Imag(Z) = -4 and |Z| = 5.
        if (currentClamp) {
            // g x is an impedance Z = re + i im; the trace shows -Imag(Z).
            const double s = re * re + im * im;
            w[3][i] = float(1 / std::sqrt(s));
            w[4][i] = float(p);
            w[5][i] = float(re);
            w[6][i] = float(-im);
            w[1][i] = float(re / s);
            w[2][i] = float(-im / s);
            w[7][i] = float(g * x);
        } else {
            // g x is an admittance Y = re + i im; Z = 1/Y, -Imag(Z) = im / |Y|^2.
            w[3][i] = float(g * x);
            w[4][i] = float(p);
            w[1][i] = float(re);
            w[2][i] = float(im);
            const double s = re * re + im * im;
            w[5][i] = float(re / s);
            w[6][i] = float(im / s);
            w[7][i] = float(1 / std::sqrt(s));
        }
    }
    if (!Params().LogCompression)
        return count;
    // All seven are compressed with the same groups, so element i stands for the same frequencies
    // in each. W0 is left out because it is in time.
    float* const arrays[7] = {w[3], w[4], w[1], w[2], w[5], w[6], w[7]};
    return CompressLog(count, Params().LogCompFactor, arrays, 7);
}

namespace {

// Sums the chirp periods the trace holds into dest; returns the number of periods.
int32_t AverageChirps(TreeNode sweep, TreeNode trace, TreeNode sequence, TreeNode da, float* dest, int32_t c,
                      bool recompute)
{
    // When no period is found dest is all zeros and 0 is returned, so the caller has to test the
    // count before using it.
    std::fill(dest, dest + c, 0.0f);
    const Puls::TraceRec* r = Puls::trace(trace);
    // Applied only during acquisition, and only if the link is set and answers true; a
    // recomputation takes the samples as they are.
    const double o = !recompute && links().subtractZeroOffset && links().subtractZeroOffset() ? -r->ZeroOffset : 0;
    const float* data = r->SampleBuffer;
    // Without a sample buffer nothing is held, so each period fails the range test below and the
    // result is 0 periods.
    const int64_t held = data ? std::max(r->LoadedPoints, 0) : 0;
    TreeNode timing = StimSweep::TimingChannel(da);
    if (!timing)
        timing = da;
    int32_t periods = 0, m = 0, seen = 0;
    // Samples at the rail of the converter the trace was recorded through.
    const double rail = Puls::RailOf(*r);
    bool railed = false;
    // The skip counts chirp segments, as the sequence check does: lead and other segments
    // before the first chirp are not chirps and are not counted.
    const int32_t skip = std::max(chanRec(da)->chirpSkip, 0);
    for (int32_t k = 1; k <= Tree::childCount(timing); ++k) {
        if (segRec(Tree::childNode(timing, k))->segClass != Chirp)
            continue;
        if (++seen <= skip)
            continue;
        int32_t first = 0, points = 0;
        StimSweep::SegmentSpan(SweepNumber(sweep), sequence, da, r->XInterval, k, first, points);
        // dest has only c elements, so a longer segment is cut to that length.
        points = std::min(points, c);
        // A stopped sweep or a shorter stored trace holds only some periods.
        if (first < 0 || points <= 0 || int64_t(first) + points > held)
            continue;
        for (int32_t i = 0; i < points; ++i) {
            dest[i] += data[first + i];
            // Tested on the single samples before averaging, as a mean over several periods could
            // hide one that reached the rail.
            railed = railed || std::fabs(double(data[first + i])) >= rail;
        }
        m = points;
        ++periods;
    }
    if (railed) {
        // Said once for the trace of the sweep: its spectra come from a current the converter cut.
        const QByteArray line = "Chirp: trace \"" + Puls::FieldText(r->Label) + "\" of sweep " +
                                QByteArray::number(SweepNumber(sweep)) +
                                " reaches the input's range: its spectra are not the cell's.";
        WriteError(line.constData());
    }
    // The offset belongs to one sample, so it is added once after the division and not once per
    // period.
    if (periods > 1)
        for (int32_t i = 0; i < m; ++i)
            dest[i] = float(dest[i] / periods + o);
    else if (periods == 1)
        for (int32_t i = 0; i < m; ++i)
            dest[i] = float(dest[i] + o);
    return periods;
}

void SetYLimits(TreeNode t, const float* values, int32_t count)
{
    // For an average FillHeader has copied the source's limits and their valid flag; the flag is
    // cleared because the averaged values have limits of their own.
    Puls::trace(t)->YRangeValid = 0;
    PulsTree::SetTraceYRange(t, values, count);
}

// Writes one result to file, into the existing trace if there is one, else into a new one. The
// values are only borrowed for the store.
bool StoreResultTrace(TreeNode sweep, TreeNode source, TreeNode existing, TreeNode da, int32_t f, int kind,
                      const float* values, int32_t points, int32_t multiplier)
{
    bool flag = false;
    if (!PulsTree::OpenScratchFile(flag))
        return false;
    TreeNode t = existing;
    bool replace = false;
    if (t) {
        Puls::trace(t)->InScratchFile = 0;
        // The old place can be reused only if it held at least as many points. This is decided
        // here because DataPoints is overwritten below.
        replace = Puls::trace(t)->DataPoints >= points;
        PulsTree::FreeTraceData(t);
    } else {
        t = PulsTree::NewTrace(sweep, 0);
        if (!t) {
            WriteError("Chirp: could not create Trace");
            return false;
        }
    }
    FillHeader(source, t, da, f, kind, points, multiplier);
    Puls::TraceRec* r = Puls::trace(t);
    // The record points at the work array only while it is stored. The old pointer is put back
    // even after a failed store, since the next analysis overwrites or frees that array.
    float* saved = r->SampleBuffer;
    r->SampleBuffer = const_cast<float*>(values);
    r->DataPoints = points;
    r->LoadedPoints = points;
    r->LoadedFirst = 0;
    SetYLimits(t, values, points);
    r->Mark = Puls::sweep(sweep)->Mark;
    const bool ok = PulsTree::StoreTrace(t, replace);
    r->SampleBuffer = saved;
    r->LoadedPoints = 0;
    if (!ok)
        WriteError("Chirp: could not store Trace");
    return ok;
}

// Kind and source channel together identify a result, so a recomputation updates the trace it made
// before instead of adding another. The first match is taken, null if there is none.
TreeNode FindResult(TreeNode sweep, int kind, int32_t f)
{
    for (int32_t i = 1; i <= Tree::childCount(sweep); ++i) {
        TreeNode t = Tree::childNode(sweep, i);
        if (IsChirpTrace(t) && Puls::trace(t)->AdcChannel == kind && Puls::trace(t)->SourceChannel == f)
            return t;
    }
    return nullptr;
}

bool StoreOfflineResults(TreeNode sweep, TreeNode source, TreeNode da, int32_t f, int32_t count, int32_t c,
                         int32_t h)
{
    const ChirpParams& p = Params();
    const struct {
        int kind;
        uint8_t create;
    } order[8] = {{kAvg, p.CreateAvg},       {kAdmitY, p.CreateAdmitY}, {kPhase, p.CreatePhase},
                  {kRealY, p.CreateRealY},   {kImagY, p.CreateImagY},   {kRealZ, p.CreateRealZ},
                  {kImagZ, p.CreateImagZ},   {kImpZ, p.CreateImpZ}};
    for (const auto& o : order) {
        // With stored averages as input, the average trace is the source itself and must not be
        // rewritten.
        if (o.kind == kAvg && p.InputSource == 1)
            continue;
        TreeNode existing = FindResult(sweep, o.kind, f);
        // The create flags decide only about new traces; a result that already exists is updated
        // even when its flag is off.
        if (!existing && !o.create)
            continue;
        const int32_t points = o.kind == kAvg ? c : count;
        // A failure ends the loop, and results stored before it remain.
        if (!StoreResultTrace(sweep, source, existing, da, f, o.kind, gW[kResultArray[o.kind - kFirstKind]], points,
                              h))
            return false;
    }
    return true;
}

// Creates and stores nothing: it fills the result traces that acquisition has already given a
// sample buffer, and passes over those without one.
bool UpdateOnlineResults(TreeNode sweep, TreeNode source, TreeNode da, int32_t f, int32_t count, int32_t c,
                         int32_t h)
{
    for (int32_t i = 1; i <= Tree::childCount(sweep); ++i) {
        TreeNode t = Tree::childNode(sweep, i);
        Puls::TraceRec* r = Puls::trace(t);
        if (!IsChirpTrace(t) || r->SourceChannel != f || !r->SampleBuffer || t == source)
            continue;
        const int kind = r->AdcChannel;
        const int32_t wanted = kind == kAvg ? c : count;
        // The buffer was sized by the compression set at series set-up.
        const int64_t capacity = r->BufferBytes > 0 ? r->BufferBytes / int64_t(sizeof(float)) : r->DataPoints;
        // Never copies more than the buffer holds: 511 values for a buffer of 400 are cut to 400,
        // and the header's logarithmic interval is computed for 400 points.
        const int32_t points = int32_t(std::max<int64_t>(0, std::min<int64_t>(wanted, capacity)));
        FillHeader(source, t, da, f, kind, points, kind == kAvg ? h : 1);
        std::memcpy(r->SampleBuffer, gW[kResultArray[kind - kFirstKind]], size_t(points) * sizeof(float));
        r->DataPoints = points;
        r->LoadedPoints = points;
        SetYLimits(t, r->SampleBuffer, points);
    }
    return true;
}

// Average, alignment, spectrum, template share, reference and conversion must run in this order,
// since each step works on the arrays of the one before. True also means there was nothing to
// analyse; false stops the walk over the sweep.
bool AnalyseChirp(TreeNode sweep, TreeNode trace, TreeNode sequence, TreeNode da, TreeNode ad, bool recompute)
{
    const ChirpParams& p = Params();
    const Puls::TraceRec* r = Puls::trace(trace);
    const double dt = seqRec(sequence)->sampleInterval;
    // The negated test also turns away NaN.
    if (!(dt > 0))
        return true;
    const int32_t c = LargestChirpSegment(sweep, sequence, da, r->XInterval > 0 ? r->XInterval : dt);
    if (c <= 0)
        return true;
    // Smallest number of samples per cycle, which sets the highest bin used. For c = 1024 and ppc
    // = 4 that is min(255, 511) = 255, a frequency with just over 4 samples per cycle. Below 2 a
    // frequency could not be resolved by the sampling.
    int32_t ppc = 0;
    if (!RoundChecked(chanRec(da)->chirpMinPoints, ppc) || ppc < 2) {
        WriteError("Chirp: min. points per cycle < 2");
        return false;
    }
    // GainPhase fills the bins 1 .. c/2 - 1 only.
    const int32_t bins = std::min(c / ppc - 1, c / 2 - 1);
    if (!legacy::Chirp::ValidPoints(c) || bins < 1)
        return true;
    const int32_t f = Tree::nodeIndex(ad);
    double x = 1;
    double a = ChirpAmplitude(da);
    const bool currentClamp = chanRec(da)->amplMode == 2;
    if (currentClamp)
        a *= 1.000000000000001e-9;
    if (!Layout(c))
        return false;
    int32_t h = 0;
    // The source is already one averaged period here, so it is copied instead of searched for
    // segments; a shorter trace is padded with zeros.
    if (recompute && p.InputSource == 1) {
        const int32_t held = r->SampleBuffer ? std::min(std::max(r->LoadedPoints, 0), c) : 0;
        std::fill(gW[0], gW[0] + c, 0.0f);
        if (held > 0)
            std::copy(r->SampleBuffer, r->SampleBuffer + held, gW[0]);
        h = held > 0 ? std::max(r->AverageCount, 1) : 0;
    } else {
        h = AverageChirps(sweep, trace, sequence, da, gW[0], c, recompute);
    }
    // No complete period was found, for example in a sweep stopped early. Existing results are
    // left as they are.
    if (h <= 0)
        return true;
    // The shifted copy goes to W1, which the transform uses up; W0 keeps the unshifted average
    // that is stored or shown as a trace.
    Align(gW[0], gW[1], c);
    const int32_t daNumber = chanRec(da)->daChannel, adNumber = chanRec(ad)->adChannel;
    // The last argument 2 makes L = c / (2 div 2) = c, so the bins 1 .. c/2 - 1 are all filled.
    legacy::Chirp::GainPhaseSpectrum(c, a, -180, daNumber, adNumber, dt, gW[1], gW[2], gW[3], gW[4], 2);
    std::vector<double> share, turn;
    const bool played = chanRec(da)->chirpKind == 2 && PlayedTemplateShare(c, share, turn);
    if (played)
        RemovePlayedShare(c, share, turn, gW[3], gW[4]);
    if (p.CorrectionMode > 0) {
        TreeNode ref = nullptr;
        if (!PulsTree::TraceBySlot(sweep, p.CorrectionMode, ref) || !ref) {
            CorrectionError(" not found.");
            return false;
        }
        int32_t got = 0;
        if (recompute && p.InputSource == 1) {
            if (!IsChirpAverage(ref)) {
                CorrectionError(" is not a chirp average.");
                return false;
            }
            const Puls::TraceRec* q = Puls::trace(ref);
            got = q->SampleBuffer ? std::min(std::max(q->LoadedPoints, 0), c) : 0;
            std::fill(gW[8], gW[8] + c, 0.0f);
            if (got > 0)
                std::copy(q->SampleBuffer, q->SampleBuffer + got, gW[8]);
        } else {
            // Uses the DA channel and c of the measured trace, so both spectra have the same bins
            // and can be divided one by one.
            got = AverageChirps(sweep, ref, sequence, da, gW[8], c, recompute);
        }
        if (got <= 0) {
            CorrectionError(" has no chirp segment.");
            return false;
        }
        Align(gW[8], gW[8], c);
        legacy::Chirp::GainPhaseSpectrum(c, a, -180, daNumber, adNumber, dt, gW[8], gW[9], gW[10], gW[11], 2);
        // In the quotient the share cancels, but the reference gain of bin 1 may be used alone as
        // x below, and there it has to be removed.
        if (played)
            RemovePlayedShare(c, share, turn, gW[10], gW[11]);
        legacy::Chirp::DivideByReference(c, gW[3], gW[4], gW[10], gW[11], -180);
        // The quotient has no unit; x gives it back its scale from the reference element. That is
        // 1 / R for a known resistor, 1e-7 for R = 1e7, or else the measured reference gain at the
        // lowest bin. A resistor of 0 leaves the factor at 1.
        if (p.RefElementCorrection) {
            if (p.RefElementUseRes)
                x = p.RefElementResistor != 0 ? 1 / p.RefElementResistor : 1;
            else
                x = gW[10][1];
        }
    }
    const int32_t count = ConvertSpectra(currentClamp, bins, x, gW);
    return recompute ? StoreOfflineResults(sweep, trace, da, f, count, c, h)
                     : UpdateOnlineResults(sweep, trace, da, f, count, c, h);
}

} // namespace

// Has to run before the analysis, which recognises result traces by what is set here. For these
// channels adChannel holds the kind of result, not an input number.
void SetupAcquiredTrace(TreeNode trace, TreeNode sequence)
{
    TreeNode channel = trace && sequence ? StimSweep::TraceChannel(trace, sequence) : nullptr;
    if (!IsChirpChannel(channel))
        return;
    Puls::TraceRec* r = Puls::trace(trace);
    const int kind = chanRec(channel)->adChannel;
    r->AdcChannel = int16_t(kind);
    r->DataKind = int16_t(r->DataKind | Puls::KindVirtual);
    Puls::SetField(r->Label, KindLabel(kind));
    Puls::SetField(r->YUnit, KindYUnit(kind));
    Puls::SetField(r->XUnit, kind == kAvg ? "s" : "Hz");
    // A first linear axis, so that the trace is usable before any data arrive; FillHeader sets the
    // final one, linear or logarithmic.
    if (kind != kAvg) {
        if (TreeNode stim = StimSweep::TraceStimChannel(trace, sequence)) {
            r->XStart = r->XInterval = chanRec(stim)->chirpStartFreq;
            r->TimeOffset = r->ZeroOffset = 0;
        }
    }
}

bool ComputeTraceChirp(TreeNode series, TreeNode sweep, TreeNode trace, TreeNode sequence, bool recompute)
{
    if (!ChirpOn() || !series || !sweep || !trace || !sequence || !seqRec(sequence)->chirpUsed)
        return true;
    if (!PulsTree::IsIncluded(trace))
        return true;
    const ChirpParams& p = Params();
    TreeNode da = StimSweep::TraceStimChannel(trace, sequence);
    TreeNode ad = StimSweep::TraceChannel(trace, sequence);
    // Either only averages are analysed, or only recorded traces of a chirp channel. In the second
    // case chirp results are passed over, so no result is analysed as if it were a recording.
    if (recompute && p.InputSource == 1) {
        if (!IsChirpAverage(trace))
            return true;
    } else if (IsChirpTrace(trace) || !da || !(chanRec(da)->flags & ChannelFlag::Chirp) || !chanRec(da)->chirpPresent) {
        return true;
    }
    // Repeated in full because the branch for averages above has checked none of this.
    if (!da || !ad || chanRec(da)->daMode != AnalogOutput || !chanRec(da)->chirpPresent ||
        !(chanRec(da)->flags & ChannelFlag::Chirp) || !Puls::trace(trace)->SampleBuffer ||
        Puls::trace(trace)->LoadedPoints <= 0)
        return true;
    // ParentTrace counts from 0 and slots from 1, so 0 selects slot 1; a negative value lets every
    // trace through.
    if (recompute && p.ParentTrace >= 0 && PulsTree::TraceSlot(trace) != p.ParentTrace + 1)
        return true;
    return AnalyseChirp(sweep, trace, sequence, da, ad, recompute);
}

bool ComputeSweepChirps(TreeNode series, TreeNode sweep, TreeNode sequence, bool recompute)
{
    if (!ChirpOn() || !series || !sweep || !sequence || !seqRec(sequence)->chirpUsed)
        return true;
    int32_t slot = 0;
    TreeNode trace = nullptr;
    // Recomputing may add result traces to the sweep during this walk. ComputeTraceChirp passes
    // over them, so they do not start another analysis.
    while (PulsTree::NextTraceBySlot(sweep, slot, trace))
        if (!ComputeTraceChirp(series, sweep, trace, sequence, recompute))
            return false;
    return true;
}

void SweepAcquired(TreeNode sweep, TreeNode sequence)
{
    if (!sweep || !sequence)
        return;
    // All traces are prepared before the first analysis, because one source writes into several
    // result traces and these may come after it in the sweep.
    for (int32_t i = 1; i <= Tree::childCount(sweep); ++i)
        SetupAcquiredTrace(Tree::childNode(sweep, i), sequence);
    ComputeSweepChirps(TreeNodes::header(sweep)->parent, sweep, sequence, false);
}

} // namespace ChirpTraces
