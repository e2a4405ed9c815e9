// One axis of a plot: the plot frame, tick marks, tick labels, the unit title and on request
// grid and zero lines. Interactive axes propose new ranges (drag, Shift+wheel zoom, double
// click for an automatic range) and leave applying them to their owner.
#pragma once

#include <QtCore/QMutex>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>
#include <QtWidgets/QGraphicsPathItem>

#include "graphics/AxisSpec.h"
#include "graphics/BaseItem.h"
#include "graphics/GraphType.h"
#include "graphics/WorldRange.h"

class AxEdit;
class QAction;
class QCursor;
class QMenu;

// BaseItem stands first because moc requires the QObject side to lead in multiple inheritance. The
// inherited index, 0 for X and 1 for Y, decides which half of the range the item handles.
class AxisItem : public BaseItem, public QGraphicsPathItem {
    Q_OBJECT
public:
    AxisItem(GraphicsWindow* window, GraphType::Axis axis);
    ~AxisItem() override;

    // Until this is called there is no context menu, and mouseMoveEvent() proposes nothing.
    void setupMenu(bool externalEdit);
    void setSpec(bool showGrid, bool showZero, bool autoRange, GraphType::Plot plot);
    void setFormat(GraphType::Form form);
    void setUnit(const QByteArray& unit);
    void clrUnit();
    bool autoRange() const { return spec.autoRange; }
    GraphType::Form format() const { return spec.format; }
    GraphType::Plot plot() const { return spec.plot; }
    QByteArray unit() const { return spec.unit; }
    double toData(double plotValue) const;
    bool isInteractive() const { return acceptHoverEvents(); }
    GraphType::Axis axisCode() const { return index == 0 ? GraphType::Axis::X : GraphType::Axis::Y; }

    void newRange() override;
    void newClip(const QRectF& r) override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    QRectF boundingRect() const override { return bounds; }
    QPainterPath shape() const override;
    bool contains(const QPointF& p) const override;
    void paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Stays null when editing is external. Otherwise it works directly on spec under axGuard.
    AxEdit* editor = nullptr;
    AxisSpec spec;
    QPainterPath tickPath;
    QPainterPath gridPath;
    // In range units, unlike bounds, which has passed through fullTransform().
    QRectF axisRect;
    QRectF bounds;
    QRectF clipRect;
    // The window's range as last taken over; a proposal sent by sigRange does not alter it.
    worldRange range;
    worldRange savedRange;
    // Held while spec or the paths are changed here and throughout painting. It is not recursive,
    // so do not call draw(), newPlot() or a setter with it locked.
    mutable QMutex axGuard;
    QMenu* menu = nullptr;
    QAction* resetAction = nullptr;
    QPen pen;
    QCursor* grabCursor = nullptr;
    bool externalEdit = false;
    // Set by a zoom step and cleared when the pointer leaves the axis, which then sends the
    // closing sigRange.
    bool wheelChanged = false;

signals:
    // standOff is false for steps during a drag or zoom and for Reset, and true when the button is
    // released or the pointer leaves after zooming.
    void sigRange(worldRange range, bool standOff = false);
    void sigAutoRange(GraphType::Axis axis);
    void sigExternEdit(GraphType::Axis axis);

public slots:
    void draw();
    void setInteractive(bool on);

private slots:
    void notifyEditor();
    void resetRange();

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    bool isX() const { return index == 0; }
    // The caller must hold axGuard; draw() and newPlot() do.
    void buildPath();
    void drawLabels(QPainter& p);
    // Call after range, ticks or paths may have changed; it picks the notification suited to the
    // current thread.
    void geometryNotice();
};
