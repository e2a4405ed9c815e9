// The settings panel of the analysis editor's current function: which controls its code uses,
// the rows of the lists and the values they stand for, cursor sharing between functions, the
// cursor span the oscilloscope draws, the equation check and the equation editor, and the
// window's own setting. Every write into the work copy takes the work lock, because the core
// evaluates that copy after each sweep.
#include "analysis/OnlEdit.h"

#include "acquisition/StimSweep.h"
#include "acquisition/TraceTable.h"
#include "analysis/OnlEditForm.h"
#include "analysis/online/FunctionCatalogue.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ParserDialog.h"
#include "base/EquationFunctions.h"
#include "base/ExprEval.h"
#include "base/LegacyText.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QSettings>
#include <QtCore/QSignalBlocker>
#include <QtCore/QThread>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QGroupBox>

#include <algorithm>

namespace {

using FunctionCatalogue::FunctionTraits;

// The largest number of bytes kept of an equation. It cuts the text typed in the panel as well as
// the text coming back from the equation editor, so both ways store the same length.
constexpr int kEquationHigh = 63;
// The number of buffer rows that end both trace lists. The row conversions below rely on it, so it
// must match what the lists are filled with.
constexpr int kBuffers = 4;

// The codes whose integer input averages an odd number of points around a point.
bool OddPoints(int code) { return code == 66 || code == 77 || code == 79 || code == 99; }

// The traits of a code the catalogue knows; a damaged or foreign code has none.
bool TraitsOf(int code, FunctionTraits& t)
{
    // On refusal t is left as it was. Callers start from a zeroed FunctionTraits, so an unknown
    // code then counts as using no controls at all.
    if (code < 0 || code >= FunctionCatalogue::kCodes)
        return false;
    t = FunctionCatalogue::Traits(code);
    return true;
}

// The number of traces the trace lists were filled with: the rows are converted against the
// list the user sees, also when the setting changed since it was filled.
int ListedTraces(const ListBox* traceY)
{
    // The Y list holds the traces, one separator and the buffers. With 13 rows that gives 13 - 1 -
    // 4 = 8 traces; an empty list would give -5, which is raised to 0.
    return std::max(0, traceY->count() - 1 - kBuffers);
}

// Holds the work lock just for the given write. Callers emit signals and refresh the panel after
// it has returned, so the core is not kept waiting for drawing and no slot runs under the lock.
template <class Write>
void Locked(Write write)
{
    QMutexLocker lock(&OnlEdit::workLock());
    write();
}

}  // namespace

QG_LINK_SIGNALS("OnlEdit.panel", []() -> QObject* { return OnlEdit::instance(); }, sigUpdateCursors, sigSetupCursor);

// ---------------------------------------------------------------------------------------------
// Rows and values

int OnlEdit::traceYOfRow(int row, int shown)
{
    // With 8 traces listed, rows 0 to 7 stand for traces 1 to 8, row 8 is the separator, and rows
    // 9 to 12 give kTraceSlotBase + 1 to + 4. The separator and rows outside the list give 0,
    // which is no trace number, so the caller can ignore it.
    if (row >= 0 && row < shown)
        return row + 1;
    if (row > shown && row <= shown + kBuffers)
        return Onl::kTraceSlotBase + row - shown;
    return 0;
}

// The reverse of traceYOfRow. With 8 traces listed, trace 3 gives row 2 and the second buffer
// gives row 10. Trace 9 has no row and gives -1, which leaves the list without a selection rather
// than showing a wrong trace.
int OnlEdit::rowOfTraceY(int traceY, int shown)
{
    if (traceY >= 1 && traceY <= shown)
        return traceY - 1;
    if (traceY > Onl::kTraceSlotBase && traceY <= Onl::kTraceSlotBase + kBuffers)
        return shown + traceY - Onl::kTraceSlotBase;
    return -1;
}

// The second list has one extra entry at the top and a separator after it, so its rows are
// shifted. With 8 traces, row 0 gives 0, rows 2 to 9 give traces 1 to 8, and rows 11 to 14 give
// the buffers. Because 0 is a real choice here, the separators in rows 1 and 10 are refused with
// -1, unlike in traceYOfRow.
int OnlEdit::operandBOfRow(int row, int shown)
{
    if (row == 0)
        return 0;
    if (row >= 2 && row <= shown + 1)
        return row - 1;
    if (row > shown + 2 && row <= shown + 2 + kBuffers)
        return Onl::kTraceSlotBase + row - shown - 2;
    return -1;
}

// Trace numbers land one row further down than their value, after the top entry and the separator:
// operand 3 gives row 4. A trace beyond the listed ones gives -1 and so no selection.
int OnlEdit::rowOfOperandB(int operandB, int shown)
{
    if (operandB == 0)
        return 0;
    if (operandB >= 1 && operandB <= shown)
        return operandB + 1;
    if (operandB > Onl::kTraceSlotBase && operandB <= Onl::kTraceSlotBase + kBuffers)
        return shown + operandB - 30;
    return -1;
}

// Tells which function codes other functions may adjust their cursors to. fillCursorLists disables
// the entries of the others.
bool OnlEdit::isAdjustSource(int code)
{
    static const int kCodes[] = {7, 8, 9, 14, 53, 66, 75, 76, 77, 79, 103, 104};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// The node pointer of the selected function is also the address of its record, so a cast is
// enough. The result is null while nothing is selected, and the setters test for that before they
// write.
Onl::FunctionRec* OnlEdit::current() const { return static_cast<Onl::FunctionRec*>(m_currentFunction); }

// Functions are child items of a method item, so an index without a parent is a method and gives
// -1. The row counts from 0, while tree children and cursorSource count from 1; callers add 1 to
// get from one to the other.
int OnlEdit::currentRow() const
{
    const QModelIndex i = m_form->funcList->currentIndex();
    return i.isValid() && i.parent().isValid() ? i.row() : -1;
}

// ---------------------------------------------------------------------------------------------
// Showing the function

void OnlEdit::showFunctionControls(bool on)
{
    const OnlEditForm& f = *m_form;
    // Keep this list in step with the controls showFunction switches. One that is missing here
    // would stay on screen from the previous function when the new one has an unknown code.
    for (QWidget* w : std::initializer_list<QWidget*>{
             f.baselineMode, f.crossingMode, f.cursorAdjustLabel, f.cursorAdjust, f.OnlEdit_LBound,
             f.OnlEdit_RBound, f.OnlEdit_Cursor, f.cursorKind, f.rampsOnly, f.fn_type_label, f.leftOp, f.rightOp,
             f.fitBox, f.equationEdit, f.eqEditBtn, f.toNoteBookBox, f.outputIndex, f.xSegOffs, f.ySegOffs,
             f.segOffsetLabel, f.segOffsYLabel, f.sourceTraceY, f.sourceTraceX, f.constValue, f.inputIndex,
             f.intInputLabel, f.integerInput, f.threshold})
        w->setVisible(on);
    f.optionsGroup->setVisible(on);
}

void OnlEdit::labelTraceXList(bool xScaling)
{
    ListBox* list = m_form->sourceTraceX;
    const int n = ListedTraces(m_form->sourceTraceY);
    // Counts the rows that must be there: the top entry, two separators, n traces and 4 buffers,
    // so 15 rows for 8 traces. A list that is not filled yet is left alone, which keeps the row
    // numbers below valid.
    if (list->count() < n + 3 + kBuffers)
        return;
    const QString prefix = xScaling ? QStringLiteral("X-Scaling") : QStringLiteral("Amplitude");
    list->setItemText(0, xScaling ? QStringLiteral("X-Scaling = Time") : QStringLiteral("Compute Theoretical Amplitude"));
    // Same rows as in rowOfOperandB: trace 1 is in row 2, and with 8 traces the first buffer is in
    // row 11. Only the texts change, so the meaning of a row stays the same.
    for (int t = 1; t <= n; ++t)
        list->setItemText(t + 1, prefix + QStringLiteral(" = Trace %1").arg(t));
    for (int b = 1; b <= kBuffers; ++b)
        list->setItemText(n + 2 + b, prefix + QStringLiteral(" = Buffer %1").arg(b));
}

// Brings the panel in line with the current record: values come from the record, visibility from
// the traits of its code. The value controls are set with their signals blocked, because their
// change signals lead to the setters below, which would write into the record while it is only
// being shown.
void OnlEdit::showFunction()
{
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    const OnlEditForm& f = *m_form;
    const int code = F->code;
    const int row = currentRow();
    // The label itself, not the item text: leaving the field must not turn a derived text into
    // a label.
    f.fnIdent->setText(QString::fromLatin1(OnlTree::labelText(F->name)));
    f.fnIdent->setEnabled(true);
    f.fnIndex->setText(QStringLiteral("%1:").arg(row + 1));
    f.fnIndex->setEnabled(true);
    f.fnTypeLabel->setText(FunctionCatalogue::FunctionTypeName(code, nullptr));
    f.fnTypeLabel->setVisible(true);
    FunctionTraits T{};
    if (!TraitsOf(code, T)) {
        // No traits to decide by: the panel shows the name only.
        showFunctionControls(false);
        return;
    }
    // A cursorSource other than 0 is the one-based number of the function whose cursors this one
    // copies.
    const bool copies = F->cursorSource != 0;
    {
        const QSignalBlocker b1(f.cursorKind), b2(f.cursorAdjust);
        // Rows 0 and 1 are the two kinds and row 2 is the separator, so function 1 is in row 3. A
        // source of 4 therefore selects row 6.
        f.cursorKind->setCurrentIndex(copies ? F->cursorSource + 2 : F->cursorKind);
        f.cursorAdjust->setCurrentIndex(F->cursorAnchor);
    }
    {
        const QSignalBlocker b1(f.OnlEdit_LBound), b2(f.OnlEdit_RBound);
        f.OnlEdit_LBound->setValue(F->leftCursor);
        f.OnlEdit_RBound->setValue(F->rightCursor);
    }
    for (DragBox* b : {f.OnlEdit_LBound, f.OnlEdit_RBound}) {
        b->setVisible(T.usesCursors);
        // Copied bounds remain visible but cannot be edited, since the next change at their source
        // would overwrite them.
        b->setEnabled(!copies);
    }
    f.OnlEdit_Cursor->setVisible(T.usesCursors);
    f.cursorKind->setVisible(T.usesCursors);
    // The anchor is copied along with the bounds, so its list is hidden while the function copies.
    f.cursorAdjustLabel->setVisible(T.usesCursorAdjust && !copies);
    f.cursorAdjust->setVisible(T.usesCursorAdjust && !copies);

    {
        const QSignalBlocker b1(f.xSegOffs), b2(f.ySegOffs);
        f.xSegOffs->setValue(F->xSegOffset);
        f.ySegOffs->setValue(F->ySegOffset);
    }
    // The two offsets share one row, so both show when either is used; enabling then tells which
    // of them applies.
    const bool offsets = T.usesSegmentOffsetX || T.usesSegmentOffsetY;
    for (QWidget* w : std::initializer_list<QWidget*>{f.xSegOffs, f.ySegOffs, f.segOffsetLabel, f.segOffsYLabel})
        w->setVisible(offsets);
    f.xSegOffs->setEnabled(T.usesSegmentOffsetX);
    // The Y offset is also disabled when the cursors are relative to the whole trace.
    f.ySegOffs->setEnabled(T.usesSegmentOffsetY && F->cursorKind != 1);

    const int n = ListedTraces(f.sourceTraceY);
    {
        const QSignalBlocker b(f.sourceTraceY);
        f.sourceTraceY->setCurrentIndex(rowOfTraceY(F->traceSlot, n));
    }
    f.sourceTraceY->setVisible(T.usesTraceY);
    labelTraceXList(T.usesXScaling);
    {
        const QSignalBlocker b(f.sourceTraceX);
        f.sourceTraceX->setCurrentIndex(rowOfOperandB(F->rightOperand, n));
    }
    f.sourceTraceX->setVisible(T.usesAmplitudeTrace || T.usesXScaling);
    {
        const QSignalBlocker b(f.inputIndex);
        f.inputIndex->setCurrentIndex(F->sourceValue);
    }
    f.inputIndex->setVisible(T.usesInputIndex);

    {
        const QSignalBlocker b(f.constValue);
        // The threshold is stored as a fraction and shown as a percentage, so 0.25 reads as 25%.
        // The range is given as a fraction too. Factor and range are set before the value, because
        // the limits left by the previous function could otherwise clamp it.
        if (T.usesPercentThreshold) {
            f.constValue->setGuiFactor(100);
            f.constValue->setRange(0.01, 0.99);
            f.constValue->setSuffix(QStringLiteral("%"));
        } else {
            f.constValue->setGuiFactor(1);
            f.constValue->setRange(-1e9, 1e9);
            f.constValue->setSuffix(QString());
        }
        f.constValue->setValue(F->constant);
    }
    // Entry 0 of inputIndex means that the constant itself is the input; with another entry the
    // field has no use. setSourceValue applies the same test when the user changes the entry.
    f.constValue->setVisible((T.usesConstant && F->sourceValue == 0) || T.usesPercentThreshold);
    f.threshold->setVisible(T.usesPercentThreshold);

    f.fn_type_label->setText(FunctionCatalogue::FunctionTypeName(code, nullptr));
    // An operand may not exceed the functions in the method or the configured number of results.
    // With 5 functions and a limit of 12 the range is 1 to 5; an empty method still gets 1, so the
    // range stays valid.
    const int functions = m_currentMethod ? Tree::childCount(m_currentMethod) : 1;
    const int most = std::max(1, std::min<int>(functions, Settings::values().onlineResults));
    {
        const QSignalBlocker b1(f.leftOp), b2(f.rightOp);
        f.leftOp->setRange(1, most);
        f.rightOp->setRange(1, most);
        f.leftOp->setValue(F->leftOperand);
        f.rightOp->setValue(F->rightOperand);
    }
    f.leftOp->setVisible(T.usesOperandA);
    f.rightOp->setVisible(T.usesOperandB);
    f.fn_type_label->setVisible(T.usesOperandA || T.usesOperandB);

    // Only functions that yield a single value offer the notebook and the target entry.
    const bool value = T.kind == FunctionCatalogue::ValueFunction;
    {
        const QSignalBlocker b1(f.toNoteBookBox), b2(f.outputIndex);
        f.toNoteBookBox->setChecked(F->toNotebook);
        f.outputIndex->setCurrentIndex(F->targetValue);
    }
    f.toNoteBookBox->setVisible(value);
    f.outputIndex->setVisible(value);

    {
        const QSignalBlocker b1(f.fitBox), b2(f.rampsOnly), b3(f.baselineMode), b4(f.equationEdit),
            b5(f.crossingMode), b6(f.integerInput);
        // noFit stands behind both boxes: it unchecks the fit box and checks the ramps box. The
        // visibility rules below decide which of them applies to the function.
        f.fitBox->setChecked(!F->noFit);
        f.rampsOnly->setChecked(F->noFit);
        f.baselineMode->setCurrentIndex(F->baselineMode);
        f.equationEdit->setText(QString::fromLatin1(OnlTree::functionEquation(F)));
        f.crossingMode->setCurrentIndex(F->searchDir);
        // The integer input has no field of its own; it is kept in leftOperand.
        f.integerInput->setValue(F->leftOperand);
    }
    f.fitBox->setVisible(T.usesFit && F->baselineMode != 2);
    // Ramp segments make sense only with cursors relative to a segment, so the box goes away for
    // trace-relative cursors. RampRule and setCursorKind keep the record to the same rule.
    f.rampsOnly->setVisible(T.kind == FunctionCatalogue::TraceFunction && F->cursorKind == 0);
    f.baselineMode->setVisible(T.usesBaselineMode);
    // The count is tested first, because the list may not hold its third entry yet.
    if (f.baselineMode->count() > 2)
        f.baselineMode->setItemEnabled(T.allowsAutoBounds, 2);
    // These two codes take an equation. Code 78 is the trace equation, which is checked and edited
    // in trace mode.
    const bool equation = code == 27 || code == 78;
    f.equationEdit->setVisible(equation);
    f.eqEditBtn->setVisible(equation);
    f.crossingMode->setVisible(T.usesCrossingMode);
    f.intInputLabel->setText(T.kind == FunctionCatalogue::HistogramFunction ? QStringLiteral("Histogram Bins:")
                                                                             : QStringLiteral("Average Points:"));
    f.intInputLabel->setVisible(T.usesIntegerInput);
    f.integerInput->setVisible(T.usesIntegerInput);
    // The frame of the options shows while one of them does.
    bool options = false;
    // isHidden asks for the control's own state. isVisible would also be false while another tab
    // is in front or the window is closed, and the frame would then be hidden although it has
    // content.
    for (QWidget* w : std::initializer_list<QWidget*>{f.fitBox, f.rampsOnly, f.baselineMode, f.equationEdit,
                                                      f.crossingMode, f.integerInput})
        options = options || !w->isHidden();
    f.optionsGroup->setVisible(options);
}

void OnlEdit::fillCursorLists()
{
    const OnlEditForm& f = *m_form;
    // Clearing and refilling changes the current index. Without the blockers setCursorKind and
    // setCursorAnker would store those passing rows in the record. The selection is lost here, so
    // showFunction has to follow to restore it.
    const QSignalBlocker b1(f.cursorKind), b2(f.cursorAdjust);
    f.cursorKind->clear();
    f.cursorKind->addItems({tr("Cursors relative to Segment"), tr("Cursors relative to Trace")});
    f.cursorKind->addSeparator();
    f.cursorAdjust->clear();
    f.cursorAdjust->addItem(tr("off"));
    const QModelIndex method = f.methList->currentIndex();
    const QModelIndex function = f.funcList->currentIndex();
    if (!method.isValid() || !function.isValid() || !m_currentMethod)
        return;
    const int items = m_model->rowCount(method);
    bool all = true;
    for (int i = 0; i < items; ++i) {
        // The model counts rows from 0, the tree counts children from 1.
        TreeNode node = Tree::childNode(m_currentMethod, i + 1);
        // The model may hold more rows than the tree has functions; the lists then end at the last
        // function found.
        if (!node) {
            all = false;
            break;
        }
        const QString text = m_model->index(i, 0, method).data().toString();
        f.cursorKind->addItem(tr("Copy Cursors from %1").arg(text));
        f.cursorAdjust->addItem(text);
        // Row 0 of this list is "off", so function i + 1 sits in row i + 1.
        f.cursorAdjust->setItemEnabled(isAdjustSource(Onl::functionRec(node)->code), i + 1);
    }
    // A function cannot copy from itself, so its own entry is disabled: for the function in row 2
    // that is entry 5. This is done only when the lists were filled completely.
    if (all && function.row() + 3 < f.cursorKind->count())
        f.cursorKind->setItemEnabled(false, function.row() + 3);
}

void OnlEdit::refreshFunctionText()
{
    Onl::FunctionRec* F = current();
    // A function with a label of its own keeps that text whatever its inputs are, so nothing needs
    // rebuilding.
    if (!F || F->name[0])
        return;
    // The order matters: the item text comes first because fillCursorLists reads the texts from
    // the model, and showFunction comes last because it restores the selections the refill has
    // dropped.
    if (QStandardItem* item = m_model->itemFromIndex(m_form->funcList->currentIndex()))
        item->setText(functionItemText(F));
    fillCursorLists();
    showFunction();
}

// ---------------------------------------------------------------------------------------------
// Cursors

void OnlEdit::copyCursors(TreeNode function, int source)
{
    if (!m_currentMethod || !function)
        return;
    Onl::FunctionRec* g = Onl::functionRec(function);
    // Copies only if the function is marked as copying, so setCursorKind has to store cursorSource
    // before it calls this.
    TreeNode from = g->cursorSource != 0 ? Tree::childNode(m_currentMethod, source) : nullptr;
    FunctionTraits a{}, b{};
    // Both functions must have known codes and use cursors. Otherwise the record keeps its present
    // values.
    if (!from || !TraitsOf(g->code, a) || !TraitsOf(Onl::functionRec(from)->code, b) || !a.usesCursors ||
        !b.usesCursors)
        return;
    const Onl::FunctionRec* s = Onl::functionRec(from);
    // The values are copied, not shared, so propagateCursors has to repeat this after a change at
    // the source. The segment offsets are not part of it and stay each function's own.
    Locked([&] {
        g->cursorKind = s->cursorKind;
        g->leftCursor = s->leftCursor;
        g->rightCursor = s->rightCursor;
        g->cursorAnchor = s->cursorAnchor;
    });
}

void OnlEdit::propagateCursors()
{
    const int row = currentRow();
    if (!m_currentMethod || !m_form->methList->currentIndex().isValid() || row < 0)
        return;
    // cursorSource counts from 1, so the function in row 2 is looked for as source 3.
    const int source = row + 1;
    const int items = m_model->rowCount(m_form->methList->currentIndex());
    for (int n = 1; n <= items; ++n) {
        TreeNode node = Tree::childNode(m_currentMethod, n);
        if (!node)
            break;
        // Updates the functions that name this one as their source directly; a function that
        // copies from one of those is not reached by this pass.
        if (Onl::functionRec(node)->cursorSource == source)
            copyCursors(node, source);
    }
}

void OnlEdit::setCursorKind(int row)
{
    Onl::FunctionRec* F = current();
    if (!F || row < 0)
        return;
    // Rows 0 and 1 choose a kind and end any copying. Rows from 3 on name a source, so row 5 means
    // function 3. Row 2 is the separator: it writes nothing, and showFunction below puts the
    // selection back.
    if (row <= 1) {
        Locked([&] {
            F->cursorKind = uint8_t(row);
            F->cursorSource = 0;
        });
        propagateCursors();
    } else if (row >= 3) {
        const int own = currentRow();
        if (own < 0)
            return;
        // The function's own entry is refused, and the list returns to what the record says with
        // its signals blocked, so the correction does not call this slot again.
        if (row == own + 3) {
            const QSignalBlocker b(m_form->cursorKind);
            m_form->cursorKind->setCurrentIndex(F->cursorSource != 0 ? F->cursorSource + 2 : F->cursorKind);
            return;
        }
        // The kind goes to 0 first and stays there if the source turns out to have no usable
        // cursors; otherwise copyCursors replaces it with the kind of the source.
        Locked([&] {
            F->cursorKind = 0;
            F->cursorSource = uint8_t(row - 2);
        });
        copyCursors(F, row - 2);
    }
    FunctionTraits T{};
    // The counterpart of RampRule: here the cursor choice is the newer one, so the ramp flag gives
    // way.
    if (TraitsOf(F->code, T) && T.kind != FunctionCatalogue::ValueFunction && F->noFit && F->cursorKind == 1)
        Locked([&] { F->noFit = false; });
    {
        const QSignalBlocker b(m_form->cursorKind);
        showFunction();
    }
    emit sigUpdateCursors();
}

void OnlEdit::setCursorAnker(int row)
{
    // Row 0 is "off" and row n is function n, so the row is stored as it is. A row of -1, meaning
    // no selection, is ignored.
    if (Onl::FunctionRec* F = current(); F && row >= 0)
        Locked([&] { F->cursorAnchor = int16_t(row); });
}

void OnlEdit::setCursorLeft(double value)
{
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    Locked([&] { F->leftCursor = value; });
    emit sigUpdateCursors();
    // Functions that copy their cursors from this one hold their own values, so they are brought
    // up to date here.
    propagateCursors();
}

void OnlEdit::setCursorRight(double value)
{
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    Locked([&] { F->rightCursor = value; });
    emit sigUpdateCursors();
    propagateCursors();
}

void OnlEdit::setXsegOffset(int value)
{
    if (Onl::FunctionRec* F = current()) {
        // The offset belongs to this function alone, so there is no propagation to functions that
        // copy its cursors.
        Locked([&] { F->xSegOffset = value; });
        emit sigUpdateCursors();
    }
}

void OnlEdit::setYsegOffset(int value)
{
    if (Onl::FunctionRec* F = current()) {
        Locked([&] { F->ySegOffset = value; });
        emit sigUpdateCursors();
    }
}

// ---------------------------------------------------------------------------------------------
// Inputs, output and options

void OnlEdit::setConstant(double value)
{
    if (Onl::FunctionRec* F = current())
        Locked([&] { F->constant = value; });
}

void OnlEdit::setSourceValue(int row)
{
    Onl::FunctionRec* F = current();
    if (!F || row < 0)
        return;
    Locked([&] { F->sourceValue = int16_t(row); });
    // The constant counts only for entry 0, so the field follows the choice at once.
    m_form->constValue->setVisible(row == 0);
}

void OnlEdit::setTargetValue(int row)
{
    if (Onl::FunctionRec* F = current(); F && row >= 0)
        Locked([&] { F->targetValue = int16_t(row); });
}

void OnlEdit::setSourceTraceY(int row)
{
    Onl::FunctionRec* F = current();
    const int trace = traceYOfRow(row, ListedTraces(m_form->sourceTraceY));
    // The separator gives 0 and is ignored, so the record keeps its last trace.
    if (!F || trace < 1)
        return;
    Locked([&] { F->traceSlot = int16_t(trace); });
    // For a function without a label the item text is derived from its settings and is rebuilt,
    // which also renews the entries in the cursor lists.
    refreshFunctionText();
}

void OnlEdit::setSourceTraceX(int row)
{
    Onl::FunctionRec* F = current();
    const int trace = operandBOfRow(row, ListedTraces(m_form->sourceTraceY));
    // 0 is accepted here, as it stands for the top entry of the list; only -1, from a separator or
    // no selection, is dropped.
    if (F && trace >= 0)
        Locked([&] { F->rightOperand = int16_t(trace); });
}

void OnlEdit::setLeftOp(int value)
{
    if (Onl::FunctionRec* F = current()) {
        Locked([&] { F->leftOperand = int16_t(value); });
        refreshFunctionText();
    }
}

void OnlEdit::setRightOp(int value)
{
    if (Onl::FunctionRec* F = current()) {
        Locked([&] { F->rightOperand = int16_t(value); });
        refreshFunctionText();
    }
}

void OnlEdit::setToNotebook(bool on)
{
    if (Onl::FunctionRec* F = current())
        Locked([&] { F->toNotebook = on; });
}

namespace {

// Ramp segments only and trace-relative cursors exclude each other: the newer choice wins.
bool RampRule(Onl::FunctionRec* F)
{
    FunctionTraits T{};
    // Value functions are exempt: for them noFit and trace-relative cursors may stand together. A
    // result of true tells the caller that the cursor kind has changed and the panel must be shown
    // again.
    if (!TraitsOf(F->code, T) || T.kind == FunctionCatalogue::ValueFunction || !F->noFit || F->cursorKind != 1)
        return false;
    Locked([&] { F->cursorKind = 0; });
    return true;
}

}  // namespace

void OnlEdit::setDoFit(bool on)
{
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    // The box says "fit" while the record stores the opposite, so the value is turned round.
    Locked([&] { F->noFit = !on; });
    if (RampRule(F)) {
        const QSignalBlocker b(m_form->fitBox);
        showFunction();
    }
}

void OnlEdit::setRampsOnly(bool on)
{
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    Locked([&] { F->noFit = on; });
    // showFunction runs only when the rule changed the cursor kind; otherwise the box already
    // shows what the record holds.
    if (RampRule(F)) {
        const QSignalBlocker b(m_form->rampsOnly);
        showFunction();
    }
}

void OnlEdit::setBaselineMode(int row)
{
    Onl::FunctionRec* F = current();
    if (!F || row < 0)
        return;
    Locked([&] { F->baselineMode = uint8_t(row); });
    const QSignalBlocker b(m_form->baselineMode);
    // The mode also decides whether the fit box is shown, so the whole panel is refreshed.
    showFunction();
}

void OnlEdit::setSearchDir(int row)
{
    if (Onl::FunctionRec* F = current(); F && row >= 0)
        Locked([&] { F->searchDir = uint8_t(row); });
}

void OnlEdit::setIntegerInput(int value)
{
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    // These codes need an odd number of points, so an even entry is lowered by one: 8 becomes 7.
    // The field is corrected with its signals blocked, so the new number does not come back as
    // another entry.
    if (OddPoints(F->code) && value % 2 == 0) {
        --value;
        const QSignalBlocker b(m_form->integerInput);
        m_form->integerInput->setValue(value);
    }
    Locked([&] { F->leftOperand = int16_t(value); });
}

// ---------------------------------------------------------------------------------------------
// Equations

void OnlEdit::setEquation()
{
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    // Runs of blanks are reduced to one and the ends trimmed before the length limit applies, so
    // spare blanks do not use up any of the 63 bytes.
    const QByteArray text = StringToLegacyText(m_form->equationEdit->text().simplified()).left(kEquationHigh);
    // editingFinished also comes when the field just loses the focus, so an unchanged text must
    // not start a new check.
    if (text == OnlTree::functionEquation(F))
        return;
    // The text and its code are set aside under the same lock as the record. coreCheckEquation
    // takes both out under that lock and so gets a pair that belongs together.
    Locked([&] {
        OnlTree::setFunctionEquation(F, text);
        m_pendingEquation = text;
        m_pendingCode = F->code;
    });
    // The evaluator and its stored-equation list belong to the core thread: the check runs
    // there and its answer comes back queued.
    // The function's changed equation reaches the core as the switch to its new settings.
    ActionPool* ap = program();
    // With the action registered the check is posted as an event. Without it the check runs
    // directly, on the calling thread.
    if (ap && ap->actionOf("OnlEdit_CoreSwitchFunction"))
        postEvent("OnlEdit_CoreSwitchFunction");
    else
        coreCheckEquation("OnlEdit_CoreSwitchFunction");
}

void OnlEdit::coreCheckEquation(const QByteArray& text)
{
    // The argument is the event's name and carries no equation; another name is ignored.
    if (text.simplified() != "OnlEdit_CoreSwitchFunction")
        return;
    QByteArray equation;
    int code = 0;
    {
        // Copies are taken so that the evaluation itself runs without the lock and does not hold
        // up edits.
        QMutexLocker lock(&workLock());
        equation = m_pendingEquation;
        code = m_pendingCode;
    }
    EquationFunctions::EquationContext context;
    EquationFunctions::InitContext(context);
    context.traceMode = code == 78;
    double result = 0;
    char err[128] = {};
    int32_t position = 0;
    // The evaluator is given 127 of the 128 zeroed bytes, so the message stays terminated. The
    // position counts from 0 and is shown from 1: position 4 is reported as 5. The computed result
    // is not used; only success or failure matters.
    const bool ok = ExprEval::Evaluate(equation.constData(), int32_t(equation.size()), &result, err, 127, &position,
                                       &EquationFunctions::Resolve, &context);
    // An empty text means that the equation is valid.
    emit sigEquationChecked(ok ? QString()
                               : QString::fromLatin1(err) + QStringLiteral(" at position %1").arg(position + 1));
}

void OnlEdit::equationChecked(const QString& error)
{
    // On an error the field keeps its text and focus, so the user can correct it. The record
    // already holds the text; this check only reports on it.
    if (!error.isEmpty()) {
        if (Alert* a = Alert::Instance())
            a->ok(error);
        return;
    }
    refreshFunctionText();
    // clearFocus makes the field report the end of editing. Blocking its signals keeps that from
    // starting setEquation once more.
    const QSignalBlocker b(m_form->equationEdit);
    m_form->equationEdit->clearFocus();
}

void OnlEdit::editEquation()
{
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    ParserDialog::Request r;
    r.title = F->code == 78 ? "Analysis Trace Equation:" : "Analysis Operation Equation:";
    r.equation = OnlTree::functionEquation(F).toStdString();
    r.equationHigh = kEquationHigh;
    r.traceMode = F->code == 78;
    r.index = -1;
    r.resolver = &EquationFunctions::Resolve;
    // The editor outlives method switches and deletions: the text goes back to the method and
    // the function position it came from, and only while both still exist.
    auto target = std::make_shared<EquationTarget>();
    // The method is remembered by name and the function by its one-based position, not by pointer,
    // because the records may be gone by the time the editor answers.
    target->method = currentMethodName();
    target->function = currentRow() + 1;
    {
        QMutexLocker lock(&workLock());
        m_equationTarget = target;
    }
    // Turns null when the window is destroyed, so a late answer finds nothing to write to and
    // returns.
    QPointer<OnlEdit> self(this);
    r.done = [self, target](const char* equation) {
        OnlEdit* e = self.data();
        if (!e || !equation)
            return;
        bool written = false;
        {
            QMutexLocker lock(&workLock());
            const int function = target->function;
            // The target is looked up afresh: the method in the work copy must still have the
            // remembered name and the position must lie within its functions. If either fails, f
            // stays null and the text is dropped.
            TreeNode m = e->m_workTree ? e->m_workTree->rootChild(1) : nullptr;
            TreeNode f = m && OnlTree::labelText(Onl::methodRec(m)->name) == target->method && function >= 1 &&
                                 function <= Tree::childCount(m)
                             ? Tree::childNode(m, function)
                             : nullptr;
            if (f) {
                OnlTree::setFunctionEquation(f, QByteArray(equation).left(kEquationHigh));
                written = true;
            }
            // A later call of editEquation may have set a target of its own by now; that one must
            // not be cleared.
            if (e->m_equationTarget == target)
                e->m_equationTarget.reset();
        }
        // Emitted after the lock is released. The connection to eqEditDone is queued, so the panel
        // is updated from the window's own event loop whichever thread ran this callback.
        if (written)
            emit e->sigEquDone();
    };
    ParserDialog::Post(std::move(r));
}

void OnlEdit::eqEditDone()
{
    // The code below touches widgets, which Qt allows only in the application's main thread.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return;
    Onl::FunctionRec* F = current();
    if (!F)
        return;
    const QString stored = QString::fromLatin1(OnlTree::functionEquation(F));
    // If the selection has moved to another function, the stored text is the one already shown and
    // nothing has to be redrawn.
    if (stored == m_form->equationEdit->text())
        return;
    {
        const QSignalBlocker b(m_form->equationEdit);
        m_form->equationEdit->setText(stored);
    }
    refreshFunctionText();
}

// ---------------------------------------------------------------------------------------------
// The cursor span the oscilloscope draws

void OnlEdit::crsBounds()
{
    // Every refusal says why the lines do not follow the function; said once until the lines
    // are placed again, since a new series asks again while the oscilloscope's cursors are on.
    auto refuse = [this](const QString& why) {
        if (why == m_cursorRefusal)
            return;
        m_cursorRefusal = why;
        CoreProgram::error(QStringLiteral("OnlEdit: ") + why);
    };
    Bundle* bundle = Bundle::current();
    Onl::FunctionRec* F = current();
    if (!bundle || !bundle->isOpen())
        return refuse(QStringLiteral("no data file open, no cursors."));
    if (m_onlineControl == NoAnalysis)
        return refuse(QStringLiteral("\"No Analysis\" is selected, no cursors."));
    if (!F)
        return refuse(QStringLiteral("no analysis function selected, no cursors."));
    TreeNode trace = nullptr;
    TreeNode sweep = TraceTable::CurrentSweep();
    // The function names its trace by slot, which is looked up in the sweep the trace table has
    // current.
    if (!sweep || !PulsTree::TraceBySlot(sweep, F->traceSlot, trace) || !trace) {
        // This one is written whenever it happens, as it always was.
        m_cursorRefusal.clear();
        CoreProgram::error(QStringLiteral("OnlEdit: no trace in display."));
        return;
    }
    if (!TraceTable::IsTraceShown(trace))
        return refuse(QStringLiteral("the function's trace is not shown, no cursors."));
    // An anchor of 0 means no adjustment; a larger one must be the number of an existing function
    // in the method.
    if (F->cursorAnchor > 0 && (!m_currentMethod || F->cursorAnchor > Tree::childCount(m_currentMethod)))
        return refuse(QStringLiteral("function %1 to adjust to is not in the method, no cursors.")
                          .arg(F->cursorAnchor));
    const Puls::TraceRec* t = Puls::trace(trace);
    const double interval = t->XInterval;
    double start = 0, length = 0;
    // Relative to the trace, the span is the whole trace: start 0 and a length equal to its number
    // of points. Start and length are counted in samples up to the last line.
    if (F->cursorKind == 1) {
        length = t->DataPoints;
    } else {
        TreeNode seq = bundle->stimTree() ? bundle->stimTree()->currentSequence() : nullptr;
        if (!seq)
            return refuse(QStringLiteral("no stimulus sequence for the segment cursors."));
        // Written this way it refuses NaN as well as zero and negative values; the interval is the
        // divisor when the duration is turned into samples below.
        if (!(interval > 0))
            return refuse(QStringLiteral("the trace has no sample interval, no cursors."));
        TreeNode channel = StimSweep::TraceChannel(trace, seq);
        TreeNode stim = StimSweep::TraceStimChannel(trace, seq);
        if (!channel || !stim)
            return refuse(QStringLiteral("the trace has no stimulus channel for the segment cursors."));
        const Stim::ChannelRec* c = Stim::chanRec(channel);
        const int code = F->code;
        // The stimulus channel names a relevant segment for X and one for Y, and the function's
        // offset moves on from there: segment 2 with an offset of 1 gives segment 3.
        int s = OnlTree::hasCursorBounds(F) ? c->relYSegment + F->ySegOffset : c->relXSegment + F->xSegOffset;
        // This code works on the segment before the chosen one. The shift comes before the range
        // check, so segment 1 ends up as 0 and is refused.
        if (code == 84)
            --s;
        const int segments = Tree::childCount(stim);
        if (s < 1 || s > segments)
            return refuse(QStringLiteral("segment %1 is not in the stimulus (1 to %2), no cursors.").arg(s).arg(segments));
        TreeNode recorded = PulsTree::CurrentSweep();
        if (!recorded)
            return refuse(QStringLiteral("no sweep recorded, no cursors."));
        const int count = Puls::sweep(recorded)->SweepCount;
        int32_t first = 0;
        double duration = 0;
        StimSweep::SegmentStart(count, seq, stim, interval, s, first, duration);
        // For these codes the span covers the chosen segment and the next one. If the chosen
        // segment is the last, its own duration is used alone.
        if (code >= 85 && code <= 95 && s + 1 <= segments) {
            int32_t next = 0;
            double more = 0;
            StimSweep::SegmentStart(count, seq, stim, interval, s + 1, next, more);
            duration += more;
        }
        if (!(duration > 0))
            return refuse(QStringLiteral("segment %1 has no duration, no cursors.").arg(s));
        start = first;
        // Only whole samples count: a duration of 10.5 intervals gives a length of 10.
        length = double(int64_t(duration / interval));
    }
    // The lines can be placed, so the remembered refusal is forgotten and the same reason would be
    // reported again next time.
    m_cursorRefusal.clear();
    FunctionTraits T{};
    // For an unknown code T stays zeroed, so the cursors are set up without adjustment.
    TraitsOf(F->code, T);
    // The bounds go out as stored, while start and length are multiplied by the sample interval
    // and so become times.
    emit sigSetupCursor(F->leftCursor, F->rightCursor, start * interval, length * interval, T.usesCursorAdjust);
}

// ---------------------------------------------------------------------------------------------
// The function items of the selected method

void OnlEdit::loadMethodFunctions(const QModelIndex& current, const QModelIndex& previous)
{
    // Rebuilding the rows changes both the model and the selection. The handlers are taken off
    // meanwhile and put back at the end only if they were connected before, so the call also works
    // inside a section that had already disconnected them.
    const bool selection = m_selectionConnected, model = m_modelConnected;
    connectSelection(false);
    connectModel(false);
    if (previous.isValid() && previous != current)
        if (QStandardItem* it = m_model->itemFromIndex(previous)) {
            // Function rows exist under the current method only. The previous item loses its rows
            // and its record pointer, so it cannot lead to records of a method that is no longer
            // loaded.
            it->removeRows(0, it->rowCount());
            it->setData(QVariant(), Onl::kFunctionRole);
        }
    if (QStandardItem* item = m_model->itemFromIndex(current)) {
        {
            QMutexLocker lock(&workLock());
            m_currentMethod = m_workTree ? m_workTree->rootChild(1) : nullptr;
        }
        emit sigSyncGraph(m_currentMethod);
        // The items carry pointers into the work tree, not copies, so they must be rebuilt
        // whenever the tree's records are replaced.
        item->setData(QVariant::fromValue(Onl::methodRec(m_currentMethod)), Onl::kFunctionRole);
        item->removeRows(0, item->rowCount());
        for (int i = 1; m_currentMethod && i <= Tree::childCount(m_currentMethod); ++i) {
            TreeNode f = Tree::childNode(m_currentMethod, i);
            auto* child = new QStandardItem(functionItemText(f));
            child->setData(QVariant::fromValue(Onl::functionRec(f)), Onl::kFunctionRole);
            // The item text is put together by functionItemText, so it is not open to editing.
            child->setEditable(false);
            item->appendRow(child);
        }
        // The first function becomes the current one, so the record pointer does not keep
        // referring to the method left behind.
        m_currentFunction = m_currentMethod ? Tree::childNode(m_currentMethod, 1) : nullptr;
    }
    connectModel(model);
    connectSelection(selection);
}

// ---------------------------------------------------------------------------------------------
// Bindings and the window's setting

void OnlEdit::bindFunctionPanel()
{
    const OnlEditForm& f = *m_form;
    using IndexSignal = void (QComboBox::*)(int);
    // This signal also comes when the program sets the index, not just the user, which is why the
    // code that fills and shows the lists blocks it. Bind once only: a second call would connect
    // each slot twice.
    const IndexSignal changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(f.cursorKind, changed, this, &OnlEdit::setCursorKind);
    connect(f.cursorAdjust, changed, this, &OnlEdit::setCursorAnker);
    connect(f.xSegOffs, QOverload<int>::of(&QSpinBox::valueChanged), this, &OnlEdit::setXsegOffset);
    connect(f.ySegOffs, QOverload<int>::of(&QSpinBox::valueChanged), this, &OnlEdit::setYsegOffset);
    connect(f.leftOp, QOverload<int>::of(&QSpinBox::valueChanged), this, &OnlEdit::setLeftOp);
    connect(f.rightOp, QOverload<int>::of(&QSpinBox::valueChanged), this, &OnlEdit::setRightOp);
    connect(f.constValue, &DragBox::sigRValueChanged, this, &OnlEdit::setConstant);
    connect(f.inputIndex, changed, this, &OnlEdit::setSourceValue);
    connect(f.sourceTraceY, changed, this, &OnlEdit::setSourceTraceY);
    connect(f.sourceTraceX, changed, this, &OnlEdit::setSourceTraceX);
    connect(f.toNoteBookBox, &QCheckBox::toggled, this, &OnlEdit::setToNotebook);
    connect(f.outputIndex, changed, this, &OnlEdit::setTargetValue);
    connect(f.fitBox, &QCheckBox::toggled, this, &OnlEdit::setDoFit);
    connect(f.rampsOnly, &QCheckBox::toggled, this, &OnlEdit::setRampsOnly);
    connect(f.baselineMode, changed, this, &OnlEdit::setBaselineMode);
    // The equation is taken over when editing ends rather than at each key, so half-typed text is
    // neither stored nor checked.
    connect(f.equationEdit, &QLineEdit::editingFinished, this, &OnlEdit::setEquation);
    connect(f.eqEditBtn, &QPushButton::clicked, this, &OnlEdit::editEquation);
    // Queued, because the signal comes from the editor's callback and the slot works with widgets.
    connect(this, &OnlEdit::sigEquDone, this, &OnlEdit::eqEditDone, Qt::QueuedConnection);
    connect(f.crossingMode, changed, this, &OnlEdit::setSearchDir);
    connect(f.integerInput, &DragBox::sigIValueChanged, this, &OnlEdit::setIntegerInput);
}

void OnlEdit::readSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        bool ok = false;
        // A missing key counts as 1. A value that is not a number, or one above 255 such as 300,
        // gives 0 instead.
        const uint mode = s.value(QStringLiteral("OnlEdit_OnlineControl"), 1).toUInt(&ok);
        s.endGroup();
        m_onlineControl = ok && mode <= 255 ? int(mode) : 0;
        // The list may still be shorter than the stored value, since its entries come later. The
        // value is then kept without a selection; where it can be selected, the signals stay
        // blocked so that reading a setting does not act like a user's choice.
        if (m_onlineControl < m_form->OnlEdit_OnlineControl->count()) {
            const QSignalBlocker b(m_form->OnlEdit_OnlineControl);
            m_form->OnlEdit_OnlineControl->setCurrentIndex(m_onlineControl);
        }
    }
    CoreDialog::readSettings();
}

void OnlEdit::writeSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        // Stored as an eight-bit number, which matches the limit of 255 that readSettings accepts.
        // The settings object goes out of scope and writes its changes before the base class has
        // its turn.
        s.setValue(QStringLiteral("OnlEdit_OnlineControl"), uint(uint8_t(m_onlineControl)));
        s.endGroup();
    }
    CoreDialog::writeSettings();
}
