#pragma once
// Run control of the batch link: starts and stops the link in a folder, can start the partner
// program itself, relays times and ticks, and writes the partner's sweep and target
// descriptions into the log window.
#include "batch/BatchJob.h"

#include <QtCore/QMetaObject>
#include <QtCore/QProcess>
#include <QtCore/QVariantList>

#include <memory>

namespace Batch {

class BatchMan : public BatchJob {
    Q_OBJECT
public:
    explicit BatchMan(QWidget* parent = nullptr);
    ~BatchMan() override;

    QProcess* targetProcess() const { return m_process.get(); }
    // How long Stop gives a partner program to end before it is killed.
    void setStopWaitMs(int ms) { m_stopWaitMs = ms; }

public slots:
    void Start(const QString& myDir, const QString& mySet = QString(), const QString& myApp = QString());
    void Stop();
    void Reply(const QByteArray& text) { reply(text); }

private slots:
    void readyForQuit() { emit sigReadyForQuit(); }
    void startup(bool connected);
    void getTime(const QString& time) { emit sigTime(time); }
    void getSweepInfo(const QVariantList& list);
    void getTarget(qint32 group, qint32 series, qint32 sweep, qint32 trace, qint32 level);

signals:
    void sigSpawn(bool running);
    void sigMessage(const QString& text, int persist = 5000);
    void sigLogCInput(const QString& text, const QColor& colour);
    void sigTime(const QString& time);
    void sigTick(int seconds);
    void sigExecuting(bool executing);
    void sigReadyForQuit();

private:
    std::unique_ptr<QProcess> m_process;
    QMetaObject::Connection m_timeLink;
    QMetaObject::Connection m_tickLink;
    bool m_running = false;
    int m_stopWaitMs = 3000;
};

// The class another program's host uses; it adds nothing.
class BatchComm : public BatchMan {
    Q_OBJECT
public:
    using BatchMan::BatchMan;
};

}  // namespace Batch
