/*
 * Answers the stimulus code's questions about board, amplifier, chirp, photometry, equations and
 * alerts by calling the function installed in a shared table of pointers, or by a local fallback
 * when that pointer is null. The pointer is tested at the moment of the call, so an entry
 * installed later takes effect from the next call on. The DA and lookup tables are file-wide state
 * handed out by reference, without locking. The functions at the end bypass the table and derive
 * the sine, square and chirp parameters from the channel record, where some kinds borrow fields of
 * another waveform.
 */
#include "acquisition/StimLinks.h"

#include "acquisition/ArithParse.h"

#include "app/Alert.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Stim;

namespace StimLinks {

namespace {

Procs gProcs;
// One element more than the amplifier's table: index kDacTable is the scratch entry that Dac()
// hands out for a DA number outside 0..7. gLookup is laid out the same way.
DacState gDac[kDacTable + 1];
LookupTable gLookup[kDacTable + 1];

// A null buffer or a bound of 0 or less writes nothing; a longer text is cut to bound - 1
// characters and still terminated.
void CopyText(char* out, int bound, const char* text)
{
    if (out && bound > 0)
        std::snprintf(out, size_t(bound), "%s", text);
}

// ---- the arithmetic evaluator used while no equation module is installed ----

bool LeastEvaluate(const char* text, double ampl, double& result, char* message, int bound, int& errorPosition)
{
    // The whole identifier is measured before it is compared, so "AMPL2" is refused as an unknown
    // name instead of being read as AMPL followed by a 2. The position moves past the name on
    // success alone; after a refusal it still points at the start of the name.
    const auto name = [ampl](const char* s, int& pos, double& v, const char*& error) {
        int e = pos;
        while (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')
            ++e;
        if (e - pos == 4 && std::strncmp(s + pos, "AMPL", 4) == 0) {
            pos = e;
            v = ampl;
            return true;
        }
        error = "unknown name";
        return false;
    };
    ArithParse::Outcome o = ArithParse::Evaluate(text, name);
    // An expression can parse well and still overflow or divide by zero. That is turned into a
    // failure here, with the position at the end of the text because no single character is to
    // blame.
    if (o.ok && !std::isfinite(o.value)) {
        o.ok = false;
        o.error = "result is not a number";
        o.position = int(std::strlen(text ? text : ""));
    }
    // After a failure the result is 0 and both message and position are set. After a success the
    // message buffer keeps whatever it held.
    if (!o.ok) {
        CopyText(message, bound, o.error);
        errorPosition = o.position;
        result = 0;
        return false;
    }
    result = o.value;
    errorPosition = 0;
    return true;
}

// Fills samples with a chirp of amplitude 1, which the caller has to scale, and reports no
// pre-chirp samples.
void LeastChirpWave(TreeNode seq, TreeNode ch, TreeNode, int, double duration, int count, float* samples,
                    float*, int, int& preCount)
{
    preCount = 0;
    if (!samples || count <= 0)
        return;
    const ChannelRec* c = chanRec(ch);
    if (c->chirpKind == 2) {
        // The spectroscopy template belongs to the chirp module.
        WriteError("Chirp: creating FFT template failed.");
        // The buffer is zeroed so that a caller who goes on after the error line finds a flat
        // segment and not stale samples.
        std::memset(samples, 0, size_t(count) * sizeof(float));
        return;
    }
    const double dt = seqRec(seq)->sampleInterval;
    // The two frequencies are sorted so that the formulas below deal with a rising chirp alone. A
    // falling one is the same wave read backwards: for 100 to 10 Hz over 1 s, t starts at 1 and
    // runs down towards 0.
    const double fa = std::min(c->chirpStartFreq, c->chirpEndFreq);
    const double fb = std::max(c->chirpStartFreq, c->chirpEndFreq);
    const bool down = c->chirpStartFreq > c->chirpEndFreq;
    // Both formulas divide by d, so a duration of 0 or less is replaced by 1 s.
    const double d = duration > 0 ? duration : 1;
    for (int i = 0; i < count; ++i) {
        const double t = down ? d - i * dt : i * dt;
        double x = 0;
        if (c->chirpKind == 1 && fa > 0 && fb > fa) {
            // The frequency is fa * k^t and the sine takes its integral as phase. From 10 to 1000
            // Hz in 2 s, k is 100^(1/2) = 10, which gives 100 Hz after 1 s. The test for fb > fa
            // keeps log(k) away from 0; equal frequencies go to the linear branch, where they make
            // a plain sine.
            const double k = std::pow(fb / fa, 1 / d);
            x = std::sin(2 * M_PI * fa / std::log(k) * (std::pow(k, t) - 1));
        } else {
            // The factor 0.5 comes from integrating the frequency fa + k * t. From 10 to 100 Hz in
            // 1 s, k is 90 and the frequency at 0.5 s is 55 Hz.
            const double k = (fb - fa) / d;
            x = std::sin(2 * M_PI * (fa + 0.5 * k * t) * t);
        }
        samples[i] = float(x);
    }
}

double Source(double value, int32_t source)
{
    return StimPool::SourceValue(value, source);
}

} // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("StimLinks", &procs(),
              minSampleInterval, adChannelCount, daChannelCount, dacMaxVolts, daCodesPerVolt,
              fixedBoardInterval, digitalOutWord, channelTimeOffsets, stimScaleOf, scaleOfDac, maxOutput,
              isStimDac, amplifierDac, maxDigitalBit, stimRangeFlag, isProbeCurrentInput, writeModeSwitch, probeHolding, takeProbeHolding,
              chirpWave, photoConvertOutput, photoRestingValue, checkPhotoChannel, checkTraceChannel,
              checkLockInLink, checkChirpLink, setupChirpChannel, checkChirpSequence, checkSinePoints, evaluate, gapFreeApplies,
              gapFreeCheck, programKind, amplKind, writeError, writeLine, choice, ok, ioError, beep);

// The scratch entry is reset at each call with a number out of range, so a caller reads defaults
// there and anything written to it is lost at the next such call.
DacState& Dac(int da)
{
    if (da < 0 || da >= kDacTable) {
        gDac[kDacTable] = DacState();
        return gDac[kDacTable];
    }
    return gDac[da];
}

// Resetting the scratch entry also clears its valid flag, so a DA without a table never appears to
// have one.
LookupTable& Lookup(int da)
{
    if (da < 0 || da >= kDacTable) {
        gLookup[kDacTable] = LookupTable();
        return gLookup[kDacTable];
    }
    return gLookup[da];
}

double MinSampleInterval() { return gProcs.minSampleInterval ? gProcs.minSampleInterval() : 5e-6; }
int AdChannelCount() { return gProcs.adChannelCount ? gProcs.adChannelCount() : 16; }
int DaChannelCount() { return gProcs.daChannelCount ? gProcs.daChannelCount() : 8; }
double DacMaxVolts() { return gProcs.dacMaxVolts ? gProcs.dacMaxVolts() : 10.24; }
double DaCodesPerVolt(int da) { return gProcs.daCodesPerVolt ? gProcs.daCodesPerVolt(da) : 3200.0; }
bool FixedBoardInterval() { return gProcs.fixedBoardInterval && gProcs.fixedBoardInterval(); }
uint16_t DigitalOutWord() { return gProcs.digitalOutWord ? gProcs.digitalOutWord() : 0; }

// Gives the smallest step that holds count: 6 becomes 8, 11 becomes 16, and 0 becomes 1. A count
// above 20 comes back unchanged.
int RoundChannelCount(int count)
{
    static const int kSteps[] = {1, 2, 4, 5, 8, 10, 16, 20};
    for (int s : kSteps)
        if (count <= s)
            return s;
    return count;
}

// daDelay and adDelay need room for daCount and adCount entries. Without an installed entry the
// interval is not touched.
void ChannelTimeOffsets(const int16_t* da, int daCount, const int16_t* ad, int adCount, double& interval,
                        double* daDelay, double* adDelay)
{
    if (gProcs.channelTimeOffsets) {
        gProcs.channelTimeOffsets(da, daCount, ad, adCount, interval, daDelay, adDelay);
        return;
    }
    for (int i = 0; i < daCount; ++i)
        daDelay[i] = 0;
    for (int i = 0; i < adCount; ++i)
        adDelay[i] = 0;
}

// With no entry installed, scale and offset are not written, so the caller must give them values
// beforehand or look at the result first.
bool StimScaleOf(int da, double& scale, double& offset)
{
    return gProcs.stimScaleOf && gProcs.stimScaleOf(da, scale, offset);
}
double ScaleOfDac(int da) { return gProcs.scaleOfDac ? gProcs.scaleOfDac(da) : 1.0; }
// The fallback goes through DacMaxVolts(), so installing the board's limit alone already changes
// this answer.
double MaxOutput(int da, bool cc) { return gProcs.maxOutput ? gProcs.maxOutput(da, cc) : DacMaxVolts(); }
bool IsStimDac(int da) { return gProcs.isStimDac && gProcs.isStimDac(da); }

double DacHolding(int da)
{
    // This check comes first because gDac is indexed directly below, without the scratch entry of
    // Dac().
    if (da < 0 || da >= kDacTable)
        return 0;
    double holding = 0, scale = 1, offset = 0;
    // The amplifier's answer wins if it returns true; otherwise the value stored in the local
    // table counts. Scale and offset are fetched because the entry demands them, and are then
    // dropped.
    if (gProcs.amplifierDac && gProcs.amplifierDac(da, holding, scale, offset))
        return holding;
    return gDac[da].holding;
}

// Same order of sources as DacHolding(), but the neutral answer outside the table is 1, since this
// value is a factor.
double DacStimScale(int da)
{
    if (da < 0 || da >= kDacTable)
        return 1;
    double holding = 0, scale = 1, offset = 0;
    if (gProcs.amplifierDac && gProcs.amplifierDac(da, holding, scale, offset))
        return scale;
    return gDac[da].stimScale;
}
int MaxDigitalBit() { return gProcs.maxDigitalBit ? gProcs.maxDigitalBit() : 15; }
bool StimRangeFlag() { return gProcs.stimRangeFlag && gProcs.stimRangeFlag(); }
bool IsProbeCurrentInput(TreeNode ch) { return gProcs.isProbeCurrentInput && gProcs.isProbeCurrentInput(ch); }

bool WriteModeSwitch(bool toVC, uint16_t* words, int value, int split, int count, char* message, int bound)
{
    return gProcs.writeModeSwitch ? gProcs.writeModeSwitch(toVC, words, value, split, count, message, bound)
                                  : true;
}

bool ProbeHolding(TreeNode seq, TreeNode ch, double& holding)
{
    return gProcs.probeHolding && gProcs.probeHolding(seq, ch, holding);
}
bool TakeProbeHolding(TreeNode seq, TreeNode ch)
{
    return gProcs.takeProbeHolding && gProcs.takeProbeHolding(seq, ch);
}

// The count is zeroed before the call and clamped to 0..preCapacity after it, so a caller can
// index pre with it whatever the installed function reports. A negative capacity ends up as 0.
void ChirpWave(TreeNode seq, TreeNode ch, TreeNode seg, int n, double duration, int count, float* samples,
               float* pre, int preCapacity, int& preCount)
{
    preCount = 0;
    if (gProcs.chirpWave)
        gProcs.chirpWave(seq, ch, seg, n, duration, count, samples, pre, preCapacity, preCount);
    else
        LeastChirpWave(seq, ch, seg, n, duration, count, samples, pre, preCapacity, preCount);
    preCount = std::max(0, std::min(preCount, preCapacity));
}

double PhotoConvertOutput(double level)
{
    return gProcs.photoConvertOutput ? gProcs.photoConvertOutput(level) : level;
}
double PhotoRestingValue() { return gProcs.photoRestingValue ? gProcs.photoRestingValue() : 0.0; }
// An unset check passes and leaves the message buffer unwritten. The other checks below follow the
// same rule, while unset yes/no queries such as IsStimDac() answer false.
bool CheckPhotoChannel(TreeNode ch, char* message, int bound)
{
    return !gProcs.checkPhotoChannel || gProcs.checkPhotoChannel(ch, message, bound);
}
bool CheckTraceChannel(TreeNode seq, TreeNode ch, bool fix, char* message, int bound)
{
    return !gProcs.checkTraceChannel || gProcs.checkTraceChannel(seq, ch, fix, message, bound);
}
bool CheckLockInLink(TreeNode seq, TreeNode ch, bool fix)
{
    return !gProcs.checkLockInLink || gProcs.checkLockInLink(seq, ch, fix);
}
bool CheckChirpLink(TreeNode seq, TreeNode ch, bool fix, char* message, int bound)
{
    return !gProcs.checkChirpLink || gProcs.checkChirpLink(seq, ch, fix, message, bound);
}
void SetupChirpChannel(TreeNode seq, TreeNode ch)
{
    if (gProcs.setupChirpChannel)
        gProcs.setupChirpChannel(seq, ch);
}
bool CheckChirpSequence(TreeNode ch, bool fix)
{
    return !gProcs.checkChirpSequence || gProcs.checkChirpSequence(ch, fix);
}
bool CheckSinePoints(TreeNode ch, bool fix) { return !gProcs.checkSinePoints || gProcs.checkSinePoints(ch, fix); }

bool Evaluate(const char* text, double ampl, double& result, char* message, int bound, int& errorPosition)
{
    return gProcs.evaluate ? gProcs.evaluate(text, ampl, result, message, bound, errorPosition)
                           : LeastEvaluate(text, ampl, result, message, bound, errorPosition);
}

bool GapFreeApplies() { return gProcs.gapFreeApplies && gProcs.gapFreeApplies(); }
bool GapFreeCheck(TreeNode seq, char* message, int bound)
{
    return !gProcs.gapFreeCheck || gProcs.gapFreeCheck(seq, message, bound);
}

int ProgramKind() { return gProcs.programKind ? gProcs.programKind() : PState::ProgramKind(); }
int AmplKind() { return gProcs.amplKind ? gProcs.amplKind() : PState::AmplKind(); }

void WriteError(const char* text)
{
    if (gProcs.writeError)
        gProcs.writeError(text);
    else
        ServiceHooks::Get().writeError(text);
}

void WriteLine(const char* text)
{
    if (gProcs.writeLine)
        gProcs.writeLine(text);
    else
        ServiceHooks::Get().writeLine(text);
}

int Choice(const char* text, const char* l1, const char* l2, const char* l3, int def)
{
    if (gProcs.choice)
        return gProcs.choice(text, l1, l2, l3, def);
    return Alert::Choice(text, 0, l1, 0, l2, 0, l3, 0, def);
}

void Ok(const char* text)
{
    if (gProcs.ok)
        gProcs.ok(text);
    else
        Alert::Ok(text);
}

void IoError(const char* text)
{
    if (gProcs.ioError)
        gProcs.ioError(text);
    else
        Alert::IoError(text);
}

void Beep()
{
    // A beep is dropped silently when neither an entry nor an alert service exists.
    if (gProcs.beep)
        gProcs.beep();
    else if (Alert::Instance())
        Alert::Beep();
}

// ---- channel parameters of sine, square and chirp segments ----

double SineAmplitude(TreeNode ch) { return Source(chanRec(ch)->sineAmpl, chanRec(ch)->sineSource); }

// With kind 1 a single cycle fills the segment, so the period follows its duration; otherwise the
// stored cycle counts.
double SinePeriod(TreeNode ch, double duration)
{
    return chanRec(ch)->sineKind == 1 ? duration : chanRec(ch)->sineCycle;
}

// When both kinds are 2, the square wave takes its period and amplitudes from the sine settings.
// The next three functions depend on this test together.
static bool BothLockIn(const ChannelRec* c) { return c->sineKind == 2 && c->squareKind == 2; }

// In the shared case sineKind is 2, so SinePeriod() returns the sine cycle and the duration plays
// no part.
double SquarePeriod(TreeNode ch, double duration)
{
    const ChannelRec* c = chanRec(ch);
    if (BothLockIn(c))
        return SinePeriod(ch, duration);
    return c->squareKind == 1 ? duration : c->squareCycle;
}

double SquarePosAmplitude(TreeNode ch)
{
    const ChannelRec* c = chanRec(ch);
    return BothLockIn(c) ? SineAmplitude(ch) : Source(c->squarePosAmpl, c->squarePosSource);
}

// The result is a signed offset from the base level, to be added and not subtracted. A separate
// negative amplitude counts only if the kind is not 2 and the duration factor is at least 0.001;
// otherwise the negated positive amplitude is used, read with the negative side's source.
double SquareNegAmplitude(TreeNode ch)
{
    const ChannelRec* c = chanRec(ch);
    if (BothLockIn(c))
        return -SineAmplitude(ch);
    if (c->squareKind != 2 && c->squareDurFactor >= 0.001)
        return Source(c->squareNegAmpl, c->squareNegSource);
    return -Source(c->squarePosAmpl, c->squareNegSource);
}

// The share of a period spent at the first level. A factor below 0.001 counts as not set and gives
// 0.5, while 0.25 is used as it is. The condition matches the one in SquareNegAmplitude(), and the
// two have to change together.
double SquareDutyFraction(TreeNode ch)
{
    const ChannelRec* c = chanRec(ch);
    return c->squareKind != 2 && c->squareDurFactor >= 0.001 ? c->squareDurFactor : 0.5;
}

double ChirpAmplitude(TreeNode ch) { return Source(chanRec(ch)->chirpAmpl, chanRec(ch)->chirpSource); }

} // namespace StimLinks
