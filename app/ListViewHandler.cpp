#include "app/ListViewHandler.h"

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

QSize ListViewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(100, 28); }

QRect ListViewDelegate::buttonRect(const QRect& itemRect) { return itemRect.adjusted(4, 4, 2, 0); }

QString ListViewDelegate::buttonText(const QFont& font, const QString& text, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width - kElideMargin);
}

void ListViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSize(10);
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
