/*
 * Shows one plot scene, keeps a title made of the view's number and magnification, lays an
 * optional note over the picture and reports clicks, resizes and closing as signals. The scene is
 * looked up at each use and may be absent or of another class, in which case scene work is
 * skipped. A small helper object builds the scene on the GUI thread, passing the call across when
 * it comes from elsewhere.
 */
#include "graphics/Viewport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

#include "graphics/BaseItem.h"
#include "graphics/GraphicsWindow.h"

namespace {
const char* const kZoomTip =
    "<b>Zoom Function</b><br>Press Option and use the mouse wheel to zoom in/out.";
}

Viewport::Viewport(QWidget* parent, uint16_t i, bool show)
    : QGraphicsView(parent), index(i), title(QString::number(i + 1)), showIndex(show)
{
    qRegisterMetaType<Viewport*>("Viewport*");
    setObjectName(title);
    setToolTip(QString::fromLatin1(kZoomTip));
}

Viewport::~Viewport() { emit sigViewClosed(index); }

void Viewport::announceClosed() { emit sigViewClosed(index); }

int Viewport::heightForWidth(int w) const { return static_cast<int>(w / 1.6); }

GraphicsWindow* Viewport::graphicsWindow() const { return qobject_cast<GraphicsWindow*>(scene()); }

void Viewport::setNote(const QString& text)
{
    // Clearing a note that was never set must not create the label.
    if (text.isEmpty() && !m_note)
        return;
    if (!m_note) {
        m_note = new QLabel(viewport());
        m_note->setObjectName(QStringLiteral("note"));
        m_note->setAlignment(Qt::AlignCenter);
        m_note->setWordWrap(true);
        m_note->setMargin(12);
        // Clicks go to the view, which makes its graph current.
        m_note->setAttribute(Qt::WA_TransparentForMouseEvents);
        // No layout manages the label, so it is sized by hand here and again in resizeEvent.
        m_note->setGeometry(viewport()->rect());
    }
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

// isHidden rather than isVisible: a note set before the view itself is on screen still counts.
QString Viewport::note() const { return m_note && !m_note->isHidden() ? m_note->text() : QString(); }

void Viewport::mousePressEvent(QMouseEvent* event)
{
    emit sigViewClicked(index);
    QGraphicsView::mousePressEvent(event);
}

void Viewport::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (m_note)
        m_note->setGeometry(viewport()->rect());
    // Every resize comes through here, so the unique connection keeps setTitle from being called
    // several times per signal.
    if (GraphicsWindow* w = graphicsWindow())
        connect(w, &GraphicsWindow::sigMagnif, this, &Viewport::setTitle, Qt::UniqueConnection);
    emit sigResize();
}

void Viewport::setSilent(bool silent)
{
    if (GraphicsWindow* w = graphicsWindow())
        w->setSilent(silent);
}

void Viewport::paintIndex(QPainter* p)
{
    if (!showIndex || !p)
        return;
    if (GraphicsWindow* w = graphicsWindow()) {
        QFont f = w->plotFont;
        // A 12 point font becomes 2 points; the floor of 1 covers sizes below 6, which divide to
        // 0.
        if (w->outputMode == static_cast<int>(GraphType::Device::printer))
            f.setPointSize(std::max(1, f.pointSize() / 6));
        p->setFont(f);
    }
    p->drawText(QPointF(5, 14), title);
}

void Viewport::setTitle(double m)
{
    // With index 2, a magnification of 2.5 gives "3 x2.5"; 1 or less gives "3".
    if (m > 1)
        title = QStringLiteral("%1 x%2").arg(index + 1).arg(m, 0, 'g', 2);
    else
        title = QString::number(index + 1);
}

SubWindow::SubWindow() : QObject(nullptr)
{
    qRegisterMetaType<Viewport*>("Viewport*");
    connect(this, &SubWindow::sigCreate, this, &SubWindow::create, Qt::BlockingQueuedConnection);
}

void SubWindow::create(Viewport* view)
{
    if (!onGuiThread()) {
        // An object can be moved only from the thread it lives in. Without the move the blocking
        // signal would wait on its own thread and deadlock.
        if (thread() == QThread::currentThread())
            moveToThread(QCoreApplication::instance()->thread());
        // Returns once create has run again on the GUI thread, so window is set by then.
        emit sigCreate(view);
        return;
    }
    window = new GraphicsWindow(view, 0);
    window->completeLayout();
    connect(window, &QGraphicsScene::changed, view, &QGraphicsView::updateScene);
    connect(window, &QGraphicsScene::sceneRectChanged, view, &QGraphicsView::updateSceneRect);
}
