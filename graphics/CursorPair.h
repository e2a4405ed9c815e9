// Two cursors of one kind, optionally with a readout bar, kept in step: reset, shown and
// hidden together, their differences recomputed, their signals routed to the bar. The
// scene owns the pairs and holds their cursor items.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <utility>

#include "graphics/CursorBay.h"
#include "graphics/Cursors.h"

class CursorPair : public QObject {
    Q_OBJECT
public:
    CursorPair(QObject* scene, bool withBay);
    ~CursorPair() override;

    CursorItem* first() const { return m_first; }
    CursorItem* second() const { return m_second; }
    CursorBay* bay() const { return m_bay; }

    virtual std::pair<double, double> values() const = 0;
    virtual void setShown(bool on);
    virtual bool isShown() const { return shown; }
    virtual void refresh();
    virtual void setXUnit(const QString& u);
    virtual void setYUnit(const QString& u);
    void setUnitText(const QString& u) { setXUnit(u); }

    bool shown = false;

signals:
    void sigDxChanged(const QString& text);
    void sigDyChanged(const QString& text);

public slots:
    void newDelta();
    void reset();
    void clear();

protected:
    // Cursors are items of the scene as well: whoever goes first, the other sees it.
    QPointer<CursorItem> m_first;
    QPointer<CursorItem> m_second;
    QPointer<CursorBay> m_bay;
    QObject* m_scene;
    // Pairs that a window makes before it has a trace stand at their homes of the trace they
    // are first shown on; the owner places a pair that is not so (the bound cursors).
    bool m_homeAtFirstShow = false;
    bool m_placed = false;
};

class Bounds : public CursorPair {
    Q_OBJECT
public:
    explicit Bounds(GraphicsWindow* scene);
    std::pair<double, double> values() const override { return {0, 0}; }

signals:
    void sigNewBounds(double left, double right);

private slots:
    void newBounds(double);
};

class Caliper : public CursorPair {
    Q_OBJECT
public:
    Caliper(GraphicsWindow* scene, bool withBay);
    std::pair<double, double> values() const override;
};

class Scanner : public CursorPair {
    Q_OBJECT
public:
    Scanner(GraphicsWindow* scene, bool withBay);
    std::pair<double, double> values() const override;
};
