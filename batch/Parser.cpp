/*
 * Turns received text into typed signals, line by line. Parse splits the text, parseLine takes off
 * the prefixes and parts the word from its argument, and dispatch handles a few words itself and
 * finds the others in a table of handlers. A handler emits its signal and leaves a value in
 * m_readout, which logReadout then writes out behind m_label. These two and m_replyPrefix describe
 * the current line and are overwritten by later ones. A false from parseLine or dispatch ends the
 * whole message, not just the line.
 */
#include "batch/Parser.h"

#include "base/ScalarMath.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>
#include <QtCore/QTime>

#include <cmath>
#include <functional>

namespace Batch {

namespace {

// What a word's handling leaves to the line: go on and log, go on without a log line, or end
// the message.
enum class Next { Log, Quiet, End };

using Handler = std::function<Next(Parser*, const QString& rest, QVariant& readout)>;

// "Done" may stand anywhere in the argument, but its case counts.
bool DoneOf(const QString& rest) { return rest.contains(QLatin1String("Done")); }

// Quotes go before the split, so a comma inside quotes separates too. Empty fields are dropped and
// later ones move up: "a,,b" gives two elements, with b at index 1.
QStringList UnquotedList(const QString& rest)
{
    QString text = rest;
    text.remove(QLatin1Char('"'));
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString Unquoted(const QString& rest)
{
    QString text = rest;
    text.remove(QLatin1Char('"'));
    return text;
}

// The argument reaches the log through the readout, while the signal carries nothing.
template <class Signal>
Handler RestNoArg(Signal signal)
{
    return [signal](Parser* p, const QString& rest, QVariant& readout) {
        readout = rest;
        emit(p->*signal)();
        return Next::Log;
    };
}

// Log and signal get the same text, so with `unquote` the quotes are missing from both.
template <class Signal>
Handler RestArg(Signal signal, bool unquote = false)
{
    return [signal, unquote](Parser* p, const QString& rest, QVariant& readout) {
        const QString text = unquote ? Unquoted(rest) : rest;
        readout = text;
        emit(p->*signal)(text);
        return Next::Log;
    };
}

// The readout is left untouched, so the log line shows the "-----" that parseLine put there.
template <class Signal>
Handler Bare(Signal signal)
{
    return [signal](Parser* p, const QString&, QVariant&) {
        emit(p->*signal)();
        return Next::Log;
    };
}

template <class Signal>
Handler DoneWord(Signal signal)
{
    return [signal](Parser* p, const QString& rest, QVariant& readout) {
        const bool done = DoneOf(rest);
        readout = done;
        emit(p->*signal)(done);
        return Next::Log;
    };
}

template <class Signal>
Handler ListWord(Signal signal)
{
    return [signal](Parser* p, const QString& rest, QVariant& readout) {
        const QStringList list = UnquotedList(rest);
        readout = list;
        emit(p->*signal)(list);
        return Next::Log;
    };
}

Handler LogOnly()
{
    return [](Parser*, const QString&, QVariant&) { return Next::Log; };
}

// Built on the first call and shared by all parsers. That works because a handler captures no
// parser but gets the current one as its argument. Words must match exactly, case included.
const QHash<QString, Handler>& Words()
{
    using P = Parser;
    static const QHash<QString, Handler> words = [] {
        QHash<QString, Handler> w;
        for (auto [word, signal] : std::initializer_list<std::pair<const char*, void (P::*)()>>{
                 {"ConnectionIdentify", &P::sigConnectionIdentify},
                 {"ConnectionProperties", &P::sigConnectionProperties},
                 {"FileClosed", &P::sigFileClosed},
                 {"FileUpdated", &P::sigFileUpdated},
                 {"GetLoginKey", &P::sigGetLoginKey},
                 {"GetVersion", &P::sigGetVersion},
                 {"ImagingBreak", &P::sigImagingBreak},
                 {"ImagingGetRoi", &P::sigImagingGetRoi},
                 {"ImagingPrimeSeq", &P::sigImagingPrimeSeq},
                 {"ImagingSetSeqROI", &P::sigImagingSetSeqROI},
                 {"ImagingSetSeriesROI", &P::sigImagingSetSeriesROI},
                 {"ImagingSnapshot", &P::sigImagingSnapshot},
                 {"Login", &P::sigLogin},
                 {"Logout", &P::sigLogout},
                 {"OpenFile", &P::sigOpenFile},
                 {"OpenOnlineFile", &P::sigOpenOnlineFile},
                 {"OpenPgfFile", &P::sigOpenPgfFile},
                 {"OpenProtFile", &P::sigOpenProtFile},
                 {"SetPGF", &P::sigSetPGF},
                 {"TargetSelected", &P::sigTargetSelected},
                 {"WriteHeartbeat", &P::sigWriteHeartbeat}})
            w.insert(QLatin1String(word), RestNoArg(signal));
        using RestSignal = void (P::*)(const QString&);
        for (auto [word, signal] : std::initializer_list<std::pair<const char*, RestSignal>>{
                 {"Echo", &P::sigEcho},
                 {"Export", &P::sigExport},
                 {"GetMarker", &P::sigGetMarker},
                 {"GetSettings", &P::sigGetSettings},
                 {"HardwareAccess", &P::sigHardwareAccess},
                 {"Version", &P::sigVersion}})
            w.insert(QLatin1String(word), RestArg(signal));
        w.insert(QStringLiteral("GetComment"), RestArg(RestSignal(&P::sigGetComment), true));
        w.insert(QStringLiteral("GetLabel"), RestArg(RestSignal(&P::sigGetLabel), true));
        for (auto [word, signal] : std::initializer_list<std::pair<const char*, void (P::*)()>>{
                 {"DisableUserActions", &P::sigDisableUserActions},
                 {"EnableUserActions", &P::sigEnableUserActions},
                 {"ImagingSetHisto", &P::sigImagingSetHisto},
                 {"ImagingSetRange", &P::sigImagingSetRange},
                 {"ListMarkers", &P::sigListMarkers}})
            w.insert(QLatin1String(word), Bare(signal));
        using DoneSignal = void (P::*)(bool);
        for (auto [word, signal] : std::initializer_list<std::pair<const char*, DoneSignal>>{
                 {"CloseWindow", &P::sigCloseWindow},
                 {"DeleteSequence", &P::sigDeleteSequence},
                 {"ExecuteProtocol", &P::sigExecuteProtocol},
                 {"ExecuteSequence", &P::sigExecuteSequence},
                 {"SavePgfPool", &P::sigSavePgfPool},
                 {"SetComment", &P::sigSetComment},
                 {"SetLabel", &P::sigSetLabel},
                 {"SetPgfParams", &P::sigSetPgfParams},
                 {"SetTarget", &P::sigSetTarget},
                 {"SetValue", &P::sigSetValue},
                 {"SetWindow", &P::sigSetWindow},
                 {"ShowWindow", &P::sigShowWindow}})
            w.insert(QLatin1String(word), DoneWord(signal));
        using ListSignal = void (P::*)(const QStringList&);
        for (auto [word, signal] : std::initializer_list<std::pair<const char*, ListSignal>>{
                 {"GetOfflineAnalysis", &P::sigGetOffline},
                 {"GetOnlineAnalysis", &P::sigGetOnline},
                 {"ImagingComputeHisto", &P::sigImagingComputeHisto},
                 {"ImagingGetParams", &P::sigImagingGetParams},
                 {"ImagingRecompute", &P::sigImagingRecompute},
                 {"ImagingStartSeq", &P::sigImagingStartSeq},
                 {"ImagingTargetSelected", &P::sigImagingTargetSelected},
                 {"ListProtocols", &P::sigListProtocols},
                 {"ListSequences", &P::sigListSequences}})
            w.insert(QLatin1String(word), ListWord(signal));
        w.insert(QStringLiteral("ImagingSetOverlapReadout"), [](P* p, const QString& rest, QVariant& readout) {
            qDebug().noquote() << "ImagingSetOverlapReadout" << rest;
            const QStringList list = UnquotedList(rest);
            readout = list;
            emit p->sigImagingSetOverlapReadout(list);
            return Next::Log;
        });
        // Listed as known words, though they log just what dispatch logs for a word it does not
        // find: the label and "-----".
        for (const char* word : {"GetItemStatus", "SendOfflineAnalysis", "SendOnlineAnalysis", "Set",
                                 "SetMarkerGeneral", "SetMarkerSolutionIndex", "SetMarkerSolutionValue",
                                 "SweepInfoExt", "SystemEvent", "Time"})
            w.insert(QLatin1String(word), LogOnly());

        w.insert(QStringLiteral("acknowledged"), [](P* p, const QString& rest, QVariant& readout) {
            readout = rest;
            emit p->sigAcknowledged();
            return Next::Log;
        });
        // "Passed" is looked for before "Modified" and wins if both occur. With neither, the whole
        // argument is passed on as the result and logged as "false".
        w.insert(QStringLiteral("CheckStimulus"), [](P* p, const QString& rest, QVariant& readout) {
            readout = QStringLiteral("true");
            if (rest.contains(QLatin1String("Passed"))) {
                emit p->sigCheckSequence(QStringLiteral("Passed"));
            } else if (rest.contains(QLatin1String("Modified"))) {
                emit p->sigCheckSequence(QStringLiteral("Modified"));
            } else {
                readout = QStringLiteral("false");
                emit p->sigCheckSequence(rest);
            }
            return Next::Log;
        });
        // A single element serves as both first and last.
        w.insert(QStringLiteral("FileOpened"), [](P* p, const QString& rest, QVariant& readout) {
            readout = rest;
            const QStringList list = UnquotedList(rest);
            // Nothing to name without elements.
            if (!list.isEmpty())
                emit p->sigFileOpened(list.first(), list.last());
            return Next::Log;
        });
        // An argument that is no number counts as 0 children.
        w.insert(QStringLiteral("GetChildren"), [](P* p, const QString& rest, QVariant& readout) {
            const qint32 n = rest.toInt();
            readout = n;
            emit p->sigGetChildren(n);
            return Next::Log;
        });
        // Unlike UnquotedList, this yields one element even for an empty argument: a text without
        // a comma becomes the list's only entry, empty or not.
        w.insert(QStringLiteral("GetParameters"), [](P* p, const QString& rest, QVariant& readout) {
            const QString text = Unquoted(rest.trimmed());
            const QStringList list = text.contains(QLatin1Char(','))
                                         ? text.split(QLatin1Char(','), Qt::SkipEmptyParts)
                                         : QStringList{text};
            readout = list;
            emit p->sigGetParameters(list);
            return Next::Log;
        });
        w.insert(QStringLiteral("GetPgfParams"), [](P* p, const QString& rest, QVariant& readout) {
            QVariantList values;
            // Numbers on the link use a decimal point, so they are read in the C locale whatever
            // the user's settings are.
            const QLocale c = QLocale::c();
            // A field that is no number becomes 0 and keeps its place, but an empty field is
            // dropped and shifts those behind it.
            for (const QString& part : rest.split(QLatin1Char(','), Qt::SkipEmptyParts))
                values << c.toDouble(part.trimmed());
            readout = values;
            emit p->sigGetPgfParams(values);
            return Next::Log;
        });
        // Numbers beyond the fifth appear in the log but not in the signal.
        w.insert(QStringLiteral("GetTarget"), [](P* p, const QString& rest, QVariant& readout) {
            QVariantList values;
            QList<qint32> n;
            for (const QString& part : rest.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                n << part.trimmed().toInt();
                values << n.last();
            }
            readout = values;
            // Fewer than five numbers name no target.
            if (n.size() >= 5)
                emit p->sigGetTarget(n[0], n[1], n[2], n[3], n[4]);
            return Next::Log;
        });
        w.insert(QStringLiteral("GetTime"), [](P* p, const QString& rest, QVariant& readout) {
            // A text with a colon is taken as a clock time and passed on as it is, without a tick.
            if (!rest.contains(QLatin1Char(':'))) {
                // A number no count of seconds can be (beyond int, or not finite) gives 0.
                const double value = QLocale::c().toDouble(rest);
                // The range is tested before the cast, because converting a double that does not
                // fit an int is undefined in C++.
                const int seconds = std::isfinite(value) && std::fabs(value) < 2147483647.0 ? int(value) : 0;
                emit p->sigGotTick(seconds);
                // For "3725.5" the seconds are 3725: one hour, then 125 / 60 = 2 minutes, then 5
                // seconds, giving "01:02:05".
                const int h = seconds / 3600;
                const int m = (seconds - 3600 * h) / 60;
                const int s = seconds - 3600 * h - 60 * m;
                readout = QStringLiteral("%1:%2:%3")
                              .arg(h, 2, 10, QLatin1Char('0'))
                              .arg(m, 2, 10, QLatin1Char('0'))
                              .arg(s, 2, 10, QLatin1Char('0'));
            } else {
                readout = rest;
            }
            emit p->sigGetTime(readout.toString());
            return Next::Log;
        });
        // Without the reply prefix the word is a request, and the signal without arguments is
        // sent; with it, the version's parts go out through the other overload.
        w.insert(QStringLiteral("ImagingGetVersion"), [](P* p, const QString& rest, QVariant& readout) {
            if (p->replyPrefix().isEmpty()) {
                emit p->sigImagingGetVersion();
                return Next::Log;
            }
            const QStringList parts = rest.split(QLatin1Char(','), Qt::SkipEmptyParts);
            readout = parts;
            emit p->sigImagingGetVersion(parts);
            return Next::Log;
        });
        // Logged first; its signal follows the log line (dispatch).
        w.insert(QStringLiteral("NewSequence"), [](P*, const QString& rest, QVariant& readout) {
            readout = DoneOf(rest);
            return Next::Log;
        });
        // Two overloads tell the outcomes apart: a plain true for "Done", or else the argument
        // itself.
        w.insert(QStringLiteral("SelectSequence"), [](P* p, const QString& rest, QVariant& readout) {
            const bool done = DoneOf(rest);
            readout = done;
            if (done)
                emit p->sigSelectSequence(true);
            else
                emit p->sigSelectSequence(rest);
            return Next::Log;
        });
        // "3,Done" gives block 3 and true. An empty argument gives block -1, while a first field
        // that is no number, as in a bare "Done", gives 0.
        w.insert(QStringLiteral("SetSeqBlock"), [](P* p, const QString& rest, QVariant& readout) {
            const QString first = rest.section(QLatin1Char(','), 0, 0);
            const int block = first.isEmpty() ? -1 : first.trimmed().toInt();
            const bool done = DoneOf(rest);
            readout = done;
            emit p->sigSetSeqBlock(block, done);
            return Next::Log;
        });
        w.insert(QStringLiteral("SetSleep"), [](P* p, const QString& rest, QVariant& readout) {
            const double seconds = QLocale::c().toDouble(rest);
            readout = seconds;
            emit p->sigSetSleep(seconds);
            return Next::Log;
        });
        // Just a request is answered and signalled; the partner's own "Reply_Shutdown" must not
        // set off another shutdown. Both end the message, so lines behind them are not parsed.
        w.insert(QStringLiteral("Shutdown"), [](P* p, const QString& rest, QVariant& readout) {
            readout = rest;
            if (p->replyPrefix().isEmpty()) {
                emit p->sigReply(QByteArrayLiteral("Shutdown Done"));
                emit p->sigShutdown();
            }
            return Next::End;
        });
        // The acknowledgement is asked for before listeners hear of the start, so it precedes
        // whatever they send in response to sigStarted.
        w.insert(QStringLiteral("Started"), [](P* p, const QString& rest, QVariant& readout) {
            readout = rest;
            emit p->sigAnswer(QByteArrayLiteral("acknowledged"));
            emit p->sigStarted(true);
            return Next::Log;
        });
        // Being asked to terminate and being told that the partner has terminated are separate
        // words. The first is answered with "Terminated", the second with "acknowledged", and each
        // ends the message without a log line.
        w.insert(QStringLiteral("Terminate"), [](P* p, const QString&, QVariant&) {
            emit p->sigReply(QByteArrayLiteral("Terminated"));
            emit p->sigTerminate();
            return Next::End;
        });
        w.insert(QStringLiteral("Terminated"), [](P* p, const QString&, QVariant&) {
            emit p->sigAnswer(QByteArrayLiteral("acknowledged"));
            emit p->sigShutdown();
            return Next::End;
        });
        // The readout is a bool: false for an empty text, "0" or "false" in any case, otherwise
        // true. The signal still carries the text, without its quotes.
        w.insert(QStringLiteral("WriteToNotebook"), [](P* p, const QString& rest, QVariant& readout) {
            const QString lower = rest.toLower();
            readout = !(rest.isEmpty() || rest == QLatin1String("0") || lower == QLatin1String("false"));
            emit p->sigWriteToNotebook(Unquoted(rest));
            return Next::Log;
        });
        // Only capitals switch it on; "true" reads as off.
        w.insert(QStringLiteral("WriteToTermIO"), [](P* p, const QString& rest, QVariant& readout) {
            const bool on = rest.contains(QLatin1String("TRUE"));
            readout = on;
            emit p->sigWriteToTermIO(on);
            return Next::Log;
        });
        return w;
    }();
    return words;
}

// The SI prefixes of a value reply.
double PrefixFactor(QChar c)
{
    // Case decides: 'M' is 1e6 and 'm' is 1e-3. The 0 for any other character means "no prefix"
    // and must be tested before multiplying.
    switch (c.unicode()) {
    case 'T': return 1e12;
    case 'G': return 1e9;
    case 'M': return 1e6;
    case 'k': return 1e3;
    case 'm': return 1e-3;
    case 'u': return 1e-6;
    case 0x00B5: return 1e-6;  // micro sign
    case 0x03BC: return 1e-6;  // Greek mu
    case 'n': return 1e-9;
    case 'p': return 1e-12;
    case 'f': return 1e-15;
    case 'a': return 1e-18;
    default: return 0;
    }
}

// An error line is one by its first word: an error word, or a reply whose value is an error
// ("Reply_SetValue error_range"). A command's path or text that holds "error_" is no error.
bool IsErrorLine(const QString& line)
{
    // Simplified first, so that leading blanks or tabs do not hide the first word.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    // In the first word "error_" may stand anywhere, but a reply's second word must begin with it.
    if (words.first().contains(QLatin1String("error_")))
        return true;
    return words.first().startsWith(QLatin1String("Reply_")) && words.size() > 1 &&
           words.at(1).startsWith(QLatin1String("error_"));
}

}  // namespace

Parser::Parser(QWidget* parent) : BatchLog(parent) {}

void Parser::Parse(const QString& text)
{
    if (text.isEmpty())
        return;
    emit sigParseInProgress(true);
    // A line that returns false leaves at once: the remaining lines are dropped, and neither of
    // the two closing signals is sent.
    for (const QString& part : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!parseLine(part))
            return;
    emit sigParseInProgress(false);
    emit sigParseDone();
}

bool Parser::parseLine(QString line)
{
    // Reset for each line, so a word that sets no value logs "-----" and not the value of the line
    // before.
    m_readout = QStringLiteral("-----");
    m_replyPrefix.clear();
    // Tested before "Reply_" is removed, because IsErrorLine needs that prefix to recognise an
    // error in the second word. The error signal carries the line with its prefix.
    if (IsErrorLine(line)) {
        line = line.simplified();
        emit sigError(line);
        logReadout(line, m_readout);
        return true;
    }
    // Only the prefix goes: the words and texts behind it are the partner's, taken whole.
    if (line.startsWith(QLatin1String("Reply_"))) {
        line.remove(0, 6);
        m_replyPrefix = QStringLiteral("Reply_");
    }
    // This branch must come before simplified(), which would shrink runs of blanks that are data
    // in a block.
    if (line.startsWith(QLatin1String("GetSeqBlock"))) {
        // Offered as every other word, so that a host answers a partner that asks for a block.
        const QString rest = line.mid(int(qstrlen("GetSeqBlock"))).trimmed();
        emit sigCommandWord(QStringLiteral("GetSeqBlock"), rest, !m_replyPrefix.isEmpty());
        return seqBlock(line);
    }
    line = line.simplified();
    // A status line ends here: it is neither logged nor offered through sigCommandWord.
    if (line.startsWith(QLatin1String("Query_"))) {
        line.remove(0, 6);
        m_readout = line;
        emit sigStatus(line);
        return true;
    }
    const QString word = line.section(QLatin1Char(' '), 0, 0);
    if (word.isEmpty())
        return false;
    // The argument is what follows the word, taken whole: a path or a text may hold the word.
    const QString rest = line.mid(word.size()).trimmed();
    m_label = m_replyPrefix + word;
    // Sent before the word is looked up, so a listener also learns of words the table lacks.
    emit sigCommandWord(word, rest, !m_replyPrefix.isEmpty());
    return dispatch(word, rest);
}

// The word must not be empty, as its first character is read at once; parseLine sees to that. The
// words tested here either fill the readout in methods of their own or match by part of their
// name, which a lookup by exact key cannot do.
bool Parser::dispatch(const QString& word, const QString& rest)
{
    const QChar letter = word.at(0).toUpper();
    if (letter == QLatin1Char('G') && word == QLatin1String("Get")) {
        valueReply(rest);
        return true;
    }
    if (letter == QLatin1Char('S') && word == QLatin1String("SweepInfo")) {
        sweepList(rest);
        logReadout(m_label, m_readout);
        return true;
    }
    if (letter == QLatin1Char('H') && word.startsWith(QLatin1String("Heartbeat"))) {
        m_readout = rest;
        // A heartbeat with an argument passes it on; one without reports the local time at which
        // it was parsed.
        if (!rest.isEmpty())
            emit sigHeartbeat(rest);
        else
            emit sigHeartTime(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")));
        if (m_logHeartbeat)
            logReadout(m_label, m_readout);
        return true;
    }
    if (letter == QLatin1Char('G') && word.contains(QLatin1String("GetKorvParams-"))) {
        m_readout = rest;
        emit sigGetKorvParams(rest);
        logReadout(m_label, m_readout);
        return true;
    }
    const auto found = Words().constFind(word);
    if (found == Words().constEnd()) {
        logReadout(m_label, m_readout);
        return true;
    }
    // The handler writes straight into m_readout, so its value is ready for the log line below.
    const Next next = (*found)(this, rest, m_readout);
    if (next == Next::End)
        return false;
    if (next == Next::Log)
        logReadout(m_label, m_readout);
    // The readout still holds the bool that the handler stored, so nothing may change it between
    // the handler and this signal.
    if (word == QLatin1String("NewSequence"))
        emit sigNewSequence(m_readout.toBool());
    return true;
}

// Emits sigGet up to twice: first with the text, then with the number if one can be read. "X 10 m"
// gives the name "X", the text "10 m" and then the number 0.01. "---" emits nothing, and TRUE or
// FALSE emits just the bool.
void Parser::valueReply(const QString& rest)
{
    const QString name = rest.section(QLatin1Char(' '), 0, 0);
    m_label = m_replyPrefix + QStringLiteral("Get") + name + QLatin1Char(' ');
    const QString text = rest.mid(name.size()).simplified();
    if (text == QLatin1String("---")) {
        m_readout = text;
    } else if (text == QLatin1String("TRUE") || text == QLatin1String("FALSE")) {
        m_readout = text == QLatin1String("TRUE");
        emit sigGet(name, m_readout.toBool());
    } else {
        m_readout = text;
        emit sigGet(name, text);
        // A local C locale: one remote message must not change how the program reads numbers.
        const QLocale c = QLocale::c();
        // "nan" and "inf" hold prefix letters: they are read before the text is split at them.
        const QString head = text.section(QLatin1Char(' '), 0, 0);
        const QString lowerHead = head.toLower();
        bool ok = false;
        // Only the first word is converted here, and if it is no number after all, the text
        // already sent stands alone.
        if (lowerHead.contains(QLatin1String("nan")) || lowerHead.contains(QLatin1String("inf"))) {
            const double v = c.toDouble(head, &ok);
            if (ok) {
                m_readout = v;
                emit sigGet(name, v);
            }
        } else {
            // Splitting at prefix letters as well as blanks frees a number with its unit attached:
            // "5.0mV" yields "5.0" and "V". The exponent's "e" is not in the set, so "1.5e-3"
            // stays whole.
            static const QRegularExpression kSplit(QStringLiteral("[TGMkm\u00B5npfa ]"));
            const QStringList parts = text.split(kSplit, Qt::SkipEmptyParts);
            if (!parts.isEmpty()) {
                const QString& first = parts.first();
                QString unit = text;
                // What is left without the number is the unit, and its first character is the
                // candidate prefix. "-70.5 mV" leaves "mV", so the factor is 1e-3 and the value
                // -0.0705.
                unit.remove(unit.indexOf(first), first.size());
                unit = unit.simplified();
                const double factor = unit.isEmpty() ? 0 : PrefixFactor(unit.at(0));
                // The decimal point chooses the type: "5.0 V" arrives as a double, "5 V" as an
                // int, since "V" is no prefix.
                if (first.contains(QLatin1Char('.'))) {
                    const double v = c.toDouble(first, &ok);
                    if (ok) {
                        m_readout = v * (factor != 0 ? factor : 1.0);
                        emit sigGet(name, m_readout.toDouble());
                    }
                } else {
                    const int v = c.toInt(first, &ok);
                    if (ok && factor != 0) {
                        // A prefix makes an integer a real: "10 m" is 0.01, not 10.
                        m_readout = v * factor;
                        emit sigGet(name, m_readout.toDouble());
                    } else if (ok) {
                        m_readout = v;
                        emit sigGet(name, v);
                    }
                }
            }
        }
    }
    logReadout(m_label, m_readout);
}

// Sweeps are parted by semicolons and fields by commas. "1,100,0.5,2,0" becomes five values with
// the third and fourth as doubles, the two that getSweepInfo prints as XInterval and DataFactor. A
// "nil" sweep adds a single text entry instead of five.
void Parser::sweepList(const QString& rest)
{
    QVariantList list;
    const QStringList sweeps = rest.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QLocale c = QLocale::c();
    for (const QString& sweep : sweeps) {
        if (sweep.contains(QLatin1String("nil"))) {
            list << sweep;
            continue;
        }
        const QStringList fields = sweep.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int i = 0; i < fields.size(); ++i) {
            const QString f = fields[i].trimmed();
            if (i == 2 || i == 3)
                list << c.toDouble(f);
            else
                list << c.toInt(f);
        }
    }
    m_readout = list;
    // The log shows the values alone; the signal's list begins with the number of sweeps, so every
    // index is one higher there.
    QVariantList counted = list;
    counted.prepend(int(sweeps.size()));
    emit sigSweepInfo(counted);
}

bool Parser::seqBlock(const QString& whole)
{
    m_label = m_replyPrefix + QStringLiteral("GetSeqBlock ");
    // The fields are cut by position: the encoded data may hold the fields' texts, and its
    // trailing blanks are data (two blanks encode a 0x00 byte).
    QString line = whole.mid(int(qstrlen("GetSeqBlock")));
    if (line.startsWith(QLatin1Char(' ')))
        line.remove(0, 1);
    // The first two commas alone separate fields; later ones belong to the data. In "0,4,a,b " the
    // flag is 0, the length 4 and the data "a,b " with its blank.
    const int comma1 = line.indexOf(QLatin1Char(','));
    const QString first = comma1 < 0 ? line : line.left(comma1);
    // A missing comma or an empty field ends the whole message, without a log line.
    if (first.trimmed().isEmpty() || comma1 < 0)
        return false;
    const int startFlag = first.trimmed().toInt();
    const int comma2 = line.indexOf(QLatin1Char(','), comma1 + 1);
    const QString second = comma2 < 0 ? line.mid(comma1 + 1) : line.mid(comma1 + 1, comma2 - comma1 - 1);
    if (second.trimmed().isEmpty() || comma2 < 0)
        return false;
    const int length = second.trimmed().toInt();
    // The length counts encoded characters, two to a byte, so a length of 4 is logged as a block
    // of 2 bytes.
    m_readout = length / 2;
    QByteArray block = line.mid(comma2 + 1).toUtf8();
    if (block.isEmpty())
        return false;
    // Blanks lost at the end of the line are put back before decoding: with length 6 and 4
    // characters received, two blanks are added and stand for one 0x00 byte. A longer block is not
    // cut.
    if (block.size() < length)
        block.append(QByteArray(length - block.size(), ' '));
    NibblePairDecode(block);
    // The flag is passed on as a bool that is true for 0.
    emit sigGetSeqBlock(block, startFlag == 0);
    logReadout(m_label, m_readout);
    return true;
}

void Parser::logReadout(const QString& label, const QVariant& value)
{
    QString text;
    // The type stored by the handler decides the form: lists are joined with commas and a bool is
    // spelled out, so "Reply_SetValue Done" is logged as "Reply_SetValue true".
    switch (value.userType()) {
    case QMetaType::QStringList: text = value.toStringList().join(QStringLiteral(", ")); break;
    case QMetaType::QString: text = value.toString(); break;
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& v : value.toList())
            parts << v.toString();
        text = parts.join(QStringLiteral(", "));
        break;
    }
    case QMetaType::Bool: text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false"); break;
    default: text = QStringLiteral("#####"); break;
    }
    const QString line = label + QLatin1Char(' ') + text;
    emit sigLogInput(line);
    // The stream is optional. It is flushed after each line, so the lines logged so far do not
    // wait in its buffer.
    if (m_logStream) {
        *m_logStream << line << '\n';
        m_logStream->flush();
    }
}

}  // namespace Batch
