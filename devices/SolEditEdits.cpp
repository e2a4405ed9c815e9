// The solution editor's edits: solutions added, duplicated, deleted, renamed and moved,
// chemicals added, deleted and edited, the details of the current solution, the menus.
#include "devices/SolEdit.h"

#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "devices/SolEditText.h"
#include "devices/SolModel.h"
#include "trees/SolTree.h"

#include <QtCore/QSet>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

using namespace Sol;

namespace {

// Without an Alert instance the text goes out as a program note, so a refused edit still leaves a
// message.
void editOkBox(const QString& text)
{
    if (Alert* a = Alert::Instance())
        a->ok(text);
    else
        CoreProgram::note(text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names and numbers

QString SolEdit::uniqueSolutionName(const QString& name, int exceptRow) const
{
    // A blank name becomes "New Solution". The trimmed text serves only for this test, so any
    // other name keeps its own spacing.
    const QString start = name.trimmed().isEmpty() ? QStringLiteral("New Solution") : name;
    // Names that differ only in case count as equal. exceptRow leaves out the row being renamed,
    // which would otherwise clash with its own text; -1 compares against every row.
    QSet<QString> taken;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (r != exceptRow)
            taken.insert(m_model->item(r)->text().toCaseFolded());
    QString candidate = start;
    // The counter is added to the starting name, not to the last candidate: with "New Solution"
    // and "new solution1" taken, k = 1 fails and k = 2 gives "New Solution2".
    for (int k = 1; taken.contains(candidate.toCaseFolded()); ++k)
        candidate = start + QString::number(k);
    return candidate;
}

// Keeps the wanted number if no solution in the pool has it, otherwise takes the lowest free one
// from 1 up. With 1, 2 and 4 in use, a wanted 2 becomes 3 and a wanted 7 stays 7. The result -1
// means that there is no pool to compare with.
int SolEdit::uniqueSolutionNumber(int number) const
{
    QMutexLocker lock(&m_lock);
    if (!m_pool || !m_pool->rootNode())
        return -1;
    QSet<int> used;
    for (int32_t i = 1; i <= m_pool->rootChildCount(); ++i)
        used.insert(solutionRec(m_pool->rootChild(i))->number);
    if (!used.contains(number))
        return number;
    int free = 1;
    while (used.contains(free))
        ++free;
    return free;
}

// ---------------------------------------------------------------------------------------------
// Solutions

void SolEdit::appendAndSelect(SolutionRec* solution)
{
    // Row and pool entry both go to the end, which keeps row r at pool position r + 1. Name and
    // number must be final before this call, since the row text and the pool's entry are taken
    // from the record here.
    auto* item = new QStandardItem(SolText::shown(solution->name, sizeof solution->name));
    m_model->appendRow(item);
    m_form.solView->setCurrentIndex(item->index());
    QMutexLocker lock(&m_lock);
    m_pool->appendSolution(solution);
}

void SolEdit::addSolution()
{
    const QString name = uniqueSolutionName(QStringLiteral("New Solution"), -1);
    SolutionRec* solution = nullptr;
    {
        QMutexLocker lock(&m_lock);
        // With the pool switched off and no file read there is no list to add to.
        if (!m_work || !m_pool || !m_pool->rootNode())
            return;
        solution = solutionRec(m_work->addDefaultSolution());
        if (!solution)
            return;
        SolTree::setSolutionName(solution, SolText::stored(name, SolText::kNameChars));
    }
    // The new record is still only in the working tree, so its own number does not count as taken
    // in the pool.
    solution->number = uniqueSolutionNumber(solution->number);
    appendAndSelect(solution);
}

void SolEdit::dupSolution()
{
    const int row = currentRow();
    // Row 0 is the entry "No Solution", which cannot be duplicated; a negative row means that
    // nothing is selected.
    if (row <= 0)
        return;
    const QString name = uniqueSolutionName(m_model->item(row)->text(), -1);
    SolutionRec* copy = nullptr;
    {
        QMutexLocker lock(&m_lock);
        // Copying the working record instead of the pool's carries over edits the pool has not
        // received yet. The copy becomes the first child of the working root, which is where the
        // next step fetches it.
        if (!m_work || !m_curSol || !m_work->insertCopy(m_curSol, m_work->rootNode(), 1))
            return;
        copy = solutionRec(m_work->rootChild(1));
        SolTree::setSolutionName(copy, SolText::stored(name, SolText::kNameChars));
    }
    copy->number = uniqueSolutionNumber(copy->number);
    appendAndSelect(copy);
}

void SolEdit::delSolution()
{
    if (m_model->rowCount() < 2) {
        editOkBox(QStringLiteral("The last solution cannot be deleted."));
        return;
    }
    const int row = currentRow();
    if (row <= 0)
        return;
    QMutexLocker lock(&m_lock);
    // Copies waiting for their switch events go in before the positions shift.
    flushPending();
    // The model's connections are cut so that the editor's slots do not take this removal for a
    // change made in the list. Row 3 leaves the list and position 4 leaves the pool under one
    // lock, so rows and positions stay in step for the core events.
    connectModel(true);
    m_model->removeRow(row);
    connectModel(false);
    m_pool->removeSolution(row + 1);
}

void SolEdit::solNameChanged(const QModelIndex& index)
{
    // An index with a parent is a chemical's cell, which chemChanged handles.
    if (!index.isValid() || index.parent().isValid() || m_model->dropped)
        return;
    QStandardItem* item = m_model->itemFromIndex(index);
    if (!item)
        return;
    // The setText below would report a change and enter this slot again, so the model stays quiet
    // until the corrected text is in. The previous blocking state is put back afterwards, not
    // simply switched off.
    const bool blocked = m_model->blockSignals(true);
    const QByteArray bytes = SolText::stored(uniqueSolutionName(item->text(), index.row()), SolText::kNameChars);
    {
        QMutexLocker lock(&m_lock);
        // Only the current row has a working copy; another row is renamed in the pool itself.
        SolutionRec* target = index.row() == currentRow() ? m_curSol
                                                          : solutionRec(m_pool ? m_pool->rootChild(index.row() + 1) : nullptr);
        if (target) {
            SolTree::setSolutionName(target, bytes);
            // The working copy reaches the pool later by its own way, so the flag is set here only
            // for a record changed directly in the pool.
            if (target != m_curSol)
                m_pool->converted = 1;
        }
    }
    const QString shown = LegacyTextToString(bytes);
    item->setText(shown);
    m_model->blockSignals(blocked);
    if (index.row() == currentRow()) {
        const bool quiet = m_form.name->blockSignals(true);
        m_form.name->setText(shown);
        m_form.name->blockSignals(quiet);
    }
    // The views missed the change while the model was quiet.
    m_form.solView->update(index);
}

// The name field's counterpart to solNameChanged: the text is brought into its stored form,
// written to the working copy, and then shown again in the field and in the list row.
void SolEdit::solNameEdited()
{
    QByteArray bytes;
    {
        QMutexLocker lock(&m_lock);
        if (!m_curSol)
            return;
        bytes = SolText::stored(m_form.name->text(), SolText::kNameChars);
        SolTree::setSolutionName(m_curSol, bytes);
    }
    const QString shown = LegacyTextToString(bytes);
    // Whatever the stored form could not keep disappears from the field too. QLineEdit::setText
    // moves the cursor to the end, so it is called only when the text really differs.
    if (m_form.name->text() != shown)
        m_form.name->setText(shown);
    const int row = currentRow();
    if (row >= 0) {
        // With the connections cut, the new row text does not come back as a rename made in the
        // list.
        connectModel(true);
        m_model->item(row)->setText(shown);
        connectModel(false);
    }
}

// This edits the numeric name, which is a text of its own; the solution number that series store
// is not touched.
void SolEdit::solNumChanged()
{
    QMutexLocker lock(&m_lock);
    if (!m_curSol)
        return;
    const QByteArray bytes = SolText::stored(m_form.num->text(), SolText::kShortChars);
    SolTree::setNumericName(m_curSol, bytes);
    if (m_form.num->text() != LegacyTextToString(bytes))
        m_form.num->setText(LegacyTextToString(bytes));
}

// Uses the same round trip as solNumChanged: store, read back, and correct the field if the stored
// text differs.
void SolEdit::solBufferChanged()
{
    QMutexLocker lock(&m_lock);
    if (!m_curSol)
        return;
    const QByteArray bytes = SolText::stored(m_form.buffer->text(), SolText::kShortChars);
    SolTree::setBuffer(m_curSol, bytes);
    if (m_form.buffer->text() != LegacyTextToString(bytes))
        m_form.buffer->setText(LegacyTextToString(bytes));
}

// This and the next two slots write straight into the working copy; without a current solution the
// value is dropped.
void SolEdit::solConcChanged(double value)
{
    QMutexLocker lock(&m_lock);
    if (m_curSol)
        m_curSol->concentration = value;
}

void SolEdit::solPHChanged(double value)
{
    QMutexLocker lock(&m_lock);
    if (m_curSol)
        m_curSol->pH = value;
}

void SolEdit::solOsmChanged(double value)
{
    QMutexLocker lock(&m_lock);
    if (m_curSol)
        m_curSol->osmolarity = value;
}

// ---------------------------------------------------------------------------------------------
// Chemicals

void SolEdit::addChemical()
{
    const int row = currentRow();
    QStandardItem* item = row >= 0 ? m_model->item(row) : nullptr;
    // "No Solution" in row 0 takes no chemicals.
    if (!item || row == 0)
        return;
    ChemicalRec* chemical = nullptr;
    {
        QMutexLocker lock(&m_lock);
        if (!m_work || !m_curSol)
            return;
        // The record is made before its table row, because the row has to carry the record's
        // pointer.
        chemical = chemicalRec(m_work->addChemical(m_curSol, StringToLegacyText(QStringLiteral("NaCl")), 0.1));
        if (!chemical)
            return;
    }
    auto* name = new QStandardItem(SolText::shown(chemical->name, sizeof chemical->name));
    // Only the name item, column 0, carries the pointer, so lookups from the concentration column
    // must go through column 0 first.
    name->setData(QVariant::fromValue<Chemical>(chemical), kPointerRole);
    connectModel(true);
    item->appendRow({name, new QStandardItem(Sol::concentrationText(chemical->concentration))});
    connectModel(false);
    // The row is selected only after its pointer is set, since chemSelected reads the record from
    // it.
    m_form.chemView->setCurrentIndex(name->index());
}

void SolEdit::deleteChemical()
{
    const QModelIndex current = m_form.chemView->currentIndex();
    const int row = currentRow();
    QStandardItem* item = row >= 0 ? m_model->item(row) : nullptr;
    if (!current.isValid() || !item || row == 0)
        return;
    // A solution keeps at least one chemical; the check counts table rows, one for each chemical.
    if (item->rowCount() < 2) {
        editOkBox(QStringLiteral("The last chemical cannot be deleted."));
        return;
    }
    const int a = current.row();
    {
        QMutexLocker lock(&m_lock);
        TreeNode chemical = chemicalOf(m_model->index(a, 0, item->index()));
        if (!chemical || !m_work)
            return;
        // The current chemical must be forgotten before its node is removed, or later edits would
        // write through a dangling pointer.
        if (chemical == m_curChem)
            m_curChem = nullptr;
        m_work->removeNode(chemical);
    }
    connectModel(true);
    item->removeRow(a);
    connectModel(false);
}

void SolEdit::chemSelected(const QModelIndex& current, const QModelIndex&)
{
    if (!current.isValid())
        return;
    // A click on the concentration, column 1, is redirected to the name cell in the same row,
    // where the record pointer is.
    const QModelIndex name = current.column() == 1 ? current.sibling(current.row(), 0) : current;
    if (!name.isValid())
        return;
    if (ChemicalRec* chemical = chemicalOf(name)) {
        QMutexLocker lock(&m_lock);
        m_curChem = chemical;
        // Deleting is offered only from two chemicals up, matching the refusal in deleteChemical.
        m_form.delChemical->setEnabled(m_curSol && Tree::childCount(m_curSol) > 1);
    }
}

void SolEdit::chemChanged(const QModelIndex& index)
{
    // Top-level rows are solution names and belong to solNameChanged.
    if (!index.parent().isValid())
        return;
    QMutexLocker lock(&m_lock);
    // The record of the edited row itself, which is the current one when the table made it so.
    ChemicalRec* chemical = chemicalOf(index.sibling(index.row(), 0));
    // A row without a record pointer falls back on the chemical selected last.
    if (!chemical)
        chemical = m_curChem;
    if (!chemical)
        return;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.column() == 0) {
        const QByteArray bytes = SolText::stored(text, SolText::kShortChars);
        SolTree::setChemicalName(chemical, bytes);
        const QString shown = LegacyTextToString(bytes);
        if (shown != text) {
            // Writing the corrected name back would call this slot again, so the connections are
            // cut around it.
            connectModel(true);
            m_model->setData(index, shown, Qt::EditRole);
            connectModel(false);
        }
    } else if (index.column() == 1) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok)
            chemical->concentration = value;
    }
}

// ---------------------------------------------------------------------------------------------
// Moving solutions

void SolEdit::enablePoolDrag(const QModelIndex& index)
{
    // "No Solution" must stay in row 0, and a move needs two real solutions besides it, hence more
    // than two rows.
    if (index.isValid())
        m_form.solView->setDragEnabled(index.row() != 0 && m_model->rowCount() > 2);
}

void SolEdit::finishDragNDrop(const QModelIndex& parent, int first, int)
{
    const int t = m_model->dropRow;
    if (!m_model->index(t, 0, parent).isValid())
        return;
    // Here t is the moved solution's final row and first the row that was removed, counted with
    // the dropped row already in the list. Moving up with first = 6 and t = 2 gives from = 5, to =
    // 2 and moveSolution(6, 3). Moving down with first = 2 and t = 4 gives from = 2, to = 5 and
    // moveSolution(3, 6), the target being counted before the source is taken out.
    const int to = first < t ? t + 1 : t;
    const int from = t < first ? first - 1 : first;
    if (!parent.isValid()) {
        QMutexLocker lock(&m_lock);
        // Waiting copies are bound to pool positions, so they have to be stored before the move
        // shifts those positions.
        flushPending();
        m_form.solView->setCurrentIndex(m_model->index(t, 0));
        m_pool->moveSolution(from + 1, to + 1);
        // Record pointers never come out of drag data: the moved row gets the working copy's.
        connectModel(true);
        // Chemical rows and pointers are dropped from every solution, and the moved row alone is
        // filled again below.
        for (int r = 0; r < m_model->rowCount(); ++r) {
            QStandardItem* item = m_model->item(r);
            item->removeRows(0, item->rowCount());
            item->setData(QVariant(), kPointerRole);
        }
        connectModel(false);
        showSolutionChemicals(m_model->index(t, 0), QModelIndex());
        const QModelIndex current = m_model->index(t, 0);
        // The chemical rows were rebuilt, so the table is rooted at the moved solution again and
        // starts at its first chemical.
        m_form.chemView->setRootIndex(current);
        m_form.chemView->setCurrentIndex(m_model->index(0, 0, current));
    }
    m_model->takeDragRow();
}

// ---------------------------------------------------------------------------------------------
// Menus

void SolEdit::showPoolMenu(const QPoint& at)
{
    QMenu menu(this);
    QAction* edit = menu.addAction(QStringLiteral("Edit Name"), this, &SolEdit::editSolutionName);
    menu.addSeparator();
    QAction* dup = menu.addAction(QStringLiteral("Duplicate Solution"), this, &SolEdit::dupSolution);
    menu.addAction(QStringLiteral("Add new Solution"), this, &SolEdit::addSolution);
    QAction* del = menu.addAction(QStringLiteral("Delete Solution"), this, &SolEdit::delSolution);
    // Adding stays possible on "No Solution"; the other three actions need a real solution.
    const bool real = currentRow() != 0;
    for (QAction* a : {edit, dup, del})
        a->setEnabled(real);
    for (QAction* a : menu.actions())
        a->setShortcut(QKeySequence());
    menu.exec(m_form.solView->viewport()->mapToGlobal(at));
}

void SolEdit::showChemMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Add new Chemical"), this, &SolEdit::addChemical);
    QAction* del = menu.addAction(QStringLiteral("Delete Chemical"), this, &SolEdit::deleteChemical);
    {
        // The lock covers only this check and is released before the menu opens, since exec waits
        // for the user and core events need the same lock.
        QMutexLocker lock(&m_lock);
        del->setEnabled(!(m_curSol && Tree::childCount(m_curSol) == 1));
    }
    for (QAction* a : menu.actions())
        a->setShortcut(QKeySequence());
    menu.exec(m_form.chemView->viewport()->mapToGlobal(at));
}

void SolEdit::editSolutionName()
{
    // Opens the list's in-place editor; the finished text arrives through the model and is made
    // unique in solNameChanged.
    const QModelIndex current = m_form.solView->currentIndex();
    if (current.isValid())
        m_form.solView->edit(current);
}
