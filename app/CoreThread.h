#pragma once
// The thread on which the whole core lives: it pumps the core's events, then sleeps
// one time slice, until it is told to stop.
#include <QMutex>
#include <QThread>
#include <atomic>

class CoreThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kTimeSliceMs = 10;

    explicit CoreThread(QObject* parent = nullptr);
    // Sets the stop flag and waits for the loop to end before the thread object goes.
    ~CoreThread() override;

    bool stopRequested() const { return m_stop.load(); }

public slots:
    // The flag is never cleared: a stopped thread does not loop again.
    void stopProcess();

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
    QMutex m_stopMutex;
};
