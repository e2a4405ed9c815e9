// Fitting windows onto the screen's available area.
#include "app/ScreenFit.h"

#include <algorithm>
#include <memory>

#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

namespace ScreenFit {

namespace {

// Where MoveFrame wants the frame while the window manager has not framed the window yet.
constexpr const char* kFramePlace = "qgFramePlace";

// Placing steps queued and not yet taken (GUI thread only).
int g_queued = 0;

std::function<void(QWidget*)>& AfterFit()
{
    static std::function<void(QWidget*)> rule;
    return rule;
}

// Counts one queued step for as long as it lives: taken, or dropped with its receiver.
struct QueuedStep {
    QueuedStep() { ++g_queued; }
    ~QueuedStep() { --g_queued; }
    QueuedStep(const QueuedStep&) = delete;
    QueuedStep& operator=(const QueuedStep&) = delete;
};

QMargins KnownMargins(const QWidget* w)
{
    const QRect f = w->frameGeometry(), g = w->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

}  // namespace

bool FrameKnown(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return false;
    // The window manager answers each resize in turn: a late answer to an earlier one gives
    // the client that size while Qt still holds the frame of the later one, which then does
    // not hold the client. Such a frame is not the one the window ends with.
    const QRect f = window->frameGeometry(), g = window->geometry();
    return f != g && f.contains(g);
}

QMargins FrameMargins(const QWidget* window)
{
    if (FrameKnown(window))
        return KnownMargins(window);
    // A dialog's frame is learned from another dialog where one has it.
    QMargins any;
    bool found = false;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip || !FrameKnown(w))
            continue;
        if (window && w->windowType() == window->windowType())
            return KnownMargins(w);
        if (!found)
            any = KnownMargins(w);
        found = true;
    }
    return any;
}

QRect FrameOf(const QWidget* window)
{
    if (FrameKnown(window))
        return window->frameGeometry();
    return window->geometry().marginsAdded(FrameMargins(window));
}

void MoveFrame(QWidget* window, const QPoint& topLeft)
{
    if (!window)
        return;
    if (!window->isVisible()) {
        window->move(topLeft);
        window->setProperty(kFramePlace, topLeft);
        return;
    }
    if (FrameKnown(window)) {
        window->setProperty(kFramePlace, QVariant());
        if (window->frameGeometry().topLeft() != topLeft)
            window->move(topLeft);
        return;
    }
    // Qt takes this for the client's place until the frame is known: the client goes where the
    // frame will leave it.
    const QMargins m = FrameMargins(window);
    window->move(topLeft + QPoint(m.left(), m.top()));
    window->setProperty(kFramePlace, topLeft);
}

bool FramePlaceKept(const QWidget* window) { return window && window->property(kFramePlace).isValid(); }

void Later(QObject* context, std::function<void()> step)
{
    auto queued = std::make_shared<QueuedStep>();
    QMetaObject::invokeMethod(
        context, [queued, step = std::move(step)] { step(); }, Qt::QueuedConnection);
}

bool PlacingQueued() { return g_queued > 0; }

// Once the frame is known, the place MoveFrame kept for it is taken.
void TakeFramePlace(QWidget* window)
{
    const QVariant place = window->property(kFramePlace);
    if (!place.isValid() || !FrameKnown(window))
        return;
    window->setProperty(kFramePlace, QVariant());
    if (window->frameGeometry().topLeft() != place.toPoint())
        window->move(place.toPoint());
}

QRect AreaOf(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    const QScreen* s = handle && handle->screen() ? handle->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

QSize RoomOf(const QWidget* window)
{
    const QRect a = AreaOf(window);
    const QRect f = FrameOf(window);
    return QSize(a.width() - (f.width() - window->width()), a.height() - (f.height() - window->height()));
}

void MoveInside(QWidget* window)
{
    const QRect a = AreaOf(window);
    if (a.isEmpty() || !window->isWindow())
        return;
    QRect f = FrameOf(window);
    if (a.contains(f))
        return;
    const int decoW = f.width() - window->width(), decoH = f.height() - window->height();
    if (f.width() > a.width() || f.height() > a.height())
        window->resize(std::min(window->width(), a.width() - decoW), std::min(window->height(), a.height() - decoH));
    f = FrameOf(window);
    const int x = std::max(a.left(), std::min(f.left(), a.left() + a.width() - f.width()));
    const int y = std::max(a.top(), std::min(f.top(), a.top() + a.height() - f.height()));
    if (x != f.left() || y != f.top())
        MoveFrame(window, QPoint(x, y));
}

QScrollArea* ScrollContents(QWidget* window, const QSize& room)
{
    if (auto* made = window->findChild<QScrollArea*>(QStringLiteral("scrollArea"), Qt::FindDirectChildrenOnly))
        return made;
    QLayout* contentLayout = window->layout();
    if (!contentLayout || room.isEmpty())
        return nullptr;
    const QSize contentMinimum = contentLayout->totalMinimumSize().expandedTo(window->minimumSizeHint());
    // A dialog's row of buttons at the foot stays below the scrolled part, always in reach.
    QWidget* buttons = nullptr;
    if (const int last = contentLayout->count() - 1; last >= 0)
        if (QWidget* w = contentLayout->itemAt(last)->widget(); qobject_cast<QDialogButtonBox*>(w)) {
            buttons = w;
            delete contentLayout->takeAt(last);
        }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("scrolledContent"));
    content->setLayout(contentLayout);  // takes the layout and the widgets it arranges
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll, 1);
    if (buttons) {
        const QMargins m = contentLayout->contentsMargins();
        outer->setContentsMargins(0, 0, m.right(), m.bottom());
        outer->addWidget(buttons);
    }
    // The scroll bar comes beside the contents, not out of their width.
    const int bar = contentMinimum.height() > room.height()
                        ? scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll)
                        : 0;
    const QSize smallest(std::min(contentMinimum.width() + bar, room.width()), std::min(contentMinimum.height(), room.height()));
    window->setMinimumSize(smallest);
    const QSize wanted(std::max(window->width(), contentMinimum.width()) + bar, std::max(window->height(), contentMinimum.height()));
    window->resize(wanted.expandedTo(smallest).boundedTo(room));
    scroll->show();
    return scroll;
}

void Fit(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    const QSize room = RoomOf(window);
    const QSize need = window->minimumSize().expandedTo(window->minimumSizeHint());
    if (need.width() > room.width() || need.height() > room.height())
        ScrollContents(window, room);
    MoveInside(window);
}

namespace {

// Fits its dialog once the events of a show, a growth or the frame's arrival are through.
class Keeper : public QObject {
public:
    explicit Keeper(QWidget* window)
        : QObject(window), m_window(window),
          m_ownPlace(window->metaObject()->indexOfSlot("placeOnScreen()") >= 0)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != m_window)
            return false;
        switch (e->type()) {
        case QEvent::Show:
            m_frameKnown = false;
            m_painted = false;
            later();
            break;
        case QEvent::Resize:
            if (m_window->isVisible())
                later();
            break;
        case QEvent::Paint:
            // Without a window manager no frame ever comes: a window that paints all the time
            // (a running plot) would look at its place at every picture.
            if (m_painted)
                break;
            m_painted = true;
            Q_FALLTHROUGH();
        case QEvent::Move:
        case QEvent::WindowActivate:
            // The window manager's frame arrives after the show: it moves the client part, or
            // leaves it where it was and only has it exposed (first painted) or activated.
            if (m_window->isVisible() && !m_frameKnown)
                later();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void later()
    {
        if (m_queued)
            return;
        m_queued = true;
        QPointer<QWidget> w = m_window;
        Later(this, [this, w] {
            m_queued = false;
            if (!w || !w->isVisible())
                return;
            m_frameKnown = FrameKnown(w);
            TakeFramePlace(w);
            if (m_ownPlace)
                QMetaObject::invokeMethod(w, "placeOnScreen");
            else {
                Fit(w);
                if (AfterFit())
                    AfterFit()(w);
            }
        });
    }

    QWidget* m_window;
    bool m_ownPlace;
    bool m_queued = false;
    bool m_frameKnown = false;
    bool m_painted = false;
};

}  // namespace

void SetAfterFit(std::function<void(QWidget*)> rule) { AfterFit() = std::move(rule); }

void Keep(QWidget* window)
{
    if (window)
        new Keeper(window);
}

}  // namespace ScreenFit
