/*
 * Pushes cursors on the toolkit's override stack and animates the wait and watch kinds by pushing
 * one more frame at each timer tick. A slot called off the GUI thread emits its matching signal,
 * whose blocking connection runs the same slot on the GUI thread before the caller goes on. The
 * stack is shared with the toolkit, so mFrameCount records how many of its top entries belong to
 * the running animation, while mCurrent and mPrevious hold the kind in force and the one before
 * it. The static entries reach the object through gMouse and do nothing until Create has run.
 */
#include "app/Mouse.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {
// Clears itself when the object is deleted, so the static entries find null after Destroy.
QPointer<Mouse> gMouse;
}

static void InitCursorResources() { Q_INIT_RESOURCE(cursors); }

Mouse::Mouse()
{
    mTimer = new QTimer(this);
    mTimer->setInterval(kFrameMs);
    InitCursorResources();
    // Frames load pairwise; the first image that will not load ends the loading, and
    // the frames not loaded stay arrows.
    for (int i = 0; i < kFrames; ++i) {
        QPixmap wait(QStringLiteral(":/wait%1.png").arg(i + 1));
        if (wait.isNull())
            break;
        // The hot spot is the image's centre here, but a fixed point near the upper left corner
        // for the watch.
        mWait[i] = QCursor(wait, wait.width() / 2, wait.height() / 2);
        QPixmap watch(QStringLiteral(":/watch%1.png").arg(i + 1));
        if (watch.isNull())
            break;
        mWatch[i] = QCursor(watch, 4, 7);
    }
    // The emitter sleeps until the slot has returned. Emitting on the object's own thread would
    // deadlock, which is why each slot tests offGuiThread before it emits.
    const auto bq = Qt::BlockingQueuedConnection;
    connect(this, &Mouse::sigSet, this, &Mouse::set, bq);
    connect(this, &Mouse::sigReset, this, &Mouse::reset, bq);
    connect(this, &Mouse::sigPopLast, this, &Mouse::popLast, bq);
    connect(this, &Mouse::sigSetArrow, this, &Mouse::setArrow, bq);
    connect(this, &Mouse::sigSetWait, this, &Mouse::setWait, bq);
    connect(this, &Mouse::sigSetWatch, this, &Mouse::setWatch, bq);
    connect(this, &Mouse::sigSetCross, this, &Mouse::setCross, bq);
    connect(this, &Mouse::sigSetHelp, this, &Mouse::setHelp, bq);
}

Mouse::~Mouse()
{
    if (mTimer)
        mTimer->stop();
}

void Mouse::Create()
{
    // sigSet carries this type through a queued connection, which needs it registered.
    qRegisterMetaType<Mouse::Cursor>("Mouse::Cursor");
    if (gMouse)
        return;
    gMouse = new Mouse();
}

void Mouse::Destroy() { delete gMouse.data(); }
Mouse* Mouse::Instance() { return gMouse.data(); }

bool Mouse::offGuiThread() const { return QThread::currentThread() != thread(); }
bool Mouse::animating() const { return mTimer->isActive(); }

void Mouse::stopAnimation()
{
    mTimer->stop();
    // Both kinds share one timer. Without this, a change from wait to watch would leave two slots
    // pushing frames at each tick.
    disconnect(mTimer, &QTimer::timeout, nullptr, nullptr);
    // Takes off just the animation's own entries, so a plain cursor pushed earlier shows again.
    for (; mFrameCount > 0; --mFrameCount)
        QGuiApplication::restoreOverrideCursor();
}

void Mouse::startAnimation()
{
    // The unique connection keeps a repeated start from ticking twice. A kind that is not animated
    // ends in stopAnimation.
    if (mCurrent == Wait)
        connect(mTimer, &QTimer::timeout, this, &Mouse::waitCursor, Qt::UniqueConnection);
    else if (mCurrent == Watch)
        connect(mTimer, &QTimer::timeout, this, &Mouse::watchCursor, Qt::UniqueConnection);
    else {
        stopAnimation();
        return;
    }
    if (!mTimer->isActive())
        mTimer->start();
}

void Mouse::pushPlain(Qt::CursorShape shape, uint8_t kind)
{
    // The frames must go first, since they can be counted off only while they are on top of the
    // stack.
    stopAnimation();
    QGuiApplication::setOverrideCursor(QCursor(shape));
    mPrevious = mCurrent;
    mCurrent = kind;
}

void Mouse::pushAnimated(uint8_t kind)
{
    stopAnimation();
    QGuiApplication::setOverrideCursor(kind == Wait ? mWait[0] : mWatch[0]);
    // Frame 0 is already on the stack, so the first tick goes on with frame 1.
    mFrameCount = 1;
    mPrevious = mCurrent;
    mCurrent = kind;
    startAnimation();
}

void Mouse::setArrow()
{
    if (offGuiThread())
        return void(emit sigSetArrow());
    pushPlain(Qt::ArrowCursor, Arrow);
}

void Mouse::setCross()
{
    if (offGuiThread())
        return void(emit sigSetCross());
    pushPlain(Qt::CrossCursor, Cross);
}

void Mouse::setHelp()
{
    if (offGuiThread())
        return void(emit sigSetHelp());
    pushPlain(Qt::WhatsThisCursor, Help);
}

void Mouse::setWait()
{
    if (offGuiThread())
        return void(emit sigSetWait());
    pushAnimated(Wait);
}

void Mouse::setWatch()
{
    if (offGuiThread())
        return void(emit sigSetWatch());
    pushAnimated(Watch);
}

void Mouse::tick(const QCursor* frames)
{
    // With 8 frames, the counts 1 to 7 push the frames 1 to 7. At 8 all eight entries come off and
    // frame 0 is pushed again, which bounds the stack and keeps the index within the array.
    if (mFrameCount > kFrames - 1) {
        for (; mFrameCount > 0; --mFrameCount)
            QGuiApplication::restoreOverrideCursor();
    }
    QGuiApplication::setOverrideCursor(frames[mFrameCount]);
    ++mFrameCount;
}

void Mouse::waitCursor() { tick(mWait); }
void Mouse::watchCursor() { tick(mWatch); }

void Mouse::popLast()
{
    if (offGuiThread())
        return void(emit sigPopLast());
    // A running animation counts as one cursor, however many frames it has pushed.
    if (mFrameCount > 0)
        stopAnimation();
    else
        QGuiApplication::restoreOverrideCursor();
    // After Cross then Wait, the pop leaves Cross on the stack and mCurrent becomes Cross. An
    // empty stack sets both kinds back to 0.
    if (QGuiApplication::overrideCursor())
        mCurrent = mPrevious;
    else
        mCurrent = mPrevious = 0;
    // Resumes the animation if the kind returned to is an animated one; otherwise it makes sure
    // the timer is stopped.
    startAnimation();
}

void Mouse::reset()
{
    if (offGuiThread())
        return void(emit sigReset());
    // Stopping first brings mFrameCount to 0 and keeps a later tick from pushing a frame on the
    // cleared stack.
    stopAnimation();
    clearStack();
}

void Mouse::clearStack()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void Mouse::set(Mouse::Cursor curs)
{
    if (offGuiThread())
        return void(emit sigSet(curs));
    switch (curs) {
    case Arrow: setArrow(); break;
    case Cross: setCross(); break;
    case Wait: setWait(); break;
    case Watch: setWatch(); break;
    case Help: setHelp(); break;
    default: reset(); break;
    }
}

void Mouse::SetArrow()
{
    if (Mouse* m = gMouse.data())
        m->setArrow();
}

void Mouse::SetWait()
{
    if (Mouse* m = gMouse.data())
        m->setWait();
}

void Mouse::SetWatch()
{
    if (Mouse* m = gMouse.data())
        m->setWatch();
}

void Mouse::PopLast()
{
    if (Mouse* m = gMouse.data())
        m->popLast();
}

void Mouse::Reset()
{
    if (Mouse* m = gMouse.data())
        m->reset();
}

void Mouse::ToggleBusy()
{
    if (Mouse* m = gMouse.data()) {
        // The kinds live on the GUI thread; read them there.
        int current = 0;
        // The captured reference to a local stays valid because the caller blocks until the lambda
        // has run.
        if (m->offGuiThread())
            QMetaObject::invokeMethod(m, [m, &current] { current = m->mCurrent; }, Qt::BlockingQueuedConnection);
        else
            current = m->mCurrent;
        // Wait turns into Watch; every other kind turns into Wait.
        if (current == Wait)
            m->setWatch();
        else
            m->setWait();
    }
}

int Mouse::Current()
{
    Mouse* m = gMouse.data();
    // 0 is also the value of Arrow, so a caller cannot tell a missing service from the arrow.
    if (!m)
        return 0;
    if (!m->offGuiThread())
        return m->mCurrent;
    int current = 0;
    QMetaObject::invokeMethod(m, [m, &current] { current = m->mCurrent; }, Qt::BlockingQueuedConnection);
    return current;
}
