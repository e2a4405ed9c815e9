#pragma once
// The thread on which the whole core lives: it pumps the core's events, then sleeps
// one time slice, until it is told to stop. Work whose moment is known (a sweep's data
// due, the end of a sweep interval) asks for the next pump at that moment instead.
#include <QMutex>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class CoreThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kTimeSliceMs = 10;

    explicit CoreThread(QObject* parent = nullptr);
    // Sets the stop flag and waits for the loop to end before the thread object goes.
    ~CoreThread() override;

    bool stopRequested() const { return m_stop.load(); }

    // The next pump starts no later than `seconds` from now (0 or less: at once), else after
    // the time slice as usual. Holds until that moment has passed.
    void pumpWithin(double seconds);
    // Seconds until the moment asked for comes (negative once it has passed), -1 when none
    // is asked for.
    double secondsToWake();

public slots:
    // The flag is never cleared: a stopped thread does not loop again.
    void stopProcess();

protected:
    void run() override;

private:
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> m_stop{false};
    QMutex m_stopMutex;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    // The earliest moment asked for, and a pump asked for at once (which leaves that moment
    // standing).
    Clock::time_point m_wakeAt = Clock::time_point::max();
    bool m_wakeNow = false;
};
