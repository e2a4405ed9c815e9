#pragma once
// The read-only pane of the program's error and critical messages, each with the time of
// day it was reported. Any thread may report; the pane itself is written on the GUI thread.
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QPlainTextEdit>

class QTime;

class ErrorLog : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ErrorLog(QWidget* parent = nullptr);

    // "hh:mm:ss.zzz" padded to 13 characters, ": " and the message.
    static QString entryText(const QString& message, const QTime& time);

signals:
    // One entry to insert; whether it is critical travels with it.
    void sigInsert(const QString& text, bool critical);
    void sigClear();
    void sigErrAdded(bool added);

public slots:
    void addError(const QString& text);
    void addCritical(const QString& text);
    void addLine(const QString& text);
    void clearText();

private slots:
    void insertEntry(const QString& text, bool critical);

private:
    QTextCharFormat m_criticalFormat;
    QTextCharFormat m_errorFormat;
};
