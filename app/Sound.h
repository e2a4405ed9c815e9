#pragma once
// Turns a measured resistance into a tone of the interface board.
#include <QObject>
#include <QTimer>
#include <atomic>

class Sound : public QObject {
    Q_OBJECT
public:
    Sound();
    ~Sound() override;

    bool isOn() const { return mOn; }
    double freq() const { return mFreq; }
    double vol() const { return mVol; }

    // Switches the process-wide sound object off, from any thread.
    static void Off();

    // A board that will not stop the tone is retried this often after the first try, kRetryMs apart.
    static constexpr int kMaxRetries = 20;
    static constexpr int kRetryMs = 100;

signals:
    void sigOn(bool on);

public slots:
    void on(bool b);
    void output(double resist);
    void setFreq(int n);
    void setVol(int n);

private slots:
    void scheduleRetry(bool on);
    void retryOff();

private:
    std::atomic<bool> mOn{false};
    double mFreq = 100;
    double mVol = 100;
    QTimer mRetry;
    int mRetries = 0;
};
