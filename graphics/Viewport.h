// The view of one plot scene, with its number and title, and the helper that builds a scene
// for a view on the GUI thread.
#pragma once

#include <QtCore/QMetaType>
#include <QtWidgets/QGraphicsView>
#include <cstdint>

class GraphicsWindow;
class QLabel;

class Viewport : public QGraphicsView {
    Q_OBJECT
public:
    Viewport(QWidget* parent, uint16_t index, bool showIndex);
    ~Viewport() override;

    void announceClosed();
    int heightForWidth(int w) const override;
    bool hasHeightForWidth() const override { return false; }
    GraphicsWindow* graphicsWindow() const;
    // A word over the view while its graph has nothing to draw, saying why; empty takes it away.
    void setNote(const QString& text);
    QString note() const;

    uint16_t index;
    QString title;
    bool showIndex;

signals:
    void sigResize();
    void sigRedraw();
    void sigViewClosed(int index);
    void sigViewClicked(int index);
    void sigViewClear();
    void sigViewClick(QString text);
    void sigGraphUpdate();

public slots:
    void setSilent(bool silent);
    void paintIndex(QPainter* p);
    void setTitle(double magnification);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_note = nullptr;
};
Q_DECLARE_METATYPE(Viewport*)

class SubWindow : public QObject {
    Q_OBJECT
public:
    SubWindow();

    GraphicsWindow* window = nullptr;  // made by the last create; owned by the caller

signals:
    void sigCreate(Viewport* view);

public slots:
    // Builds the scene for the view on the GUI thread; a caller on another thread waits until
    // it exists. Must not be called from a thread the GUI thread is waiting for.
    void create(Viewport* view);
};
