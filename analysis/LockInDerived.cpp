/*
 * Rebuilds the CV and GP traces of a sweep from real and imaginary traces that are already loaded.
 * ComputeCVGP picks the traces by AdcChannel; for each, the partners are found, the samples filled
 * and the result stored, in that order. Nothing here loads samples, so the buffers must be filled
 * beforehand, and storing releases the derived trace's buffer again. A trace that fails is
 * reported with its path in the tree and the loop goes on to the next.
 */
#include "analysis/LockInDerived.h"

#include "acquisition/StimSweep.h"
#include "analysis/LockInCalc.h"
#include "analysis/LockInTraces.h"
#include "base/ServiceHooks.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace LockInDerived {

namespace {

const float kNaNf = std::numeric_limits<float>::quiet_NaN();

Puls::TraceRec* T(TreeNode t) { return Puls::trace(t); }

// The limit of 63 leaves the last of the 64 bytes for the terminator.
std::string PathOf(TreeNode node)
{
    char text[64] = {};
    AppendNodePath(node, text, int32_t(sizeof text) - 1);
    return text;
}

void ErrorWithPath(const char* text, TreeNode node)
{
    const std::string line = text + PathOf(node);
    ServiceHooks::Get().writeError(line.c_str());
}

// Number of samples that may be accessed: 0 without a record or buffer, and a negative count is
// taken as 0.
int64_t Held(TreeNode t)
{
    const Puls::TraceRec* r = T(t);
    return r && r->SampleBuffer ? std::max(r->LoadedPoints, 0) : 0;
}

// The level of a recording-tree node: 0 root ... 4 trace, by its depth.
int32_t LevelOf(TreeNode node)
{
    int32_t level = 0;
    for (TreeNode n = Tree::parentNode(node); n; n = Tree::parentNode(n))
        ++level;
    return level;
}

// The level selects the record type to read, so it must be the node's real depth; a mismatch would
// read one record as another.
int32_t CountOf(TreeNode node, int32_t level)
{
    switch (level) {
    case 1: return Puls::group(node)->GroupCount;
    case 2: return Puls::series(node)->SeriesCount;
    case 3: return Puls::sweep(node)->SweepCount;
    case 4: return PulsTree::TraceSlot(node);
    default: return 0;
    }
}

// Fills the derived samples by f(a, b) over the points all three traces hold; NaN beyond.
template <class F> void Derive(TreeNode derived, TreeNode real, TreeNode imag, F f)
{
    Puls::TraceRec* d = T(derived);
    const int64_t n = Held(derived);
    // With 1000 derived points and partners of 1000 and 800, the first 800 are computed and the
    // last 200 become NaN. A partner without loaded samples makes the whole trace NaN.
    const int64_t m = std::min({n, Held(real), Held(imag)});
    const float* a = T(real)->SampleBuffer;
    const float* b = T(imag)->SampleBuffer;
    for (int64_t i = 0; i < m; ++i)
        d->SampleBuffer[i] = f(double(a[i]), double(b[i]));
    std::fill(d->SampleBuffer + m, d->SampleBuffer + n, kNaNf);
}

} // namespace

// Appends behind what text already holds, so text must be terminated. The index high is the last
// one written, which requires high + 1 bytes: 60 characters with a high of 63 take 3 more and the
// terminator. Longer paths are cut.
void AppendNodePath(TreeNode node, char* text, int32_t high)
{
    std::string path;
    if (!node) {
        path = "NIL";
    } else {
        const int32_t level = LevelOf(node);
        if (level == 0) {
            path = "root";
        } else if (level > 4) {
            path = "???";
        } else {
            // Parents are reached from the bottom up but printed from the top down, hence the
            // detour. Index 0 stays unused so that the index equals the level; a trace gives for
            // example "1_2_3_4".
            TreeNode chain[5] = {};
            TreeNode n = node;
            for (int32_t l = level; l >= 1; --l, n = Tree::parentNode(n))
                chain[l] = n;
            for (int32_t l = 1; l <= level; ++l) {
                if (l > 1)
                    path += "_";
                path += std::to_string(CountOf(chain[l], l));
            }
        }
    }
    const size_t used = std::strlen(text);
    if (high < 0 || used >= size_t(high))
        return;
    const size_t n = std::min(path.size(), size_t(high) - used);
    std::memcpy(text + used, path.data(), n);
    text[used + n] = 0;
}

bool FindRealImag(TreeNode, TreeNode sweep, TreeNode sequence, TreeNode derived, TreeNode& real, TreeNode& imag)
{
    real = imag = nullptr;
    TreeNode channel = StimSweep::TraceChannel(derived, sequence);
    const int32_t source = T(derived)->SourceChannel;
    for (int32_t i = 1; sweep && i <= Tree::childCount(sweep); ++i) {
        TreeNode t = Tree::childNode(sweep, i);
        if (!LockInTraces::IsLockInTrace(t))
            continue;
        // When the derived trace's channel cannot be resolved in the sequence, the recorded source
        // channel numbers decide instead.
        const bool same = channel ? StimSweep::TraceChannel(t, sequence) == channel : T(t)->SourceChannel == source;
        if (!same)
            continue;
        if (T(t)->AdcChannel == 4)
            real = t;
        else if (T(t)->AdcChannel == 5)
            imag = t;
    }
    // Both partners are tested before returning, so a trace lacking both gets two messages.
    if (!real)
        ErrorWithPath("LockIn Real Trace not found for: ", derived);
    if (!imag)
        ErrorWithPath("LockIn Imaginary Trace not found for: ", derived);
    return real && imag;
}

// With a read-only bundle the samples go to the scratch file instead, and the trace is marked
// accordingly.
bool StoreDerivedTrace(TreeNode sweep, TreeNode trace, TreeNode sequence)
{
    bool flag = false;
    const PulsTree::Links& l = PulsTree::links();
    const bool readOnly = l.bundleReadOnly && l.bundleReadOnly();
    if (!PulsTree::OpenScratchFile(flag) || (readOnly && !PulsTree::ScratchFileOpen()))
        return false;
    Puls::TraceRec* r = T(trace);
    // Existing data is overwritten in a writable bundle, or when the trace already lies in the
    // scratch file. InScratchFile is changed on the next line, so this has to be evaluated first.
    const bool replace = !readOnly || r->InScratchFile;
    r->InScratchFile = readOnly ? 1 : 0;
    LockInCalc::SetDefaultYRange(trace);
    LockInCalc::ResetYRange(trace);
    if (TreeNode q = LockInTraces::FindSourceChannel(trace, sequence))
        if (Stim::chanRec(q)->zeroSegment > 0)
            PulsTree::ZeroOffsetFromSegment(sweep, trace, sequence, Stim::chanRec(q)->zeroSegment, 0.0, 1.0);
    const bool ok = PulsTree::StoreTrace(trace, replace);
    if (!ok) {
        const std::string line = std::string("LockIn: could not store Trace ") +
                                 Puls::FieldText(r->Label).constData() + ", " + PathOf(trace);
        ServiceHooks::Get().writeError(line.c_str());
    }
    // Released after a failure too; Held then gives 0 for this trace until it is loaded again.
    PulsTree::FreeTraceData(trace);
    return ok;
}

bool ComputeCV(TreeNode series, TreeNode sweep, TreeNode sequence, TreeNode cv)
{
    TreeNode real = nullptr, imag = nullptr;
    if (!FindRealImag(series, sweep, sequence, cv, real, imag))
        return false;
    TreeNode stimulus = StimSweep::TraceStimChannel(cv, sequence);
    if (!stimulus) {
        ErrorWithPath("LockIn Source DA-Channel not found for CV-trace: ", cv);
        return false;
    }
    // Angular frequency from the sine period; a period of 1 ms gives about 6283 per second.
    const double omega = 6.283185307179585 / LockInTraces::SinePeriod(stimulus);
    Derive(cv, real, imag, [omega](double a, double b) {
        // With a = 3e-9, b = 4e-9 and a 1 ms period this is 25e-18 / (6283 * 4e-9), about
        // 0.995e-12. A zero imaginary part has no solution and gives NaN.
        return b != 0.0 ? float((a * a + b * b) / (omega * b)) : kNaNf;
    });
    return StoreDerivedTrace(sweep, cv, sequence);
}

bool ComputeGP(TreeNode series, TreeNode sweep, TreeNode sequence, TreeNode gp)
{
    TreeNode real = nullptr, imag = nullptr;
    if (!FindRealImag(series, sweep, sequence, gp, real, imag))
        return false;
    // The frequency does not enter, so no stimulus channel is looked up here: 3 and 4 give 25 / 3
    // = 8.33, and a zero real part gives NaN.
    Derive(gp, real, imag, [](double a, double b) { return a != 0.0 ? float((a * a + b * b) / a) : kNaNf; });
    return StoreDerivedTrace(sweep, gp, sequence);
}

void ComputeCVGP(TreeNode series, TreeNode sweep, TreeNode sequence)
{
    for (int32_t i = 1; sweep && i <= Tree::childCount(sweep); ++i) {
        TreeNode t = Tree::childNode(sweep, i);
        // A derived trace without a loaded buffer has nowhere to put the samples and is skipped.
        if (!LockInTraces::IsLockInTrace(t) || !Held(t))
            continue;
        if (T(t)->AdcChannel == 8)
            ComputeCV(series, sweep, sequence, t);
        else if (T(t)->AdcChannel == 9)
            ComputeGP(series, sweep, sequence, t);
    }
}

void InitModule() {}

} // namespace LockInDerived
