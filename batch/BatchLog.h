#pragma once
// The root of the batch link's class chain: the window that shows the traffic with the
// partner program, an output pane for what this side sends and an input pane for the
// interpreted responses, which marks alarming lines red and beeps.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;

namespace Batch {

// A text edit that offers the line typed into it, when confirmed with Return, for sending.
class MyTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit MyTextEdit(QWidget* parent = nullptr);

signals:
    void sigTransmit(const QByteArray& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class BatchLog : public QWidget {
    Q_OBJECT
public:
    explicit BatchLog(QWidget* parent = nullptr);

    QTextEdit* outputPane() const { return m_output; }
    QTextEdit* inputPane() const { return m_input; }
    QLabel* targetLabel() const { return m_targetLabel; }
    MyTextEdit* commandLine() const { return m_command; }
    QByteArray targetName() const { return m_targetName; }

    // The alarm of a red line; the application's beep unless replaced (tests count it).
    static std::function<void()>& beeper();

public slots:
    void LogInput(const QString& text);
    void LogInput(const QString& text, const QColor& colour);
    void LogOutput(const QString& text);
    void Clear(bool clear);
    void SetTarget(const QByteArray& name);

signals:
    void sigTransmit(const QByteArray& text);

private:
    QTextEdit* m_output = nullptr;
    QTextEdit* m_input = nullptr;
    QLabel* m_targetLabel = nullptr;
    QByteArray m_targetName;
    MyTextEdit* m_command = nullptr;
};

}  // namespace Batch
