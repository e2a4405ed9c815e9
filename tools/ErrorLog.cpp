#include "tools/ErrorLog.h"

#include <QApplication>
#include <QDebug>
#include <QScrollBar>
#include <QTextCursor>
#include <QTime>

ErrorLog::ErrorLog(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    hide();
    setStyleSheet(QStringLiteral("QPlainTextEdit {background-color: rgba(255, 102, 102, 5%);}"));
    m_criticalFormat.setBackground(QBrush(Qt::black, Qt::SolidPattern));
    m_criticalFormat.setForeground(QBrush(Qt::white, Qt::SolidPattern));
    m_errorFormat.setForeground(palette().brush(QPalette::Text));
    connect(this, &ErrorLog::sigInsert, this, &ErrorLog::insertEntry,
            Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
    connect(this, &ErrorLog::sigClear, this, &QPlainTextEdit::clear,
            Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
}

QString ErrorLog::entryText(const QString& message, const QTime& time)
{
    return time.toString(QStringLiteral("hh:mm:ss.zzz")).leftJustified(13, QLatin1Char(' ')) +
           QStringLiteral(": ") + message;
}

void ErrorLog::addError(const QString& text)
{
    emit sigInsert(entryText(text, QTime::currentTime()), false);
    qDebug().noquote() << text;
}

void ErrorLog::addCritical(const QString& text)
{
    QApplication::beep();
    emit sigInsert(entryText(text, QTime::currentTime()), true);
    qDebug().noquote() << text;
}

void ErrorLog::addLine(const QString& text) { emit sigInsert(text, false); }

void ErrorLog::clearText() { emit sigClear(); }

void ErrorLog::insertEntry(const QString& text, bool critical)
{
    // Always at the end: a click moves the view's cursor, and entries must stay in the
    // order they were reported.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text, critical ? m_criticalFormat : m_errorFormat);
    end.insertText(QStringLiteral("\n"), m_errorFormat);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    emit sigErrAdded(true);
}
