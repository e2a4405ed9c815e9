#pragma once
// The interpreter of the batch link's messages: each line of a received block becomes a typed
// signal of its command or reply word, and the value the line carried (the readout) is logged.
// It serves both ends of the link: a controlled program receives command words, a controlling
// program the partner's replies (prefixed "Reply_" in the polling roles).
#include "batch/BatchLog.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

class QTextStream;

namespace Batch {

class Parser : public BatchLog {
    Q_OBJECT
public:
    explicit Parser(QWidget* parent = nullptr);

    // The value of the line just interpreted.
    const QVariant& readout() const { return m_readout; }
    // "Reply_" while a line that began with it is interpreted, else empty.
    const QString& replyPrefix() const { return m_replyPrefix; }
    // Where the readout lines are written besides sigLogInput; off (null) by default.
    void setLogStream(QTextStream* stream) { m_logStream = stream; }
    void setLogHeartbeat(bool on) { m_logHeartbeat = on; }
    void setDebHeartbeat(bool on) { m_debHeartbeat = on; }

public slots:
    void Parse(const QString& text);
    bool logHeartbeat() const { return m_logHeartbeat; }
    bool debHeartbeat() const { return m_debHeartbeat; }

signals:
    void sigParseInProgress(bool busy);
    void sigParseDone();
    void sigLogInput(const QString& line);
    void sigLogOutput(const QString& line);
    void sigError(const QString& line);
    void sigReply(const QByteArray& text);
    void sigAnswer(const QByteArray& text);
    // Every line that reaches the word tables, before its word is handled: the word, the rest
    // of the line and whether the line was a reply. The host of a controlled program serves
    // the commands through it and answers the words it does not serve.
    void sigCommandWord(const QString& word, const QString& rest, bool reply);

    void sigStatus(const QString& text);
    void sigAcknowledged();
    void sigCheckSequence(const QString& result);
    void sigFileOpened(const QString& first, const QString& last);
    void sigGet(const QString& name, bool value);
    void sigGet(const QString& name, const QString& text);
    void sigGet(const QString& name, double value);
    void sigGet(const QString& name, int value);
    void sigGetChildren(qint32 count);
    void sigGetParameters(const QStringList& list);
    void sigGetPgfParams(const QVariantList& values);
    void sigGetTarget(qint32 group, qint32 series, qint32 sweep, qint32 trace, qint32 level);
    void sigGotTick(int seconds);
    void sigGetTime(const QString& time);
    void sigHeartbeat(const QString& text);
    void sigHeartTime(const QString& time);
    void sigImagingGetVersion(const QStringList& parts);
    void sigImagingGetVersion();
    void sigNewSequence(bool done);
    void sigSelectSequence(bool done);
    void sigSelectSequence(const QString& rest);
    void sigSetSeqBlock(int block, bool done);
    void sigSetSleep(double seconds);
    void sigShutdown();
    void sigStarted(bool started);
    void sigSweepInfo(const QVariantList& list);
    void sigTerminate();
    void sigWriteToNotebook(const QString& text);
    void sigWriteToTermIO(bool on);
    void sigGetSeqBlock(const QByteArray& block, bool start);
    void sigGetKorvParams(const QString& rest);

    // words whose signal has no argument
    void sigConnectionIdentify();
    void sigConnectionProperties();
    void sigFileClosed();
    void sigFileUpdated();
    void sigGetLoginKey();
    void sigGetVersion();
    void sigImagingBreak();
    void sigImagingGetRoi();
    void sigImagingPrimeSeq();
    void sigImagingSetSeqROI();
    void sigImagingSetSeriesROI();
    void sigImagingSnapshot();
    void sigLogin();
    void sigLogout();
    void sigOpenFile();
    void sigOpenOnlineFile();
    void sigOpenPgfFile();
    void sigOpenProtFile();
    void sigSetPGF();
    void sigTargetSelected();
    void sigWriteHeartbeat();
    void sigDisableUserActions();
    void sigEnableUserActions();
    void sigImagingSetHisto();
    void sigImagingSetRange();
    void sigListMarkers();

    // words whose signal carries the rest
    void sigEcho(const QString& rest);
    void sigExport(const QString& rest);
    void sigGetMarker(const QString& rest);
    void sigGetSettings(const QString& rest);
    void sigHardwareAccess(const QString& rest);
    void sigVersion(const QString& rest);
    void sigGetComment(const QString& rest);
    void sigGetLabel(const QString& rest);

    // Done words
    void sigCloseWindow(bool done);
    void sigDeleteSequence(bool done);
    void sigExecuteProtocol(bool done);
    void sigExecuteSequence(bool done);
    void sigSavePgfPool(bool done);
    void sigSetComment(bool done);
    void sigSetLabel(bool done);
    void sigSetPgfParams(bool done);
    void sigSetTarget(bool done);
    void sigSetValue(bool done);
    void sigSetWindow(bool done);
    void sigShowWindow(bool done);

    // unquoted-list words
    void sigGetOffline(const QStringList& list);
    void sigGetOnline(const QStringList& list);
    void sigImagingComputeHisto(const QStringList& list);
    void sigImagingGetParams(const QStringList& list);
    void sigImagingRecompute(const QStringList& list);
    void sigImagingStartSeq(const QStringList& list);
    void sigImagingTargetSelected(const QStringList& list);
    void sigImagingSetOverlapReadout(const QStringList& list);
    void sigListProtocols(const QStringList& list);
    void sigListSequences(const QStringList& list);

    // declared for the words of the same names, which are only logged
    void sigSendOfflineAnalysis(const QString& rest);
    void sigSendOnlineAnalysis(const QString& rest);
    void sigSet(const QString& rest);
    void sigSetMarkerGeneral(const QString& rest);
    void sigSetMarkerSolutionIndex(const QString& rest);
    void sigSetMarkerSolutionValue(const QString& rest);
    void sigSweepInfoExt(const QVariantList& list);
    void sigSystemEvent(const QString& rest);

private:
    bool parseLine(QString line);
    bool dispatch(const QString& word, const QString& rest);
    void valueReply(const QString& rest);
    void sweepList(const QString& rest);
    bool seqBlock(const QString& line);
    void logReadout(const QString& label, const QVariant& value);

    QTextStream* m_logStream = nullptr;
    QVariant m_readout;
    bool m_logHeartbeat = false;
    bool m_debHeartbeat = false;
    QString m_replyPrefix;
    QString m_label;
};

}  // namespace Batch
