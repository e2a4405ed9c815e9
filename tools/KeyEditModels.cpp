#include "tools/KeyEditModels.h"

#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

namespace {

const QStringList kNotebookHidden = {"Clear", "Copy", "Cut", "Paste", "Redo", "SelectAll", "Undo"};

}  // namespace

// ---------------------------------------------------------------- tree

MyTreeModel::MyTreeModel(const QList<QModelIndex>* fixedCells, QObject* parent)
    : TreeModel(QVector<TreeItemData>(), parent), m_fixedCells(fixedCells) {}

Qt::ItemFlags MyTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !index.parent().isValid() || index.row() == 0) return Qt::NoItemFlags;
  if (m_fixedCells && m_fixedCells->contains(this->index(index.row(), 1, index.parent()))) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// ---------------------------------------------------------------- filter

MyProxyModel::MyProxyModel(const Subsets& subsets, QObject* parent)
    : QSortFilterProxyModel(parent), m_subsets(subsets) {
  setDynamicSortFilter(false);
  setFilterCaseSensitivity(Qt::CaseInsensitive);
}

bool MyProxyModel::checked(const QAbstractButton* b) { return b && b->isChecked(); }

bool MyProxyModel::windowAccepted(int sourceRow) const {
  const QAbstractItemModel* m = sourceModel();
  const QModelIndex window = m->index(sourceRow, 0);
  const int rows = m->rowCount(window);
  if (rows <= 1) return false;
  const QString text = window.data().toString();
  if (checked(m_subsets.menus) && !text.contains(QLatin1String("Menu"))) return false;
  if (checked(m_subsets.dialogs) && !text.contains(QLatin1String("Dialog"))) return false;
  for (int r = 1; r < rows; ++r)
    if (actionAccepted(r, window)) return true;
  return false;
}

bool MyProxyModel::actionAccepted(int sourceRow, const QModelIndex& sourceParent) const {
  const QAbstractItemModel* m = sourceModel();
  const QModelIndex name = m->index(sourceRow, 0, sourceParent);
  const QModelIndex key = m->index(sourceRow, 1, sourceParent);
  const QString keyText = key.data().toString();
  if (checked(m_subsets.conflicts) && !key.data(KeyTree::kConflictRole).toBool()) return false;
  if (checked(m_subsets.hasKey) && keyText.isEmpty()) return false;
  const QString command = name.data().toString();
  if (sourceParent.data().toString() == QLatin1String("Notebook Menu") && kNotebookHidden.contains(command))
    return false;
  const QRegExp pattern = filterRegExp();
  if (pattern.pattern().isEmpty()) return true;
  // An invalid expression matches nothing: indexIn gives -1 for it.
  return pattern.indexIn(command) >= 0 || pattern.indexIn(keyText) >= 0;
}

bool MyProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (!sourceModel()) return false;
  if (!sourceParent.isValid()) return windowAccepted(sourceRow);
  if (sourceRow == 0) return true;
  return actionAccepted(sourceRow, sourceParent);
}

// ---------------------------------------------------------------- painter

// The picture lives in this static library: its resource is registered before the first use.
static void InitKeyEditResources() { Q_INIT_RESOURCE(KeyEditIcons); }

MyItemDelegate::MyItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {
  InitKeyEditResources();
  m_warning.load(QStringLiteral(":/warning.png"));
}

void MyItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool windowRow = !index.parent().isValid();
  const bool child = !windowRow;
  painter->save();
  const QRect r = option.rect;
  if (option.state & QStyle::State_Selected) painter->fillRect(r, option.palette.highlight());
  if (windowRow && index.row() > 0) {
    painter->setPen(QColor(Qt::lightGray));
    const int width = index.column() == 2 ? int(r.width() * 0.95) : r.width();
    painter->drawLine(r.left(), r.top(), r.left() + width - 1, r.top());
  }
  // The view hands disabled rows a disabled palette; only child rows are drawn so.
  QColor textColour = option.palette.color(QPalette::Normal, QPalette::Text);
  if (option.state & QStyle::State_Selected) textColour = option.palette.color(QPalette::Normal, QPalette::HighlightedText);
  if (child && !(index.flags() & Qt::ItemIsEnabled))
    textColour = option.palette.color(QPalette::Disabled, QPalette::Text);
  painter->setPen(textColour);
  QString text = index.data().toString();
  const bool keyCell = child && index.row() > 0 && index.column() == 1;
  if (keyCell) text = QKeySequence::fromString(text, QKeySequence::PortableText).toString(QKeySequence::NativeText);
  painter->setFont(option.font);
  painter->drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
  if (keyCell && index.data(KeyTree::kConflictRole).toBool() && !m_warning.isNull()) {
    const int h = int(0.8 * r.height());
    const QPixmap sign = m_warning.scaledToHeight(h, Qt::SmoothTransformation);
    painter->drawPixmap(int(r.left() - 1.5 * h), int(r.top() + 0.2 * h), sign);
  }
  painter->restore();
}

QSize MyItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  if (!index.parent().isValid()) s.setHeight(int(s.height() * 1.75));
  return s;
}
