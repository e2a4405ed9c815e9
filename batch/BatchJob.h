#pragma once
// The batch link: this program and another one exchange text blocks through two files in one
// folder. Each block starts with a header line whose sign tells whether it is complete ("-"
// while it is written, "+" when done) and an 8-digit sequence number, then one message per
// line; several connections may share the files, each in a slot of its own.
#include "batch/Parser.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>

#include <memory>

class QTextStream;

namespace Batch {

enum BatchRole : qint32 {
    SenderBidirectional = 0,
    ReceiverBidirectional = 1,
    SenderPolling = 2,
    ReceiverPolling = 3,
};

class BatchJob : public Parser {
    Q_OBJECT
public:
    // The room of one connection in the shared files, and the most a block may hold.
    static constexpr qint64 kSlotSize = 1048576;
    static constexpr const char* kSenderFile = "Korv4Batch.In";
    static constexpr const char* kReceiverFile = "Korv4Batch.Out";

    explicit BatchJob(QWidget* parent = nullptr);
    ~BatchJob() override;

    static QString roleName(qint32 role);
    static bool isSender(qint32 role) { return role == SenderBidirectional || role == SenderPolling; }
    static bool isPolling(qint32 role) { return role == SenderPolling || role == ReceiverPolling; }

    // Opens the link in `folder`; false when its files cannot be opened (nothing is left open).
    bool startLink(const QString& folder, bool log, bool time);
    void stopLink();
    bool isOpen() const { return m_transmitFile != nullptr; }

    // The link's set-up; set before startLink.
    void setRole(BatchRole role) { m_role = role; }
    BatchRole role() const { return m_role; }
    void setConnections(quint32 n) { m_connections = n; }
    void setTarget(quint32 target) { m_target = target; }
    void setSleepMs(quint32 ms) { m_sleepMs = ms; }
    void setSlotOffset(qint64 offset) { m_slotOffset = offset; }
    // The link folder as a descriptor of a folder the caller has checked (LinkFolder.h); the
    // link takes it over and opens its files relative to it, never through the folder's path
    // again. Without one, startLink opens the folder it is given.
    void setFolderDescriptor(int fd);
    // Link tick, reply poll, receive timeout and heartbeat, in milliseconds.
    void setIntervals(int linkMs, int replyPollMs, int receiveTimeoutMs, int heartbeatMs);

    // Held, the queue waits: what is queued goes out with the first transmission after the
    // hold ends (a host that answers only once it is sure of its answer).
    void hold(bool on);
    bool held() const { return m_held; }
    // Takes a reply queued by `reply` back out; false when it is not queued.
    bool withdraw(const QByteArray& text);

    qint32 sendNumber() const { return m_sendNumber; }
    qint32 lastSentNumber() const { return m_lastSentNumber; }
    qint32 receivedNumber() const { return m_receivedNumber; }
    bool notSent() const { return m_notSent; }
    bool receiveFailed() const { return m_receiveFailed; }
    const QString& receivedText() const { return m_receivedText; }
    const QByteArrayList& queue() const { return m_queue; }
    QString transmitPath() const;
    QString receivePath() const;
    QString logPath() const;

    // The two values all links of the process share (the first-message flag and the
    // existence-check counter) as at program start: a test that plays a fresh program.
    static void resetProcessState();

public slots:
    void receive();
    void transmit(const QByteArray& message);
    void forceTransmit();
    void reply(const QByteArray& text);
    void answer(const QByteArray& text);
    void sendHeartbeat();
    void gotHeartbeat(const QString& text);
    void gotInterrupt();
    void connectProps();

signals:
    void sigReceived(const QString& text);
    void sigNotify(const QString& text);
    // A partner's "Started" began a new session: whatever the last partner left (its numbers,
    // its unsent answers) is gone, and so should be what a host keeps for it.
    void sigNewPartner();

private:
    struct Header {
        bool complete = false;
        qint32 number = 0;
        int length = 0;  // bytes of the header line with its newline
        bool bad = false;  // a header line that is none
    };
    // What tells one state of the partner's file from another without reading it.
    struct Stamp {
        qint64 dev = -1, ino = -1, size = -1, mtimeNs = -1, ctimeNs = -1;
        bool operator==(const Stamp& o) const
        {
            return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
        }
        bool valid() const { return ino >= 0; }
    };
    Stamp receiveStamp() const;
    bool openAt(QFile& file, const char* name, int flags, QIODevice::OpenMode mode);
    bool receiveFileReplaced() const;
    bool transmitFileInPlace();
    void refuse(const QString& why, const QByteArray& code, const QByteArray& body, qint32 number);
    void takeNumber();
    Header readHeader(const QByteArray& bytes) const;
    bool checkReceiveFile();
    bool readBlock(QByteArray& bytes);
    bool writeBlock(qint32 number, const QByteArray& body);
    QByteArray otherSlotsDigest();
    void markTaken(const Stamp& stamp, const QByteArray& bytes);
    void linkTick();
    void logTransmitted();
    void logReceived();
    void writeLog(const QString& line, bool heartbeat);
    void releaseFiles(bool remove);
    bool sharedMode() const { return m_connections > 1; }

    std::unique_ptr<QFile> m_transmitFile;
    std::unique_ptr<QFile> m_receiveFile;
    std::unique_ptr<QFile> m_logFile;
    std::unique_ptr<QTextStream> m_logStream;
    std::unique_ptr<QTextStream> m_diagnostic;
    QTimer m_replyPollTimer;
    QTimer m_linkTimer;
    QTimer m_receiveTimeout;
    QTimer m_heartbeatTimer;
    QElapsedTimer m_logClock;
    QElapsedTimer m_lastTransmission;
    QByteArrayList m_queue;
    QString m_receivedText;
    qint32 m_sendNumber = -1;
    qint32 m_lastSentNumber = -1;
    qint32 m_receivedNumber = -1;
    quint32 m_connections = 1;
    quint32 m_target = 0;
    BatchRole m_role = ReceiverPolling;
    quint32 m_sleepMs = 0;
    qint64 m_slotOffset = 0;
    bool m_interrupted = false;
    bool m_notSent = false;
    bool m_receiveFailed = false;

    QString m_folder;
    int m_folderFd = -1;
    bool m_folderGiven = false;
    QString m_transmitPath, m_receivePath, m_logPath;
    // Receivers: the partner's file as last examined, when, and as it was when its last block
    // was taken. A file unchanged since is not read again.
    Stamp m_seen;
    qint64 m_seenAtNs = 0;
    Stamp m_taken;
    // Shared files: a digest of the other connections' slots when the handshake was taken.
    QByteArray m_takenOthers;
    // Shared files: this slot's block when it was taken, up to its NULs.
    QByteArray m_takenBlock;
    // The messages of the last block written (with its NULs), to write it again.
    QByteArray m_lastBody;
    int m_receiveTimeoutMs = 2000;
    bool m_receiving = false;
    bool m_transmitting = false;
    // A partner that ended its session: after the answer goes out the numbers start afresh,
    // for the next partner's "Started".
    bool m_restartNumbers = false;
    // A sender has transmitted since it last took an answer.
    bool m_answerDue = true;
    bool m_held = false;
};

}  // namespace Batch
