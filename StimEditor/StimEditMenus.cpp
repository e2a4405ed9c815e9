// The context menus of the sequence, channel and segment lists, the increments dialog of the
// current segment, and the channel menu's compression switch.
#include "StimEditor/StimEdit.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/SegmentDelegates.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimIncrements.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "base/LegacyText.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAction>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

using namespace Stim;

namespace {

// The menu owns the action it hands back, so the pointer is good just as long as the caller's
// menu, which in these methods ends with the method.
QAction* entry(QMenu& menu, const QString& text)
{
    QAction* a = menu.addAction(text);
    a->setShortcut(QKeySequence());
    return a;
}

}  // namespace

void StimEdit::editSeqName()
{
    const QModelIndex current = ui->sequenceView->currentIndex();
    // An invalid index means an empty list or no selection. A text that differs from the
    // sequence's label is made unique in seqItemChanged.
    if (current.isValid() && !reviewMode)
        ui->sequenceView->edit(current);
}

void StimEdit::showSequenceMenu(const QPoint& pos)
{
    noteRun(__func__);
    if (reviewMode)
        return;
    QMenu menu;
    connect(entry(menu, QStringLiteral("Edit Name")), &QAction::triggered, this, &StimEdit::editSeqName);
    menu.addSeparator();
    // A sequence that failed its check is not copied into new ones.
    if (checking && seq() && seq()->valid) {
        connect(entry(menu, QStringLiteral("Duplicate Sequence")), &QAction::triggered, this, &StimEdit::duplSequence);
        connect(entry(menu, QStringLiteral("Add new Sequence")), &QAction::triggered, this, &StimEdit::addSequence);
    }
    QAction* del = entry(menu, QStringLiteral("Delete Sequence"));
    connect(del, &QAction::triggered, this, &StimEdit::delSequence);
    // The pool's count can lag behind the list, because the core adds and deletes rows through
    // posted events. delSequence therefore tests the list's own row count again. Without a pool
    // the entry stays enabled.
    del->setEnabled(!pool || pool->rootChildCount() != 1);
    menu.exec(ui->sequenceView->viewport()->mapToGlobal(pos));
}

void StimEdit::showChannelMenu(const QPoint& pos)
{
    noteRun(__func__);
    if (reviewMode)
        return;
    QMenu menu;
    connect(entry(menu, QStringLiteral("Add new Channel")), &QAction::triggered, this, &StimEdit::addChannel);
    QAction* del = entry(menu, QStringLiteral("Delete selected Channel"));
    connect(del, &QAction::triggered, this, &StimEdit::delChannel);
    // This mirrors the test in delChannel, which keeps the last channel of a sequence.
    del->setEnabled(!curSeq || Tree::childCount(curSeq) != 1);
    const ChannelRec* c = chan();
    // Without a current channel there is nothing to compress.
    if (c && ui->channelView->channelDelegate()->inBoxHit(pos)) {
        menu.addSeparator();
        QAction* compress = entry(menu, QStringLiteral("Use Compression"));
        compress->setCheckable(true);
        compress->setChecked(c->compressFactor > 1);
        // For these channels the entry is shown but greyed. A photoTrace of 3 greys it, and so
        // does a VirtualTrace with a nonzero adChannel, while a VirtualTrace with adChannel 0 and
        // photoTrace 0 leaves it enabled.
        const bool computed = (c->adMode == VirtualTrace && c->adChannel != 0) || (c->photoTrace >= 1 && c->photoTrace <= 5);
        compress->setEnabled(!computed);
        // Connected after setChecked, since setting the initial tick emits toggled as well and
        // would run the slot before the user chose anything.
        connect(compress, &QAction::toggled, this, &StimEdit::chActivateCompression);
    }
    menu.exec(ui->channelView->viewport()->mapToGlobal(pos));
}

void StimEdit::showSegmentMenu(const QPoint& pos)
{
    noteRun(__func__);
    if (reviewMode || !curChan)
        return;
    QMenu menu;
    const bool timing = ownsTiming();
    const int n = Tree::childCount(curChan);
    QAction* append = entry(menu, QStringLiteral("Append Segment"));
    QAction* insert = entry(menu, QStringLiteral("Insert Segment"));
    QAction* duplicate = entry(menu, QStringLiteral("Duplicate Segment"));
    QAction* del = entry(menu, QStringLiteral("Delete selected Segment"));
    menu.addSeparator();
    QAction* duplicateMany = entry(menu, QStringLiteral("Duplicate Segments ..."));
    QAction* deleteMany = entry(menu, QStringLiteral("Delete Segments ..."));
    connect(append, &QAction::triggered, this, &StimEdit::appendSegment);
    connect(insert, &QAction::triggered, this, &StimEdit::insSegment);
    connect(duplicate, &QAction::triggered, this, &StimEdit::duplSegment);
    connect(del, &QAction::triggered, this, [this] { delSegment(); });
    connect(duplicateMany, &QAction::triggered, this, &StimEdit::duplSegments);
    connect(deleteMany, &QAction::triggered, this, &StimEdit::delSegments);
    for (QAction* a : {append, insert, duplicate, duplicateMany})
        a->setEnabled(timing);
    // A channel keeps at least one segment, so both delete entries need two or more. delSegment
    // and deleteSegments check this again, because they can be reached by other ways than this
    // menu.
    for (QAction* a : {del, deleteMany})
        a->setEnabled(timing && n > 1);
    if (segDelegate && segDelegate->inSelectedCell(pos)) {
        menu.addSeparator();
        QMenu* relevant = menu.addMenu(QStringLiteral("Set as relevant Segment"));
        // The three actions share one slot and are set up alike except for their text, so look at
        // setAsRelSegment before rewording one.
        for (const char* text : {"X", "Y", "X and Y"})
            connect(entry(*relevant, QLatin1String(text)), &QAction::triggered, this, &StimEdit::setAsRelSegment);
    }
    menu.exec(ui->segmentView->viewport()->mapToGlobal(pos));
}

void StimEdit::chActivateCompression(bool on)
{
    noteRun(__func__);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    // A factor of 2 is the smallest whole number that counts as compression here, as the tests ask
    // for more than 1.
    ui->compressFactor->setValue(on ? 2 : 1);   // its slot stores the factor
    recheck();
    // Read back from the record instead of taken from the argument: the box's slot and the check
    // have run by now, and the button must follow the factor that was really kept.
    const bool shown = c->compressFactor > 1;
    ui->compressBtn->setVisible(shown);
    (shown ? ui->compressBtn : ui->generalBtn)->click();
}

void StimEdit::showIncrHelp()
{
    noteRun(__func__);
    ChannelRec* c = chan();
    SegmentRec* g = sgm();
    // The dialog edits one segment of one channel: without them there is nothing to show.
    if (c && g && seq() && !reviewMode) {
        // The dialog is a child of the editor and runs its own event loop, so it can be deleted
        // together with the editor while exec is still running. The QPointer then reads null, and
        // the code below leaves it alone.
        QPointer<StimIncrements> dialog = new StimIncrements(this);
        const bool current = currentClampScaled();
        // The scale a turns record values into dialog values and is divided out again on the way
        // back. With current scaling a record voltage of 50 is shown as 50 * 1e-9 = 5e-8, and 5e-8
        // / 1e-9 stores 50 again. The other figure, b, is just the step of the voltage box.
        const double a = current ? 1e-9 : 1.0, b = current ? 1e-12 : 0.001;
        if (current)
            dialog->setCurrentMode(true);
        const bool timing = ownsTiming();
        dialog->setDurationEnabled(timing);
        dialog->setSweeps(seq()->sweeps);
        // The unit field may fill its array without a closing zero, so its length is bounded by
        // the array size before it is made into a terminated string.
        dialog->setUnit(LegacyCharsToString(QByteArray(c->daUnit, int(qstrnlen(c->daUnit, sizeof c->daUnit))).constData()));
        dialog->setHolding(a * c->holding);
        dialog->setVoltage(a * g->voltage);
        dialog->setVoltageIncrement(a * g->voltInc);
        dialog->setVoltageFactor(g->voltIncFactor);
        dialog->setVoltageIncMode(g->voltIncMode);
        dialog->setDuration(g->duration);
        dialog->setDurationIncrement(g->durInc);
        dialog->setDurationFactor(g->durIncFactor);
        dialog->setDurationIncMode(g->durIncMode);
        dialog->setSegmentNumber(ui->segmentView->currentIndex().row() + 1);
        dialog->setVoltageStep(b);
        dialog->setSegmentClass(ui->segTypeBox->currentIndex());
        const bool accepted = dialog->exec() == QDialog::Accepted;
        // The selection can change while the dialog is open. The values are taken over only if the
        // same channel and segment are still current, as c and g would otherwise point to records
        // that are no longer the ones shown.
        if (dialog && accepted && chan() == c && sgm() == g) {
            ui->StimEdit_stSweeps->setValue(dialog->sweeps());
            ui->segVoltage->setValue(dialog->voltage());   // its slot stores the record's units
            if (timing)
                ui->segDuration->setValue(dialog->duration());
            // The increments are written straight into the record, with no box slot in between,
            // which is why recheck and the redraw follow explicitly.
            g->voltInc = dialog->voltageIncrement() / a;
            g->voltIncFactor = dialog->voltageFactor();
            g->voltIncMode = uint8_t(dialog->voltageIncMode());
            if (timing) {
                g->durInc = dialog->durationIncrement();
                g->durIncFactor = dialog->durationFactor();
                g->durIncMode = uint8_t(dialog->durationIncMode());
            }
            ui->segTypeBox->setCurrentIndex(dialog->segmentClass());
            recheck();
            redrawStimulus();
        }
        if (dialog)
            dialog->deleteLater();
    }
    // Reached on every path, also after a cancel or when no dialog was opened, so that the button
    // does not stay pressed.
    ui->StimEdit_IncrHelp->setChecked(false);
}
