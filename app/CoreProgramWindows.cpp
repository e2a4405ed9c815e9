// The floating windows: front order, raise/show/hide all, the default arrangement on the
// first start, corners, copy and print of the front window, and the one Edit menu.
#include "app/CoreProgram.h"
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

// Moves a window's frame into the area, first shrinking a window larger than the area (as far
// as its minimum size allows): a window placed beside others on a smaller screen stays
// reachable instead of lying past the screen's edge.
void keepInside(QWidget* w, const QRect& a)
{
    if (!w)
        return;
    QRect f = w->frameGeometry();
    const int decoW = f.width() - w->width(), decoH = f.height() - w->height();
    if (f.width() > a.width() || f.height() > a.height())
        w->resize(std::min(w->width(), a.width() - decoW), std::min(w->height(), a.height() - decoH));
    f = w->frameGeometry();
    const int x = std::max(a.left(), std::min(f.left(), a.left() + a.width() - f.width()));
    const int y = std::max(a.top(), std::min(f.top(), a.top() + a.height() - f.height()));
    if (x != f.left() || y != f.top())
        w->move(x, y);
}

const QList<QPair<QByteArray, QByteArray>> kEditProxies = {
    {"Edit_Undo", "Notebook_Undo"}, {"Edit_Redo", "Notebook_Redo"},   {"Edit_Cut", "Notebook_Cut"},
    {"Edit_Copy", "Notebook_Copy"}, {"Edit_Paste", "Notebook_Paste"}, {"Edit_Clear", "Notebook_Clear"},
    {"Edit_SelectAll", "Notebook_SelectAll"}};
const QList<QByteArray> kEditNotebookOnly = {"Edit_Undo",  "Edit_Redo",  "Edit_Cut",
                                             "Edit_Paste", "Edit_Clear", "Edit_SelectAll"};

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
    // Every other shown window comes back onto the screen where it is not wholly on it: one
    // moved off the screen, or left there by a screen that has since become smaller.
    for (auto it = windows().cbegin(); it != windows().cend(); ++it) {
        QWidget* other = it.value().data();
        if (other && other->isWindow() && other->isVisible() && !m_tiledWindows.contains(it.key())
            && !a.contains(other->frameGeometry()))
            keepInside(other, a);
    }
    constexpr int gap = 2;
    int w = 30;  // width of the left column
    int d = 30;  // height of a frame's decoration
    // Each step handles one window when it is listed; a listed window that is missing ends
    // the arrangement there.
    auto take = [this](const char* name, QWidget** out) {
        *out = nullptr;
        if (!m_tiledWindows.contains(QByteArray(name)))
            return true;
        QWidget* win = findWindow(name);
        if (!win)
            return false;
        showFront(win);
        // Layouts whose contents changed (a label given its first text) ask for their new
        // size through posted requests; taken now, each window is placed at the size it
        // keeps, not one it grows from afterwards over the window below it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        *out = win;
        return true;
    };
    QWidget *amplifier, *control, *scope, *notebook, *tree, *testPulse;
    if (!take("Amplifier", &amplifier))
        return;
    if (amplifier) {
        amplifier->move(a.topLeft());
        keepInside(amplifier, a);
        // The width its contents ask for: at the first start the window may not have taken it
        // yet, and would grow over the column beside it.
        const int decoW = amplifier->frameGeometry().width() - amplifier->width();
        w = std::max(amplifier->frameGeometry().width(), amplifier->sizeHint().width() + decoW);
        if (amplifier->width() < w - decoW)
            amplifier->resize(w - decoW, amplifier->height());
        d = amplifier->frameGeometry().height() - amplifier->height();
    }
    if (!take("Control", &control))
        return;
    const int controlFrameH = control ? control->frameGeometry().height() : 0;
    if (control) {
        control->move(a.left() + w + gap, a.top());
        keepInside(control, a);
    }
    if (!take("Oscilloscope", &scope))
        return;
    if (scope) {
        scope->move(a.left() + w + gap, a.top() + controlFrameH + gap);
        if (control)
            resizeClient(scope, control->width(), scope->height());
        keepInside(scope, a);
    }
    if (!take("Notebook", &notebook))
        return;
    if (notebook) {
        const int scopeFrameH = scope ? scope->frameGeometry().height() : 0;
        notebook->move(a.left() + w + gap, a.top() + (controlFrameH + gap) + (scopeFrameH + gap));
        const int excess = (controlFrameH + gap) + (scopeFrameH + gap) + notebook->frameGeometry().height() - a.height();
        if (excess > 0 && scope) {
            resizeClient(scope, scope->width(), std::max(0, scope->height() - excess));
            notebook->move(a.left() + w + gap, scope->frameGeometry().bottom() + 1 + gap);
        }
        if (scope)
            resizeClient(notebook, scope->width(), notebook->height());
        // What the oscilloscope's minimum height kept of the excess comes off the notebook,
        // which would otherwise be pushed up over the oscilloscope's lower controls.
        const int below = notebook->frameGeometry().bottom() - a.bottom();
        if (below > 0)
            resizeClient(notebook, notebook->width(), std::max(0, notebook->height() - below));
        keepInside(notebook, a);
    }
    if (!take("TreeDlg", &tree))
        return;
    if (tree && amplifier) {
        const int ampFrameH = amplifier->frameGeometry().height();
        tree->move(a.left(), a.top() + ampFrameH + gap);
        resizeClient(tree, w - (amplifier->frameGeometry().width() - amplifier->width()), a.height() - (ampFrameH + gap) - d);
    } else if (tree) {
        tree->move(a.left(), a.top());
    }
    keepInside(tree, a);
    if (!take("TestPulse", &testPulse))
        return;
    if (testPulse) {
        const int x = a.left() + w + gap + (control ? control->frameGeometry().width() + gap : 0);
        testPulse->move(x, a.top());
        // Narrowed to the room right of the Control window, as far as its controls let it.
        const int room = a.left() + a.width() - x - (testPulse->frameGeometry().width() - testPulse->width());
        if (testPulse->width() > room)
            resizeClient(testPulse, std::max(room, testPulse->minimumWidth()), testPulse->height());
        keepInside(testPulse, a);
    }
    // A screen too small for these columns (1366 x 768): the Test Pulse window, kept on the
    // screen over the Control window's right end, leaves the Oscilloscope beside it, narrowed;
    // and the Notebook, for which the Oscilloscope's smallest height leaves no room below it,
    // goes below the Test Pulse window.
    if (testPulse && scope && testPulse->frameGeometry().intersects(scope->frameGeometry())) {
        const int decoW = scope->frameGeometry().width() - scope->width();
        const int width = testPulse->frameGeometry().left() - gap - scope->frameGeometry().left() - decoW;
        if (width >= scope->minimumWidth())
            resizeClient(scope, width, scope->height());
    }
    if (notebook && scope && testPulse && notebook->frameGeometry().intersects(scope->frameGeometry())) {
        const QRect beside = testPulse->frameGeometry();
        const int decoW = notebook->frameGeometry().width() - notebook->width();
        const int decoH = notebook->frameGeometry().height() - notebook->height();
        const int top = beside.bottom() + 1 + gap;
        const int width = a.left() + a.width() - beside.left() - decoW, height = a.top() + a.height() - top - decoH;
        if (width >= notebook->minimumWidth() && height >= notebook->minimumHeight()) {
            notebook->move(beside.left(), top);
            resizeClient(notebook, width, height);
        }
    }
}

bool CoreProgram::placeFirst(CoreDialog* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || window->isModal() || !screen)
        return false;
    QVector<QRect> controls, frames;
    QSize deco = window->frameGeometry().size() - window->size();
    for (const QByteArray& name : qAsConst(m_tiledWindows)) {
        QWidget* w = findWindow(name);
        if (!w || w == window || !w->isVisible())
            continue;
        frames << w->frameGeometry();
        controls << ControlsOf(w);
        deco = deco.expandedTo(w->frameGeometry().size() - w->size());
    }
    if (frames.isEmpty())
        return false;
    // The size the window keeps once its layouts have taken their first contents; the window
    // keeps it, as a later start restores only the place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize frame = window->frameGeometry().size().expandedTo(window->size() + deco);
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
    window->move(place.frame.topLeft());
    return true;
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
        for (const auto& p : kEditProxies)
            connectProxy(p.first, p.second);
        setEnabledList(kEditNotebookOnly, true);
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
    for (const char* key : {"Notebook_Cut", "Notebook_Copy", "Notebook_Undo", "Notebook_Redo"})
        syncProxy(key);
}
