#pragma once
// A notebook with its error log pane, outside any program, and helpers that wait for the GUI
// thread to run the requests that other threads emitted.
#include "tools/ErrorLog.h"
#include "tools/Notebook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <thread>

// Processes events until pred holds or 15 s have passed; returns pred's last answer.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// Runs f on a worker thread while the GUI thread keeps processing events.
inline void OnWorker(const std::function<void()>& f)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        f();
        done = true;
    });
    WaitFor([&] { return done.load(); }, 30000);
    t.join();
    // Whatever the worker posted before it finished is queued by now: deliver it, so that the
    // caller sees the state the worker left, however late the last wait-loop pass came.
    QCoreApplication::sendPostedEvents();
}

// Answers the next modal window (dialogs run with exec()), or the given dialog once shown.
inline void AnswerNextModal(const std::function<void(QWidget*)>& act, QWidget* dialog = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QPointer<QWidget> target(dialog);
    const bool any = !dialog;
    QObject::connect(timer, &QTimer::timeout, [timer, act, target, any] {
        QWidget* w = any ? QApplication::activeModalWidget() : target.data();
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

struct NotebookKit {
    std::unique_ptr<ErrorLog> pane{new ErrorLog};
    std::unique_ptr<Notebook> notebook{new Notebook(nullptr, pane.get())};

    QString text() const { return notebook->toPlainText(); }
    QStringList lines() const { return text().split(QLatin1Char('\n')); }
    QString paneText() const { return pane->toPlainText(); }
};
