/*
 * Asks the user for one to four numbers in a modal dialog and writes them back through the
 * caller's pointers. The static Query functions reach query through the shared instance; query
 * records the rows and has process run the dialog on the GUI thread, over a blocking signal when
 * the caller is on another one. gCaller keeps the rows and the answer with one caller at a time,
 * and mBusy turns away a query made while the dialog is open. The pointers must stay valid until
 * the call returns; 0 means cancelled or turned away.
 */
#include "app/QueryVal.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QThread>
#include <QVBoxLayout>

#include <cfloat>
#include <climits>
#include <cmath>
#include <mutex>

namespace {

// Becomes null by itself when the object is deleted, so Create can then make a new one.
QPointer<QueryVal> gQuery;
// Queries take turns: one caller's rows and answer at a time.
std::mutex gCaller;

// A number box whose range fits its variable. Huge limits are shown in exponent form so
// the box keeps a sensible width; integer rows show the whole part that OK will store.
class QueryInput : public QDoubleSpinBox {
public:
    bool integral = false;

    // Examples: 7.9 in an integer row reads "7", 1.5 reads "1.500000" and 2e15 reads "2e+15".
    // valueFromText must be able to read each of these forms back.
    QString textFromValue(double v) const override
    {
        if (integral)
            return QString::number(std::trunc(v), 'f', 0);
        if (std::fabs(v) >= 1e15)
            return QString::number(v, 'g', 15);
        return QString::number(v, 'f', 6);
    }
    double valueFromText(const QString& text) const override { return text.trimmed().toDouble(); }
    // A number outside the range is only Intermediate, as is an unfinished one such as "1e", so
    // the user can go on typing; "abc" is refused at once.
    QValidator::State validate(QString& text, int&) const override
    {
        const QString t = text.trimmed();
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (ok && std::isfinite(d) && d >= minimum() && d <= maximum())
            return QValidator::Acceptable;
        static const QRegularExpression partial(QStringLiteral("^[+-]?\\d*\\.?\\d*([eE][+-]?\\d*)?$"));
        return partial.match(t).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }
};

double Load(const void* target, varType type)
{
    switch (type) {
    case VarShort: return *static_cast<const int16_t*>(target);
    case VarLong: return *static_cast<const int32_t*>(target);
    case VarFloat: return *static_cast<const float*>(target);
    case VarDouble: return *static_cast<const double*>(target);
    }
    return 0;
}

// Integer types drop the fraction, so -3.7 is stored as -3. The limits are tested before the cast
// because converting a double that does not fit into an integer is undefined. A short relies on
// the range that process gave the box.
void Store(void* target, varType type, double v)
{
    switch (type) {
    case VarShort:
    case VarLong: {
        const double t = std::trunc(v);
        const int32_t whole = t >= INT_MAX ? INT_MAX : t <= INT_MIN ? INT_MIN : static_cast<int32_t>(t);
        if (type == VarLong)
            *static_cast<int32_t*>(target) = whole;
        else
            *static_cast<int16_t*>(target) = static_cast<int16_t>(whole);
        break;
    }
    case VarFloat: *static_cast<float*>(target) = static_cast<float>(v); break;
    case VarDouble: *static_cast<double*>(target) = v; break;
    }
}

// Relies on VarShort and VarDouble being the lowest and highest values of the type.
bool KnownType(varType t) { return t >= VarShort && t <= VarDouble; }

}  // namespace

QueryVal::QueryVal()
{
    qRegisterMetaType<varType>("varType");
    mDialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    mDialog->setObjectName(QStringLiteral("QueryVarDlg"));
    mDialog->resize(337, 159);
    mDialog->setWindowModality(Qt::ApplicationModal);
    auto* outer = new QVBoxLayout(mDialog);
    outer->setObjectName(QStringLiteral("verticalLayout2"));
    // Makes the window follow its contents, so it fits the number of rows that process shows.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(6, 6, 6, 6);
    auto* inner = new QVBoxLayout;
    inner->setObjectName(QStringLiteral("verticalLayout"));
    outer->addLayout(inner);
    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    inner->addLayout(grid);
    for (int i = 0; i < 4; ++i) {
        mRow[i].caption = new QLabel(QCoreApplication::translate("QueryVarDlg", "caption %1").arg(i + 1));
        mRow[i].caption->setObjectName(QStringLiteral("caption%1").arg(i));
        mRow[i].caption->setIndent(-1);
        auto* input = new QueryInput;
        input->setObjectName(QStringLiteral("input%1").arg(i));
        input->setMinimumWidth(80);
        mRow[i].input = input;
        grid->addWidget(mRow[i].caption, i, 0);
        grid->addWidget(input, i, 1);
    }
    grid->addItem(new QSpacerItem(20, 10), 4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    inner->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, mDialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, mDialog, &QDialog::reject);
    mDialog->setWindowTitle(QCoreApplication::translate("QueryVarDlg", "Query Dialog"));
    mDialog->setModal(false);
    mDialog->setEnabled(true);
    for (Row& r : mRow) {
        r.caption->hide();
        r.input->hide();
        r.target = nullptr;
    }
    // The emitting thread waits until process has returned, so mAnswer is ready right after the
    // emit. Emitting from the GUI thread would deadlock, which is why query calls process directly
    // there.
    connect(this, &QueryVal::sigProcess, this,
            [this](int rows, const QString& title) { mAnswer = process(rows, title); }, Qt::BlockingQueuedConnection);
}

QueryVal::~QueryVal() { delete mDialog; }

QueryVal* QueryVal::Create()
{
    if (gQuery)
        return gQuery.data();
    // The dialog is a widget: it is made on the GUI thread whoever asks first.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // Two threads may both have found gQuery null. Their calls run one after the other on the
        // GUI thread, and the second test keeps the later one from making another dialog.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { if (!gQuery) gQuery = new QueryVal(); }, Qt::BlockingQueuedConnection);
    } else {
        gQuery = new QueryVal();
    }
    return gQuery.data();
}

QueryVal* QueryVal::Instance() { return gQuery.data(); }

// The dialog has four rows, so n must not exceed 4.
int QueryVal::query(const char* title, const RowArgs* rows, int n)
{
    const QString t = title ? QString::fromLatin1(title) : QString();
    // Overwrites the shared rows, so it may run only while gCaller is held.
    auto store = [&] {
        for (int i = 0; i < n; ++i) {
            mRow[i].text = rows[i].caption ? QString::fromLatin1(rows[i].caption) : QString();
            mRow[i].target = rows[i].target;
            mRow[i].type = rows[i].type;
        }
    };
    if (QThread::currentThread() != thread()) {
        // Held until the answer has been read, so another caller can replace neither the rows nor
        // mAnswer in between.
        std::lock_guard<std::mutex> g(gCaller);
        store();
        emit sigProcess(n, t);
        return mAnswer;
    }
    // On the GUI thread: a query from inside the open dialog's loop cannot reuse the dialog.
    if (mBusy)
        return 0;
    // Another thread's query may be waiting for this thread: let it run first.
    while (!gCaller.try_lock()) {
        // Waiting on the mutex itself would deadlock: its holder may be blocked until this thread
        // runs process, and handling events here lets that happen.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (mBusy)
            return 0;
    }
    // try_lock has already taken the mutex; the guard only makes sure that it is released.
    std::lock_guard<std::mutex> g(gCaller, std::adopt_lock);
    store();
    return process(n, t);
}

int QueryVal::process(int rows, const QString& title)
{
    if (mBusy)
        return 0;
    mBusy = true;
    mRows = rows;
    mTitle = title;
    mDialog->setWindowTitle(title);
    double shown[4] = {0, 0, 0, 0};
    for (int i = 0; i < rows; ++i) {
        Row& r = mRow[i];
        auto* input = static_cast<QueryInput*>(r.input);
        r.caption->setText(r.text);
        if (KnownType(r.type)) {
            input->integral = r.type == VarShort || r.type == VarLong;
            // Decimals and range are set before the value, because the box rounds and limits what
            // it is given, and the row may still carry the settings of an earlier query.
            input->setDecimals(6);
            switch (r.type) {
            case VarShort: input->setRange(INT16_MIN, INT16_MAX); break;
            case VarLong: input->setRange(INT_MIN, INT_MAX); break;
            case VarFloat: input->setRange(-FLT_MAX, FLT_MAX); break;
            case VarDouble: input->setRange(-DBL_MAX, DBL_MAX); break;
            }
            if (r.target)
                input->setValue(Load(r.target, r.type));
        }
        // Read back after rounding: 0.12345678 becomes 0.123457 here, and comparing with that
        // later shows whether the user changed the row.
        shown[i] = input->value();
        r.caption->show();
        input->show();
    }
    // exec runs its own event loop, so other code on this thread can call query before it returns;
    // mBusy is what stops it.
    const bool accepted = mDialog->exec() == QDialog::Accepted;
    for (int i = 0; i < rows; ++i) {
        Row& r = mRow[i];
        // A row the user left alone keeps its variable exactly (the box shows 6 decimals).
        if (accepted && r.target && KnownType(r.type) && r.input->value() != shown[i])
            Store(r.target, r.type, r.input->value());
        r.caption->hide();
        r.input->hide();
    }
    mBusy = false;
    return accepted ? 1 : 0;
}

bool QueryVal::one(const char* title, const char* c0, void* d0, varType t0)
{
    const RowArgs s[] = {{c0, d0, t0}};
    return query(title, s, 1) == 1;
}

bool QueryVal::two(const char* title, const char* c0, void* d0, varType t0, const char* c1, void* d1, varType t1)
{
    const RowArgs s[] = {{c0, d0, t0}, {c1, d1, t1}};
    return query(title, s, 2) == 1;
}

bool QueryVal::three(const char* title, const char* c0, void* d0, varType t0, const char* c1, void* d1, varType t1,
                     const char* c2, void* d2, varType t2)
{
    const RowArgs s[] = {{c0, d0, t0}, {c1, d1, t1}, {c2, d2, t2}};
    return query(title, s, 3) == 1;
}

bool QueryVal::four(const char* title, const char* c0, void* d0, varType t0, const char* c1, void* d1, varType t1,
                    const char* c2, void* d2, varType t2, const char* c3, void* d3, varType t3)
{
    const RowArgs s[] = {{c0, d0, t0}, {c1, d1, t1}, {c2, d2, t2}, {c3, d3, t3}};
    return query(title, s, 4) == 1;
}

// The unnamed int parameters are not read, so the strings must end with a null character.
int QueryVal::QueryOne(const char* title, int, const char* c0, int, void* d0, varType t0)
{
    return Create()->one(title, c0, d0, t0) ? 1 : 0;
}

int QueryVal::QueryTwo(const char* title, int, const char* c0, int, void* d0, varType t0, const char* c1, int,
                       void* d1, varType t1)
{
    return Create()->two(title, c0, d0, t0, c1, d1, t1) ? 1 : 0;
}

int QueryVal::QueryThree(const char* title, int, const char* c0, int, void* d0, varType t0, const char* c1, int,
                         void* d1, varType t1, const char* c2, int, void* d2, varType t2)
{
    return Create()->three(title, c0, d0, t0, c1, d1, t1, c2, d2, t2) ? 1 : 0;
}

int QueryVal::QueryFour(const char* title, int, const char* c0, int, void* d0, varType t0, const char* c1, int,
                        void* d1, varType t1, const char* c2, int, void* d2, varType t2, const char* c3, int,
                        void* d3, varType t3)
{
    return Create()->four(title, c0, d0, t0, c1, d1, t1, c2, d2, t2, c3, d3, t3) ? 1 : 0;
}
