// The grid of a plot window: lines at the tick positions of both axes, optionally scale bars
// or texts stating the spacing or the tick values, and a zero line. The tick specs and the
// path are guarded by `gridGuard`, which range changes and painting wait for at most 1 ms.
#pragma once

#include <QtCore/QMutex>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsPathItem>

#include "graphics/AxisSpec.h"
#include "graphics/BaseItem.h"
#include "graphics/VStyle.h"

class QAction;
class QActionGroup;
class QMenu;

class GridItem : public BaseItem, public QGraphicsPathItem, public VStyle {
    Q_OBJECT
public:
    enum GridStyle { NoGrid = 0, GridOnly = 1, BarsOnly = 2, GridLabels = 3, GridValues = 4 };
    Q_ENUM(GridStyle)

    GridItem(GraphicsWindow* window, int lineStyle);
    ~GridItem() override;

    using BaseItem::window;
    using VStyle::pen;

    void newRange() override;
    void newClip(const QRectF& r) override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    // The scene area of the range: painting covers it.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QMenu* menu();
    void setStyle(int s);
    void setZeroLine(bool on);
    void setUnits(const QByteArray& x, const QByteArray& y, int index);
    void setColor(int index);
    int labelOffset() const { return hideYText ? 110 : 180; }
    // A copy of the path, taken under the guard.
    QPainterPath gridPath();

    QPainterPath path;
    worldRange range;
    QMenu* contextMenu = nullptr;
    QActionGroup* styleGroup = nullptr;
    AxisSpec xSpec;
    AxisSpec ySpec;
    bool showZero = true;
    bool hideYText = false;
    QString xUnit;
    QString yUnit;
    int colorIndex = -1;
    QColor yColor = Qt::black;
    GridStyle style = GridLabels;
    QMutex gridGuard;

signals:
    void sigNewLabel(GridItem::GridStyle style);

private slots:
    void changeGrid(QAction* a);

private:
    // Entered with gridGuard held; releases it.
    void rebuildPath();
    void drawBars(QPainter& p);
    void drawSpacing(QPainter& p);
    void drawValues(QPainter& p);
    QString valueText(double v) const;
};
Q_DECLARE_METATYPE(GridItem::GridStyle)
