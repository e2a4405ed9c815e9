#pragma once
// The undoable edits of the protocol pool. Each command keeps its positions as row paths
// (row numbers from the protocol down), because model indexes do not outlive other edits.
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QUndoCommand>

class ProtEditor;
class ProtEvent;
class ProtocolModel;
class TreeItem;
class QAbstractItemModel;

namespace ProtUndo {
QList<int> rowPath(const QModelIndex& index);
// False when a step of the path names no row; the root for an empty path.
bool resolve(const QAbstractItemModel* model, const QList<int>& path, QModelIndex* out);
}  // namespace ProtUndo

class DeleteCommand : public QUndoCommand {
 public:
  DeleteCommand(ProtocolModel* model, const QModelIndexList& rows, const QString& text,
                QUndoCommand* parent = nullptr);
  ~DeleteCommand() override;
  void undo() override;
  void redo() override;

 private:
  ProtocolModel* m_model;
  QList<int> m_parentPath;
  QList<int> m_rows;
  QMap<int, TreeItem*> m_saved;  // owned while the rows are out of the model
};

class DuplicateCommand : public QUndoCommand {
 public:
  DuplicateCommand(ProtEditor* editor, ProtocolModel* model, const QModelIndex& source, const QString& text,
                   QUndoCommand* parent = nullptr);
  void undo() override;
  void redo() override;

 private:
  ProtEditor* m_editor;
  ProtocolModel* m_model;
  QList<int> m_sourcePath;
  QPersistentModelIndex m_created;
};

class InsertCommand : public QUndoCommand {
 public:
  // The command keeps a copy of the step; every redo inserts a fresh copy of that.
  InsertCommand(ProtEditor* editor, ProtocolModel* model, const ProtEvent* event, const QModelIndex& parent, int row,
                const QString& text, QUndoCommand* parentCommand = nullptr);
  ~InsertCommand() override;
  void undo() override;
  void redo() override;

 private:
  ProtEditor* m_editor;
  ProtocolModel* m_model;
  ProtEvent* m_prototype;
  QList<int> m_parentPath;
  int m_row;
  QPersistentModelIndex m_created;
};

class InsertProtocol : public QUndoCommand {
 public:
  InsertProtocol(ProtEditor* editor, ProtocolModel* model, const QModelIndex& source, const QString& text,
                 QUndoCommand* parent = nullptr);
  void undo() override;
  void redo() override;

 private:
  ProtEditor* m_editor;
  ProtocolModel* m_model;
  int m_mode;
  int m_sourceRow;
  QPersistentModelIndex m_created;
};

class MoveCommand : public QUndoCommand {
 public:
  MoveCommand(ProtocolModel* model, const QModelIndex& sourceParent, int sourceRow, int count,
              const QModelIndex& destParent, int destRow, const QString& text, QUndoCommand* parent = nullptr);
  void undo() override;
  void redo() override;

 private:
  void recordPaths();
  void resolvePaths();
  void setTextFrom(const QModelIndex& row);

  ProtocolModel* m_model;
  QPersistentModelIndex m_sourceParent, m_destParent;
  QList<int> m_sourcePath, m_destPath;
  int m_sourceRow, m_count, m_destRow;
};
