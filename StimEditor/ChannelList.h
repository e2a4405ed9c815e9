#pragma once
// The channel list of the stimulus editor: each channel of the current sequence as one row
// with an output box and an input box; a click into a box asks for that settings pane.
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>

class ChannelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ChannelDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    bool inBoxHit(const QPoint& p) const;
    bool outBoxHit(const QPoint& p) const;
    static QString modeText(int mode);
    static QString usageText(uint16_t flags);

    const int iconWidth = 16, iconHeight = 16, textHeight = 14;
    const int modeX = 140, leakX = 220, usageX = 300;
    const int linkX = 170, zeroX = 250, compressX = 330, filterX = 410;

private:
    // The boxes of the row painted last in the selected state, each with the kind painted
    // into it there: a click is tested against what that row shows, not against whichever
    // row happened to be painted last.
    mutable QRect outRect, inRect;
    mutable int outKind = 0, inKind = 0;
};

class ChannelList : public QListView {
    Q_OBJECT
public:
    explicit ChannelList(QWidget* parent = nullptr);
    ChannelDelegate* channelDelegate() const { return m_delegate; }

signals:
    void sigInChannelSelected();
    void sigOutChannelSelected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ChannelDelegate* m_delegate;
};
