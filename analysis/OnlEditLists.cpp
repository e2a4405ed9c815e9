// The method and function lists of the analysis editor: adding, duplicating, deleting,
// renaming and moving methods and functions, the item texts and the context menus. Function
// lists change in the work copy; the pool's method list changes through core events posted
// after the item model was changed.
#include "analysis/OnlEdit.h"

#include "analysis/OnlEditForm.h"
#include "analysis/online/FunctionCatalogue.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/ListBox.h"
#include "base/LegacyText.h"
#include "settings/Settings.h"
#include "trees/OnlPool.h"
#include "trees/OnlTree.h"
#include "trees/TreeBytes.h"

#include <QtCore/QMutex>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>

namespace {


// Cuts to 31 bytes, one less than the 32 given for the name field in SetMethodLabel, which leaves
// a byte for a terminating zero.
QByteArray Label31(const QString& text) { return StringToLegacyText(text).left(31); }

void SetMethodLabel(TreeNode method, const QString& text)
{
    // A null method is skipped, so duplicateMethod can pass the result of rootChild(1) untested.
    if (method)
        TreeBytes::SetChars(Onl::methodRec(method)->name, 32, Label31(text));
}

// Translates one stored function number after a move. Position k of order holds the old 1-based
// number of the function that now stands at k + 1. With order {2, 3, 1}, an old 1 is found at
// index 2 and becomes 3, and an old 2 becomes 1.
template <class T>
void RemapValue(T& v, const QVector<int>& order)
{
    // Zero means that no function is referred to, and it must stay zero. A number that order does
    // not contain is left as it is too.
    if (v == 0)
        return;
    const int k = order.indexOf(int(v));
    if (k >= 0)
        v = T(k + 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts and renumbering

QString OnlEdit::functionItemText(TreeNode node)
{
    if (!node)
        return QString();
    const Onl::FunctionRec* f = Onl::functionRec(node);
    const QString label = QString::fromLatin1(OnlTree::labelText(f->name));
    // A label set by the user hides everything below, including the operand numbers.
    if (!label.isEmpty())
        return label;
    const int code = f->code;
    // A code the catalogue does not know (from a damaged or newer file) gets its answer for
    // such codes, and no operand or trace is read into it.
    QString name = FunctionCatalogue::FunctionTypeName(code, nullptr);
    if (code >= FunctionCatalogue::kCodes || code == FunctionCatalogue::kUnassigned)
        return name;
    // These two codes show their equation; with an empty equation the type name stands in.
    if (code == 27 || code == 78) {
        const QString equation = QString::fromLatin1(OnlTree::functionEquation(node));
        return equation.isEmpty() ? name : equation;
    }
    const FunctionCatalogue::FunctionTraits traits = FunctionCatalogue::Traits(code);
    if (traits.usesOperandA) {
        // replace() changes every capital A in the type name and then every capital B. The
        // inserted text is A and digits, so the second step cannot hit what the first one wrote.
        // With operands 2 and 3, a name of the form "A + B" turns into "A2 + B3".
        name.replace(QLatin1String("A"), QStringLiteral("A%1").arg(f->leftOperand));
        name.replace(QLatin1String("B"), QStringLiteral("B%1").arg(f->rightOperand));
        return name;
    }
    // Types with a single operand take its number from rightOperand although their name calls it
    // A. Only the exact text "1 / A" or a bracketed "( A )" is completed, so other capital letters
    // in the name stay untouched.
    if (traits.usesOperandB) {
        if (name == QLatin1String("1 / A"))
            return QStringLiteral("1 / A%1").arg(f->rightOperand);
        if (name.contains(QLatin1String("( A )")))
            name.replace(QLatin1String("( A )"), QStringLiteral("( A%1 )").arg(f->rightOperand));
        return name;
    }
    if (traits.usesTraceY) {
        // Slots 1 to 32 are appended as they are, and 33 to 36 are counted from 1 again behind a
        // B: slot 5 gives "_5", slot 34 gives "_B2". Other slots leave the bare name.
        if (f->traceSlot >= 1 && f->traceSlot <= 32)
            return QStringLiteral("%1_%2").arg(name).arg(f->traceSlot);
        if (f->traceSlot >= 33 && f->traceSlot <= 36)
            return QStringLiteral("%1_B%2").arg(name).arg(f->traceSlot - 32);
    }
    return name;
}

// Closes the gap in all function numbers stored in the method after function number removed
// (counted from 1) has gone. It must run after the node was taken out of the tree, because the
// loop visits the remaining children. It must also run just once per deletion, since each run
// lowers the numbers again.
void OnlEdit::renumberAfterDelete(TreeNode method, int removed)
{
    if (!method || removed < 1)
        return;
    // With removed = 3, a 5 becomes 4, a 2 stays, and a 3 becomes 0, which stands for no
    // reference.
    auto lower = [removed](auto& v) {
        if (v == removed)
            v = 0;
        else if (v > removed)
            --v;
    };
    for (int i = 1; i <= Tree::childCount(method); ++i) {
        Onl::FunctionRec* f = Onl::functionRec(Tree::childNode(method, i));
        lower(f->cursorSource);
        lower(f->cursorAnchor);
    }
    // An entry that plotted the deleted function would plot its neighbour: it is switched off.
    for (Onl::MethodGraph& g : Onl::methodRec(method)->graphs)
        for (Onl::GraphEntry& e : g.entries) {
            // The comparison has to come before the numbers are lowered: afterwards the function
            // that followed the deleted one carries its number, and its entries would be switched
            // off as well.
            if (e.xFunction == removed || e.yFunction == removed)
                e.active = false;
            if (e.xFunction > removed)
                --e.xFunction;
            if (e.yFunction > removed)
                --e.yFunction;
            // Graph entries, unlike the cursor references above, are kept at 1 or higher, so a
            // zero is raised to the first function.
            if (e.xFunction < 1)
                e.xFunction = 1;
            if (e.yFunction < 1)
                e.yFunction = 1;
        }
}

// Applies a new order of the functions to the cursor references and the graph entries. The order
// must list old numbers, as finishDragNDrop builds it, and each field is translated once, from its
// old number.
void OnlEdit::renumberAfterMove(TreeNode method, const QVector<int>& order)
{
    if (!method)
        return;
    for (int i = 1; i <= Tree::childCount(method); ++i) {
        Onl::FunctionRec* f = Onl::functionRec(Tree::childNode(method, i));
        RemapValue(f->cursorSource, order);
        RemapValue(f->cursorAnchor, order);
    }
    for (Onl::MethodGraph& g : Onl::methodRec(method)->graphs)
        for (Onl::GraphEntry& e : g.entries) {
            RemapValue(e.xFunction, order);
            RemapValue(e.yFunction, order);
        }
}

// Returns the text itself if no other row has it, otherwise the text with the first free number.
// Upper and lower case count as equal. Blank text is replaced by "New Method" first. The row given
// as excludedRow does not count as taken; -1 excludes none.
QString OnlEdit::uniqueMethodName(const QString& text, int excludedRow) const
{
    const bool blank = text.trimmed().isEmpty();
    const QString base = blank ? QStringLiteral("New Method") : text;
    QStringList taken;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (r != excludedRow)
            taken << m_model->index(r, 0).data().toString();
    // The number is appended to base and not to the previous attempt: with "Test" and "Test1"
    // taken the result is "Test2", not "Test12".
    QString result = base;
    for (int k = 1; taken.contains(result, Qt::CaseInsensitive); ++k)
        result = QStringLiteral("%1%2").arg(base).arg(k);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Methods

void OnlEdit::addMethod()
{
    // The limit is checked against the item model, which grows here at once, while the pool
    // follows only when the posted event is handled.
    if (m_model->rowCount() >= kMaxMethods)
        return;
    TreeNode method = nullptr;
    {
        QMutexLocker lock(&workLock());
        // The work tree is made on first need. It is tested again in the next call because it can
        // still be null, and then no root node is passed.
        if (!m_workTree)
            OnlTree::makeWorkTree(m_workTree);
        method = OnlTree::addMethod(m_pool, m_workTree, m_workTree ? m_workTree->rootNode() : nullptr);
    }
    if (!method)
        return;
    const QModelIndex previous = m_form->methList->currentIndex();
    // The row is appended between connectModel(false) and connectModel(true), as the other methods
    // here do for rows they add or remove, so that the model's connections do not react to a
    // change the code makes itself.
    connectModel(false);
    auto* item = new QStandardItem(QString::fromLatin1(OnlTree::labelText(Onl::methodRec(method)->name)));
    m_model->appendRow(item);
    connectModel(true);
    const int row = item->row();
    // No pool method stands at the new row yet: the new method, already first in the work
    // tree, is edited.
    connectSelection(false);
    selectRow(row, 0, previous);
    connectSelection(true);
    // Model rows count from 0 and the core's method numbers from 1, so row 4 is sent as 5. The
    // event goes out last, when model and work tree already hold the method.
    postEvent("OnlEdit_CoreAddMethod " + QByteArray::number(row + 1));
}

void OnlEdit::duplicateMethod()
{
    const QModelIndex previous = m_form->methList->currentIndex();
    if (m_model->rowCount() >= kMaxMethods || !previous.isValid() || !m_currentMethod)
        return;
    // The copy has no row yet, so no row is excluded and the source's own name counts as taken: a
    // copy of "Ramp" is called "Ramp1", or gets the next free number.
    const QString name = uniqueMethodName(previous.data().toString(), -1);
    {
        QMutexLocker lock(&workLock());
        // The copy goes to the first place of the work tree, where the edited method stands. The
        // call comes before the model is touched, so a failed copy leaves the list as it was.
        if (!m_workTree->insertCopy(m_currentMethod, m_workTree->rootNode(), 1))
            return;
        SetMethodLabel(m_workTree->rootChild(1), name);
    }
    connectModel(false);
    auto* item = new QStandardItem(name);
    m_model->appendRow(item);
    connectModel(true);
    const int row = item->row();
    connectSelection(false);
    selectRow(row, 0, previous);
    connectSelection(true);
    postEvent("OnlEdit_CoreAddMethod " + QByteArray::number(row + 1));
}

void OnlEdit::delMethod()
{
    // A minimum number of methods has to remain; the attempt is answered with a message, if an
    // Alert exists, and nothing changes.
    if (m_model->rowCount() <= kMinCount) {
        if (Alert* a = Alert::Instance())
            a->ok(QStringLiteral("The last method cannot be deleted."));
        return;
    }
    const QModelIndex current = m_form->methList->currentIndex();
    // Only top-level rows are methods; rows with a parent are functions.
    if (!current.isValid() || current.parent().isValid())
        return;
    // The row number is saved now because the index is of no use once its row has been removed.
    const int removed = current.row();
    connectModel(false);
    // Removing the current row makes the view choose another one. With the selection connected,
    // that choice would be acted on before the work tree holds the neighbour's method.
    connectSelection(false);
    m_model->removeRow(removed);
    connectModel(true);
    // The neighbour takes the selection; the pool still holds the removed method until the
    // core has deleted it, so the neighbour's pool position counts it.
    const int next = removed > 0 ? removed - 1 : 0;
    // Deleting row 2 selects row 1, which is pool position 2. Deleting row 0 selects the new row
    // 0, which is still at pool position 2, because position 1 belongs to the method about to be
    // deleted.
    const int poolIndex = next >= removed ? next + 2 : next + 1;
    {
        QMutexLocker lock(&workLock());
        if (m_workTree && m_pool && poolIndex <= m_pool->rootChildCount())
            m_pool->copyToWorkTree(m_workTree, poolIndex, false);
        // The pointer to the edited method is read again after the copy, since the first child of
        // the work tree is now the neighbour's method.
        m_currentMethod = m_workTree ? m_workTree->rootChild(1) : nullptr;
    }
    // Both events name the deleted method by its old position counted from 1, and the switch is
    // posted ahead of the deletion.
    postEvent("OnlEdit_CoreSwitchMethod " + QByteArray::number(removed + 1));
    selectRow(next, 0, QModelIndex());
    connectSelection(true);
    postEvent("OnlEdit_CoreDelMethod " + QByteArray::number(removed + 1));
    // The key follows the same limit as the test at the top, so it goes off when the last
    // deletable method is gone.
    enableKey("OnlEdit_DelMethod", m_model->rowCount() > kMinCount);
    emit sigMethodChanged();
}

void OnlEdit::editMethodName()
{
    const QModelIndex current = m_form->methList->currentIndex();
    if (current.isValid())
        m_form->methList->edit(current);
}

// Takes over a method name changed in the list: makes it unique, writes it back to the row and
// copies it to the edited method's record and to the name field.
void OnlEdit::dataChanged(const QModelIndex& index)
{
    // Changes that come from a drop are not renames, and function rows are not methods.
    if (m_model->dropped || !index.isValid() || index.parent().isValid())
        return;
    // Without the blocker, setData would emit the model's change signal and lead back into this
    // method.
    const QSignalBlocker block(m_model);
    // The row itself is excluded; otherwise an unchanged name would collide with itself and gain a
    // number.
    const QString text = uniqueMethodName(index.data().toString(), index.row());
    m_model->setData(index, text);
    if (m_currentMethod) {
        QMutexLocker lock(&workLock());
        SetMethodLabel(m_currentMethod, text);
        // The field is filled from the record, so it shows the name as cut to 31 bytes.
        m_form->methName->setText(QString::fromLatin1(OnlTree::labelText(Onl::methodRec(m_currentMethod)->name)));
    }
}

void OnlEdit::changeMethodName()
{
    const QString text = m_form->methName->text();
    // An empty field does not erase the name.
    if (!m_currentMethod || text.isEmpty())
        return;
    {
        QMutexLocker lock(&workLock());
        SetMethodLabel(m_currentMethod, text);
    }
    const QModelIndex current = m_form->methList->currentIndex();
    if (QStandardItem* item = m_model->itemFromIndex(current)) {
        const QSignalBlocker block(m_model);
        // The item gets the text read back from the record, so list and record agree when a long
        // name was cut. The model's signals are blocked so that dataChanged does not handle this
        // as a rename.
        item->setText(QString::fromLatin1(OnlTree::labelText(Onl::methodRec(m_currentMethod)->name)));
    }
    // With the model's signals blocked the view did not hear of the new text, so it is told to
    // repaint.
    m_form->methList->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Functions

void OnlEdit::appendFunctionItem(TreeNode function)
{
    // Shared last step of addFunction and duplicateFunction: adds a row for a function that
    // already stands last in the work tree. A null function, as after a failed copy, adds nothing
    // and does not mark the method modified.
    const QModelIndex method = m_form->methList->currentIndex();
    QStandardItem* parent = m_model->itemFromIndex(method);
    if (!function || !parent)
        return;
    auto* item = new QStandardItem(functionItemText(function));
    // The item only carries a pointer to the record in the tree. The graph entries get their
    // functions through this role, so it must be set again when rows and tree nodes are matched
    // anew, as after a move.
    item->setData(QVariant::fromValue(Onl::functionRec(function)), Onl::kFunctionRole);
    // The row's text is composed, so it is not edited in place; changeFunctionName takes the name
    // from its own field.
    item->setEditable(false);
    connectModel(false);
    parent->appendRow(item);
    connectModel(true);
    m_form->funcList->setCurrentIndex(item->index());
    m_form->funcList->viewport()->update();
    markModified();
}

void OnlEdit::addFunction()
{
    if (!m_currentMethod || !m_workTree)
        return;
    // Type 10 is used when no picker is installed. A cancelled picker ends the method before the
    // tree is changed.
    int code = 10;
    if (FunctionPicker pick = functionPicker(); pick && !pick(this, code))
        return;
    TreeNode function = nullptr;
    {
        QMutexLocker lock(&workLock());
        function = m_workTree->newFunction(m_currentMethod, code);
    }
    appendFunctionItem(function);
}

void OnlEdit::duplicateFunction()
{
    if (!m_currentMethod || !m_currentFunction || !m_workTree)
        return;
    TreeNode copy = nullptr;
    {
        QMutexLocker lock(&workLock());
        const int n = Tree::childCount(m_currentMethod);
        // The copy is put behind the last function, so no existing function changes its number and
        // no reference needs renumbering.
        if (m_workTree->insertCopy(m_currentFunction, m_currentMethod, n + 1))
            copy = Tree::childNode(m_currentMethod, n + 1);
    }
    appendFunctionItem(copy);
}

void OnlEdit::delFunction()
{
    const QModelIndex current = m_form->funcList->currentIndex();
    if (!current.isValid() || !m_currentFunction || !m_currentMethod)
        return;
    const int r = current.row();
    const int n = m_model->rowCount(current.parent());
    // The method keeps at least kMinCount functions.
    if (n <= kMinCount)
        return;
    {
        QMutexLocker lock(&workLock());
        // Rows count from 0 and tree children from 1, hence r + 1 here and in the renumbering.
        TreeNode node = Tree::childNode(m_currentMethod, r + 1);
        if (!node)
            return;
        m_workTree->removeNode(node);
        // The node is gone, so the pointer to it must not survive this block.
        m_currentFunction = nullptr;
        renumberAfterDelete(m_currentMethod, r + 1);
        // An open equation editor's function moves up with the rest, or is gone.
        if (m_equationTarget && m_equationTarget->method == currentMethodName()) {
            int& n = m_equationTarget->function;
            // If function 2 is deleted, an editor open on 4 now means 3, one on 2 gets 0 for none,
            // and one on 1 stays.
            n = n == r + 1 ? 0 : (n > r + 1 ? n - 1 : n);
        }
    }
    connectModel(false);
    connectSelection(false);
    m_model->removeRow(r, current.parent());
    connectSelection(true);
    connectModel(true);
    // The texts of the remaining functions may name the operands that moved.
    QStandardItem* parent = m_model->itemFromIndex(m_form->methList->currentIndex());
    for (int i = 0; parent && i < parent->rowCount(); ++i)
        parent->child(i)->setText(functionItemText(Tree::childNode(m_currentMethod, i + 1)));
    const QModelIndex now = m_form->funcList->currentIndex();
    // The selection was disconnected while the row was removed, so the row that is current now is
    // selected by hand.
    if (now.isValid()) {
        functionSelected(now, QModelIndex());
        m_form->funcList->viewport()->update();
    }
    // Graph entries may have been renumbered or switched off by renumberAfterDelete, so their
    // display is renewed.
    refreshGraphList();
    markModified();
}

void OnlEdit::editFunction()
{
    if (!m_currentFunction)
        return;
    Onl::FunctionRec* f = static_cast<Onl::FunctionRec*>(m_currentFunction);
    // The picker works on a copy of the code, so cancelling leaves the record unchanged.
    int code = f->code;
    FunctionPicker pick = functionPicker();
    // Unlike addFunction there is no fallback type here: without a picker the function keeps the
    // type it has.
    if (!pick) {
        CoreProgram::note(QStringLiteral("The function catalogue is not available: the function type stays."));
        return;
    }
    // Choosing the same type again ends here too, so initFunction runs only for a real change.
    if (!pick(this, code) || code == f->code)
        return;
    {
        QMutexLocker lock(&workLock());
        if (m_workTree)
            m_workTree->initFunction(m_currentFunction, code);
    }
    if (QStandardItem* item = m_model->itemFromIndex(m_form->funcList->currentIndex()))
        item->setText(functionItemText(m_currentFunction));
    // The current row did not change and the view sends no selection signal, so the selection is
    // repeated by hand to show the new type.
    functionSelected(m_form->funcList->currentIndex(), QModelIndex());
}

void OnlEdit::changeFunctionName()
{
    if (!m_currentFunction)
        return;
    const QByteArray text = Label31(m_form->fnIdent->text());
    // An unchanged name is ignored, but empty text always goes on: it clears the label, and the
    // item then shows the equation or type name from functionItemText.
    if (text == OnlTree::labelText(Onl::functionRec(m_currentFunction)->name) && !text.isEmpty())
        return;
    {
        QMutexLocker lock(&workLock());
        OnlTree::setFunctionName(m_currentFunction, text);
    }
    if (QStandardItem* item = m_model->itemFromIndex(m_form->funcList->currentIndex()))
        item->setText(functionItemText(m_currentFunction));
    // Losing the focus makes a line edit emit editingFinished; the blocker keeps that from
    // starting the change again.
    const QSignalBlocker block(m_form->fnIdent);
    m_form->fnIdent->clearFocus();
}

void OnlEdit::changeGraphHeader()
{
    const int g = m_form->graphList->currentRow();
    // Without a selected row, currentRow is -1, which must not be used as an index into graphs.
    if (!m_currentMethod || g < 0 || g >= kGraphs)
        return;
    QMutexLocker lock(&workLock());
    OnlTree::setGraphTitle(&Onl::methodRec(m_currentMethod)->graphs[g], Label31(m_form->grHeader->text()));
}

void OnlEdit::finishDragNDrop(const QModelIndex& parent, int first, int)
{
    // Only the removal of a dragged source row finishes a move.
    if (!m_model->dropped)
        return;
    const int t = m_model->dropRow;
    // By now the source row has been removed, so dropRow is the moved row's final position.
    const QModelIndex moved = m_model->index(t, 0, parent);
    if (!moved.isValid())
        return;
    // Rebuilds the move as "take o, insert before i", both in the numbering before the move.
    // Moving row 1 down to row 3 gives first = 1, t = 3, so o = 1 and i = 4. Moving row 3 up to
    // row 1 pushes the source to 4 before it is removed, so first = 4, t = 1, which gives o = 3
    // and i = 1.
    const int i = first < t ? t + 1 : t;
    const int o = t < first ? first - 1 : first;
    if (!parent.isValid()) {
        m_form->methList->setCurrentIndex(moved);
        // A method is moved in the pool by the core; a function is moved right here in the work
        // copy.
        postEvent("OnlEdit_CoreMoveMethod " + QByteArray::number(o + 1) + ' ' + QByteArray::number(i + 1));
        emit sigMethodChanged();
    } else if (m_currentMethod) {
        bool ok = false;
        {
            QMutexLocker lock(&workLock());
            const int n = Tree::childCount(m_currentMethod);
            TreeNode node = m_workTree->moveChild(m_currentMethod, o + 1, i + 1);
            if (node) {
                ok = true;
                QVector<int> order;
                for (int k = 1; k <= n; ++k)
                    order << k;
                // Repeats the move on the list 1 to n. With n = 5, o = 1 and t = 3 the order
                // becomes 1, 3, 4, 2, 5, so references to function 2 turn into 4 and those to 3
                // into 2.
                const int value = order.takeAt(o);
                order.insert(t, value);
                renumberAfterMove(m_currentMethod, order);
            }
        }
        if (ok) {
            connectModel(false);
            QStandardItem* methodItem = m_model->itemFromIndex(parent);
            for (int k = 0; methodItem && k < methodItem->rowCount(); ++k) {
                TreeNode f = Tree::childNode(m_currentMethod, k + 1);
                // Row k and tree child k + 1 are paired again, so each item carries the record of
                // the function it stands for, and the text shows its present operand numbers.
                methodItem->child(k)->setData(QVariant::fromValue(Onl::functionRec(f)), Onl::kFunctionRole);
                methodItem->child(k)->setText(functionItemText(f));
            }
            connectModel(true);
            m_form->funcList->setCurrentIndex(moved);
            refreshGraphList();
            markModified();
        }
    }
    m_model->takeDragRow();
}

void OnlEdit::showMethodMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.addAction(tr("Edit Name"), this, &OnlEdit::editMethodName);
    menu.addSeparator();
    menu.addAction(tr("Duplicate Method"), this, &OnlEdit::duplicateMethod);
    menu.addAction(tr("Add new Method"), this, &OnlEdit::addMethod);
    QAction* del = menu.addAction(tr("Delete Method"), this, &OnlEdit::delMethod);
    del->setEnabled(m_pool && m_pool->rootChildCount() > kMinCount);
    // The position comes in viewport coordinates and the menu needs global ones. exec returns only
    // after the menu has closed, so the menu can live on the stack.
    menu.exec(m_form->methList->viewport()->mapToGlobal(at));
}

void OnlEdit::showFunctionMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.addAction(tr("Edit Function Type"), this, [this] { editFunction(); });
    menu.addSeparator();
    menu.addAction(tr("Add new Function"), this, &OnlEdit::addFunction);
    QAction* del = menu.addAction(tr("Delete Function"), this, &OnlEdit::delFunction);
    // Greyed by the same limit that delFunction checks.
    del->setEnabled(m_currentMethod && Tree::childCount(m_currentMethod) > kMinCount);
    menu.exec(m_form->funcList->viewport()->mapToGlobal(at));
    m_form->funcList->viewport()->update();
}

void OnlEdit::fillLists()
{
    // The lists are filled once. Several of them are not cleared first, so a second run would
    // double their entries.
    if (m_listsFilled)
        return;
    m_listsFilled = true;
    OnlEditForm& f = *m_form;
    f.OnlEdit_OnlineControl->addItems(
        {tr("Use Selected Method"), tr("Automatic Stimulus Control"), tr("No Analysis")});
    // At least one trace is offered, even if the setting is zero or negative.
    const int traces = qMax<int>(1, Settings::values().shownTraces);
    f.sourceTraceY->clear();
    for (int i = 1; i <= traces; ++i)
        f.sourceTraceY->addItem(tr("Analyze Trace %1").arg(i));
    f.sourceTraceY->addSeparator();
    for (int i = 1; i <= 4; ++i)
        f.sourceTraceY->addItem(tr("Analyze Buffer %1").arg(i));
    f.sourceTraceX->clear();
    f.sourceTraceX->addItem(tr("Compute Theoretical Amplitude"));
    f.sourceTraceX->addSeparator();
    for (int i = 1; i <= traces; ++i)
        f.sourceTraceX->addItem(tr("Amplitude from Trace %1").arg(i));
    f.sourceTraceX->addSeparator();
    for (int i = 1; i <= 4; ++i)
        f.sourceTraceX->addItem(tr("Amplitude from Buffer %1").arg(i));
    // The entry for not storing takes row 0, so each later row equals its value number: row 5 is
    // Value-5. The input list below is built the same way.
    f.outputIndex->addItem(tr("Don't store Result in a Value"));
    for (int i = 1; i <= 32; ++i)
        f.outputIndex->addItem(tr("Store in Value-%1").arg(i));
    f.inputIndex->addItem(tr("Use given Value"));
    for (int i = 1; i <= 32; ++i)
        f.inputIndex->addItem(tr("Get Value %1").arg(i));
    f.crossingMode->addItems(
        {tr("Positive and Negative Crossings"), tr("Positive Crossings"), tr("Negative Crossings")});
    f.cursorKind->addItems({tr("Cursors relative to Segment"), tr("Cursors relative to Trace")});
    f.cursorAdjust->addItem(tr("off"));
}
