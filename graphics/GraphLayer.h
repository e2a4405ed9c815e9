// A group of plot items in one window; passes the window's broadcasts to its items.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include "graphics/GraphType.h"

class BaseItem;
class GraphicsWindow;

class GraphLayer : public QObject {
    Q_OBJECT
public:
    explicit GraphLayer(GraphicsWindow* window);
    ~GraphLayer() override;

    void connectWindow();
    void setWindow(GraphicsWindow* w);
    // index -1: one above the highest key in use (0 for an empty layer). Returns the index.
    int addItem(BaseItem* item, int index);
    void removeItem(int index);
    BaseItem* item(int index) const;
    QList<BaseItem*> items() const;
    QRectF dataRect() const;
    void clear();
    // Deletes every item (each leaves its scene) but keeps the layer in its window.
    void removeAll();
    bool isEmpty() const { return items().isEmpty(); }

    QPointer<GraphicsWindow> window;  // not owned; cleared when the window goes first

public slots:
    void growAll();
    void updateAll();
    void greyAll(bool remove);
    void greyAll() { greyAll(false); }
    void newPlot(GraphType::Plot p, GraphType::Axis axis);
    void newPlot(GraphType::Plot p) { newPlot(p, GraphType::Axis::X); }
    void newRange();
    void newClip(const QRectF& r);

private:
    bool attached() const;
    // Items deleted elsewhere (greyed away, say) drop out of the map by themselves.
    QMap<int, QPointer<BaseItem>> m_items;
};
