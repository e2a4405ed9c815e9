// The calibration rules of the lock-in, the PL phase and the end of an armed calibration.
#include "analysis/LockInCalc.h"
#include "analysis/LockInTraces.h"
#include "amplifier/control/LockInAmpl.h"
#include "app/Alert.h"
#include "app/PState.h"
#include "base/Decode.h"
#include "base/Runtime.h"
#include "base/ServiceHooks.h"
#include "acquisition/StimSweep.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace LockInCalc {

namespace {
constexpr double kDegPerRad = 57.29577951308233;

// The hook in LockInTraces::links() takes precedence, so a host that installs one hears about
// every problem itself; the Alert call is the fallback.
void Beep()
{
    if (LockInTraces::links().beep)
        LockInTraces::links().beep();
    else
        Alert::Beep();
}

void Show(const char* text)
{
    if (LockInTraces::links().ok)
        LockInTraces::links().ok(text);
    else
        Alert::Ok(text);
}

// Infinities, NaN and magnitudes of 2147483647 or more give 0 instead of reaching the integer
// conversion. The frequency message relies on this: a period of 0 makes 1.0 / period infinite and
// prints as 0 Hz.
int32_t NearestInt(double x)
{
    return std::isfinite(x) && std::fabs(x) < 2147483647.0 ? RoundReal(x) : 0;
}
} // namespace

// Copies the settings one way, into the amplifier module's own block, so it has to be called again
// after a change here that the amplifier's checks must see. TakeFromAmplifier is the way back and
// returns far less.
void ShareWithAmplifier()
{
    const LockInRecord& p = Params();
    LockInAmpl::Params& a = LockInAmpl::params();
    a.IntAttenuation = p.IntAttenuation;
    a.IntPhase = p.IntPhase;
    a.Cycle = p.Cycle;
    a.Interval = p.Interval;
    a.ReadChannel = p.ReadChannel;
    a.WriteFlag = p.WriteFlag;
    a.Calibration = p.Calibration;
    a.LMode = p.LMode;
    a.KorvF2Bandw = p.KorvF2Bandw;
    a.KorvF2Freq = p.KorvF2Freq;
    a.KorvStimFiltOn = p.KorvStimFiltOn;
    a.KorvAmpl = p.KorvAmpl;
    a.KorvF2Resp = p.KorvF2Resp;
    a.KorvF1 = p.KorvF1;
    a.KorvMux = p.KorvMux;
    a.KorvGain = p.KorvGain;
    // The amplifier's checks answer with the measured calibration's validity, which is ours,
    // and judge the calculated one, which is ours too.
    LockInAmpl::working().MeasuredValid = CalState().CalValid != 0;
    LockInAmpl::working().CalculatedValid = CalState().CalcValid != 0;
}

// Brings back just the two modes and the loss of validity. A flag that is still true on the
// amplifier's side does not revive one already cleared here.
void TakeFromAmplifier()
{
    LockInRecord& p = Params();
    const LockInAmpl::Params& a = LockInAmpl::params();
    // A value above the last enumerator is ignored and the present setting stays.
    p.Calibration = a.Calibration <= Manual ? a.Calibration : p.Calibration;
    p.LMode = a.LMode <= BasicSpectroscopy ? a.LMode : p.LMode;
    // A setting that differs from the calibrated one has made the measured calibration invalid,
    // and one that differs from those of the last estimate the calculated one.
    if (!LockInAmpl::working().MeasuredValid)
        CalState().CalValid = 0;
    if (!LockInAmpl::working().CalculatedValid)
        CalState().CalcValid = 0;
}

// Judges whether the chosen calibration fits this sine and this sampling; false refuses the
// computation. It also changes state on the way: validity flags, a pending PL-phase computation
// and, when not quiet, the calibration mode itself.
bool CheckCalibration(TreeNode sequence, TreeNode sineChannel, TreeNode adChannel, bool checkFlag, bool quiet,
                      int32_t amplifier)
{
    LockInRecord& p = Params();
    LockInCalState& cal = CalState();
    const Stim::ChannelRec* sine = Stim::chanRec(sineChannel);
    // While an external calibration runs there is nothing to compare with yet, since its result is
    // what is being measured. This return comes before any flag is touched.
    if (p.LMode == Off || !(sine->sineLockIn || sine->squareLockIn) || Run().externalRunning)
        return true;
    // Each check starts from valid, and a differing sine period below withdraws it.
    cal.CalValid = 1;
    const double period = LockInTraces::SinePeriod(sineChannel);
    // -1 tells the amplifier check that there is no input channel to compare.
    const int32_t readChannel = adChannel ? Stim::chanRec(adChannel)->adChannel : -1;
    int32_t n = 0;
    LockInTraces::PointsPerCycle(period, Stim::seqRec(sequence)->sampleInterval, n);
    // With a stimulus trace in use, 12 points per cycle pass, while 10 leave a remainder of 2 and
    // are refused.
    if (LockInTraces::StimulusTraceSlot(sineChannel) > 0 && n % 4 != 0) {
        Beep();
        Show("\"Stimulus trace\" requires that points-per-cycle is a multiple of 4.");
        return false;
    }
    // A calculated calibration depends on the points per cycle as well as on the period: the same
    // sine sampled at another interval can keep its period and still change the count, which
    // invalidates the estimate but not the PL phase.
    if (p.Calibration == Calculated) {
        int32_t calibrated = 0;
        LockInTraces::PointsPerCycle(cal.Period, cal.Interval, calibrated);
        if (calibrated != n)
            cal.CalcValid = 0;
        // Periods are in seconds, so the tolerance is 1 microsecond. From 1000 Hz to 990 Hz the
        // period changes by about 10 microseconds and counts as different; from 1000 Hz to 1000.5
        // Hz it changes by about 0.5 and does not.
        if (std::fabs(cal.Period - period) >= 1e-6) {
            cal.CalcValid = 0;
            cal.PLValid = 0;
            // State 2 asks SetupPLPhase for a recalculation. A pending state 1, set by
            // StartPLPhaseComputation, must not be overwritten, because SetupPLPhase answers
            // differently for the two.
            if (Run().plState == 0)
                Run().plState = 2;
        }
    }
    // Cycle holds the sine period the measured calibration was made with; StartExternalCalibration
    // stores it.
    if (std::fabs(p.Cycle - period) >= 1e-6) {
        cal.CalValid = 0;
        if (p.Calibration == Measured) {
            cal.PLValid = 0;
            if (Run().plState == 0)
                Run().plState = 2;
            char selected[64], calibrated[64];
            std::snprintf(selected, sizeof selected, "Selected Sine Frequency:    %d Hz",
                          int(NearestInt(1.0 / period)));
            std::snprintf(calibrated, sizeof calibrated, "Calibrated Sine Frequency: %d Hz",
                          int(NearestInt(1.0 / p.Cycle)));
            const char* fourth = "";
            // Leaving Measured here is what lets the rest of the check go on, because the test
            // after the message refuses only in that mode. With quiet set the mode stays, the
            // fourth line of the message is empty and the check returns false.
            if (!quiet) {
                p.Calibration = Calculated;
                cal.CalcValid = 0;
                fourth = "Calculated Calibration is used!";
            }
            Beep();
            Alert::Big("LockIn ERROR in Sine Frequency. ", 0, selected, 0, calibrated, 0, fourth, 0);
        }
    }
    if (p.Calibration == Measured && !cal.CalValid)
        return false;
    // Without checkFlag the verdict rests on the stimulus alone and the amplifier is not asked.
    if (!checkFlag)
        return true;
    // A missing hook counts as passed.
    const bool passed = !links().checkAmplifier || links().checkAmplifier(readChannel, quiet, amplifier);
    if (!passed)
        return false;
    // CalValid is shared state, so it is read again after the amplifier check has run.
    return p.Calibration == Measured ? cal.CalValid != 0 : true;
}

// Returns the PL phase in degrees and fills the two Y factors. With OmegaC, Gcomp, Gseries, Omega
// and Cslow all 1, the phase is 2 * (45 - 26.57) - 180 = -143.13, folded to 216.87, and the
// factors are 2 and 5. Gseries must not be zero, as it divides both factors.
double ComputePLPhase(const LockInContext& ctx, double& ply1, double& ply2)
{
    const double x = ctx.OmegaC;
    // The second form is the limit of the first for a vanishing Gcomp: with x positive, the first
    // arctangent goes to 90 degrees and twice that cancels the 180. It avoids dividing by zero.
    double pl = ctx.Gcomp != 0.0
                    ? 2.0 * (std::atan(x / ctx.Gcomp) - std::atan(x / (ctx.Gcomp + ctx.Gseries))) * kDegPerRad - 180.0
                    : -2.0 * std::atan(x / ctx.Gseries) * kDegPerRad;
    if (std::isfinite(pl)) {
        // fmod keeps the sign of its dividend, so a negative phase needs one more turn to land in
        // 0 to 360. A phase that is not finite is returned as it is.
        pl = std::fmod(pl, 360.0);
        if (pl < 0.0)
            pl += 360.0;
    }
    ply1 = (ctx.Gcomp * ctx.Gcomp + ctx.Omega * ctx.Omega * ctx.Cslow * ctx.Cslow) / (ctx.Gseries * ctx.Gseries);
    // Equals ((Gcomp + Gseries)^2 + (Omega * Cslow)^2) / Gseries^2, derived from the first factor
    // by expanding the square.
    ply2 = ply1 + 1.0 + 2.0 * ctx.Gcomp / ctx.Gseries;
    return pl;
}

// Hands the context a PL phase, computing one only when plState asks for it. True means the
// context can be used as filled. After a computation the result is true for a recalculation (state
// 2) and false for a requested one (state 1); a refusal also gives false but sets NextPoint to 0.
bool SetupPLPhase(LockInContext& ctx)
{
    LockInRecord& p = Params();
    if (p.LMode != PiecewiseLinear)
        return true;
    CalibrationRun& run = Run();
    if (ctx.Recalc) {
        // A replay prefers the values kept in the series' amplifier record, so it reproduces the
        // phase used before. Without them a recalculation is forced below.
        if (ctx.AmplLockIn && ctx.AmplLockIn->PLValid) {
            ctx.PLPhase = ctx.AmplLockIn->PLPhase;
            ctx.PLY1 = ctx.AmplLockIn->PLY1;
            ctx.PLY2 = ctx.AmplLockIn->PLY2;
            return true;
        }
        if (ctx.CslowRangeHigh && !ctx.CslowOn) {
            Beep();
            Show("This Series is recorded with CSlow off.\r\n It cannot replayed in PL-Mode!");
            ctx.NextPoint = 0;
            return false;
        }
        run.plState = 2;
    }
    // The current values go in first, so that with nothing pending the context is already complete
    // at the next return.
    ctx.PLPhase = PLPhaseValue();
    ctx.PLY1 = CalState().PLY1;
    ctx.PLY2 = CalState().PLY2;
    if (run.plState == 0)
        return true;
    if (ctx.CslowRangeHigh && !ctx.CslowOn) {
        ctx.NextPoint = 0;
        return false;
    }
    double y1, y2;
    const double pl = ComputePLPhase(ctx, y1, y2);
    ctx.PLPhase = pl;
    SetPLPhaseValue(pl);
    CalState().PLY1 = ctx.PLY1 = y1;
    CalState().PLY2 = ctx.PLY2 = y2;
    CalState().PLValid = 1;
    // Kept with the amplifier record as well, which is where a later recalculation looks first.
    if (ctx.AmplLockIn) {
        ctx.AmplLockIn->PLValid = 1;
        ctx.AmplLockIn->PLPhase = pl;
        ctx.AmplLockIn->PLY1 = y1;
        ctx.AmplLockIn->PLY2 = y2;
    }
    // Must be read before plState is reset at the end, since both the notebook line and the result
    // depend on it.
    const bool recalculate = run.plState == 2;
    if (p.WriteFlag) {
        std::string line = "  PL-Phase: " + Decode::fixed(pl, 7, 1).toStdString() + "\xB0";
        if (recalculate)
            line += " recalculated";
        ServiceHooks::Get().writeLine(line.c_str());
    }
    run.plState = 0;
    return recalculate;
}

// Kind 2 marks a PL-phase run, for which EndCalibration closes the dialog without requiring
// resultComputed.
void StartPLPhaseComputation()
{
    Run().armedKind = 2;
    Run().plState = 1;
    Run().resultComputed = false;
}

// Finishes an armed run of either kind: a computed measured calibration is adopted, anything else
// of kind 1 is rolled back, and the run state is cleared.
void EndCalibration(bool completed)
{
    CalibrationRun& run = Run();
    const bool stopped = links().stopped ? links().stopped() : PState::Stopped();
    // A calibration series normally runs to its end: taking its result only after a Stop would
    // drop every calibration that said "External Calibration successful!". It is taken only
    // when this series computed it.
    const bool ended = completed || stopped;
    if (ended && run.armedKind == 1 && run.resultComputed) {
        CalState().CalValid = 1;
        // The new values become the runtime ones, in the amplifier module's copy too.
        LoadCalState();
        Commit();
    } else if (run.armedKind == 1) {
        // Refused, computed nothing or broken off: the sine it was started for has no measured
        // calibration, and the calibration before it is again the one of its own sine and
        // settings (a recording of the other frequency is refused by the frequency check).
        LockInRecord& p = Params();
        // StartExternalCalibration took this copy before overwriting Interval and Cycle. Only the
        // fields describing the calibration's sine and amplifier settings go back; LMode,
        // Calibration and the display settings keep what was chosen meanwhile.
        const LockInRecord& b = run.before;
        p.Cycle = b.Cycle;
        p.Interval = b.Interval;
        p.ReadChannel = b.ReadChannel;
        p.KorvF2Bandw = b.KorvF2Bandw;
        p.KorvF2Freq = b.KorvF2Freq;
        p.KorvStimFiltOn = b.KorvStimFiltOn;
        p.KorvAmpl = b.KorvAmpl;
        p.KorvF2Resp = b.KorvF2Resp;
        p.KorvF1 = b.KorvF1;
        p.KorvMux = b.KorvMux;
        p.KorvGain = b.KorvGain;
        // Restored before ShareWithAmplifier, which copies this flag into the amplifier's
        // MeasuredValid.
        CalState().CalValid = run.beforeValid;
        ShareWithAmplifier();
        LoadCalState();
    }
    // The dialog that started the run has done its part.
    if (ended && ((run.armedKind == 1 && run.resultComputed) || run.armedKind == 2) && links().closeDialog)
        links().closeDialog();
    // Cleared on every path, so a second call finds no armed run and neither rolls back nor closes
    // anything.
    run.armedKind = 0;
    run.plState = 0;
    run.externalRunning = false;
    run.resultComputed = false;
}

} // namespace LockInCalc

namespace LockInCalc {

namespace {
bool AskYesNo(const char* text)
{
    if (links().askYesNo)
        return links().askYesNo(text);
    return Alert::YesNo(text, 0, true);
}

// Children are counted from 1; a null or empty sequence gives null.
TreeNode FirstChannel(TreeNode sequence)
{
    return sequence && Tree::childCount(sequence) >= 1 ? Tree::childNode(sequence, 1) : nullptr;
}
} // namespace

// Applies to recalculation in Measured mode; in other cases it succeeds without touching the
// context.
bool UseMeasuredCalibration(LockInContext& ctx)
{
    if (Run().externalRunning || !ctx.Recalc)
        return true;
    if (Params().Calibration != Measured)
        return true;
    if (ctx.AmplLockIn && ctx.AmplLockIn->CalValid) {
        // The values stored with the series.
        ctx.CalAttenuation = ctx.AmplLockIn->CalAttenuation;
        ctx.CalPhase = ctx.AmplLockIn->CalPhase;
        return true;
    }
    // Quiet is false here, so a differing sine period switches the mode to Calculated instead of
    // failing, and a UseCalculatedCalibration call made afterwards sees the new mode.
    return CheckCalibration(ctx.Sequence, ctx.SineChannel, ctx.AdChannel, ctx.CslowRangeHigh, false,
                            ctx.AmplifierNumber);
}

bool UseCalculatedCalibration(LockInContext& ctx)
{
    if (Params().Calibration != Calculated || Run().externalRunning)
        return true;
    // Without the amplifier's estimate the runtime values loaded with the settings stand.
    if (links().estimateCalibration && !links().estimateCalibration(ctx))
        return false;
    // Read after the hook, because the context takes its values from the shared calibration state.
    ctx.CalPhase = CalState().Phase;
    ctx.CalAttenuation = CalState().Attenuation;
    return true;
}

// Needs a lock-in sequence whose first channel has a lock-in segment of the wave type that the
// channel is flagged for: a sine segment with only squareLockIn set does not qualify.
bool IsCalibrationSequence(TreeNode sequence, bool tell)
{
    TreeNode first = FirstChannel(sequence);
    bool ok = false;
    if (sequence && Stim::seqRec(sequence)->lockInUsed && first && LockInTraces::UseForLockIn(first)) {
        LockInContext probe;
        probe.Sequence = sequence;
        probe.SineChannel = first;
        probe.AdChannel = first;
        probe.Prepared = true;   // only the segment is wanted, not its samples
        probe.SegmentIndex = 1;
        if (FindLockInSegment(probe)) {
            const Stim::ChannelRec* c = Stim::chanRec(first);
            ok = (probe.CurrentClass == Stim::SineWave && c->sineLockIn) ||
                 (probe.CurrentClass == Stim::SquareWave && c->squareLockIn);
        }
    }
    if (!ok && tell) {
        Beep();
        Show("There has to be at least one stored Sine Segment in the 1. Channel for a calibration!");
    }
    return ok;
}

void ShowCalibrationAdvice()
{
    Alert::Big("Before calibrating, you should adjust Voffset to zero and turn off capacitance compensation.", 0,
               "         Recommended settings:\nresistor: 10 MOhm,", 0,
               "V-Membrane: -40mV  (1mV if gain=50mV/pA)\nSinew. Amplitude: 20mV  (1mV if gain=50mV/pA)", 0,
               "Sinewave Duration:  >= 100ms", 0);
}

// All questions and checks come before the first change, so a refusal up to that point leaves the
// settings as they were.
void StartExternalCalibration(TreeNode sequence)
{
    LockInRecord& p = Params();
    if (p.LMode != SineDC) {
        Beep();
        Show("Please select the LockIn Mode \"Sine + dc\"!");
        return;
    }
    TreeNode first = FirstChannel(sequence);
    TreeNode timing = first ? StimSweep::TimingChannel(first) : nullptr;
    TreeNode seg = timing && Tree::childCount(timing) >= 1 ? Tree::childNode(timing, 1) : nullptr;
    if (!seg || !StimSweep::IsStoredSegment(seg)) {
        Beep();
        Show("\"Non-stored\" segments cannot be used.");
        return;
    }
    // The limit lies just under the 100 ms named in the message, so a duration that comes out a
    // rounding error short passes without a question, while 50 ms asks.
    if (StimSweep::SegmentDuration(1, sequence, timing, seg) < 0.099) {
        Beep();
        if (!AskYesNo("Segment Duration should be > 100 ms for a calibration. Continue anyway?"))
            return;
    }
    if (links().prepareExternalCalibration && !links().prepareExternalCalibration())
        return;
    ShowCalibrationAdvice();
    if (!AskYesNo("A new external calibration will be performed. Do you want to continue?"))
        return;
    // The copy must precede the next assignments, or EndCalibration would restore the new sine's
    // values as the old ones.
    Run().before = p;
    Run().beforeValid = CalState().CalValid;
    p.Interval = Stim::seqRec(sequence)->sampleInterval;
    p.Cycle = LockInTraces::SinePeriod(first);
    if (links().storeAmplifierSettings)
        links().storeAmplifierSettings();
    // The runtime calibration and the amplifier's copy follow the sine and settings stored now.
    LoadCalState();
    if (Stim::chanRec(first)->adMode == Stim::AnalogInput) {
        Run().armedKind = 1;
        Run().externalRunning = true;
        Run().resultComputed = false;
        p.ReadChannel = Stim::chanRec(first)->adChannel;
        ServiceHooks::Get().writeError("Feature currently not implemented.");
    } else {
        Show("The 1. trace must use an analog ADC");
    }
}

} // namespace LockInCalc
