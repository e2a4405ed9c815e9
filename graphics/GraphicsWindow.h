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
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QTransform>
#include <QtWidgets/QGraphicsScene>

#include <atomic>
#include <cstdint>
#include <functional>

#include "graphics/GraphType.h"
#include "graphics/WorldRange.h"

class BaseItem;
class Bounds;
class LineItem;
class PathItem;
class MarkItem;
class QGraphicsSceneContextMenuEvent;
class QMenu;
class QPrintDialog;
class QPrinter;
class RectItem;
class TextItem;
class Caliper;
class GraphLayer;
class GridItem;
class Scanner;
class VectorItem;
class Viewport;

using ItemList = QList<BaseItem*>;

// Red, green and blue of a colour in 0..65535, as the core stores wave colours.
struct CoreRGB {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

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
    // the vector's strokes are taken at once and painted later on the GUI thread, in order.
    void greyPoly(VectorItem* v, int key);
    void setOverlayPainting(bool on) { overlayPainting = on ? 1 : 0; }
    void fillBackground(const QColor& c);
    // Creates one of the window's own layers on first use.
    GraphLayer* ensureLayer(GraphLayer*& layer);
    bool isOwnLayer(const GraphLayer* layer) const;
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

    // Zoom modes: the rubber band on or off; the wheel 0 off, 1 wheel only, 2 wheel and
    // rubber band.
    void setRubberZoom(bool on);
    void setWheelZoom(int mode);
    // Paints the view onto an image for the clipboard; false (and nothing on the clipboard)
    // when no image could be made.
    bool copyImage();
    // The traces whose finished strokes the screen's last frame took from its picture; 0 when
    // it was painted whole.
    int picturedTraces() const { return m_pictured.size(); }

    // ---- drawing state and the factories the core's entries use
    void setColorIndex(int index);
    // -1 means the current colour index.
    QColor indexColor(int index) const;
    void setLineStyle(int style);
    void setMarkerStyle(int shape, int size, int option);
    void setPlotFont(int code, int size, int flags);
    void setFontSize(int points);
    void setTextOption(uint8_t option) { textOption = option; }
    LineItem* addLine(double x0, double y0, double x1, double y1);
    // The connected line through n points (x[i], y[i]) as one item; parts outside the range
    // are cut off. Null when nothing of it is visible.
    PathItem* addPolyline(const double* x, const double* y, int n);
    // Many connected lines as one item: run i joins the next counts[i] points of x and y; runs
    // do not join each other; parts outside the range are cut off. Null when nothing of them is
    // visible.
    PathItem* addPolylines(const double* x, const double* y, const int* counts, int runs);
    MarkItem* addMarker(const QPointF& p, int colour, int shape);
    RectItem* addFilledRect(const QRectF& r, const QColor& c);
    RectItem* addOutlineRect(const QRectF& r);
    TextItem* addText(double x, double y, const char* text, int colour);
    // Trace vectors of the core: they keep their own copy of the samples.
    VectorItem* addTrace(double x0, double span, const int16_t* samples, int count, bool lines, bool markers,
                         int key);
    VectorItem* addTraceFloat(double x0, double span, const float* samples, int count, bool lines, bool markers,
                              int key);
    double textWorldWidth(const QByteArray& text) const;
    static int textAdvance(const QFont& font, const QString& text);
    void setGridStyle(int style);
    void setGridTexts(const QByteArray& x, const QByteArray& y, int colour);
    void setGridZeroLine(int on);
    // Under the map mutex: rebuilds the vector of the key (0..511) and shows it.
    void showVector(int key);

    // ---- the legacy glue's entries for the plot of a core dialog's view item: the scene made
    // on the item's view (null for a widget that is no Viewport), whether it is on screen, its
    // repaint; and the view an Action takes as its widget when it is bound to a scene. The
    // program's start installs them in the glue and the Actions.
    static GraphicsWindow* coreMakeOnView(QWidget* viewport);
    static bool coreIsShown(GraphicsWindow* w);
    static void coreUpdate(GraphicsWindow* w);
    static QWidget* viewWidgetOf(GraphicsWindow* w);
    static void installGlueEntries();

    // ---- the core's plain drawing entries: window pointers may be null, trace, slot and
    // colour numbers count from 1.
    static void coreClearTraces();
    static void coreClear(GraphicsWindow* w);
    static void coreClearTrace(GraphicsWindow* w, int slot);
    static int coreGreyIndex(int colour);
    static void coreGreyTrace(GraphicsWindow* w, int slot);
    static void coreSetTraceData(GraphicsWindow* w, int slot, double x0, double span, const float* samples, int count);
    // A whole trace handed over: its samples are copied now and its path is built on the
    // GUI thread's time, so the caller may reuse its buffer at once and does not wait.
    static void coreHandTraceData(GraphicsWindow* w, int slot, double x0, double span, const float* samples,
                                  int count);
    static void coreShowTrace(GraphicsWindow* w, int slot);
    static void coreShade(GraphicsWindow* w, double left, double top, double right, double bottom);
    static void coreGetRange(GraphicsWindow* w, double& xMin, double& yMin, double& xMax, double& yMax);
    static void coreResolution(GraphicsWindow* w, double& dx, double& dy);
    static void coreLine(GraphicsWindow* w, double x0, double y0, double x1, double y1);
    static void corePolyline(GraphicsWindow* w, const double* x, const double* y, int n);
    static void corePolylines(GraphicsWindow* w, const double* x, const double* y, const int* counts, int runs);
    static void coreMarker(GraphicsWindow* w, double x, double y);
    static void coreTrace(GraphicsWindow* w, int slot, double x0, double span, const int16_t* samples, int count,
                          uint8_t lines, uint8_t markers);
    static void coreTraceFloat(GraphicsWindow* w, int slot, double x0, double span, const float* samples, int count,
                               uint8_t lines, uint8_t markers);
    static void coreSetColor(GraphicsWindow* w, int colour);
    static void coreSetLineStyle(GraphicsWindow* w, int style);
    static void coreSetMarker(GraphicsWindow* w, int shape);
    static void coreSetTraceRange(GraphicsWindow* w, int slot, double xMin, double xMax, double yMin, double yMax);
    static void coreSetRange(GraphicsWindow* w, double xMin, double yMin, double xMax, double yMax);
    static void coreSetTraceStyle(int slot, uint8_t greyNext, int lineStyle, int marker);
    static void coreSetGridTexts(GraphicsWindow* w, const char* x, int xBound, const char* y, int yBound, int colour);
    static double coreTextWidth(GraphicsWindow* w, const char* text, int bound);
    static void coreText(GraphicsWindow* w, double x, double y, const char* text);
    static void coreColorRGB(int colour, CoreRGB* out);

    // The oscilloscope's 36 display slots live in a higher layer; its slot cache installs
    // these entries (slots 0-based, already checked against nothing). Unset entries do
    // nothing.
    struct SlotRelay {
        void (*setData)(int slot, double x0, double span, const float* samples, int count) = nullptr;
        void (*clearSlot)(int slot) = nullptr;
        void (*clearAll)() = nullptr;
        void (*setRange)(GraphicsWindow* w, int slot, double xMin, double xMax, double yMin, double yMax) = nullptr;
        void (*setStyle)(int slot, uint8_t greyNext, int lineStyle, int marker) = nullptr;
        void (*handData)(int slot, double x0, double span, const float* samples, int count) = nullptr;
        // Greys the slot's trace behind the drawing still queued for it on the GUI thread;
        // false when nothing is queued there (the caller greys it at once).
        bool (*greyQueued)(GraphicsWindow* w, int slot) = nullptr;
    };
    static SlotRelay& slotRelay();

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
    // The enlargement of a copy to the clipboard: 6, less for a plot too large for that.
    double copyScale = 6;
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
    uint8_t rubberZoom = 0;
    uint8_t savedRubberZoom = 0;
    uint8_t wheelZoom = 1;
    uint8_t savedWheelZoom = 1;
    uint8_t rubberPending = 0;
    // A child of the view, which may go first.
    QPointer<QMenu> menu;
    QPrintDialog* printDialog = nullptr;
    QPrinter* printer = nullptr;
    // Copies are painted at six times the plot's size, cut down to stay below this many
    // pixels: a large plot would otherwise need hundreds of megabytes.
    static constexpr double kMaxCopyPixels = 50e6;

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
    void sigVecCntxt(VectorItem* v, QGraphicsSceneContextMenuEvent* event);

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
    void setSilent(bool on);
    void copy();
    void print();
    void printFinish();
    void printEscape();
    void resetZoom();
    RectItem* addRect(const QRectF& r, const QColor& c, const QBrush& fill);
    RectItem* addRect(const QRectF& r, const QColor& c);
    RectItem* addRect(const QRectF& r);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    // On the screen, the traces' finished strokes come from the picture of the frames before
    // when nothing but new strokes changed since (see paintFromPicture).
    void drawItems(QPainter* painter, int numItems, QGraphicsItem* items[], const QStyleOptionGraphicsItem options[],
                   QWidget* widget) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private slots:
    // The three receivers of sigGrey: markers, the vector map, the vector list.
    void greyMarkers(bool remove);
    void greyMap(bool remove);
    void greyList(bool remove);

    void rubberChanged(QRect viewRect, QPointF from, QPointF to);
    void selectionFollows();

private:
    // A core thread's update is on its way to the GUI thread: later ones join it.
    std::atomic<bool> m_coreUpdatePosted{false};
    void buildMenu();
    void connectRubber(bool on);
    // f from a wheel delta or a key; the step of the Alt zoom.
    void zoomStep(double f);
    bool rubberHit(const QRectF& r) const;
    QPointF toWorld(const QPointF& scenePos) const;
    template <typename Item>
    Item* intoLayer(GraphLayer*& layer, Item* item);
    VectorItem* makeTrace(int format, double x0, double span, const void* samples, int count, bool lines,
                          bool markers, int key);
    void connectGrey(bool on);
    void clearList();
    void clearMap();
    void takeFocus(VectorItem* v);
    void dropVector(VectorItem* v);
    static QTransform mapOnto(const worldRange& r, const QRectF& rect);

    QMetaObject::Connection m_greyLinks[3];
    QMetaObject::Connection m_rubberLink;

    // ---- the screen's picture
    // Painting 32 long traces whole takes far longer than a frame, though from one frame to
    // the next they only grow by a few columns. The picture keeps what the screen showed
    // under the traces' open columns: the background, the items below the traces and each
    // trace's strokes painted so far. A frame repaints only the strip of it that the strokes
    // added since fall into, whole (the background, the items below and every trace's
    // strokes there, in their order, so that a trace that grows under one painted before
    // stays under it), shows it, and over it the strip where the open columns stand, painted
    // the same way with them, and the items above the traces. Any other change (view, range,
    // size, colour, clip, background, a trace replaced or hidden, the items below) paints it
    // whole again, as a plain frame is painted.
    struct PicturedTrace {
        VectorItem* vector;
        quint64 generation;
        int painted;  // elements of the trace's line in the picture
        QPen pen;
        QTransform device;
        QRectF clip;
        bool drawn;
    };
    struct PassStart {
        bool screen = false;
        QTransform view;
        QPen pen;
        QBrush brush;
        QFont font;
        QPainter::RenderHints hints;
    };
    static PassStart passStart(QPainter* painter);
    static void beginLike(QPainter& p, const PassStart& s);
    void paintBackground(QPainter* painter, const QRectF& rect);
    bool paintFromPicture(QPainter* painter, int numItems, QGraphicsItem* items[],
                          const QStyleOptionGraphicsItem options[], QWidget* widget);
    PassStart m_backStart;  // the painter as the screen's background began
    QImage m_picture;
    QImage m_pictureScratch;          // where a strip of it is painted anew
    QList<PicturedTrace> m_pictured;  // empty: the picture stands for nothing
    QByteArray m_pictureBelow;        // the items below the traces, as recorded
    qint64 m_pictureBack = 0;         // the background's key
    QRectF m_pictureArea;
    QTransform m_pictureView;
};

// Handed across threads in queued signals, by pointer.
Q_DECLARE_METATYPE(ItemList*)
Q_DECLARE_OPAQUE_POINTER(BaseItem*)
Q_DECLARE_METATYPE(BaseItem*)
Q_DECLARE_OPAQUE_POINTER(VectorItem*)
Q_DECLARE_METATYPE(VectorItem*)
