// The core's notebook entries: plain functions that any thread may call. They never touch a
// widget; each finds the notebook and emits one of its requests, which the GUI thread runs
// in the order one thread emitted them. Without a notebook the text entries write to the
// debug output and the others do nothing.
#include "tools/Notebook.h"

#include "app/CoreProgram.h"
#include "app/CoreTimeStamp.h"
#include "app/EventUtil.h"
#include "base/Decode.h"
#include "base/LegacyText.h"
#include "base/NumericsLog.h"
#include "base/ServiceHooks.h"
#include "settings/SettingsLog.h"
#include "tools/ErrorLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMaxWidth = 250;

int32_t Width(int32_t w) { return std::min(w, kMaxWidth); }

// The text of an 8-bit array: up to its first zero byte, or all high + 1 characters.
QByteArray Chars(const char* text, int32_t high)
{
    if (!text || high < 0)
        return QByteArray();
    const void* zero = std::memchr(text, 0, size_t(high) + 1);
    return QByteArray(text, zero ? int(static_cast<const char*>(zero) - text) : high + 1);
}

QString Text(const char* text, int32_t high) { return LegacyCharsToString(Chars(text, high).constData()); }

QByteArray RightJustified(const QByteArray& text, int32_t width)
{
    return text.rightJustified(std::max(Width(width), 0), ' ');
}

void Append(const QByteArray& text)
{
    if (Notebook* nb = Notebook::instance())
        nb->appendText(QString::fromLatin1(text));
}

void Debug(const QString& text) { qDebug().noquote() << text; }

QPointer<ErrorLog> gPane;  // the program's pane, also before the notebook exists

// Lines of the program's log that came before the notebook (a pool file the start could not
// read): kept, and shown once the notebook has started.
QMutex gEarlyLock;
QStringList gEarly;
bool gStarted = false;   // the notebook has started its first file
constexpr int kEarlyLines = 200;

// Keeps an error line of the time before the notebook's start, which begins a new file.
void KeepEarly(const QString& text)
{
    QMutexLocker lock(&gEarlyLock);
    if (!gStarted && gEarly.size() < kEarlyLines)
        gEarly << text;
}

ErrorLog* Pane(Notebook* nb) { return nb && nb->errorLog() ? nb->errorLog() : gPane.data(); }

void ErrorText(const QString& t, bool critical)
{
    Notebook* nb = Notebook::instance();
    if (!nb) {
        // Lines of the start-up before the notebook (the option switches the core reads as its
        // modules start) go to the program's pane, which the notebook shows once it is up; the
        // pane writes them to the debug output as well.
        if (ErrorLog* log = gPane.data())
            critical ? log->addCritical(t) : log->addError(t);
        else
            Debug(t);
        return;
    }
    // A half-built line is shown on its own before the window comes up.
    nb->endLine();
    nb->eShow();
    if (ErrorLog* log = Pane(nb))
        critical ? log->addCritical(t) : log->addError(t);
}

void ErrorEntry(const char* text, int32_t high, bool critical) { ErrorText(Text(text, high), critical); }

int32_t High(const char* text) { return text ? int32_t(std::strlen(text)) : -1; }

// ---- the seams of the lower folders
void HookLine(const char* t) { Notebook::WriteLine(t, High(t)); }
void HookString(const char* t) { Notebook::WriteString(t, High(t)); }
void HookError(const char* t) { Notebook::WriteError(t, High(t)); }
void HookEngineering(double v, int32_t w, bool blank)
{
    if (Notebook::instance())
        Append(Decode::engineering(v, Width(w), blank));
    else
        Debug(QStringLiteral("%1").arg(v));
}
void HookFlush() { Notebook::Update(); }

void NumericsSink(const char* text, bool endLine)
{
    endLine ? HookLine(text) : HookString(text);
}

void ProgramLog(CoreProgram::LogKind kind, const QString& text)
{
    Notebook* nb = Notebook::instance();
    if (kind != CoreProgram::LogKind::Plain)
        KeepEarly(text);
    if (nb)
        nb->appendLine(text);
    else
        Debug(text);
    if (ErrorLog* log = Pane(nb)) {
        if (kind == CoreProgram::LogKind::Error)
            log->addError(text);
        else if (kind == CoreProgram::LogKind::Critical)
            log->addCritical(text);
    }
}

void SettingsSink(SettingsLog::Level level, const QString& text)
{
    if (level != SettingsLog::Level::Plain) {
        ErrorText(text, level == SettingsLog::Level::Critical);
    } else if (Notebook* nb = Notebook::instance()) {
        nb->appendLine(text);
    } else {
        Debug(text);
    }
}

}  // namespace

void Notebook::WriteString(const char* text, int32_t high)
{
    if (Notebook* nb = instance())
        nb->appendText(Text(text, high));
    else
        Debug(QString::fromLatin1(Chars(text, high)));
}

void Notebook::WriteLine(const char* text, int32_t high)
{
    if (Notebook* nb = instance())
        nb->appendLine(Text(text, high));
    else
        Debug(QString::fromLatin1(Chars(text, high)));
}

void Notebook::WriteLn()
{
    if (Notebook* nb = instance())
        nb->endLine();
}

void Notebook::WriteError(const char* text, int32_t high) { ErrorEntry(text, high, false); }

void Notebook::WriteCritical(const char* text, int32_t high) { ErrorEntry(text, high, true); }

void Notebook::WriteChar(char c)
{
    if (c != 0)
        Append(QByteArray(1, c));
}

void Notebook::WriteBool(bool value) { Append(Decode::truth(value)); }

void Notebook::WriteCard(uint32_t value, int32_t width) { Append(Decode::cardinal(value, Width(width))); }

void Notebook::WriteInt(int32_t value, int32_t width) { Append(Decode::integer(value, Width(width))); }

void Notebook::WriteFixed(double value, int32_t width, int32_t decimals)
{
    Append(Decode::fixed(value, Width(width), std::clamp(decimals, 0, kMaxWidth)));
}

void Notebook::WriteScientific(double value, int32_t width, int32_t decimals)
{
    // The third argument is the number of decimals, as for WriteFixed: the formatter's own
    // width is that plus the sign, the leading digit, the point and the exponent.
    const int32_t d = std::clamp(decimals, 0, kMaxWidth - 7);
    if (instance())
        Append(RightJustified(Decode::scientific(value, d + 7), width));
}

void Notebook::WriteEngineering(double value, int32_t width, int32_t innerWidth)
{
    if (instance())
        Append(RightJustified(Decode::engineering(value, Width(innerWidth), true), width));
    else
        Debug(QStringLiteral("%1").arg(value));
}

void Notebook::WriteBits(uint16_t bits, int32_t count) { Append(Decode::binary(bits, count)); }

void Notebook::WriteDate(double seconds)
{
    if (!instance())
        return;
    // Whole seconds rounded down (a fraction never rounds up into the next second),
    // and a negative time still gives a time of day.
    double s = std::isfinite(seconds) ? std::fmod(std::floor(seconds), 86400.0) : 0.0;
    if (s < 0)
        s += 86400.0;
    CoreTimeStamp stamp;
    stamp.setSeconds(s);
    Append(EventUtil::timeText(stamp.dateTime(), false).toLatin1());
}

void Notebook::Clear()
{
    if (Notebook* nb = instance())
        nb->clearAll();
}

void Notebook::Update()
{
    if (instance())
        QCoreApplication::processEvents();
}

void Notebook::ShowEarlyLines()
{
    QStringList lines;
    {
        QMutexLocker lock(&gEarlyLock);
        lines.swap(gEarly);
        gStarted = true;
    }
    if (Notebook* nb = Notebook::instance())
        for (const QString& l : lines)
            nb->appendLine(l);
}

void Notebook::InstallEntries(ErrorLog* pane)
{
    gPane = pane;
    ServiceHooks::Table t = ServiceHooks::Get();
    t.writeLine = &HookLine;
    t.writeString = &HookString;
    t.writeError = &HookError;
    t.writeLn = &Notebook::WriteLn;
    t.writeChar = &Notebook::WriteChar;
    t.writeInt = &Notebook::WriteInt;
    t.writeFixed = &Notebook::WriteFixed;
    t.writeScientific = &Notebook::WriteScientific;
    t.writeEngineering = &HookEngineering;
    t.writeBits = &Notebook::WriteBits;
    t.clear = &Notebook::Clear;
    t.flush = &HookFlush;
    ServiceHooks::Install(t);
    NumericsLog::SetSink(&NumericsSink);
    SettingsLog::SetSink(&SettingsSink);
    CoreProgram::setLogSink(&ProgramLog);
}
