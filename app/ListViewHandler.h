#pragma once
// The horizontal strips of the Control window's pool lists: a list view that keeps Left and
// Right for itself, turns Return into an activation of the current item and hands every other
// key to its window (so the window's key bindings work while a list has the focus), and a
// delegate that draws each item as a push button.
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>

class ListViewHandler : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

protected:
    bool event(QEvent* e) override;
};

class ListViewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kElideMargin = 30;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The font of the buttons' texts, the button rectangle of an item and its text, elided to
    // leave the margin free.
    static QFont buttonFont();
    static QRect buttonRect(const QRect& itemRect);
    static QString buttonText(const QFont& font, const QString& text, int width);
};
