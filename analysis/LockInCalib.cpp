// The calibration rules of the lock-in, the PL phase and the end of an armed calibration.
#include "analysis/LockInCalc.h"
#include "analysis/LockInTraces.h"
#include "app/Alert.h"
#include "app/PState.h"
#include "base/Decode.h"
#include "base/Runtime.h"
#include "base/ServiceHooks.h"
#include "trees/StimRecords.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace LockInCalc {

namespace {
constexpr double kDegPerRad = 57.29577951308233;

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

int32_t NearestInt(double x)
{
    return std::isfinite(x) && std::fabs(x) < 2147483647.0 ? RoundReal(x) : 0;
}
} // namespace

bool CheckCalibration(TreeNode sequence, TreeNode sineChannel, TreeNode adChannel, bool checkFlag, bool quiet,
                      int32_t amplifier)
{
    LockInRecord& p = Params();
    LockInCalState& cal = CalState();
    const Stim::ChannelRec* sine = Stim::chanRec(sineChannel);
    if (p.LMode == Off || !(sine->sineLockIn || sine->squareLockIn) || Run().externalRunning)
        return true;
    cal.CalValid = 1;
    const double period = LockInTraces::SinePeriod(sineChannel);
    const int32_t readChannel = adChannel ? Stim::chanRec(adChannel)->adChannel : -1;
    int32_t n = 0;
    LockInTraces::PointsPerCycle(period, Stim::seqRec(sequence)->sampleInterval, n);
    if (LockInTraces::StimulusTraceSlot(sineChannel) > 0 && n % 4 != 0) {
        Beep();
        Show("\"Stimulus trace\" requires that points-per-cycle is a multiple of 4.");
        return false;
    }
    if (p.Calibration == Calculated) {
        int32_t calibrated = 0;
        LockInTraces::PointsPerCycle(cal.Period, cal.Interval, calibrated);
        if (calibrated != n)
            cal.CalcValid = 0;
        if (std::fabs(cal.Period - period) >= 1e-6) {
            cal.CalcValid = 0;
            cal.PLValid = 0;
            if (Run().plState == 0)
                Run().plState = 2;
        }
    }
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
    if (!checkFlag)
        return true;
    const bool passed = !links().checkAmplifier || links().checkAmplifier(readChannel, quiet, amplifier);
    if (!passed)
        return false;
    return p.Calibration == Measured ? cal.CalValid != 0 : true;
}

double ComputePLPhase(const LockInContext& ctx, double& ply1, double& ply2)
{
    const double x = ctx.OmegaC;
    double pl = ctx.Gcomp != 0.0
                    ? 2.0 * (std::atan(x / ctx.Gcomp) - std::atan(x / (ctx.Gcomp + ctx.Gseries))) * kDegPerRad - 180.0
                    : -2.0 * std::atan(x / ctx.Gseries) * kDegPerRad;
    if (std::isfinite(pl)) {
        pl = std::fmod(pl, 360.0);
        if (pl < 0.0)
            pl += 360.0;
    }
    ply1 = (ctx.Gcomp * ctx.Gcomp + ctx.Omega * ctx.Omega * ctx.Cslow * ctx.Cslow) / (ctx.Gseries * ctx.Gseries);
    ply2 = ply1 + 1.0 + 2.0 * ctx.Gcomp / ctx.Gseries;
    return pl;
}

bool SetupPLPhase(LockInContext& ctx)
{
    LockInRecord& p = Params();
    if (p.LMode != PiecewiseLinear)
        return true;
    CalibrationRun& run = Run();
    if (ctx.Recalc) {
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
    if (ctx.AmplLockIn) {
        ctx.AmplLockIn->PLValid = 1;
        ctx.AmplLockIn->PLPhase = pl;
        ctx.AmplLockIn->PLY1 = y1;
        ctx.AmplLockIn->PLY2 = y2;
    }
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

void StartPLPhaseComputation()
{
    Run().armedKind = 2;
    Run().plState = 1;
    Run().resultComputed = false;
}

void EndCalibration()
{
    CalibrationRun& run = Run();
    const bool stopped = links().stopped ? links().stopped() : PState::Stopped();
    // An armed external calibration is taken only when this series computed its result.
    if (stopped && run.armedKind == 1 && run.resultComputed) {
        CalState().CalValid = 1;
        CalState().Attenuation = Params().IntAttenuation;
        CalState().Phase = Params().IntPhase;
        Commit();
    }
    run.armedKind = 0;
    run.plState = 0;
    run.externalRunning = false;
    run.resultComputed = false;
}

} // namespace LockInCalc
