// Shared helpers of the plot framework tests: captured Qt log lines and error-log lines,
// and a worker thread that runs one call.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <functional>
#include <memory>

#include "base/ServiceHooks.h"

// Collects Qt's log lines (with their kind) and the error-log lines for one test.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        errors().clear();
        criticals().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        ServiceHooks::Table t{};
        t.writeError = [](const char* text) { errors() << QString::fromLatin1(text); };
        t.writeLine = [](const char*) {};
        ServiceHooks::Install(t);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        ServiceHooks::InstallDefault();
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static QStringList& errors()
    {
        static QStringList e;
        return e;
    }
    static QStringList& criticals()
    {
        static QStringList c;
        return c;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        lines() << text;
        if (type == QtCriticalMsg)
            criticals() << text;
    }
    QtMessageHandler m_previous;
};

// Runs fn on a thread of its own.
inline std::unique_ptr<QThread> startWorker(std::function<void()> fn)
{
    std::unique_ptr<QThread> t(QThread::create(std::move(fn)));
    t->start();
    return t;
}

// Lets the GUI thread run until done() holds or the deadline passes; true when it holds.
inline bool waitUntil(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
