// The sequence-settings slots, sequence selection, segment synchronisation of channels that
// share the first channel's timing, the checking switch and the checks' messages.
#include "StimEditor/StimEdit.h"

#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "acquisition/GapFree.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "base/Decode.h"
#include "base/ScalarMath.h"
#include "trees/StimPool.h"
#include "trees/StimTree.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <cstring>

// Opens the settings slots: the run is noted, then the slot ends if editing is not possible. The
// bare return limits it to void functions, and the caller's semicolon completes it. __func__
// expands inside the slot and so yields the slot's own name. Being several statements, it must not
// follow an if without braces.
#define SEQ_SLOT()     \
    noteRun(__func__); \
    if (!editable())   \
        return

namespace {

// Lets a slot correct its own widget without being entered again. The calls name W and V
// explicitly because the setter must be a member of W itself: setChecked belongs to
// QAbstractButton, so that class is given even for a derived button.
template <class W, class V>
void quietly(W* w, V value, void (W::*setter)(V))
{
    const QSignalBlocker block(w);
    (w->*setter)(value);
}

void quietIndex(ListBox* l, int index)
{
    const QSignalBlocker block(l);
    // Names the QComboBox version on purpose, so a setCurrentIndex of ListBox itself is not the
    // one that runs.
    l->QComboBox::setCurrentIndex(index);
}

void sequenceOkBox(const QString& text)
{
    if (Alert* a = Alert::Instance())
        a->ok(text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sequence settings

void StimEdit::stSwCountChanged(int n)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    // A sequence has at least one sweep: 0 or less becomes 1 in the box and in the record.
    if (n <= 0) {
        quietly<QSpinBox, int>(ui->StimEdit_stSweeps, 1, &QSpinBox::setValue);
        n = 1;
    }
    s->sweeps = n;
}

void StimEdit::stSampleIntChanged(double interval)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    s->sampleInterval = interval;
    // From here on the interval is read from the record and not from the argument, so whatever
    // revalidate leaves there is what the rate field shows.
    revalidate();
    // The rate field follows quietly: two fields setting each other could chase their
    // rounding for ever.
    if (s->sampleInterval > 0)
        quietly<DragBox, double>(ui->stSampleRate, 1.0 / s->sampleInterval, &DragBox::setValue);
    showSampleIntInfo();
    showSampleCount();
    redrawStimulus();
}

// Stores nothing itself. A rate of 20000 puts 0.00005 into the interval box, which is not blocked
// here, so the interval's own slot can do the storing. That slot sets the rate box quietly, which
// ends the exchange. Rates of 0 or less are ignored.
void StimEdit::stSampleRateChanged(double rate)
{
    SEQ_SLOT();
    if (rate > 0)
        ui->StimEdit_stSampleInt->setValue(1.0 / rate);
}

// Needs a current sequence; stSwIntervalChanged has made sure of one before it calls.
double StimEdit::longestSweep() const
{
    const Stim::SequenceRec* s = seq();
    double d = 0;
    for (int n = 1; n < s->sweeps; ++n)
        d = std::max(d, StimSweep::SweepDuration(n, curSeq));
    return d;
}

void StimEdit::stSwIntervalChanged(double interval)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    s->sweepInterval = interval;
    revalidate();
    // An interval shorter than one sample, 0 included, is accepted without looking at the sweep
    // length, and so is any interval for a single sweep.
    if (s->sweeps > 1 && s->sweepInterval >= s->sampleInterval) {
        const double d = longestSweep();
        // If the longest sweep found lasts 1.5 and 1 was entered, box and record are both raised
        // to 1.5 and the user is told.
        if (d > s->sweepInterval) {
            quietly<DragBox, double>(ui->StimEdit_stSweepInt, d, &DragBox::setValue);
            s->sweepInterval = d;
            CoreProgram::error(QStringLiteral("Sweep Interval must be at least sweep duration (or zero)."));
        }
    }
    recheck();
}

void StimEdit::stFilterFactorChanged(double factor)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    s->filterFactor = factor;
    showBandwidthInfo();
    recheck();
}

void StimEdit::stStartSegChanged(int n)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    // Without a valid segment number the data start returns to the very beginning, segment 1 at
    // time 0.
    if (n <= 0) {
        quietly<QSpinBox, int>(ui->StimEdit_stStartSeg, 1, &QSpinBox::setValue);
        s->dataStartSegment = 1;
        quietly<DragBox, double>(ui->StimEdit_dataStartTime, 0.0, &DragBox::setValue);
        s->dataStartTime = 0;
        redrawStimulus();
        return;
    }
    // Segment numbers refer to the first channel, whose timing the channels without separate
    // timing share.
    TreeNode first = Tree::childNode(curSeq, 1);
    if (!first)
        return;
    if (n > Tree::childCount(first)) {
        quietly<QSpinBox, int>(ui->StimEdit_stStartSeg, 1, &QSpinBox::setValue);
        s->dataStartSegment = 1;
        redrawStimulus();
        return;
    }
    // n lies between 1 and the segment count here, so the node can be read directly.
    if (Stim::segRec(Tree::childNode(first, n))->segClass == Stim::Continuous) {
        // Stored data cannot begin in a segment without an end.
        quietly<QSpinBox, int>(ui->StimEdit_stStartSeg, int(s->dataStartSegment), &QSpinBox::setValue);
        redrawStimulus();
        return;
    }
    s->dataStartSegment = n;
    fixDataStartTime();
    redrawStimulus();
}

void StimEdit::stStartTimeChanged(double t)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    s->dataStartTime = t;
    if (s->dataStartSegment <= 0) {
        quietly<QSpinBox, int>(ui->StimEdit_stStartSeg, 1, &QSpinBox::setValue);
        s->dataStartSegment = 1;
    }
    TreeNode first = Tree::childNode(curSeq, 1);
    if (!first)
        return;
    // A start segment beyond the first channel's end gives a null node and ends like a continuous
    // one: the start goes back to segment 1.
    TreeNode seg = s->dataStartSegment <= Tree::childCount(first) ? Tree::childNode(first, s->dataStartSegment)
                                                                  : nullptr;
    if (seg && Stim::segRec(seg)->segClass != Stim::Continuous) {
        const double si = s->sampleInterval;
        // At an interval of 0.001 a time of 0.0025 becomes 0.002, and anything below one interval
        // becomes 0. With an interval of 0 the time stays as entered, since there is no grid to
        // divide by.
        if (si > 0) {
            // Whole sample intervals, rounded down; the hair keeps 3 intervals from reading 2.999.
            s->dataStartTime = std::floor(t / si + 1e-9) * si;
            if (s->dataStartTime >= si) {
                fixDataStartTime();
            } else {
                quietly<DragBox, double>(ui->StimEdit_dataStartTime, 0.0, &DragBox::setValue);
                s->dataStartTime = 0;
            }
        }
    } else {
        quietly<QSpinBox, int>(ui->StimEdit_stStartSeg, 1, &QSpinBox::setValue);
        s->dataStartSegment = 1;
    }
    redrawStimulus();
}

void StimEdit::stTriggerChanged(int index)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    // Gap Free goes only with trigger indexes 0 and 1. The later choice gives way: here the
    // trigger falls back to 1, while stGapFreeToggled takes back its own check mark.
    if (ui->StimEdit_stGapFree->isChecked() && index > 1) {
        quietIndex(ui->StimEdit_stExtTrigger, 1);
        s->triggerMode = 1;
        sequenceOkBox(QStringLiteral("Trigger mode not allowed in Gap Free mode!"));
        return;
    }
    // Written before the check, because CheckSequence is handed the sequence and not the new
    // value. If it objects, the mode becomes 1, not the one chosen before.
    s->triggerMode = uint8_t(index);
    char message[128] = {};
    if (!GapFree::CheckSequence(curSeq, message, int(sizeof message))) {
        quietIndex(ui->StimEdit_stExtTrigger, 1);
        s->triggerMode = 1;
        CoreProgram::error(QString::fromLatin1(message));
    }
}

void StimEdit::stGapFreeToggled(bool on)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    if (on && ui->StimEdit_stExtTrigger->currentRow() > 1) {
        quietly<QAbstractButton, bool>(ui->StimEdit_stGapFree, false, &QAbstractButton::setChecked);
        sequenceOkBox(QStringLiteral("Gap Free acquisition not allowed with current trigger mode!"));
        return;
    }
    // Stored first for the same reason as the trigger mode, and taken back if the check fails.
    s->gapFree = on;
    char message[128] = {};
    if (!GapFree::CheckSequence(curSeq, message, int(sizeof message))) {
        quietly<QAbstractButton, bool>(ui->StimEdit_stGapFree, false, &QAbstractButton::setChecked);
        s->gapFree = false;
        CoreProgram::error(QString::fromLatin1(message));
    }
}

void StimEdit::stBreakNextToggled(bool on)
{
    SEQ_SLOT();
    if (Stim::SequenceRec* s = seq())
        s->breakNext = on;
}

void StimEdit::stStartWaitToggled(bool on)
{
    SEQ_SLOT();
    // The record holds the opposite of the box: a checked box stores false.
    if (Stim::SequenceRec* s = seq())
        s->startWaitOff = !on;
}

void StimEdit::stLeakDelayChanged(double delay)
{
    SEQ_SLOT();
    if (Stim::SequenceRec* s = seq())
        s->leakDelay = delay;
}

void StimEdit::stContRedrawToggled(bool on)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    // Switching on is accepted at once; switching off only if the sequence has no continuous
    // segment. The field is inverted here as well, so on stores contAcqOff = false.
    if (on || !StimTree::hasContinuousSegment(curSeq)) {
        s->contAcqOff = !on;
        return;
    }
    quietly<QAbstractButton, bool>(ui->stContAq, true, &QAbstractButton::setChecked);
    s->contAcqOff = false;
    CoreProgram::note(QStringLiteral("Continuous redraw always active for continuous segments!"));
}

void StimEdit::stNumberLeaksChanged(int n)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    // The old count is read before it is overwritten, because only the step from some leaks to
    // none clears the channels. Going from 4 to 2 leaves their settings alone.
    const int old = s->leaks;
    s->leaks = n;
    if (n == 0 && old > 0) {
        const QModelIndex sequence = ui->sequenceView->currentIndex();
        if (!sequence.isValid())
            return;
        const QAbstractItemModel* model = sequence.model();
        // Goes over the channel rows below the selected sequence, so that the leak pulses and
        // their storage end in all channels and not just in the one on display.
        for (int r = 0; r < model->rowCount(sequence); ++r) {
            Stim::ChannelRec* ch = Stim::recordOf<Stim::Channel>(model->index(r, 0, sequence));
            if (!ch)
                return;
            ch->leakPulsesOn = false;
            ch->leakStore = 0;
        }
        // The panel follows the cleared records quietly. The template box is then enabled
        // according to the current channel's output mode alone.
        quietly<QAbstractButton, bool>(ui->StimEdit_leakPulseOn, false, &QAbstractButton::setChecked);
        ui->leakBtn->hide();
        quietIndex(ui->leakStore, 0);
        if (const Stim::ChannelRec* c = chan())
            ui->chFileTemplate->setEnabled(c->daMode == Stim::AnalogOutput || c->daMode == Stim::DigitalWordOut);
    }
    recheck();
    redrawStimulus();
}

void StimEdit::stAnalysisChanged(const QString& text)
{
    SEQ_SLOT();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    // At most 31 Latin-1 characters are kept. The field is zeroed before the copy, so a short name
    // leaves no tail of a longer one behind it.
    const QByteArray t = text.toLatin1().left(31);
    std::memset(s->analysisMethod, 0, sizeof s->analysisMethod);
    std::memcpy(s->analysisMethod, t.constData(), size_t(t.size()));
}

// ---------------------------------------------------------------------------------------------
// Selection, synchronisation and checking

void StimEdit::fillSequenceItem(const QModelIndex& item, const QModelIndex& previous)
{
    // An index hands out its model as const, but the items have to be changed. The static_cast
    // does not check the type, so the index must come from a StimModel.
    auto* model = static_cast<StimModel*>(const_cast<QAbstractItemModel*>(item.model()));
    if (!model)
        return;
    // An index from another model, or the item itself, must not lose its rows. syncSegments passes
    // an empty index to rebuild the current sequence without clearing another.
    if (previous.isValid() && previous.model() == model && previous != item)
        if (QStandardItem* p = model->itemFromIndex(previous))
            p->removeRows(0, p->rowCount());
    fillSequenceItems(item);
    QStandardItem* seqItem = model->itemFromIndex(item);
    if (!seqItem)
        return;
    // Without the block each setText would announce a change of its item.
    const QSignalBlocker block(model);
    for (int c = 0; c < seqItem->rowCount(); ++c) {
        QStandardItem* chItem = seqItem->child(c);
        if (const Stim::ChannelRec* ch = Stim::recordOf<Stim::Channel>(chItem->index()))
            chItem->setText(QStringLiteral("AdcChannel: %1").arg(ch->adChannel));
        for (int g = 0; g < chItem->rowCount(); ++g) {
            QStandardItem* segItem = chItem->child(g);
            // Voltages are labelled in thousandths: 0.02 reads as 20 mV.
            if (const Stim::SegmentRec* sg = Stim::recordOf<Stim::Segment>(segItem->index()))
                segItem->setText(QString::number(sg->voltage * 1000, 'g', 6) + QStringLiteral(" mV"));
        }
    }
}

// Gives the channels without separate timing the first channel's number of segments, store kinds,
// durations, duration sources, increments and scan rates. Levels stay their own, and so do classes
// except for Continuous. False is returned only if a segment could not be added; having nothing to
// synchronise counts as success.
bool StimEdit::syncSegments()
{
    if (!workTree || !curSeq || !ui->sequenceView->currentIndex().isValid())
        return true;
    TreeNode first = Tree::childNode(curSeq, 1);
    if (!first)
        return true;
    // One picture at the end, not one per segment.
    ++m_redrawHold;
    bool ok = true;
    bool changed = false;
    {
        // Held while nodes are added, rewritten and removed, and released before the tree view's
        // items are rebuilt.
        QMutexLocker lock(&m_workLock);
        for (int c = 2; c <= Tree::childCount(curSeq) && ok; ++c) {
            TreeNode ch = Tree::childNode(curSeq, c);
            if (Stim::chanRec(ch)->separateTiming)
                continue;
            // Walks both channels in step, S in the first and T in this one, until both have run
            // out. If the first has 3 segments and this one 5, the surplus goes at k = 4, twice.
            for (int k = 1;; ++k) {
                TreeNode S = k <= Tree::childCount(first) ? Tree::childNode(first, k) : nullptr;
                TreeNode T = k <= Tree::childCount(ch) ? Tree::childNode(ch, k) : nullptr;
                if (!S && !T)
                    break;
                if (!S) {
                    // The selection is dropped before its node is removed, so curSeg is not left
                    // pointing at a node that is gone.
                    if (T == curSeg)
                        curSeg = nullptr;
                    workTree->removeNode(T);
                    changed = true;
                    // The next segment has moved up into this place, so the loop's increment is
                    // cancelled and the same k is looked at again.
                    --k;
                    continue;
                }
                if (!T) {
                    T = workTree->addSegment(ch);
                    if (!T) {
                        CoreProgram::error(QStringLiteral("Segments could not be synchronized."));
                        ok = false;
                        break;
                    }
                    // A segment added here rests at the holding instead of bringing in a level of
                    // its own.
                    Stim::segRec(T)->voltSource = 1;
                    changed = true;
                }
                const Stim::SegmentRec* s = Stim::segRec(S);
                Stim::SegmentRec* t = Stim::segRec(T);
                // Compared before the copy, so a call that finds the channels already equal does
                // not mark the tree as modified.
                if (t->storeKind != s->storeKind || t->duration != s->duration || t->durSource != s->durSource ||
                    t->durIncMode != s->durIncMode || t->durIncFactor != s->durIncFactor ||
                    t->durInc != s->durInc || t->scanRate != s->scanRate)
                    changed = true;
                t->storeKind = s->storeKind;
                t->duration = s->duration;
                t->durSource = s->durSource;
                t->durIncMode = s->durIncMode;
                t->durIncFactor = s->durIncFactor;
                t->durInc = s->durInc;
                t->scanRate = s->scanRate;
                // Continuous has to match in both directions: it is copied where the first channel
                // has it, and turned into Constant where the first channel does not. Other classes
                // may differ between channels.
                if (s->segClass == Stim::Continuous && t->segClass != Stim::Continuous) {
                    t->segClass = Stim::Continuous;
                    changed = true;
                } else if (t->segClass == Stim::Continuous && s->segClass != Stim::Continuous) {
                    t->segClass = Stim::Constant;
                    changed = true;
                }
                redrawStimulus();
            }
        }
        // Channels that neither stimulate nor record are dropped, but never the last one.
        for (int c = Tree::childCount(curSeq); c >= 1 && Tree::childCount(curSeq) > 1; --c) {
            TreeNode ch = Tree::childNode(curSeq, c);
            const Stim::ChannelRec* r = Stim::chanRec(ch);
            if (r->daMode == Stim::NoStimulus && r->adMode == Stim::AdOff) {
                // The current segment belongs to the current channel, so both selections go
                // together.
                if (ch == curChan) {
                    curChan = nullptr;
                    curSeg = nullptr;
                }
                workTree->removeNode(ch);
                changed = true;
            }
        }
    }
    if (changed) {
        setModified();
        // The items carry record pointers: rebuild them from the work copy.
        const QModelIndex current = ui->sequenceView->currentIndex();
        fillSequenceItem(current, QModelIndex());
    }
    // Holds can be nested, and only the last one released draws. The pending mark is cleared first
    // because this drawing covers it.
    if (--m_redrawHold == 0) {
        m_redrawPending = false;
        redrawStimulus();
    }
    return ok;
}

// Switching on is a request: the result of checkSequence becomes the state, so a sequence that
// fails leaves checking off. Without a sequence or a work tree it also stays off. syncChecking
// then brings the switch and the buttons in line.
void StimEdit::toggleChecking(bool on)
{
    if (on && curSeq && workTree) {
        checking = checkSequence();
        if (checking)
            checkDurations(false);
    } else {
        checking = false;
    }
    syncChecking();
}

void StimEdit::syncChecking()
{
    // The action is touched only if it differs from the state, which keeps a toggle that is
    // already right from being set again.
    if (program())
        if (ActionPtr a = program()->actionOf("StimEdit_Checking"))
            if (a->isChecked() != checking)
                a->syncCheck(checking);
    // Adding and duplicating sequences is possible only while the current state has passed its
    // check.
    ui->StimEdit_AddSequence->setEnabled(checking);
    ui->StimEdit_DuplSequence->setEnabled(checking);
    // A sequence that fails its check stays where it is in the pool.
    if (poolModel)
        poolModel->setDragEnabled(checking);
    if (!checking && warnUnchecked)
        ui->StimEdit_Checking->startBlink();
}

// Without a sequence or channel it returns false and leaves the checking state as it was.
// Otherwise the chirp is tested first, and a failure there switches checking off without running
// the check of the whole sequence. A mode other than 0 is passed on as true.
bool StimEdit::checkChirp(int mode)
{
    if (!curSeq || !curChan)
        return false;
    if (!StimLinks::CheckChirpSequence(curChan, mode != 0)) {
        checking = false;
        syncChecking();
        return false;
    }
    checking = checkSequence();
    syncChecking();
    return checking;
}

// Returns true when the limit is broken and an error has been reported, false when the amplitude
// is acceptable. The limit itself is still allowed: with b = 10, both 10 and -10 pass.
bool StimEdit::checkAmplitudeLimit(QWidget*, const QString& prefix, double a, double b, bool current, bool digital)
{
    if (std::fabs(a) <= b)
        return false;
    QString line;
    if (digital) {
        line = prefix + QStringLiteral(": Amplitude too large, maximum is 65535.");
    } else {
        // Limits for currents arrive at 1e9 times the displayed unit, as in shownLevel, so they
        // are scaled back before they are formatted.
        QString limit = QString::fromLatin1(Decode::engineering(current ? 1e-9 * b : b, 7, true));
        limit.replace(QRegularExpression(QStringLiteral(" {2,}")), QStringLiteral(" "));
        // The test at the top leaves two cases, above b or below -b, so whatever is not too large
        // is too low and the limit is shown with a minus sign.
        line = prefix + (current ? QStringLiteral(": Current") : QStringLiteral(": Voltage")) +
               (a > b ? QStringLiteral(" too large, maximum is: + ") : QStringLiteral(" too low, minimum is: - ")) +
               limit + (current ? QStringLiteral("A") : QStringLiteral("V"));
    }
    CoreProgram::error(line);
    return true;
}

// The row is that of the sequence being named; it is left out so that its present name does not
// count as taken. A row outside the pool, such as -1, compares against all names.
QString StimEdit::uniqueSequenceName(const QString& name, int row) const
{
    // Names are held in 31 characters: compare what will be stored, not what was typed.
    constexpr int kHeld = 31;
    const QString base = name.trimmed().isEmpty() ? QStringLiteral("New Sequence") : name;
    QStringList taken;
    for (int r = 0; r < poolModel->rowCount(); ++r)
        if (r != row)
            taken << poolModel->index(r, 0).data().toString().left(kHeld);
    QString candidate = base.left(kHeld);
    for (int k = 1; taken.contains(candidate); ++k) {
        const QString suffix = QString::number(k);
        // The number replaces the end of a long name, so the result stays within 31 characters: a
        // full-length name gives up one character for 1 to 9 and two from 10 on. With Test and
        // Test1 taken, the result is Test2.
        candidate = base.left(kHeld - suffix.size()) + suffix;
    }
    return candidate;
}
