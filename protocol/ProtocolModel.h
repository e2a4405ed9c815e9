#pragma once
// The protocol pool as an item model: one top-level row per protocol (its name under the
// display role), the protocol's steps below it (the step's line under the display role
// and the step object under the user role, 256), block bodies as child rows.
#include "trees/TreeModel.h"

class ProtEditor;
class ProtEvent;

class ProtocolModel : public TreeModel {
  Q_OBJECT
 public:
  static constexpr int EventRole = Qt::UserRole;

  ProtocolModel(const QVector<TreeItemData>& rootData, ProtEditor* editor);

  bool insertRow(int row, const QModelIndex& parent = QModelIndex());
  bool removeRow(int row, const QModelIndex& parent = QModelIndex());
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

  // A new Sweep step goes into a new Repeat Sweeps loop, a new CV step into a new Repeat CV
  // loop: the loop to insert in the step's place, with the step as its child (the step itself
  // for any other kind).
  static ProtEvent* wrapInLoop(ProtEvent* step);
  // Links an acquisition loop and the step of its body; the CV pair points both ways.
  static void linkLoop(ProtEvent* loop, ProtEvent* step);

 private:
  ProtEditor* m_editor;
};
