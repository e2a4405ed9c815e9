// The editing operations of the protocol editor: protocols and steps are added, copied,
// removed and moved only through commands on the undo stack, which call back in here.
#include "protocol/ProtEditor.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "protocol/HCommandTree.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtUndo.h"
#include "protocol/ProtocolModel.h"

#include <QtCore/QMutexLocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QUndoStack>
#include <QtWidgets/QUndoView>

namespace {
// Edits take one path: a slot works out the rows, wraps them in a command and hands it to
// pushEdit, which turns it down while a protocol executes. The operations that the commands call
// then change the model rows and settle the current protocol and step, mostly through
// restoreSelection. From there signals take over: the list's current row becomes the root of the
// tree, and the tree's current row decides which parameter panel is shown and bound. wireEditing
// makes these connections, so it has to run after both views have their models, since a view gets
// a new selection model with each model.
bool IsChainBranch(const ProtEvent* e) { return e && (e->type == evElse || e->type == evElseIf); }
}  // namespace

// ---------------------------------------------------------------- refusal while executing

bool ProtEditor::editAllowed(const QString& what) {
  // The core thread walks the rows while a protocol executes: no edit may move them.
  if (!PState::Executing() && !stepRequest && !runningToEnd && !sequenceRunning) return true;
  // The refusal is reported with the text of the edit, so a key that does nothing during a run
  // leaves a trace of what was asked.
  CoreProgram::note(QStringLiteral("Operation impossible when %1: ").arg(QStringLiteral("executing")) + what);
  return false;
}

// Takes ownership of the command. A refused one is deleted here without having run; an accepted
// one belongs to the stack, and QUndoStack::push calls its redo at once, so the edit is done when
// this returns. Callers must not touch the pointer afterwards.
bool ProtEditor::pushEdit(QUndoCommand* command) {
  if (!command) return false;
  if (!editAllowed(command->text())) {
    delete command;
    return false;
  }
  m_undoStack->push(command);
  return true;
}

void ProtEditor::undoEdit() {
  // canUndo is asked first, so that a press with nothing to undo stays silent instead of noting a
  // refusal during a run.
  if (m_undoStack->canUndo() && editAllowed(QStringLiteral("Undo ") + m_undoStack->undoText())) m_undoStack->undo();
}

void ProtEditor::redoEdit() {
  if (m_undoStack->canRedo() && editAllowed(QStringLiteral("Redo ") + m_undoStack->redoText())) m_undoStack->redo();
}

// ---------------------------------------------------------------- slots of the keys

void ProtEditor::newProtocolQUndo() {
  // The invalid index names no source protocol; duplicateProtocolQUndo passes the current one in
  // the same place.
  pushEdit(new InsertProtocol(this, m_model, QModelIndex(), QStringLiteral("New Protocol")));
}

void ProtEditor::duplicateProtocolQUndo() {
  const QModelIndex current = m_form.protocolList->currentIndex();
  if (!current.isValid()) return;
  pushEdit(new InsertProtocol(this, m_model, current,
                              QStringLiteral("Duplicate ") + m_model->data(current, Qt::DisplayRole).toString()));
}

void ProtEditor::deleteProtocolQUndo() {
  const QModelIndex current = m_form.protocolList->currentIndex();
  if (!current.isValid()) return;
  if (m_model->rowCount() <= 1) {
    // The command would stand on the stack without having removed anything.
    CoreProgram::note(QStringLiteral("The last protocol cannot be deleted."));
    return;
  }
  pushEdit(new DeleteCommand(m_model, {current},
                             QStringLiteral("Delete ") +
                                 ProtocolModel::shortened(m_model->data(current, Qt::DisplayRole).toString())));
}

void ProtEditor::editProtocolName() {
  const QModelIndex current = m_form.protocolList->currentIndex();
  // Renaming opens the list's own in-place editor, so this slot pushes no command and has to ask
  // editAllowed itself.
  if (current.isValid() && editAllowed(QStringLiteral("Edit Name"))) m_form.protocolList->edit(current);
}

void ProtEditor::duplicateCommandQUndo() {
  const QModelIndex current = m_form.protocolTree->currentIndex();
  if (!current.isValid()) return;
  pushEdit(new DuplicateCommand(this, m_model, current,
                                QStringLiteral("Duplicate ") +
                                    ProtocolModel::shortened(m_model->data(current, Qt::DisplayRole).toString())));
}

// Widens one row to the rows that must go together. A sweep or cyclic voltammetry step stands for
// the loop around it, so the parent is taken instead. An IF brings the ELSE IF and ELSE rows
// directly behind it: with IF in row 2, ELSE IF in 3, ELSE in 4 and a wait in 5, the result is
// rows 2, 3 and 4. A row without an event gives an empty list, so callers check for that before
// using first().
QModelIndexList ProtEditor::editRows(const QModelIndex& row) const {
  QModelIndex I = row;
  const ProtEvent* e = m_model->eventAt(I);
  if (!e) return {};
  if (e->type == evSweep || e->type == evCyclicVolt) {
    I = I.parent();
    e = m_model->eventAt(I);
    if (!e) return {};
  }
  QModelIndexList rows{I};
  if (e->type == evIf) {
    for (int r = I.row() + 1; r < m_model->rowCount(I.parent()); ++r) {
      const QModelIndex next = m_model->index(r, 0, I.parent());
      if (!IsChainBranch(m_model->eventAt(next))) break;
      rows << next;
    }
  }
  return rows;
}

void ProtEditor::deleteCommandQUndo() {
  const QModelIndexList rows = editRows(m_form.protocolTree->currentIndex());
  // A row without a parent is a protocol, not a step, and is left to deleteProtocolQUndo.
  if (rows.isEmpty() || !rows.first().parent().isValid()) return;
  pushEdit(new DeleteCommand(m_model, rows,
                             QStringLiteral("Delete ") +
                                 ProtocolModel::shortened(m_model->data(rows.first(), Qt::DisplayRole).toString())));
}

// Finds the place for a new step from the current row. With a protocol as the place it goes to the
// end of that protocol, with a block-opening step to the end of its block, and otherwise directly
// behind the current step: current row 3 gives row 4 under the same parent. Macro recording calls
// this too, so each recorded step lands behind the one before it.
void ProtEditor::insertCommand(QTreeWidgetItem* item, int) {
  // Entries with children are headings of the command list and carry no step to insert.
  if (!item || item->childCount() > 0) return;
  const ProtEvent* prototype = item->data(0, Qt::UserRole).value<ProtEvent*>();
  if (!prototype) return;
  QModelIndex place = m_form.protocolTree->currentIndex();
  // An empty protocol has no current step in the tree, so the protocol chosen in the list serves
  // as the place.
  if (!place.isValid()) place = m_form.protocolList->currentIndex();
  if (!place.isValid()) return;
  QModelIndex parent;
  int row = 0;
  if (!place.parent().isValid()) {
    parent = place;
    row = m_model->rowCount(place);
  } else if (const ProtEvent* at = m_model->eventAt(place); at && at->opensBlock) {
    parent = place;
    row = m_model->rowCount(place);
  } else {
    parent = place.parent();
    row = place.row() + 1;
  }
  row = qMin(row, m_model->rowCount(parent));
  const int type = prototype->type;
  // The place is tested before a command exists, so a forbidden insertion leaves no entry on the
  // undo stack. The two notInsideBlock tests keep the step out of both kinds of loop.
  if (m_model->splitsIfChain(type, row, parent) || !m_model->canInsertAt(type, row, parent) ||
      !m_model->notInsideBlock(type, parent, evRepeatSweeps) || !m_model->notInsideBlock(type, parent, evRepeatCV))
    return;
  pushEdit(new InsertCommand(this, m_model, prototype, parent, row,
                             QStringLiteral("Insert ") + ProtocolModel::shortened(QString::fromLatin1(prototype->line))));
}

// ---------------------------------------------------------------- undo buttons

void ProtEditor::setUndoToolTip(const QString& text) {
  // An empty text means there is nothing to undo; the tool tip is then cleared, as a bare "Undo "
  // would say nothing.
  m_form.Protocol_Undo->setToolTip(text.isEmpty() ? QString() : QStringLiteral("Undo ") + text);
}

void ProtEditor::setRedoToolTip(const QString& text) {
  m_form.Protocol_Redo->setToolTip(text.isEmpty() ? QString() : QStringLiteral("Redo ") + text);
}

// The flag from the stack is ignored on purpose: the buttons also depend on macro recording, so
// the state is worked out afresh from both.
void ProtEditor::setUndoEnabled(bool) { refreshUndoControls(); }

void ProtEditor::setRedoEnabled(bool) { refreshUndoControls(); }

// Undo and redo follow the stack, and the limit box is open only while the stack is empty
// (the only time the stack takes a new limit); a macro recording locks all three.
void ProtEditor::refreshUndoControls() {
  const bool free = !(PState::instance() && PState::instance()->recordingMacro());
  const bool undo = free && m_undoStack->canUndo();
  const bool redo = free && m_undoStack->canRedo();
  m_form.Protocol_Undo->setEnabled(undo);
  m_form.Protocol_Redo->setEnabled(redo);
  // The Action of the same key is switched along with the button, so that the key and a macro are
  // open or closed together with it.
  if (ActionPool* pool = program()) {
    if (const ActionPtr a = pool->actionOf("Protocol_Undo")) a->setEnabled(undo);
    if (const ActionPtr a = pool->actionOf("Protocol_Redo")) a->setEnabled(redo);
  }
  m_form.undoLimit->setEnabled(free && m_undoStack->count() == 0);
}

void ProtEditor::setUndoLimit(int limit) {
  if (m_undoStack->count() == 0) m_undoStack->setUndoLimit(limit);
  // Read back from the stack rather than copied from the argument, because the stack keeps its old
  // limit when it already holds commands.
  undoLimit = m_undoStack->undoLimit();
  // The box shows the stack's limit: a refused number left standing in it would keep a
  // later choice of that same number from ever reaching the stack.
  if (m_form.undoLimit->value() != undoLimit) {
    const QSignalBlocker block(m_form.undoLimit);
    m_form.undoLimit->setValue(undoLimit);
  }
}

// ---------------------------------------------------------------- operations of the commands

void ProtEditor::addNewProtocol(QModelIndex* created) {
  QByteArray name("New Protocol");
  makeUniqueName(name);
  if (!addProtocol(name, {QByteArrayLiteral(";Drag commands from the list")})) return;
  // New protocols are appended, so the one just added is the last top-level row.
  const QModelIndex row = m_model->index(m_model->rowCount() - 1, 0);
  setProtocolIndex(row, true);
  if (created) *created = row;
  m_form.protocolList->setFocus();
}

void ProtEditor::duplicateProtocol(const QModelIndex& source, QModelIndex* created) {
  if (!source.isValid() || source.parent().isValid()) return;
  QByteArray name = m_model->data(source, Qt::DisplayRole).toString().toUtf8();
  makeUniqueName(name);
  if (!addProtocol(name, {})) return;
  const QModelIndex copy = m_model->index(m_model->rowCount() - 1, 0);
  // An empty source is tested first because copyEvents returns an invalid index when it copies
  // nothing, which would look like a failure here.
  if (m_model->rowCount(source) > 0 && !copyEvents(source, copy, 0, 0).isValid()) return;
  setProtocolIndex(copy, true);
  if (created) *created = copy;
}

// Copies count rows from row first on, with everything below them, and returns the first copy, or
// an invalid index on failure or when there was nothing to copy. A count of 0 or less means up to
// the last row; it is fixed before the first insertion, as the source may grow while it is being
// copied. Within one parent the copies end up in front of the originals.
QModelIndex ProtEditor::copyEvents(const QModelIndex& source, const QModelIndex& destination, int first, int count) {
  if (first < 0) first = 0;
  if (count <= 0) count = m_model->rowCount(source) - first;
  const bool same = source == destination;
  QModelIndex firstCopy;
  int read = first;
  // Copying rows 2 and 3 within one parent: the first copy goes to row 2 and pushes its source to
  // 3, so read becomes 3 and then 4, where the second original now stands, while write moves to 3.
  // The order becomes copy, copy, original, original.
  int write = first;
  for (int k = 0; k < count; ++k, ++read, ++write) {
    const QModelIndex from = m_model->index(read, 0, source);
    const ProtEvent* event = m_model->eventAt(from);
    if (!event) return QModelIndex();
    ProtEvent* clone = event->clone();
    if (!clone) return QModelIndex();
    // The row is made first and the clone attached to it after that, so a refused insertion leaves
    // the clone without an owner and it is deleted here.
    if (!m_model->insertRow(write, destination)) {
      delete clone;
      return QModelIndex();
    }
    const QModelIndex to = m_model->index(write, 0, destination);
    m_model->setEventRow(to, clone);
    // The copy pushed the source down by one.
    if (same) ++read;
    // Looked up again, because from was taken before the insertion and may now point at the row of
    // the copy.
    const QModelIndex sourceRow = m_model->index(read, 0, source);
    if (m_model->rowCount(sourceRow) > 0 && !copyEvents(sourceRow, to, 0, 0).isValid()) return QModelIndex();
    // A copied loop runs its own copied step, not the original's.
    if (clone->type == evRepeatSweeps || clone->type == evRepeatCV) {
      // Its step need not be the first row: an IF may stand before it.
      const ProtEventType step = clone->type == evRepeatSweeps ? evSweep : evCyclicVolt;
      ProtEvent* copied = nullptr;
      for (int r = 0; !copied && r < m_model->rowCount(to); ++r) {
        ProtEvent* e = m_model->eventAt(m_model->index(r, 0, to));
        if (e && e->type == step) copied = e;
      }
      // linkLoop runs after the children are copied, as the step it needs does not exist before.
      // If no such step was found, it is handed a null pointer.
      ProtocolModel::linkLoop(clone, copied);
    }
    m_form.protocolTree->expand(to);
    if (!firstCopy.isValid()) firstCopy = to;
  }
  return firstCopy;
}

// An ELSE is refused, since it cannot stand without its IF and a chain has room for one. An IF is
// copied with its whole chain, so the copy lands in front of the complete original instead of
// splitting it.
void ProtEditor::duplicateEvent(const QModelIndex& source, QModelIndex* created) {
  const ProtEvent* event = m_model->eventAt(source);
  if (!event || !source.parent().isValid() || event->type == evElse) return;
  int count = 1;
  if (event->type == evIf) count = editRows(source).size();
  const QModelIndex copy = copyEvents(source.parent(), source.parent(), source.row(), count);
  if (!copy.isValid()) return;
  if (created) *created = copy;
  restoreSelection(m_model->topLevel(copy), copy);
}

void ProtEditor::removeProtocol(const QModelIndex& index) {
  if (!index.isValid() || index.parent().isValid()) return;
  // Checked again although deleteProtocolQUndo does so too, because the commands call this method
  // directly, when the pool may have changed since.
  if (m_model->rowCount() <= 1) {
    CoreProgram::note(QStringLiteral("The last protocol cannot be deleted."));
    return;
  }
  // The steps below are freed before the row goes, while the model can still reach them.
  m_model->deleteEvents(index, ProtocolModel::EventRole);
  m_model->removeRow(index.row());
  restoreSelection(QModelIndex(), QModelIndex());
}

// Without a valid index the tree's current row is removed. A loop's inner step again stands for
// the loop. With withBranches set, an IF takes its ELSE IF and ELSE rows along; otherwise they are
// left to the caller.
void ProtEditor::removeEvent(const QModelIndex& index, bool withBranches) {
  QModelIndex I = index.isValid() ? index : m_form.protocolTree->currentIndex();
  ProtEvent* event = m_model->eventAt(I);
  if (!event || !I.parent().isValid()) return;
  if (event->type == evSweep || event->type == evCyclicVolt) {
    I = I.parent();
    event = m_model->eventAt(I);
    if (!I.parent().isValid() || !event) return;
  }
  // Persistent indexes are needed because each removal moves the rows behind it: with IF in row 3
  // and ELSE in 4, the ELSE stands in row 3 once the IF is gone, and a plain index would miss it.
  QList<QPersistentModelIndex> branches;
  if (event->type == evIf && withBranches) {
    const QModelIndexList rows = editRows(I);
    for (int k = 1; k < rows.size(); ++k) branches << rows.at(k);
  }
  const QModelIndex protocol = m_model->topLevel(I);
  auto removeOne = [this](const QModelIndex& row) {
    ProtEvent* e = m_model->eventAt(row);
    if (!e) return false;
    m_model->deleteEvents(row, ProtocolModel::EventRole);
    e->unbindPanel();
    // The row is emptied before the event is deleted. Removing the current row makes the selection
    // model report a change while the old row still exists, and showParameters then asks that row
    // for its event; it must find null, not a freed pointer.
    m_model->setData(row, QVariant(), ProtocolModel::EventRole);
    delete e;
    return m_model->removeRow(row.row(), row.parent());
  };
  if (!removeOne(I)) return;
  for (const QPersistentModelIndex& b : branches)
    if (!b.isValid() || !removeOne(b)) return;
  restoreSelection(protocol, QModelIndex());
}

// ---------------------------------------------------------------- selection and labels

void ProtEditor::wireEditing() {
  connect(this, &ProtEditor::sigProtIndex, m_form.protocolList, &QAbstractItemView::setCurrentIndex);
  connect(this, &ProtEditor::sigEventIndex, m_form.protocolTree, &QAbstractItemView::setCurrentIndex);
  QItemSelectionModel* list = m_form.protocolList->selectionModel();
  // Direct connections run in the order they were made, so the current protocol is stored before
  // showCommands rebuilds the tree from it.
  connect(list, &QItemSelectionModel::currentChanged, this, &ProtEditor::storeCurrentProtocolIndex);
  connect(list, &QItemSelectionModel::currentChanged, this, &ProtEditor::showCommands);
  connect(list, &QItemSelectionModel::currentChanged, this, &ProtEditor::updateProtocolLabel);
  QItemSelectionModel* tree = m_form.protocolTree->selectionModel();
  connect(tree, &QItemSelectionModel::currentChanged, this, &ProtEditor::setEventSelectionParams, Qt::DirectConnection);
  connect(tree, &QItemSelectionModel::currentChanged, this, &ProtEditor::showParameters);
  connect(m_form.availableCommands, &QTreeWidget::itemDoubleClicked, this, &ProtEditor::insertCommand);
  connect(m_undoStack, &QUndoStack::undoTextChanged, this, &ProtEditor::setUndoToolTip);
  connect(m_undoStack, &QUndoStack::redoTextChanged, this, &ProtEditor::setRedoToolTip);
  connect(m_undoStack, &QUndoStack::canUndoChanged, this, &ProtEditor::setUndoEnabled);
  connect(m_undoStack, &QUndoStack::canRedoChanged, this, &ProtEditor::setRedoEnabled);
  connect(m_undoStack, &QUndoStack::indexChanged, this, [this] {
    poolModified = true;
    refreshUndoControls();
  });
  connect(m_undoStack, &QUndoStack::cleanChanged, this, &ProtEditor::refreshUndoControls);
  // Disabled by hand, because the stack signals only changes and a fresh stack sends none.
  m_form.Protocol_Undo->setEnabled(false);
  m_form.Protocol_Redo->setEnabled(false);
  m_form.undoView->setStack(m_undoStack);
  // Set before valueChanged is connected, so that showing the limit does not count as the user
  // choosing one.
  m_form.undoLimit->setValue(m_undoStack->undoLimit());
  connect(m_form.undoLimit, QOverload<int>::of(&QSpinBox::valueChanged), this, &ProtEditor::setUndoLimit);
  // A click on a button bound to its key's Action reaches the edit through the Action's trigger,
  // as the user's key and a macro do; the button's own click runs it only without such an
  // Action, else one click undid two edits.
  auto byClick = [this](QToolButton* b, void (ProtEditor::*edit)()) {
    connect(b, &QToolButton::clicked, this, [this, b, edit] {
      // The Action is looked up at each click, so a button bound to it after this wiring is
      // treated correctly as well.
      const ActionPtr a = program() ? program()->actionOf(b->objectName().toLatin1()) : ActionPtr();
      if (!(a && a->isLinked() && a->widgets().contains(b))) (this->*edit)();
    });
  };
  byClick(m_form.Protocol_Undo, &ProtEditor::undoEdit);
  byClick(m_form.Protocol_Redo, &ProtEditor::redoEdit);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_form.protocolTree),
                                  static_cast<QAbstractItemView*>(m_form.protocolList)}) {
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::CopyAction);
  }
}

// Makes the given protocol and step current after an edit. Where an index is invalid or already
// current, the present row is kept and its label refreshed, and without a present row the first
// one is taken.
void ProtEditor::restoreSelection(const QModelIndex& protocol, const QModelIndex& event) {
  // The signal goes out after the lock is released: the list's current-row change it causes
  // takes the same lock.
  const QModelIndex listCurrent = m_form.protocolList->currentIndex();
  if (protocol.isValid() && protocol != listCurrent) {
    setProtocolIndex(protocol, true);
  } else if (listCurrent.isValid()) {
    // Setting a row that is already current sends no currentChanged, yet the number of protocols
    // may have changed, so the label is updated here directly.
    updateProtocolLabel(listCurrent);
    setProtocolIndex(listCurrent, false);
  } else if (m_model->rowCount() > 0) {
    setProtocolIndex(m_model->index(0, 0), true);
  }
  // Read only now, because a change of protocol above can run showCommands, which gives the tree
  // another root and another current row.
  const QModelIndex treeCurrent = m_form.protocolTree->currentIndex();
  const QModelIndex root = m_form.protocolTree->rootIndex();
  if (event.isValid() && event != treeCurrent) {
    setEventIndex(event, true);
  } else if (treeCurrent.isValid()) {
    updateEventLabel(treeCurrent);
    setEventIndex(treeCurrent, false);
  } else if (root.isValid() && m_model->rowCount(root) > 0) {
    setEventIndex(m_model->index(0, 0, root), true);
  }
}

void ProtEditor::updateProtocolLabel(const QModelIndex& index, const QModelIndex&) {
  if (!index.isValid()) return;
  const QModelIndex top = m_model->topLevel(index);
  // Rows count from 0 and the label from 1: the first of three protocols shows " (1 of 3)".
  m_form.protLabel->setText(QStringLiteral(" (%1 of %2)").arg(top.row() + 1).arg(m_model->rowCount()));
  // Matches removeProtocol, which refuses to take the last protocol.
  m_form.Protocol_Delete->setEnabled(m_model->rowCount() > 1);
}

void ProtEditor::updateEventLabel(const QModelIndex& index) {
  const QModelIndex root = m_form.protocolTree->rootIndex();
  if (!root.isValid()) return;
  int counter = 0;
  int number = 0;
  // Fills both values while walking the steps below root: counter becomes the total, number the
  // place of index. Both start at 0, which is what an empty protocol shows.
  m_model->eventNumber(root, counter, index, &number);
  m_form.lineLabel->setText(QStringLiteral(" (%1 of %2)").arg(number).arg(counter));
}

void ProtEditor::showCommands(const QModelIndex& index, const QModelIndex&) {
  if (!index.isValid() || index.parent().isValid()) return;
  m_form.protocolTree->setRootIndex(index);
  const QModelIndex first = m_model->index(0, 0, index);
  // While a run owns the selection, the tree's current row is left alone; otherwise the first step
  // becomes current, or none if the protocol is empty.
  if (!runOwnsSelection()) setEventIndex(first, true);
  if (first.isValid()) m_form.protocolTree->expandAll();
}

// Hands the panel from the previous step to the new one. The old step is unbound first, so that
// input in the panel no longer reaches it once the new step has filled the fields. A removed step
// has already been cleared from its row, so eventAt gives null for it and nothing is unbound.
void ProtEditor::showParameters(const QModelIndex& index, const QModelIndex& previous) {
  if (previous.isValid() && previous.parent().isValid())
    if (ProtEvent* old = m_model->eventAt(previous)) old->unbindPanel();
  ProtEvent* event = index.isValid() && index.parent().isValid() ? m_model->eventAt(index) : nullptr;
  if (event) {
    event->showPanel();
    event->fillPanel();
    event->bindPanel();
    // Recording selects each step it inserts and so comes through here; without this test it would
    // reopen the duplicate key that toggleMacroRecording has locked.
    if (!(PState::instance() && PState::instance()->recordingMacro()))
      m_form.Protocol_DuplEvent->setEnabled(event->type != evElse && event->type != evSweep &&
                                            event->type != evCyclicVolt);
    updateEventLabel(index);
    return;
  }
  // With a protocol or nothing selected there are no parameters, so the empty page is shown and
  // the name, skip box and line number of the last step are removed.
  m_form.stackedWidget->setCurrentWidget(m_form.stackEmpty);
  m_form.commandName->clear();
  m_form.Protocol_Skip->hide();
  m_form.lineLabel->clear();
}
