/*
 * Implements the undo commands for edits of the protocol pool: delete, duplicate, insert and move.
 * A command stores its place as row numbers from the root down and turns them back into a model
 * index when redo or undo runs, because other edits may have run in between. Commands that create
 * a row remember it as a persistent index, which undo needs to remove that row. A command whose
 * place can no longer be found leaves the model as it is. Several commands also refresh their text
 * from the name the row has at that moment.
 */
#include "protocol/ProtUndo.h"

#include "protocol/ProtEditor.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtocolModel.h"

// Walks up to the root and prepends each row, so the outermost row comes first: the first child of
// the third protocol gives 2, 0. An invalid index gives an empty path.
QList<int> ProtUndo::rowPath(const QModelIndex& index) {
  QList<int> path;
  for (QModelIndex i = index; i.isValid(); i = i.parent()) path.prepend(i.row());
  return path;
}

// Follows the path in column 0, the inverse of rowPath. On failure out is left untouched.
bool ProtUndo::resolve(const QAbstractItemModel* model, const QList<int>& path, QModelIndex* out) {
  QModelIndex i;
  for (int r : path) {
    i = model->index(r, 0, i);
    if (!i.isValid()) return false;
  }
  *out = i;
  return true;
}

namespace {
void SetTextOnce(QUndoCommand* command, const QString& text) {
  if (command->text() != text) command->setText(text);
}
}  // namespace

// ---------------------------------------------------------------- DeleteCommand

DeleteCommand::DeleteCommand(ProtocolModel* model, const QModelIndexList& rows, const QString& text,
                             QUndoCommand* parent)
    : QUndoCommand(text, parent), m_model(model) {
  if (!model || rows.isEmpty()) return;
  // Only the parent of the first row is recorded, so all rows must share that parent.
  m_parentPath = ProtUndo::rowPath(rows.first().parent());
  for (const QModelIndex& i : rows) m_rows << i.row();
}

DeleteCommand::~DeleteCommand() {
  // Frees what is still out of the model, highest row first. After an undo the map is empty and
  // nothing is freed here.
  for (auto it = m_saved.end(); it != m_saved.begin();) {
    --it;
    ProtocolModel::deleteTakenItem(it.value());
  }
}

void DeleteCommand::redo() {
  if (!m_model || m_rows.isEmpty()) return;
  QModelIndex parent;
  if (!ProtUndo::resolve(m_model, m_parentPath, &parent)) return;
  // takeRows hands the removed items over in m_saved, keyed by row; undo needs those keys to put
  // each one back in its place.
  m_model->takeRows(parent, m_rows, m_saved);
  const int first = m_rows.first();
  if (first >= 0 && m_saved.contains(first))
    SetTextOnce(this, QStringLiteral("Delete ") +
                          ProtocolModel::shortened(m_saved.value(first)->data(0, Qt::DisplayRole).toString()));
}

void DeleteCommand::undo() {
  if (!m_model || m_saved.isEmpty()) return;
  QModelIndex parent;
  // When the parent is not found the items stay in m_saved, so the destructor still frees them.
  if (!ProtUndo::resolve(m_model, m_parentPath, &parent)) return;
  m_model->reinsertRows(parent, m_saved);
  // The model owns the items again. Left in the map, they would be freed a second time by the
  // destructor.
  m_saved.clear();
}

// ---------------------------------------------------------------- DuplicateCommand

DuplicateCommand::DuplicateCommand(ProtEditor* editor, ProtocolModel* model, const QModelIndex& source,
                                   const QString& text, QUndoCommand* parent)
    : QUndoCommand(text, parent), m_editor(editor), m_model(model), m_sourcePath(ProtUndo::rowPath(source)) {}

void DuplicateCommand::redo() {
  QModelIndex source;
  if (!m_editor || !m_model || !ProtUndo::resolve(m_model, m_sourcePath, &source)) return;
  QModelIndex created;
  m_editor->duplicateEvent(source, &created);
  // Overwritten even when nothing was created; the index is then invalid and undo does nothing.
  m_created = created;
}

void DuplicateCommand::undo() {
  if (!m_editor || !m_created.isValid()) return;
  m_editor->removeEvent(m_created);
  QModelIndex source;
  if (ProtUndo::resolve(m_model, m_sourcePath, &source) && source.isValid())
    SetTextOnce(this, QStringLiteral("Duplicate ") +
                          ProtocolModel::shortened(m_model->data(source, Qt::DisplayRole).toString()));
}

// ---------------------------------------------------------------- InsertCommand

InsertCommand::InsertCommand(ProtEditor* editor, ProtocolModel* model, const ProtEvent* event,
                             const QModelIndex& parent, int row, const QString& text, QUndoCommand* parentCommand)
    : QUndoCommand(text, parentCommand),
      m_editor(editor),
      m_model(model),
      m_prototype(event ? event->clone() : nullptr),
      m_parentPath(ProtUndo::rowPath(parent)),
      m_row(row) {}

InsertCommand::~InsertCommand() {
  if (m_prototype) m_prototype->unbindPanel();
  delete m_prototype;
}

void InsertCommand::redo() {
  QModelIndex parent;
  if (!m_model || !m_prototype || !ProtUndo::resolve(m_model, m_parentPath, &parent)) return;
  ProtEvent* copy = m_prototype->clone();
  QModelIndex created;
  if (!m_model->insertEvent(copy, parent, m_row, &created)) {
    // A half-made row would hold a step that nothing owns.
    const QModelIndex row = m_model->index(m_row, 0, parent);
    // Only a row without an event is removed, so a step already standing at m_row survives a
    // failed insertion.
    if (row.isValid() && !m_model->eventAt(row)) m_model->removeRow(m_row, parent);
    // The model did not take the copy, so it still belongs to this method.
    delete copy;
    return;
  }
  m_created = created;
}

void InsertCommand::undo() {
  if (!m_editor || !m_created.isValid()) return;
  // Only the inserted row goes: an If dropped in front of an existing Else must not take
  // that Else with it.
  m_editor->removeEvent(m_created, false);
}

// ---------------------------------------------------------------- InsertProtocol

InsertProtocol::InsertProtocol(ProtEditor* editor, ProtocolModel* model, const QModelIndex& source,
                               const QString& text, QUndoCommand* parent)
    : QUndoCommand(text, parent),
      m_editor(editor),
      m_model(model),
      m_mode(source.isValid() ? 1 : 0),
      m_sourceRow(source.isValid() ? source.row() : -1) {}

void InsertProtocol::redo() {
  if (!m_editor || !m_model) return;
  QModelIndex created;
  // Mode 0 adds a new protocol, mode 1 duplicates the one at m_sourceRow. The mode is fixed at
  // construction, so a redo repeats the same kind of edit.
  if (m_mode == 0) {
    m_editor->addNewProtocol(&created);
  } else if (m_sourceRow >= 0) {
    const QModelIndex source = m_model->index(m_sourceRow, 0);
    if (source.isValid()) m_editor->duplicateProtocol(source, &created);
  }
  m_created = created;
}

void InsertProtocol::undo() {
  if (!m_editor || !m_created.isValid()) return;
  m_editor->removeProtocol(m_created);
  const QModelIndex source = m_sourceRow >= 0 ? m_model->index(m_sourceRow, 0) : QModelIndex();
  if (source.isValid())
    SetTextOnce(this, QStringLiteral("Duplicate ") + m_model->data(source, Qt::DisplayRole).toString());
}

// ---------------------------------------------------------------- MoveCommand

MoveCommand::MoveCommand(ProtocolModel* model, const QModelIndex& sourceParent, int sourceRow, int count,
                         const QModelIndex& destParent, int destRow, const QString& text, QUndoCommand* parent)
    : QUndoCommand(text, parent),
      m_model(model),
      m_sourceParent(sourceParent),
      m_destParent(destParent),
      m_sourceRow(sourceRow),
      m_count(count),
      m_destRow(destRow) {
  recordPaths();
}

void MoveCommand::recordPaths() {
  m_sourcePath = ProtUndo::rowPath(m_sourceParent);
  m_destPath = ProtUndo::rowPath(m_destParent);
}

// A persistent index turns invalid when its row is deleted, even if an undo later puts the row
// back; the path then finds it again. A root parent has an empty path and stays invalid, which is
// the root.
void MoveCommand::resolvePaths() {
  QModelIndex i;
  if (!m_sourceParent.isValid() && ProtUndo::resolve(m_model, m_sourcePath, &i) && i.isValid()) m_sourceParent = i;
  if (!m_destParent.isValid() && ProtUndo::resolve(m_model, m_destPath, &i) && i.isValid()) m_destParent = i;
}

void MoveCommand::setTextFrom(const QModelIndex& row) {
  if (row.isValid())
    SetTextOnce(this, QStringLiteral("Move ") + ProtocolModel::shortened(m_model->data(row, Qt::DisplayRole).toString()));
}

void MoveCommand::redo() {
  if (!m_model) return;
  resolvePaths();
  // Must come before the move, while the row is still at m_sourceRow. In undo the same call comes
  // after the move for the same reason.
  setTextFrom(m_model->index(m_sourceRow, 0, m_sourceParent));
  m_model->moveRows(m_sourceParent, m_sourceRow, m_count, m_destParent, m_destRow);
  // The move can shift the rows of the parents themselves, so the paths are taken again.
  recordPaths();
}

void MoveCommand::undo() {
  if (!m_model) return;
  resolvePaths();
  int from = m_destRow;
  int back = m_sourceRow;
  // Within one parent, a destination row counts the rows as they stand before the move. Moving row
  // 1 to 4 leaves it at 3, so undo takes it from 4 - 1 = 3. Moving row 5 to 2 needs 5 + 1 = 6 as
  // the way back, because the row at 2 still counts.
  if (m_sourceParent == m_destParent) {
    if (m_sourceRow < m_destRow) from = m_destRow - m_count;
    if (m_destRow < m_sourceRow) back = m_sourceRow + m_count;
  }
  m_model->moveRows(m_destParent, from, m_count, m_sourceParent, back);
  setTextFrom(m_model->index(m_sourceRow, 0, m_sourceParent));
  recordPaths();
}
