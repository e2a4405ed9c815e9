#include "batch/BatchJob.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTextCodec>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtCore/QTime>

#include <climits>
#include <cctype>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Batch {

namespace {

// Shared by every link of the process.
bool gFirstMessage = true;
int gExistenceChecks = 0;

// A file written within this time before it was examined may change again without a new
// stamp (the file clock ticks coarsely): it is looked at once more.
constexpr qint64 kQuietNs = 50'000'000;

qint64 NowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A line of the block whose word is "Started": the partner's handshake (a text that holds
// the word is none).
bool HasStartedLine(const QByteArray& body)
{
    for (const QByteArray& line : body.split('\n')) {
        const QByteArray t = line.simplified();
        if (t == "Started" || t.startsWith("Started "))
            return true;
    }
    return false;
}

// The command word of a refused block's first line, for an answer the partner can place.
QByteArray FirstWord(const QByteArray& body)
{
    QByteArray word = body.left(256).trimmed();
    for (int i = 0; i < word.size(); ++i)
        if (std::isspace(static_cast<unsigned char>(word.at(i)))) {
            word.truncate(i);
            break;
        }
    word = word.trimmed();
    if (word.startsWith("Reply_"))
        word.remove(0, 6);
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return QByteArrayLiteral("Block");
    return word.isEmpty() || word.size() > 64 ? QByteArrayLiteral("Block") : word;
}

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
    if (m_folderFd >= 0)
        ::close(m_folderFd);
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
    return m_transmitFile ? m_transmitPath : QString();
}

QString BatchJob::receivePath() const
{
    return m_receiveFile ? m_receivePath : QString();
}

QString BatchJob::logPath() const
{
    return m_logFile ? m_logPath : QString();
}

void BatchJob::setFolderDescriptor(int fd)
{
    if (m_folderFd >= 0 && m_folderFd != fd)
        ::close(m_folderFd);
    m_folderFd = fd;
    m_folderGiven = fd >= 0;
}

// Relative to the link folder's descriptor, never following a link, and only a plain file: a
// name the folder's path leads elsewhere by now, or a pipe put in the file's place, is refused.
bool BatchJob::openAt(QFile& file, const char* name, int flags, QIODevice::OpenMode mode)
{
    if (m_folderFd < 0)
        return false;
    const int fd = ::openat(m_folderFd, name, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

BatchJob::Stamp BatchJob::receiveStamp() const
{
    Stamp s;
    struct stat st;
    if (!m_receiveFile || !m_receiveFile->isOpen() || ::fstat(m_receiveFile->handle(), &st) != 0)
        return s;
    s.dev = qint64(st.st_dev);
    s.ino = qint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return s;
}

// The partner put a new file in the name's place (a rename over it): the open one is no
// longer what it writes.
bool BatchJob::receiveFileReplaced() const
{
    struct stat named, opened;
    if (m_folderFd < 0 || !m_receiveFile || !m_receiveFile->isOpen())
        return false;
    const QByteArray name = QFile::encodeName(QFileInfo(m_receivePath).fileName());
    if (::fstatat(m_folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(m_receiveFile->handle(), &opened) != 0)
        return false;
    return named.st_ino != opened.st_ino || named.st_dev != opened.st_dev;
}

bool BatchJob::startLink(const QString& folder, bool log, bool time)
{
    if (folder.isEmpty())
        return false;
    releaseFiles(false);
    if (!m_folderGiven) {
        if (m_folderFd >= 0)
            ::close(m_folderFd);
        m_folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_folderFd < 0)
        return false;
    m_folder = folder;
    m_sendNumber = -1;
    m_receivedNumber = -1;
    m_restartNumbers = false;
    m_answerDue = true;
    m_held = false;
    const QDir dir(folder);
    const bool sender = isSender(m_role);
    const char* transmitName = sender ? kSenderFile : kReceiverFile;
    const char* receiveName = sender ? kReceiverFile : kSenderFile;
    m_transmitPath = dir.filePath(QLatin1String(transmitName));
    m_receivePath = dir.filePath(QLatin1String(receiveName));
    m_transmitFile = std::make_unique<QFile>();
    m_receiveFile = std::make_unique<QFile>();
    if (!openAt(*m_transmitFile, transmitName, O_RDWR | O_CREAT | (m_role != ReceiverPolling ? O_TRUNC : 0),
                QIODevice::ReadWrite | QIODevice::Text)) {
        releaseFiles(false);
        return false;
    }
    if (!sender && !openAt(*m_receiveFile, receiveName, O_RDONLY, QIODevice::ReadOnly | QIODevice::Text)) {
        releaseFiles(false);
        return false;
    }
    // What the partner's file holds now was written before this link: a partner that is gone
    // left it. It is never acted on; the next block a partner writes is.
    m_seen = receiveStamp();
    m_seenAtNs = m_seen.valid() ? LLONG_MAX : 0;
    m_taken = Stamp();
    m_takenOthers.clear();
    m_takenBlock.clear();
    m_lastBody.clear();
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
        m_logPath = dir.filePath(name);
        m_logFile = std::make_unique<QFile>();
        if (openAt(*m_logFile, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC,
                   QIODevice::WriteOnly | QIODevice::Text)) {
            m_logStream = std::make_unique<QTextStream>(m_logFile.get());
        } else {
            emit sigNotify(m_logPath + QStringLiteral(" cannot be opened: no link log."));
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
    m_held = false;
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
        if (remove && m_folderFd >= 0)
            ::unlinkat(m_folderFd, QFile::encodeName(QFileInfo(m_transmitPath).fileName()).constData(), 0);
    }
    if (m_receiveFile) {
        if (m_receiveFile->isOpen())
            m_receiveFile->close();
        if (remove && m_folderFd >= 0)
            ::unlinkat(m_folderFd, QFile::encodeName(QFileInfo(m_receivePath).fileName()).constData(), 0);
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
    if (!m_transmitFile || m_sendNumber < 0) {
        m_notSent = true;
        return;
    }
    if (m_queue.isEmpty() || m_held)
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
    // The partner's Stop deletes both files: the block goes to the file of that name, made
    // anew when it is gone, never into the deleted one still open here.
    if (!transmitFileInPlace()) {
        m_notSent = true;
        return;
    }
    if (!writeBlock(m_sendNumber, body)) {
        m_notSent = true;
        return;
    }
    m_lastBody = body;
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

bool BatchJob::writeBlock(qint32 number, const QByteArray& body)
{
    QFile& file = *m_transmitFile;
    // Nothing is written unless the block's place is found: a "+" header over the old block
    // would make the partner run its commands again.
    const bool placed = sharedMode() ? file.seek(m_slotOffset) : (file.resize(0) && file.seek(0));
    if (!placed)
        return false;
    const QByteArray incomplete = HeaderLine('-', number);
    if (file.write(incomplete + body) != incomplete.size() + body.size() || !file.flush() ||
        !file.seek(m_slotOffset))
        return false;
    const QByteArray complete = HeaderLine('+', number);
    return file.write(complete) == complete.size() && file.flush();
}

bool BatchJob::transmitFileInPlace()
{
    QFile& file = *m_transmitFile;
    const QByteArray name = QFile::encodeName(QFileInfo(m_transmitPath).fileName());
    struct stat named, opened;
    if (file.isOpen() && m_folderFd >= 0 &&
        ::fstatat(m_folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(file.handle(), &opened) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
        return true;
    if (file.isOpen())
        file.close();
    if (!openAt(file, name.constData(), O_RDWR | O_CREAT, QIODevice::ReadWrite | QIODevice::Text))
        return false;
    emit sigNotify(m_transmitPath + QStringLiteral(" made anew."));
    return true;
}

void BatchJob::hold(bool on)
{
    m_held = on;
}

bool BatchJob::withdraw(const QByteArray& text)
{
    const QByteArray queued = isPolling(m_role) ? QByteArrayLiteral("Reply_") + text : text;
    return m_queue.removeOne(queued);
}

BatchJob::Header BatchJob::readHeader(const QByteArray& bytes) const
{
    Header h;
    const int end = bytes.indexOf('\n');
    const QByteArray line = (end < 0 ? bytes : bytes.left(end)).trimmed();
    // No header line (an empty file, a slot not yet written): nothing to read.
    if (line.isEmpty() || line.at(0) == '\0')
        return h;
    // The sign decides completeness: "-00000000" is a block being written, not block 0.
    // Without its sign a header says nothing of the block's state: no block.
    const char sign = line.at(0);
    bool ok = false;
    const QByteArray digits = line.mid(1);
    const qint32 n = digits.toInt(&ok);
    // Room is left above the number for the answers' steps of 2.
    if ((sign != '+' && sign != '-') || !ok || digits.startsWith('+') || digits.startsWith('-') || n > INT_MAX - 8) {
        h.bad = true;
        return h;
    }
    h.length = end < 0 ? bytes.size() : end + 1;
    h.number = sign == '-' ? -n : n;
    h.complete = sign == '+';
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

QByteArray BatchJob::otherSlotsDigest()
{
    QFile& file = *m_receiveFile;
    if (!file.seek(0))
        return {};
    QByteArray all = file.readAll();
    if (m_slotOffset < all.size())
        all.remove(int(m_slotOffset), int(qMin<qint64>(kSlotSize, all.size() - m_slotOffset)));
    return QCryptographicHash::hash(all, QCryptographicHash::Sha1);
}

namespace {

// A slot's block up to the NULs that end it.
QByteArray SlotBlock(const QByteArray& slot)
{
    const int nul = slot.indexOf('\0');
    return nul < 0 ? slot : slot.left(nul);
}

} // namespace

void BatchJob::markTaken(const Stamp& stamp, const QByteArray& bytes)
{
    m_taken = stamp;
    if (!sharedMode())
        return;
    m_takenBlock = SlotBlock(bytes);
    // The stamp and the other slots' digest must describe one state of the file. The stamp was
    // read before the block; another connection that wrote its slot since then is in the digest
    // read now, and left beside the older stamp, the finished file would look like this slot's
    // handshake written anew and be acted on twice. The newer stamp is taken while this slot
    // still holds the block that was read.
    m_takenOthers = otherSlotsDigest();
    const Stamp now = receiveStamp();
    QByteArray still;
    if (!(now == stamp) && readBlock(still) && SlotBlock(still) == SlotBlock(bytes))
        m_taken = now;
}

bool BatchJob::checkReceiveFile()
{
    if (!m_receiveFile) {
        m_replyPollTimer.stop();
        return false;
    }
    if (gExistenceChecks > 5) {
        gExistenceChecks = 0;
        struct stat st;
        const QByteArray name = QFile::encodeName(QFileInfo(m_receivePath).fileName());
        if (m_folderFd < 0 || ::fstatat(m_folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            emit sigNotify(m_receivePath + QStringLiteral(" not found!"));
            // Closed, so that a file the partner makes again is opened afresh.
            m_receiveFile->close();
            return false;
        }
    }
    if (m_receiveFile->isOpen() && receiveFileReplaced())
        m_receiveFile->close();
    if (m_receiveFile->isOpen()) {
        ++gExistenceChecks;
        return true;
    }
    if (openAt(*m_receiveFile, QFile::encodeName(QFileInfo(m_receivePath).fileName()).constData(), O_RDONLY,
               QIODevice::ReadOnly | QIODevice::Text)) {
        emit sigNotify(m_receivePath + QStringLiteral(" opened."));
        ++gExistenceChecks;
        return true;
    }
    m_replyPollTimer.stop();
    return false;
}

void BatchJob::refuse(const QString& why, const QByteArray& code, const QByteArray& body, qint32 number)
{
    m_receiveFailed = true;
    emit sigNotify(QStringLiteral("%1: block %2 %3; not acted on.").arg(m_receivePath).arg(number).arg(why));
    if (isSender(m_role) || code.isEmpty())
        return;
    // Answered once, under the block's number, so that the partner does not wait for an
    // answer that will not come.
    m_receivedNumber = number;
    if (m_sendNumber > number)
        m_sendNumber = number;
    else
        takeNumber();
    reply(FirstWord(body) + " error_" + code);
}

void BatchJob::takeNumber()
{
    if (!isPolling(m_role)) {
        if (m_sendNumber == m_receivedNumber)
            m_sendNumber = m_receivedNumber + 2;
        else if (m_sendNumber < m_receivedNumber)
            m_sendNumber = m_receivedNumber;
    } else if (m_sendNumber < m_receivedNumber) {
        m_sendNumber = m_receivedNumber;
    }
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
    if (!checkReceiveFile()) {
        m_receiveFailed = true;
        return;
    }
    const bool receiver = !isSender(m_role);
    Stamp stamp = receiveStamp();
    qint64 at = NowNs();
    // A receiver does not read again a file that has not changed since it last looked: a block
    // it took, refused or gave up stays what it was (and a large one costs a read each tick).
    // The last look's result stands.
    if (receiver && stamp.valid() && stamp == m_seen) {
        if (stamp.mtimeNs < m_seenAtNs - kQuietNs)
            return;
    }
    const auto seen = [this, receiver](const Stamp& s, qint64 when) {
        if (receiver) {
            m_seen = s;
            m_seenAtNs = when;
        }
    };
    m_receiveFailed = false;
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
            if (m_receiveFile) {
                seen(stamp, at);
                emit sigNotify(QStringLiteral("%1: block %2 was not completed within %3 ms; not acted on.")
                                   .arg(m_receivePath)
                                   .arg(h.number)
                                   .arg(waited.elapsed()));
            }
            return;
        }
        stamp = receiveStamp();
        at = NowNs();
        if (readBlock(bytes))
            h = readHeader(bytes);
        m_receivedNumber = h.number;
    }
    m_receiveTimeout.stop();
    if (h.length == 0) {
        m_receivedNumber = previous;
        m_receiveFailed = h.bad;
        if (h.bad && receiver && !(stamp == m_seen))
            emit sigNotify(m_receivePath + QStringLiteral(" holds no block header (a sign and a number of 8 digits); "
                                                          "not acted on."));
        seen(stamp, at);
        return;
    }
    // In the shared files a block ends at its NULs: behind them lie an older block's tail and
    // the other connections' slots.
    QByteArray body = bytes.mid(h.length);
    bool fits = bytes.size() <= kSlotSize;
    if (sharedMode()) {
        const int nul = body.indexOf('\0');
        fits = nul >= 0;
        body.truncate(qMax(nul, 0));
    }
    const bool started = HasStartedLine(body);
    // A sender takes an answer once: the block stays in the file until the partner's next. A
    // receiver takes a block of a new number, and a partner's handshake written anew under the
    // number of the last one (a new partner after one that ended without "Terminate"). In the
    // shared files the other connections change the file too: a handshake is taken again only
    // once its answer is out.
    bool handshakeAgain =
        started && !(stamp == m_taken) && (!sharedMode() || (m_queue.isEmpty() && m_lastSentNumber >= previous));
    if (handshakeAgain && sharedMode() && m_receivedNumber == previous && SlotBlock(bytes) == m_takenBlock &&
        otherSlotsDigest() != m_takenOthers) {
        // The slot holds the bytes of the handshake taken, and another connection wrote its slot
        // since: the file cannot tell whether this partner wrote its handshake again as well (a
        // new partner's is the same bytes). Acted on again, an old handshake would end the
        // session of a partner that is still there; left alone, a new partner would wait for
        // ever. Its answer goes again instead, written after the block it may answer, and the
        // block is not acted on twice.
        if (m_lastSentNumber == previous && !m_lastBody.isEmpty() && transmitFileInPlace() &&
            writeBlock(m_lastSentNumber, m_lastBody))
            m_lastTransmission.restart();
        markTaken(stamp, bytes);
        seen(stamp, at);
        return;
    }
    const bool newBlock =
        isSender(m_role) ? m_receivedNumber >= m_lastSentNumber && (m_answerDue || m_receivedNumber != previous)
                         : m_receivedNumber != previous || handshakeAgain;
    if (!newBlock) {
        seen(stamp, at);
        return;
    }
    // The block is taken only when it is whole: still the block whose header was read (the
    // partner may have begun the next one meanwhile).
    QByteArray again;
    const bool whole = readBlock(again) && again.startsWith(bytes.left(h.length)) && readHeader(again).complete &&
                       (sharedMode() || again.size() == bytes.size());
    if (!whole) {
        // Changing under the reader: looked at again at the next tick.
        m_receiveFailed = true;
        m_receivedNumber = previous;
        return;
    }
    seen(stamp, at);
    if (!fits) {
        m_receivedNumber = previous;
        refuse(sharedMode() ? QStringLiteral("does not end within its slot of %1 bytes").arg(kSlotSize)
                            : QStringLiteral("is longer than the %1 bytes a block may hold").arg(kSlotSize),
               "block_too_large", body, h.number);
        return;
    }
    if (!sharedMode() && body.contains('\0')) {
        m_receivedNumber = previous;
        refuse(QStringLiteral("holds NUL characters"), "nul_in_block", body, h.number);
        return;
    }
    m_receivedText = QString::fromLatin1(body).trimmed();
    m_answerDue = false;
    // A number below the one this side would send comes from a partner that numbers afresh
    // (the last one died at a higher block): the answer carries the number of the block it
    // answers, not the dead partner's.
    const bool lowered = receiver && m_sendNumber > m_receivedNumber;
    if (lowered)
        m_sendNumber = m_receivedNumber;
    if (m_replyPollTimer.isActive())
        m_replyPollTimer.stop();
    if (gFirstMessage) {
        if (m_receivedText.contains(QLatin1String("Shutdown")) || m_receivedText.contains(QLatin1String("Terminate")))
            m_sendNumber = m_lastSentNumber = m_receivedNumber + 2;
        gFirstMessage = false;
    }
    if (m_receivedNumber <= 0 && !started) {
        m_receiveFailed = true;
        if (receiver)
            emit sigNotify(QStringLiteral("%1: block %2 is no \"Started\" handshake; not acted on.")
                               .arg(m_receivePath)
                               .arg(m_receivedNumber));
        return;
    }
    if (receiver) {
        markTaken(stamp, bytes);
        if (started) {
            // A new session: the numbers start from this block, and what was left for the
            // last partner (its answers, its handshake's place) is not sent to this one.
            m_queue.clear();
            m_queue << QByteArrayLiteral("Started");
            m_sendNumber = m_lastSentNumber = -1;
            m_restartNumbers = false;
            emit sigNewPartner();
        }
    }
    // Lowered, the number is the block's already (unless a new session cleared it).
    if (!lowered || m_sendNumber < 0)
        takeNumber();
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
