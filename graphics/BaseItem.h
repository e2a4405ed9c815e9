// The base of every drawn plot item: its transforms from data values to the scene, and its
// answers to the broadcasts of its window. The other base of a concrete item is a Qt
// graphics item, reachable as `graphic`.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtGui/QFont>
#include <QtGui/QTransform>
#include <cstdint>

#include "graphics/GraphType.h"
#include "graphics/WorldRange.h"

class GraphicsWindow;
class QGraphicsItem;
class QPainter;

class BaseItem : public QObject {
    Q_OBJECT
public:
    BaseItem(GraphicsWindow* window, QGraphicsItem* graphic, int index = -1);

    virtual void newRange();
    virtual void setPlotRect(const worldRange& r);
    virtual void newClip(const QRectF& r);
    virtual bool newPlot(GraphType::Plot p, GraphType::Axis a);
    virtual void grow();
    // Paints the item faintly into the window's background picture; with remove the item
    // then leaves the scene and is deleted. Painting belongs to the GUI thread: a call from
    // elsewhere is passed there.
    virtual void grey(bool remove);
    virtual QRectF boundingRect() const { return QRectF(); }
    virtual QRectF dataRect() const { return QRectF(); }

    void zoomed(bool on);
    void updatePlotTransform();
    QTransform fullTransform() const { return transform * zoomTransform; }
    QTransform inverseTransform() const { return fullTransform().inverted(); }
    QTransform getPlotTransform() const { return plotTransform; }
    bool isLinear() const { return xPlot == 0 && yPlot == 0; }
    void mapRectToPlot(QRectF& r) const;
    // Scene membership belongs to the GUI thread: from elsewhere the request is passed there.
    void attach();
    void detach();
    // Prepares p for labels in view coordinates; returns p's transform before the reset.
    QTransform beginText(QPainter& p, double opacity) const;
    void update();

    int index;
    QFont font;
    QTransform transform;
    QTransform plotTransform;
    QTransform zoomTransform;
    GraphicsWindow* window;
    QGraphicsItem* graphic;
    uint8_t xPlot = 0;
    uint8_t yPlot = 0;
    uint8_t prevXPlot = 0;
    uint8_t prevYPlot = 0;
};

// True on the thread of the application object (or when there is none yet).
bool onGuiThread();
