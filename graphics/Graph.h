// One x-y plot in one view: its scene, two axes, up to four data entries and a title. The
// online-analysis graph windows drive it through slots and members; the core feeds points,
// arrays and ranges through the plain functions, which do nothing while the graph is hidden.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtGui/QFont>

#include "graphics/GraphType.h"
#include "graphics/WorldRange.h"

class AxisItem;
class DataItem;
class GraphLayer;
class GraphicsWindow;
class TextItem;
class Viewport;

class Graph : public QObject {
    Q_OBJECT
public:
    Graph(Viewport* view, int id);
    ~Graph() override;

    worldRange dataRange() const;
    bool makeEntry(int e);
    void setAxisFormat(GraphType::Form form, bool yAxis);
    void setAxisSpec(bool showGrid, bool showZero, bool autoRange, GraphType::Plot plot, bool yAxis);
    void setAxisUnit(const QByteArray& unit, bool yAxis);
    void setEntryStyle(int colorIndex, int marker, int markerSize, bool lines, int e);
    void setEntryText(const QByteArray& text, bool first, int e);
    void setTitle(const char* text);
    void setEntrySorted(int e, bool sorted);
    DataItem* entry(int e) const;

    static void coreGrey(Graph* g);
    static void coreAddJoined(Graph* g, double x, double y, int e);
    static void coreAddUnjoined(Graph* g, double x, double y, int e);
    static void coreSetRange(Graph* g, double left, double top, double right, double bottom);
    static void coreSetData(Graph* g, int e, const double* x, const double* y, int count, bool fresh);
    static void coreSetDataF(Graph* g, int e, const float* x, const float* y, int count, bool fresh);

    GraphicsWindow* window = nullptr;
    QRectF clip;
    worldRange range;
    QFont font;
    TextItem* title = nullptr;
    AxisItem* xAxis = nullptr;
    AxisItem* yAxis = nullptr;
    GraphLayer* dataLayer = nullptr;
    GraphLayer* axisLayer = nullptr;
    int id;

signals:
    void sigGraphClick(QString text);
    void sigGraphRange(worldRange range, int id);
    void sigGraphKill();

public slots:
    void setRange(worldRange r, bool standOffX = true, bool standOffY = true);
    void newPlot(GraphType::Plot plot, GraphType::Axis axis);
    void autoRange(GraphType::Axis axis);
    void clear();
    void greyData();
    void update();
    void redrawEntry(int e = -1);

private slots:
    void redraw();
    void kill();
    void grow();
    void newClip();
    void readout(QPointF world);
    void notify(worldRange r, bool standOff);

private:
    bool drawable() const;
    // The entries an operation on e concerns: all of them for -1, else the one in slot e.
    QList<DataItem*> entries(int e) const;
    static bool usable(Graph* g, int e);
    void addPoint(double x, double y, int e, int join);
};
