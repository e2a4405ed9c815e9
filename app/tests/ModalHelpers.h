#pragma once
// Test helpers: answer modal windows automatically and run calls on a second thread
// (the core thread's stand-in) while the GUI thread keeps its event loop running.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>

#include "app/Alert.h"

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

// The alert service for the life of the watch; the text of every message box it shows is kept
// and the box answered with OK, as a user does.
class AlertWatch {
public:
    AlertWatch()
    {
        Alert::Create();
        mTimer.setInterval(5);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text().trimmed() == "OK") {
                    texts << box->text();
                    b->click();
                    return;
                }
        });
        mTimer.start();
    }
    ~AlertWatch()
    {
        mTimer.stop();
        Alert::Destroy();
    }
    QStringList texts;

private:
    QTimer mTimer;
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
