/*
 * Holds the chirp settings, checks and corrects the rules for chirp stimuli, and computes their
 * waves. Sequence checks rely on the segment check for the common length in samples and derive the
 * frequency limits from it. Wave generation either copies a cached template or evaluates a linear
 * or exponential sweep sample by sample. The settings record, the template cache and the table of
 * replaceable links are module-wide state; messages go through a link when it is set and to
 * StimLinks otherwise. Resets must drop the template memory and its recorded length together.
 */
#include "analysis/ChirpTraces.h"

#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "analysis/Chirp.h"
#include "analysis/ChirpDialog.h"
#include "analysis/ChirpInternal.h"
#include "base/KeyValueText.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Stim;

namespace ChirpTraces {

namespace {

bool gInitDone = false;
ChirpParams gParams;
Links gLinks;

// The template's work memory: four arrays of n floats, the third the template.
detail::HeapFloats gTemplateWork{"ChirpTemplate"};
// Length of the template now held, with 0 meaning none; GetTemplate rebuilds whenever the
// requested length differs.
int32_t gTemplateLength = 0;
int32_t gTemplateBuilds = 0;

struct KindInfo {
    const char* name;
    const char* label;
    const char* yUnit;
    const char* xUnit;
};
// Kind() indexes this by kind - kFirstKind, so the rows must follow the numbering of the kinds.
const KindInfo kKinds[8] = {
    {"Chirp_Avg", "Avg", "A", "s"},          {"Chirp_Phase", "Phase", "\xB0", "Hz"},
    {"Chirp_Admit(Y)", "Admit(Y)", "S", "Hz"}, {"Chirp_Real(Y)", "Real(Y)", "S", "Hz"},
    {"Chirp_Imag(Y)", "Imag(Y)", "S", "Hz"}, {"Chirp_Real(Z)", "Real(Z)", "Ohm", "Hz"},
    {"Chirp_Imag(Z)", "-Imag(Z)", "Ohm", "Hz"}, {"Chirp_Imp|Z|", "Imp|Z|", "Ohm", "Hz"},
};

const KindInfo* Kind(int kind) { return kind >= kFirstKind && kind <= kLastKind ? &kKinds[kind - kFirstKind] : nullptr; }

// Refusal of a chirp rule: a beep and an OK box.
bool Refuse(const char* text)
{
    BeepAndOk(text);
    return false;
}

TreeNode ParentOf(TreeNode node) { return node ? TreeNodes::header(node)->parent : nullptr; }

// Indices count from 1. Anything outside the children gives null, so a link of 0 or the place
// before the first segment needs no separate test.
TreeNode ChildAt(TreeNode parent, int32_t index)
{
    return parent && index >= 1 && index <= Tree::childCount(parent) ? Tree::childNode(parent, index) : nullptr;
}

// The smallest power of two from `from` on that is at least x (searched in 64 bits).
int64_t PowerAtLeast(int64_t x, int64_t from)
{
    // from must itself be a power of two, at least 1, since 0 would never grow. From 128, x = 100
    // gives 128 and x = 300 gives 512. Stopping at 2^62 keeps the doubling from overflowing.
    int64_t q = from;
    while (q < x && q < (int64_t(1) << 62))
        q *= 2;
    return q;
}

void Copy(char* out, int32_t size, const char* text)
{
    if (!out || size <= 0)
        return;
    std::strncpy(out, text, size_t(size - 1));
    out[size - 1] = 0;
}

} // namespace

ChirpParams& Params() { return gParams; }
Links& links() { return gLinks; }
QG_LINK_TABLE("ChirpTraces", &links(), chirpOn, writeError, beep, ok, subtractZeroOffset);

void InitModule()
{
    if (gInitDone)
        return;
    // Set before the other modules are started, so a call that comes back here returns at once.
    gInitDone = true;
    Buffer::InitModule();
    legacy::Chirp::InitModule();
    StimSweep::InitModule();
}

bool RoundChecked(double x, int32_t& out)
{
    out = 0;
    // The limits are those of the rounded result: 2147483647.4 still fits, whereas 2147483647.5
    // would round up to 2147483648.
    if (!std::isfinite(x) || x >= 2147483647.5 || x <= -2147483648.5)
        return false;
    // floor is applied to the magnitude so that halves move away from zero: -2.5 becomes
    // -floor(3.0) = -3.
    out = int32_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
    return true;
}

void Ok(const char* text)
{
    if (gLinks.ok)
        gLinks.ok(text);
    else
        StimLinks::Ok(text);
}

void BeepAndOk(const char* text)
{
    if (gLinks.beep)
        gLinks.beep();
    else
        StimLinks::Beep();
    Ok(text);
}

bool ChirpOn() { return gLinks.chirpOn ? gLinks.chirpOn() : Settings::values().chirpOn; }

void WriteError(const char* text)
{
    if (gLinks.writeError)
        gLinks.writeError(text);
    else
        StimLinks::WriteError(text);
}

const char* KindName(int kind) { return Kind(kind) ? Kind(kind)->name : "-"; }
const char* KindLabel(int kind) { return Kind(kind) ? Kind(kind)->label : "-"; }
const char* KindYUnit(int kind) { return Kind(kind) ? Kind(kind)->yUnit : ""; }
const char* KindXUnit(int kind)
{
    if (!Kind(kind))
        return "";
    // The average runs over time and keeps its "s"; log compression alters the axis of the
    // frequency traces only.
    return kind != kAvg && gParams.LogCompression ? "log(Hz)" : Kind(kind)->xUnit;
}
// textHigh is the highest index of the buffer, hence the + 1 for its size.
void ChirpTraceName(int kind, char* text, int32_t textHigh) { Copy(text, textHigh + 1, KindName(kind)); }

bool IsChirpChannel(TreeNode channel)
{
    const ChannelRec* c = channel ? chanRec(channel) : nullptr;
    // The number alone does not decide: a channel in another mode may carry the same adChannel
    // value.
    return c && c->adMode == VirtualTrace && c->adChannel >= kFirstKind && c->adChannel <= kLastKind;
}

bool IsChirpTrace(TreeNode trace)
{
    const Puls::TraceRec* r = trace ? Puls::trace(trace) : nullptr;
    return r && (r->DataKind & Puls::KindVirtual) && r->AdcChannel >= kFirstKind && r->AdcChannel <= kLastKind;
}

bool IsChirpAverage(TreeNode trace) { return IsChirpTrace(trace) && Puls::trace(trace)->AdcChannel == kAvg; }

// Looks at the kind alone. CheckChirpSequence also wants the Chirp flag before it applies the
// spectroscopy rules.
bool IsSpectroscopyChirp(TreeNode channel) { return channel && chanRec(channel)->chirpKind == 2; }

double ChirpAmplitude(TreeNode channel) { return channel ? StimLinks::ChirpAmplitude(channel) : 0; }

// With correct set, faulty values are changed in place; otherwise the first one is refused with a
// message. points receives the common length of the chirp segments in samples, or 0 if there are
// none.
bool CheckChirpSegments(TreeNode sequence, TreeNode channel, bool correct, int32_t& points)
{
    points = 0;
    const double dt = sequence ? seqRec(sequence)->sampleInterval : 0;
    if (!channel || !(dt > 0) || !std::isfinite(dt))
        return Refuse("Chirp: the sample interval must be above 0.");
    ChannelRec* c = chanRec(channel);
    // Segments come from the timing channel, which may be another channel, so corrected durations
    // are changed there. The pre-chirp and skip settings are still those of the channel passed in.
    TreeNode timing = StimSweep::TimingChannel(channel);
    if (!timing)
        timing = channel;
    const int32_t count = Tree::childCount(timing);
    double reference = 0;
    int32_t found = 0;
    for (int32_t k = 1; k <= count; ++k) {
        TreeNode seg = Tree::childNode(timing, k);
        SegmentRec* s = segRec(seg);
        if (s->segClass != Chirp)
            continue;
        ++found;
        int32_t p = 0;
        const bool inRange = RoundChecked(s->duration / dt, p);
        const int64_t q = PowerAtLeast(p, 128);
        // p never exceeds q, so p < q means that p is no power of two or is below 128. A segment
        // of 300 samples is stretched to 512. Above 2^30 the next power no longer fits 32 bits, so
        // that is refused even when correcting.
        if (!inRange || p < q) {
            if (!correct || !inRange || q > (int64_t(1) << 30))
                return Refuse("Chirp: samples per segment must be a multiple of 2 for quadratic chirps.");
            s->duration = double(q) * dt;
        }
        // The first chirp segment, already corrected, sets the length for the rest. If it has 512
        // samples and a later one 1000, the later one is first raised to 1024 and then set to 512.
        if (found == 1) {
            reference = s->duration;
        } else if (s->duration != reference) {
            if (!correct)
                return Refuse("Chirp: all segments must be of equal length for spectroscopy or quadratic chirps.");
            s->duration = reference;
        }
        // Only the first chirp segment needs a constant one before it. Correction switches the
        // pre-chirp off and inserts no segment.
        if (found == 1 && c->preChirp) {
            TreeNode before = ChildAt(timing, k - 1);
            if (!before || segRec(before)->segClass != Constant) {
                if (!correct)
                    return Refuse("Chirp: \"Pre-Chirp\" requires a preceding constant segment.");
                c->preChirp = 0;
            }
        }
    }
    if (found > 0 && !RoundChecked(reference / dt, points))
        return Refuse("Chirp: samples per segment must be a multiple of 2 for quadratic chirps.");
    // At least one chirp must remain after skipping. Three chirps with a skip of 3 are corrected
    // to a skip of 1; a single chirp gets 0.
    if (!(c->chirpSkip < found)) {
        if (!correct)
            return Refuse("Chirp: chirps to skip > number of chirps.");
        c->chirpSkip = found >= 2 ? 1 : 0;
    }
    return true;
}

bool CheckChirpSequence(TreeNode sequence, TreeNode channel, bool correct)
{
    if (!sequence)
        sequence = ParentOf(channel);
    const double dt = sequence ? seqRec(sequence)->sampleInterval : 0;
    if (!channel || !(dt > 0) || !std::isfinite(dt))
        return Refuse("Chirp: the sample interval must be above 0.");
    ChannelRec* c = chanRec(channel);
    const bool spectroscopy = (c->flags & ChannelFlag::Chirp) && c->chirpKind == 2;
    double fStart, fEnd, fMax;
    if (spectroscopy) {
        // Raised to 2 even when only checking. The negated comparison also catches a NaN.
        if (!(c->chirpMinPoints >= 2))
            c->chirpMinPoints = 2;
        int32_t p = 0;
        if (!CheckChirpSegments(sequence, channel, correct, p))
            return false;
        // The segment check can succeed with no chirp segment when correcting, and p = 0 would
        // make the division below infinite.
        if (p <= 0)
            return Refuse("Chirp: at least one chirp segment is needed.");
        int32_t m = 0;
        const bool inRange = RoundChecked(c->chirpMinPoints, m);
        const int64_t q = PowerAtLeast(m, 2);
        if (!inRange || m < q) {
            if (!correct || !inRange)
                return Refuse("Chirp: min. points per cycle must be a multiple of 2 for spectroscopy chirps.");
            c->chirpMinPoints = double(q);
        }
        // The lowest frequency fits one period into the chirp, the highest has chirpMinPoints
        // samples per cycle. With dt = 10 us, 1024 points and a minimum of 4, the range is
        // 97.65625 Hz to 25000 Hz.
        fStart = 1 / (p * dt);
        fEnd = 1 / (c->chirpMinPoints * dt);
        fMax = fEnd;
    } else {
        fStart = std::max(c->chirpStartFreq, 0.0);
        fEnd = c->chirpEndFreq;
        // Half the sampling rate, 50000 Hz at dt = 10 us. An end frequency of 0 or less stands for
        // this limit.
        fMax = 1 / (2 * dt);
        if (fEnd <= 0)
            fEnd = fMax;
        // The channel keeps the start that the wave is computed from.
        c->chirpStartFreq = fStart;
    }
    // An exponential sweep needs the logarithm of the frequency ratio, so neither end may be 0.
    // With start and end both 0 and dt = 10 us, correction makes both 50000 Hz; the equality rule
    // below then lowers the end to 500 Hz, giving a falling sweep.
    if (c->chirpKind == 1 && (fStart <= 0 || fEnd <= 0)) {
        if (!correct)
            return Refuse("Chirp: start and end frequencies cannot be zero.");
        if (fStart <= 0)
            fStart = fMax;
        if (fEnd <= 0)
            fEnd = 0.01 * fStart;
    }
    if (fStart > fMax) {
        if (!correct)
            return Refuse("Chirp: start frequency must be >= min_cycle_points * sampling_frequency.");
        fStart = fMax;
    }
    if (fEnd > fMax) {
        if (!correct)
            return Refuse("Chirp: end frequency must be >= min_cycle_points * sampling_frequency.");
        fEnd = fMax;
    }
    if (fStart == fEnd) {
        if (!correct)
            return Refuse("Chirp: frequency range is zero.");
        fEnd = fStart > 0 ? 0.01 * fStart : 0.01 * fMax;
    }
    // Spectroscopy frequencies are derived from the segment, so they are stored even in a plain
    // check. Other chirps keep the user's end frequency unless correction was asked for.
    if (spectroscopy || correct) {
        c->chirpStartFreq = fStart;
        c->chirpEndFreq = fEnd;
    }
    // Here the points per cycle are a result, not a setting: 5000 Hz at dt = 10 us gives 20
    // samples per cycle.
    if (!spectroscopy)
        c->chirpMinPoints = 1 / (std::max(fStart, fEnd) * dt);
    return true;
}

// Follows two links, from the channel to its linked channel and from there to the DA channel, both
// as child indices in the sequence. message is written only on failure.
bool CheckLinkChannel(TreeNode sequence, TreeNode channel, char* message, int32_t messageHigh)
{
    const int32_t size = messageHigh + 1;
    if (!sequence)
        sequence = ParentOf(channel);
    TreeNode link = channel ? ChildAt(sequence, chanRec(channel)->linkedChannel) : nullptr;
    if (!link) {
        Copy(message, size, "Chirp: there is no LINK channel.");
        return false;
    }
    if (chanRec(link)->compressFactor != 1) {
        Copy(message, size, "Chirp: LINK channel must have a CompressionFactor = 1.");
        return false;
    }
    // Without the DA channel there is nothing to analyse against.
    TreeNode da = ChildAt(sequence, chanRec(link)->linkedChannel);
    if (!da) {
        Copy(message, size, "Chirp: there is no LINK channel.");
        return false;
    }
    if (chanRec(da)->chirpKind == 2 && !(chanRec(da)->flags & ChannelFlag::Chirp)) {
        Copy(message, size, "\"Use for Chirp\" is not set in LINK channel of the DA-channel.");
        return false;
    }
    return true;
}

void SetupChirpChannel(TreeNode sequence, TreeNode channel)
{
    if (!IsChirpChannel(channel))
        return;
    if (!sequence)
        sequence = ParentOf(channel);
    ChannelRec* c = chanRec(channel);
    // Overwrites the channel's compression and leak settings each time, so values set there by
    // hand do not last.
    c->compressSkip = 0;
    c->compressOffset = 0;
    c->compressFlags = 1;
    c->leakStore = 0;
    // Frequency traces use 2 unless a spectroscopy stimulus supplies its points per cycle. For
    // 1024 points and a factor of 4, 1024 / 4 = 256 is the number of steps of 1 / (1024 dt) up to
    // the end frequency 1 / (4 dt).
    int32_t factor = c->adChannel == kAvg ? 1 : 2;
    if (c->adChannel != kAvg) {
        TreeNode stim = StimSweep::ChannelStimChannel(channel, sequence);
        int32_t m = 0;
        if (stim && IsSpectroscopyChirp(stim) && RoundChecked(chanRec(stim)->chirpMinPoints, m) && m >= 1)
            factor = m;
    }
    c->compressFactor = factor;
    std::memset(c->adUnit, 0, sizeof c->adUnit);
    std::strncpy(c->adUnit, KindYUnit(c->adChannel), sizeof c->adUnit - 1);
}

// The result points into the cached work memory. It holds until a template of another length is
// built or a reset releases the memory, so callers should copy what they keep.
const float* GetTemplate(int32_t n)
{
    if (!legacy::Chirp::ValidPoints(n))
        return nullptr;
    if (n != gTemplateLength) {
        // Cleared first because Hold may give the old memory back. If building fails, the cache
        // then counts as empty and the next call tries again.
        gTemplateLength = 0;
        const int64_t need = 4 * int64_t(n);
        float* work = detail::Hold(gTemplateWork, need);
        if (!work || !legacy::Chirp::MakeChirpTemplate(n, work, int32_t(need - 1)))
            return nullptr;
        float* v = work + 2 * size_t(n);
        // Smoothing the start softens the step into the first period; it stays inside the template.
        const int32_t last = std::min(int32_t(std::trunc(2 * std::sqrt(double(n)))), n - 2);
        // For n = 1024 this covers indices 0 to 64. Going upwards, each average reads a right
        // neighbour that is not yet smoothed, and the n - 2 limit keeps v[i + 1] within the
        // template.
        for (int32_t i = 0; i <= last; ++i)
            v[i] = 0.5f * (v[i] + v[i + 1]);
        gTemplateLength = n;
        ++gTemplateBuilds;
    }
    return gTemplateWork.data + 2 * size_t(n);
}

int32_t TemplateBuilds() { return gTemplateBuilds; }

// Kind 2 copies the template and may add a lead-in to pre, kind 1 sweeps exponentially and the
// others linearly. duration matters only for the sweeps. preCount is 0 unless a lead-in was
// written.
void MakeChirpWave(TreeNode sequence, TreeNode channel, TreeNode segment, int32_t sweep, double duration, int32_t n,
                   float* samples, float* pre, int32_t preCapacity, int32_t& preCount)
{
    preCount = 0;
    if (!samples || n <= 0 || !channel)
        return;
    if (!sequence)
        sequence = ParentOf(channel);
    const ChannelRec* c = chanRec(channel);
    const double dt = sequence ? seqRec(sequence)->sampleInterval : 0;
    if (c->chirpKind == 2) {
        const float* t = GetTemplate(n);
        if (!t) {
            WriteError("Chirp: creating FFT template failed.");
            std::fill(samples, samples + n, 0.0f);
            return;
        }
        std::copy(t, t + n, samples);
        if (!c->preChirp || !pre || preCapacity <= 0 || !segment || !(dt > 0))
            return;
        TreeNode before = ChildAt(ParentOf(segment), Tree::nodeIndex(segment) - 1);
        if (!before || segRec(before)->segClass != Constant)
            return;
        // Taken for this sweep, as the duration of the constant segment can depend on it. The
        // lead-in may not be longer than that segment.
        const double samplesBefore = StimSweep::SegmentDuration(sweep, sequence, channel, before) / dt;
        if (!std::isfinite(samplesBefore) || samplesBefore < 1)
            return;
        // The template ends at n - 1: the pre-chirp reads at most n - 1 values back.
        const int64_t k = std::min<int64_t>({int64_t(std::min(samplesBefore, 1e12)), int64_t(n) - 1,
                                             int64_t(preCapacity)});
        // Collected backwards from the template's end, since the length is known only once a value
        // drops below 0.003 or k is reached. That last small value is kept as the quiet start of
        // the lead-in.
        std::vector<float> values;
        for (int64_t j = 1; j <= k; ++j) {
            const float v = 0.5f * (t[n - 1 - j] + t[n - j]);
            values.push_back(v);
            if (v < 0.003f)
                break;
        }
        preCount = int32_t(values.size());
        // Turns the order round so that the value nearest the chirp comes last: with three values,
        // values[0] goes to pre[2] and values[2] to pre[0].
        for (int32_t j = 1; j <= preCount; ++j)
            pre[preCount - j] = values[size_t(j - 1)];
        return;
    }
    // The sweep is always computed as rising from fLow. A descending one takes the same curve with
    // time running backwards from duration.
    const double fLow = std::min(c->chirpStartFreq, c->chirpEndFreq);
    const double fHigh = std::max(c->chirpStartFreq, c->chirpEndFreq);
    const bool descending = c->chirpStartFreq > c->chirpEndFreq;
    if (!(duration > 0) || !(dt > 0) || !std::isfinite(duration)) {
        std::fill(samples, samples + n, 0.0f);
        return;
    }
    const bool exponential = c->chirpKind == 1;
    if (exponential && !(fLow > 0)) {
        // No exponential sweep starts at 0 Hz: the rules refuse it, the wave stays silent.
        std::fill(samples, samples + n, 0.0f);
        return;
    }
    // r is the frequency gain per second, a factor for exponential sweeps and a difference for
    // linear ones. From 100 to 1000 Hz in 1 s it is 10 or 900, so halfway the frequency is about
    // 316 Hz or 550 Hz.
    const double r = exponential ? std::exp(std::log(fHigh / fLow) / duration) : (fHigh - fLow) / duration;
    const double lnR = exponential ? std::log(r) : 0;
    double t = descending ? duration : 0;
    const double step = descending ? -dt : dt;
    for (int32_t i = 0; i < n; ++i) {
        // The sine needs the phase, the integral of the frequency: hence the 0.5 in the linear
        // case and the division by lnR in the exponential one. Equal frequencies make lnR 0, and
        // the plain sine avoids 0 / 0.
        double v;
        if (!exponential)
            v = std::sin(2 * M_PI * (fLow + 0.5 * r * t) * t);
        else if (lnR == 0)
            v = std::sin(2 * M_PI * fLow * t);
        else
            v = std::sin(2 * M_PI * fLow / lnR * (std::pow(r, t) - 1));
        samples[i] = float(v);
        t += step;
    }
}

bool OpenChirpDialog() { return ChirpDialog::SetupChirpDialog(); }

void ShowChirpDialog() { ChirpDialog::ShowChirpDialog(); }

void ResetParams()
{
    // Unlike ResetSettings, this keeps the analysis buffer's memory and forgets only its
    // bookkeeping.
    detail::ForgetBuffers(false);
    detail::Release(gTemplateWork);
    // Has to go with the release: a stale length would make GetTemplate return a pointer into
    // memory already given back.
    gTemplateLength = 0;
    // Clearing in place keeps the addresses bound to dialog items valid. Fields not set below stay
    // 0, so no trace kind is selected for creation.
    std::memset(&gParams, 0, sizeof gParams);
    std::strncpy(gParams.ID, "Chirp_v1", sizeof gParams.ID - 1);
    gParams.RefElementResistor = 10000;
    gParams.YRangeAdmitY = 1;
    gParams.YRangePhase = 180;
    gParams.YRangeRealY = gParams.YRangeImagY = gParams.YRangeRealZ = gParams.YRangeImagZ = gParams.YRangeImpZ = 1;
    gParams.LogCompFactor = 1.4;
    ChirpDialog::ResetChirpDialog();
}

// Frees the working memory and closes the dialog but leaves the settings themselves as they are.
void ResetSettings()
{
    detail::ForgetBuffers(true);
    detail::Release(gTemplateWork);
    gTemplateLength = 0;
    ChirpDialog::CloseChirpDialog();
}

bool ParamsText(bool setVersion)
{
    ChirpParams& p = gParams;
    if (setVersion) {
        std::memset(p.ID, 0, sizeof p.ID);
        std::strncpy(p.ID, "Chirp_v1", sizeof p.ID - 1);
    }
    // The fields are bytes while KeyValueText::Bool takes a bool, so the value goes through a
    // local and back. Any nonzero byte ends up as 1 unless the call changes it.
    const auto flag = [](const char* key, uint8_t& field) {
        bool b = field != 0;
        KeyValueText::Bool(key, b);
        field = b ? 1 : 0;
    };
    KeyValueText::String("Chirp_ID", p.ID, 15);
    KeyValueText::Int("Chirp_CorrectionMode", p.CorrectionMode);
    // A list entry rather than a switch, so it is passed as a number and not reduced to 0 or 1.
    KeyValueText::UByte("Chirp_InputSource", p.InputSource);
    KeyValueText::Real("Chirp_YRangeAdmitY", p.YRangeAdmitY);
    KeyValueText::Real("Chirp_YRangePhase", p.YRangePhase);
    KeyValueText::Real("Chirp_YRangeRealY", p.YRangeRealY);
    KeyValueText::Real("Chirp_YRangeImagY", p.YRangeImagY);
    KeyValueText::Real("Chirp_YRangeRealZ", p.YRangeRealZ);
    KeyValueText::Real("Chirp_YRangeImagZ", p.YRangeImagZ);
    KeyValueText::Real("Chirp_YRangeImpZ", p.YRangeImpZ);
    flag("Chirp_CreateAvg", p.CreateAvg);
    flag("Chirp_CreateAdmitY", p.CreateAdmitY);
    flag("Chirp_CreatePhase", p.CreatePhase);
    flag("Chirp_CreateRealY", p.CreateRealY);
    flag("Chirp_CreateImagY", p.CreateImagY);
    flag("Chirp_CreateRealZ", p.CreateRealZ);
    flag("Chirp_CreateImagZ", p.CreateImagZ);
    flag("Chirp_CreateImpZ", p.CreateImpZ);
    KeyValueText::Real("Chirp_RefElementResistor", p.RefElementResistor);
    flag("Chirp_RefElementCorrection", p.RefElementCorrection);
    flag("Chirp_RefElementUseRes", p.RefElementUseRes);
    flag("Chirp_LogCompression", p.LogCompression);
    KeyValueText::Real("Chirp_LogCompFactor", p.LogCompFactor);
    KeyValueText::Int("Chirp_ParentTrace", p.ParentTrace);
    return KeyValueText::Error() == 0;
}

} // namespace ChirpTraces
