#include "batch/BatchJob.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTextCodec>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtCore/QTime>

#include <cstdio>

namespace Batch {

namespace {

// Shared by every link of the process.
bool gFirstMessage = true;
int gExistenceChecks = 0;

QByteArray HeaderLine(char sign, qint32 number)
{
    char text[24];
    std::snprintf(text, sizeof text, "%c%08d\n", sign, int(number));
    return QByteArray(text);
}

}  // namespace

BatchJob::BatchJob(QWidget* parent) : Parser(parent)
{
    setIntervals(20, 20, 2000, 5000);
    m_receiveTimeout.setSingleShot(true);
    connect(&m_receiveTimeout, &QTimer::timeout, this, &BatchJob::gotInterrupt);
    connect(&m_replyPollTimer, &QTimer::timeout, this, &BatchJob::receive);
    connect(&m_linkTimer, &QTimer::timeout, this, &BatchJob::linkTick);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &BatchJob::sendHeartbeat);
    // What arrives is interpreted, and the interpreter's answers go out with the next block.
    connect(this, &BatchJob::sigReceived, this, &Parser::Parse);
    connect(this, &Parser::sigReply, this, &BatchJob::reply);
    connect(this, &Parser::sigAnswer, this, &BatchJob::answer);
    connect(this, &Parser::sigTerminate, this, [this] { m_restartNumbers = true; });
    connect(this, &BatchLog::sigTransmit, this, &BatchJob::transmit);
}

BatchJob::~BatchJob()
{
    m_linkTimer.stop();
    m_replyPollTimer.stop();
    m_heartbeatTimer.stop();
    m_receiveTimeout.stop();
}

QString BatchJob::roleName(qint32 role)
{
    switch (role) {
    case ReceiverBidirectional: return QStringLiteral("Receiver, Bidirectional");
    case SenderPolling: return QStringLiteral("Sender, Polling");
    case ReceiverPolling: return QStringLiteral("Receiver, Polling");
    default: return QStringLiteral("Sender, Bidirectional");
    }
}

void BatchJob::setIntervals(int linkMs, int replyPollMs, int receiveTimeoutMs, int heartbeatMs)
{
    m_linkTimer.setInterval(linkMs);
    m_replyPollTimer.setInterval(replyPollMs);
    m_receiveTimeoutMs = receiveTimeoutMs;
    m_receiveTimeout.setInterval(receiveTimeoutMs);
    m_heartbeatTimer.setInterval(heartbeatMs);
}

void BatchJob::resetProcessState()
{
    gFirstMessage = true;
    gExistenceChecks = 0;
}

QString BatchJob::transmitPath() const
{
    return m_transmitFile ? m_transmitFile->fileName() : QString();
}

QString BatchJob::receivePath() const
{
    return m_receiveFile ? m_receiveFile->fileName() : QString();
}

QString BatchJob::logPath() const
{
    return m_logFile ? m_logFile->fileName() : QString();
}

bool BatchJob::startLink(const QString& folder, bool log, bool time)
{
    if (folder.isEmpty())
        return false;
    releaseFiles(false);
    m_folder = folder;
    m_sendNumber = -1;
    m_receivedNumber = -1;
    m_restartNumbers = false;
    m_answerDue = true;
    const QDir dir(folder);
    const bool sender = isSender(m_role);
    m_transmitFile = std::make_unique<QFile>(dir.filePath(QLatin1String(sender ? kSenderFile : kReceiverFile)));
    m_receiveFile = std::make_unique<QFile>(dir.filePath(QLatin1String(sender ? kReceiverFile : kSenderFile)));
    QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Text;
    if (m_role != ReceiverPolling)
        mode |= QIODevice::Truncate;
    if (!m_transmitFile->open(mode)) {
        releaseFiles(false);
        return false;
    }
    if (!sender && !m_receiveFile->open(QIODevice::ReadOnly | QIODevice::Text)) {
        releaseFiles(false);
        return false;
    }
    if (log) {
        QString name = QStringLiteral("Batch");
        if (folder.contains(QLatin1String("Galvanoid")))
            name = QStringLiteral("Galvanoid_Batch");
        else if (folder.contains(QLatin1String("Curvalith")))
            name = QStringLiteral("Curvalith_Batch");
        if (time)
            name += QLatin1Char('_') + QTime::currentTime().toString(QStringLiteral("hh.mm.ss"));
        name += QStringLiteral(".Log");
        // Beside the link files: the folder the partner and this program share and can write.
        m_logFile = std::make_unique<QFile>(dir.filePath(name));
        if (m_logFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            m_logStream = std::make_unique<QTextStream>(m_logFile.get());
        } else {
            emit sigNotify(m_logFile->fileName() + QStringLiteral(" cannot be opened: no link log."));
            m_logFile.reset();
        }
    }
    m_diagnostic = std::make_unique<QTextStream>(stderr);
    m_logClock.start();
    m_lastTransmission.start();
    m_queue << QByteArrayLiteral("Started");
    if (m_role == SenderPolling) {
        m_sendNumber = 0;
        m_heartbeatTimer.start();
    }
    m_linkTimer.start();
    emit sigNotify(QStringLiteral("BatchJob started as ") + roleName(m_role));
    return true;
}

void BatchJob::stopLink()
{
    if (!isOpen())
        return;
    // Sent at once in every role: the files go right after, and a queued message would be lost.
    m_queue << QByteArrayLiteral("Terminate");
    forceTransmit();
    releaseFiles(true);
    m_replyPollTimer.stop();
    m_linkTimer.stop();
    m_heartbeatTimer.stop();
    m_receiveTimeout.stop();
    m_queue.clear();
    emit sigNotify(QStringLiteral("BatchJob stopped."));
}

void BatchJob::releaseFiles(bool remove)
{
    if (m_transmitFile) {
        if (m_transmitFile->isOpen()) {
            m_transmitFile->flush();
            m_transmitFile->close();
        }
        if (remove)
            m_transmitFile->remove();
    }
    if (m_receiveFile) {
        if (m_receiveFile->isOpen())
            m_receiveFile->close();
        if (remove)
            m_receiveFile->remove();
    }
    if (m_logStream)
        m_logStream->flush();
    m_logStream.reset();
    if (m_logFile) {
        m_logFile->flush();
        m_logFile->close();
    }
    m_logFile.reset();
    m_transmitFile.reset();
    m_receiveFile.reset();
}

void BatchJob::linkTick()
{
    receive();
    if (!m_queue.isEmpty())
        forceTransmit();
}

void BatchJob::transmit(const QByteArray& message)
{
    m_queue << message;
    if (m_role != ReceiverPolling)
        forceTransmit();
}

void BatchJob::reply(const QByteArray& text)
{
    m_queue << (isPolling(m_role) ? QByteArrayLiteral("Reply_") + text : text);
}

void BatchJob::answer(const QByteArray& text)
{
    m_queue << text;
}

void BatchJob::sendHeartbeat()
{
    if (!m_transmitFile || m_role != SenderPolling)
        return;
    m_queue << QByteArrayLiteral("Heartbeat");
    forceTransmit();
}

void BatchJob::gotHeartbeat(const QString& text)
{
    m_queue.prepend(QByteArrayLiteral("Heartbeat ") + text.toLatin1());
}

void BatchJob::gotInterrupt()
{
    m_receiveTimeout.stop();
    m_interrupted = true;
}

void BatchJob::connectProps()
{
    transmit(QStringLiteral("ConnectionProperties %1, Connections=%2, Target=%3, Sleep=%4")
                 .arg(roleName(m_role))
                 .arg(m_connections)
                 .arg(m_target)
                 .arg(QString::number(m_sleepMs / 1000.0, 'g', 6))
                 .toLatin1());
}

void BatchJob::forceTransmit()
{
    // Event processing while a block is awaited can bring a tick here: the queue waits for
    // the next one.
    if (m_transmitting || m_receiving)
        return;
    m_notSent = false;
    if (!m_transmitFile || !m_transmitFile->isOpen() || m_sendNumber < 0) {
        m_notSent = true;
        return;
    }
    if (m_queue.isEmpty())
        return;
    m_transmitting = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_transmitting};
    if (!isPolling(m_role) && m_sendNumber == m_lastSentNumber) {
        m_transmitting = false;
        receive();
        m_transmitting = true;
        m_sendNumber += 2;
    }
    QByteArray body;
    for (const QByteArray& message : m_queue)
        body += message + '\n';
    if (sharedMode())
        body += QByteArray(4, '\0');
    const QByteArray incomplete = HeaderLine('-', m_sendNumber);
    // A block that overruns its slot would write into the next connection's.
    if (sharedMode() && incomplete.size() + body.size() > kSlotSize) {
        m_notSent = true;
        return;
    }
    QFile& file = *m_transmitFile;
    // Nothing is written unless the block's place is found: a "+" header over the old block
    // would make the partner run its commands again.
    const bool placed = sharedMode() ? file.seek(m_slotOffset) : (file.resize(0) && file.seek(0));
    if (!placed) {
        m_notSent = true;
        return;
    }
    if (file.write(incomplete + body) != incomplete.size() + body.size() || !file.flush() ||
        !file.seek(m_slotOffset)) {
        m_notSent = true;
        return;
    }
    const QByteArray complete = HeaderLine('+', m_sendNumber);
    if (file.write(complete) != complete.size() || !file.flush()) {
        m_notSent = true;
        return;
    }
    logTransmitted();
    m_lastSentNumber = m_sendNumber;
    if (m_role == SenderPolling)
        m_sendNumber += 2;
    m_queue.clear();
    m_answerDue = true;
    m_lastTransmission.restart();
    if (isSender(m_role))
        m_replyPollTimer.start();
    if (m_restartNumbers) {
        m_restartNumbers = false;
        // The last block read stays known: read again, it is not the next partner's.
        m_sendNumber = m_lastSentNumber = -1;
        // The next partner's first block is answered with the handshake, as the first one's.
        m_queue << QByteArrayLiteral("Started");
    }
}

BatchJob::Header BatchJob::readHeader(const QByteArray& bytes) const
{
    Header h;
    const int end = bytes.indexOf('\n');
    const QByteArray line = (end < 0 ? bytes : bytes.left(end)).trimmed();
    // No header line (an empty file, a slot not yet written): nothing to read.
    if (line.isEmpty())
        return h;
    // The sign decides completeness: "-00000000" is a block being written, not block 0.
    const char sign = line.at(0);
    bool ok = false;
    const qint32 n = line.mid(sign == '+' || sign == '-' ? 1 : 0).toInt(&ok);
    if (!ok)
        return h;
    h.length = end < 0 ? bytes.size() : end + 1;
    h.number = sign == '-' ? -n : n;
    h.complete = sign != '-';
    return h;
}

bool BatchJob::readBlock(QByteArray& bytes)
{
    QFile& file = *m_receiveFile;
    if (!file.seek(m_slotOffset))
        return false;
    // A slot of the shared files is read whole; a single file one character beyond what a
    // block may hold, so that a longer one is refused, not cut.
    bytes = file.read(sharedMode() ? kSlotSize : kSlotSize + 1);
    return true;
}

bool BatchJob::checkReceiveFile()
{
    if (!m_receiveFile) {
        m_replyPollTimer.stop();
        return false;
    }
    if (gExistenceChecks > 5) {
        gExistenceChecks = 0;
        if (!m_receiveFile->exists()) {
            emit sigNotify(m_receiveFile->fileName() + QStringLiteral(" not found!"));
            // Closed, so that a file the partner makes again is opened afresh.
            m_receiveFile->close();
            return false;
        }
    }
    if (m_receiveFile->isOpen()) {
        ++gExistenceChecks;
        return true;
    }
    if (m_receiveFile->open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit sigNotify(m_receiveFile->fileName() + QStringLiteral(" opened."));
        ++gExistenceChecks;
        return true;
    }
    m_replyPollTimer.stop();
    return false;
}

void BatchJob::receive()
{
    if (m_receiving || m_transmitting)
        return;
    m_receiving = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_receiving};
    m_receiveFailed = false;
    if (!checkReceiveFile()) {
        m_receiveFailed = true;
        return;
    }
    m_interrupted = false;
    m_receiveTimeout.start();
    QElapsedTimer waited;
    waited.start();
    const qint32 previous = m_receivedNumber;
    QByteArray bytes;
    Header h;
    if (readBlock(bytes))
        h = readHeader(bytes);
    m_receivedNumber = h.number;
    // A block being written: looked at again every 2 ms until it is complete. The deadline is
    // checked here, since a timer fires only while events are processed.
    while (!h.complete && h.length > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(2);
        if (m_interrupted || waited.elapsed() >= m_receiveTimeoutMs || !m_receiveFile) {
            m_receiveTimeout.stop();
            m_receiveFailed = true;
            // The block read before is no longer in the file: a partner that starts afresh
            // (after one that died while it wrote) numbers its first block as that one was,
            // and its handshake must be read, not taken for the old block.
            m_receivedNumber = -1;
            return;
        }
        if (readBlock(bytes))
            h = readHeader(bytes);
        m_receivedNumber = h.number;
    }
    m_receiveTimeout.stop();
    // A sender takes an answer once: the block stays in the file until the partner's next.
    const bool newBlock = isSender(m_role)
                              ? m_receivedNumber >= m_lastSentNumber && (m_answerDue || m_receivedNumber != previous)
                              : m_receivedNumber != previous;
    if (!newBlock || h.length == 0) {
        if (h.length == 0)
            m_receivedNumber = previous;
        return;
    }
    // The block is taken only when it is whole: not longer than the cap, and still the block
    // whose header was read (the partner may have begun the next one meanwhile).
    // In the shared files a block ends at its NULs: behind them lie an older block's tail and
    // the other connections' slots.
    QByteArray body = bytes.mid(h.length);
    bool fits = bytes.size() <= kSlotSize;
    if (sharedMode()) {
        const int nul = body.indexOf('\0');
        fits = nul >= 0;
        body.truncate(qMax(nul, 0));
    }
    QByteArray again;
    const bool whole = fits && readBlock(again) && again.startsWith(bytes.left(h.length)) &&
                       readHeader(again).complete;
    if (!whole || (!sharedMode() && again.size() != bytes.size())) {
        m_receiveFailed = true;
        m_receivedNumber = previous;
        return;
    }
    m_receivedText = QString::fromLatin1(body).trimmed();
    m_answerDue = false;
    if (m_replyPollTimer.isActive())
        m_replyPollTimer.stop();
    if (gFirstMessage) {
        if (m_receivedText.contains(QLatin1String("Shutdown")) || m_receivedText.contains(QLatin1String("Terminate")))
            m_sendNumber = m_lastSentNumber = m_receivedNumber + 2;
        gFirstMessage = false;
    }
    if (m_receivedNumber <= 0 && !m_receivedText.contains(QLatin1String("Started"))) {
        m_receiveFailed = true;
        return;
    }
    if (!isPolling(m_role)) {
        if (m_sendNumber == m_receivedNumber)
            m_sendNumber = m_receivedNumber + 2;
        else if (m_sendNumber < m_receivedNumber)
            m_sendNumber = m_receivedNumber;
    } else if (m_sendNumber < m_receivedNumber) {
        m_sendNumber = m_receivedNumber;
    }
    logReceived();
    emit sigReceived(m_receivedText);
}

void BatchJob::writeLog(const QString& line, bool heartbeat)
{
    if (m_logStream && (!heartbeat || logHeartbeat()))
        *m_logStream << line << '\n';
    if (m_diagnostic)
        *m_diagnostic << line << '\n';
}

void BatchJob::logTransmitted()
{
    for (const QByteArray& message : m_queue)
        LogOutput(QString::fromLatin1(message));
    if (!m_logStream)
        return;
    const qint64 elapsed = m_logClock.restart();
    for (const QByteArray& message : m_queue) {
        const QString line = QString::asprintf("%6d out [%d] %s", int(elapsed), int(m_sendNumber), message.constData());
        writeLog(line, message.contains("Heartbeat"));
    }
    m_logStream->flush();
    if (m_diagnostic)
        m_diagnostic->flush();
}

void BatchJob::logReceived()
{
    if (!m_logStream)
        return;
    const qint64 elapsed = m_logClock.restart();
    for (const QString& part : m_receivedText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = QString::asprintf("%6d in  [%d] ", int(elapsed), int(m_receivedNumber)) + part.simplified();
        writeLog(line, part.contains(QLatin1String("Heartbeat")));
    }
    m_logStream->flush();
    if (m_diagnostic)
        m_diagnostic->flush();
}

}  // namespace Batch
