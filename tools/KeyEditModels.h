#pragma once
// The key tree of the key bindings editor, its filter and its cell painter.
#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyledItemDelegate>

#include "trees/TreeModel.h"

class QAbstractButton;

namespace KeyTree {
// Column 0 of an action row also keeps the row's own control key: two controls of one window
// may end in the same last part, and the key is what finds the Action again.
constexpr int kControlKeyRole = Qt::UserRole + 1;
// A Key cell's conflict flag.
constexpr int kConflictRole = Qt::UserRole;
}  // namespace KeyTree

// Window rows, header rows and the rows of fixed keys can be neither selected nor edited.
class MyTreeModel : public TreeModel {
  Q_OBJECT
 public:
  MyTreeModel(const QList<QModelIndex>* fixedCells, QObject* parent);
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const QList<QModelIndex>* m_fixedCells;
};

// Shows the rows the subset buttons and the search pattern let through.
class MyProxyModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  struct Subsets {
    QAbstractButton* menus = nullptr;
    QAbstractButton* dialogs = nullptr;
    QAbstractButton* hasKey = nullptr;
    QAbstractButton* conflicts = nullptr;
  };
  MyProxyModel(const Subsets& subsets, QObject* parent);

  // Filters again after the tree's keys or the subset buttons changed.
  void refilter() { invalidateFilter(); }
  bool windowAccepted(int sourceRow) const;
  bool actionAccepted(int sourceRow, const QModelIndex& sourceParent) const;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  static bool checked(const QAbstractButton* b);
  Subsets m_subsets;
};

// Draws window rows taller with a grey top line, key cells as native key text and the
// warning sign beside a key in conflict.
class MyItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit MyItemDelegate(QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QPixmap m_warning;
};
