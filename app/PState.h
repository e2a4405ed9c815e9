#pragma once
// The program's single state object: the 16-bit status word (what the program is
// doing and which control request is pending), the virtual-hardware flag, the
// amplifier's kind and name, the program kind and the version texts. Windows
// follow it through its signals; the core reads it through the plain entries.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class QDataStream;
class QMutex;
class QRecursiveMutex;

class PState : public QObject {
    Q_OBJECT
public:
    enum StatusBit : uint16_t {
        AcquiringBit = 0x01,
        ExecutingBit = 0x02,
        RunningBit = 0x04,
        RunningMacroBit = 0x08,
        WaitBit = 0x10,
        SkipBit = 0x20,
        HaltBit = 0x40,
        StopBit = 0x80,
        RecordingMacroBit = 0x100,
        WaitingForTriggerBit = 0x200,
        TestingBit = 0x400,
        TestPulseOnBit = 0x800,
    };
    static constexpr uint16_t kActivityMask = 0x000F;
    static constexpr uint16_t kControlMask = 0x00F0;
    static constexpr int32_t kVersionField = 32;  // the version field of the data files
    static constexpr int32_t kSettingsFileVersion = 1000;

    PState(QObject* program, const QByteArray& name);
    ~PState() override;

    static PState* instance();

    uint16_t status() const { return m_status.load(); }
    QByteArray name() const { return m_name; }
    QObject* program() const { return m_program; }

    bool acquiring() const { return bit(AcquiringBit); }
    bool executing() const { return bit(ExecutingBit); }
    bool running() const { return bit(RunningBit); }
    bool runningMacro() const { return bit(RunningMacroBit); }
    bool waiting() const { return bit(WaitBit); }
    bool skipped() const { return bit(SkipBit); }
    bool halted() const { return bit(HaltBit); }
    bool stopped() const { return bit(StopBit); }
    bool recordingMacro() const { return bit(RecordingMacroBit); }
    bool waitingForTrigger() const { return bit(WaitingForTriggerBit); }
    bool testing() const { return bit(TestingBit); }
    bool testPulseOn() const { return bit(TestPulseOnBit); }
    // Bit 11 under the name of what the test-pulse window keeps in it: its chosen pulse is the
    // user's test series. (Bit 10, `testing`, is the window's pulse being on.)
    bool testSeriesOn() const { return bit(TestPulseOnBit); }
    void setTestSeriesOn(bool on) { setTestPulseOn(on); }
    bool idle() const { return status() == 0; }
    bool activeUninterrupted() const;
    bool virtualHardware() const { return m_virtualHardware.load(); }
    uint8_t amplKind() const;
    QByteArray amplifierName() const;
    static uint8_t programKind();
    static int32_t settingsFileVersion() { return kSettingsFileVersion; }

    void setAcquiring(bool on);
    void setExecuting(bool on);
    void setRunning(bool on);
    void setRunningMacro(bool on);
    void setRecordingMacro(bool on);
    void setWaitingForTrigger(bool on);
    void setTesting(bool on);
    void setTestPulseOn(bool on);
    void setTestRun(bool on);
    void setAmplKind(uint8_t kind);
    void setVirtualHardware(bool on);

    // Refusals: each writes its notebook line when it refuses.
    bool refuseIfAcquiring(const QString& text);
    bool operationPossible(const QString& text);

    // Version texts from the built-in "Version.txt" and "Revision.txt".
    static QString loadVersion();
    static uint32_t versionMajor();
    static uint32_t versionMinor();
    static uint32_t versionPatch();
    static QByteArray shortVersion();
    static QByteArray buildText();
    static QByteArray versionText();
    // Bounded copies for the 32-byte version fields; nothing for a bound outside 1..32.
    static void copyVersionText(char* dst, int32_t len);
    static void streamVersionText(QDataStream* stream, int32_t n);

    // Written once by start-up.
    static void setProgramKind(uint8_t kind);

    // The trace store (a higher layer) hands over how its temporary file is closed; the state
    // object closes it when it ends, with the program. Null: nothing to close.
    using CloseProc = void (*)();
    static void setTraceFileCloser(CloseProc close);

    // Plain entries for the core: 0, false or nothing when the object is gone.
    static bool Acquiring();
    static bool Executing();
    static bool Running();
    static bool RunningMacro();
    static bool Waiting();
    static bool Skipped();
    static bool Halted();
    static bool Stopped();
    static bool StopWhileRunning();
    static bool VirtualHardware();
    static uint8_t AmplKind();
    static uint8_t ProgramKind();
    static void SetAmplKind(uint8_t kind);
    static void SetAmplifierName(const char* text);
    static void CopyAmplifierName(char* buffer, int32_t len);
    static void SetVirtualHardware(bool on);
    static void SetIdle();
    static void SetStop();

signals:
    void sigExecuting(bool on);
    void sigAcquiring(bool on);
    void sigRunning(bool on);
    void sigRecording(bool on);
    void sigStatChanged();
    void sigVirtualHWChanged(bool on);

public slots:
    void Idle();
    void resetCtrl(bool sig = false);
    void Wait();
    void Skip();
    void Halt();
    void Stop();

private slots:
    void syncMouse();

private:
    enum class Own { None, Acquiring, Executing, Running, Recording };

    bool bit(uint16_t mask) const { return (status() & mask) != 0; }
    void changeBits(uint16_t mask, bool on, bool endsControl, Own own);
    void request(uint16_t bit);

    QByteArray m_name;
    std::atomic<uint16_t> m_status{0};
    std::atomic<bool> m_virtualHardware{false};
    QObject* m_program;
    std::unique_ptr<QMutex> m_mutex;  // guards every change of the word, the flag, the kind and the name
    // Held from a change to the end of its signals, so that receivers see the changes in the
    // order they were made; recursive, so that a direct receiver may call a setter.
    std::unique_ptr<QRecursiveMutex> m_signalOrder;
};
