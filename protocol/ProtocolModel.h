#pragma once
// The protocol pool as an item model: one top-level row per protocol (its name under the
// display role), the protocol's steps below it (the step's line under the display role
// and the step object under the user role, 256), block bodies as child rows.
#include "trees/TreeModel.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QMimeData>

class ProtEditor;
class ProtEvent;
class QMimeData;

class ProtocolModel : public TreeModel {
  Q_OBJECT
 public:
  static constexpr int EventRole = Qt::UserRole;

  ProtocolModel(const QVector<TreeItemData>& rootData, ProtEditor* editor);

  bool insertRow(int row, const QModelIndex& parent = QModelIndex());
  bool removeRow(int row, const QModelIndex& parent = QModelIndex());
  bool insertRows(int position, int count, const QModelIndex& parent = QModelIndex()) override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Rows added and values written between beginBulk and endBulk reach the views as one reset
  // instead of one signal each, so that reading a pool of thousands of protocols stays linear.
  void beginBulk();
  void endBulk();
  // Takes every protocol out and deletes the rows with their steps, in the order they were
  // made. The steps are not unbound: the caller unbinds the one whose panel is open (no other
  // step is bound to the form, and a deleted step drops its connections).
  void removeAllProtocols();
  // The protocol row above an index (the index itself for a protocol row).
  QModelIndex topLevel(const QModelIndex& index) const;
  ProtEvent* eventAt(const QModelIndex& index) const;
  // Unbinds and deletes the step objects of every row below parent, deepest rows first,
  // and clears their role.
  void deleteEvents(const QModelIndex& parent, int role = EventRole);
  void unbindEvents(const QModelIndex& parent);
  // The row that holds the step; invalid when none does.
  QModelIndex indexOfEvent(const ProtEvent* event, const QModelIndex& parent = QModelIndex()) const;
  // Writes the step's line and object into its row.
  void updateEventRow(ProtEvent* event);
  void setEventRow(const QModelIndex& index, ProtEvent* event);

  ProtEditor* editor() const { return m_editor; }

  // ---- drag and drop: every accepted drop becomes one command on the editor's undo stack
  static constexpr const char* kNewEventMime = "application/x-new-event-data";
  static constexpr const char* kMoveEventMime = "application/x-move-event-data";
  bool setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // ---- row operations of the editor and its undo commands
  // Inserts the step at row under parent (a Sweep or CV step inside a new loop); out: the
  // step's row.
  bool insertEvent(ProtEvent* event, const QModelIndex& parent, int row, QModelIndex* out);
  // Puts the loop a Sweep or CV step needs into the row at index, and moves index to the
  // loop's new child row; other kinds leave index as it is.
  bool wrapInLoop(ProtEvent* event, QModelIndex& index);
  // Pre-order number of target below parent, counting on from counter.
  bool eventNumber(const QModelIndex& parent, int& counter, const QModelIndex& target, int* number) const;
  // Takes the rows (with everything below them) out of the model into saved, keyed by row.
  bool takeRows(const QModelIndex& parent, const QList<int>& rows, QMap<int, TreeItem*>& saved);
  // Puts saved rows back in ascending row order; the model owns them again.
  bool reinsertRows(const QModelIndex& parent, const QMap<int, TreeItem*>& saved);
  bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destParent,
                int destRow) override;
  bool moveBlock(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destParent,
                 int destRow);
  // The placement rules of If chains and acquisition loops.
  bool splitsIfChain(int type, int row, const QModelIndex& parent) const;
  bool canInsertAt(int type, int row, const QModelIndex& parent) const;
  bool notInsideBlock(int type, const QModelIndex& index, int blockType) const;
  static bool isAcquisitionKind(int type);
  // Deletes a row taken out of the model, with the steps of its own row and every row below.
  static void deleteTakenItem(TreeItem* item, bool unbind = true);
  // A row's text for an undo command: at most 50 characters, then " ...".
  static QString shortened(const QString& text);

  // A new Sweep step goes into a new Repeat Sweeps loop, a new CV step into a new Repeat CV
  // loop: the loop to insert in the step's place, with the step as its child (the step itself
  // for any other kind).
  static ProtEvent* wrapInLoop(ProtEvent* step);
  // Links an acquisition loop and the step of its body; the CV pair points both ways.
  static void linkLoop(ProtEvent* loop, ProtEvent* step);

 private:
  struct RowWalk;
  int typeAt(const QModelIndex& index) const;
  void selectAfterChange(const QModelIndex& row);

  ProtEditor* m_editor;
  bool m_bulk = false;
  // The payload of this model's latest drag: the only move payload a drop accepts.
  mutable QPointer<QMimeData> m_ownMoveData;
};
