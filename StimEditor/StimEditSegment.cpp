// The segment panel of the stimulus editor: levels and durations, their sources among the
// stimulus parameters, ramp scan rates and durations in step with each other, the store kind
// and the class with the rules of a continuous segment.
#include "StimEditor/StimEdit.h"

#include "StimEditor/StimEditForm.h"
#include "acquisition/AcqControl.h"
#include "acquisition/StimLinks.h"
#include "app/Alert.h"
#include "app/DragBox.h"
#include "app/DragEdit.h"
#include "app/ListBox.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Stim;

// Holds only when the channel record has amplMode 2, the StimScale flag and an AnalogOutput mode
// together; without a current channel the answer is false. shownLevel and storedLevel both ask
// this method, so the two conversions switch over together.
bool StimEdit::currentClampScaled() const
{
    const ChannelRec* c = chan();
    return c && c->amplMode == 2 && (c->flags & ChannelFlag::StimScale) && c->daMode == AnalogOutput;
}

// For such a channel the record holds 1e9 times the number in the box: a stored 500 shows as 5e-7,
// and storedLevel turns 5e-7 back into 500. A level or scan rate that crosses between record and
// panel must pass through the matching one of the pair, or it ends up wrong by that factor.
double StimEdit::shownLevel(double stored) const { return currentClampScaled() ? stored * 1e-9 : stored; }
double StimEdit::storedLevel(double shown) const { return currentClampScaled() ? shown * 1e9 : shown; }

// Durations may be edited in a channel with separate timing and in the first channel of the
// sequence (nodeIndex counts from 1). The other channels have theirs overwritten from the first
// channel by syncSegments, so an edit there would not last.
bool StimEdit::ownsTiming() const
{
    return curChan && (chan()->separateTiming || Tree::nodeIndex(curChan) == 1);
}

// A bad index or an absent tree gives 0, which a caller cannot tell from a parameter that is 0.
// The source slots therefore test the range and the tree pointer before they call.
double StimEdit::workParam(int index) const
{
    if (!workTree || !workTree->rootNode() || index < 0 || index >= kParams)
        return 0;
    return rootRec(workTree->rootNode())->params[index][0];
}

void StimEdit::segVoltageChanged(int value) { segVoltageChanged(double(value)); }

void StimEdit::segVoltageChanged(double value)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    SegmentRec* g = sgm();
    if (!editable() || !g || !curSeq)
        return;
    g->voltage = storedLevel(value);
    // With scan rates in use the rate is kept and the duration follows. A ramp from 0 to 0.1 at
    // rate 0.01 lasts 10; raising its level to 0.2 makes it 20. The ramp after this segment
    // changes too, since it starts at this level. Done before the check, so that the check sees
    // the new durations.
    if (seq()->useScanRates)
        updateRampDurations();
    recheck();
}

// Source 0 takes the level from the box, 1 takes the channel's holding, and from 2 on it is
// parameter index - 2, so 2 reads params[0]. While the panels are being filled the controls and
// the mirrored level are still refreshed, but the source is not written and no check starts.
void StimEdit::segVSourceChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    SegmentRec* g = sgm();
    if (reviewMode || !g || !curSeq || index < 0)
        return;
    // With source 1 the number in the box has no meaning, so it is hidden. A parameter source
    // keeps it visible but locked, as a display of the parameter's value.
    ui->segVoltage->setVisible(index != 1);
    ui->segVoltage->setEnabled(index == 0 || index == 1);
    if (!filling)
        g->voltSource = index;
    if (index >= 2 && index - 2 < kParams && workTree) {
        // The level mirrors the parameter for the panel and the ramps; the stimulus itself
        // takes the pool's parameter.
        g->voltage = workParam(index - 2);
        const QSignalBlocker block(ui->segVoltage);
        ui->segVoltage->setValue(shownLevel(g->voltage));
    }
    if (filling)
        return;
    if (seq()->useScanRates)
        updateRampDurations();
    recheck();
}

// Counterpart of segVSourceChanged for the duration. The controls open only where ownsTiming
// allows it, and in review mode neither controls nor record are touched.
void StimEdit::segTSourceChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    SegmentRec* g = sgm();
    if (!g || !curSeq || index < 0)
        return;
    if (!reviewMode) {
        ui->segDuration->setEnabled(ownsTiming() && index == 0);
        ui->segDurSource->setEnabled(ownsTiming());
    }
    if (reviewMode)
        return;
    // Durations have no holding to follow, so index 1 is stored as 0. walkLevels applies the same
    // rule to the records it passes.
    if (!filling)
        g->durSource = index == 1 ? 0 : index;
    if (index >= 2 && index - 2 < kParams && workTree) {
        // A parameter may be negative, a duration may not: -5 becomes 0.
        g->duration = std::max(0.0, workParam(index - 2));
        const QSignalBlocker block(ui->segDuration);
        ui->segDuration->setValue(g->duration);
    }
    if (filling)
        return;
    // Here the duration is the given value and the ramp rates follow. updateRampDurations in its
    // place would overwrite the duration just set with one computed from the old rate.
    if (seq()->useScanRates)
        updateScanRates();
    recheck();
    showSampleCount();
    updateBreakControls();
}

// Runs for each change of the box and once more from segDurationEditFinished, which supplies the
// check that was put off during typing.
void StimEdit::segDurationChanged(double value)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    SegmentRec* g = sgm();
    if (!editable() || !g || !curSeq)
        return;
    g->duration = value;
    if (seq()->useScanRates)
        updateScanRates();
    // While the user is still typing, each keystroke would run the check on a half-typed
    // number (and could clip it); the check waits until the box is left.
    if (durationBoxFocused())
        connect(ui->segDuration->dragEdit(), &QLineEdit::editingFinished, this, &StimEdit::segDurationEditFinished,
                Qt::UniqueConnection);
    else
        recheck();
    showSampleCount();
    updateBreakControls();
}

// The focus can sit on the box or on the line edit inside it, so both are asked.
bool StimEdit::durationBoxFocused() const
{
    return ui->segDuration->hasFocus() || ui->segDuration->dragEdit()->hasFocus();
}

void StimEdit::segDurationEditFinished()
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    // Return pressed: the user may go on editing; the check comes when the box is left.
    if (durationBoxFocused())
        return;
    // Disconnected first, so one round of typing leads to one late check; the next typed value
    // connects again. The focus is gone by now, so this call takes the recheck branch of
    // segDurationChanged.
    disconnect(ui->segDuration->dragEdit(), &QLineEdit::editingFinished, this, &StimEdit::segDurationEditFinished);
    segDurationChanged(ui->segDuration->value());
}

void StimEdit::segScanRateChanged(int value) { segScanRateChanged(double(value)); }

// The entered rate is kept in size, but its sign may turn: for a ramp falling from 0.1 to 0, an
// entered 0.01 is stored as -0.01 with a duration of 10, because updateRampDurations lets the step
// decide the direction.
void StimEdit::segScanRateChanged(double value)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    SegmentRec* g = sgm();
    if (!editable() || !g || !curSeq || !curChan)
        return;
    g->scanRate = storedLevel(value);
    if (seq()->useScanRates)
        updateRampDurations();
    recheck();
    showSampleCount();
    updateBreakControls();
}

// Kind 1 is accepted without a test. Another kind has to pass the conditions below; if it fails,
// box and record go back to 1 and no message appears.
void StimEdit::segStoreChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    SegmentRec* g = sgm();
    if (reviewMode || !g || !curChan || !curSeq || index < 0)
        return;
    if (index != 1) {
        const ChannelRec* c = chan();
        // Something at or after the data start must stay stored (this segment counts with
        // its old kind), and the segments that analysis and leak correction read stay stored.
        bool storedLeft = false;
        // Nodes count from 1, so a data start of 0 is taken as the first segment.
        for (int i = std::max(1, seq()->dataStartSegment); i <= Tree::childCount(curChan); ++i)
            if (segRec(Tree::childNode(curChan, i))->storeKind == 1) {
                storedLeft = true;
                break;
            }
        const int row = Tree::nodeIndex(curSeg);
        // linkedChannel counts from 1. A 0 or a number beyond the sequence's channels gives no
        // link, and then neither of the two segment tests below can hold.
        TreeNode link = c->linkedChannel >= 1 && c->linkedChannel <= Tree::childCount(curSeq)
                            ? Tree::childNode(curSeq, c->linkedChannel)
                            : nullptr;
        // Both segment numbers are read from the linked channel's record, not from this one. The
        // zero segment matters only while this channel has a leakStore other than 0.
        const bool relevant = link && chanRec(link)->relYSegment == row;
        const bool zero = link && c->leakStore != 0 && chanRec(link)->zeroSegment == row;
        if (!storedLeft || g->segClass == Continuous || relevant || zero) {
            ui->segStoreKind->setCurrentIndex(1);   // its slot stores 1
            // Covers a box that already stands at 1, where setting the index brings no change to
            // report.
            if (g->storeKind != 1)
                g->storeKind = 1;
            return;
        }
    }
    g->storeKind = uint8_t(index);
    if (!filling)
        recheck();
}

// The refusals come before anything is written to the segment. After them the class is stored,
// timing fields are reset where the class needs it, the matching settings page is opened and the
// sequence is checked.
void StimEdit::segTypeChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    SegmentRec* g = sgm();
    if (!editable() || !g || !curChan || !curSeq || index < 0 || index > Stim::Chirp)
        return;
    ChannelRec* c = chan();
    SequenceRec* q = seq();
    const int s = Tree::childCount(curChan);
    // r counts from 0 while the nodes count from 1. With s = 3 the last segment has r = 2, so the
    // test r + 1 < s turns down Continuous for r = 0 and r = 1.
    const int r = Tree::nodeIndex(curSeg) - 1;
    const int channels = Tree::childCount(curSeq);
    // Puts the box back to the class still held in the record, with signals blocked so that this
    // slot is not entered again.
    auto refuse = [&](const QString& text) {
        {
            const QSignalBlocker block(ui->segTypeBox);
            ui->segTypeBox->setCurrentIndex(g->segClass);
        }
        if (Alert* a = Alert::Instance())
            a->ok(text);
    };
    if (index == Continuous) {
        if (r + 1 < s) {
            refuse(QStringLiteral("Continuous segment must be last one!"));
            return;
        }
        // As the segment is also the last one here, r == 0 means it is the channel's only one.
        // Among several channels a stimulating one is refused; a single channel has its output
        // mode box set to index 0 instead.
        if (r == 0) {
            if (c->daMode != NoStimulus && channels > 1) {
                refuse(QStringLiteral("No stimulation possible in a template with only continuous segment!"));
                return;
            }
            if (channels == 1 && c->daMode != NoStimulus)
                ui->chDacMode->setCurrentIndex(0);
            // A continuous recording needs room for its display: at least the shortest
            // continuous duration.
            int factor = 1;
            for (int k = 1; k <= channels; ++k)
                factor = std::max(factor, chanRec(Tree::childNode(curSeq, k))->compressFactor);
            // Finds the first power of ten, from 1 to 10000, that is not below 1000 sample
            // intervals times the largest compression factor. An interval of 0.01 and a factor of
            // 4 ask for 40, so shortest goes 1, 10, 100.
            double shortest = 1;
            while (shortest < 1000 * q->sampleInterval * factor && shortest < 10000)
                shortest *= 10;
            // A duration that is too short becomes a long one, not just the shortest: at an
            // interval of 0.0001 it is set to 25000, and 86400 is the ceiling.
            if (g->duration < shortest)
                g->duration = std::min(q->sampleInterval * 2.5e8, 86400.0);
        }
    }
    // A LockIn page follows the wave it analyses.
    if (index == SineWave) {
        if (c->squareLockIn)
            c->squareKind = 0;
    } else if (index == SquareWave) {
        if (c->sineLockIn)
            c->sineKind = 0;
    } else if (c->sineLockIn) {
        c->sineKind = 0;
    } else if (c->squareLockIn) {
        c->squareKind = 0;
    }
    // Stored ahead of the chirp check and the recheck, so that both find the new class in the
    // tree.
    g->segClass = uint8_t(index);
    auto clearTiming = [](SegmentRec* x) {
        x->durIncFactor = 1;
        x->durInc = 0;
        x->scanRate = 0;
    };
    if (index != Continuous || c->separateTiming) {
        if (index == Stim::Chirp)
            StimLinks::CheckChirpSequence(curChan, true);
        else if (q->useScanRates && index == Continuous)
            clearTiming(g);
        else if (q->useScanRates && index == Ramp && r > 0) {
            // With scan rates in use a fresh ramp starts without length or rate; entering a rate
            // then gives it its duration through updateRampDurations.
            g->duration = 0;
            clearTiming(g);
        }
    } else {
        // Channels that share the timing share the continuous end.
        for (int k = 1; k <= channels; ++k) {
            TreeNode ch = Tree::childNode(curSeq, k);
            if (chanRec(ch)->separateTiming || r + 1 > Tree::childCount(ch))
                continue;
            SegmentRec* x = segRec(Tree::childNode(ch, r + 1));
            x->segClass = Continuous;
            if (q->useScanRates)
                clearTiming(x);
        }
    }
    {
        // The record may have changed above, so both boxes are read back from it, blocked so that
        // this does not count as an edit.
        const QSignalBlocker b1(ui->segDuration), b2(ui->segScanrate);
        ui->segDuration->setValue(g->duration);
        ui->segScanrate->setValue(shownLevel(g->scanRate));
    }
    // Classes without a page of their own open the general page.
    QToolButton* page = ui->generalBtn;
    if (index == SineWave) {
        // A cycle of 0 or less is taken as a wave not set up yet and gets starting values, with
        // one cycle filling the segment. Existing settings are left alone. The chirp branch tests
        // its amplitude in the same way.
        if (c->sineCycle <= 0) {
            c->sineCycle = g->duration;
            c->sineKind = 0;
            c->sineAmpl = 0.01;
            c->sineSource = 0;
        }
        page = ui->sineBtn;
    } else if (index == SquareWave) {
        if (c->squareCycle <= 0) {
            c->squareCycle = g->duration;
            c->squareKind = 0;
            c->squarePosAmpl = 0.01;
            c->squareNegAmpl = 0;
            c->squareBaseIncr = 0;
            c->squareDurFactor = 0;
            c->squarePosSource = 0;
            c->squareNegSource = 0;
        }
        page = ui->squareBtn;
    } else if (index == Stim::Chirp) {
        if (c->chirpAmpl <= 0) {
            c->chirpAmpl = 0.01;
            c->chirpSkip = 0;
            c->chirpKind = 0;
            c->chirpSource = 0;
        }
        page = ui->chirpBtn;
    }
    page->setVisible(true);
    page->click();
    recheck();
    showSampleCount();
    ui->segScanrate->setEnabled(index == Ramp);
}

// Walks the current channel's segments with the level each ends at, starting from the holding.
template <class F>
static void walkLevels(TreeNode ch, F&& f)
{
    const ChannelRec* c = chanRec(ch);
    double previous = c->holding;
    for (int i = 1; i <= Tree::childCount(ch); ++i) {
        SegmentRec* s = segRec(Tree::childNode(ch, i));
        // With source 1 the stored voltage is ignored in favour of the holding.
        const double level = s->voltSource == 1 ? c->holding : s->voltage;
        if (s->durSource == 1)
            s->durSource = 0;
        f(s, previous, level);
        // Done for all classes, since a ramp starts where the segment before it ended. With a
        // holding of -0.08 and levels 0.02 and -0.08, f receives (-0.08, 0.02) and then (0.02,
        // -0.08).
        previous = level;
    }
}

void StimEdit::updateScanRates()
{
    if (!curChan)
        return;
    walkLevels(curChan, [](SegmentRec* s, double previous, double level) {
        // From -0.08 to 0.02 in 0.5 gives a rate of 0.2; a falling ramp gets a negative rate.
        // Other classes and ramps without length get 0, which also avoids dividing by zero.
        s->scanRate = s->segClass == Ramp && s->duration > 0 ? (level - previous) / s->duration : 0;
    });
    showRampControls();
}

// The inverse of updateScanRates: rates are given and durations follow. It covers the whole
// channel, because one changed level also moves the start of the next segment.
void StimEdit::updateRampDurations()
{
    if (!curChan)
        return;
    walkLevels(curChan, [](SegmentRec* s, double previous, double level) {
        if (s->segClass != Ramp) {
            s->scanRate = 0;
            return;
        }
        // A ramp with rate 0 would never reach its level, and the division below needs a divisor
        // other than 0.
        if (s->scanRate == 0) {
            s->duration = 0;
            return;
        }
        // From 0.02 to -0.08 at rate 0.2 this gives -0.5, which is then stored as 0.5 with the
        // rate -0.2.
        s->duration = (level - previous) / s->scanRate;
        // The duration stays positive; the rate carries the direction.
        if (s->duration < 0) {
            s->duration = -s->duration;
            s->scanRate = -s->scanRate;
        }
    });
    showRampControls();
}

void StimEdit::updateBreakControls()
{
    if (!curSeq)
        return;
    double length = 0;
    bool possible = false, required = false;
    AcqControl::BreakOptions(curSeq, length, possible, required);
    const bool breakable = possible || required;
    ui->StimEdit_stBreakNext->setEnabled(breakable);
    // Where no break can be made the box is cleared, and outside review mode the record's flag
    // with it.
    if (!breakable) {
        // The record follows the box even while the panels are being filled.
        const QSignalBlocker block(ui->StimEdit_stBreakNext);
        ui->StimEdit_stBreakNext->setChecked(false);
        if (!reviewMode)
            seq()->breakNext = false;
    }
    ui->chBreakMode->setVisible(breakable);
    ui->chBreakLevel->setVisible(breakable);
    if (const ChannelRec* c = chan())
        ui->chBreakLevel->setEnabled(c->breakMode != 0);
}

// One slot serves several menu actions and reads the axis from the action's text, so the X or Y in
// the label must stay. Called directly, without an action as sender, it does nothing.
void StimEdit::setAsRelSegment()
{
    noteRun(__func__);
    const auto* action = qobject_cast<QAction*>(sender());
    if (!action || !curSeg)
        return;
    const int row = Tree::nodeIndex(curSeg);   // 1-based, as the boxes count
    const QString text = action->text();
    if (text.contains(QLatin1Char('X')))
        ui->chRelXSeg->setValue(row);
    if (text.contains(QLatin1Char('Y')))
        ui->chRelYSeg->setValue(row);
}

void StimEdit::enableSegments(bool on)
{
    noteRun(__func__);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->segTypeBox, ui->segVoltSource, ui->segVoltage,
                                                      ui->segScanrate, ui->StimEdit_IncrHelp})
        w->setEnabled(on);
}

// Brings the boxes in line with the record after a recalculation. The rate box opens only for a
// ramp, in a channel that owns its timing, with scan rates in use.
void StimEdit::showRampControls()
{
    const SegmentRec* g = sgm();
    if (!g)
        return;
    {
        const QSignalBlocker b1(ui->segScanrate), b2(ui->segDuration), b3(ui->segDurSource);
        ui->segScanrate->setValue(shownLevel(g->scanRate));
        ui->segDuration->setValue(g->duration);
        ui->segDurSource->setCurrentIndex(g->durSource);
    }
    if (!reviewMode) {
        ui->segDuration->setEnabled(ownsTiming() && g->durSource == 0);
        ui->segDurSource->setEnabled(ownsTiming());
        ui->segScanrate->setEnabled(ownsTiming() && g->segClass == Ramp && seq() && seq()->useScanRates);
    }
    showSampleCount();
}

// Compares parameters and names of the work copy with the pool's. This is more than a query: a
// difference also sets converted on the pool. With a tree or root absent it reports no change.
bool StimEdit::paramsChanged()
{
    if (!pool || !workTree || !pool->rootNode() || !workTree->rootNode())
        return false;
    // Byte for byte: a sum of words misses swapped or compensating changes.
    const StimRootRec* w = rootRec(workTree->rootNode());
    const StimRootRec* p = rootRec(pool->rootNode());
    if (std::memcmp(w->params, p->params, sizeof p->params) == 0 &&
        std::memcmp(w->paramNames, p->paramNames, sizeof p->paramNames) == 0)
        return false;
    pool->converted = 1;
    return true;
}
