// The scene of one plot: the world range and its transforms onto the scene and the plot
// rectangle, the background picture into which old traces are greyed, the layers of drawn
// items and the trace vectors. The core draws from its own thread: every operation that
// changes the scene acts at once on the GUI thread and, called elsewhere, hands its object
// to the GUI thread and re-emits itself as a signal delivered there.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtGui/QBrush>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPen>
#include <QtGui/QTransform>
#include <QtWidgets/QGraphicsScene>
#include <functional>

#include "graphics/GraphType.h"
#include "graphics/WorldRange.h"

class BaseItem;
class Bounds;
class Caliper;
class GraphLayer;
class GridItem;
class Scanner;
class VectorItem;
class Viewport;

using ItemList = QList<BaseItem*>;

class GraphicsWindow : public QGraphicsScene {
    Q_OBJECT
public:
    GraphicsWindow(Viewport* view, int outputMode);
    ~GraphicsWindow() override;

    virtual void initScene();
    virtual void clearBackground();

    void completeLayout();
    bool fitToView(bool force);
    void setWorldRange(const worldRange& r);
    void getWorldRange(double& xMin, double& yMin, double& xMax, double& yMax) const;
    QTransform rangeTransform(const worldRange& r, bool useScene) const;
    void setClipRect(const QRectF& rect, bool quiet);
    QTransform worldToScene() const;
    double xScale() const { return worldToScene().m11(); }
    void resolution(double& dx, double& dy) const;
    QTransform viewportTransform() const;
    bool isShown() const;
    void setViewVisible(bool visible);
    VectorItem* vectorAt(int index) const;
    VectorItem* vectorInSlot(int key) const;
    void focusSlot(int key);
    // Paints the vector faded in its slot colour into the background; from another thread
    // the caller waits until the painting is done.
    void greyPoly(VectorItem* v, int key);
    void setOverlayPainting(bool on) { overlayPainting = on ? 1 : 0; }
    void fillBackground(const QColor& c);
    // Creates one of the window's own layers on first use.
    GraphLayer* ensureLayer(GraphLayer*& layer);
    bool isOwnLayer(const GraphLayer* layer) const;
    void setSilent(bool on);
    // The trace-list row of a slot key and back, through the owner's callback.
    int traceIndex(int value) const { return toSlot(value); }
    VectorItem* traceItem(int value) const { return vectorAt(value); }
    // The grid and the three cursor pairs, each made once on request.
    void addGrid();
    void addBounds();
    void addScans();
    void addCalip();
    void showBounds();
    void showScanner();
    void showCaliper();
    void hideBounds();
    void hideScanner();
    void hideCaliper();

    std::function<int(int)> toSlot = [](int i) { return i; };
    std::function<int(int)> fromSlot = [](int i) { return i; };
    QRectF sceneArea;  // (0, 0, width, height) of the view's contents in pixels
    QRectF plotRect;
    QRectF rubberRect;
    Viewport* view;
    QPointer<QWidget> host;
    QPointer<QObject> graph;  // the Graph drawn in this scene, if any
    QTransform worldTransform;
    QTransform clipTransform;
    QTransform growTransform;
    // In scene coordinates; an image, so that it may be painted without a screen.
    QImage background;
    int outputMode;
    worldRange range;
    double printScaleX = 1;
    double printScaleY = 1;
    double magX = 1;
    double magY = 1;
    int colorIndex = 71;
    int backIndex = 62;
    int markerShape = 0;
    int markerOption = 0;
    int markerSize = 5;
    int markerSpacing = 16;
    uint8_t overlayPainting = 0;
    uint8_t layoutPending = 1;
    QFont plotFont;
    uint8_t textOption = 0;
    // Data items that receive points add themselves to the scene.
    uint8_t autoShow = 1;
    int fontFlags = 0;
    QBrush backBrush;
    QPen pen;
    QByteArray name;
    GraphLayer* textLayer = nullptr;
    GraphLayer* primLayer = nullptr;
    GraphLayer* markerLayer = nullptr;
    QList<VectorItem*> vectList;
    QMultiMap<int, VectorItem*> vectorMap;
    QList<QPointer<GraphLayer>> layers;
    VectorItem* focus = nullptr;
    GridItem* grid = nullptr;
    Bounds* bounds = nullptr;
    Scanner* scanner = nullptr;
    Caliper* caliper = nullptr;
    int labelColorIndex = 62;
    QMutex itemMutex;
    QMutex mapMutex;
    QMutex listMutex;
    uint8_t silent = 0;
    uint8_t gridFollowsRange = 1;
    int renderHints = 3;

signals:
    void sigClip(QRectF rect);
    void sigGrow();
    void sigGrey(bool remove);
    void sigClick(QPointF world);
    void sigRelease(QPointF world);
    void sigZoomed(bool on);
    void sigMagnif(double magnification);
    void sigRChanged();
    void sigXChanged();
    void sigNextFocus(int slot);
    void sigClearFocus();
    void sigSyncCursor();
    void sigSyncGrid(VectorItem* v);
    void sigGreyPoly(VectorItem* v, int key);
    void sigAttach(ItemList* list, BaseItem* item, BaseItem* replace);
    void sigAddPoly(VectorItem* v, int key);
    void sigAddVect(VectorItem* v);
    void sigRemPoly(int key, bool grey);
    void sigGrowBack();
    void sigCoreResize();
    void sigClear();
    void sigClearData(bool grey);
    void sigClearPrim();
    void sigDelete();
    void sigCoreUpdate();
    void sigAddGrid();
    void sigAddBounds();
    void sigAddScans();
    void sigAddCalip();

public slots:
    void update();
    void repaint();
    void deleteLater();
    void addPoly(VectorItem* v, int key);
    void remPoly(int key, bool grey);
    void remPoly(int key) { remPoly(key, false); }
    void addVect(VectorItem* v);
    void attach(ItemList* list, BaseItem* item, BaseItem* replace);
    void attach(ItemList* list, BaseItem* item) { attach(list, item, nullptr); }
    void attachLayer(GraphLayer* layer);
    void detachLayer(GraphLayer* layer, bool del);
    void detachLayer(GraphLayer* layer) { detachLayer(layer, false); }
    bool layerAttached(GraphLayer* layer) const;
    void clear();
    void clearData(bool grey);
    void clearPrim();
    void resize();
    void growBack();
    void updatePlot(GraphType::Plot plot, GraphType::Axis axis);
    // The window's range follows the trace (the focus without one); the grid takes its colour.
    void syncGrid(VectorItem* v);
    // Refresh the named cursor pair when it exists.
    void updateBounds();
    void updateScanner();
    void updateCaliper();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private slots:
    // The three receivers of sigGrey: markers, the vector map, the vector list.
    void greyMarkers(bool remove);
    void greyMap(bool remove);
    void greyList(bool remove);

private:
    void connectGrey(bool on);
    void clearList();
    void clearMap();
    void takeFocus(VectorItem* v);
    void dropVector(VectorItem* v);
    static QTransform mapOnto(const worldRange& r, const QRectF& rect);

    QMetaObject::Connection m_greyLinks[3];
};

// Handed across threads in queued signals, by pointer.
Q_DECLARE_METATYPE(ItemList*)
Q_DECLARE_OPAQUE_POINTER(BaseItem*)
Q_DECLARE_METATYPE(BaseItem*)
Q_DECLARE_OPAQUE_POINTER(VectorItem*)
Q_DECLARE_METATYPE(VectorItem*)
