// The widget that holds the graph views of one graph layout window: one view per graph
// number switched on in a 16-bit mask, laid out in one of four tilings.
#pragma once

#include <QtCore/QMap>
#include <QtWidgets/QWidget>
#include <cstdint>

class QGridLayout;
class QMenu;
class Viewport;

class GraphPane : public QWidget {
    Q_OBJECT
public:
    explicit GraphPane(QWidget* parent);
    ~GraphPane() override;

    // The size a view is given when it is made.
    static QSize viewMinimum() { return QSize(240, 150); }

    void addGraph(int n);
    void remGraph(int n);

    QMap<int, Viewport*> views;
    QGridLayout* layout = nullptr;
    uint16_t mask = 0;
    int choice = 1;

signals:
    void sigAddGraph(Viewport* view);
    void sigRemGraph(uint16_t mask);
    void sigRead(QString text);
    void sigTouch(int graph);
    void sigCntxt(QMenu* menu, int graph);

public slots:
    void tile(int choice = -1);
    void sync(uint16_t wanted);

private slots:
    void addCntxt(int graph);
};
