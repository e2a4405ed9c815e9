/*
 * Runs a link session from Start to Stop, with an optional partner process beside it. The
 * constructor's connections last as long as the object and turn parser signals into coloured log
 * lines and status messages. The relays for time and ticks are made in Start and cut in Stop. Stop
 * closes the link first and then ends the process, and both Start and the destructor call it when
 * a session is still marked as running.
 */
#include "batch/BatchMan.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace Batch {

BatchMan::BatchMan(QWidget* parent) : BatchJob(parent)
{
    // LogInput has two overloads, so the wanted one must be named for connect.
    connect(this, &Parser::sigLogInput, this, qOverload<const QString&>(&BatchLog::LogInput));
    connect(this, &BatchMan::sigLogCInput, this, qOverload<const QString&, const QColor&>(&BatchLog::LogInput));
    connect(this, &Parser::sigSweepInfo, this, &BatchMan::getSweepInfo);
    connect(this, &Parser::sigGetTarget, this, &BatchMan::getTarget);
    connect(this, &Parser::sigStarted, this, &BatchMan::startup);
}

BatchMan::~BatchMan()
{
    if (m_running)
        Stop();
}

void BatchMan::Start(const QString& myDir, const QString& mySet, const QString& myApp)
{
    if (myDir.isEmpty() || !QFileInfo(myDir).isDir())
        return;
    // A second start would open the files again over the handles of the first.
    if (m_running)
        Stop();
    // The handles are kept so that Stop can cut these two relays; left in place, they would
    // deliver each time twice after a second Start.
    m_timeLink = connect(this, &Parser::sigGetTime, this, &BatchMan::getTime);
    m_tickLink = connect(this, &Parser::sigGotTick, this, &BatchMan::sigTick);
    // Set before the files are opened: after a failed opening, Stop or the next Start still
    // removes the relays.
    m_running = true;
    if (!startLink(myDir, true, false)) {
        emit sigMessage(tr("Failed: the link files cannot be opened in ") + QDir::toNativeSeparators(myDir));
        return;
    }
    emit sigMessage(tr("Started: waiting for connection..."));
    if (mySet.isEmpty() || myApp.isEmpty())
        return;
    // The set-up goes as one argument, so blanks in its path need no quotes. If the launch fails,
    // the link stays open and a partner started otherwise can still connect.
    m_process = std::make_unique<QProcess>();
    m_process->start(myApp, {mySet}, QIODevice::ReadWrite);
    if (!m_process->waitForStarted(5000)) {
        emit sigMessage(tr("target application could not be started: ") + m_process->errorString());
        m_process.reset();
        emit sigSpawn(false);
        return;
    }
    emit sigMessage(tr("target application started!  waiting for connection..."));
    emit sigSpawn(true);
}

void BatchMan::Stop()
{
    stopLink();
    disconnect(m_timeLink);
    disconnect(m_tickLink);
    m_running = false;
    if (!m_process)
        return;
    // The partner gets the time to act on "Terminate" and on the request to end before it is
    // killed; releasing a running process kills it at once.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // This blocks the caller: with the default of 3000 ms and the second after the kill, for
        // up to about four seconds.
        if (!m_process->waitForFinished(m_stopWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
    m_process.reset();
    emit sigSpawn(false);
}

void BatchMan::startup(bool connected)
{
    emit sigMessage(connected ? QStringLiteral("Connected") : QStringLiteral("Disonnected"), 5000);
}

// The list is the one sweepList builds: the number of sweeps, then five values for each. Sweep 0
// fills indices 1 to 5 and sweep 1 fills 6 to 10, so b, at 2 and then 7, is the second value of
// its sweep.
void BatchMan::getSweepInfo(const QVariantList& list)
{
    if (list.isEmpty())
        return;
    const int sweeps = list.at(0).toInt();
    const QColor blue(Qt::blue);
    if (list.size() > 1 && list.at(1).toString() == QLatin1String("nil")) {
        emit sigLogCInput(QStringLiteral("nil"), blue);
        return;
    }
    for (int i = 0; i < sweeps; ++i) {
        const int b = 2 + 5 * i;
        // The count comes from the text's separators, so a sweep with too few fields is caught
        // here before its values are read.
        if (b + 3 >= list.size())
            return;
        emit sigLogCInput(
            QStringLiteral("SweepInfo: TraceCount %1, DataPoints %2, XInterval %3, DataFactor %4, FileOffset %5")
                .arg(list.at(b - 1).toInt())
                .arg(list.at(b).toInt())
                .arg(QString::number(list.at(b + 1).toDouble(), 'g', 6))
                .arg(QString::number(list.at(b + 2).toDouble(), 'g', 6))
                .arg(list.at(b + 3).toInt()),
            blue);
    }
}

void BatchMan::getTarget(qint32 group, qint32 series, qint32 sweep, qint32 trace, qint32 level)
{
    emit sigLogCInput(QStringLiteral("GetTarget: Group %1, Series %2, Sweep %3, Trace %4, Level %5")
                          .arg(group)
                          .arg(series)
                          .arg(sweep)
                          .arg(trace)
                          .arg(level),
                      Qt::blue);
}

}  // namespace Batch
