// One sampled trace drawn from the caller's samples without copying them: a polyline and/or
// markers in the item's colour. Traces grow while they are acquired (new samples are
// appended to the path), long traces are cut into min/max columns of about a screen pixel,
// markers keep their pixel size, and an old trace can be greyed into the window's background
// before new data replace it. The path is built under `pathMutex`, which painting only
// tries: a busy trace skips a frame rather than stall the GUI.
#pragma once

#include <QtCore/QMutex>
#include <QtCore/QByteArray>
#include <atomic>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtWidgets/QGraphicsItem>
#include <cfloat>

#include "graphics/BaseItem.h"
#include "graphics/DataItem.h"
#include "graphics/VStyle.h"

class VectorItem : public QGraphicsItem, public BaseItem, public VStyle {
public:
    enum Format { Float = 0, Double = 1, Short = 2 };

    // format 0 float, 1 double, 2 16-bit; the samples stay the caller's.
    VectorItem(GraphicsWindow* window, int format, double x0, double span, const void* samples, int count);
    ~VectorItem() override;

    using BaseItem::window;
    using BaseItem::update;

    void setTrace(double x0, double span, const void* samples, int count);
    void appendTrace(double x0, double span, const void* samples, int count);
    // appendTrace on samples the vector keeps (a shared copy made by whoever handed them
    // over): the caller may reuse its own buffer at once, and the path is built later.
    void appendKept(double x0, double span, const QByteArray& kept, int count);
    void rebuild();
    void clear();
    void setWorldRange(const worldRange& r, bool redraw);
    void setDisplay(bool lines, int marker);
    void setMarker(int shape);
    void setMarkerSize(int size, int option, int spacing);
    void setSilent(bool on);
    void setSlot(int key) { index = key; }
    // Replaces the data by a copy of the samples that the vector owns: for callers that
    // reuse their buffer as soon as the call returns.
    void keepSamples(double x0, double span, const void* samples, int count);
    bool ownsSamples() const;
    // Forgets samples that are the caller's, not a kept copy; waits for a build reading them.
    void dropBorrowedSamples();
    // The style setters that painting reads; safe from the core thread.
    void setLineStyle(int style);
    void setColor(const QColor& c);
    // Paints path and markers with the painter's pen, for greying into the background.
    void greyPaint(QPainter* painter);
    // What greying paints, taken at once under the path lock: the paths are shared copies,
    // so the owner may clear or refill the vector right after while the GUI thread paints
    // the shot later.
    struct GreyShot {
        QTransform transform;
        QPainterPath line, lineTail, marks, marksTail;
        QColor color;
        bool markers = false;
        bool empty() const { return line.isEmpty() && lineTail.isEmpty() && !markers; }
    };
    GreyShot greyShot() const;
    static void paintGrey(QPainter* painter, const GreyShot& shot);
    bool hasNoPoints() const;
    QPainterPath cursorShape() const;
    bool pointsInside(const QRectF& viewRect) const;
    const DataPoints& keptPoints() const { return points; }
    QPainterPath linePath() const;

    // What one frame paints of the trace, taken together under the path lock: the line's
    // finished strokes from a given element on, its open column, the pen and the clip. A
    // picture of the screen keeps the finished strokes painted so far and takes only those
    // added since: the few new elements are copied, so the builder's next stroke does not
    // copy the whole path away from a frame that shares it.
    struct FrameStrokes {
        QPainterPath line;  // the elements [from, count), led by a move to the one before
        QPainterPath tail;
        QPen pen;
        QRectF clip;
        int from = 0;
        int count = 0;  // of the whole line; 0 when no line is drawn
        quint64 generation = 0;
        // A solid hairline without markers: its strokes painted in parts give the picture
        // painted whole (a dash pattern would start again at each part).
        bool plain = true;
        // Its x never falls from one element to the next (the trace's x is its time).
        bool rising = true;
    };
    // False, and s untouched, while a build holds the lock longer than waitMs. from 0 shares
    // the whole line.
    bool takeStrokes(FrameStrokes& s, int from, int waitMs) const;
    // The elements [i, count) of the line, i the last element left of x (taken as a move),
    // for a rising line; waits up to waitMs for a build. False when the lock stayed taken
    // or the line is no longer the one of the generation.
    bool takeStrokesFrom(FrameStrokes& s, double x, int count, quint64 generation, int waitMs) const;
    // Paints a line and open column taken from a trace as paint() paints them.
    static void paintLine(QPainter* painter, const QPainterPath& line, const QPainterPath& tail, const QPen& pen,
                          const QRectF& clip);

    // The screen width decimation is measured against; 0 (the default) reads the primary
    // screen. Lets a headless run stand for a given screen.
    static void setScreenWidth(int pixels);

    void newRange() override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    void grey(bool remove) override;
    QRectF boundingRect() const override { return dataArea; }
    QRectF dataRect() const override { return dataArea; }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    double xStart = 0;
    double xEnd = 0;
    const void* samples = nullptr;
    int count = 0;
    QRectF dataArea;
    QPainterPath path;
    DataPoints points;
    QPainterPath* markerPath = nullptr;
    QPainterPath* markerGlyph = nullptr;
    worldRange ownRange;
    uint8_t followsWindow = 1;
    uint8_t silent = 0;
    // Written by the core thread, read by the appends: greys the trace before the next data.
    std::atomic<uint8_t> greyNext{0};
    // The data area a core thread published last (x, y, width, height), and whether its
    // hand-over to the GUI thread is still pending (appends in between only replace the
    // area). Written under pathMutex, read by the GUI thread without a lock: the count is odd
    // while a write is under way and changes with each, so a read torn by one is repeated.
    std::atomic<unsigned> areaWrites{0};
    std::atomic<double> postedArea[4] = {};
    std::atomic<bool> areaPosted{false};
    mutable QMutex pathMutex;
    GreyShot shotLocked() const;  // under pathMutex

    // Run state of the path builder.
    int decimationBase = 0;
    int total = 0;
    // Set while the path holds min/max columns that later appends extend in place.
    bool decimating = false;
    // Changes each time the path is replaced instead of extended: strokes painted from it
    // before no longer stand for it.
    quint64 pathGeneration = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    // The body of an append, entered with pathMutex held; false when nothing was drawn.
    bool appendLocked(double x0, double span, const void* s, int n);
    void resetRun(int startIndex);
    bool startRun(int n, double x0, double span, int startIndex);
    // Min/max columns: begun by a whole-trace build, fed by it and by later appends. The
    // last column stays open (it may still grow) and is drawn from `tail` until it closes.
    struct ColumnState {
        double mid = 0;
        double prevMin = 0;
        double prevMax = 0;
        double nextMarkerX = 0;
        bool havePrev = false;
        bool penUp = true;
    };
    void beginColumns();
    void feedColumns();
    // The open column fed straight from samples of type T, for a point that is (x, sample):
    // until it is full or the samples run out.
    template <typename T>
    void feedPlainColumn(const T* s, bool forward);
    void extendColumns(int n);
    // The open column's strokes as they were made, turned into a path only when it is
    // painted or read: every append redraws them.
    struct TailStrokes {
        QPointF at[4];
        bool line[4] = {};
        int n = 0;
        void moveTo(const QPointF& p) { at[n] = p, line[n++] = false; }
        void moveTo(double x, double y) { moveTo(QPointF(x, y)); }
        void lineTo(double x, double y) { at[n] = QPointF(x, y), line[n++] = true; }
        QPainterPath toPath() const;
    };
    // Strokes one column into target (a path or the tail) and keeps its point; returns the
    // path operations made, and whether the first was a line from the point before.
    template <typename Strokes>
    int emitColumn(ColumnState& s, Strokes& target, QPainterPath* markers, double at, double lo, double hi,
                   bool* startsWithLine = nullptr);
    // A column's move and its two lines, as moveTo and lineTo make them.
    template <typename Strokes>
    void strokeColumn(Strokes& target, double at, double from, double to, double end);
    void refreshTail();
    void dropTail();
    QPainterPath mergedPath() const;
    QPointF nextPoint(bool first);
    void linePoint(const QPointF& p);
    void keepPoint(const QPointF& p);
    void addMarker(const QPointF& p);
    bool outside(const QPointF& p) const;
    // columns: cut into min/max columns whatever the run's length.
    void buildPath(bool columns = false);
    void buildMarkerGlyph();
    void rescaleMarkers();
    void clearPaths();
    void dropMarkers();
    // Bounds of samples [from, count); from 0 measures the whole trace afresh, a later
    // start extends the bounds by an appended run only.
    // Entered with pathMutex held. fromRun: the bounds of [from, count) are those the column
    // pass just read (runLo, runHi), as for samples whose every value the columns take.
    void updateDataRect(int from = 0, bool fromRun = false);
    // The bounds, the scene transform and the repaint belong to the GUI thread: from the
    // core they are handed there queued, in the order made. publishArea is entered with
    // pathMutex held.
    void publishArea(const QRectF& area);
    void publishTransform();
    void announce();
    int sampleBytes() const;

    const char* cursor = nullptr;
    double x = 0;
    double dx = 0;
    double bucketWidth = 0;
    double mid = 0;
    double nextMarkerX = 0;
    double markerStep = 0;
    int avail = 0;
    int runCount = 0;
    bool penUp = true;
    bool axisMapped = false;
    QTransform axisTransform;
    ColumnState cols;
    double bucketEnd = 0;
    double colLo = DBL_MAX;
    double colHi = -DBL_MAX;
    double colCloseX = 0;     // x of the sample that filled the open column
    bool colOpen = false;     // the open column has read a sample
    bool colFull = false;     // it reached its end on the last sample read so far
    int nextIndex = 0;        // the next sample the columns read
    // The bounds of the samples the last extension read straight from the samples, from
    // sample runFrom on, runRead of them.
    double runLo = DBL_MAX;
    double runHi = -DBL_MAX;
    int runFrom = -1;
    int runRead = 0;
    QPolygonF columnStart = QPolygonF(2);  // a column's move and first line, reused
    TailStrokes tail;         // the open column's strokes
    QPainterPath tailMarker;  // and its marker
    bool tailLead = false;    // tail starts with a move to the path's end that is not its own
    bool tailKept = false;    // the last kept point is the open column's
    double yLow = 0;
    double yHigh = 0;
    bool yKnown = false;
    QByteArray ownCopy;  // the samples, when the vector keeps its own copy
};
