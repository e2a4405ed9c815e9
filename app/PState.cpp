/*
 * Keeps the status word and tells the rest of the program when it changes. A change is made under
 * m_mutex and its signals go out after that lock is released, while m_signalOrder is still held,
 * so changes and signals keep the same order. sigStatChanged also drives syncMouse, which picks
 * the cursor from the word. The static entries go through gState and fall back to 0, false or
 * nothing without an object. The version values stand apart, at file scope under a lock of their
 * own.
 */
#include "app/PState.h"

#include "app/CoreProgram.h"
#include "app/Mouse.h"
#include "base/ArrayPrims.h"
#include "base/LinkRegister.h"

#include <QDataStream>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRecursiveMutex>
#include <QTextStream>
#include <algorithm>
#include <cstring>

static void InitVersionResources() { Q_INIT_RESOURCE(version); }

namespace {

QPointer<PState> gState;
std::atomic<uint8_t> gProgramKind{0};
std::atomic<uint8_t> gAmplKind{0};
QByteArray gAmplifierName;  // written and read under the state's mutex
std::atomic<PState::CloseProc> gCloseTraceFile{nullptr};

// The version values: written by loadVersion at construction, read from any thread after.
QMutex gVersionLock;
uint32_t gMajor = 0, gMinor = 0, gPatch = 0;
QByteArray gShortVersion, gBuildText, gVersionText;

// The live state object, or null. A legacy entry may run on the core thread while the GUI
// thread holds the only other reference; the object outlives the core thread at shutdown.
PState* Live() { return gState.data(); }

// Needs len of at least 1. It copies at most len - 1 bytes and ends them with a zero, so a 32-byte
// field holds up to 31 characters; bytes after the zero are left as they were.
void CopyBounded(const QByteArray& text, char* dst, int32_t len) {
    const int32_t n = std::min<int32_t>(text.size(), len - 1);
    if (n > 0)
        std::memcpy(dst, text.constData(), size_t(n));
    dst[n] = 0;
}

}  // namespace

QG_LINK_SIGNALS("PState", []() -> QObject* { return PState::instance(); }, sigAcquiring, sigExecuting,
                sigRecording, sigRunning, sigVirtualHWChanged, sigStatChanged);

PState::PState(QObject* program, const QByteArray& name)
    : QObject(program), m_name(name), m_program(program)
{
    // An object made while another lives gets no mutexes, and the setters that test m_mutex then
    // do nothing on it.
    if (gState)
        return;
    gState = this;
    m_mutex = std::make_unique<QMutex>();
    m_signalOrder = std::make_unique<QRecursiveMutex>();
    loadVersion();
    // A signal sent from another thread is queued to this object's thread, so syncMouse reads the
    // word as it stands when it runs, not as it was at the change.
    connect(this, &PState::sigStatChanged, this, &PState::syncMouse);
}

PState::~PState()
{
    m_mutex.reset();
    // gState is cleared only later, by the QObject destructor, so this still tells the registered
    // object from a further one, which must not release what is shared.
    if (gState == this) {
        ScratchBufferFree();
        // Loaded once, so the pointer tested is the pointer called.
        if (CloseProc close = gCloseTraceFile.load())
            close();
    }
}

void PState::setTraceFileCloser(CloseProc close) { gCloseTraceFile = close; }

PState* PState::instance() { return gState.data(); }

bool PState::activeUninterrupted() const
{
    // One read serves both tests. 0x05 (acquiring and running) gives true; 0x15, with a wait
    // pending, gives false.
    const uint16_t s = status();
    return (s & kActivityMask) != 0 && (s & kControlMask) == 0;
}

uint8_t PState::amplKind() const { return gAmplKind.load(); }

QByteArray PState::amplifierName() const
{
    if (!m_mutex)
        return QByteArray();
    // The name is not atomic, so it is copied under the mutex that SetAmplifierName writes under.
    QMutexLocker g(m_mutex.get());
    return gAmplifierName;
}

uint8_t PState::programKind() { return gProgramKind.load(); }
void PState::setProgramKind(uint8_t kind) { gProgramKind = kind; }

// ---------------------------------------------------------------------------------------------
// Status word

void PState::changeBits(uint16_t mask, bool on, bool endsControl, Own own)
{
    if (!m_mutex)
        return;
    // A cheap test without locks; it is repeated below because another thread may change the word
    // in between. A mask counts as on only when all its bits are set, so setTestRun(true) on 0x400
    // still adds 0x800.
    if (((status() & mask) == mask) == on)
        return;
    // Always taken before m_mutex; a method locking the two in the other order could deadlock with
    // this one.
    QMutexLocker order(m_signalOrder.get());
    uint16_t word;
    {
        // This mutex is not recursive. It must be free again before the signals, or a direct
        // receiver calling a setter would block on itself.
        QMutexLocker g(m_mutex.get());
        word = status();
        if (((word & mask) == mask) == on)
            return;
        word = on ? uint16_t(word | mask) : uint16_t(word & ~mask);
        // A control request ends with the last activity: 0x11 less acquiring leaves 0x10 and
        // becomes 0, while 0x15 becomes 0x14 and keeps its wait because running goes on.
        if (endsControl && (word & kActivityMask) == 0)
            word &= uint16_t(~kControlMask);
        m_status = word;
    }
    const bool now = (word & mask) != 0;
    // The bit's own signal comes before the general one, and both find the new word already
    // stored.
    switch (own) {
    case Own::Acquiring: emit sigAcquiring(now); break;
    case Own::Executing: emit sigExecuting(now); break;
    case Own::Running: emit sigRunning(now); break;
    case Own::Recording: emit sigRecording(now); break;
    case Own::None: break;
    }
    emit sigStatChanged();
}

void PState::setAcquiring(bool on) { changeBits(AcquiringBit, on, true, Own::Acquiring); }
void PState::setExecuting(bool on) { changeBits(ExecutingBit, on, true, Own::Executing); }
void PState::setRunning(bool on) { changeBits(RunningBit, on, true, Own::Running); }
void PState::setRunningMacro(bool on) { changeBits(RunningMacroBit, on, true, Own::None); }
void PState::setRecordingMacro(bool on) { changeBits(RecordingMacroBit, on, false, Own::Recording); }
void PState::setWaitingForTrigger(bool on) { changeBits(WaitingForTriggerBit, on, false, Own::None); }
void PState::setTesting(bool on) { changeBits(TestingBit, on, false, Own::None); }
void PState::setTestPulseOn(bool on) { changeBits(TestPulseOnBit, on, false, Own::None); }
void PState::setTestRun(bool on) { changeBits(TestingBit | TestPulseOnBit, on, true, Own::None); }

void PState::request(uint16_t bitMask)
{
    // A request already pending is not announced again.
    if (!m_mutex || (status() & bitMask))
        return;
    QMutexLocker order(m_signalOrder.get());
    {
        QMutexLocker g(m_mutex.get());
        if (status() & bitMask)
            return;
        // At most one control request is pending, the latest: Stop on 0x11 gives 0x81. The
        // activity bits stay as they are.
        m_status = uint16_t((status() & ~kControlMask) | bitMask);
    }
    emit sigStatChanged();
}

void PState::Wait() { request(WaitBit); }
void PState::Skip() { request(SkipBit); }
void PState::Halt() { request(HaltBit); }
void PState::Stop() { request(StopBit); }

void PState::resetCtrl(bool sig)
{
    if (!m_mutex)
        return;
    QMutexLocker order(m_signalOrder.get());
    {
        QMutexLocker g(m_mutex.get());
        m_status = uint16_t(status() & ~kControlMask);
    }
    // Silent by default, and then the cursor is not brought up to date either. When asked for, the
    // signal is sent even if no request was pending.
    if (sig)
        emit sigStatChanged();
}

void PState::Idle()
{
    if (!m_mutex || status() == 0)
        return;
    QMutexLocker order(m_signalOrder.get());
    {
        QMutexLocker g(m_mutex.get());
        if (status() == 0)
            return;
        // Clears the recording, trigger and test bits too. Only sigStatChanged follows, so a
        // receiver of sigRunning or sigAcquiring alone does not hear of it.
        m_status = 0;
    }
    emit sigStatChanged();
}

void PState::setAmplKind(uint8_t kind)
{
    if (!m_mutex)
        return;
    QMutexLocker g(m_mutex.get());
    gAmplKind = kind;
}

void PState::setVirtualHardware(bool on)
{
    if (!m_mutex)
        return;
    QMutexLocker order(m_signalOrder.get());
    {
        QMutexLocker g(m_mutex.get());
        m_virtualHardware = on;
    }
    // Sent on each call, even when the flag already had this value.
    emit sigVirtualHWChanged(on);
}

void PState::syncMouse()
{
    const uint16_t s = status();
    // The order decides. Testing resets the cursor even during an activity; 0x21 (acquiring, skip)
    // shows the watch, 0x11 the wait cursor, and 0x81 resets. A word such as 0x100, recording
    // alone, matches no branch and leaves the cursor alone. Repeated calls do not pile up cursors,
    // since Mouse takes off the old frames before it pushes new ones.
    if (s == 0 || (s & TestingBit))
        Mouse::Reset();
    else if (activeUninterrupted() || (s & SkipBit))
        Mouse::SetWatch();
    else if (s & WaitBit)
        Mouse::SetWait();
    else if (s & (HaltBit | StopBit))
        Mouse::Reset();
}

// ---------------------------------------------------------------------------------------------
// Refusals

bool PState::refuseIfAcquiring(const QString& text)
{
    // True means refused here, the opposite sense of operationPossible.
    if (!acquiring())
        return false;
    CoreProgram::note(text);
    return true;
}

bool PState::operationPossible(const QString& text)
{
    const uint16_t s = status();
    // The first match names the reason, so 0x05 is reported as "acquiring". Executing alone does
    // not refuse.
    const char* what = (s & AcquiringBit)      ? "acquiring"
                       : (s & RunningBit)      ? "running"
                       : (s & RunningMacroBit) ? "running macro"
                                               : nullptr;
    if (!what)
        return true;
    CoreProgram::note(QStringLiteral("Operation impossible when %1: ").arg(QLatin1String(what)) + text);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Version texts

QString PState::loadVersion()
{
    InitVersionResources();
    QMutexLocker g(&gVersionLock);
    // A file that is missing or does not have exactly three parts on its first line leaves the
    // version at 0.0.0.
    gMajor = gMinor = gPatch = 0;
    QFile version(QStringLiteral(":/Version.txt"));
    if (version.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = version.readLine().split('.');
        if (parts.size() == 3) {
            uint32_t* fields[3] = {&gMajor, &gMinor, &gPatch};
            for (int i = 0; i < 3; ++i) {
                bool ok = false;
                // Trimming removes the line end from the last part. A part that is not a number
                // counts as 0, so "2.x.7" reads as 2.0.7.
                const uint32_t v = parts[i].trimmed().toUInt(&ok, 10);
                *fields[i] = ok ? v : 0;
            }
        }
    }
    gShortVersion = QByteArray::number(gMajor) + '.' + QByteArray::number(gMinor);

    QFile revision(QStringLiteral(":/Revision.txt"));
    // Without this resource the build and full texts are not written, and the result is empty.
    if (!revision.open(QIODevice::ReadOnly))
        return QString();
    QTextStream in(&revision);
    while (!in.atEnd()) {
        QString line = in.readLine().simplified();
        // The search ends at the first blank line.
        if (line.isEmpty())
            break;
        if (!line.contains(QLatin1String("Rev:")))
            continue;
        line = line.remove(QLatin1String("Rev:")).simplified();
        bool ok = false;
        const qlonglong n = line.toLongLong(&ok, 10);
        if (!ok)
            continue;
        // The build is one more than the recorded number: "Rev: 41" gives "[Build 42]", and with
        // version 2.0.7 the full text is "2.0.7 [Build 42]".
        gBuildText = "[Build " + QByteArray::number(n + 1) + ']';
        if (n + 1 != 0)
            break;
    }
    gVersionText = gShortVersion + '.' + QByteArray::number(gPatch) + ' ' + gBuildText;
    return QString::fromLatin1(gBuildText);
}

// Each getter locks for its own read and returns a copy, so callers never hold this lock.
uint32_t PState::versionMajor() { QMutexLocker g(&gVersionLock); return gMajor; }
uint32_t PState::versionMinor() { QMutexLocker g(&gVersionLock); return gMinor; }
uint32_t PState::versionPatch() { QMutexLocker g(&gVersionLock); return gPatch; }
QByteArray PState::shortVersion() { QMutexLocker g(&gVersionLock); return gShortVersion; }
QByteArray PState::buildText() { QMutexLocker g(&gVersionLock); return gBuildText; }
QByteArray PState::versionText() { QMutexLocker g(&gVersionLock); return gVersionText; }

void PState::copyVersionText(char* dst, int32_t len)
{
    if (!dst || len < 1 || len > kVersionField)
        return;
    CopyBounded(versionText(), dst, len);
}

void PState::streamVersionText(QDataStream* stream, int32_t n)
{
    if (!stream || n < 1 || n > kVersionField)
        return;
    // Zeroed first because CopyBounded leaves the tail alone. Exactly n raw bytes go out, with no
    // length before them: a text of 16 characters in a field of 32 is followed by 16 zeros.
    char field[kVersionField] = {};
    CopyBounded(versionText(), field, n);
    stream->writeRawData(field, n);
}

// ---------------------------------------------------------------------------------------------
// Plain entries for the core

bool PState::Acquiring() { PState* s = Live(); return s && s->acquiring(); }
bool PState::Executing() { PState* s = Live(); return s && s->executing(); }
bool PState::Running() { PState* s = Live(); return s && s->running(); }
bool PState::RunningMacro() { PState* s = Live(); return s && s->runningMacro(); }
bool PState::Waiting() { PState* s = Live(); return s && s->waiting(); }
bool PState::Skipped() { PState* s = Live(); return s && s->skipped(); }
bool PState::Halted() { PState* s = Live(); return s && s->halted(); }
bool PState::Stopped() { PState* s = Live(); return s && s->stopped(); }

bool PState::StopWhileRunning()
{
    PState* s = Live();
    // Both bits are needed: 0x84 gives true, 0x80 alone false.
    return s && (s->status() & (RunningBit | StopBit)) == (RunningBit | StopBit);
}

bool PState::VirtualHardware() { PState* s = Live(); return s && s->virtualHardware(); }
// The kinds are stored at file scope and not in the object, so its absence has to be tested for 0
// to be returned.
uint8_t PState::AmplKind() { return Live() ? gAmplKind.load() : 0; }
uint8_t PState::ProgramKind() { return Live() ? gProgramKind.load() : 0; }

void PState::SetAmplKind(uint8_t kind)
{
    if (PState* s = Live())
        s->setAmplKind(kind);
}

void PState::SetAmplifierName(const char* text)
{
    PState* s = Live();
    if (!s || !s->m_mutex)
        return;
    QMutexLocker g(s->m_mutex.get());
    // Copies the characters, so the caller may reuse its buffer. Null clears the name.
    gAmplifierName = QByteArray(text ? text : "");
}

void PState::CopyAmplifierName(char* buffer, int32_t len)
{
    PState* s = Live();
    if (!s || !buffer || len < 1)
        return;
    // amplifierName returns a copy taken under the mutex, so the buffer is filled with no lock
    // held.
    CopyBounded(s->amplifierName(), buffer, len);
}

void PState::SetVirtualHardware(bool on)
{
    if (PState* s = Live())
        s->setVirtualHardware(on);
}

void PState::SetIdle()
{
    if (PState* s = Live())
        s->Idle();
}

void PState::SetStop()
{
    // Runs on the calling thread, and the signals are sent from there. The stop replaces a pending
    // wait, skip or halt.
    if (PState* s = Live())
        s->Stop();
}
