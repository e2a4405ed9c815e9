// The waveform and photometry pages of the stimulus editor: one sine, one square and one chirp
// setting per channel, each optionally the lock-in or spectroscopy kind the analysis records,
// and the cycle structure of a photometry light source.
#include "StimEditor/StimEdit.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/SeqRules.h"
#include "StimEditor/StimEditForm.h"
#include "acquisition/StimLinks.h"
#include "app/ActionPool.h"
#include "app/Action.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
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

#include <cmath>

using namespace Stim;
using namespace Stim::ChannelFlag;

namespace {

// Shows a value without emitting the box's signals, so a display update is not taken for an edit
// and does not re-enter the slots.
void setWaveBox(DragBox* box, double value)
{
    const QSignalBlocker block(box);
    box->setValue(value);
}

// Works without a lookup because the lists are ordered so that an entry's position equals its
// stored code.
void setCode(ListBox* list, int code)
{
    const QSignalBlocker block(list);
    list->setCurrentIndex(code);
}

// When both pages are lock-in, the square page reads and writes the sine's amplitude, source and
// period. The square slots ask this before choosing a field.
bool bothLockIn(const ChannelRec* c) { return c->sineKind == 2 && c->squareKind == 2; }

// One flag serves both pages, so it is derived from both kinds and must be set after the new kind
// is stored. If the sine leaves lock-in while the square stays there, the flag remains.
void setLockInFlag(ChannelRec* c)
{
    c->flags = c->sineKind == 2 || c->squareKind == 2 ? uint16_t(c->flags | LockIn) : uint16_t(c->flags & ~LockIn);
}

}  // namespace

// Reads the record only, so callers store their change first and call this afterwards.
void StimEdit::showPageControls()
{
    const ChannelRec* c = chan();
    if (!c)
        return;
    // Kinds 0 and 2 show the cycle controls; kind 1 hides them along with the lock-in controls.
    const bool sineLock = c->sineKind == 2, sineTimed = c->sineKind == 2 || c->sineKind == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{ui->lockInSkipCycles, ui->lockInSkipCyclesH, ui->lockInAvgCycles,
                                                      ui->lockInAvgCyclesH, ui->lockInTotCycles, ui->lockInTotCyclesH,
                                                      ui->lockInVrev, ui->lockInVrevH})
        w->setVisible(sineLock);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->sineCycle, ui->sineCycleH, ui->actualFreq, ui->actualFreqH,
                                                      ui->pointsCycle, ui->pointsCycleH})
        w->setVisible(sineTimed);
    const bool squareLock = c->squareKind == 2, squareTimed = c->squareKind == 2 || c->squareKind == 0;
    // The negative half has its own amplitude only for a duration factor from 0.001 up to but not
    // including 1, and not in lock-in. A factor of 0.5 shows the controls; 0 and 1 hide them.
    const bool ownNegative = !squareLock && c->squareDurFactor >= 0.001 && c->squareDurFactor < 1;
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->sqLockInSkipCycles, ui->sqLockInSkipCyclesH, ui->sqLockInAvgCycles,
                                         ui->sqLockInAvgCyclesH, ui->sqLockInTotCycles, ui->sqLockInTotCyclesH,
                                         ui->sqLockInVRev, ui->sqLockInVRevH})
        w->setVisible(squareLock);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->squareNegAmpl, ui->squareNegAmplH, ui->squareNegSource})
        w->setVisible(ownNegative);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->squareBaseIncr, ui->squareBaseIncrH, ui->squareDurFactor,
                                                      ui->squareDurFactorH})
        w->setVisible(!squareLock);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->squareReqFreq, ui->squareReqFreqH, ui->squareActualFreq,
                                                      ui->squareActualFreqH, ui->squarePointsCycle,
                                                      ui->squarePointsCycleH})
        w->setVisible(squareTimed);
    // In spectroscopy the start and end frequencies are derived from the sample interval when the
    // kind is chosen, so they cannot be typed.
    const bool spectroscopy = c->chirpKind == 2;
    ui->chirpStart->setEnabled(!spectroscopy);
    ui->chirpEnd->setEnabled(!spectroscopy);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->chirpSkip, ui->chirpSkipH, ui->chirpPreChirp})
        w->setVisible(spectroscopy);
    // Source 0 means the typed amplitude counts; with another source the box is only a display.
    ui->sineAmpl->setEnabled(c->sineSource == 0);
    // With both pages in lock-in the box edits the sine's amplitude, so the sine's source decides
    // whether it can be typed in.
    ui->squarePosAmpl->setEnabled((bothLockIn(c) ? c->sineSource : c->squarePosSource) == 0);
    ui->squareNegAmpl->setEnabled(c->squareNegSource == 0);
    ui->chirpAmpl->setEnabled(c->chirpSource == 0);
}

// ---- sine page

void StimEdit::chSineModeChanged(int mode)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || mode < 0 || mode > 2)
        return;
    c->sineKind = uint8_t(mode);
    c->sineLockIn = mode == 2;
    // Has to follow the assignment of sineKind, from which the flag is computed.
    setLockInFlag(c);
    showPageControls();
    // waveKind names the page in use, 0 for sine and 1 for square. It is set before the cycle
    // update, which gets no page argument.
    waveKind = 0;
    // Only a choice in the list itself may move the sample interval.
    const bool fromList = sender() == ui->sineKind;
    // When something other than the list triggers the slot, this passes false, and the recheck and
    // the lock-in inputs below are skipped.
    updateCycleSettings(fromList);
    if (fromList) {
        recheck();
        enableLockInInputs();
    }
    redrawStimulus();
}

void StimEdit::chSineAmplChanged(double ampl)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->sineAmpl = ampl;
        redrawStimulus();
    }
}

void StimEdit::chSineSourceChanged(int source)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || source < 0)
        return;
    ui->sineAmpl->setEnabled(source == 0);
    c->sineSource = uint8_t(source);
    // Sources from 2 upward stand for the stimulus parameters, counted from zero: source 2 shows
    // parameter 0, source 5 parameter 3. Only the box changes; the typed amplitude stays in the
    // record.
    if (source >= 2)
        setWaveBox(ui->sineAmpl, workParam(source - 2));
}

void StimEdit::chSineCycleChanged(double freq)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    // Written as a negation so that NaN is refused too, together with zero and negative
    // frequencies, before the division below.
    if (!c || !editable() || !(freq > 0))
        return;
    const double before = c->sineCycle;
    // The box shows a frequency but the record holds a period: 50 Hz is stored as 0.02 s.
    c->sineCycle = 1.0 / freq;
    waveKind = 0;
    // The new period is stored first because the update works on the record. If it is refused, the
    // old period and its frequency return, and a second call with false brings the settings back
    // in line with them.
    if (!updateCycleSettings(true)) {
        // The record keeps what the box shows again.
        c->sineCycle = before;
        setWaveBox(ui->sineCycle, before > 0 ? 1.0 / before : 0);
        updateCycleSettings(false);
    }
    redrawStimulus();
}

void StimEdit::chSinePointsChanged(int)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    const ChannelRec* c = chan();
    if (!c || !editable())
        return;
    waveKind = 0;
    // The slot does not use its argument. After a refusal the box gets the count that follows from
    // the record: a period of 0.02 s at an interval of 0.0001 s gives 200 points.
    if (!updateCycleSettings(true) && seq()->sampleInterval > 0)
        setWaveBox(ui->pointsCycle, RoundHalfAway(c->sineCycle / seq()->sampleInterval));
    redrawStimulus();
}

// Both pages come through here because the record has a single skip count. The page number goes
// into waveKind before the count is clamped.
void StimEdit::lockInSkipChanged(int skip, int page)
{
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    c->lockInSkip = skip;
    waveKind = page;
    clampLockInSkip();
}

void StimEdit::lockInAvgChanged(int average, int page)
{
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    c->lockInAverage = average;
    waveKind = page;
    // The average is already stored, so the check judges the new value. If it fails, the value is
    // kept and checking is switched off, which happens before the cycle update runs.
    if (checking && !StimLinks::CheckSinePoints(curChan, false)) {
        checking = false;
        updateCheckingIndicator();
    }
    updateCycleSettings(true);
}

void StimEdit::chLockInSkipChanged(int cycles)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    lockInSkipChanged(cycles, 0);
}

void StimEdit::chLockInAvgChanged(int cycles)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    lockInAvgChanged(cycles, 0);
}

// The reversal potential is a single field too: the slot of the square page writes the same one.
void StimEdit::chLockInVRevChanged(double vRev)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr)
        c->lockInVRev = vRev;
}

// ---- square page

void StimEdit::chSquareModeChanged(int mode)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || mode < 0 || mode > 2)
        return;
    // The kind, the separate lock-in mark and the shared flag have to agree, so all three are set
    // before the controls and cycles are updated from them.
    c->squareKind = uint8_t(mode);
    c->squareLockIn = mode == 2;
    setLockInFlag(c);
    showPageControls();
    waveKind = 1;
    const bool fromList = sender() == ui->squareKind;
    updateCycleSettings(fromList);
    if (fromList) {
        recheck();
        enableLockInInputs();
    }
    redrawStimulus();
}

void StimEdit::chSquarePosAmplChanged(double ampl)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    waveKind = 1;
    // Both lock-in kinds share the sine's amplitude.
    (bothLockIn(c) ? c->sineAmpl : c->squarePosAmpl) = ampl;
    redrawStimulus();
}

void StimEdit::chSquarePosSourceChanged(int source)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || source < 0)
        return;
    // In the shared lock-in case the source goes to the sine's field, so a later change there
    // affects both pages.
    ui->squarePosAmpl->setEnabled(source == 0);
    waveKind = 1;
    (bothLockIn(c) ? c->sineSource : c->squarePosSource) = uint8_t(source);
    if (source >= 2)
        setWaveBox(ui->squarePosAmpl, workParam(source - 2));
}

void StimEdit::chSquareNegAmplChanged(double ampl)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    waveKind = 1;
    // A typed value counts only while the halves may differ. Otherwise the positive amplitude and
    // source are copied over it and shown again: with 20 on the positive side and a factor of 0,
    // typing 40 brings back 20.
    if (c->squareKind != 2 && c->squareDurFactor >= 0.001) {
        c->squareNegAmpl = ampl;
    } else {
        c->squareNegAmpl = c->squarePosAmpl;
        c->squareNegSource = c->squarePosSource;
        setWaveBox(ui->squareNegAmpl, c->squareNegAmpl);
        setCode(ui->squareNegSource, c->squareNegSource);
    }
    redrawStimulus();
}

void StimEdit::chSquareNegSourceChanged(int source)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || source < 0)
        return;
    ui->squareNegAmpl->setEnabled(source == 0);
    waveKind = 1;
    c->squareNegSource = uint8_t(source);
    if (source >= 2)
        setWaveBox(ui->squareNegAmpl, workParam(source - 2));
}

void StimEdit::chSquareReqFreq(double freq)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || !(freq > 0))
        return;
    waveKind = 1;
    // The reference picks the field once, so the new period and a possible restore go to the same
    // place, the sine's period when both pages are lock-in.
    double& period = bothLockIn(c) ? c->sineCycle : c->squareCycle;
    const double before = period;
    period = 1.0 / freq;
    if (!updateCycleSettings(true)) {
        period = before;
        setWaveBox(ui->squareReqFreq, before > 0 ? 1.0 / before : 0);
        updateCycleSettings(false);
    }
    redrawStimulus();
}

void StimEdit::chSquarePointsCycleChanged(int)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    const ChannelRec* c = chan();
    if (!c || !editable())
        return;
    waveKind = 1;
    const double interval = seq()->sampleInterval;
    // Taken before the update so that a refusal can show the old count. A period of 0.01 s at an
    // interval of 0.0005 s gives 20; without a valid interval it is 0.
    const double before = interval > 0 ? RoundHalfAway((bothLockIn(c) ? c->sineCycle : c->squareCycle) / interval) : 0;
    if (!updateCycleSettings(true))
        setWaveBox(ui->squarePointsCycle, before);
    redrawStimulus();
}

void StimEdit::chSquareBaseIncrChanged(double incr)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->squareBaseIncr = incr;
        redrawStimulus();
    }
}

void StimEdit::chSquareDurFactorChanged(double factor)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    c->squareDurFactor = factor;
    waveKind = 1;
    // Lock-in also forces equal halves, whatever factor was typed. A factor of 0.0005 is stored as
    // 0 as well.
    if (c->squareKind == 2 || factor < 0.001) {
        // Below the smallest step the halves are equal: one amplitude serves both.
        c->squareDurFactor = 0;
        c->squareNegAmpl = c->squarePosAmpl;
        c->squareNegSource = c->squarePosSource;
        setWaveBox(ui->squareDurFactor, 0);
        setWaveBox(ui->squareNegAmpl, c->squareNegAmpl);
        setCode(ui->squareNegSource, c->squareNegSource);
    }
    // Follows the correction above because the visibility of the negative amplitude depends on the
    // stored factor.
    showPageControls();
    redrawStimulus();
}

void StimEdit::chSquareLockInVRevChanged(double vRev)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr)
        c->lockInVRev = vRev;
}

void StimEdit::chSquareLockInSkipChanged(int cycles)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    lockInSkipChanged(cycles, 1);
}

void StimEdit::chSquareLockInAvgChanged(int cycles)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    lockInAvgChanged(cycles, 1);
}

// ---- chirp page

void StimEdit::chChirpModeChanged(int mode)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || mode < 0)
        return;
    if (mode > 2) {
        ui->chirpKind->setCurrentIndex(0);   // re-enters with the linear chirp
        return;
    }
    // The old kind is kept because only a change into spectroscopy sets the frequencies; choosing
    // it again leaves them alone.
    const int before = c->chirpKind;
    c->chirpKind = uint8_t(mode);
    showPageControls();
    // With checking off only the kind is stored and the controls are switched; the frequencies and
    // channel flags stay as they are.
    if (!checking)
        return;
    const SequenceRec* s = seq();
    if (mode == 2) {
        if (before != 2 && s->sampleInterval > 0) {
            // The end frequency is half the sampling rate, the highest a sampled signal can
            // represent. An interval of 0.0001 s gives 5000 Hz, and a chirp segment of 1000 points
            // then starts at 5 Hz.
            c->chirpEndFreq = 1.0 / (2 * s->sampleInterval);
            // Without a chirp segment of two points or more the start frequency has no basis.
            const int points = chirpSegmentPoints();
            if (points >= 2)
                c->chirpStartFreq = c->chirpEndFreq / points;
            c->chirpMinPoints = 2;
        }
        // Spectroscopy excludes lock-in, wavelength and camera use of the channel, so those flags
        // are cleared in the same step. Chirp is qualified because Stim has a segment class of
        // that name as well.
        c->flags = uint16_t((c->flags | ChannelFlag::Chirp) & ~(LockIn | Wavelength | Camera));
    } else {
        // Only the chirp flag goes; the flags cleared on entering spectroscopy are not brought
        // back.
        c->flags &= uint16_t(~ChannelFlag::Chirp);
    }
    adaptChirp();
}

// Called after a chirp value is stored. With checking on the chirp is adapted to the new value,
// otherwise it is only redrawn.
void StimEdit::chirpFollowUp()
{
    if (checking)
        adaptChirp();
    else
        redrawStimulus();
}

void StimEdit::chChirpAmplChanged(double ampl)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->chirpAmpl = ampl;
        chirpFollowUp();
    }
}

void StimEdit::chChirpSourceChanged(int source)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || source < 0)
        return;
    ui->chirpAmpl->setEnabled(source == 0);
    c->chirpSource = uint8_t(source);
    if (source >= 2)
        setWaveBox(ui->chirpAmpl, workParam(source - 2));
}

void StimEdit::chChirpStartFreqChanged(double freq)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->chirpStartFreq = freq;
        chirpFollowUp();
    }
}

void StimEdit::chChirpEndFreqChanged(double freq)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->chirpEndFreq = freq;
        chirpFollowUp();
    }
}

void StimEdit::chChirpMinPtsChanged(double points)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    c->chirpMinPoints = points;
    if (!checking)
        return;
    // Spectroscopy needs a power of two, so the count is rounded up, with 2 as the smallest: 100
    // becomes 128, and 128 stays.
    if (c->chirpKind == 2) {
        double power = 2;
        while (power < points)
            power *= 2;
        c->chirpMinPoints = power;
    } else if (seq()->sampleInterval > 0 && points > 0) {
        // The points per cycle limit the faster end of the chirp, which is the start when the
        // frequency falls. At an interval of 0.0001 s, 10 points set that end to 1000 Hz.
        double& higher = c->chirpEndFreq > c->chirpStartFreq ? c->chirpEndFreq : c->chirpStartFreq;
        higher = 1.0 / (seq()->sampleInterval * points);
    }
    adaptChirp();
}

void StimEdit::chChirpSkipChanged(int chirps)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->chirpSkip = chirps;
        chirpFollowUp();
    }
}

void StimEdit::chChirpPreToggled(bool pre)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->preChirp = pre;
        chirpFollowUp();
    }
}

// ---- photometry page

void StimEdit::chPhotoMaxCyclesChanged(int cycles)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr)
        c->photoMaxCycles = cycles;
}

void StimEdit::chPhotoNumSegmChanged(int segments)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    const int count = Tree::childCount(curChan);
    int stored = segments;
    // A count above the channel's segments is cut to their number with an error, so 6 on a channel
    // of 4 stores 4. With imaging set, a count below 2 is raised to 2 without a message.
    if (segments > count) {
        CoreProgram::error(QStringLiteral("Photometry: The channel only has %1 segments!").arg(count));
        stored = count;
    } else if (Settings::values().imagingKind != 0 && segments < 2) {
        stored = 2;
    }
    c->photoSegments = stored;
    // A corrected count is shown with signals blocked, so the slot is not entered a second time
    // for it.
    if (stored != segments) {
        const QSignalBlocker block(ui->photoNumSegm);
        ui->photoNumSegm->setValue(stored);
        return;
    }
    // The adaptation depends on the number of segments, so it is repeated for the new count.
    if (ui->photoAdapt->isChecked())
        chPhotoAdaptChecked(true);
}

void StimEdit::chPhotoAdaptChecked(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    c->photoAdapt = on;
    // With imaging set, the option only decides whether the cycle box can be edited; no cycle
    // count is calculated here. Review mode keeps the box open in either case.
    if (Settings::values().imagingKind != 0) {
        ui->photoMaxCycles->setEnabled(reviewMode || !ui->photoAdapt->isChecked());
        return;
    }
    if (!on) {
        ui->photoMaxCycles->setEnabled(true);
        return;
    }
    checkPhotoAdapt(true);
    // The check box is read again instead of using the argument, because the check before it may
    // have switched the option off.
    if (ui->photoAdapt->isChecked()) {
        const int cycles = photoCycles();
        // A count of zero or less leaves the box alone. Signals are not blocked here, so a changed
        // number is reported like a typed one.
        if (cycles > 0)
            ui->photoMaxCycles->setValue(cycles);
    }
}

void StimEdit::chPhotoExpand()
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (!editable() || !curSeq || !curChan)
        return;
    if (Settings::values().photoKind != 0) {
        SeqRules::Limits limits;
        limits.photometry = true;
        // Without a running program or without this action, the input index falls back to 0.
        const ActionPtr adc = program() ? program()->actionOf("Photometry_Adc1Signal") : ActionPtr();
        limits.photoAdc = adc ? adc->listIndex() : 0;
        SeqRules::Hooks hooks;
        hooks.error = [](const QString& line) { CoreProgram::error(line); };
        // All channels with a photometry trace of 1 to 5 are checked before anything is expanded;
        // the first one refused ends the slot with its message.
        for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
            TreeNode node = Tree::childNode(curSeq, k);
            const int kind = chanRec(node)->photoTrace;
            if (kind < 1 || kind > 5)
                continue;
            QString message;
            if (!SeqRules::CheckPhotoChannel(curSeq, node, true, true, message, limits, hooks)) {
                CoreProgram::error(message);
                return;
            }
        }
    }
    QString message;
    expandPhotoChannel(message);
}

void StimEdit::chPhotoTrunc()
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (!editable() || !curSeq || !curChan)
        return;
    const bool photometry = Settings::values().photoKind != 0;
    int keep = 0;
    if (photometry) {
        // At least one segment has to remain, so a count of zero or less becomes 1 in the record
        // and in the box.
        if (chan()->photoSegments <= 0) {
            chan()->photoSegments = 1;
            const QSignalBlocker block(ui->photoNumSegm);
            ui->photoNumSegm->setValue(1);
        }
        keep = chan()->photoSegments;
        // One limit holds for the whole sequence, so the trace needing the most segments decides.
        // With a stored count of 1, a trace of kind 3 raises it to 3, and kinds 2, 4 and 5 raise
        // it to 2.
        for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
            const int kind = chanRec(Tree::childNode(curSeq, k))->photoTrace;
            if (kind == 2 || kind == 4 || kind == 5)
                keep = std::max(keep, 2);
            else if (kind == 3)
                keep = std::max(keep, 3);
        }
    }
    const QModelIndex seqIndex = ui->sequenceView->currentIndex();
    const int currentRow = ui->channelView->currentIndex().row();
    // Runs from the last channel to the first, because removing one shifts only the channels
    // behind it, which are already done.
    for (int k = Tree::childCount(curSeq); k >= 1; --k) {
        TreeNode node = Tree::childNode(curSeq, k);
        ChannelRec* r = chanRec(node);
        // Two sorts of channel are cut: light sources with an active output, and photometry inputs
        // without one. Others keep their segments.
        const bool lightSource = (r->flags & Wavelength) && r->photoSegments > 0 && r->daMode != NoStimulus;
        const bool photoInput = r->photoTrace >= 1 && r->photoTrace <= 5 && r->daMode == NoStimulus;
        if (!lightSource && !photoInput)
            continue;
        int cut = keep;
        if (cut <= 0) {
            // Without photometry the channel's light-source output has no meaning left.
            r->daMode = NoStimulus;
            r->flags = 0;
            // With its output just cleared and no input either, the channel has no use and is
            // removed, unless it is the sequence's only one.
            if (r->adMode == AdOff) {
                if (Tree::childCount(curSeq) > 1) {
                    {
                        // The lock is held for the removal alone; the views are refilled after it
                        // is released.
                        QMutexLocker lock(&m_workLock);
                        workTree->removeNode(node);
                    }
                    fillSequenceItems(seqIndex);
                    revalidate();
                    setModified();
                }
                continue;
            }
            cut = 1;
        }
        // Select the channel and delete its segments beyond the kept ones, from the last.
        ui->channelView->setCurrentIndex(ui->channelView->model()->index(k - 1, 0, seqIndex));
        const bool wasChecking = checking;
        for (int row = Tree::childCount(node) - 1; row >= cut; --row) {
            // Checking pauses until the last deletion, so only the final shape is checked. With
            // five segments and two to keep, rows 4, 3 and 2 go, and only row 2 is deleted with
            // checking on.
            checking = wasChecking && row == cut;
            ui->segmentView->setCurrentIndex(ui->segmentView->model()->index(row, 0, ui->channelView->currentIndex()));
            // delSegment() takes no argument and works on the selection, hence the selecting
            // before it. A refusal ends the cutting for this channel only.
            if (!delSegment())
                break;
        }
        // Needed even after a normal start, because the loop may stop early while checking is
        // still off.
        checking = wasChecking;
    }
    // The former row may be gone after removals, or be -1 if nothing was selected, so it is
    // limited to the existing channels: row 4 with three channels left becomes row 2.
    const int row = std::min(std::max(0, currentRow), std::max(0, Tree::childCount(curSeq) - 1));
    ui->channelView->setCurrentIndex(ui->channelView->model()->index(row, 0, seqIndex));
    ui->segmentView->setCurrentIndex(ui->segmentView->model()->index(0, 0, ui->channelView->currentIndex()));
    fillPanels();
}
