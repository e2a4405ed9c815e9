#pragma once
// What the batch tests share: waiting for a state while events run, a block writer of their
// own (from the block format, not the link's code), and a recorder of every signal an object
// emits, in order, with its arguments as text.
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMetaMethod>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include <cstdio>

namespace BatchTestKit {

template <class F>
bool WaitFor(F condition, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

inline QByteArray Header(char sign, int number)
{
    char text[24];
    std::snprintf(text, sizeof text, "%c%08d\n", sign, number);
    return text;
}

inline QByteArray Block(char sign, int number, const QList<QByteArray>& lines, bool nuls = false)
{
    QByteArray b = Header(sign, number);
    for (const QByteArray& l : lines)
        b += l + '\n';
    if (nuls)
        b += QByteArray(4, '\0');
    return b;
}

// Writes `bytes` at `offset`; `truncate` empties the file first.
inline bool WriteAt(const QString& path, const QByteArray& bytes, qint64 offset = 0, bool truncate = true)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | (truncate ? QIODevice::Truncate : QIODevice::OpenMode())))
        return false;
    return f.seek(offset) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString ArgText(int type, const void* data)
{
    const QVariant v(type, data);
    switch (type) {
    case QMetaType::Int: return QStringLiteral("i:") + QString::number(v.toInt());
    case QMetaType::Double: return QStringLiteral("d:") + QString::number(v.toDouble(), 'g', 6);
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray());
    case QMetaType::QStringList: return QLatin1Char('[') + v.toStringList().join(QLatin1Char('|')) + QLatin1Char(']');
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& e : v.toList())
            parts << (e.userType() == QMetaType::QString ? e.toString() : ArgText(e.userType(), e.constData()));
        return QLatin1Char('[') + parts.join(QLatin1Char('|')) + QLatin1Char(']');
    }
    case QMetaType::QColor: return v.value<QColor>().name();
    default: return v.toString();
    }
}

// Connects to every signal the object's class adds from `from` on (a meta-object of its chain)
// and writes "name(arg,arg)" lines in the order of emission; signals named in `skip` are left out.
class Recorder : public QObject {
public:
    Recorder(QObject* sender, const QMetaObject* from, QStringList skip = {}) : m_skip(std::move(skip))
    {
        const QMetaObject* mo = sender->metaObject();
        for (int i = from->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() != QMetaMethod::Signal || m_skip.contains(QString::fromLatin1(m.name())))
                continue;
            m_methods << m;
            QMetaObject::connect(sender, i, this, QObject::staticMetaObject.methodCount() + m_methods.size() - 1,
                                 Qt::DirectConnection);
        }
    }
    QStringList lines;
    void clear() { lines.clear(); }
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& l : lines)
            n += l.startsWith(prefix);
        return n;
    }

    int qt_metacall(QMetaObject::Call call, int id, void** args) override
    {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id < m_methods.size()) {
            const QMetaMethod& m = m_methods[id];
            QStringList parts;
            for (int a = 0; a < m.parameterCount(); ++a)
                parts << ArgText(m.parameterType(a), args[a + 1]);
            lines << QString::fromLatin1(m.name()) + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        return -1;
    }

private:
    QStringList m_skip;
    QList<QMetaMethod> m_methods;
};

// The partner script run with `args`; its output once it ended (or was killed after `ms`).
struct Partner {
    QProcess process;
    QString output;
    void start(const QStringList& args)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += QString::fromLocal8Bit(process.readAll()); });
        process.start(QStringLiteral(QG_PYTHON3), QStringList{QStringLiteral(QG_BATCH_PARTNER)} + args);
    }
    bool finish(int ms = 30000)
    {
        const bool ended = WaitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
        if (!ended) {
            process.kill();
            process.waitForFinished(2000);
        }
        output += QString::fromLocal8Bit(process.readAll());
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    ~Partner()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

}  // namespace BatchTestKit
