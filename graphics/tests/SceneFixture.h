// A shown view of a given contents size with its plot scene, and a probe item that counts
// the broadcasts it hears.
#pragma once

#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QWidget>

#include "graphics/BaseItem.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"

// Gives a test a plot scene in a shown view of known size, and an item that counts the calls it
// receives. The host owns the view, but the destructor deletes the window first, while its view
// still exists. With layout set to false the scene is left as it is before completeLayout.
struct SceneFixture {
    explicit SceneFixture(int width = 400, int height = 200, bool layout = true)
    {
        host.resize(width, height);
        view = new Viewport(&host, 0, true);
        view->setFrameShape(QFrame::NoFrame);
        view->setGeometry(0, 0, width, height);
        host.show();
        window = new GraphicsWindow(view, 0);
        if (layout)
            window->completeLayout();
    }
    ~SceneFixture() { delete window; }

    QWidget host;
    Viewport* view;
    GraphicsWindow* window;
};

class ProbeItem : public QGraphicsRectItem, public BaseItem {
public:
    ProbeItem(GraphicsWindow* w, const QRectF& r) : QGraphicsRectItem(r), BaseItem(w, this, -1) {}
    QRectF boundingRect() const override { return QGraphicsRectItem::boundingRect(); }
    QRectF dataRect() const override { return rect(); }
    // Counts, then forwards, so the item still follows the new range; newClip below only counts.
    void newRange() override { ++ranges; BaseItem::newRange(); }
    void newClip(const QRectF&) override { ++clips; }
    void grow() override { ++grows; BaseItem::grow(); }
    int ranges = 0, clips = 0, grows = 0;
};
