/*
 * Recovers the response to a sine or square stimulus from sampled data and turns it into
 * admittance, impedance and cell parameters. SetupContext collects the records' values and lets
 * SetupCycle size the tables, BuildReference fills them, DetectBlock reduces whole cycles to one
 * pair plus a DC value, and ComputePoint converts the latest block into output points.
 * FinishAverages closes the run with the calibration result and the report. The calls depend on
 * that order, since each reads what the one before left in the context. Settings and calibration
 * values are shared through Params, CalState and Run.
 */
#include "analysis/LockInCalc.h"

#include "analysis/LockInTraces.h"
#include "app/PState.h"
#include "base/Decode.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "trees/AmpTree.h"
#include "trees/NodeAccess.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace LockInCalc {

namespace {
// Function pointers filled in from elsewhere; an entry may be null, so it is tested before each
// call here.
Links gLinks;
constexpr double kDeg = 57.29577951308233;
constexpr double kRad = 0.01745329251994329;
constexpr double kTwoPi = 6.283185307179585;
constexpr double kPi = 3.141592653589793;
// Stands for "not computed" in tables, sums and outputs, so that a value nobody filled in shows up
// as NaN instead of a plausible number.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

void WriteError(const char* text) { ServiceHooks::Get().writeError(text); }

// Pads on the left to at least eight characters, so report columns line up: a five-character
// result gets three blanks, a longer one is left as it is.
std::string Eng(double v, int inner = 7)
{
    QByteArray t = Decode::engineering(v, inner, true);
    if (t.size() < 8)
        t = QByteArray(8 - t.size(), ' ') + t;
    return t.toStdString();
}

std::string Fixed(double v, int w, int d) { return Decode::fixed(v, w, d).toStdString(); }

// Rotates the block pair by its folded phase so that the real part keeps its sign.
void Rotate(double& i, double& q, double magnitude, double phase)
{
    i = magnitude * std::sin(phase * kRad);
    q = magnitude * std::cos(phase * kRad);
}
} // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("LockInCalc", &gLinks, compensation, checkAmplifier, stopped, estimateCalibration, pathEstimate,
              prepareExternalCalibration, storeAmplifierSettings, askYesNo, subtractZeroOffset, closeDialog);

// Returns the context to its defaults. Without `full` it keeps its place in the chain and the
// records that identify it. Output pointers become null and nothing they pointed to is released
// here.
void ResetContext(LockInContext& ctx, bool full)
{
    LockInContext fresh;
    if (!full) {
        fresh.Next = ctx.Next;
        fresh.Sequence = ctx.Sequence;
        fresh.SineChannel = ctx.SineChannel;
        fresh.AdChannel = ctx.AdChannel;
    }
    // Swapping hands the old tables to the fresh context, so their storage and sizes survive the
    // reset; only the contents are turned to NaN.
    fresh.SinRef.swap(ctx.SinRef);
    fresh.CosRef.swap(ctx.CosRef);
    fresh.AvgCycle.swap(ctx.AvgCycle);
    std::fill(fresh.SinRef.begin(), fresh.SinRef.end(), kNaN);
    std::fill(fresh.CosRef.begin(), fresh.CosRef.end(), kNaN);
    std::fill(fresh.AvgCycle.begin(), fresh.AvgCycle.end(), std::numeric_limits<float>::quiet_NaN());
    ctx = std::move(fresh);
}

// Derives everything that depends on the cycle length. Cslow, Gseries and the compensation flags
// must already be in the context, because the compensation admittance below is computed from them.
bool SetupCycle(LockInContext& ctx, double period, double dt, int32_t cyclesPerBlock)
{
    int32_t n = 0;
    LockInTraces::PointsPerCycle(period, dt, n);
    // Written as a negated comparison so that a NaN period is refused as well as zero and negative
    // ones.
    if (n < kMinCyclePoints || n > kMaxCyclePoints || !(period > 0.0)) {
        WriteError("LockIn: illegal number of points per sine cycle.");
        return false;
    }
    ctx.PointsPerCycle = n;
    ctx.Omega = kTwoPi / period;
    ctx.OmegaC = ctx.Omega * ctx.Cslow;
    ctx.CyclesPerBlock = cyclesPerBlock < 1 ? 1 : cyclesPerBlock;
    ctx.PointsPerBlock = ctx.CyclesPerBlock * n;
    // The tables are only sized here; until BuildReference runs, a detection with them gives NaN.
    ctx.SinRef.assign(size_t(n), kNaN);
    ctx.CosRef.assign(size_t(n), kNaN);
    ctx.AvgCycle.assign(size_t(n), std::numeric_limits<float>::quiet_NaN());
    // The admittance of the C-slow compensation seen through the uncompensated series
    // resistance; added back to every block.
    ctx.CompReal = ctx.CompImag = 0.0;
    if (Params().LMode == SineDC && (!ctx.CslowRangeHigh || ctx.CslowOn)) {
        // This is a capacitance in series with a resistance: d is the capacitive admittance, e the
        // series conductance and f the part of the resistance left uncompensated. With d = 1e-8, e
        // = 1e-7 and f = 1 the ratio is 0.1, g is 1e-8 / 1.01 = 9.9e-9, and the pair becomes
        // 9.9e-10 real and 9.9e-9 imaginary.
        const double d = ctx.OmegaC, e = ctx.Gseries, f = ctx.RsCompOn ? 1.0 - ctx.RsFraction : 1.0;
        const double g = d / (1.0 + (d / e) * (d / e) * f * f);
        ctx.CompReal = g * (d / e) * f;
        ctx.CompImag = g;
    }
    return true;
}

bool SetupContext(LockInContext& ctx)
{
    // Sweep is not required here; it is needed only to look up the V-monitor trace further down.
    if (!ctx.Sequence || !ctx.SineChannel || !ctx.SourceTrace || !ctx.Series)
        return false;
    const Puls::TraceRec* t = static_cast<const Puls::TraceRec*>(ctx.SourceTrace);
    const Puls::SeriesRec* s = static_cast<const Puls::SeriesRec*>(ctx.Series);
    TreeNode state = AmpBndl::FindState(s->AmplStateSeries, t->AmplifierIndex);
    if (!state)
        return false;
    // Points into the amplifier state record itself, not at a copy: what BuildReference writes
    // through it lands in that record.
    ctx.AmplLockIn = reinterpret_cast<AmpLockIn*>(&static_cast<Amp::StateRec*>(state)->LockIn);
    ctx.AmplifierNumber = 1;
    ctx.Cslow = t->CSlow;
    // Keeps the series conductance above zero, because SetupCycle and CorrectForRs divide by it.
    ctx.Gseries = t->GSeries < 1e-15 ? 1e-15 : t->GSeries;
    ctx.CurrentClamp = t->RecordingMode == 4;
    // In current clamp the detected pair is an impedance seen through the current injection,
    // not the admittance the cell formulas take: CM, GM and GS would be numbers of no meaning.
    if (ctx.CurrentClamp && Params().LMode != Off && Params().LMode != BasicSpectroscopy)
        WriteError("LockIn: CM, GM and GS are computed in voltage clamp only.");
    // Has to run after the defaults above, which it may replace, and before SetupCycle, which
    // reads the C-slow and series resistance settings.
    if (gLinks.compensation)
        gLinks.compensation(ctx);
    // The calibration is copied at setup, so a calibration stored later does not reach this
    // context's next BuildReference by itself.
    ctx.CalAttenuation = CalState().Attenuation;
    ctx.CalPhase = CalState().Phase;
    Stim::ChannelRec* sine = Stim::chanRec(ctx.SineChannel);
    // This and the next assignment change the stimulus record itself, not a local value. A count
    // below one is raised to one; a recalculation with its own positive count then replaces it.
    if (sine->lockInAverage <= 0)
        sine->lockInAverage = 1;
    if (ctx.Recalc && Params().PointsToAverage > 0)
        sine->lockInAverage = Params().PointsToAverage;
    ctx.SegmentClass = sine->squareLockIn ? Stim::SquareWave : Stim::SineWave;
    ctx.SineAmplitude = LockInTraces::LockInAmplitude(ctx.SineChannel);
    ctx.SineCurrentClamp = sine->amplMode == 2;
    if (!SetupCycle(ctx, LockInTraces::SinePeriod(ctx.SineChannel), Stim::seqRec(ctx.Sequence)->sampleInterval,
                    sine->lockInAverage))
        return false;
    // A slot of 0 or less means no V-monitor lookup. A trace that cannot be found is reported, but
    // the setup still succeeds.
    const int32_t slot = LockInTraces::StimulusTraceSlot(ctx.SineChannel);
    if (slot > 0) {
        TreeNode vmon = nullptr;
        if (ctx.Sweep && PulsTree::TraceBySlot(ctx.Sweep, slot, vmon) && vmon)
            ctx.VmonTrace = vmon;
        else
            WriteError(" ## LockIn: Vmon trace not found ## ");
    }
    return true;
}

// Fills one cycle of sine and cosine, turned by the total phase and divided by the total
// amplitude, so that multiplying a response by them gives an admittance directly. Needs the tables
// from SetupCycle and must run before DetectBlock, which also reads the totals stored here.
void BuildReference(LockInContext& ctx)
{
    LockInRecord& p = Params();
    double phi, a;
    // An external calibration measures the signal path itself, so no earlier phase or attenuation
    // may enter the reference.
    if (Run().externalRunning) {
        phi = 0.0;
        a = 1.0;
    } else if (p.Calibration == Manual) {
        phi = p.ManualPhaseShift;
        a = p.ManualAttenuation;
    } else {
        // Phases add and attenuations multiply: the manual values act as a correction on top of
        // the calibrated ones. The PL phase counts in piecewise linear mode only.
        phi = ctx.CalPhase + p.ManualPhaseShift + (p.LMode == PiecewiseLinear ? ctx.PLPhase : 0.0);
        a = ctx.CalAttenuation * p.ManualAttenuation;
    }
    p.TotPhaseShift = phi;
    p.TotAttenuation = a;
    if (ctx.AmplLockIn) {
        ctx.AmplLockIn->UsedPhaseShift = phi;
        ctx.AmplLockIn->UsedAttenuation = a;
    }
    const int32_t n = ctx.PointsPerCycle;
    // The reference is a sine even for a square stimulus, so it is matched to the fundamental of a
    // square wave of n samples. The phase moves by half a sample (1.8 degrees for n = 100) and the
    // amplitude grows by 4 / (n sin(pi / n)): 1.414 for n = 4, about 1.273 for n = 100.
    if (ctx.SegmentClass == Stim::SquareWave) {
        phi += 180.0 / n;
        a *= 4.0 / n / std::sin(kPi / n);
    }
    a *= ctx.SineAmplitude;
    if (ctx.SineCurrentClamp)
        a *= 1e-9;
    // A zero amplitude or attenuation would make every table entry infinite or NaN; with 1 the
    // result is the plain, unscaled response.
    if (a == 0.0)
        a = 1.0;
    double theta = phi * kRad;
    // For n = 4, no phase and a = 0.01 the sine table is 0, 100, 0, -100, apart from rounding.
    const double step = kTwoPi / n;
    for (int32_t i = 0; i < n; ++i) {
        ctx.SinRef[size_t(i)] = std::sin(theta) / a;
        ctx.CosRef[size_t(i)] = std::cos(theta) / a;
        theta += step;
    }
}

// Brings a phase computed from absolute values into the range chosen in the settings. Without the
// 180 degree range a negative real part adds half a circle, so 30 becomes 210. `im` is a reference
// and may lose its minus sign, so callers that need the sign must pass a copy.
void FoldPhase(double& phase, double re, double& im)
{
    if (!Params().PhaseRange180) {
        if (re < 0.0) {
            phase += 180.0;
        } else if (im < 0.0) {
            phase += 360.0;
            im = std::fabs(im);
        }
    }
    // Only reduces from above; a negative phase passes through unchanged.
    while (phase >= 360.0)
        phase -= 360.0;
}

// Averages the cycles of one block into BlockI, BlockQ and BlockDC, adds them to the running sums
// and moves `offset` to the next block. Without `vmon` the tables from BuildReference serve as the
// reference; with it the measured voltage does, and attenuation and phase are corrected on the
// finished pair instead.
void DetectBlock(LockInContext& ctx, const float* src, const float* vmon, int64_t& offset)
{
    const int32_t n = ctx.PointsPerCycle, m = ctx.CyclesPerBlock;
    // With the oscilloscope's zero-offset subtraction on, a stored sample lacks the trace's
    // zero offset: a recalculation adds it to every sample, an online chunk to the samples it
    // carried over from the chunk before (those before src).
    const bool zero = ctx.ZeroOffsetOn;
    const double zs = zero ? ctx.SourceZero : 0.0, zv = zero ? ctx.VmonZero : 0.0;
    double bi = 0.0, bq = 0.0, bdc = 0.0;
    for (int32_t j = 0; j < m; ++j) {
        const int64_t at = offset + int64_t(n) * j;
        const float* x = src + at;
        const float* vp = vmon ? vmon + at : nullptr;
        // Counts the samples of this cycle that lie before src. With n = 100, a start at -30 gives
        // 30 and one at -130 gives the full 100; a start at 0 or later gives none.
        const int64_t carried = zero && !ctx.Recalc ? std::min<int64_t>(std::max<int64_t>(-at, 0), n) : 0;
        const bool all = zero && ctx.Recalc;
        // One cycle through the sample accessors X (source) and V (V-monitor).
        auto cycle = [&](auto X, auto V) {
            // The mean is taken out before the multiplication, so a DC level does not leak into
            // the pair; it is used for the DC conductance instead.
            double si = 0.0, sq = 0.0, meanX = 0.0;
            for (int32_t i = 0; i < n; ++i)
                meanX += X(i);
            meanX /= n;
            if (!vp) {
                for (int32_t i = 0; i < n; ++i) {
                    const double d = X(i) - meanX;
                    si += d * ctx.SinRef[size_t(i)];
                    sq += d * ctx.CosRef[size_t(i)];
                    // Holds the sum of the cycles' deviations, not their mean. NaN marks an entry
                    // nothing was added to yet and counts as zero.
                    float& avg = ctx.AvgCycle[size_t(i)];
                    avg = float((std::isnan(avg) ? 0.0 : double(avg)) + d);
                }
            } else {
                // The quarter-cycle-earlier sample is taken inside the same cycle, which holds
                // the same wave: the first cycle of a buffer has nothing before it.
                const int32_t quarter = n / 4;
                double meanV = 0.0, lo = 1.797693134862314e308, hi = -1.797693134862314e308;
                for (int32_t i = 0; i < n; ++i) {
                    const double v = V(i);
                    meanV += v;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                meanV /= n;
                const double meanW = meanV;   // the same samples, shifted
                // Half the peak-to-peak voltage is the drive amplitude. Dividing by its square
                // cancels both the size of the reference wave and the drive, which leaves current
                // over voltage.
                const double amp = std::fabs((hi - lo) / 2.0);
                const double a2 = amp * amp;
                for (int32_t i = 0; i < n; ++i) {
                    const double sv = (V(i) - meanV) / a2;
                    // The index wraps within the cycle: with n = 100 the quarter is 25, so sample
                    // 0 pairs with sample 75.
                    const double cv = (V((i - quarter + n) % n) - meanW) / a2;
                    const double d = X(i) - meanX;
                    si += d * sv;
                    sq += d * cv;
                    float& avg = ctx.AvgCycle[size_t(i)];
                    avg = float((std::isnan(avg) ? 0.0 : double(avg)) + d);
                }
            }
            // The factor 2 / n undoes the mean of a squared sine, which is one half.
            bi += si * 2.0 / n;
            bq += sq * 2.0 / n;
            bdc += meanX / ctx.DriveVoltage;
        };
        // Takes the plain accessors when no sample of this cycle needs its zero offset back, so
        // the usual case has no test per sample.
        if (!all && carried == 0)
            cycle([x](int32_t i) { return double(x[i]); }, [vp](int32_t i) { return double(vp[i]); });
        else
            cycle([&](int32_t i) { return double(x[i]) + ((all || i < carried) ? zs : 0.0); },
                  [&](int32_t i) { return double(vp[i]) + ((all || i < carried) ? zv : 0.0); });
    }
    bi /= m;
    bq /= m;
    bdc /= m;
    const LockInRecord& p = Params();
    if (p.LMode == SineDC) {
        bi += ctx.CompReal;
        bq += ctx.CompImag;
    }
    // Must come before the folding below: the external calibration needs the pair with its
    // original signs.
    ctx.RawSumI += bi;
    ctx.RawSumQ += bq;
    double mag = std::sqrt(bi * bi + bq * bq);
    double phi = kDeg * std::atan(std::fabs(bq / bi)) + 90.0;
    if (vmon) {
        mag /= p.TotAttenuation;
        phi += p.TotPhaseShift;
    }
    FoldPhase(phi, bi, bq);
    Rotate(bi, bq, mag, phi);
    ctx.BlockI = bi;
    ctx.BlockQ = bq;
    ctx.BlockDC = bdc;
    ctx.SumDC += bdc;
    ctx.SumI += bi;
    ctx.SumQ += bq;
    ctx.TotalCycles += m;
    offset += ctx.PointsPerBlock;
}

// Puts the electronically compensated share of the series resistance back in series with the
// measured admittance, Y / (1 + alpha Y). With a fraction of 0.5 and Gseries 1e-7, alpha is 5e6
// ohm, so a DC conductance of 1e-8 (100 MOhm) becomes 9.52e-9 (105 MOhm). Does nothing unless all
// three flags are set.
void CorrectForRs(const LockInContext& ctx, double& i, double& q, double& dc)
{
    if (!(ctx.CslowRangeHigh && ctx.CslowOn && ctx.RsCompOn))
        return;
    const double alpha = ctx.RsFraction / ctx.Gseries;
    dc = dc / (1.0 + alpha * dc);
    const double b = 1.0 + alpha * i, beta = alpha * q;
    const double den = b * b + beta * beta;
    // Both parts are computed from the old pair before either reference is overwritten.
    const double i2 = (i * b + beta * q) / den;
    const double q2 = (q * b - beta * i) / den;
    i = i2;
    q = q2;
}

// Converts the block last left by DetectBlock into the point kinds, adds its cell parameters to
// the sums and stores the point at `index`.
void ComputePoint(LockInContext& ctx, int32_t index)
{
    double i = ctx.BlockI, q = ctx.BlockQ, d = ctx.BlockDC;
    const double c = i * i + q * q;
    double p = kDeg * std::atan(std::fabs(q / i));
    // Comes before the outputs and cell formulas, because it may clear the sign of q that they
    // use.
    FoldPhase(p, i, q);
    double out[kOutputs];
    // The detected pair is an impedance in current clamp and an admittance otherwise; the opposite
    // kind follows by dividing by the squared magnitude.
    if (ctx.CurrentClamp) {
        out[OutRealZ] = i, out[OutImagZ] = q, out[OutImpZ] = std::sqrt(c);
        out[OutRealY] = i / c, out[OutImagY] = q / c, out[OutAdmitY] = 1.0 / std::sqrt(c);
    } else {
        out[OutRealY] = i, out[OutImagY] = q, out[OutAdmitY] = std::sqrt(c);
        out[OutRealZ] = i / c, out[OutImagZ] = q / c, out[OutImpZ] = 1.0 / std::sqrt(c);
    }
    double cm, gm, gs;
    switch (Params().LMode) {
    case SineDC:
        // Changes the local copies only. The admittance, impedance and phase outputs were taken
        // before it, while the DC output below gets the corrected value.
        CorrectForRs(ctx, i, q, d);
        // Solves the three-element cell, Gs in series with Gm parallel to Cm, from the pair and
        // the DC conductance. With i = 6, q = 4 and d = 2, gs is 6 + 16 / 4 = 10, gm is 2 * 10 / 8
        // = 2.5, and omega times cm is 100 / 8 * 4 / 4 = 12.5.
        gs = i + q * q / (i - d);
        gm = d * gs / (gs - d);
        cm = (1.0 / ctx.Omega) * gs * gs / (gs - d) * (i - d) / q;
        break;
    case PiecewiseLinear:
        cm = q / ctx.Omega * ctx.PLY2;
        gm = i * ctx.PLY2;
        gs = -(i * ctx.PLY2) / ctx.PLY1;
        break;
    case OnCell:
        cm = q / ctx.Omega;
        gm = i;
        gs = kNaN;
        break;
    default:
        cm = gm = gs = kNaN;
        break;
    }
    // Overrides whatever the switch computed, so the sums turn to NaN in current clamp too.
    if (ctx.CurrentClamp)
        cm = gm = gs = kNaN;
    out[OutCV] = q == 0.0 ? kNaN : c / (ctx.Omega * q);
    out[OutGP] = i == 0.0 ? kNaN : c / i;
    out[OutPhase] = p;
    out[OutDC] = d;
    out[OutCM] = cm, out[OutGM] = gm, out[OutGS] = gs;
    ctx.SumCM += cm;
    ctx.SumGM += gm;
    ctx.SumGS += gs;
    // Checked after the sums, so a point with no room in the outputs still counts in the means.
    if (index < 0 || index >= ctx.OutputPoints)
        return;
    // A kind without a buffer is skipped, so only the requested traces are written.
    for (int k = 0; k < kOutputs; ++k)
        if (ctx.Output[k])
            ctx.Output[k][index] = float(out[k]);
}

// Formats the sums as they stand, so FinishAverages has to turn them into means first. An external
// calibration gets its own shorter report.
std::vector<std::string> ReportLines(const LockInContext& ctx)
{
    const LockInRecord& p = Params();
    const bool ext = Run().externalRunning;
    std::vector<std::string> lines;
    if (ext) {
        lines.emplace_back("");
        lines.emplace_back("             LockIn External Calibration:");
    }
    std::string l;
    if (ctx.CurrentClamp) {
        l = "  A: " + Eng(ctx.SumI) + "Ohm " + "  B: " + Eng(ctx.SumQ) + "Ohm ";
        // The DC value of a current-clamp source is a resistance already.
        if (p.LMode == SineDC)
            l += "  b: " + Eng(ctx.SumDC) + "Ohm ";
    } else {
        l = "  A: " + Eng(ctx.SumI) + "S " + "  B: " + Eng(ctx.SumQ) + "S ";
        if (p.LMode == SineDC)
            l += "  b: " + Eng(ctx.SumDC) + "S ";
    }
    if (!ext)
        l += "  Phase:" + Fixed(ctx.MeanPhase, 6, 1) + "\xB0";
    lines.push_back(l);
    if (ext) {
        lines.push_back("  Rcal:" + Eng(1.0 / ctx.SumDC) + "Ohm " + "  Int. Phase:" + Fixed(p.IntPhase, 6, 1) +
                        "\xB0" + "   Att.:" + Fixed(p.IntAttenuation, 6, 3));
        lines.emplace_back("");
        return lines;
    }
    l.clear();
    switch (p.LMode) {
    case SineDC:
        l = "  RS:" + Eng(1.0 / ctx.SumGS) + "Ohm ";
        // Without a holding voltage there is no DC conductance to derive a membrane resistance
        // from, so the text says so.
        l += ctx.DriveVoltage == 0.0 ? std::string("  RM: (hold=0) ") : "  RM:" + Eng(1.0 / ctx.SumGM) + "Ohm ";
        l += "  CM:" + Eng(ctx.SumCM, 8) + "F ";
        break;
    case PiecewiseLinear:
        l = "  dGS:" + Eng(ctx.SumGS) + "S" + "  dGM:" + Eng(ctx.SumGM) + "S" + "  dCM:" + Eng(ctx.SumCM) + "F";
        break;
    case OnCell:
        l = "  GM:" + Eng(ctx.SumGM) + "S" + "  CM:" + Eng(ctx.SumCM) + "F";
        break;
    default:
        break;
    }
    if (!l.empty() && ctx.AmplifierNumber > 1)
        l += "  Ampl-" + std::to_string(ctx.AmplifierNumber);
    // Modes without cell parameters still add this line, which is then empty and separates the
    // reports.
    lines.push_back(l);
    return lines;
}

// Ends a computation. The sums are replaced by their means in place, so a second call without a
// reset would divide them again.
void FinishAverages(LockInContext& ctx)
{
    LockInRecord& p = Params();
    // Each DetectBlock call adds CyclesPerBlock cycles, so 12 cycles at 4 per block are 3 blocks.
    // With no block done nothing is divided.
    const int32_t b = ctx.CyclesPerBlock > 0 ? ctx.TotalCycles / ctx.CyclesPerBlock : 0;
    if (b > 0) {
        if (p.LMode == SineDC) {
            ctx.SumI = ctx.SumI / b + ctx.CompReal;
            ctx.SumQ = ctx.SumQ / b + ctx.CompImag;
        }
        ctx.SumDC /= b;
        ctx.SumCM /= b;
        ctx.SumGM /= b;
        ctx.SumGS /= b;
    }
    ctx.MeanPhase = kDeg * std::atan(std::fabs(ctx.SumQ / ctx.SumI));
    // Folding works on a copy, so SumQ keeps its sign for the report.
    double q = ctx.SumQ;
    FoldPhase(ctx.MeanPhase, ctx.SumI, q);
    ctx.ResultComputed = b > 0;
    const char* refused = nullptr;
    std::string refusedText;
    if (Run().externalRunning && b > 0) {
        // The calibration resistor's admittance is real: what the path adds is its lag and its
        // attenuation. The reference has to turn the response back by that lag, so the phase
        // kept is the angle of the measured admittance itself (a lag of 20 degrees is kept as
        // 340), the same meaning the calculated estimate and a manual phase shift have. The
        // blocks' folding keeps a cell in its quadrant and so loses the half-plane a path's lag
        // lies in: the angle is taken from the block pairs as detected, over the whole circle.
        const double re = ctx.RawSumI / b, im = ctx.RawSumQ / b;
        // A resistor has the same conductance for the sine and for DC, so the ratio is the path's
        // attenuation: 8e-9 against 1e-8 gives 0.8.
        const double att = std::sqrt(re * re + im * im) / ctx.SumDC;
        double angle = kDeg * std::atan2(im, re);
        if (angle < 0.0)
            angle += 360.0;
        char text[320];
        // The response's amplitude in steps of the converter (the detected admittance times the
        // sine's amplitude).
        const double drive = std::fabs(ctx.SineAmplitude) * (ctx.SineCurrentClamp ? 1e-9 : 1.0);
        // An unknown converter step counts as infinitely many steps and so passes the limit. A
        // response of 2e-9 driven by 0.01 with a step of 1e-12 is 20 steps and is refused.
        const double steps = ctx.SourceStep > 0.0 ? std::hypot(re, im) * drive / ctx.SourceStep : HUGE_VAL;
        char reason[200] = "";
        // The first reason that applies is the one reported. The test for finite values comes
        // before the comparisons, which a NaN would not answer meaningfully.
        if (ctx.Clipped) {
            std::snprintf(reason, sizeof reason, "The current reaches the input's range.");
        } else if (!(std::isfinite(att) && std::isfinite(angle)) || ctx.SumDC == 0.0 || (re == 0.0 && im == 0.0)) {
            std::snprintf(reason, sizeof reason, "No signal.");
        } else if (!(att > 0.0)) {
            std::snprintf(reason, sizeof reason, "Attenuation is not positive.");
        } else if (steps < kMinCalibrationSteps) {
            std::snprintf(reason, sizeof reason,
                          "The response is %.1f AD steps, below the %.0f a calibration needs: its phase would be"
                          " the converter's. Use a larger sine, a larger resistor's current or a higher gain.",
                          steps, kMinCalibrationSteps);
        } else if (double expected = 0.0; gLinks.pathEstimate && gLinks.pathEstimate(ctx, expected)) {
            // The amplifier's own estimate of the path tells a measured lag from one turned by
            // half a circle (a resistor that is not one, a reversed input): such a measurement
            // is refused rather than stored. Both phases are said as the comparison took them.
            const double apart = std::fabs(std::remainder(angle - expected, 360.0));
            // The remainder measures the short way round the circle: 350 against 10 is 20 degrees
            // apart, not 340. An estimate that is not finite cannot refuse a calibration.
            if (std::isfinite(expected) && apart > 90.0) {
                double shown = std::fmod(expected, 360.0);
                if (shown < 0.0)
                    shown += 360.0;
                std::snprintf(reason, sizeof reason,
                              "Its phase %.1f\xB0 is %.1f\xB0 from the amplifier's estimate of the path, %.1f\xB0"
                              " (more than 90\xB0).",
                              angle, apart, shown);
            }
        }
        if (reason[0]) {
            std::snprintf(text, sizeof text, "External Calibration at %.0f Hz not successful! %s",
                          ctx.Omega / (2.0 * kPi), reason);
            // Copied into a string that outlives this block, because `refused` is still read after
            // `text` has gone out of scope.
            refusedText = text;
            refused = refusedText.c_str();
        }
        if (!refused) {
            // Stored twice: in the settings record, and in CalState, from which SetupContext takes
            // the calibration of later computations.
            p.IntAttenuation = att;
            // A tiny negative angle plus 360 can round to exactly 360, which is stored as 0.
            p.IntPhase = angle >= 360.0 ? angle - 360.0 : angle;
            CalState().Attenuation = p.IntAttenuation;
            CalState().Phase = p.IntPhase;
            Run().resultComputed = true;
        }
    }
    const ServiceHooks::Table& nb = ServiceHooks::Get();
    if (refused) {
        // The previous calibration stays; a failed one is said even with the report off.
        nb.writeError(refused);
        return;
    }
    // With the report off a successful calibration is stored without a message.
    if (!p.WriteFlag)
        return;
    for (const std::string& line : ReportLines(ctx))
        nb.writeLine(line.c_str());
    if (Run().externalRunning)
        nb.writeError("External Calibration successful!");
}

} // namespace LockInCalc
