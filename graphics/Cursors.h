// Cursors that a plot scene lays over its plot so that the user can read values: the common
// base, the measure cursor (a free cross-hair), the scan cursor (on the samples of a trace,
// with a magnifier under Alt) and the bound cursor (a vertical line at a fraction of an
// owner's span). A cursor reports through signals only; its pair and the readout bar listen.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsWidget>
#include <functional>

#include "graphics/DataItem.h"
#include "graphics/WorldRange.h"

class GraphicsWindow;
class QMenu;
class VectorItem;

class CursorItem : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit CursorItem(GraphicsWindow* scene);
    ~CursorItem() override;

    // The keyboard modifiers held now; tests stand in for the keyboard.
    static std::function<Qt::KeyboardModifiers()> modifiers;

    void setInteractive(bool on);
    void moveToFraction(double f);

    virtual void buildMenu() = 0;
    virtual void updateText() {}
    virtual void syncScene();
    virtual void setXUnit(const QString& u);
    virtual void setYUnit(const QString& u);
    virtual void grab();
    virtual void release();
    virtual void drag();
    virtual void setWorldPos(const QPointF& p);
    virtual void setFraction(double f);
    double fractionOfX(double v) const { return (v - range.xMin) / range.xSpan; }
    double fractionOfY(double v) const { return (v - range.yMin) / range.ySpan; }
    double xOfFraction(double f) const { return range.xMin + f * range.xSpan; }
    double yOfFraction(double f) const { return range.yMin + f * range.ySpan; }

    QRectF boundingRect() const override { return bounds; }
    QPainterPath shape() const override;

    double x = 0;
    double y = 0;
    worldRange range;
    QTransform toScene;
    QPointF lastPos;
    QRectF plotRect;
    QRectF bounds;
    QTransform toWorld;
    GraphicsWindow* window;
    QMenu* menu = nullptr;
    double home = 0;
    bool dragging = false;
    bool highlighted = false;
    bool interactive = true;
    Qt::CursorShape dragShape = Qt::SizeHorCursor;
    Qt::CursorShape hoverShape = Qt::PointingHandCursor;
    QString xUnit;
    QString yUnit;
    QString ident;
    QColor labelColor;
    QColor color;
    QString text;
    QString name;
    QString kindName;
    GraphicsItemFlags savedFlags;

signals:
    void sigNewX(double x);
    void sigNewDelta();
    void sigNewText(const QString& text);
    void sigNewTrace(int index);
    void sigInitSlider(int min, int max);
    void sigSyncSlider(int value);
    void sigFocusOn();
    void sigResetAll();

public slots:
    virtual void adjust() {}
    virtual void clear() {}
    virtual void reset();

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void announce();
    void sceneUpdate();
    QWidget* viewWidget() const;
};

// The measure cursor, "A" or "B": a cross-hair on the scene's selected trace.
class FreeCross : public CursorItem {
    Q_OBJECT
public:
    FreeCross(GraphicsWindow* scene, const QString& name);

    void buildMenu() override;
    void updateText() override;
    void grab() override;
    void release() override;
    void drag() override;
    void setWorldPos(const QPointF& p) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QPainterPath marker;
    QCursor dragCursor;
    QPointer<QObject> targetObject;
    VectorItem* target = nullptr;

public slots:
    void reset() override;
    void adjust() override;
    void syncValue(int v);

private:
    bool followTrace();
    void updateBounds();
    int plotWidth() const;
};

// The scan cursor, "A" or "B": snaps to the samples of one trace.
class HairCross : public CursorItem {
    Q_OBJECT
public:
    HairCross(GraphicsWindow* scene, const QString& name);

    void buildMenu() override;
    void updateText() override;
    void grab() override;
    void release() override;
    void drag() override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    int sampleIndex = -1;
    QPointF sample;
    QPointF probe;
    DataPoints samples;
    VectorItem* target = nullptr;
    QPointer<QObject> targetObject;
    QPainterPath marker;
    QImage magnifier;
    int magnification = 3;

public slots:
    void reset() override;
    void softReset();
    void adjust() override;
    void clear() override;
    void syncValue(int i);
    void newTarget(int i);
    void newIdent(const QString& s);

private:
    void attachTrace(VectorItem* item);
    bool refreshTarget();
    void snap();
    void updateBounds();
    void updateMagnifier();
    VectorItem* liveTarget() const;
    void takeBasis(VectorItem* item);
};

// The bound cursor, "L" or "R": a vertical line at offset + fraction x scale.
class XBounds : public CursorItem {
    Q_OBJECT
public:
    XBounds(GraphicsWindow* scene, double fraction, const QString& name);

    void buildMenu() override;
    void updateText() override;
    void grab() override;
    void release() override;
    void drag() override;
    void setWorldPos(const QPointF& p) override;
    void setFraction(double f) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The number dialogs behind "Set Value" and "Set Fraction": (parent, title, label,
    // value, minimum, maximum, decimals, accepted) → value. Tests answer them.
    using AskNumber = std::function<double(QWidget*, const QString&, const QString&, double, double, double, int, bool*)>;
    static AskNumber askNumber;
    // The system beep of refused entries; tests count it.
    static std::function<void()> beep;

    QLineF line;
    QRectF labelRect;
    QPointF labelPos;
    double fraction = 0;
    double offset = 0;
    double scale = 1;

signals:
    void sigNewFract(double fraction);

public slots:
    void reset() override;
    void adjust() override;
    void copyCrs();
    void inVal();
    void inFract();

private:
    bool isLeft() const;
    void placeLine(double wx);
    void placeLabel();
    void updateBounds();
};
