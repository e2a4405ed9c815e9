#pragma once
// Small view classes of the stimulus editor: segment cards, the two delegates of the
// parameter table, the drop-position style and the duplicate-segments dialog.
#include <QtGui/QBitmap>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyledItemDelegate>

#include <vector>

class QSpinBox;

class SegmentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SegmentDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool inSelectedCell(const QPoint& p) const { return selectedRect.contains(p); }

    // The class icon of a segment: classes outside 0..5 (from a damaged file) have none.
    static int iconIndex(int segClass, double voltIncrement);
    // The texts of a card: level, duration and the two increments (empty when there is none).
    struct CardTexts {
        QString level, duration, levelIncrement, durationIncrement;
        bool bold = false;
    };
    static CardTexts cardTexts(const QModelIndex& index);

    std::vector<QBitmap> icons;
    mutable QRect selectedRect;
    int32_t markXRow = 0, markYRow = 0;

public slots:
    void setRelXSegment(int n) { markXRow = n - 1; }
    void setRelYSegment(int n) { markYRow = n - 1; }
};

class LineEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // The stored name of a parameter: blanks only give "p<column + 1>".
    static QString nameOf(const QString& typed, int column);
};

class DragDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // A value text with an optional SI prefix; 0 when it is no number.
    static double valueOf(const QString& text);
};

class StimDropIndicator : public QProxyStyle {
    Q_OBJECT
public:
    explicit StimDropIndicator(QStyle* style);
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

class DuplicateSegments : public QDialog {
    Q_OBJECT
public:
    DuplicateSegments(QWidget* parent, int segments);
    QSpinBox *howMany, *howOften;
};
