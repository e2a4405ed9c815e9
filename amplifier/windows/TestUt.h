#pragma once
// The GUI-side partner of the amplifier self-test: the blocking question that asks the user to
// wire the interface's DA and AD connectors to the amplifier's test inputs and outputs, and,
// when two amplifier units are joined, the dialog that identifies the active unit by its
// flashing LED. The core thread reaches it through TestUt::Test, which waits for the answer.
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QDialog;
class QLabel;
class QTimer;

class TestUt : public QObject {
    Q_OBJECT
public:
    TestUt();
    ~TestUt() override;

    // False without a current object; otherwise the answer of the current object's question.
    // Any thread; off the GUI thread it waits until the user has answered.
    static bool Test();
    static TestUt* current() { return s_current.data(); }
    static bool lastAnswer() { return s_answer; }
    static bool redLed() { return s_redLed; }
    static void setRedLed(bool red) { s_redLed = red; }

    void makeCurrent() { s_current = this; }
    // Fills title, question and connections for the current amplifier.
    void prepareTexts();
    QString title() const { return m_title; }
    QString question() const { return m_question; }
    QString connections() const { return m_connections; }
    QDialog* identifyDialog() const { return m_identifyDialog; }
    QLabel* identifyLabel() const { return m_identifyLabel; }

signals:
    void sigTest();

public slots:
    bool test();
    void identifyRack();
    void flashRack();
    void toggleRack();

private:
    static QPointer<TestUt> s_current;
    static bool s_answer;
    static bool s_redLed;

    QString m_title;
    QString m_question;
    QString m_connections;
    QDialog* m_identifyDialog = nullptr;
    QLabel* m_identifyLabel = nullptr;
    QTimer* m_flashTimer = nullptr;
};
