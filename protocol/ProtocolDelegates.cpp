/*
 * Paints step rows by the first characters of their text, redraws the item views' drop marker and
 * guards the in-place editing of protocol names. A row whose text matches no prefix falls back to
 * QItemDelegate, and a style primitive other than the drop marker goes to the proxied style. For
 * names, each keystroke runs validate, which keeps its verdict in m_unique; eventFilter and
 * setModelData read that flag to hold back a refused name. One line edit serves all edits, so its
 * colour and the flag must be reset by initUnique between them.
 */
#include "protocol/ProtocolDelegates.h"

#include "protocol/ProtEvent.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QTreeView>

// ---------------------------------------------------------------- row colours

bool HighlightedEventDelegate::rowColours(const QString& text, bool selected, const QPalette& palette,
                                          QPalette::ColorGroup group, QColor* background,
                                          QColor* foreground) {
  QColor tint, strong, textColour = palette.color(group, QPalette::Text);
  // This test must precede the one for a plain ';', which would match the same text:
  // ";(Unsupported!) X" turns red, "; X" green.
  if (text.startsWith(QLatin1String(";(Unsupported!)"))) {
    strong = QColor(255, 75, 75);
  } else if (text.startsWith(QLatin1Char(';'))) {
    strong = QColor(102, 204, 0);
  } else if (text.startsWith(QLatin1Char('#'))) {
    // A '#' row keeps its greyed text even when selected, while the ';' rows switch to their
    // strong colour on the highlight.
    const QColor greyed = palette.color(QPalette::Disabled, QPalette::Text);
    QColor grey(Qt::darkGray);
    grey.setAlpha(50);
    *background = selected ? palette.color(group, QPalette::Highlight) : grey;
    *foreground = greyed;
    return true;
  } else {
    // Both output colours stay unset here, so the caller may use them only after a true result.
    return false;
  }
  tint = strong;
  // Alpha 50 of 255 is about a fifth of full strength, so the text stays readable on the tint.
  tint.setAlpha(50);
  *background = selected ? palette.color(group, QPalette::Highlight) : tint;
  *foreground = selected ? strong : textColour;
  return true;
}

void HighlightedEventDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  const QPalette::ColorGroup group = option.state & QStyle::State_Enabled
                                         ? (option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive)
                                         : QPalette::Disabled;
  QColor background, foreground;
  if (!rowColours(text, option.state & QStyle::State_Selected, option.palette, group, &background, &foreground)) {
    QItemDelegate::paint(painter, option, index);
    return;
  }
  // The painter is shared with the rows painted next, so pen and render hint are put back
  // afterwards.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->fillRect(option.rect, background);
  painter->setPen(foreground);
  painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter, text);
  painter->restore();
}

// ---------------------------------------------------------------- drop marker

void DropIndicatorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
  if (element != PE_IndicatorItemViewItemDrop) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  const QColor colour = option->palette.color(QPalette::Text);
  painter->setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QColor fill = colour;
  fill.setAlpha(50);
  painter->setBrush(QBrush(fill, Qt::SolidPattern));
  const QRect r = option->rect;
  bool intoBlock = false;
  if (const auto* tree = qobject_cast<const QTreeView*>(widget)) {
    // A place without a step yields a null pointer, which counts as no block.
    const ProtEvent* e = tree->indexAt(r.center()).data(Qt::UserRole).value<ProtEvent*>();
    // Qt gives the marker zero height between two rows and the row's height on a row. Only a drop
    // on a block opener is framed; other drops get the line.
    intoBlock = r.height() != 0 && e && e->opensBlock;
  }
  if (intoBlock) {
    painter->drawRoundedRect(r, 5, 5, Qt::AbsoluteSize);
  } else {
    // The circle has radius 5 around the corner, so the line begins 5 pixels to the right, at its
    // rim.
    painter->drawEllipse(r.topLeft(), 5, 5);
    painter->drawLine(r.topLeft() + QPoint(5, 0), r.topRight());
  }
  painter->restore();
}

// ---------------------------------------------------------------- protocol names

ProtocolNameDelegate::ProtocolNameDelegate(QListView* view)
    : QItemDelegate(view), m_view(view), m_model(view->model()), m_edit(new QLineEdit()) {
  // textEdited fires for typing only, so the setText in setModelData does not come back here.
  connect(m_edit, &QLineEdit::textEdited, this, &ProtocolNameDelegate::validate);
  connect(m_edit, &QLineEdit::editingFinished, this, &ProtocolNameDelegate::initUnique);
}

ProtocolNameDelegate::~ProtocolNameDelegate() {
  // The one editor is re-parented to each edit; it goes with the delegate.
  delete m_edit;
}

// Hands out the same editor each time; destroyEditor is empty so that the view does not delete it
// after an edit.
QWidget* ProtocolNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex&) const {
  m_edit->setParent(parent);
  return m_edit;
}

bool ProtocolNameDelegate::acceptable(const QString& text) const {
  // The file keeps names in double quotes and chain steps name protocols in comma lists:
  // a name holding either, or nothing, could not be read back.
  const QString name = text.trimmed();
  bool acceptable = !name.isEmpty() && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char(','));
  // The model is taken from the view at construction; without one, duplicates are not looked for.
  if (acceptable && m_model) {
    const QByteArray bytes = name.toUtf8();
    const int current = m_view->currentIndex().row();
    for (int r = 0; r < m_model->rowCount(); ++r) {
      // The edited row is taken to be the view's current one; skipping it lets a name be confirmed
      // unchanged.
      if (r == current) continue;
      const QModelIndex i = m_model->index(r, 0);
      if (!i.isValid()) {
        acceptable = false;
        break;
      }
      // The comparison is exact: "Test" and "test" count as two names.
      if (i.data(Qt::DisplayRole).toString().toUtf8() == bytes) {
        acceptable = false;
        break;
      }
    }
  }
  return acceptable;
}

void ProtocolNameDelegate::validate(const QString& text) {
  m_unique = acceptable(text);
  m_edit->setStyleSheet(m_unique ? QString() : QStringLiteral("color: red"));
}

bool ProtocolNameDelegate::eventFilter(QObject* object, QEvent* event) {
  if (!m_unique && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Tab:
      // Swallowing the key keeps the editor open on a refused name; Escape still passes and
      // cancels.
      case Qt::Key_Backtab: return true;
      default: break;
    }
  }
  return QItemDelegate::eventFilter(object, event);
}

void ProtocolNameDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* edit = qobject_cast<QLineEdit*>(editor);
  // The text is checked again because initUnique sets the flag to true whatever the editor holds.
  if (!m_unique || !edit || !acceptable(edit->text())) return;
  edit->setText(edit->text().trimmed());
  QItemDelegate::setModelData(editor, model, index);
  // The tooltip is read back from the model, so it shows the name as the model kept it.
  model->setData(index, model->data(index, Qt::DisplayRole), Qt::ToolTipRole);
}

void ProtocolNameDelegate::initUnique() {
  m_unique = true;
  m_edit->setStyleSheet(QString());
}
