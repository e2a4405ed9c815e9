#include "app/Alert.h"

#include "app/IOFiles.h"
#include "app/LimitedTextEdit.h"
#include "app/Mouse.h"

#include <QApplication>
#include <QAtomicInt>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

QPointer<Alert> gAlert;
QMutex gAlertLock(QMutex::Recursive);  // the GUI thread may open a box from an open box's loop
QTimer* gRaiseTimer = nullptr;
QList<QMessageBox*> gOpenBoxes;
QAtomicInt gUnattended;
QMutex gUnattendedLock;
QStringList gUnattendedAnswers;
QByteArray gResultA;
QByteArray gResultB;
const char kLineBreak[4] = {'\r', '\n', 0, 0};

// Callers on other threads take turns; each reads the answer of its own box.
std::mutex gHandover;
int gAnswerInt = 0;
bool gAnswerFlag = false;
double gAnswerDouble = 0;

QString Pad(const QString& label) { return QStringLiteral("  ") + label + QStringLiteral("  "); }
QString L1(const char* s) { return s ? QString::fromLatin1(s) : QString(); }

// Escape closes a box without pressing any button unless one was named for it.
class EscapeWithoutButton : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Escape) {
            static_cast<QMessageBox*>(obj)->done(QDialog::Rejected);
            return true;
        }
        return false;
    }
};

// The button a box takes when nobody answers it: its default, its escape button, its one
// button; null when it has none of them.
QAbstractButton* DefaultAnswer(QMessageBox& box)
{
    if (QAbstractButton* b = box.defaultButton())
        return b;
    if (QAbstractButton* b = box.escapeButton())
        return b;
    const QList<QAbstractButton*> buttons = box.buttons();
    return buttons.size() == 1 ? buttons.first() : nullptr;
}

void KeepUnattendedAnswer(const QMessageBox& box, const QAbstractButton* answer)
{
    QMutexLocker lock(&gUnattendedLock);
    gUnattendedAnswers << box.text().simplified() + QStringLiteral(" -> ") +
                              (answer ? answer->text().trimmed() : QStringLiteral("(closed)"));
}

// Runs a prepared box modally with the common steps around it.
QAbstractButton* RunBox(QMessageBox& box)
{
    if (gUnattended.loadAcquire()) {
        QAbstractButton* answer = DefaultAnswer(box);
        KeepUnattendedAnswer(box, answer);
        return answer;
    }
    Alert* a = gAlert.data();
    if (a)
        a->center(&box);
    else
        box.show();
    gOpenBoxes.append(&box);
    if (gRaiseTimer)
        gRaiseTimer->start();
    Mouse::SetArrow();
    box.exec();
    gOpenBoxes.removeAll(&box);
    if (gOpenBoxes.isEmpty() && gRaiseTimer)
        gRaiseTimer->stop();
    Mouse::PopLast();
    return box.clickedButton();
}

// Puts the input widgets below the message; false when the box has no grid to hold them.
bool AddInputs(QMessageBox& box, QVBoxLayout* inputs)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        delete inputs;
        return false;
    }
    grid->addLayout(inputs, 1, 1);
    return true;
}

QLineEdit* NumberEdit(double value, bool scientific, int digits)
{
    auto* edit = new QLineEdit;
    auto* v = new QDoubleValidator(-DBL_MAX, DBL_MAX, scientific ? 17 : digits, edit);
    v->setNotation(scientific ? QDoubleValidator::ScientificNotation : QDoubleValidator::StandardNotation);
    v->setLocale(QLocale::c());
    edit->setValidator(v);
    edit->setText(scientific ? QString::number(value, 'g', 7) : QString::number(value, 'f', std::max(0, digits)));
    edit->setMinimumWidth(200);
    return edit;
}

double NumberAnswer(const QLineEdit* edit, const QString& shown, double value)
{
    // An untouched entry gives back the value exactly, not its shortened text.
    if (edit->text() == shown)
        return value;
    bool ok = false;
    const double d = QLocale::c().toDouble(edit->text(), &ok);
    return ok && std::isfinite(d) ? d : value;
}

void CopyBack(char* buffer, int size, const QByteArray& text)
{
    if (!buffer || size <= 0)
        return;
    const int n = std::min(size - 1, text.size());
    std::memmove(buffer, text.constData(), static_cast<size_t>(std::max(0, n)));
    buffer[std::max(0, n)] = 0;
}

}  // namespace

Alert::Alert()
{
    gRaiseTimer = new QTimer(this);
    gRaiseTimer->setInterval(4000);
    connect(gRaiseTimer, &QTimer::timeout, this, &Alert::raise);
    const auto bq = Qt::BlockingQueuedConnection;
    connect(this, &Alert::sigOk, this, [this](const QString& t) { ok(t); }, bq);
    connect(this, &Alert::sigYesNo, this, [this](const QString& t, bool d) { gAnswerFlag = yesNo(t, d); }, bq);
    connect(this, &Alert::sigYesNoCancel, this,
            [this](const QString& t, int d) { gAnswerInt = yesNoCancel(t, d); }, bq);
    connect(this, &Alert::sigInteger, this, [this](const QString& t, int v) { gAnswerInt = integer(t, v); }, bq);
    connect(this, &Alert::sigReal, this, [this](const QString& t, double v) { gAnswerDouble = real(t, v); }, bq);
    connect(this, &Alert::sigFixed, this,
            [this](const QString& t, double v, int d) { gAnswerDouble = fixed(t, v, d); }, bq);
    connect(this, &Alert::sigEditString, this,
            [this](const QString& t, const QByteArray& i, int s, bool e) { gAnswerFlag = editString(t, i, s, e); },
            bq);
    connect(this, &Alert::sigEdit2Strings, this,
            [this](const QString& l1, const QByteArray& t1, int m1, const QString& l2, const QByteArray& t2, int m2,
                   bool e) { gAnswerFlag = edit2Strings(l1, t1, m1, l2, t2, m2, e); },
            bq);
    connect(this, &Alert::sigEditBigString, this,
            [this](const QString& t, const QByteArray& i, int s, bool f, bool e) {
                gAnswerFlag = editBig(t, i, s, f, e);
            },
            bq);
    connect(this, &Alert::sigChoice, this,
            [this](const QString& t, const QString& a, const QString& b, const QString& c, int d) {
                gAnswerInt = choice(t, a, b, c, d);
            },
            bq);
    connect(this, &Alert::sigIoError, this, [this](const QString& t, int c) { ioError(t, c); }, bq);
    connect(this, &Alert::sigBig, this,
            [this](const QString& t, const QString& a, const QString& b, const QString& c) { big(t, a, b, c); }, bq);
    connect(this, &Alert::sigBeep, this, &Alert::beep);
}

Alert::~Alert()
{
    gRaiseTimer = nullptr;
}

void Alert::Create()
{
    if (gAlert)
        return;
    gAlert = new Alert();
}

void Alert::Destroy() { delete gAlert.data(); }
Alert* Alert::Instance() { return gAlert.data(); }
QByteArray Alert::resultText() { return gResultA; }
QByteArray Alert::resultTextB() { return gResultB; }
QList<QMessageBox*> Alert::openBoxes() { return gOpenBoxes; }

void Alert::SetUnattended(bool on)
{
    gUnattended.storeRelease(on ? 1 : 0);
}

void Alert::AnswerOpenBoxes()
{
    if (QThread::currentThread() != qApp->thread())
        return;
    // Each answered as it would be had it come up unattended.
    for (QMessageBox* box : gOpenBoxes) {
        QAbstractButton* answer = DefaultAnswer(*box);
        KeepUnattendedAnswer(*box, answer);
        if (answer)
            answer->click();
        else
            box->done(QDialog::Rejected);
    }
}

bool Alert::Unattended() { return gUnattended.loadAcquire() != 0; }

QStringList Alert::TakeUnattendedAnswers()
{
    QMutexLocker lock(&gUnattendedLock);
    QStringList taken;
    taken.swap(gUnattendedAnswers);
    return taken;
}
bool Alert::raiseTimerActive() { return gRaiseTimer && gRaiseTimer->isActive(); }
const char* Alert::LineBreak() { return kLineBreak; }

bool Alert::offGuiThread() const { return QThread::currentThread() != thread(); }

// ------------------------------------------------------------------------------------------
// Boxes

void Alert::ok(const QString& text)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        return void(emit sigOk(text));
    }
    QMutexLocker lock(&gAlertLock);
    QMessageBox box;
    box.setText(text);
    box.addButton(Pad(tr("OK")), QMessageBox::AcceptRole);
    RunBox(box);
}

bool Alert::yesNo(const QString& text, bool defaultYes)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        emit sigYesNo(text, defaultYes);
        return gAnswerFlag;
    }
    QMutexLocker lock(&gAlertLock);
    QMessageBox box;
    box.setText(text);
    QPushButton* yes = box.addButton(Pad(tr("Yes")), QMessageBox::YesRole);
    QPushButton* no = box.addButton(Pad(tr("No")), QMessageBox::NoRole);
    box.setDefaultButton(defaultYes ? yes : no);
    return RunBox(box) == yes;
}

int Alert::yesNoCancel(const QString& text, int defaultButton)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        emit sigYesNoCancel(text, defaultButton);
        return gAnswerInt;
    }
    QMutexLocker lock(&gAlertLock);
    QMessageBox box;
    box.setText(text);
    QPushButton* yes = box.addButton(Pad(tr("Yes")), QMessageBox::YesRole);
    QPushButton* no = box.addButton(Pad(tr("No")), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(Pad(tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(defaultButton == 1 ? yes : defaultButton == 2 ? no : cancel);
    QAbstractButton* pressed = RunBox(box);
    return pressed == yes ? 1 : pressed == no ? 2 : 0;
}

int Alert::integer(const QString& text, int value)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        emit sigInteger(text, value);
        return gAnswerInt;
    }
    QMutexLocker lock(&gAlertLock);
    QMessageBox box;
    box.setText(text);
    QPushButton* okButton = box.addButton(Pad(tr("OK")), QMessageBox::AcceptRole);
    box.addButton(Pad(tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(okButton);
    auto* spin = new QSpinBox;
    spin->setRange(INT_MIN, INT_MAX);
    spin->setSingleStep(1);
    spin->setValue(value);
    auto* inputs = new QVBoxLayout;
    inputs->addWidget(spin);
    if (!AddInputs(box, inputs)) {
        delete spin;
        return value;
    }
    return RunBox(box) == okButton ? spin->value() : value;
}

double Alert::real(const QString& text, double value) { return fixed(text, value, -1); }

double Alert::fixed(const QString& text, double value, int digits)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        if (digits < 0)
            emit sigReal(text, value);
        else
            emit sigFixed(text, value, digits);
        return gAnswerDouble;
    }
    QMutexLocker lock(&gAlertLock);
    QMessageBox box;
    box.setText(text);
    QPushButton* okButton = box.addButton(Pad(tr("OK")), QMessageBox::AcceptRole);
    box.addButton(Pad(tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(okButton);
    QLineEdit* edit = NumberEdit(value, digits < 0, digits);
    const QString shown = edit->text();
    auto* inputs = new QVBoxLayout;
    inputs->addWidget(edit);
    if (!AddInputs(box, inputs)) {
        delete edit;
        return value;
    }
    edit->setFocus();
    return RunBox(box) == okButton ? NumberAnswer(edit, shown, value) : value;
}

bool Alert::editString(const QString& text, const QByteArray& initial, int size, bool editable)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        emit sigEditString(text, initial, size, editable);
        return gAnswerFlag;
    }
    QMutexLocker lock(&gAlertLock);
    QMessageBox box;
    box.setText(text);
    QPushButton* okButton = box.addButton(Pad(tr("OK")), QMessageBox::AcceptRole);
    box.addButton(Pad(tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(okButton);
    auto* edit = new QLineEdit;
    edit->setMinimumWidth(300);
    edit->setMaxLength(std::max(0, size - 1));
    edit->setReadOnly(!editable);
    edit->setText(QString::fromLatin1(initial));
    auto* inputs = new QVBoxLayout;
    inputs->addWidget(edit);
    if (!AddInputs(box, inputs)) {
        delete edit;
        return false;
    }
    edit->setFocus();
    const bool accepted = RunBox(box) == okButton;
    if (accepted && editable)
        gResultA = edit->text().toLatin1();
    return accepted;
}

bool Alert::edit2Strings(const QString& label1, const QByteArray& text1, int max1, const QString& label2,
                         const QByteArray& text2, int max2, bool editable)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        emit sigEdit2Strings(label1, text1, max1, label2, text2, max2, editable);
        return gAnswerFlag;
    }
    QMutexLocker lock(&gAlertLock);
    gResultA = text1;
    gResultB = text2;
    QMessageBox box;
    QPushButton* okButton = box.addButton(Pad(tr("OK")), QMessageBox::AcceptRole);
    box.addButton(Pad(tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(okButton);
    QLineEdit* edits[2];
    auto* inputs = new QVBoxLayout;
    const QString labels[2] = {label1, label2};
    const QByteArray texts[2] = {text1, text2};
    const int maxima[2] = {max1, max2};
    for (int i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(labels[i]));
        edits[i] = new QLineEdit;
        if (maxima[i] > 0)
            edits[i]->setMaxLength(maxima[i]);
        edits[i]->setReadOnly(!editable);
        edits[i]->setText(QString::fromLatin1(texts[i]));
        row->addWidget(edits[i]);
        inputs->addLayout(row);
    }
    if (!AddInputs(box, inputs))
        return false;
    const bool accepted = RunBox(box) == okButton;
    if (accepted && editable) {
        gResultA = edits[0]->text().toLatin1();
        gResultB = edits[1]->text().toLatin1();
    }
    return accepted;
}

bool Alert::editBig(const QString& text, const QByteArray& initial, int size, bool flag, bool editable)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        emit sigEditBigString(text, initial, size, flag, editable);
        return gAnswerFlag;
    }
    QMutexLocker lock(&gAlertLock);
    gResultA = initial;
    QMessageBox box;
    box.setText(text);
    QPushButton* okButton = box.addButton(Pad(tr("OK")), QMessageBox::AcceptRole);
    box.addButton(Pad(tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(okButton);
    auto* edit = new LimitedTextEdit;
    edit->limit = std::max(0, size - 1);
    edit->setMinimumWidth(300);
    edit->setReadOnly(!editable);
    edit->setPlainText(QString::fromLatin1(initial));
    auto* inputs = new QVBoxLayout;
    inputs->addWidget(edit);
    if (!AddInputs(box, inputs)) {
        delete edit;
        return false;
    }
    edit->setFocus();
    const bool accepted = RunBox(box) == okButton;
    if (accepted)
        gResultA = edit->toPlainText().toLatin1();
    return accepted;
}

int Alert::choice(const QString& text, const QString& l1, const QString& l2, const QString& l3, int def)
{
    if (def < 1 || def > 3)
        return 0;
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        emit sigChoice(text, l1, l2, l3, def);
        return gAnswerInt;
    }
    QMutexLocker lock(&gAlertLock);
    QMessageBox box;
    box.setText(text);
    QPushButton* b[3] = {nullptr, nullptr, nullptr};
    const QString labels[3] = {l1, l2, l3};
    const QMessageBox::ButtonRole roles[3] = {QMessageBox::YesRole, QMessageBox::NoRole, QMessageBox::RejectRole};
    for (int i = 0; i < 3; ++i) {
        if (!labels[i].isEmpty())
            b[i] = box.addButton(Pad(labels[i]), roles[i]);
    }
    if (b[def - 1])
        box.setDefaultButton(b[def - 1]);
    EscapeWithoutButton escape;
    if (b[2])
        box.setEscapeButton(b[2]);
    else
        box.installEventFilter(&escape);
    QAbstractButton* pressed = RunBox(box);
    for (int i = 0; i < 3; ++i) {
        if (pressed && pressed == b[i])
            return i + 1;
    }
    return 0;
}

void Alert::ioError(const QString& text, int code)
{
    // The error belongs to the caller's thread: take it before any hand-over.
    if (code == kLastError)
        code = IOFiles::LastError();
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        return void(emit sigIoError(text, code));
    }
    QMutexLocker lock(&gAlertLock);
    QApplication::beep();
    QMessageBox box;
    box.setText(text + QStringLiteral(": ") + IOFiles::errorText(code));
    RunBox(box);
}

void Alert::big(const QString& text, const QString& p2, const QString& p3, const QString& p4)
{
    if (offGuiThread()) {
        std::lock_guard<std::mutex> g(gHandover);
        return void(emit sigBig(text, p2, p3, p4));
    }
    QMutexLocker lock(&gAlertLock);
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(p2 + QLatin1Char('\n') + p3 + QLatin1Char('\n') + p4);
    box.addButton(Pad(tr("OK")), QMessageBox::AcceptRole);
    RunBox(box);
}

void Alert::beep() { QApplication::beep(); }

void Alert::center(QMessageBox* box)
{
    box->show();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box->move(frame.topLeft());
    }
    box->activateWindow();
    box->raise();
}

void Alert::raise()
{
    for (int i = gOpenBoxes.size() - 1; i >= 0; --i)
        center(gOpenBoxes.at(i));
}

// ------------------------------------------------------------------------------------------
// Entries for the core

void Alert::Ok(const char* text, int)
{
    if (Alert* a = gAlert.data())
        a->ok(L1(text));
}

bool Alert::YesNo(const char* text, int, bool defaultYes)
{
    Alert* a = gAlert.data();
    return a ? a->yesNo(L1(text), defaultYes) : false;
}

int Alert::Choice(const char* text, int, const char* l1, int, const char* l2, int, const char* l3, int,
                  int defaultButton)
{
    Alert* a = gAlert.data();
    return a ? a->choice(L1(text), L1(l1), L1(l2), L1(l3), defaultButton) : 0;
}

double Alert::Real(const char* text, int, double value)
{
    Alert* a = gAlert.data();
    return a ? a->real(L1(text), value) : 0.0;
}

double Alert::Fixed(const char* text, int, double value, int digits)
{
    Alert* a = gAlert.data();
    return a ? a->fixed(L1(text), value, std::max(0, digits)) : 0.0;
}

bool Alert::EditString(const char* text, int, char* buffer, int size)
{
    Alert* a = gAlert.data();
    if (!a || !buffer)
        return false;
    const bool accepted = a->editString(L1(text), QByteArray(buffer), size, true);
    if (accepted)
        CopyBack(buffer, size, gResultA);
    return accepted;
}

void Alert::ShowString(const char* text, int, const char* show, int size)
{
    if (Alert* a = gAlert.data())
        a->editString(L1(text), QByteArray(show ? show : ""), size, false);
}

bool Alert::EditBig(const char* text, int, char* buffer, int size, bool flag)
{
    Alert* a = gAlert.data();
    if (!a || !buffer)
        return false;
    const bool accepted = a->editBig(L1(text), QByteArray(buffer), size, flag, true);
    CopyBack(buffer, size, gResultA);
    return accepted;
}

void Alert::ShowBig(const char* text, int, const char* show, int size)
{
    if (Alert* a = gAlert.data())
        a->editBig(L1(text), QByteArray(show ? show : ""), size, false, false);
}

void Alert::IoError(const char* text, int)
{
    if (Alert* a = gAlert.data())
        a->ioError(L1(text), IOFiles::LastError());
}

void Alert::Big(const char* text, int, const char* p2, int, const char* p3, int, const char* p4, int)
{
    if (Alert* a = gAlert.data())
        a->big(L1(text), L1(p2), L1(p3), L1(p4));
}

void Alert::Beep() { QApplication::beep(); }
