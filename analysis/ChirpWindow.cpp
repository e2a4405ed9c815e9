/*
 * Builds the chirp settings form in code and connects the one rule the window handles itself: the
 * resistance frame follows the reference correction box. The constructor runs buildForm first,
 * because the name, the button's style sheet and the connection all use objects made there. Small
 * helpers create each control with a parent, which owns it, and an object name, which is its
 * control key. Values are neither loaded nor checked here; the controls only take shape and place.
 * Saving goes through a static writer that other windows can use as well.
 */
#include "analysis/ChirpWindow.h"

#include "app/DragBox.h"
#include "app/ListBox.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Height in pixels shared by labels, check boxes, radio buttons and, unless told otherwise, number
// fields, so that the controls of a row line up.
constexpr int kLine = 24;

// Works for widget classes whose constructor takes just the parent. The name must be plain Latin-1
// and stay stable, since the controls are driven by it.
template <class W>
W* Make(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Equal minimum and maximum heights fix the height while the width stays free. A maxWidth of 0
// means no limit; the Y-range labels pass 112.
QLabel* Label(QWidget* parent, const char* name, const char* text, int maxWidth = 0)
{
    auto* l = Make<QLabel>(parent, name);
    l->setText(QString::fromUtf8(text));
    l->setMinimumHeight(kLine);
    l->setMaximumHeight(kLine);
    l->setFocusPolicy(Qt::NoFocus);
    if (maxWidth > 0)
        l->setMaximumWidth(maxWidth);
    return l;
}

// One pixel taller than kLine, and without keyboard focus, like the labels and check boxes.
ListBox* List(QWidget* parent, const char* name)
{
    auto* b = Make<ListBox>(parent, name);
    b->setMinimumHeight(25);
    b->setMaximumHeight(25);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Here maxWidth is applied in every case, unlike in Label and Field: a 0 would squeeze the box to
// nothing, so a caller without a limit passes QWIDGETSIZE_MAX, Qt's own default maximum.
QCheckBox* Check(QWidget* parent, const char* name, const char* text, int maxWidth)
{
    auto* c = Make<QCheckBox>(parent, name);
    c->setText(QString::fromUtf8(text));
    c->setMinimumHeight(kLine);
    c->setMaximumHeight(kLine);
    c->setMaximumWidth(maxWidth);
    c->setFocusPolicy(Qt::NoFocus);
    return c;
}

// A number field keeps room for its value: beside a label in a row of fixed size it would
// otherwise be squeezed to nothing.
DragBox* Field(QWidget* parent, const char* name, int minWidth, int maxWidth, int height = kLine)
{
    // The focus policy is left as the control sets it, unlike in the helpers above. A maxWidth of
    // 0 leaves the field free to grow with its grid column, as the Y-range fields do.
    auto* d = Make<DragBox>(parent, name);
    d->setMinimumHeight(height);
    d->setMaximumHeight(height);
    d->setMinimumWidth(minWidth);
    if (maxWidth > 0)
        d->setMaximumWidth(maxWidth);
    return d;
}

// The type selector in the window's style sheet also matches these frames, so their background
// comes from there.
QFrame* Frame(QWidget* parent, const char* name)
{
    auto* f = Make<QFrame>(parent, name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    return f;
}

} // namespace

// The order matters: setName reads the object name that buildForm has set, and the title given
// here replaces the one from the form.
Chirp::Chirp(ActionPool* program) : CoreDialog(program)
{
    buildForm();
    setName(objectName().toLatin1());
    setWindowTitle(QStringLiteral("Spectroscopy"));
    setStyleSheet(QStringLiteral("QFrame{ background-color: rgb(220, 220, 220)}"));
    // The button has its own sheet, with a second colour while pressed. The window's sheet selects
    // QFrame, which includes QLabel as a subclass but not QToolButton.
    Chirp_Compute->setStyleSheet(
        QStringLiteral("QToolButton {border: 2px solid #8f8f91; border-radius: 6px; background-color: rgb(255, 248, "
                       "207);}       QToolButton:pressed {background-color: rgb(255, 214, 168);}"));
    // A new check box is unchecked and toggled fires only on a change, so the matching hidden
    // state has to be set once by hand.
    resistanceFrame->hide();
    connect(Chirp_RefCorrection, &QCheckBox::toggled, resistanceFrame, &QWidget::setVisible);
}

void Chirp::buildForm()
{
    setObjectName(QStringLiteral("Chirp"));
    setWindowTitle(QStringLiteral("Chirp"));
    resize(365, 584);
    setMinimumSize(256, 309);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    verticalLayout2 = new QVBoxLayout(this);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout2"));
    verticalLayout2->setSpacing(6);
    verticalLayout2->setContentsMargins(6, 6, 6, 6);
    // The layout holds the window at its size hint: it shrinks when the resistance frame is
    // hidden, grows when it is shown, and cannot be resized by the user.
    verticalLayout2->setSizeConstraint(QLayout::SetFixedSize);

    // The settings of the analysis itself.
    mainFrame = Frame(this, "mainFrame");
    auto* main = new QVBoxLayout(mainFrame);
    main->setObjectName(QStringLiteral("verticalLayout"));
    main->setSpacing(6);
    main->setContentsMargins(6, 6, 6, 6);
    auto* correction = new QGridLayout;
    correction->setObjectName(QStringLiteral("correctionLayout"));
    correction->setSpacing(6);
    correction->addWidget(Label(mainFrame, "ChirpModeH", "Correction Mode"), 0, 0);
    Chirp_ChirpMode = List(mainFrame, "Chirp_ChirpMode");
    correction->addWidget(Chirp_ChirpMode, 0, 1);
    correction->addWidget(Label(mainFrame, "InputSourceH", "Input Source"), 1, 0);
    Chirp_InputSource = List(mainFrame, "Chirp_InputSource");
    correction->addWidget(Chirp_InputSource, 1, 1);
    main->addLayout(correction);
    Chirp_RefCorrection = Check(mainFrame, "Chirp_RefCorrection", "Reference Element Correction", QWIDGETSIZE_MAX);
    main->addWidget(Chirp_RefCorrection);
    resistanceFrame = Frame(mainFrame, "resistanceFrame");
    auto* resistance = new QGridLayout(resistanceFrame);
    resistance->setObjectName(QStringLiteral("gridLayout"));
    resistance->setSpacing(12);
    resistance->setContentsMargins(6, 6, 6, 6);
    // Both radio buttons have resistanceFrame as parent, which makes them exclude each other
    // without a button group. Moving one to another parent would end that. Neither is checked
    // here.
    Chirp_RefUseMeasured = Make<QRadioButton>(resistanceFrame, "Chirp_RefUseMeasured");
    Chirp_RefUseMeasured->setText(QStringLiteral("Measured Resistance"));
    Chirp_RefUseMeasured->setMinimumHeight(kLine);
    Chirp_RefUseMeasured->setMaximumHeight(kLine);
    resistance->addWidget(Chirp_RefUseMeasured, 0, 0);
    Chirp_RefUseResistor = Make<QRadioButton>(resistanceFrame, "Chirp_RefUseResistor");
    Chirp_RefUseResistor->setText(QStringLiteral("Given Resistance"));
    Chirp_RefUseResistor->setMinimumHeight(kLine);
    Chirp_RefUseResistor->setMaximumHeight(kLine);
    Chirp_RefUseResistor->setMaximumWidth(216);
    resistance->addWidget(Chirp_RefUseResistor, 1, 0);
    Chirp_RefResistor = Field(resistanceFrame, "Chirp_RefResistor", 100, 128);
    resistance->addWidget(Chirp_RefResistor, 1, 1);
    // The empty third column takes the surplus width, so the resistor field stays beside its
    // button.
    resistance->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    main->addWidget(resistanceFrame);
    auto* compression = new QHBoxLayout;
    compression->setObjectName(QStringLiteral("horizontalLayout2"));
    compression->setSpacing(12);
    Chirp_LogCompression = Check(mainFrame, "Chirp_LogCompression", "Log Compression", 216);
    compression->addWidget(Chirp_LogCompression);
    auto* factor = new QHBoxLayout;
    factor->setObjectName(QStringLiteral("horizontalLayout"));
    factor->setSpacing(6);
    QLabel* factorH = Label(mainFrame, "LogCompFactorH", "Compression Factor");
    factor->addWidget(factorH);
    Chirp_LogCompFactor = Field(mainFrame, "Chirp_LogCompFactor", 72, 96, 25);
    factorH->setBuddy(Chirp_LogCompFactor);
    factor->addWidget(Chirp_LogCompFactor);
    compression->addLayout(factor);
    main->addLayout(compression);
    verticalLayout2->addWidget(mainFrame);

    // The recomputation of marked targets.
    offlineFrame = Frame(this, "offlineFrame");
    auto* offline = new QGridLayout(offlineFrame);
    offline->setObjectName(QStringLiteral("gridLayout2"));
    offline->setHorizontalSpacing(6);
    offline->setVerticalSpacing(10);
    offline->setContentsMargins(6, 6, 6, 6);
    offline->addWidget(Label(offlineFrame, "OfflineH", "Offline Computation - Traces to create:"), 0, 0, 1, 3);
    Chirp_CreateAdmitY = Check(offlineFrame, "Chirp_CreateAdmitY", "Admit(Y)", 144);
    Chirp_CreatePhase = Check(offlineFrame, "Chirp_CreatePhase", "Phase", 144);
    Chirp_CreateAvg = Check(offlineFrame, "Chirp_CreateAvg", "Average", 144);
    Chirp_CreateRealY = Check(offlineFrame, "Chirp_CreateRealY", "Real(Y)", 144);
    Chirp_CreateImagY = Check(offlineFrame, "Chirp_CreateImagY", "Imag(Y)", 144);
    Chirp_CreateRealZ = Check(offlineFrame, "Chirp_CreateRealZ", "Real(Z)", 144);
    Chirp_CreateImagZ = Check(offlineFrame, "Chirp_CreateImagZ", "-Imag(Z)", 144);
    Chirp_CreateImpZ = Check(offlineFrame, "Chirp_CreateImpZ", "Imp|Z|", 144);
    // The cells, not the order of creation, decide the places. The third cell of row 2 stays
    // empty, so that the Z quantities start a row of their own.
    offline->addWidget(Chirp_CreateAdmitY, 1, 0);
    offline->addWidget(Chirp_CreatePhase, 1, 1);
    offline->addWidget(Chirp_CreateAvg, 1, 2);
    offline->addWidget(Chirp_CreateRealY, 2, 0);
    offline->addWidget(Chirp_CreateImagY, 2, 1);
    offline->addWidget(Chirp_CreateRealZ, 3, 0);
    offline->addWidget(Chirp_CreateImagZ, 3, 1);
    offline->addWidget(Chirp_CreateImpZ, 3, 2);
    offline->addWidget(Label(offlineFrame, "ChirpParentH", "Parent AD-Trace"), 4, 0);
    Chirp_ChirpParent = List(offlineFrame, "Chirp_ChirpParent");
    offline->addWidget(Chirp_ChirpParent, 4, 1, 1, 2);
    Chirp_Compute = Make<QToolButton>(offlineFrame, "Chirp_Compute");
    Chirp_Compute->setText(QStringLiteral("Compute Chirp of Marked Targets"));
    Chirp_Compute->setMinimumHeight(kLine);
    Chirp_Compute->setMaximumHeight(kLine);
    Chirp_Compute->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    offline->addWidget(Chirp_Compute, 5, 0, 1, 3);
    verticalLayout2->addWidget(offlineFrame);

    // The default Y ranges of the result traces.
    rangesFrame = Frame(this, "rangesFrame");
    auto* ranges = new QGridLayout(rangesFrame);
    ranges->setObjectName(QStringLiteral("gridLayout3"));
    ranges->setSpacing(6);
    ranges->setContentsMargins(6, 6, 6, 6);
    ranges->addWidget(Label(rangesFrame, "YRangeBack", "Default Y-ranges:"), 0, 0, 1, 4);
    // Each row holds the label's object name, its text, the field's object name and the address of
    // the member that receives the field. A new range needs a row here, a member and a higher
    // count in both the array and the loop.
    struct Pair {
        const char* label;
        const char* text;
        const char* field;
        DragBox** box;
    } pairs[7] = {{"YRangeAdmitYH", "Admit(Y)", "Chirp_YRangeAdmitY", &Chirp_YRangeAdmitY},
                  {"YRangePhaseH", "Phase", "Chirp_YRangePhase", &Chirp_YRangePhase},
                  {"YRangeRealYH", "Real(Y)", "Chirp_YRangeRealY", &Chirp_YRangeRealY},
                  {"YRangeImagYH", "Imag(Y)", "Chirp_YRangeImagY", &Chirp_YRangeImagY},
                  {"YRangeRealZH", "Real(Z)", "Chirp_YRangeRealZ", &Chirp_YRangeRealZ},
                  {"YRangeImagZH", "-Imag(Z)", "Chirp_YRangeImagZ", &Chirp_YRangeImagZ},
                  {"YRangeImpZH", "Imp|Z|", "Chirp_YRangeImpZ", &Chirp_YRangeImpZ}};
    for (int i = 0; i < 7; ++i) {
        QLabel* label = Label(rangesFrame, pairs[i].label, pairs[i].text, 112);
        *pairs[i].box = Field(rangesFrame, pairs[i].field, 80, 0);
        label->setBuddy(*pairs[i].box);
        // Two pairs go in each row below the heading, a label and its field taking two columns.
        // For i = 5 the row is 1 + 5 / 2 = 3 and the label column (5 % 2) * 2 = 2, with the field
        // in column 3; the last pair, i = 6, stands alone in row 4.
        ranges->addWidget(label, 1 + i / 2, (i % 2) * 2);
        ranges->addWidget(*pairs[i].box, 1 + i / 2, (i % 2) * 2 + 1);
    }
    verticalLayout2->addWidget(rangesFrame);
    verticalLayout2->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Minimum));
}

// Static, so that it serves any core dialog; a null window is ignored.
void Chirp::writeSettingsOf(CoreDialog* window)
{
    if (!window)
        return;
    // The qualified name calls the base version directly. A plain virtual call would come back
    // here through the override of Chirp and never end.
    window->CoreDialog::writeSettings();
    const QString file = settingsFile();
    if (file.isEmpty())
        return;
    // Written after the base's settings and into the group of the window's own name, so that false
    // is the value that stays for "showDlg". Without a settings file only the base call takes
    // place.
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QString::fromLatin1(window->name()));
    s.setValue(QStringLiteral("showDlg"), false);
    s.endGroup();
    s.sync();
}

void Chirp::writeSettings() { writeSettingsOf(this); }
