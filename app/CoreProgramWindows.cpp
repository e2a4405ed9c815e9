// The floating windows: front order, raise/show/hide all, the default arrangement on the
// first start, corners, copy and print of the front window, and the one Edit menu.
#include "app/CoreProgram.h"
#include "app/ScreenFit.h"
#include "app/WindowPlace.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScreen>

namespace {

// A window of our own base class, directly derived from it: only such windows copy and
// print themselves.
CoreDialog* directCoreDialog(QWidget* w)
{
    if (!w)
        return nullptr;
    const QMetaObject* base = w->metaObject()->superClass();
    if (!base || qstrcmp(base->className(), CoreDialog::kClassName) != 0)
        return nullptr;
    return qobject_cast<CoreDialog*>(w);
}

void showFront(QWidget* w)
{
    if (auto* dlg = qobject_cast<CoreDialog*>(w))
        dlg->showFront();
    else
        w->show();
}

// Resizes the client area to the given size.
void resizeClient(QWidget* w, int width, int height) { w->resize(width, height); }

// The frame a window has or gets once the window manager frames it.
QRect frameOf(const QWidget* w) { return ScreenFit::FrameOf(w); }

QSize decorationOf(const QWidget* w)
{
    const QMargins m = ScreenFit::FrameMargins(w);
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

void placeFrame(QWidget* w, int left, int top) { ScreenFit::MoveFrame(w, QPoint(left, top)); }

// A window of the arrangement where it lies: its frame and the controls a user clicks in it.
struct Laid {
    QWidget* window;
    QRect frame;
    QVector<QRect> controls;
};

QVector<QRect> controlsAt(QWidget* w, const QPoint& frameTopLeft)
{
    QVector<QRect> controls = ControlsOf(w);
    const QPoint shift = frameTopLeft - frameOf(w).topLeft();
    for (QRect& c : controls)
        c.translate(shift);
    return controls;
}

// Whether a window with this frame and these controls hides a control of a laid window, or
// has one of its own under a laid window's frame.
bool clashes(const QRect& frame, const QVector<QRect>& controls, const QVector<Laid>& laid)
{
    for (const Laid& l : laid) {
        if (!l.frame.intersects(frame))
            continue;
        for (const QRect& c : l.controls)
            if (c.intersects(frame))
                return true;
        for (const QRect& c : controls)
            if (c.intersects(l.frame))
                return true;
    }
    return false;
}

const QList<QPair<QByteArray, QByteArray>> kEditProxies = {
    {"Edit_Undo", "Notebook_Undo"}, {"Edit_Redo", "Notebook_Redo"},   {"Edit_Cut", "Notebook_Cut"},
    {"Edit_Copy", "Notebook_Copy"}, {"Edit_Paste", "Notebook_Paste"}, {"Edit_Clear", "Notebook_Clear"},
    {"Edit_SelectAll", "Notebook_SelectAll"}};
const QList<QByteArray> kEditNotebookOnly = {"Edit_Undo",  "Edit_Redo",  "Edit_Cut",
                                             "Edit_Paste", "Edit_Clear", "Edit_SelectAll"};
// The Edit entries that can act only when the notebook can: cut and copy need a selection,
// undo and redo a step to take back or do again.
const QList<QPair<QByteArray, QByteArray>> kEditFollowingNotebook = {
    {"Edit_Cut", "Notebook_Cut"}, {"Edit_Copy", "Notebook_Copy"}, {"Edit_Undo", "Notebook_Undo"},
    {"Edit_Redo", "Notebook_Redo"}};

}  // namespace

QPointer<QWidget> CoreProgram::findWindow(const QByteArray& name) const { return windows().value(name); }

void CoreProgram::registerWindow(QWidget* window, bool legacy)
{
    if (!window)
        return;
    registerDialog(window, legacy);
    if (auto* dlg = qobject_cast<CoreDialog*>(window))
        connect(dlg, &CoreDialog::sigActivated, this, &CoreProgram::adjustMenus, Qt::UniqueConnection);
}

void CoreProgram::showNextDialog(CoreDialog*) {}

// ---------------------------------------------------------------------------------------------
// Front order

void CoreProgram::listDialog(const QByteArray& name, QEvent* event)
{
    if (!event || name.isEmpty())
        return;
    switch (event->type()) {
    case QEvent::WindowActivate: {
        // An activation can arrive after its window was closed (the window system reports it
        // later): such a window must not return to the front list, or the next raise would
        // show it again.
        const QPointer<QWidget> w = findWindow(name);
        if (w && !w->isVisible())
            break;
    }
        Q_FALLTHROUGH();
    case QEvent::Show:
        m_frontWindows.removeAll(name);
        m_frontWindows.prepend(name);
        m_frontWindow = name;
        break;
    case QEvent::Close:
        m_frontWindows.removeAll(name);
        m_frontWindow = m_frontWindows.isEmpty() ? QByteArray() : m_frontWindows.first();
        break;
    default:
        break;
    }
}

void CoreProgram::raiseAll()
{
    const QList<QByteArray> names = m_frontWindows;
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QWidget* w = findWindow(*it);
        if (!w)
            continue;
        if (w->isVisible())
            w->raise();
        else
            showFront(w);
    }
}

void CoreProgram::hideAll()
{
    if (m_frontWindows.isEmpty())
        return;
    if (m_hiddenWindows != m_frontWindows)
        m_hiddenWindows = m_frontWindows;
    for (const QByteArray& name : qAsConst(m_hiddenWindows)) {
        QWidget* w = findWindow(name);
        if (w && (w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0)
            w->hide();
    }
}

void CoreProgram::showAll()
{
    const QList<QByteArray> names = m_hiddenWindows;
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QWidget* w = findWindow(*it);
        if (!w)
            continue;
        if (w->isVisible()) {
            if (w->windowState() & Qt::WindowMinimized)
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->raise();
        } else {
            showFront(w);
        }
    }
}

void CoreProgram::showApp()
{
    if (m_control && (m_control->windowState() & Qt::WindowMinimized))
        hideAll();
    else
        showAll();
}

// ---------------------------------------------------------------------------------------------
// Arrangement

void CoreProgram::placeDialogs()
{
    if (m_settings.neverStored && m_settings.neverStored())
        adjustDialogs();
}

void CoreProgram::adjustDialogs()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect a = screen->availableGeometry();
    if (!m_rearranging)
        m_rearrangements = 0;
    // Every other shown window comes back onto the screen where it is not wholly on it: one
    // moved off the screen, or left there by a screen that has since become smaller.
    for (auto it = windows().cbegin(); it != windows().cend(); ++it) {
        QWidget* other = it.value().data();
        if (other && other->isWindow() && other->isVisible() && !m_tiledWindows.contains(it.key())
            && !a.contains(frameOf(other)))
            ScreenFit::MoveInside(other);
    }
    constexpr int gap = 2;
    int w = 30;  // width of the left column
    // The frames each place below is taken from, as they were when read: a frame that turns
    // out otherwise (the window manager's frame came with other margins, a window grew with
    // its late contents) has the arrangement taken again.
    m_reliedFrames.clear();
    m_arrangedPlaces.clear();
    auto frameOf = [this](QWidget* x) {
        const QRect f = ::frameOf(x);
        m_reliedFrames[x] = f.size();
        return f;
    };
    // Each step handles one window when it is listed; a listed window that is missing ends
    // the arrangement there. Every place counts the window manager's frames; before the
    // window manager has framed a window, its frame is taken to be like those it framed.
    QVector<QWidget*> handled;
    auto take = [this, &handled](const char* name, QWidget** out) {
        *out = nullptr;
        if (!m_tiledWindows.contains(QByteArray(name)))
            return true;
        QWidget* win = findWindow(name);
        if (!win)
            return false;
        if (auto* dlg = qobject_cast<CoreDialog*>(win))
            dlg->setPutAway(false);
        showFront(win);
        // Layouts whose contents changed (a label given its first text) ask for their new
        // size through posted requests; taken now, each window is placed at the size it
        // keeps, not one it grows from afterwards over the window below it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        *out = win;
        handled << win;
        return true;
    };
    auto arranged = [&] { resolveArrangement(handled); };
    QWidget *amplifier, *control, *scope, *notebook, *tree, *testPulse;
    if (!take("Amplifier", &amplifier))
        return arranged();
    if (amplifier) {
        placeFrame(amplifier, a.left(), a.top());
        ScreenFit::MoveInside(amplifier);
        // The width its contents ask for: at the first start the window may not have taken it
        // yet, and would grow over the column beside it.
        const int decoW = decorationOf(amplifier).width();
        w = std::max(frameOf(amplifier).width(), amplifier->sizeHint().width() + decoW);
        if (amplifier->width() < w - decoW)
            amplifier->resize(w - decoW, amplifier->height());
    }
    if (!take("Control", &control))
        return arranged();
    const int controlFrameH = control ? frameOf(control).height() : 0;
    if (control) {
        placeFrame(control, a.left() + w + gap, a.top());
        ScreenFit::MoveInside(control);
    }
    if (!take("Oscilloscope", &scope))
        return arranged();
    if (scope) {
        placeFrame(scope, a.left() + w + gap, a.top() + controlFrameH + gap);
        if (control)
            resizeClient(scope, control->width(), scope->height());
        // Lower where it would reach below the screen (as far as its controls let it), rather
        // than pushed up over the Control window.
        const int below = frameOf(scope).bottom() - a.bottom();
        if (below > 0)
            resizeClient(scope, scope->width(), std::max(0, scope->height() - below));
        ScreenFit::MoveInside(scope);
    }
    if (!take("Notebook", &notebook))
        return arranged();
    if (notebook) {
        const int scopeFrameH = scope ? frameOf(scope).height() : 0;
        placeFrame(notebook, a.left() + w + gap, a.top() + (controlFrameH + gap) + (scopeFrameH + gap));
        const int excess = (controlFrameH + gap) + (scopeFrameH + gap) + frameOf(notebook).height() - a.height();
        if (excess > 0 && scope) {
            resizeClient(scope, scope->width(), std::max(0, scope->height() - excess));
            placeFrame(notebook, a.left() + w + gap, frameOf(scope).bottom() + 1 + gap);
        }
        if (scope)
            resizeClient(notebook, scope->width(), notebook->height());
        // What the oscilloscope's minimum height kept of the excess comes off the notebook,
        // which would otherwise be pushed up over the oscilloscope's lower controls.
        const int below = frameOf(notebook).bottom() - a.bottom();
        if (below > 0)
            resizeClient(notebook, notebook->width(), std::max(0, notebook->height() - below));
        ScreenFit::MoveInside(notebook);
    }
    if (!take("TreeDlg", &tree))
        return arranged();
    if (tree && amplifier) {
        // Filling the column below the Amplifier window, the tree's own frame counted.
        const int ampFrameH = frameOf(amplifier).height();
        placeFrame(tree, a.left(), a.top() + ampFrameH + gap);
        resizeClient(tree, w - decorationOf(amplifier).width(), a.height() - (ampFrameH + gap) - decorationOf(tree).height());
    } else if (tree) {
        placeFrame(tree, a.left(), a.top());
    }
    if (tree)
        ScreenFit::MoveInside(tree);
    if (!take("TestPulse", &testPulse))
        return arranged();
    if (testPulse) {
        const int x = a.left() + w + gap + (control ? frameOf(control).width() + gap : 0);
        placeFrame(testPulse, x, a.top());
        // Narrowed to the room right of the Control window, as far as its controls let it.
        const int room = a.left() + a.width() - x - decorationOf(testPulse).width();
        if (testPulse->width() > room)
            resizeClient(testPulse, std::max(room, testPulse->minimumWidth()), testPulse->height());
        ScreenFit::MoveInside(testPulse);
    }
    arranged();
}

// A screen too small for the columns (1366 x 768): a window that lies over a control of a
// window before it, or has a control of its own under one, goes to a free place; one that
// finds none is closed, placed where it hides the fewest controls, and opens from the Windows
// menu where it then hides the fewest. Windows keep their size, or shrink towards their
// smallest where only that finds a free place.
void CoreProgram::resolveArrangement(const QVector<QWidget*>& handled)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect a = screen->availableGeometry();
    QVector<Laid> laid;
    QVector<QWidget*> moving;
    // Closing the Control window ends the program, and the Oscilloscope is where a recording
    // is watched: on a screen too small even for these two they stay, overlapping. The Test
    // Pulse window's pulse runs on while the window is closed (its readouts are the Amplifier
    // window's), so it goes to the Windows menu like the others.
    auto stays = [](const QWidget* x) {
        return x->objectName() == QLatin1String("Control") || x->objectName() == QLatin1String("Oscilloscope");
    };
    for (QWidget* x : handled) {
        if (!x->isVisible())
            continue;
        const QRect f = frameOf(x);
        const QVector<QRect> own = ControlsOf(x);
        if ((a.contains(f) && !clashes(f, own, laid)) || stays(x))
            laid << Laid{x, f, own};
        else
            moving << x;
    }
    for (QWidget* x : moving) {
        QVector<QRect> controls, frames;
        for (const Laid& l : laid) {
            controls << l.controls;
            frames << l.frame;
        }
        const QSize deco = decorationOf(x);
        const QSize full = frameOf(x).size();
        const QSize least = x->minimumSize().expandedTo(x->minimumSizeHint()).expandedTo(QSize(1, 1)) + deco;
        bool placed = false;
        WindowPlace fewest;
        for (const QSize& size : {full, least}) {
            const WindowPlace p = FindClearPlace(a, size, controls, frames);
            if (fewest.frame.isEmpty())
                fewest = p;
            if (p.frame.isEmpty() || p.covered > 0 || p.frame.size() != size)
                continue;
            // The largest frame from that corner, up to the window's own size, that still hides
            // nothing and has nothing over its controls.
            const QRect room(p.frame.topLeft(), a.bottomRight());
            const QSize grown = full.boundedTo(room.size()).expandedTo(size);
            for (const QSize& s : {grown, QSize(grown.width(), size.height()), QSize(size.width(), grown.height()), size}) {
                const QRect f(p.frame.topLeft(), s);
                // Controls move with the window; a smaller window shows no more of them.
                if (clashes(f, controlsAt(x, f.topLeft()), laid))
                    continue;
                placeFrame(x, f.left(), f.top());
                if (s != full)
                    resizeClient(x, s.width() - deco.width(), s.height() - deco.height());
                laid << Laid{x, f, controlsAt(x, f.topLeft())};
                placed = true;
                break;
            }
            if (placed)
                break;
        }
        if (placed)
            continue;
        if (!fewest.frame.isEmpty())
            placeFrame(x, fewest.frame.left(), fewest.frame.top());
        if (auto* dlg = qobject_cast<CoreDialog*>(x))
            dlg->putAway();
        else
            x->hide();
        m_frontWindows.removeAll(x->objectName().toLatin1());
        if (!m_frontWindows.contains(m_frontWindow))
            m_frontWindow = m_frontWindows.isEmpty() ? QByteArray() : m_frontWindows.first();
    }
    // Placed while some frames were not known yet: placed again once the window manager has
    // framed them.
    m_awaitedFrames.clear();
    for (const Laid& l : laid)
        if (!ScreenFit::FrameKnown(l.window))
            m_awaitedFrames << l.window;
    // What the arrangement left is what later frames are compared with: the sizes read while
    // placing, and the places now.
    m_arrangedPlaces.clear();
    for (const Laid& l : laid) {
        // A window moved here has the frame it was given here.
        if (!m_reliedFrames.contains(l.window) || moving.contains(l.window))
            m_reliedFrames[l.window] = l.frame.size();
        m_arrangedPlaces[l.window] = frameOf(l.window).topLeft();
    }
    recheckArrangement();
}

void CoreProgram::recheckArrangement()
{
    if (m_reliedFrames.isEmpty() || m_arrangeQueued)
        return;
    bool changed = false;
    for (auto it = m_reliedFrames.cbegin(); it != m_reliedFrames.cend(); ++it) {
        QWidget* x = it.key();
        if (!m_arrangedPlaces.contains(x))
            continue;
        // Only windows that still live (a window may have gone since, at the program's end).
        const auto& all = windows();
        if (std::none_of(all.cbegin(), all.cend(), [x](const QPointer<QWidget>& p) { return p.data() == x; })) {
            endArrangementWatch();
            return;
        }
        // A window moved since is the user's: the arrangement is no longer kept.
        const QPoint at = ScreenFit::FramePlaceKept(x) ? m_arrangedPlaces.value(x) : frameOf(x).topLeft();
        if (!x->isVisible() || at != m_arrangedPlaces.value(x)) {
            endArrangementWatch();
            return;
        }
        if (frameOf(x).size() != it.value())
            changed = true;
    }
    if (!changed)
        return;
    // A few rounds at most: frames that keep changing are left as they come.
    if (++m_rearrangements > 4) {
        endArrangementWatch();
        return;
    }
    arrangeAgainLater();
}

void CoreProgram::arrangeAgainLater()
{
    m_arrangeQueued = true;
    ScreenFit::Later(this, [this] {
        m_arrangeQueued = false;
        m_rearranging = true;
        adjustDialogs();
        m_rearranging = false;
    });
}

void CoreProgram::endArrangementWatch()
{
    m_reliedFrames.clear();
    m_arrangedPlaces.clear();
}

void CoreProgram::frameChanged(CoreDialog* window)
{
    if (window && m_arrangedPlaces.contains(window))
        recheckArrangement();
}

bool CoreProgram::liesClear(const QWidget* window) const
{
    if (!window)
        return false;
    QVector<Laid> shown;
    for (const QByteArray& name : qAsConst(m_tiledWindows)) {
        QWidget* w = findWindow(name);
        if (w && w != window && w->isVisible())
            shown << Laid{w, frameOf(w), ControlsOf(w)};
    }
    // The window's own controls where it lies: those it shows once it is open (a closed window
    // opened over others would have its own buttons under them).
    return !clashes(frameOf(window), ControlsOnceShown(window), shown);
}

void CoreProgram::frameArrived(CoreDialog* window)
{
    // Only the frames the last arrangement guessed: a window the user opens later is placed
    // by its own opening.
    if (!window || !m_awaitedFrames.removeOne(window) || m_arrangeQueued)
        return;
    // The other windows' frames come with the same round of events.
    arrangeAgainLater();
}

bool CoreProgram::placeFirst(CoreDialog* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || window->isModal() || !screen)
        return false;
    QVector<QRect> controls, frames;
    QSize deco = decorationOf(window);
    for (const QByteArray& name : qAsConst(m_tiledWindows)) {
        QWidget* w = findWindow(name);
        if (!w || w == window || !w->isVisible())
            continue;
        frames << frameOf(w);
        controls << ControlsOf(w);
        deco = deco.expandedTo(decorationOf(w));
    }
    if (frames.isEmpty())
        return false;
    // The size the window keeps once its layouts have taken their first contents; the window
    // keeps it, as a later start restores only the place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize frame = frameOf(window).size().expandedTo(window->size() + deco);
    // A few pixels are kept free at the right and lower edges where the window fits without
    // them: at a later start a window may be a little larger for a moment before its contents
    // come, and where it reached the edge it would be moved and stay moved.
    const QRect area = screen->availableGeometry();
    const QRect inner = area.adjusted(0, 0, -4, -4);
    const WindowPlace place =
        FindClearPlace(inner.width() >= frame.width() && inner.height() >= frame.height() ? inner : area, frame, controls,
                       frames);
    if (place.frame.isEmpty())
        return false;
    placeFrame(window, place.frame.left(), place.frame.top());
    return true;
}

namespace {

// The Control window's start rows on the screen: the stimulus and protocol pools, where a
// double click starts a recording.
QVector<QRect> StartRowsOf(const QWidget* control)
{
    QVector<QRect> rows;
    for (const char* row : {"Control_SequList", "Control_ProtList"})
        if (auto* list = control->findChild<QWidget*>(QLatin1String(row)); list && list->isVisible()) {
            const QRect seen = list->visibleRegion().boundingRect();
            if (!seen.isEmpty())
                rows << QRect(list->mapToGlobal(seen.topLeft()), seen.size());
        }
    return rows;
}

// The larger of the rooms below and beside the Control window's frame `c`.
QRect RoomBesideControl(const QRect& area, const QRect& c)
{
    constexpr int gap = 2;
    const QRect below(area.left(), c.bottom() + 1 + gap, area.width(), area.bottom() - c.bottom() - gap);
    const QRect beside(c.right() + 1 + gap, area.top(), area.right() - c.right() - gap, area.height());
    return below.width() * below.height() >= beside.width() * beside.height() ? below : beside;
}

}  // namespace

void CoreProgram::keepDialogClearOfStart(QWidget* dialog)
{
    QWidget* control = findWindow("Control");
    if (!dialog || !dialog->isVisible() || !control || control == dialog || !control->isVisible())
        return;
    const QVector<QRect> rows = StartRowsOf(control);
    const QRect f = frameOf(dialog);
    if (std::none_of(rows.cbegin(), rows.cend(), [&f](const QRect& r) { return r.intersects(f); }))
        return;
    // Below the smallest screen the program is made for there is no room beside the rows.
    const QRect area = ScreenFit::AreaOf(dialog);
    if (area.width() < 1366 || area.height() < 768)
        return;
    const QRect room = RoomBesideControl(area, frameOf(control));
    const QSize deco = decorationOf(dialog);
    if (room.width() <= deco.width() || room.height() <= deco.height())
        return;
    // Its contents scroll in what the room leaves it.
    const QSize client = room.size() - deco;
    ScreenFit::ScrollContents(dialog, client);
    dialog->setMinimumSize(dialog->minimumSize().boundedTo(client));
    if (dialog->size() != dialog->size().boundedTo(client))
        dialog->resize(dialog->size().boundedTo(client));
    const QRect now = frameOf(dialog);
    placeFrame(dialog, std::max(room.left(), std::min(f.left(), room.right() + 1 - now.width())),
               std::max(room.top(), std::min(f.top(), room.bottom() + 1 - now.height())));
}

void CoreProgram::keepClearOfStart(CoreDialog* window)
{
    QWidget* control = findWindow("Control");
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || window->isModal() || !control || control == window || !control->isVisible() || !screen)
        return;
    const QRect area = screen->availableGeometry();
    const QVector<QRect> controls = StartRowsOf(control);
    if (controls.isEmpty())
        return;
    auto covers = [&controls](const QRect& f) {
        return std::any_of(controls.cbegin(), controls.cend(), [&f](const QRect& c) { return c.intersects(f); });
    };
    // Where the window will lie once it is moved inside the screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QRect f = frameOf(window);
    f.moveLeft(std::max(area.left(), std::min(f.left(), area.right() + 1 - f.width())));
    f.moveTop(std::max(area.top(), std::min(f.top(), area.bottom() + 1 - f.height())));
    if (!covers(f))
        return;
    // Among the places that leave them free, the one that hides the fewest controls of the
    // other arranged windows: the Control window's count many times over.
    QVector<QRect> weighted, frames;
    for (const QByteArray& name : qAsConst(m_tiledWindows)) {
        QWidget* w = findWindow(name);
        if (!w || w == window || w == control || !w->isVisible())
            continue;
        frames << frameOf(w);
        weighted << ControlsOf(w);
    }
    frames << frameOf(control);
    weighted << ControlsOf(control);
    const int others = weighted.size();
    for (int i = 0; i <= others; ++i)
        weighted << controls;
    const QSize deco = decorationOf(window);
    // At its own size; on a screen no taller than the smallest the program is made for also at
    // its least size (a squeezed window may cut its texts, so not where there is room enough).
    QVector<QSize> sizes{f.size()};
    if (area.height() <= 768)
        sizes << window->minimumSize().expandedTo(window->minimumSizeHint()).expandedTo(QSize(1, 1)) + deco;
    for (const QSize& size : qAsConst(sizes)) {
        const WindowPlace p = FindClearPlace(area, size, weighted, frames);
        if (p.frame.isEmpty() || covers(p.frame))
            continue;
        // The largest frame from that place, up to the window's own size, that leaves them free.
        QRect best = p.frame;
        const QSize room(area.right() + 1 - p.frame.left(), area.bottom() + 1 - p.frame.top());
        const QSize grown = f.size().boundedTo(room).expandedTo(p.frame.size());
        for (const QSize& s : {grown, QSize(grown.width(), p.frame.height()), QSize(p.frame.width(), grown.height())})
            if (!covers(QRect(p.frame.topLeft(), s))) {
                best = QRect(p.frame.topLeft(), s);
                break;
            }
        if (best.size() != f.size())
            resizeClient(window, best.width() - deco.width(), best.height() - deco.height());
        placeFrame(window, best.left(), best.top());
        return;
    }
    // Too large for any free place: it takes the larger of the rooms below and beside the
    // Control window, its contents scrolling.
    const QRect room = RoomBesideControl(area, frameOf(control));
    if (room.width() <= deco.width() || room.height() <= deco.height())
        return;
    // Below the smallest screen the program is made for there is no such room to be had: the
    // window keeps its own layout and place.
    if (area.width() < 1366 || area.height() < 768)
        return;
    window->scrollToRoom(room.size() - deco);
    const QRect now = frameOf(window);
    placeFrame(window, std::max(room.left(), std::min(f.left(), room.right() + 1 - now.width())),
               std::max(room.top(), std::min(f.top(), room.bottom() + 1 - now.height())));
}

void CoreProgram::placeDialog(const QByteArray& name, int corner)
{
    if (auto* dlg = qobject_cast<CoreDialog*>(findWindow(name).data()))
        dlg->placeAtCorner(corner);
}

// ---------------------------------------------------------------------------------------------
// Copy and print

void CoreProgram::copyFrontDialog()
{
    if (CoreDialog* active = directCoreDialog(QApplication::activeWindow()); active && active->canCopy()) {
        active->copy();
        return;
    }
    QWidget* w = findWindow(m_frontWindow);
    if (!w)
        return;
    QImage image(w->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(image);
}

bool CoreProgram::canPrintFront(QWidget** window)
{
    QWidget* active = QApplication::activeWindow();
    if (window)
        *window = active;
    if (!active)
        return false;
    CoreDialog* dlg = directCoreDialog(active);
    return dlg && dlg->canPrint();
}

void CoreProgram::printWindow(QWidget* window)
{
    if (CoreDialog* dlg = directCoreDialog(window); dlg && dlg->canPrint())
        dlg->print();
}

// ---------------------------------------------------------------------------------------------
// The Edit menu

void CoreProgram::registerEditMenu()
{
    if (m_editMenu)
        return;
    auto* menu = new QMenu(QStringLiteral("Edit"));
    menu->setObjectName(QStringLiteral("Edit"));
    auto item = [menu](const char* text, const char* key) {
        menu->addAction(QString::fromLatin1(text))->setObjectName(QString::fromLatin1(key));
    };
    item("Undo", "Edit_Undo");
    item("Redo", "Edit_Redo");
    menu->addSeparator();
    item("Cut", "Edit_Cut");
    item("Copy", "Edit_Copy");
    item("Paste", "Edit_Paste");
    item("Clear", "Edit_Clear");
    item("SelectAll", "Edit_SelectAll");
    m_editMenu = menu;
    registerMenu("Edit", menu);
    registerDialog(menu);
    setMatchableList({"Edit_Undo", "Edit_Redo", "Edit_Cut", "Edit_Copy", "Edit_Paste", "Edit_Clear",
                      "Edit_SelectAll"},
                     false);
    connectTrigger("Edit_Copy", this, &CoreProgram::copyFrontDialog);
}

void CoreProgram::adjustMenus(const QByteArray& name)
{
    QWidget* notebook = findWindow("Notebook");
    if (name.isEmpty() || !notebook)
        return;
    QMenu* edit = menuOf("Edit");
    if (!edit)
        return;
    if (name == notebook->objectName().toLatin1()) {
        // Tying an Edit entry to its notebook entry hands the Edit entry's state on to it, and
        // enabling the Edit entry enables both: what the notebook can do is read before.
        QList<bool> can;
        for (const auto& p : kEditFollowingNotebook) {
            const Action* n = actionOf(p.second);
            can << (n && n->isEnabled());
        }
        for (const auto& p : kEditProxies)
            connectProxy(p.first, p.second);
        setEnabledList(kEditNotebookOnly, true);
        for (int i = 0; i < kEditFollowingNotebook.size(); ++i)
            setEnabled(kEditFollowingNotebook[i].first, can[i]);
    } else {
        for (const auto& p : kEditProxies)
            disconnectProxy(p.first, p.second);
        edit->setEnabled(true);
        setEnabledList(kEditNotebookOnly, false);
        setEnabled("Edit_Copy", true);
    }
}

void CoreProgram::adjustEditMenu()
{
    // The notebook's entries follow its selection and undo steps; an Edit entry tied to one
    // takes its state (the tie itself hands state the other way only).
    for (const auto& p : kEditFollowingNotebook) {
        Action* edit = actionOf(p.first);
        const Action* n = actionOf(p.second);
        if (edit && n && edit->proxy() == n)
            edit->setEnabled(n->isEnabled());
    }
}
