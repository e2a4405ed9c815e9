#pragma once
// Test helpers: answer modal windows automatically and run calls on a second thread
// (the core thread's stand-in) while the GUI thread keeps its event loop running.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>

// Waits (processing events) for the next modal window, then hands it to `act`.
// Several answerers queue up: each takes the next modal window it has not seen.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> act, QWidget* skip = nullptr)
        : mAct(std::move(act)), mSkip(skip)
    {
        mTimer.setInterval(5);
        connect(&mTimer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == mSkip || !w->isVisible() || mDone)
                return;
            mDone = true;
            mTimer.stop();
            mAct(w);
        });
        mTimer.start();
    }
    bool done() const { return mDone; }

private:
    std::function<void(QWidget*)> mAct;
    QWidget* mSkip;
    QTimer mTimer;
    bool mDone = false;
};

// Runs f on another thread; the GUI thread processes events until it returns.
// `ticks` counts timer ticks on the GUI thread meanwhile (the GUI stays responsive).
template <class F>
void RunOffGuiThread(F f, int* ticks = nullptr)
{
    std::atomic<bool> finished{false};
    QTimer tick;
    tick.setInterval(5);
    int count = 0;
    QObject::connect(&tick, &QTimer::timeout, [&count] { ++count; });
    tick.start();
    std::thread t([&] {
        f();
        finished = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!finished && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    t.join();
    if (ticks)
        *ticks = count;
}
