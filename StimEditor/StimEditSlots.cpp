// The panel slots of the stimulus editor in their least form: each stores the value shown
// into the record of the current sequence, channel or segment.
#include "StimEditor/StimEdit.h"

#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "app/CoreProgram.h"
#include "app/ListBox.h"
#include "trees/StimPool.h"

#include <QtCore/QMutexLocker>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>

#include <cstring>

// Expands to two statements and may return, so it belongs at the top level of a void slot's body.
// There __func__ yields the name of the slot itself.
#define STIM_SLOT_RUN()        \
    noteRun(__func__);         \
    if (!editable())           \
        return

namespace {

// Keeps the record's text terminated: at most size - 1 bytes are copied, and the field is zeroed
// first so that no rest of a longer old text remains. A text of 40 characters in a field of 32 is
// stored as 31 characters and a zero.
void setFixed(char* field, int size, const QString& text)
{
    const QByteArray t = text.toLatin1().left(size - 1);
    std::memset(field, 0, size_t(size));
    std::memcpy(field, t.constData(), size_t(t.size()));
}

}  // namespace

#define SEQ_SET(slot, type, expr)          \
    void StimEdit::slot(type v)            \
    {                                      \
        STIM_SLOT_RUN();                   \
        if (Stim::SequenceRec* s = seq())  \
            expr;                          \
    }
// The expression is pasted in as text, so it can use c for the channel record and v for the slot's
// argument. It runs only when editing is allowed and a channel is selected.
#define CH_SET(slot, type, expr)           \
    void StimEdit::slot(type v)            \
    {                                      \
        STIM_SLOT_RUN();                   \
        if (Stim::ChannelRec* c = chan())  \
            expr;                          \
    }
#define SEG_SET(slot, type, expr)          \
    void StimEdit::slot(type v)            \
    {                                      \
        STIM_SLOT_RUN();                   \
        if (Stim::SegmentRec* g = sgm())   \
            expr;                          \
    }

// ---- sequence panel

void StimEdit::clearAnalysisMethod()
{
    STIM_SLOT_RUN();
    Stim::SequenceRec* s = seq();
    if (!s)
        return;
    setFixed(s->analysisMethod, 32, QString());
    // The list shows what the sequence holds: no method, no entry.
    const QSignalBlocker block(ui->stAnalysisMethod);
    // The qualified call runs QComboBox's own function, whatever ListBox declares under that name;
    // -1 leaves no entry selected.
    ui->stAnalysisMethod->QComboBox::setCurrentIndex(-1);
}

// ---- channel panel
// The bit list stands for a one-bit input only; a digital word has no bit to write.
void StimEdit::chDigInChanged(int index)
{
    STIM_SLOT_RUN();
    Stim::ChannelRec* c = chan();
    if (!c || index < 0 || c->adMode != Stim::DigitalInput)
        return;
    // The list position is itself the bit number, without an offset.
    c->adChannel = int16_t(index);
    clampLinkedChannel();
    revalidate();
}
// Each of the three compression toggles below changes a single bit of compressFlags and keeps the
// others: with 5 stored, switching the mean on gives 7, and switching it off gives 5 again.
CH_SET(chBreakLevelChanged, double, c->breakLevel = v)
CH_SET(chAltLeakAvgToggled, bool, c->altLeakAverage = v)
CH_SET(chComprFilterToggled, bool, c->compressFlags = v ? (c->compressFlags | 0x4) : (c->compressFlags & ~0x4))
CH_SET(chComprMeanToggled, bool, c->compressFlags = v ? (c->compressFlags | 0x2) : (c->compressFlags & ~0x2))
CH_SET(chComprRealToggled, bool, c->compressFlags = v ? (c->compressFlags | 0x1) : (c->compressFlags & ~0x1))



// ---- parameters table
void StimEdit::paramChanged(int row, int column)
{
    STIM_SLOT_RUN();
    if (!workTree || column < 0 || column >= Stim::kParams)
        return;
    const QTableWidgetItem* it = ui->pgf_paramsTable->item(row, column);
    if (!it)
        return;
    // Row 0 holds the names and row 1 the values; an edit in another row leaves before anything is
    // marked as edited.
    if (row == 0) {
        const QByteArray name = it->text().toLatin1().left(31);
        workTree->setParamName(column, name);
        setSourceName(column, name);
    }
    else if (row == 1)
        workTree->setParamValue(column, it->data(Qt::EditRole).toDouble());
    else
        return;
    // One bit per column collects the edits until the posted event is handled: columns 0 and 3
    // together give 9.
    m_paramsEdited |= quint16(1u << column);
    postEvent("StimEdit_CoreUpdateParams");
}

// Brings a value into the work tree and the table without marking it as an edit: the table's
// signals are blocked, and m_paramsEdited is left alone.
void StimEdit::setWorkParam(int paramNo, double value)
{
    if (paramNo < 0 || paramNo >= Stim::kParams)
        return;
    if (workTree)
        workTree->setParamValue(paramNo, value);
    const bool was = ui->pgf_paramsTable->blockSignals(true);
    if (QTableWidgetItem* it = ui->pgf_paramsTable->item(1, paramNo))
        it->setData(Qt::EditRole, value);
    // Restores the earlier state instead of plainly unblocking, so a caller that had already
    // blocked the table keeps it blocked.
    ui->pgf_paramsTable->blockSignals(was);
}

void StimEdit::pgfEvent(int paramNo, int opInt, double val)
{
    // The number comes from a protocol line: one outside the ten parameters must not write
    // past them.
    if (paramNo < 0 || paramNo >= Stim::kParams) {
        CoreProgram::error(QStringLiteral("Stimulus parameter %1 does not exist.").arg(paramNo + 1));
        return;
    }
    if (!pool || !pool->rootNode())
        return;
    double value = val;
    {
        // The lock covers reading, calculating and writing back as one step. It ends before the
        // signal, so directly connected slots do not run under it.
        QMutexLocker lock(&m_workLock);
        double& p = Stim::rootRec(pool->rootNode())->params[paramNo][0];
        // With 10 stored and an operand of 4, codes 1 to 4 give 14, 6, 40 and 2.5; other codes
        // store the 4 itself. Dividing by zero gives 0.
        switch (opInt) {
        case 1:
            value = p + val;
            break;
        case 2:
            value = p - val;
            break;
        case 3:
            value = p * val;
            break;
        case 4:
            value = val != 0 ? p / val : 0;
            break;
        default:
            break;
        }
        p = value;
    }
    // The signal carries the finished result, not the operand, so a receiver must not apply the
    // operation again.
    emit sigSetWorkParam(paramNo, value);
}



