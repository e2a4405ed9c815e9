#pragma once
// A small self-contained plot: a scene of paths in world coordinates (y upward) inside margins
// that hold a header, tick labels and axis titles. The view paints its own background (fill,
// dashed zero lines, dotted grid, tick marks); Ctrl-dragging a rectangle zooms into it. Used
// by the segment increments dialog for its cartoon of the sweeps.
#include "graphics/Viewport.h"

#include <QtCore/QMargins>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QGraphicsScene;
class QHBoxLayout;
class QPainterPath;
class QRubberBand;

class BLAxis : public QObject {
    Q_OBJECT
public:
    explicit BLAxis(QObject* parent = nullptr);

    // The SI prefix and label factor for a span; blank and 1 outside 1e-12 .. 1e12 or for 0.
    void choosePrefix(double span);
    // 0.1, 0.2, 0.5 or 1 times a power of ten, from the axis span.
    double ticInterval() const;

    double max = 100;
    double min = -100;
    double scale = 1;
    double tic = 10;
    QString label;
    QString unit;
    double factor = 1;
    QChar prefix = QLatin1Char(' ');
};

class PlotArea : public Viewport {
    Q_OBJECT
public:
    explicit PlotArea(QWidget* parent);
    ~PlotArea() override;

    // Grid, tick and label loops are capped so that a tiny interval over a far range cannot
    // paint for ever.
    static constexpr int kMaxSteps = 1000;
    // First and last multiple of tic inside [lo, hi]; false when there is none or too many.
    static bool tickSpan(double lo, double hi, double tic, long long& first, long long& last);

    BLAxis xAxis;
    BLAxis yAxis;
    int ticLength = 5;
    QRubberBand* rubberBand = nullptr;
    QPoint origin;
    bool showGrid = true;
    bool showZero = true;
    QColor backColor;

public slots:
    void setShowGrid(bool on);
    void setShowZero(bool on);
    void setBackColor(const QColor& color);

signals:
    void sigZoom(const QRectF& rect);
    void sigResized();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class GraphPort : public QWidget {
    Q_OBJECT
public:
    explicit GraphPort(QWidget* parent = nullptr);
    ~GraphPort() override;

    // Ignored when either range is empty.
    void setRange(double xmin, double ymin, double xmax, double ymax);
    void setBackColor(const QColor& color);
    void clear();
    void applyScale(double sx, double sy);
    PlotArea* area() const { return plotArea; }
    QGraphicsScene* graphScene() const { return scene; }
    QMargins margins() const { return m_margins; }
    QString headerText() const { return header; }
    // The tick labels the axis shows, left to right or bottom to top.
    QStringList tickLabels(bool xAxis) const;

    bool showHeader = true;
    bool showLabels = true;

public slots:
    void setMargins(const QMargins& margins);
    void setHeaderText(const QString& text);
    void setXLabel(const QString& text);
    void setYLabel(const QString& text);
    void setXUnit(const QString& text);
    void setYUnit(const QString& text);
    void setShowGrid(bool on);
    void setShowZeroline(bool on);
    void zoom(const QRectF& rect);
    void plotPath(const QPainterPath& path, const QColor& color);
    void addMarker(double x);
    void computeTicInterval(double xmin, double ymin, double xmax, double ymax);

signals:
    void resized();
    void sigZoomed(const QRectF& rect);
    void sigClicked(const QPointF& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setAxes(double xmin, double ymin, double xmax, double ymax);
    void updateScales(double width, double height);

    PlotArea* plotArea = nullptr;
    QHBoxLayout* layout = nullptr;
    QGraphicsScene* scene = nullptr;
    QMargins m_margins{60, 25, 20, 40};
    QString header = QStringLiteral("Header");
    QSize m_scaledFor;  // the viewport size the scales were made for
};
