#pragma once
// Modal messages and small questions. Every box is built on the GUI thread; a call
// from another thread is carried there and blocks until the user has answered.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

class QMessageBox;

class Alert : public QObject {
    Q_OBJECT
public:
    ~Alert() override;
    static void Create();
    static void Destroy();
    static Alert* Instance();

    static QByteArray resultText();   // result text A
    static QByteArray resultTextB();
    static QList<QMessageBox*> openBoxes();
    // Nobody is at the keyboard (another program drives this one): every box takes its default
    // answer at once instead of waiting for a click, and the boxes up when it is switched on
    // are answered so. Each box answered so is kept as its text, " -> " and the answer, until
    // taken.
    static void SetUnattended(bool on);
    static bool Unattended();
    static QStringList TakeUnattendedAnswers();
    // The boxes up now, each with its default answer (GUI thread).
    static void AnswerOpenBoxes();
    static bool raiseTimerActive();
    static const char* LineBreak();   // CR LF for the core's messages of several lines

    // Entries for the core: Latin-1 texts; each is a no-op with a neutral answer
    // when the service does not exist.
    static void Ok(const char* text, int high = 0);
    static bool YesNo(const char* text, int high, bool defaultYes);
    static int Choice(const char* text, int h0, const char* l1, int h1, const char* l2, int h2, const char* l3,
                      int h3, int defaultButton);
    static double Real(const char* text, int high, double value);
    static double Fixed(const char* text, int high, double value, int digits);
    static bool EditString(const char* text, int high, char* buffer, int size);
    static void ShowString(const char* text, int high, const char* show, int size);
    static bool EditBig(const char* text, int high, char* buffer, int size, bool flag);
    static void ShowBig(const char* text, int high, const char* show, int size);
    static void IoError(const char* text, int high = 0);
    static void Big(const char* text, int h0, const char* p2, int h2, const char* p3, int h3, const char* p4,
                    int h4);
    static void Beep();

    // The error code of ioError when none is given: the calling thread's last error.
    static constexpr int kLastError = INT32_MIN;

signals:
    void sigOk(const QString& text);
    void sigYesNo(const QString& text, bool defaultYes);
    void sigYesNoCancel(const QString& text, int defaultButton);
    void sigInteger(const QString& text, int value);
    void sigReal(const QString& text, double value);
    void sigFixed(const QString& text, double value, int digits);
    void sigEditString(const QString& text, const QByteArray& initial, int size, bool editable);
    void sigEdit2Strings(const QString& label1, const QByteArray& text1, int max1, const QString& label2,
                         const QByteArray& text2, int max2, bool editable);
    void sigEditBigString(const QString& text, const QByteArray& initial, int size, bool flag, bool editable);
    void sigChoice(const QString& text, const QString& l1, const QString& l2, const QString& l3, int def);
    void sigIoError(const QString& text, int code);
    void sigBig(const QString& text, const QString& p2, const QString& p3, const QString& p4);
    void sigString(const QString& text);
    void sigBeep();

public slots:
    void ok(const QString& text);
    bool yesNo(const QString& text, bool defaultYes);
    // 1 Yes, 2 No, 0 Cancel or closed.
    int yesNoCancel(const QString& text, int defaultButton);
    int integer(const QString& text, int value);
    double real(const QString& text, double value);
    double fixed(const QString& text, double value, int digits);
    bool editString(const QString& text, const QByteArray& initial, int size, bool editable);
    bool edit2Strings(const QString& label1, const QByteArray& text1, int max1, const QString& label2,
                      const QByteArray& text2, int max2, bool editable);
    bool editBig(const QString& text, const QByteArray& initial, int size, bool flag, bool editable);
    int choice(const QString& text, const QString& l1, const QString& l2, const QString& l3, int def);
    void ioError(const QString& text, int code = kLastError);
    void big(const QString& text, const QString& p2, const QString& p3, const QString& p4);
    void beep();
    void center(QMessageBox* box);
    void raise();

private:
    Alert();
    bool offGuiThread() const;
};
