#include "settings/SettingsLog.h"

#include "base/LinkRegister.h"

#include <QDebug>
#include <QMutex>

namespace SettingsLog {
namespace {
QMutex sinkMutex;
Sink sink;

void Emit(Level level, const QString& line)
{
    Sink current;
    {
        QMutexLocker lock(&sinkMutex);
        current = sink;
    }
    if (current) {
        current(level, line);
    } else if (level == Level::Plain) {
        qDebug().noquote() << line;
    } else {
        qWarning().noquote() << line;
    }
}
} // namespace

void SetSink(Sink newSink)
{
    QMutexLocker lock(&sinkMutex);
    sink = std::move(newSink);
}
QG_LINK_ENTRIES("SettingsLog", sink);

void Note(const QString& line) { Emit(Level::Plain, line); }
void Error(const QString& line) { Emit(Level::Error, line); }

} // namespace SettingsLog
