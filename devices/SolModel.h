#pragma once
// The item model of the solution editor: its top-level rows are the pool's solutions (row 0
// the entry "No Solution", which is fixed), the current solution's item carries the chemicals
// as child rows. The I/O control window's lists and the perfusion window show the same model.
// Beside it: the record pointers the items carry, the delegate that edits concentrations with
// a drag box, and the style that draws the solution list's drop marker.
#include "app/ListModel.h"
#include "trees/SolTree.h"

#include <QtCore/QDataStream>
#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyledItemDelegate>

class DragBox;

namespace Sol {

using Solution = SolutionRec*;
using Chemical = ChemicalRec*;

constexpr int kPointerRole = Qt::UserRole + 1;  // 257

QDataStream& operator<<(QDataStream& s, const Solution& p);
QDataStream& operator>>(QDataStream& s, Solution& p);
QDataStream& operator<<(QDataStream& s, const Chemical& p);
QDataStream& operator>>(QDataStream& s, Chemical& p);

// Registers "Sol::Solution" and "Sol::Chemical" once, with their stream operators.
void registerMetaTypes();

// The record an item carries in the pointer role, or null.
SolutionRec* solutionOf(const QModelIndex& index);
ChemicalRec* chemicalOf(const QModelIndex& index);

// A concentration as the chemical table holds it: six significant digits.
QString concentrationText(double value);

}  // namespace Sol

Q_DECLARE_METATYPE(Sol::Solution)
Q_DECLARE_METATYPE(Sol::Chemical)

class SolModel : public ListModel {
  Q_OBJECT
 public:
  explicit SolModel(QObject* parent = nullptr);

  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  bool refuseDrop(const QModelIndex& parent, int row) override;
  // Drags are moves inside the solution list: only the data this model packed for the drag
  // under way is taken, and the record pointers that travel with it are never taken back.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 signals:
  void sigChemChanged(const QModelIndex& index);

 private:
  mutable QPointer<QMimeData> m_ownDrag;
};

// Edits and shows a chemical's concentration (mol/l) with the program's drag box.
class DragBoxDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  QString displayText(const QVariant& value, const QLocale& locale) const override;

  // The editor's number format, shared with the text the table shows.
  static void setFormat(DragBox* box);
};

// The solution list's drop marker: a ring at the row's left end and a line along its top.
class SolDropIndicator : public QProxyStyle {
  Q_OBJECT
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
