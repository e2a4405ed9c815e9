/*
 * Shows a link's traffic in two read-only panes and takes typed commands in a small field between
 * them. A confirmed command leaves through sigTransmit, which the window forwards as a signal of
 * its own; the output pane fills through LogOutput, not by the sending itself. Text for the input
 * pane is first searched for alarm markers, and a hit goes through the coloured overload and
 * sounds the beeper.
 */
#include "batch/BatchLog.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace Batch {

MyTextEdit::MyTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
}

void MyTextEdit::keyPressEvent(QKeyEvent* event)
{
    // Shift with Return falls through to the base class and breaks the line, so the field can hold
    // several lines; simplified() later joins them with single blanks.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        // A message is one line of the block: the typed text goes as one line.
        const QString line = toPlainText().simplified();
        // Blank input sends nothing, but the key is still consumed, so no empty line is inserted.
        if (!line.isEmpty()) {
            emit sigTransmit(line.toLatin1());
            clear();
        }
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

BatchLog::BatchLog(QWidget* parent) : QWidget(parent)
{
    m_output = new QTextEdit(this);
    m_output->setObjectName(QStringLiteral("BatchLog_Output"));
    m_output->setReadOnly(true);
    m_output->setStatusTip(QStringLiteral("Logs the messages sent to the target"));
    m_command = new MyTextEdit(this);
    m_command->setObjectName(QStringLiteral("BatchLog_Command"));
    m_command->setStatusTip(QStringLiteral("A command typed here is sent with Return"));
    m_command->setFixedHeight(m_command->fontMetrics().lineSpacing() * 2 + 8);
    m_targetLabel = new QLabel(QStringLiteral("target response"), this);
    m_targetLabel->setObjectName(QStringLiteral("BatchLog_Target"));
    m_input = new QTextEdit(this);
    m_input->setObjectName(QStringLiteral("BatchLog_Input"));
    m_input->setReadOnly(true);

    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(new QLabel(QStringLiteral("sent"), top));
    topLayout->addWidget(m_output);
    topLayout->addWidget(m_command);
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(m_targetLabel);
    bottomLayout->addWidget(m_input);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(bottom);
    // The responses are what the user watches; the sent lines need less room.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
    connect(m_command, &MyTextEdit::sigTransmit, this, &BatchLog::sigTransmit);
}

// The function is handed out by reference and shared by all windows. An empty one may be assigned
// to silence the alarm, since LogInput tests it before the call.
std::function<void()>& BatchLog::beeper()
{
    static std::function<void()> beep = [] { QApplication::beep(); };
    return beep;
}

// The first marker found ends the search, so a line with several of them appears and beeps once.
// The match is case-sensitive: "Error" alone stays uncoloured.
void BatchLog::LogInput(const QString& text)
{
    static const char* const kMarkers[] = {"*****", "#####", "-----", "error"};
    for (const char* marker : kMarkers)
        if (text.contains(QLatin1String(marker))) {
            LogInput(text, Qt::red);
            if (beeper())
                beeper()();
            return;
        }
    m_input->append(text);
}

void BatchLog::LogInput(const QString& text, const QColor& colour)
{
    // The colour set here would otherwise stick to the lines appended later.
    const QColor previous = m_input->textColor();
    m_input->setTextColor(colour);
    m_input->append(text);
    m_input->setTextColor(previous);
}

void BatchLog::LogOutput(const QString& text)
{
    m_output->append(text);
}

// False leaves both panes alone; a half-typed command survives either way.
void BatchLog::Clear(bool clear)
{
    if (!clear)
        return;
    m_output->clear();
    m_input->clear();
}

void BatchLog::SetTarget(const QByteArray& name)
{
    m_targetName = name;
    const QString text = QString::fromLatin1(m_targetName);
    m_input->setStatusTip(QStringLiteral("Logs the (interpreted) responses from ") + text);
    m_targetLabel->setText(text + QStringLiteral(" response"));
}

}  // namespace Batch
