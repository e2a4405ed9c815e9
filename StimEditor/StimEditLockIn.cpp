// The stimulus editor's rules for the analyses that a channel's stimulus feeds: lock-in cycles
// and the sample interval that follows them, chirps, photometry light sources and their cycles,
// and the virtual traces these analyses offer as inputs. The program settings switch each
// analysis on; the kind lists and the other channels follow them.
#include "StimEditor/StimEdit.h"

#include "StimEditor/ChannelList.h"
#include "interfaces/HwInfo.h"
#include "StimEditor/SeqRules.h"
#include "StimEditor/StimEditForm.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "base/LegacyText.h"
#include "base/ScalarMath.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Stim;
using namespace Stim::ChannelFlag;

namespace {

// The virtual input list is made of blocks that are found by the text of their first entry. Rows
// inside a block are reached by adding an offset, so its entries have to stay consecutive and in
// the order of their codes.
const char* const kLockInFirst = "LockIn_CM";
const char* const kChirpFirst = "Chirp_Avg";
const char* const kPhotoFirst = "Photo_W1";

// The match is exact and case-sensitive. The functions that enable the inputs read a negative row
// as a missing block and return early.
int rowOf(const ListBox* list, const char* text)
{
    return list->findText(QLatin1String(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Blocks the box's signals while the value is set, so that showing a value does not run the change
// handlers as if the user had typed it.
void setBox(DragBox* box, double value)
{
    const QSignalBlocker block(box);
    box->setValue(value);
}

// Writes a text into a fixed field of a record. The size counts the closing zero, so at most size
// - 1 bytes of text are kept.
void setUnitText(char* field, int size, const QString& text)
{
    QByteArray bytes = StringToLegacyText(text);
    int keep = size - 1;
    if (bytes.size() > keep) {
        // The test looks at the first byte that would be dropped. If it continues a character, the
        // cut moves back to where that character starts. With size 4 and the bytes 61 62 C2 B5,
        // keep starts at 3, B5 is a continuation byte, keep becomes 2, and "ab" remains instead of
        // half a character.
        while (keep > 0 && (uint8_t(bytes[keep]) & 0xC0) == 0x80)
            --keep;
        bytes.truncate(keep);
    }
    // Clearing the whole field first supplies the closing zero and leaves no bytes of a longer
    // earlier text behind the new one.
    std::memset(field, 0, size_t(size));
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

// A missing pool or action reads as list index 0, so callers need no null check of their own.
int listIndexOf(ActionPool* ap, const char* key)
{
    const ActionPtr a = ap ? ap->actionOf(key) : ActionPtr();
    return a ? a->listIndex() : 0;
}

// Gives the SeqRules functions a way to report: their error lines go to the program's error
// output.
SeqRules::Hooks errorHooks()
{
    SeqRules::Hooks h;
    h.error = [](const QString& line) { CoreProgram::error(line); };
    return h;
}

}  // namespace

// Channel numbers count from 1. A link of 0, a number beyond the last channel or a missing
// sequence gives null, so stored links can be passed in unchecked as long as the result is tested.
TreeNode StimEdit::channelAt(int index) const
{
    return curSeq && index >= 1 && index <= Tree::childCount(curSeq) ? Tree::childNode(curSeq, index) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lock-in cycles

double StimEdit::lockInCycle() const
{
    const ChannelRec* c = chan();
    if (!c)
        return 0;
    // When sine and square are both lock-in (kind 2), they share one cycle, the sine's. The square
    // page therefore uses squareCycle just while the sine is not lock-in as well.
    const bool bothLockIn = c->sineKind == 2 && c->squareKind == 2;
    return waveKind == 1 && !bothLockIn ? c->squareCycle : c->sineCycle;
}

// Counts the lock-in cycles of the current channel for the page chosen by waveKind. Without a
// channel, a lock-in kind or a positive cycle the count is 0.
int StimEdit::lockInCycleCount() const
{
    const ChannelRec* c = chan();
    if (!c || !ui->channelView->currentIndex().isValid())
        return 0;
    if ((waveKind == 1 ? c->squareKind : c->sineKind) != 2)
        return 0;
    const double cycle = lockInCycle();
    // Written as a negated comparison so that a NaN cycle is turned away along with zero and
    // negative ones, before it is used as a divisor.
    if (!(cycle > 0))
        return 0;
    int total = 0;
    for (int i = 1; i <= Tree::childCount(curChan); ++i) {
        const SegmentRec* g = segRec(Tree::childNode(curChan, i));
        // Rounding is done per segment, not on the sum: with a cycle of 0.01, two segments of
        // 0.014 give 1 + 1 = 2 cycles, although together they last 2.8. Segments of other classes,
        // such as chirps, add nothing.
        if (g->segClass == Constant || g->segClass == Ramp || g->segClass == SineWave || g->segClass == SquareWave)
            total += int(RoundHalfAway(g->duration / cycle));
    }
    return total;
}

// Lengthens sine and square segments that are shorter than one lock-in cycle to exactly one cycle.
// It changes the records directly, so the caller has to recheck the durations afterwards, as
// updateCycleSettings does.
void StimEdit::fitSegmentsToCycle()
{
    const double cycle = lockInCycle();
    if (!curChan || !(cycle > 0))
        return;
    bool changed = false;
    for (int i = 1; i <= Tree::childCount(curChan); ++i) {
        TreeNode node = Tree::childNode(curChan, i);
        SegmentRec* g = segRec(node);
        // A duration of zero or less is left as it is; just a positive one below the cycle is
        // raised. With a cycle of 0.02, a segment of 0.005 becomes 0.02, while 0 and 0.03 stay.
        if ((g->segClass != SineWave && g->segClass != SquareWave) || !(g->duration > 0) || g->duration >= cycle)
            continue;
        g->duration = cycle;
        changed = true;
        // The duration box shows the selected segment, so it is refreshed when that one is
        // changed.
        if (node == curSeg)
            setBox(ui->segDuration, cycle);
    }
    // One message after the loop covers however many segments were lengthened.
    if (changed)
        if (Alert* a = Alert::Instance())
            a->ok(QStringLiteral("Increased segment length to cycle length!"));
}

// Keeps the number of skipped cycles between 0 and total - 1, so that at least one cycle is left
// to analyse when there are any.
void StimEdit::clampLockInSkip()
{
    ChannelRec* c = chan();
    if (!c)
        return;
    DragBox* totalBox = waveKind == 1 ? ui->sqLockInTotCycles : ui->lockInTotCycles;
    DragBox* skipBox = waveKind == 1 ? ui->sqLockInSkipCycles : ui->lockInSkipCycles;
    // The total is read from the box, not counted again. The box must therefore be filled before
    // this call, which is the order in updateCycleSettings.
    const int total = int(totalBox->value());
    int skip = c->lockInSkip;
    if (skip >= total)
        skip = total - 1;
    // This second limit has to follow the first: with a total of 0, a skip of 3 becomes -1 above
    // and 0 here.
    if (skip < 0)
        skip = 0;
    // Loading the panels shows the limit without changing the record.
    if (!filling)
        c->lockInSkip = skip;
    if (int(skipBox->value()) != skip)
        setBox(skipBox, skip);
}

// Brings the cycle boxes of the page chosen by waveKind in line with the record. With adapt set,
// it also derives the sample interval from the wanted points per cycle. It returns false if the
// user keeps the old interval or the checks that follow a new one fail; with nothing to adapt it
// returns true.
bool StimEdit::updateCycleSettings(bool adapt)
{
    ChannelRec* c = chan();
    SequenceRec* s = seq();
    if (!c || !s)
        return true;
    const bool square = waveKind == 1;
    DragBox* freq = square ? ui->squareActualFreq : ui->actualFreq;
    DragBox* points = square ? ui->squarePointsCycle : ui->pointsCycle;
    DragBox* average = square ? ui->sqLockInAvgCycles : ui->lockInAvgCycles;
    DragBox* total = square ? ui->sqLockInTotCycles : ui->lockInTotCycles;
    const double cycle = lockInCycle();
    // The lambda reads the sample interval when it is called, so a call after the adaption shows
    // the points that really result. The cycle was fixed before it.
    const auto showTiming = [&] {
        setBox(freq, cycle > 0 ? 1.0 / cycle : 0);
        setBox(points, cycle > 0 && s->sampleInterval > 0 ? RoundHalfAway(cycle / s->sampleInterval) : 0);
    };
    const bool lockIn = (square ? c->squareKind : c->sineKind) == 2;
    if (!lockIn) {
        showTiming();
        return true;
    }
    bool result = true;
    // The wanted points are taken from the box here because showTiming overwrites that box at the
    // end.
    const double wanted = std::round(points->value());
    // No points per cycle give no interval: the interval stays as it is.
    if (adapt && checking && cycle > 0 && wanted >= 1) {
        // Short segments are stretched before the interval changes, so the duration check further
        // down already sees the new lengths.
        fitSegmentsToCycle();
        // A cycle of 0.01 with 100 wanted points gives an interval of 0.0001.
        const double interval = cycle / wanted;
        TreeNode timing = SeqRules::TimingChannel(curChan);
        // Counts the analog output channels that take their timing from the same channel as the
        // current one. The current channel is counted too if it is an analog output, which is why
        // the question below starts at two.
        int sharing = 0;
        for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
            TreeNode node = Tree::childNode(curSeq, k);
            if (chanRec(node)->daMode == AnalogOutput && SeqRules::TimingChannel(node) == timing)
                ++sharing;
        }
        bool modify = true;
        // The intervals are compared as whole millionths, so rounding noise raises no question:
        // 0.0001 and 0.0001000004 both give 100. A change from 0.000125 to 0.0001 gives 125
        // against 100 and is put to the user.
        if (sharing >= 2 && std::llround(interval * 1e6) != std::llround(s->sampleInterval * 1e6)) {
            const QString text =
                QStringLiteral("The change requires that the sample interval should be adapted. But there are %1 "
                               "LockIn stimuli and the modified sample interval may conflict with them. ")
                    .arg(sharing) +
                QStringLiteral("\n\n Do you want to keep the previous sample interval or modify it?");
            Alert* a = Alert::Instance();
            // Without an Alert instance, or with an answer other than the first button, the
            // previous interval is kept.
            modify = a && a->choice(text, QStringLiteral("Modify"), QStringLiteral("Keep"), QString(), 2) == 1;
        }
        if (!modify) {
            result = false;
        } else {
            s->sampleInterval = interval;
            {
                // The work lock is held just for this check of the sequence and is released before
                // the boxes and durations are dealt with.
                QMutexLocker lock(&m_workLock);
                SeqCheck::CheckSampleInterval(curSeq);
            }
            // The box is filled from the record and not from the computed interval, so it shows
            // what the record holds after the check.
            setBox(ui->StimEdit_stSampleInt, s->sampleInterval);
            const bool durations = checkDurations(false);
            if (durations && StimLinks::CheckSinePoints(curChan, false)) {
                showSampleCount();
            } else {
                // Clearing the checking flag also stops further adaption: the condition above
                // requires it, and checkAndAdaptNow tests it after the call.
                checking = false;
                updateCheckingIndicator();
                result = false;
            }
            setBox(ui->StimEdit_stSampleInt, s->sampleInterval);
        }
    }
    showTiming();
    // The order matters from here on. The cycles are counted with the final durations, the total
    // box takes the count, and clampLockInSkip reads its limit from that box.
    const int cycles = lockInCycleCount();
    setBox(total, cycles);
    clampLockInSkip();
    // The average lies between 1 and the number of cycles. With 4 cycles, 10 becomes 4; with no
    // cycles the outer limit still gives 1.
    const int limited = std::max(1, std::min(c->lockInAverage, cycles));
    if (limited != c->lockInAverage || int(average->value()) != limited) {
        // As with the skipped cycles, loading the panels shows the limited value but leaves the
        // record alone.
        if (!filling)
            c->lockInAverage = limited;
        setBox(average, limited);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Chirps

int StimEdit::chirpSegmentPoints() const
{
    // Returns the length in samples of the first chirp segment in the current channel; later ones
    // are not looked at. A duration of 2 at an interval of 0.001 gives 2000. The result is -1 when
    // there is no such segment or no usable interval, which showWavePages displays as 0.
    const SequenceRec* s = seq();
    if (!s || !curChan || !(s->sampleInterval > 0))
        return -1;
    for (int i = 1; i <= Tree::childCount(curChan); ++i) {
        const SegmentRec* g = segRec(Tree::childNode(curChan, i));
        if (g->segClass == Stim::Chirp)
            return int(RoundHalfAway(g->duration / s->sampleInterval));
    }
    return -1;
}

// Checks the chirp stimulus and then the whole sequence, and stores the outcome in the checking
// flag. With adapt set, the request to adapt the stimulus is passed on to the chirp check.
bool StimEdit::checkChirpSequence(bool adapt)
{
    if (!curSeq || !curChan)
        return false;
    bool ok = false;
    {
        QMutexLocker lock(&m_workLock);
        ok = StimLinks::CheckChirpSequence(curChan, adapt);
    }
    // The general check is skipped when the chirp check has already failed. It runs after the
    // block above has released the work lock.
    ok = ok && checkSequence();
    checking = ok;
    updateCheckingIndicator();
    return ok;
}

// Tries the stimulus as it stands first and asks before a second attempt that may adapt it. If the
// user declines, the result stays false. With checking switched off it does nothing and reports
// success.
bool StimEdit::adaptChirp()
{
    if (!checking || !curSeq || !curChan)
        return true;
    bool ok = checkChirpSequence(false);
    if (!ok) {
        Alert* a = Alert::Instance();
        if (a && a->yesNo(QStringLiteral("Adapt the stimulus to the requirements?"), true))
            ok = checkChirpSequence(true);
    }
    // A chirp trace whose stimulus channel stopped chirping has nothing left to record.
    for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
        ChannelRec* r = chanRec(Tree::childNode(curSeq, k));
        // Codes 21 to 28 are the eight chirp entries of the virtual input list; enableChirpInputs
        // and virtualInputRow use the same range.
        if (r->adMode != VirtualTrace || r->adChannel < 21 || r->adChannel > 28)
            continue;
        TreeNode source = channelAt(r->linkedChannel);
        if (source && (chanRec(source)->flags & ChannelFlag::Chirp))
            continue;
        // A trace whose link leads to no channel ends up here as well, since channelAt then gives
        // null. Mode, code and compression flags are reset together so that no part of the old
        // setting outlives the trace.
        r->adMode = AdOff;
        r->adChannel = 0;
        r->compressFlags = 0;
    }
    showWavePages();
    fillPanels();
    return ok;
}

void StimEdit::checkAndAdapt(bool report)
{
    if (!workTree || !curSeq)
        return;
    // The real work is handed over as a callable and runs within writeBackRepairs. The lambda
    // holds its own copy of report, so it does not depend on this call's parameter.
    writeBackRepairs([this, report] { checkAndAdaptNow(report); });
}

// Works in a fixed order: lock-in cycles first, since they may change the sample interval and
// durations, then the chirp, whose length in points depends on that interval, and last the checks
// of the whole sequence. A failed step ends the run early.
void StimEdit::checkAndAdaptNow(bool report)
{
    if (!workTree || !curSeq)
        return;
    if (const ChannelRec* c = chan()) {
        const int saved = waveKind;
        QList<int> pages;
        if (c->sineLockIn && c->squareLockIn)
            pages << 1 - saved << saved;
        else if (c->sineLockIn)
            pages << 0;
        else if (c->squareLockIn)
            pages << 1;
        for (int page : pages) {
            waveKind = page;
            // updateCycleSettings adapts nothing while checking is off, so the flag is raised
            // again before each page.
            checking = true;
            const bool ok = updateCycleSettings(true);
            // waveKind was borrowed to choose the page. It is restored before the result is
            // tested, so the early return below also leaves the user's page in place.
            waveKind = saved;
            if (!ok || !checking) {
                checking = false;
                updateCheckingIndicator();
                fillPanels();
                return;
            }
        }
        bool chirp = c->chirpPresent;
        // The segments are searched just when the channel's own mark is not set; the first chirp
        // segment ends the loop.
        for (int i = 1; !chirp && i <= Tree::childCount(curChan); ++i)
            chirp = segRec(Tree::childNode(curChan, i))->segClass == Stim::Chirp;
        if (chirp) {
            // adaptChirp would return at once with success if checking were off.
            checking = true;
            if (!adaptChirp()) {
                updateCheckingIndicator();
                return;
            }
        }
    }
    // The durations are checked after the sequence has passed, and report is handed on to that
    // check.
    checking = checkSequence();
    if (checking)
        checkDurations(report);
    updateCheckingIndicator();
    fillPanels();
}

// ---------------------------------------------------------------------------------------------
// Availability of the lock-in, chirp and photometry kinds

void StimEdit::updateLockInAvailability(TreeNode channel)
{
    // Passing no channel brings the whole sequence in line, otherwise just the given channel.
    // Stimuli are handled in a first pass and the virtual traces in a second, because a trace is
    // judged by the lock-in marks that the first pass may clear.
    if (!curSeq)
        return;
    const bool lockInOn = Settings::values().lockInOn;
    QList<TreeNode> channels;
    for (int k = 1; k <= Tree::childCount(curSeq); ++k)
        if (!channel || Tree::childNode(curSeq, k) == channel)
            channels << Tree::childNode(curSeq, k);
    for (TreeNode node : channels) {
        ChannelRec* r = chanRec(node);
        const bool allowed = lockInOn && r->daMode == AnalogOutput;
        if (node == curChan) {
            // For the current channel the lists on screen are corrected along with the record. A
            // kind that is no longer allowed falls back to 0.
            ui->sineKind->setItemEnabledByText(allowed, QStringLiteral("LockIn Sine Wave"));
            ui->squareKind->setItemEnabledByText(allowed, QStringLiteral("LockIn Square Wave"));
            if (!allowed && ui->sineKind->currentIndex() == 2)
                ui->sineKind->setCurrentIndex(0);
            if (!allowed && ui->squareKind->currentIndex() == 2)
                ui->squareKind->setCurrentIndex(0);
            // The panel may be filling: the record follows the list in any case.
            if (!allowed && r->sineKind == 2) {
                r->sineKind = 0;
                r->sineLockIn = false;
            }
            if (!allowed && r->squareKind == 2) {
                r->squareKind = 0;
                r->squareLockIn = false;
            }
        } else if (!allowed && (r->flags & LockIn)) {
            r->flags &= uint16_t(~LockIn);
            if (r->sineKind == 2) {
                r->sineKind = 0;
                r->sineLockIn = false;
            } else if (r->squareKind == 2) {
                r->squareKind = 0;
                r->squareLockIn = false;
            }
        }
    }
    // This pass must not be merged with the first: a trace may link to a channel that comes later
    // in the sequence, whose marks would not be settled yet.
    for (TreeNode node : channels) {
        ChannelRec* r = chanRec(node);
        if (node == curChan) {
            enableLockInInputs();
            continue;
        }
        // Just lock-in traces are looked at: codes 1 to 14 of a virtual trace that is not used for
        // photometry.
        if (r->adMode != VirtualTrace || r->adChannel < 1 || r->adChannel > 14 || r->photoTrace != 0)
            continue;
        // A channel with a broken link is left as it is; the others are still brought in line.
        TreeNode l = channelAt(r->linkedChannel);
        // The way to the stimulus takes two links: from the trace to the recorded input, and from
        // that input to the channel that drives it.
        TreeNode k = l ? channelAt(chanRec(l)->linkedChannel) : nullptr;
        if (!l || !k)
            continue;
        const ChannelRec* c = chan();
        const bool monitor = c && c->amplMode == 2 ? HwInfo::isVoltageInput(chanRec(l)) : HwInfo::isCurrentInput(chanRec(l));
        const bool fed = chanRec(k)->sineLockIn || chanRec(k)->squareLockIn;
        // The channel stays a virtual trace and loses just its code, so it becomes an empty one.
        if (!(lockInOn && monitor && fed))
            r->adChannel = 0;
    }
    redrawStimulus();
}

// Follows the same two passes as updateLockInAvailability: first the chirp kinds of the stimuli,
// then the traces that depend on them.
void StimEdit::updateChirpAvailability(TreeNode channel)
{
    if (!curSeq)
        return;
    const bool chirpOn = Settings::values().chirpOn;
    QList<TreeNode> channels;
    for (int k = 1; k <= Tree::childCount(curSeq); ++k)
        if (!channel || Tree::childNode(curSeq, k) == channel)
            channels << Tree::childNode(curSeq, k);
    for (TreeNode node : channels) {
        ChannelRec* r = chanRec(node);
        const bool allowed = chirpOn && r->daMode == AnalogOutput;
        if (node == curChan) {
            ui->chirpKind->setItemEnabledByText(allowed, QStringLiteral("Spectroscopy Chirp"));
            if (!allowed && ui->chirpKind->currentIndex() == 2)
                ui->chirpKind->setCurrentIndex(0);
            // The record is tested separately from the list, so it is corrected even if the list's
            // change did not reach it.
            if (!allowed && r->chirpKind == 2) {
                r->chirpKind = 0;
                r->chirpPresent = false;
            }
        } else if (!allowed && (r->flags & ChannelFlag::Chirp)) {
            r->flags &= uint16_t(~ChannelFlag::Chirp);
            if (r->chirpKind == 2) {
                r->chirpKind = 0;
                r->chirpPresent = false;
            }
        }
    }
    for (TreeNode node : channels) {
        ChannelRec* r = chanRec(node);
        if (node == curChan) {
            enableChirpInputs();
            continue;
        }
        if (r->adMode != VirtualTrace || r->adChannel < 21 || r->adChannel > 28 || r->photoTrace != 0)
            continue;
        TreeNode l = channelAt(r->linkedChannel);
        if (!l)
            continue;
        // A chirp trace links straight to its stimulus channel, so one step is enough here where a
        // lock-in trace needs two.
        if (!chanRec(l)->chirpPresent)
            r->adChannel = 0;
    }
    redrawStimulus();
}

// Decides which outputs drive a light source, sets or clears their Wavelength flag, and fits the
// current channel's units, ranges and labels to the result. With photoKind 0 no channel qualifies,
// so the same code also takes the marking away.
void StimEdit::updateWavelengthChannels(TreeNode channel)
{
    if (!curSeq)
        return;
    const int kind = Settings::values().photoKind;
    const int filterDac = listIndexOf(program(), "Photometry_DacFilter");
    for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
        TreeNode node = Tree::childNode(curSeq, k);
        if (channel && node != channel)
            continue;
        ChannelRec* r = chanRec(node);
        // Which output qualifies depends on the light source: kinds 2 and 3 are set by position
        // through a digital word, kinds 1 and 4 by wavelength through the analog output chosen as
        // filter DAC.
        const bool position = r->daMode == DigitalWordOut && (kind == 2 || kind == 3);
        const bool wavelength = r->daMode == AnalogOutput && r->daChannel == filterDac && (kind == 1 || kind == 4);
        const bool qualifies = position || wavelength;
        if (qualifies) {
            r->flags |= Wavelength;
            setUnitText(r->daUnit, int(sizeof r->daUnit), wavelength ? QStringLiteral("nm") : QString());
            // Light source channels get their own timing unless they carry the StimScale flag; the
            // check box further down follows the same rule.
            if (!(r->flags & StimScale))
                r->separateTiming = true;
        } else {
            r->flags &= uint16_t(~Wavelength);
        }
        // The records of the other channels are finished at this point. What follows touches the
        // controls, which belong to the current channel.
        if (node != curChan)
            continue;
        {
            const QSignalBlocker block(ui->chWavelength);
            ui->chWavelength->setChecked(qualifies);
        }
        enableDacUnit();
        ui->StimEdit_IncrHelp->setEnabled(!qualifies);
        if (qualifies) {
            // The unit is read back from the record, so the controls show what fitted into its
            // fixed field.
            const QString unit = LegacyCharsToString(r->daUnit);
            {
                const QSignalBlocker block(ui->chDacUnit);
                ui->chDacUnit->setText(unit);
            }
            ui->segVoltage->setSuffix(unit);
            ui->StimEdit_Holding->setSuffix(unit);
            ui->segScanrate->setSuffix(QStringLiteral("nm/s"));
            for (DragBox* b : {ui->segVoltage, ui->StimEdit_Holding, ui->segScanrate})
                b->setStepSize(1);
            // Positions run from 0 to 15, wavelengths from 200 to 1000. The same limits serve the
            // boxes and the segment records below.
            const double lo = position ? 0 : 200, hi = position ? 15 : 1000;
            ui->segVoltageH->setText(position ? QStringLiteral("Position") : QStringLiteral("Wavelength"));
            {
                // A narrower range can change a box's value by itself; the blockers keep that from
                // reaching the handlers as an edit.
                const QSignalBlocker b1(ui->segVoltage), b2(ui->StimEdit_Holding);
                ui->segVoltage->setRange(lo, hi);
                ui->StimEdit_Holding->setRange(lo, hi);
            }
            setBox(ui->StimEdit_Holding, StimLinks::PhotoRestingValue());
            // A light source steps through fixed settings: no increments from sweep to sweep.
            for (int i = 1; i <= Tree::childCount(node); ++i) {
                SegmentRec* g = segRec(Tree::childNode(node, i));
                // A factor of 1 with an increment of 0 leaves level and duration unchanged from
                // sweep to sweep.
                g->voltIncFactor = 1;
                g->voltInc = 0;
                g->durIncFactor = 1;
                g->durInc = 0;
                // Values from an earlier voltage stimulus are pulled into range: for a wavelength,
                // 0 becomes 200 and 1200 becomes 1000.
                g->voltage = std::clamp(g->voltage, lo, hi);
            }
            // The box is refreshed after the loop, when the selected segment already holds its
            // limited value.
            if (const SegmentRec* g = sgm())
                setBox(ui->segVoltage, g->voltage);
            if (!(r->flags & StimScale)) {
                const QSignalBlocker block(ui->StimEdit_chSeparateTime);
                ui->StimEdit_chSeparateTime->setChecked(true);
                ui->StimEdit_chSeparateTime->setEnabled(false);
            }
        } else {
            // Suffixes and labels go back to voltage just where the light source texts are still
            // showing, so a unit of the user's own stays.
            if (ui->segVoltage->suffix() == QLatin1String("nm"))
                ui->segVoltage->setSuffix(QStringLiteral("V"));
            if (ui->StimEdit_Holding->suffix() == QLatin1String("nm"))
                ui->StimEdit_Holding->setSuffix(QStringLiteral("V"));
            if (ui->segScanrate->suffix() == QLatin1String("nm/s"))
                ui->segScanrate->setSuffix(QStringLiteral("V/s"));
            if (ui->chDacUnit->text() == QLatin1String("nm")) {
                setUnitText(r->daUnit, int(sizeof r->daUnit), QStringLiteral("V"));
                const QSignalBlocker block(ui->chDacUnit);
                ui->chDacUnit->setText(QStringLiteral("V"));
            }
            if (ui->segVoltageH->text() == QLatin1String("Wavelength") ||
                ui->segVoltageH->text() == QLatin1String("Position"))
                ui->segVoltageH->setText(QStringLiteral("Voltage"));
            if (!reviewMode) {
                // The first channel cannot be given separate timing, so its check box stays
                // disabled.
                ui->StimEdit_chSeparateTime->setEnabled(Tree::nodeIndex(node) != 1);
                enableTimingControls();
            }
        }
    }
    // Comes after the loop because the photometry inputs are enabled by the Wavelength flags set
    // there.
    enablePhotoInputs(false, false);
    redrawStimulus();
    updateTabButtons();
}

// ---------------------------------------------------------------------------------------------
// Virtual inputs

int StimEdit::virtualInputRow(TreeNode channel) const
{
    // Finds the list row that belongs to a channel's record; virtInputChanged uses it to go back
    // after a refused choice. Row 0 is the answer for no channel and for codes whose analysis is
    // switched off.
    if (!channel)
        return 0;
    const ChannelRec* r = chanRec(channel);
    const Settings::Values& v = Settings::values();
    const int k = r->adChannel;
    // Codes count from 1 within the lock-in block and from 21 within the chirp block, hence the
    // different offsets: code 3 is the third lock-in row, code 23 the third chirp row.
    if (v.lockInOn && k > 0 && k < 15 && r->photoTrace == 0)
        return rowOf(ui->virtInputs, kLockInFirst) + k - 1;
    if (v.chirpOn && k > 20 && k < 29)
        return rowOf(ui->virtInputs, kChirpFirst) + k - 21;
    if (v.photoKind == 0)
        return 0;
    const int photo = rowOf(ui->virtInputs, kPhotoFirst);
    if (k == listIndexOf(program(), "Photometry_Adc1Signal"))
        return r->photoTrace >= 1 && r->photoTrace <= 3 ? photo + r->photoTrace - 1 : 0;
    // Photometry traces 1 to 3 need the photometry input as their channel, while 4 and 5 have
    // channel 0. From here on just those two are left: trace 4 gives the block's first row + 3.
    if (k != 0)
        return 0;
    return r->photoTrace == 4 || r->photoTrace == 5 ? photo + r->photoTrace - 1 : 0;
}

// Opens the lock-in entries when the current channel links to a suitable monitor input and that
// input links to a channel with a lock-in stimulus. Some entries also depend on the lock-in mode.
void StimEdit::enableLockInInputs()
{
    const ChannelRec* c = chan();
    const int first = rowOf(ui->virtInputs, kLockInFirst);
    if (!c || first < 0)
        return;
    TreeNode l = channelAt(c->linkedChannel);
    TreeNode k = l ? channelAt(chanRec(l)->linkedChannel) : nullptr;
    const bool monitor = l && (c->amplMode == 2 ? HwInfo::isVoltageInput(chanRec(l)) : HwInfo::isCurrentInput(chanRec(l)));
    const bool allowed =
        Settings::values().lockInOn && monitor && k && (chanRec(k)->sineLockIn || chanRec(k)->squareLockIn);
    const int a = listIndexOf(program(), "LockIn_LockInMode");
    // Codes 1, 2, 3 and 6 need mode 1, 2 or 3, and codes 8 and 9 need mode 3. The other codes
    // follow the general condition alone. In mode 1, for example, code 6 is open and code 8 is
    // not.
    for (int code = 1; code <= 14; ++code) {
        bool on = allowed;
        if (code == 1 || code == 2 || code == 3 || code == 6)
            on = on && a >= 1 && a <= 3;
        else if (code == 8 || code == 9)
            on = on && a == 3;
        ui->virtInputs->setItemEnabled(on, first + code - 1);
    }
    // The selection is given up just when it lies inside this block and has been disabled; a chirp
    // or photometry choice is left alone.
    const int row = ui->virtInputs->currentIndex();
    if (c->adMode == VirtualTrace && row >= first && row < first + 14 && !ui->virtInputs->isItemEnabled(row))
        ui->virtInputs->setCurrentIndex(0);
}

// The chirp counterpart of enableLockInInputs, with a single link and one condition for the whole
// block of eight entries.
void StimEdit::enableChirpInputs()
{
    const ChannelRec* c = chan();
    const int first = rowOf(ui->virtInputs, kChirpFirst);
    if (!c || first < 0)
        return;
    TreeNode l = channelAt(c->linkedChannel);
    const bool allowed = Settings::values().chirpOn && l && chanRec(l)->chirpPresent;
    for (int i = 0; i < 8; ++i)
        ui->virtInputs->setItemEnabled(allowed, first + i);
    const int row = ui->virtInputs->currentIndex();
    if (c->adMode == VirtualTrace && row >= first && row < first + 8 && !ui->virtInputs->isItemEnabled(row))
        ui->virtInputs->setCurrentIndex(0);
}

// Opens the photometry entries that are still free. An entry taken by another channel is closed,
// since each photometry trace may be used once. The current channel's own entry stays open unless
// includeCurrent is set, and force replaces the test for a linked light source.
void StimEdit::enablePhotoInputs(bool force, bool includeCurrent)
{
    const int first = rowOf(ui->virtInputs, kPhotoFirst);
    if (first < 0)
        return;
    const ChannelRec* c = chan();
    TreeNode l = c ? channelAt(c->linkedChannel) : nullptr;
    const bool allowed = force || (l && (chanRec(l)->flags & Wavelength));
    QSet<int> used;
    SeqRules::Limits limits;
    limits.photometry = Settings::values().photoKind != 0;
    limits.photoAdc = listIndexOf(program(), "Photometry_Adc1Signal");
    for (int k = 1; curSeq && k <= Tree::childCount(curSeq); ++k) {
        TreeNode node = Tree::childNode(curSeq, k);
        ChannelRec* r = chanRec(node);
        if (r->photoTrace < 1 || r->photoTrace > 5)
            continue;
        QString message;
        // Channels that pass the check reserve their trace. One that fails is reported and
        // emptied, and its trace does not count as used.
        if (SeqRules::CheckPhotoChannel(curSeq, node, true, true, message, limits, errorHooks())) {
            if (node != curChan || includeCurrent)
                used << r->photoTrace;
            continue;
        }
        CoreProgram::error(message);
        if (node == curChan) {
            ui->virtInputs->setCurrentIndex(0);
        } else {
            // The light source it needs is gone: the channel keeps an empty virtual trace.
            r->adMode = VirtualTrace;
            r->adChannel = 0;
            resetInputProcessing(node);
            ui->channelView->viewport()->update();
        }
    }
    // If the current channel links to a light source and another channel uses trace 2, rows first,
    // first + 2, first + 3 and first + 4 are open and first + 1 is closed.
    for (int kind = 1; kind <= 5; ++kind)
        ui->virtInputs->setItemEnabled(allowed && !used.contains(kind), first + kind - 1);
}

void StimEdit::setupLockInInput(TreeNode channel)
{
    if (!curSeq || !channel)
        return;
    // The record is set up for whichever channel was passed; the controls below are refreshed just
    // for the current one.
    SeqRules::SetupLockInInput(curSeq, channel, waveKind);
    if (channel != curChan)
        return;
    const ChannelRec* r = chanRec(channel);
    // The controls are about to be filled from the record. Without the blockers, each change could
    // be taken for an edit while the other controls still show old values.
    const QSignalBlocker b1(ui->buildInstruction), b2(ui->leakStore), b3(ui->compressFactor), b4(ui->compressSkip),
        b5(ui->compressOffset), b6(ui->compressFilter), b7(ui->compressStoreMean), b8(ui->compressStoreReal),
        b9(ui->chAdcUnit);
    ui->buildInstruction->setText(LegacyCharsToString(r->buildInstruction));
    ui->leakStore->setCurrentIndex(0);
    ui->compressFactor->setValue(r->compressFactor);
    ui->compressFactor->setEnabled(false);
    ui->compressSkip->setValue(r->compressSkip);
    ui->compressOffset->setValue(r->compressOffset);
    // Three bits of the flags are shown here: 0x4 for the filter, 0x2 for storing the mean and 0x1
    // for storing real values. setInputControls writes the same bits.
    ui->compressFilter->setChecked(r->compressFlags & 0x4);
    ui->compressStoreMean->setChecked(r->compressFlags & 0x2);
    ui->compressStoreReal->setChecked(r->compressFlags & 0x1);
    ui->chAdcUnit->setText(LegacyCharsToString(r->adUnit));
    setBox(waveKind == 1 ? ui->sqLockInAvgCycles : ui->lockInAvgCycles, r->lockInAverage);
    ui->channelView->viewport()->update();
    updateTabButtons();
}

// ---------------------------------------------------------------------------------------------
// Photometry cycles

bool StimEdit::photoCycleLength(double& total, TreeNode dac)
{
    // The total is cleared before the first test, so a caller that gets false for want of a
    // sequence or channel finds 0 in it. Without a given channel the current one is measured.
    total = 0;
    TreeNode node = dac ? dac : curChan;
    if (!curSeq || !node)
        return false;
    SeqRules::Limits limits;
    limits.photometry = Settings::values().photoKind != 0;
    limits.photoDeadTime = 0;
    return SeqRules::PhotoCycleLength(curSeq, node, total, limits, errorHooks());
}

// Tells how many photometry cycles the channel runs. Without adaption this is the number in the
// box; with it, as many whole cycles as fit into the longest channel that sets the length.
int StimEdit::photoCycles()
{
    const ChannelRec* c = chan();
    double cycle = 0;
    if (!curSeq || !c || !photoCycleLength(cycle) || !(cycle > 0))
        return 0;
    if (!c->photoAdapt)
        return ui->photoMaxCycles->value();
    const Settings::Values& v = Settings::values();
    double longest = 0;
    for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
        TreeNode node = Tree::childNode(curSeq, k);
        const ChannelRec* r = chanRec(node);
        if (r->daMode == NoStimulus)
            continue;
        // Light sources and cameras that adapt themselves do not set the length.
        const bool camera = (r->flags & Camera) && (v.imagingKind != 0 || v.scrivane);
        if (r->photoAdapt && ((r->flags & Wavelength) || camera))
            continue;
        longest = std::max(longest, StimSweep::MaxChannelDuration(curSeq, node));
    }
    // The conversion drops the fraction, so an unfinished cycle is not counted: a longest channel
    // of 1.0 and a cycle of 0.4 give 2.5 and thus 2.
    return int(longest / cycle);
}

// Switches "Adapt to Maximal Length" off again when the sequence cannot support it. The tests run
// from simple to costly and stop at the first that fails; report decides whether the user is told
// why.
void StimEdit::checkPhotoAdapt(bool report)
{
    ChannelRec* c = chan();
    if (!c || !curSeq)
        return;
    if (c->photoAdapt) {
        int outputs = 0, lightSources = 0;
        for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
            const ChannelRec* r = chanRec(Tree::childNode(curSeq, k));
            if (r->daMode == NoStimulus)
                continue;
            ++outputs;
            lightSources += (r->flags & Wavelength) ? 1 : 0;
        }
        QString message;
        bool off = false;
        double cycle = 0;
        if (outputs < 2) {
            message = QStringLiteral("\"Adapt to Maximal Length\" requires more than one DA-channel.");
        } else if (lightSources == outputs && Tree::nodeIndex(curChan) == 1) {
            message = QStringLiteral("\"Adapt to Maximal Length\" is not allowed when all DA channels are for Photometry.");
        } else if (!photoCycleLength(cycle)) {
            // No message is composed here: photoCycleLength was given the error hooks for its own
            // reports.
            off = true;
        } else {
            // Starting from infinity means that, with no channel left to compare, the length test
            // cannot fail.
            double shortest = std::numeric_limits<double>::infinity();
            for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
                TreeNode node = Tree::childNode(curSeq, k);
                if (chanRec(node)->flags & (Wavelength | Camera))
                    continue;
                shortest = std::min(shortest, StimSweep::MinChannelDuration(curSeq, node));
            }
            // With a shortest channel of 0.5 and a cycle of 0.8, not even one cycle would fit, so
            // adaption is refused.
            if (shortest < cycle)
                message = QStringLiteral("\"Adapt to Maximal Length\" not allowed because sweep is shorter than one cycle.");
        }
        if (off || !message.isEmpty()) {
            if (report && !message.isEmpty())
                CoreProgram::error(message);
            // Record and check box are cleared together, with the box's signals blocked so that
            // its handler does not run for it.
            c->photoAdapt = false;
            const QSignalBlocker block(ui->photoAdapt);
            ui->photoAdapt->setChecked(false);
        }
    }
    // The number of cycles can be typed in when it is not derived from the sweep length; review
    // mode leaves the box enabled.
    ui->photoMaxCycles->setEnabled(reviewMode || !c->photoAdapt);
}

// Writes the repeated cycles out as real segments. The first photoSegments segments serve as the
// pattern: what follows them is deleted, then the pattern rows are gone through once for each
// further cycle.
bool StimEdit::expandPhotoSegments()
{
    const QModelIndex chanIndex = ui->channelView->currentIndex();
    if (!curChan || !chanIndex.isValid())
        return false;
    const int m = Tree::childCount(curChan);
    const int n = chan()->photoSegments;
    // The cycles are counted before the segments change, because deleting and inserting alters the
    // durations that photoCycles may measure.
    const int cycles = photoCycles();
    const auto select = [&](int row) {
        // The parent index is fetched anew for each selection, since model indexes should not be
        // kept across the insertions and deletions in these loops.
        ui->segmentView->setCurrentIndex(ui->segmentView->model()->index(row, 0, ui->channelView->currentIndex()));
    };
    // Deleting from the last row upwards keeps the numbers of the rows still to be deleted valid.
    for (int row = m - 1; row >= n; --row) {
        select(row);
        if (!delSegment())
            return false;
    }
    // The first cycle is already there, so counting starts at 1. With 2 pattern segments and 3
    // cycles, rows 1, 0, 1, 0 are selected in turn and four insertions are made. A failed
    // insertion ends the work at once and leaves the earlier ones in place.
    for (int repeat = 1; repeat < cycles; ++repeat)
        for (int row = n - 1; row >= 0; --row) {
            select(row);
            if (!insertSegment(3, n, false))
                return false;
        }
    select(0);
    recheck();
    return true;
}

// Tests the conditions for an expansion, runs it and then checks the photometry traces of the
// sequence. The message must be empty on entry, because text in it counts as a failure below.
bool StimEdit::expandPhotoChannel(QString& message)
{
    const ChannelRec* c = chan();
    if (!c || !curSeq)
        return false;
    if (c->photoSegments <= 0)
        message = QStringLiteral("Expand Photometry channel: number of segments is zero.");
    else if (photoCycles() == 0)
        message = QStringLiteral("Expand Photometry channel: too few cycles defined.");
    else if (Tree::childCount(curChan) == 0)
        message = QStringLiteral("Expand Photometry channel: too few segments in stimulus.");
    else if (!expandPhotoSegments())
        message = QStringLiteral("Expand Photometry channel: failed to expand channel.");
    if (!message.isEmpty()) {
        CoreProgram::error(message);
        return false;
    }
    SeqRules::Limits limits;
    limits.photometry = Settings::values().photoKind != 0;
    limits.photoAdc = listIndexOf(program(), "Photometry_Adc1Signal");
    for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
        TreeNode node = Tree::childNode(curSeq, k);
        const int kind = chanRec(node)->photoTrace;
        if (kind < 1 || kind > 5)
            continue;
        // The expansion has changed the stimulus that these traces depend on, so they are checked
        // again. The first that fails is reported and ends the check; the expanded segments
        // remain.
        if (!SeqRules::CheckPhotoChannel(curSeq, node, true, true, message, limits, errorHooks())) {
            CoreProgram::error(message);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Configuration changes

void StimEdit::setLockIn()
{
    noteRun(__func__);
    // Switching the analysis off also clears the sequence's own mark. The update below then
    // removes the lock-in kinds and inputs from the channels.
    if (!Settings::values().lockInOn && seq())
        seq()->lockInUsed = false;
    updateLockInAvailability();
}

void StimEdit::setChirp()
{
    noteRun(__func__);
    if (!Settings::values().chirpOn && seq())
        seq()->chirpUsed = false;
    updateChirpAvailability();
}

void StimEdit::dacFilterChanged()
{
    noteRun(__func__);
    // The filter DAC matters just while a photometry light source is configured; without one no
    // channel can qualify through it.
    if (Settings::values().photoKind != 0)
        updateWavelengthChannels();
}

void StimEdit::lightSourceChanged()
{
    noteRun(__func__);
    // With the light source removed, no channel qualifies in updateWavelengthChannels, so this
    // call clears the flags and brings back the voltage labels.
    if (Settings::values().photoKind == 0)
        updateWavelengthChannels();
}

// ---------------------------------------------------------------------------------------------
// The waveform and photometry pages of the current channel

void StimEdit::showWavePages()
{
    // Loads the sine, square, chirp and photometry pages from the record with signals blocked,
    // then lets updateCycleSettings fill in the derived values of both lock-in pages.
    const ChannelRec* c = chan();
    if (!c)
        return;
    const auto code = [](ListBox* l, int value) {
        const QSignalBlocker block(l);
        // A stored code outside the list shows as no selection instead of some other entry.
        l->setCurrentIndex(value >= 0 && value < l->count() ? value : -1);
    };
    // The records hold the cycle length while the boxes show a frequency: 0.02 appears as 50, and
    // an unset cycle as 0.
    const auto freq = [](double cycle) { return cycle > 0 ? 1.0 / cycle : 0.0; };
    const bool bothLockIn = c->sineKind == 2 && c->squareKind == 2;
    code(ui->sineKind, c->sineKind);
    code(ui->sineSource, c->sineSource);
    setBox(ui->sineAmpl, c->sineAmpl);
    setBox(ui->sineCycle, freq(c->sineCycle));
    setBox(ui->lockInVrev, c->lockInVRev);
    setBox(ui->lockInSkipCycles, c->lockInSkip);
    setBox(ui->lockInAvgCycles, c->lockInAverage);
    code(ui->squareKind, c->squareKind);
    // When both kinds are lock-in, the square page shows the sine's source, amplitude and cycle,
    // matching the shared cycle in lockInCycle.
    code(ui->squarePosSource, bothLockIn ? c->sineSource : c->squarePosSource);
    code(ui->squareNegSource, c->squareNegSource);
    setBox(ui->squarePosAmpl, bothLockIn ? c->sineAmpl : c->squarePosAmpl);
    setBox(ui->squareNegAmpl, c->squareNegAmpl);
    setBox(ui->squareReqFreq, freq(bothLockIn ? c->sineCycle : c->squareCycle));
    setBox(ui->squareBaseIncr, c->squareBaseIncr);
    setBox(ui->squareDurFactor, c->squareDurFactor);
    setBox(ui->sqLockInVRev, c->lockInVRev);
    setBox(ui->sqLockInSkipCycles, c->lockInSkip);
    setBox(ui->sqLockInAvgCycles, c->lockInAverage);
    code(ui->chirpKind, c->chirpKind);
    code(ui->chirpSource, c->chirpSource);
    setBox(ui->chirpAmpl, c->chirpAmpl);
    setBox(ui->chirpStart, c->chirpStartFreq);
    setBox(ui->chirpEnd, c->chirpEndFreq);
    setBox(ui->chirpMinPoints, c->chirpMinPoints);
    setBox(ui->chirpSkip, c->chirpSkip);
    setBox(ui->chirpSegPoints, std::max(0, chirpSegmentPoints()));
    {
        const QSignalBlocker b1(ui->chirpPreChirp), b2(ui->photoNumSegm), b3(ui->photoMaxCycles), b4(ui->photoAdapt);
        ui->chirpPreChirp->setChecked(c->preChirp);
        ui->photoNumSegm->setValue(c->photoSegments);
        ui->photoMaxCycles->setValue(c->photoMaxCycles);
        ui->photoAdapt->setChecked(c->photoAdapt);
    }
    const int saved = waveKind;
    // updateCycleSettings works on the page named by waveKind, so each is set in turn and the
    // user's page is restored afterwards. Passing false leaves the sample interval alone.
    for (int page : {0, 1}) {
        waveKind = page;
        updateCycleSettings(false);
    }
    waveKind = saved;
}

// ---------------------------------------------------------------------------------------------
// The virtual-trace input and the scan-rate switch

void StimEdit::virtInputChanged(int index)
{
    noteRun(__func__);
    ChannelRec* c = chan();
    if (!c || reviewMode || index < 0)
        return;
    // While the panels are being filled, the list just shows the record, so no input is set up
    // from it.
    if (!filling) {
        bool ok = true;
        setVirtualInput(c, index, ok);
        if (ok) {
            enableLockInInputs();
            enableChirpInputs();
            enablePhotoInputs(false, false);
        } else {
            const QSignalBlocker block(ui->virtInputs);
            // A refused choice is taken back by asking the record for its row. The blocker keeps
            // this from calling the handler a second time.
            ui->virtInputs->setCurrentIndex(virtualInputRow(curChan));
        }
    }
    setInputControls(filling);
}

// Enables the input controls that make sense for the channel's mode. When it is not called for a
// panel being filled, it also resets the settings that the mode rules out, in the record and on
// screen.
void StimEdit::setInputControls(bool filled)
{
    ChannelRec* c = chan();
    if (!c)
        return;
    const Settings::Values& v = Settings::values();
    const int a = c->adMode;
    const bool photo = v.photoKind != 0 && c->photoTrace >= 1 && c->photoTrace <= 5;
    const bool lockIn = v.lockInOn && a == VirtualTrace && c->adChannel >= 1 && c->adChannel <= 14;
    const bool chirp = v.chirpOn && a == VirtualTrace && c->adChannel >= 21 && c->adChannel <= 28;
    const bool computed = photo || lockIn || chirp;
    for (QWidget* w : std::initializer_list<QWidget*>{ui->compressStoreMean, ui->compressStoreReal, ui->compressFilter,
                                                      ui->leakStore})
        w->setEnabled(a == AnalogInput && !computed);
    ui->compressFactor->setEnabled(!computed);
    ui->compressSkip->setEnabled(!computed && a != VirtualTrace);
    ui->compressOffset->setEnabled(!computed && a != VirtualTrace);
    ui->StimEdit_leakPulseOn->setEnabled(!photo && a != AdOff);
    // Filling the panels must not change the record, so everything below is left out then.
    if (filled)
        return;
    if (a != AnalogInput && !photo) {
        // Computed traces are stored as they come: four-byte values, no mean, no filter.
        const bool real = a == VirtualTrace || lockIn || chirp;
        // Clears the three storage bits, keeps the others and sets the lowest for computed traces:
        // flags of 0x16 become 0x11 for a virtual trace and 0x10 for a channel without input.
        c->compressFlags = uint16_t((c->compressFlags & ~0x7) | (real ? 0x1 : 0));
        const QSignalBlocker b1(ui->compressStoreMean), b2(ui->compressFilter), b3(ui->compressStoreReal);
        ui->compressStoreMean->setChecked(false);
        ui->compressFilter->setChecked(false);
        ui->compressStoreReal->setChecked(real);
    }
    // Skip and offset have no use for a virtual trace. Photometry traces are left out and keep
    // their values.
    if (a == VirtualTrace && !photo) {
        c->compressSkip = 0;
        c->compressOffset = 0;
        const QSignalBlocker b1(ui->compressSkip), b2(ui->compressOffset);
        ui->compressSkip->setValue(0);
        ui->compressOffset->setValue(0);
    }
    // Without an input, or with a computed trace, there is no recorded signal for leak pulses to
    // correct, so they are switched off and their button is hidden.
    if (a == AdOff || computed) {
        c->leakPulsesOn = false;
        const QSignalBlocker block(ui->StimEdit_leakPulseOn);
        ui->StimEdit_leakPulseOn->setChecked(false);
        ui->leakBtn->hide();
    }
    if (a != AnalogInput || computed) {
        c->leakStore = 0;
        const QSignalBlocker block(ui->leakStore);
        ui->leakStore->setCurrentIndex(0);
    }
    ui->channelView->viewport()->update();
}

// Switches between entering ramps by scan rate and by duration. Visibility follows the switch even
// when the stimulus may not be edited; the records change just after the editable test.
void StimEdit::stUseScanRateToggled(bool on)
{
    noteRun(__func__);
    if (!curSeq || !curChan)
        return;
    ui->segScanrate->setVisible(on);
    ui->ScanRateH->setVisible(on);
    const SegmentRec* g = sgm();
    if (!reviewMode)
        ui->segScanrate->setEnabled(on && g && g->segClass == Ramp && ownsTiming());
    if (!editable())
        return;
    seq()->useScanRates = on;
    if (on) {
        updateScanRates();
    } else {
        // Leaving the scan-rate mode puts the rates back to 1 and removes the duration increment
        // of ramp segments; the increments of other classes stay.
        for (int i = 1; i <= Tree::childCount(curChan); ++i) {
            SegmentRec* s = segRec(Tree::childNode(curChan, i));
            s->scanRate = 1;
            if (s->segClass == Ramp)
                s->durInc = 0;
        }
    }
    // The segment pointer was taken before the changes but points at the record itself, so the box
    // receives the updated rate.
    if (g)
        setBox(ui->segScanrate, shownLevel(g->scanRate));
    redrawStimulus();
    showSampleCount();
    updateBreakControls();
}
