#pragma once
// One entry of an online graph in the editor's Graphs page: a checkable row that chooses the
// Y and the X function among the functions of the selected method, a warning icon for a pair
// that cannot be plotted together, and a swatch of the entry's marker and colour that opens
// the marker dialog when clicked.
#include "graphics/GraphType.h"

#include <QtCore/QModelIndex>
#include <QtGui/QColor>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>

#include <cstdint>

class ListBox;
class QAbstractItemModel;
class QHBoxLayout;
class QVBoxLayout;

typedef void* TreeNode;

class MarkLabel : public QLabel {
    Q_OBJECT
public:
    explicit MarkLabel(QWidget* parent = nullptr);

    QColor color = QColor(220, 220, 220);
    bool traceColorMark = false;
    uint8_t markKind = 0;
    int markSize = 0;

signals:
    void sigMarkClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class OnlEntry : public QGroupBox {
    Q_OBJECT
public:
    OnlEntry(int index, QAbstractItemModel* model, QWidget* parent = nullptr);

    int index() const { return m_index; }
    void setInvalid(bool invalid);
    void setXIndex(int row);
    void setYIndex(int row);
    void syncXIndex(int row);
    void syncYIndex(int row);
    int xRow() const;
    int yRow() const;
    TreeNode xFunction() const;
    TreeNode yFunction() const;
    void setTraceColorMark(bool on);
    void setMarker(uint8_t kind, int size);
    void setMarkColor(const QColor& color);

    QVBoxLayout* column = nullptr;
    QHBoxLayout* row = nullptr;
    ListBox* xBox = nullptr;
    ListBox* yBox = nullptr;
    QLabel* vsLabel = nullptr;
    QLabel* warnIcon = nullptr;
    MarkLabel* mark = nullptr;

signals:
    void sigEditMarker();
    void sigChangeAxis(const QString& text, GraphType::Axis axis);

public slots:
    void expand(bool on);
    void setModel(QAbstractItemModel* model);
    void setRootModelIndex(const QModelIndex& index);

private slots:
    void xIndexChanged(const QString& text);
    void yIndexChanged(const QString& text);

private:
    TreeNode functionAt(int row) const;

    QAbstractItemModel* m_model = nullptr;
    QPersistentModelIndex m_root;
    int m_index;
};
