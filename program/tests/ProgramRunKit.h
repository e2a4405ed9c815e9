#pragma once
// What the program-level tests share to drive a running program from inside its own process:
// waiting for a state while events are processed, finding windows, and the "key value" report
// a child process hands back to its parent test.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <map>

namespace ProgramRunKit {

template <class F>
bool WaitFor(F condition, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

inline QString Env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

inline QWidget* Window(const char* name)
{
    Quellograph* p = ProgramStart::program();
    return p ? p->findWindow(name).data() : nullptr;
}

inline bool Shown(const char* name)
{
    QWidget* w = Window(name);
    return w && w->isVisible();
}

// One "key value" line appended to the report in `dir`.
inline void AppendReport(const QString& dir, const QString& key, const QString& value)
{
    QFile f(dir + "/report.txt");
    if (f.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&f) << key << ' ' << value << '\n';
}

inline std::map<QString, QString> ReadReport(const QString& dir)
{
    std::map<QString, QString> r;
    QFile f(dir + "/report.txt");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return r;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const int blank = line.indexOf(' ');
        if (blank > 0)
            r[line.left(blank)] = line.mid(blank + 1);
    }
    return r;
}

}  // namespace ProgramRunKit
