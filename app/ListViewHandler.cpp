#include "app/ListViewHandler.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

bool ListViewHandler::event(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return QListView::event(e);
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)
        return QListView::event(e);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit doubleClicked(currentIndex());
        return true;
    }
    if (QWidget* top = window(); top && top != this) {
        QCoreApplication::postEvent(top, new QKeyEvent(key->type(), key->key(), key->modifiers(), key->text(),
                                                       key->isAutoRepeat(), ushort(key->count())));
    }
    return true;
}

// At least 100 x 28, and wide enough that the name stays whole beside the margin: a name cut
// to "New P…" cannot be told from its neighbours.
QSize ListViewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The text's width rounded up, and a pixel more: eliding measures the glyphs to a fraction
    // of a pixel, and a button exactly as wide as the rounded width cut a name ("StepRa…").
    const qreal text = QFontMetricsF(buttonFont()).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // The button is 2 pixels narrower than its item (buttonRect).
    return QSize(std::max(100, int(std::ceil(text)) + 1 + kElideMargin + 2), 28);
}

QFont ListViewDelegate::buttonFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSize(10);
    return font;
}

QRect ListViewDelegate::buttonRect(const QRect& itemRect) { return itemRect.adjusted(4, 4, 2, 0); }

QString ListViewDelegate::buttonText(const QFont& font, const QString& text, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width - kElideMargin);
}

void ListViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QFont font = buttonFont();
    painter->setFont(font);
    QStyleOptionButton button;
    button.rect = buttonRect(option.rect);
    button.fontMetrics = QFontMetrics(font);
    button.text = buttonText(font, index.data(Qt::DisplayRole).toString(), button.rect.width());
    button.state = option.state & ~(QStyle::State_Active | QStyle::State_HasFocus);
    if (option.state & QStyle::State_Selected)
        button.state |= QStyle::State_Sunken | QStyle::State_On;
    else
        button.state |= QStyle::State_Raised;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
    painter->restore();
}
