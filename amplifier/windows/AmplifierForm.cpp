/*
 * Builds the whole widget tree of the amplifier window in code: a left column with a tool bar,
 * monitor rows and control groups, and a tab widget with four option pages beside it. The setup
 * functions run from setupUi in a fixed order, because later ones use frames and layouts that
 * earlier ones store in the form's members. Small helpers create each widget or layout, give it
 * its object name and set its size rules. Nearly all texts are left out of the setup functions and
 * set at the end by retranslateUi, which uses pointers from every part of the form. The form's
 * pointers do not own anything: Qt's parent and child tree does, and pages created without a
 * parent get one when they are put into their tab or scroll area.
 */
#include "amplifier/windows/AmplifierForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// Q_INIT_RESOURCE declares an outside function and must not be used inside a namespace, so this
// helper stays at global scope, ahead of the anonymous namespace below. It runs before any icon is
// loaded: a ":/..." path whose resource has not been registered gives an empty icon and no error.
static void InitAmplifierIcons()
{
    Q_INIT_RESOURCE(AmplifierIcons);
    Q_INIT_RESOURCE(icons);
}

namespace {

// The largest side Qt lets a widget have, and its default maximum, so a width or height set to
// kMax has no upper limit.
constexpr int kMax = 16777215;
using SP = QSizePolicy;

// Creates a widget that its parent owns. The parent may be null, as for the option pages and the
// contents of the scroll areas; such a widget has no owner until addTab or setWidget takes it
// over. The name is read as Latin-1 and becomes the object name, which connectSlotsByName later
// uses to find the widget.
template <class T>
T* Make(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// Constructing a layout with a parent widget also installs it as that widget's layout. A widget
// can have only one, so call this once for each parent; Qt refuses a second layout with a warning.
template <class T>
T* MakeLayout(QWidget* parent, const char* name)
{
    auto* l = new T(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

template <class T>
T* MakeLayout(const char* name)
{
    auto* l = new T();
    l->setObjectName(QLatin1String(name));
    return l;
}

// Replaces the widget's whole size policy. A newly made QSizePolicy has its height-for-width flag
// clear, so the flag is copied from the present policy; without that, a widget whose height
// depends on its width would lose the property here. Stretch factors and control type are not
// carried over and go back to Qt's defaults.
void Policy(QWidget* w, SP::Policy h, SP::Policy v)
{
    SP p(h, v);
    p.setHeightForWidth(w->sizePolicy().hasHeightForWidth());
    w->setSizePolicy(p);
}

void Margins(QLayout* l, int m) { l->setContentsMargins(m, m, m, m); }

// A group box of the control column or of an option page with its layout (margins 6).
template <class L>
QGroupBox* Group(QWidget* parent, const char* name, const char* layoutName, L*& layout, int spacing)
{
    auto* g = Make<QGroupBox>(parent, name);
    // L is deduced from the member that the caller passes as layout, so the declared type of that
    // member decides which layout is built. The new layout is written back through the reference
    // and can be used as soon as Group returns.
    layout = MakeLayout<L>(g, layoutName);
    // A negative spacing means that the style's own spacing stays; zero is a real value and makes
    // the items touch. Callers that want different horizontal and vertical spacing pass -1 and set
    // them on the grid afterwards.
    if (spacing >= 0)
        layout->setSpacing(spacing);
    Margins(layout, 6);
    return g;
}

// A default-constructed QFont is the application's font, so only the size is replaced and the
// family follows the desktop. The size is in points, so its height in pixels depends on the
// screen's resolution, while the fields that use it have a height fixed in pixels.
QFont TenPoint()
{
    QFont f;
    f.setPointSize(10);
    return f;
}

// A readout of an amplifier row.
QLabel* MonitorField(QWidget* parent, const QString& name)
{
    // The name comes in as a QString put together with the row number, so the label is created
    // directly and not through Make, which takes a plain character string.
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // With a fixed horizontal policy the layout takes the width from the size hint, that is from
    // the text being shown, and the maximum below stops it at 120 pixels. The height does not
    // follow the text, because minimum and maximum are both 20.
    Policy(l, SP::Fixed, SP::Preferred);
    l->setMinimumSize(0, 20);
    l->setMaximumSize(120, 20);
    l->setFont(TenPoint());
    l->setFocusPolicy(Qt::NoFocus);
    l->setFrameShape(QFrame::Box);
    l->setFrameShadow(QFrame::Plain);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QToolButton* BarButton(QWidget* parent, const char* name, const char* icon)
{
    auto* b = Make<QToolButton>(parent, name);
    b->setMinimumSize(40, 40);
    b->setMaximumSize(40, 40);
    QIcon i;
    // Only the image for the unchecked state is given. QIcon falls back on it for the other modes
    // and states, so a plain button needs no more; a button that must look different when checked
    // needs an icon with a second image.
    i.addFile(QString::fromLatin1(icon), QSize(), QIcon::Normal, QIcon::Off);
    b->setIcon(i);
    // A tool button draws its icon at the style's icon size unless told otherwise. Setting it to
    // the size of the button lets the picture fill the whole 40 by 40 area.
    b->setIconSize(QSize(40, 40));
    return b;
}

QToolButton* AutoButton(QWidget* parent, const char* name)
{
    auto* b = Make<QToolButton>(parent, name);
    b->setMinimumSize(50, 24);
    b->setMaximumSize(50, 24);
    return b;
}

ToggleButton* Switch(QWidget* parent, const char* name)
{
    auto* t = Make<ToggleButton>(parent, name);
    Policy(t, SP::Fixed, SP::Fixed);
    t->setMinimumSize(70, 18);
    t->setMaximumSize(70, 18);
    return t;
}

// The switches whose maximum width the form leaves below their minimum width.
ToggleButton* NarrowSwitch(QWidget* parent, const char* name)
{
    auto* t = Make<ToggleButton>(parent, name);
    Policy(t, SP::Fixed, SP::Fixed);
    t->setMinimumSize(70, 18);
    t->setMaximumSize(45, 18);
    return t;
}

// Without Qt::AlignAbsolute, Qt mirrors this alignment in a right-to-left layout, so a caption
// stays next to the field it belongs to when the interface direction is reversed.
void RightCentred(QLabel* l) { l->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter); }

// A fixed width made for a narrower font than the desktop's would cut the text: the widget gets
// the width its text needs instead. Its row has room to the right, so the layout stays as it is.
void WidenToText(QWidget* w)
{
    // The size hint is worked out from the present text and font, so call this after setText. With
    // a maximum of 100 and a hint of 130 both limits become 130; with a hint of 90 nothing
    // changes. A widget whose maximum is kMax is left as it is, since no hint gets that large.
    // Widths only grow: once at 130, a shorter text does not bring the widget back to 100.
    const int need = w->sizeHint().width();
    if (need > w->maximumWidth()) {
        w->setMinimumWidth(need);
        w->setMaximumWidth(need);
    }
}

}  // namespace

// Builds the form into an existing window, which becomes the owner of everything created here.
// Call it once for each window, since a second call would try to install a second main layout and
// would overwrite the form's pointers. The left column comes before the tab widget because the
// horizontal main layout places its items from left to right in the order they are added.
void AmplifierForm::setupUi(QWidget* window)
{
    InitAmplifierIcons();
    // A name that the caller has already given the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("Amplifier"));
    window->resize(748, 989);
    Policy(window, SP::Fixed, SP::Preferred);
    window->setMinimumSize(0, 50);
    // The window may be any QWidget; only a dialog has a size grip. The grip would serve no
    // purpose, since the main layout below fixes the window's size.
    if (auto* dlg = qobject_cast<QDialog*>(window))
        dlg->setSizeGripEnabled(false);
    mainLayout = MakeLayout<QHBoxLayout>(window, "mainLayout");
    mainLayout->setSpacing(0);
    // Keeps the window at the size hint of its contents, so the user cannot resize it and it grows
    // or shrinks by itself when parts are shown or hidden. It also means that the size and minimum
    // size given to the window above do not last once the layout is activated.
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
    Margins(mainLayout, 2);

    setupLeftColumn(window);

    optionsTab = Make<QTabWidget>(window, "optionsTab");
    Policy(optionsTab, SP::Preferred, SP::Preferred);
    optionsTab->setMinimumSize(400, 0);
    optionsTab->setAutoFillBackground(true);
    // Tab captions are not shortened with dots. When they do not fit side by side, the tab bar
    // shows scroll buttons instead, so long translations stay readable.
    optionsTab->setElideMode(Qt::ElideNone);
    optionsTab->setUsesScrollButtons(true);
    // The order of these four calls is the order of the tabs: View, Hardware, Tools, Compensation.
    // Index 0 selected further down therefore means the View page.
    setupViewPage();
    setupHardwarePage();
    setupToolsPage();
    setupCompensationPage();
    mainLayout->addWidget(optionsTab);

    // Must come after the left column and all four pages. It uses pointers that those functions
    // set, and it looks up each page's tab by indexOf, which finds a page only after it has been
    // added.
    retranslateUi(window);

    // Index -1 means that no gain is selected. This and the tab choice come before
    // connectSlotsByName, so slots connected there are not called for changes made while the form
    // is being built.
    Amplifier_Gain->setCurrentIndex(-1);
    optionsTab->setCurrentIndex(0);
    // Searches all descendants of the window and connects slots named on_<object name>_<signal>.
    // It has to be the last step, because only widgets that already belong to the window's tree
    // are found. The link is by text: changing an object name without its slot still compiles but
    // breaks the connection at run time.
    QMetaObject::connectSlotsByName(window);
}

void AmplifierForm::setupLeftColumn(QWidget* window)
{
    amplWidget = Make<QWidget>(window, "amplWidget");
    Policy(amplWidget, SP::Fixed, SP::Expanding);
    amplWidget->setMaximumSize(300, kMax);
    verticalLayout = MakeLayout<QVBoxLayout>(amplWidget, "verticalLayout");
    verticalLayout->setSpacing(0);
    // The column is held at its layout's size hint in the same way as the window. When a control
    // group is hidden, the column gets shorter first and the window's own layout then follows it.
    verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
    verticalLayout->setContentsMargins(2, 0, 2, 0);

    toolBar = Make<QWidget>(amplWidget, "toolBar");
    Policy(toolBar, SP::Preferred, SP::Fixed);
    toolBar->setMinimumSize(300, 44);
    toolBar->setMaximumSize(kMax, 40);
    horizontalLayout = MakeLayout<QHBoxLayout>(toolBar, "horizontalLayout");
    horizontalLayout->setSpacing(2);
    horizontalLayout->setContentsMargins(2, 0, 2, 2);
    Amplifier_SaveRpip = BarButton(toolBar, "Amplifier_SaveRpip", ":/toolbutton_copyRmemb.png");
    horizontalLayout->addWidget(Amplifier_SaveRpip);
    // The expanding spacer takes the spare width of the bar, so the first button stays at the left
    // edge and Reset and Tweak are pushed to the right.
    horizontalLayout->addItem(new QSpacerItem(5, 20, SP::Expanding, SP::Minimum));
    Amplifier_Reset = BarButton(toolBar, "Amplifier_Reset", ":/toolbutton_reset.png");
    horizontalLayout->addWidget(Amplifier_Reset);
    Amplifier_Tweak = BarButton(toolBar, "Amplifier_Tweak", ":/toolbutton_tweak.png");
    {
        // Replaces the icon set by BarButton with one that has a second image for the On state. Qt
        // shows that image while the button is checked, which is why the button must also be made
        // checkable.
        QIcon i;
        i.addFile(QStringLiteral(":/toolbutton_tweak.png"), QSize(), QIcon::Normal, QIcon::Off);
        i.addFile(QStringLiteral(":/toolbutton_tweak_down.png"), QSize(), QIcon::Normal, QIcon::On);
        Amplifier_Tweak->setIcon(i);
    }
    Amplifier_Tweak->setCheckable(true);
    horizontalLayout->addWidget(Amplifier_Tweak);
    verticalLayout->addWidget(toolBar);

    amplSwitchFrame = Make<QFrame>(amplWidget, "amplSwitchFrame");
    amplSwitchFrame->setMinimumSize(0, 50);
    amplSwitchFrame->setFrameShape(QFrame::StyledPanel);
    amplSwitchFrame->setFrameShadow(QFrame::Raised);
    AmplMonLayout = MakeLayout<QGridLayout>(amplSwitchFrame, "AmplMonLayout");
    AmplMonLayout->setHorizontalSpacing(6);
    AmplMonLayout->setVerticalSpacing(4);
    Margins(AmplMonLayout, 6);

    // The order of these calls does not decide where the rows appear: setupAmplifierRow puts
    // amplifier n into grid row n. Rows 6 and 7 are created here and the other six after the
    // clipping labels. Creation order sets only the order of the child widgets, so all eight
    // numbers must occur once across both places.
    setupAmplifierRow(6);
    setupAmplifierRow(7);

    amplH = Make<QWidget>(amplSwitchFrame, "amplH");
    AmplHMonLayout = MakeLayout<QHBoxLayout>(amplH, "AmplHMonLayout");
    Margins(AmplHMonLayout, 0);
    // Fills the place that the 22 pixel select button has in each amplifier row, so the first
    // caption starts over the current readouts and not over the buttons.
    dummyWidget = Make<QWidget>(amplH, "dummyWidget");
    Policy(dummyWidget, SP::Fixed, SP::Fixed);
    dummyWidget->setMinimumSize(22, 22);
    dummyWidget->setMaximumSize(22, 22);
    AmplHMonLayout->addWidget(dummyWidget);
    // Each entry pairs the address of a form member with an object name. The loop builds the three
    // captions in the same way and stores each one through its address, and the order of the list
    // is their order from left to right.
    for (auto [ptr, name] : {std::pair<QLabel**, const char*>{&Amplifier_IpipH, "Amplifier_IpipH"},
                             {&Amplifier_VmonH, "Amplifier_VmonH"},
                             {&Amplifier_RmembH, "Amplifier_RmembH"}}) {
        QLabel* l = Make<QLabel>(amplH, name);
        l->setFont(TenPoint());
        l->setFocusPolicy(Qt::NoFocus);
        l->setAlignment(Qt::AlignCenter);
        AmplHMonLayout->addWidget(l);
        *ptr = l;
    }
    AmplMonLayout->addWidget(amplH, 0, 0, 1, 4);

    // Places the eight clipping labels three to a line below the amplifier rows, which take up
    // grid rows 1 to 8. The first line is therefore row 9, and column 0 stays free. Label 1 lands
    // at row 9, column 1; label 4 at 9 + 3 / 3 = 10, column 1; label 8 at 9 + 7 / 3 = 11, column 1
    // + 7 % 3 = 2.
    for (int n = 1; n <= 8; ++n) {
        QLabel* l = new QLabel(amplSwitchFrame);
        l->setObjectName(QStringLiteral("Amplifier_Clipping%1").arg(n));
        // The vertical policy differs between labels but has no effect on their height, because
        // minimum and maximum height are both 20.
        Policy(l, SP::Fixed, n <= 2 ? SP::Fixed : SP::Preferred);
        l->setMinimumSize(0, 20);
        l->setMaximumSize(120, 20);
        l->setFocusPolicy(Qt::NoFocus);
        l->setFrameShape(QFrame::Box);
        l->setFrameShadow(QFrame::Plain);
        l->setAlignment(Qt::AlignCenter);
        AmplMonLayout->addWidget(l, 9 + (n - 1) / 3, 1 + (n - 1) % 3, 1, 1);
        Amplifier_Clipping[n - 1] = l;
    }

    for (int n : {5, 3, 2, 1, 8, 4})
        setupAmplifierRow(n);
    verticalLayout->addWidget(amplSwitchFrame);

    modeFrame = Make<QFrame>(amplWidget, "modeFrame");
    Policy(modeFrame, SP::Preferred, SP::Expanding);
    modeFrame->setFrameShape(QFrame::Box);
    modeFrame->setFrameShadow(QFrame::Plain);
    modeFrame->setLineWidth(2);
    vBoxLayout = MakeLayout<QVBoxLayout>(modeFrame, "vBoxLayout");
    vBoxLayout->setSpacing(2);
    Margins(vBoxLayout, 6);
    setupControlGroups();
    verticalLayout->addWidget(modeFrame);
    // Takes up any height left under the control groups, so they stay together at the top of the
    // column.
    verticalLayout->addItem(new QSpacerItem(20, 1, SP::Minimum, SP::Expanding));

    mainLayout->addWidget(amplWidget);
}

// Builds one amplifier row. n counts from 1 to 8 as on the buttons, while the member arrays are
// indexed from 0, so amplifier 8 is stored at index 7. amplSwitchFrame and AmplMonLayout must
// exist already. Call it once for each n: a row left out leaves its pointers unset for
// retranslateUi, and a repeated one adds a second set of widgets while the arrays keep only the
// newer.
void AmplifierForm::setupAmplifierRow(int n)
{
    const int i = n - 1;
    ampl[i] = new QWidget(amplSwitchFrame);
    ampl[i]->setObjectName(QStringLiteral("ampl%1").arg(n));
    // Every row is a widget of its own with a private grid, so a whole row can be shown or hidden
    // at once. The price is that the columns of different rows are laid out independently and line
    // up only as far as their fields have equal widths.
    auto* grid = new QGridLayout(ampl[i]);
    grid->setObjectName(QStringLiteral("Ampl%1MonLayout").arg(n));
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    Margins(grid, 0);
    AmplMonLayouts[i] = grid;

    auto makeButton = [&] {
        auto* b = new QToolButton(ampl[i]);
        b->setObjectName(QStringLiteral("Amplifier_Ampl%1").arg(n));
        Policy(b, SP::Fixed, SP::Fixed);
        b->setMinimumSize(22, 22);
        b->setMaximumSize(22, 22);
        b->setFocusPolicy(Qt::NoFocus);
        // Each button toggles by itself. Qt does not clear the others when one is checked, and its
        // automatic exclusion would not link the rows anyway, because it works among buttons with
        // the same parent and each button here sits in its own row widget.
        b->setCheckable(true);
        b->setAutoExclusive(false);
        grid->addWidget(b, 0, 0, 1, 1);
        Amplifier_Ampl[i] = b;
    };
    auto makeCurrent = [&] {
        Amplifier_Ipip[i] = MonitorField(ampl[i], QStringLiteral("Amplifier_Ipip%1").arg(n));
        grid->addWidget(Amplifier_Ipip[i], 0, 1, 1, 1);
    };
    // Row 1 creates its current field before its button; the order has no visible effect.
    if (n == 1) {
        makeCurrent();
        makeButton();
    } else {
        makeButton();
        makeCurrent();
    }
    Amplifier_Vmon[i] = MonitorField(ampl[i], QStringLiteral("Amplifier_Vmon%1").arg(n));
    grid->addWidget(Amplifier_Vmon[i], 0, 2, 1, 1);
    Amplifier_Rmemb[i] = MonitorField(ampl[i], QStringLiteral("Amplifier_Rmemb%1").arg(n));
    grid->addWidget(Amplifier_Rmemb[i], 0, 3, 1, 1);
    // The row number is used directly as the grid row, which leaves row 0 for the captions. The
    // row widget spans all four columns, as the caption widget does.
    AmplMonLayout->addWidget(ampl[i], n, 0, 1, 4);
}

// Fills modeFrame from top to bottom; the groups appear in the order in which they are added to
// vBoxLayout. Both the frame and that layout must have been created before. Each group is a
// separate box, so hiding one removes it from the layout and the groups below it move up.
void AmplifierForm::setupControlGroups()
{
    QWidget* f = modeFrame;
    // Recording mode
    recModeGrp = Group(f, "recModeGrp", "recModeGridLayout", recModeGridLayout, -1);
    recModeGridLayout->setHorizontalSpacing(6);
    recModeGridLayout->setVerticalSpacing(2);
    Amplifier_Mode = Make<ListBox>(recModeGrp, "Amplifier_Mode");
    Policy(Amplifier_Mode, SP::Preferred, SP::Fixed);
    Amplifier_Mode->setMinimumSize(0, 22);
    Amplifier_Mode->setMaximumSize(kMax, 22);
    Amplifier_Mode->setFocusPolicy(Qt::NoFocus);
    recModeGridLayout->addWidget(Amplifier_Mode, 1, 1, 1, 1);
    Amplifier_ModeH = Make<QLabel>(recModeGrp, "Amplifier_ModeH");
    Amplifier_ModeH->setFocusPolicy(Qt::NoFocus);
    Amplifier_ModeH->setAlignment(Qt::AlignCenter);
    recModeGridLayout->addWidget(Amplifier_ModeH, 1, 0, 1, 1);
    vBoxLayout->addWidget(recModeGrp);

    // Holding and gain
    holdingBox = Group(f, "holdingBox", "holdingLayout", holdingLayout, -1);
    holdingLayout->setVerticalSpacing(2);
    // Gives both holding fields the same size rules. They are placed one below the other in column
    // 1, under a single caption.
    auto holdingField = [&](const char* name) {
        auto* d = Make<DragBox>(holdingBox, name);
        Policy(d, SP::Preferred, SP::Fixed);
        d->setMinimumSize(120, 24);
        d->setMaximumSize(kMax, 24);
        d->setAlignment(Qt::AlignCenter);
        return d;
    };
    Amplifier_VHold = holdingField("Amplifier_VHold");
    holdingLayout->addWidget(Amplifier_VHold, 1, 1, 1, 1);
    Amplifier_IHold = holdingField("Amplifier_IHold");
    // Strong focus lets the field take the keyboard by Tab or by a click, but not by turning the
    // mouse wheel over it. The compensation fields below are set up in the same way.
    Amplifier_IHold->setFocusPolicy(Qt::StrongFocus);
    holdingLayout->addWidget(Amplifier_IHold, 2, 1, 1, 1);
    Amplifier_VHoldH = Make<QLabel>(holdingBox, "Amplifier_VHoldH");
    Policy(Amplifier_VHoldH, SP::Fixed, SP::Preferred);
    Amplifier_VHoldH->setMinimumSize(120, 0);
    Amplifier_VHoldH->setAlignment(Qt::AlignCenter);
    holdingLayout->addWidget(Amplifier_VHoldH, 0, 1, 1, 1);
    gainLabel = Make<QLabel>(holdingBox, "gainLabel");
    gainLabel->setAlignment(Qt::AlignCenter);
    holdingLayout->addWidget(gainLabel, 0, 0, 1, 1);
    Amplifier_Gain = Make<ListBox>(holdingBox, "Amplifier_Gain");
    Policy(Amplifier_Gain, SP::Fixed, SP::Fixed);
    Amplifier_Gain->setMinimumSize(120, 22);
    Amplifier_Gain->setMaximumSize(kMax, 22);
    Amplifier_Gain->setMaxVisibleItems(20);
    holdingLayout->addWidget(Amplifier_Gain, 1, 0, 1, 1);
    vBoxLayout->addWidget(holdingBox);

    // Liquid junction
    LJComp = Group(f, "LJComp", "LJHLayout", LJHLayout, 6);
    LjuncHLabel = Make<QLabel>(LJComp, "LjuncHLabel");
    Policy(LjuncHLabel, SP::Preferred, SP::Preferred);
    LjuncHLabel->setMinimumSize(45, 24);
    LjuncHLabel->setFocusPolicy(Qt::NoFocus);
    LjuncHLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    LjuncHLabel->setIndent(0);
    LJHLayout->addWidget(LjuncHLabel);
    Amplifier_Ljunc = Make<DragBox>(LJComp, "Amplifier_Ljunc");
    Policy(Amplifier_Ljunc, SP::Preferred, SP::Preferred);
    Amplifier_Ljunc->setMaximumSize(kMax, 24);
    Amplifier_Ljunc->setFocusPolicy(Qt::StrongFocus);
    LJHLayout->addWidget(Amplifier_Ljunc);
    vBoxLayout->addWidget(LJComp);

    // Pipette offset
    vPipComp = Group(f, "vPipComp", "offsetLayout", offsetLayout, 6);
    // The spacer expands while the field beside it only prefers its size, so spare width goes to
    // the spacer, and the field and its button stay together at the right edge.
    offsetLayout->addItem(new QSpacerItem(5, 20, SP::Expanding, SP::Minimum));
    Amplifier_Vzero = Make<DragBox>(vPipComp, "Amplifier_Vzero");
    Policy(Amplifier_Vzero, SP::Preferred, SP::Fixed);
    Amplifier_Vzero->setMaximumSize(kMax, 24);
    Amplifier_Vzero->setFocusPolicy(Qt::StrongFocus);
    offsetLayout->addWidget(Amplifier_Vzero);
    Amplifier_AutoZero = AutoButton(vPipComp, "Amplifier_AutoZero");
    offsetLayout->addWidget(Amplifier_AutoZero);
    vBoxLayout->addWidget(vPipComp);

    // C-fast
    cfastComp = Group(f, "cfastComp", "cFastHLayout", cFastHLayout, -1);
    cfastComp->setMinimumSize(0, 60);
    auto cfastField = [&](const char* name) {
        auto* d = Make<DragBox>(cfastComp, name);
        Policy(d, SP::Preferred, SP::Fixed);
        d->setMaximumSize(kMax, 24);
        d->setFocusPolicy(Qt::StrongFocus);
        // Without the arrow buttons more of the field is left for the number, which matters in
        // this row: it holds two captions, two fields and the Auto button side by side.
        d->setButtonSymbols(QAbstractSpinBox::NoButtons);
        return d;
    };
    cFastLabel = Make<QLabel>(cfastComp, "cFastLabel");
    RightCentred(cFastLabel);
    cFastHLayout->addWidget(cFastLabel);
    Amplifier_CFastTot = cfastField("Amplifier_CFastTot");
    cFastHLayout->addWidget(Amplifier_CFastTot);
    cFastTauLabel = Make<QLabel>(cfastComp, "cFastTauLabel");
    RightCentred(cFastTauLabel);
    cFastHLayout->addWidget(cFastTauLabel);
    Amplifier_CFastTau = cfastField("Amplifier_CFastTau");
    cFastHLayout->addWidget(Amplifier_CFastTau);
    Amplifier_AutoCFast = AutoButton(cfastComp, "Amplifier_AutoCFast");
    cFastHLayout->addWidget(Amplifier_AutoCFast);
    vBoxLayout->addWidget(cfastComp);

    // C-slow
    cslowComp = Group(f, "cslowComp", "cSlowGridLayout", cSlowGridLayout, 6);
    cslowComp->setMinimumSize(0, 40);
    // The grid has five columns. The lower line uses all of them: caption, capacitance, caption,
    // resistance, Auto. The range line above spans its caption over columns 0 and 1 and its list
    // over columns 2 and 3, so the list starts where the resistance caption starts.
    auto cslowField = [&](const char* name) {
        auto* d = Make<DragBox>(cslowComp, name);
        Policy(d, SP::Preferred, SP::Preferred);
        d->setMaximumSize(kMax, 24);
        d->setFocusPolicy(Qt::StrongFocus);
        return d;
    };
    Amplifier_RSeries = cslowField("Amplifier_RSeries");
    cSlowGridLayout->addWidget(Amplifier_RSeries, 1, 3, 1, 1);
    Amplifier_CSlow = cslowField("Amplifier_CSlow");
    cSlowGridLayout->addWidget(Amplifier_CSlow, 1, 1, 1, 1);
    cSlowRangeLabel = Make<QLabel>(cslowComp, "cSlowRangeLabel");
    cSlowGridLayout->addWidget(cSlowRangeLabel, 0, 0, 1, 2);
    CSlowCMLabel = Make<QLabel>(cslowComp, "CSlowCMLabel");
    Policy(CSlowCMLabel, SP::Fixed, SP::Preferred);
    RightCentred(CSlowCMLabel);
    cSlowGridLayout->addWidget(CSlowCMLabel, 1, 0, 1, 1);
    cSlowRSLabel = Make<QLabel>(cslowComp, "cSlowRSLabel");
    Policy(cSlowRSLabel, SP::Fixed, SP::Preferred);
    RightCentred(cSlowRSLabel);
    cSlowGridLayout->addWidget(cSlowRSLabel, 1, 2, 1, 1);
    Amplifier_AutoCSlow = AutoButton(cslowComp, "Amplifier_AutoCSlow");
    cSlowGridLayout->addWidget(Amplifier_AutoCSlow, 1, 4, 1, 1);
    Amplifier_CSlowRange = Make<ListBox>(cslowComp, "Amplifier_CSlowRange");
    Policy(Amplifier_CSlowRange, SP::Preferred, SP::Fixed);
    Amplifier_CSlowRange->setMinimumSize(0, 22);
    Amplifier_CSlowRange->setMaximumSize(kMax, 22);
    cSlowGridLayout->addWidget(Amplifier_CSlowRange, 0, 2, 1, 2);
    vBoxLayout->addWidget(cslowComp);

    // Series resistance
    rsComp = Group(f, "rsComp", "rsLayout", rsLayout, -1);
    rsComp->setMinimumSize(0, 60);
    // Sits in column 1 between the Off button in column 0 and the percentage field in column 2. It
    // takes the spare width, so the field and the Auto button are kept at the right.
    rsLayout->addItem(new QSpacerItem(5, 5, SP::Expanding, SP::Minimum), 0, 1, 1, 1);
    Amplifier_AutoRsComp = AutoButton(rsComp, "Amplifier_AutoRsComp");
    rsLayout->addWidget(Amplifier_AutoRsComp, 0, 3, 1, 1);
    Amplifier_RsOff = AutoButton(rsComp, "Amplifier_RsOff");
    rsLayout->addWidget(Amplifier_RsOff, 0, 0, 1, 1);
    Amplifier_RsMode = Make<ListBox>(rsComp, "Amplifier_RsMode");
    Policy(Amplifier_RsMode, SP::Preferred, SP::Fixed);
    Amplifier_RsMode->setMinimumSize(100, 22);
    Amplifier_RsMode->setMaximumSize(kMax, 22);
    rsLayout->addWidget(Amplifier_RsMode, 1, 2, 1, 1);
    Amplifier_RsComp = Make<DragBox>(rsComp, "Amplifier_RsComp");
    Policy(Amplifier_RsComp, SP::Preferred, SP::Preferred);
    Amplifier_RsComp->setMinimumSize(100, 0);
    Amplifier_RsComp->setMaximumSize(100, 24);
    Amplifier_RsComp->setFocusPolicy(Qt::StrongFocus);
    // Mirrors the spin box itself, so its arrow buttons are drawn on the left of the number. The
    // number is centred and does not change sides.
    Amplifier_RsComp->setLayoutDirection(Qt::RightToLeft);
    Amplifier_RsComp->setAlignment(Qt::AlignCenter);
    rsLayout->addWidget(Amplifier_RsComp, 0, 2, 1, 1);
    Amplifier_RsPrediction = Make<DragBox>(rsComp, "Amplifier_RsPrediction");
    Policy(Amplifier_RsPrediction, SP::Preferred, SP::Fixed);
    Amplifier_RsPrediction->setMaximumSize(kMax, 24);
    Amplifier_RsPrediction->setButtonSymbols(QAbstractSpinBox::NoButtons);
    rsLayout->addWidget(Amplifier_RsPrediction, 2, 2, 1, 1);
    Amplifier_RsPredictOn = Make<QCheckBox>(rsComp, "Amplifier_RsPredictOn");
    rsLayout->addWidget(Amplifier_RsPredictOn, 2, 0, 1, 2);
    vBoxLayout->addWidget(rsComp);

    // Bridge balance: the Rs controls move in here in current clamp.
    bridgeComp = Group(f, "bridgeComp", "bridgeHLayout", bridgeHLayout, -1);
    bridgeComp->setMinimumSize(0, 50);
    bridgeTauLabel = Make<QLabel>(bridgeComp, "bridgeTauLabel");
    Policy(bridgeTauLabel, SP::Fixed, SP::Preferred);
    bridgeTauLabel->setMinimumSize(30, 0);
    bridgeHLayout->addWidget(bridgeTauLabel);
    // The group starts with only a caption at the left and this spacer. Anything appended to
    // bridgeHLayout later comes after the spacer and so appears at the right edge.
    bridgeHLayout->addItem(new QSpacerItem(5, 5, SP::Expanding, SP::Minimum));
    vBoxLayout->addWidget(bridgeComp);

    // Leak
    leakCompGroup = Group(f, "leakCompGroup", "leakHLayout", leakHLayout, 6);
    leakCompGroup->setMinimumSize(0, 50);
    leakHLayout->addItem(new QSpacerItem(5, 10, SP::Expanding, SP::Minimum));
    Amplifier_GLeak = Make<DragBox>(leakCompGroup, "Amplifier_GLeak");
    Policy(Amplifier_GLeak, SP::Preferred, SP::Preferred);
    Amplifier_GLeak->setMaximumSize(kMax, 24);
    Amplifier_GLeak->setFocusPolicy(Qt::StrongFocus);
    leakHLayout->addWidget(Amplifier_GLeak);
    Amplifier_AutoGLeak = Make<QToolButton>(leakCompGroup, "Amplifier_AutoGLeak");
    Amplifier_AutoGLeak->setMinimumSize(50, 24);
    leakHLayout->addWidget(Amplifier_AutoGLeak);
    vBoxLayout->addWidget(leakCompGroup);

    // Filters
    filtersGroup = Group(f, "filtersGroup", "filterVLayout", filterVLayout, 6);
    // Creates the row widget, its layout and its caption, and hands all three back through
    // references to the form's members. It does not add the row to the group: the caller first
    // appends its own fields to the layout and then adds the finished row, which sets the order of
    // the rows. The caption's fixed width of 60 makes the fields of both filter rows start at the
    // same position.
    auto filterRow = [&](const char* widgetName, const char* layoutName, const char* labelName, QWidget*& w,
                         QHBoxLayout*& l, QLabel*& label) {
        w = Make<QWidget>(filtersGroup, widgetName);
        l = MakeLayout<QHBoxLayout>(w, layoutName);
        l->setSpacing(6);
        Margins(l, 0);
        label = Make<QLabel>(w, labelName);
        Policy(label, SP::Fixed, SP::Fixed);
        label->setMinimumSize(60, 0);
        label->setMaximumSize(60, kMax);
        l->addWidget(label);
    };
    filterRow("filter1Widget", "filter1HLayout", "filter1Label", filter1Widget, filter1HLayout, filter1Label);
    Amplifier_Filter1 = Make<ListBox>(filter1Widget, "Amplifier_Filter1");
    Policy(Amplifier_Filter1, SP::Preferred, SP::Fixed);
    Amplifier_Filter1->setMinimumSize(0, 22);
    Amplifier_Filter1->setMaximumSize(kMax, 22);
    filter1HLayout->addWidget(Amplifier_Filter1);
    filterVLayout->addWidget(filter1Widget);
    filterRow("filter2Widget", "filter2HLayout", "filter2Label", filter2Widget, filter2HLayout, filter2Label);
    Amplifier_F2Response = Make<ListBox>(filter2Widget, "Amplifier_F2Response");
    Policy(Amplifier_F2Response, SP::Fixed, SP::Fixed);
    Amplifier_F2Response->setMinimumSize(100, 22);
    Amplifier_F2Response->setMaximumSize(70, 22);
    filter2HLayout->addWidget(Amplifier_F2Response);
    Amplifier_Filter2 = Make<DragBox>(filter2Widget, "Amplifier_Filter2");
    Amplifier_Filter2->setMaximumSize(kMax, 24);
    Amplifier_Filter2->setFocusPolicy(Qt::StrongFocus);
    filter2HLayout->addWidget(Amplifier_Filter2);
    filterVLayout->addWidget(filter2Widget);
    vBoxLayout->addWidget(filtersGroup);

    spacer = Make<QWidget>(f, "spacer");
    // Unlike a QSpacerItem, this filler is a widget with a name and a pointer, so it can be found,
    // shown and hidden like the groups above it.
    vBoxLayout->addWidget(spacer);
}

void AmplifierForm::setupViewPage()
{
    // The page has no parent at first. addTab at the end of this function hands it to the tab
    // widget, which makes it part of the window's tree; the same pattern is used for the other
    // three pages.
    viewTab = Make<QWidget>(nullptr, "viewTab");
    viewVLayout = MakeLayout<QVBoxLayout>(viewTab, "viewVLayout");
    viewVLayout->setSpacing(0);
    Margins(viewVLayout, 0);
    viewScrollArea = Make<QScrollArea>(viewTab, "viewScrollArea");
    Policy(viewScrollArea, SP::Expanding, SP::Preferred);
    // The scroll area resizes its contents to the visible width. The geometry given to the
    // contents below is therefore only a starting value, and the word-wrapped labels know the
    // width at which they have to break.
    viewScrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents2 = Make<QWidget>(nullptr, "scrollAreaWidgetContents2");
    scrollAreaWidgetContents2->setGeometry(QRect(0, 0, 436, 956));
    gridLayout = MakeLayout<QGridLayout>(scrollAreaWidgetContents2, "gridLayout");
    QWidget* c = scrollAreaWidgetContents2;
    auto label = [&](const char* name, int row, bool fixedHeight) {
        auto* l = Make<QLabel>(c, name);
        // The page is as wide as the window gives it: a long label takes a second line rather
        // than running out of the page.
        l->setWordWrap(true);
        if (fixedHeight)
            Policy(l, SP::Preferred, SP::Fixed);
        gridLayout->addWidget(l, row, 2, 1, 1);
        return l;
    };
    // A switch goes into column 1 and its text into column 2 of the same row. Nothing but this
    // shared row number ties the two together, so moving one of them to another row means moving
    // the other as well. For example, the bridge switch and its label are both given row 7.
    auto toggle = [&](const char* name, int row) {
        auto* t = Switch(c, name);
        gridLayout->addWidget(t, row, 1, 1, 1);
        return t;
    };
    // The calls are not in screen order; the row argument decides the position. From the top the
    // rows are liquid junction 0, pipette offset 1, C-fast 3, C-slow 4, series resistance 6,
    // bridge 7, leak 8 and the two filters 9 and 10. Rows 2 and 5 hold nothing and 11 is a gap
    // before the group of boards in 12.
    Amplifier_ShowVpip = toggle("Amplifier_ShowVpip", 1);
    Amplifier_ShowLeak = toggle("Amplifier_ShowLeak", 8);
    Amplifier_ShowBridge = toggle("Amplifier_ShowBridge", 7);
    Filter1Label = label("Filter1Label", 9, false);
    RsCompLabel = label("RsCompLabel", 6, true);
    BridgeBalanceLabel = label("BridgeBalanceLabel", 7, false);
    CSlowCompLabel = label("CSlowCompLabel", 4, true);
    LeakCompLabel = label("LeakCompLabel", 8, false);
    CFastCompLabel = label("CFastCompLabel", 3, false);
    label26 = label("label26", 1, false);
    AmplifiersGrp = Group(c, "AmplifiersGrp", "AmplBoardsLayout", AmplBoardsLayout, 6);
    AmplifiersGrp->setMinimumSize(0, 50);
    Configuration_CompCtrl = Make<QCheckBox>(AmplifiersGrp, "Configuration_CompCtrl");
    Configuration_CompCtrl->setFocusPolicy(Qt::NoFocus);
    AmplBoardsLayout->addWidget(Configuration_CompCtrl, 0, 0, 1, 1);
    gridLayout->addWidget(AmplifiersGrp, 12, 1, 1, 3);
    Amplifier_ShowRs = toggle("Amplifier_ShowRs", 6);
    Amplifier_ShowFilter1 = toggle("Amplifier_ShowFilter1", 9);
    Amplifier_ShowCFast = toggle("Amplifier_ShowCFast", 3);
    Amplifier_ShowFilter2 = toggle("Amplifier_ShowFilter2", 10);
    Amplifier_ShowCSlow = toggle("Amplifier_ShowCSlow", 4);
    Amplifier_ShowLJ = toggle("Amplifier_ShowLJ", 0);
    gridLayout->addItem(new QSpacerItem(20, 10, SP::Minimum, SP::Fixed), 11, 1, 1, 1);
    Filter2Label = label("Filter2Label", 10, true);
    showLJLabel = label("showLJLabel", 0, false);
    // An expanding spacer in the last row takes the height that is left over, so the switches stay
    // at the top and are not spread over the page.
    gridLayout->addItem(new QSpacerItem(20, 5, SP::Minimum, SP::Expanding), 13, 1, 1, 1);
    // The scroll area takes ownership of the contents here. The contents must already have their
    // layout at this point: Qt does not show a widget whose layout is installed after setWidget.
    viewScrollArea->setWidget(scrollAreaWidgetContents2);
    viewVLayout->addWidget(viewScrollArea);
    // The tab gets an empty caption. retranslateUi finds the tab again through the page's pointer
    // and sets the text.
    optionsTab->addTab(viewTab, QString());
}

void AmplifierForm::setupHardwarePage()
{
    hardwareTab = Make<QWidget>(nullptr, "hardwareTab");
    hardwareVLayout = MakeLayout<QVBoxLayout>(hardwareTab, "hardwareVLayout");
    hardwareVLayout->setSpacing(6);
    Margins(hardwareVLayout, 6);
    hardwareScrollArea = Make<QScrollArea>(hardwareTab, "hardwareScrollArea");
    hardwareScrollArea->setFrameShape(QFrame::NoFrame);
    hardwareScrollArea->setWidgetResizable(true);
    HWScrollAreaWidgetContents = Make<QWidget>(nullptr, "HWScrollAreaWidgetContents");
    HWScrollAreaWidgetContents->setGeometry(QRect(0, 0, 382, 946));
    hwScrollGridLayout = MakeLayout<QGridLayout>(HWScrollAreaWidgetContents, "hwScrollGridLayout");
    QWidget* c = HWScrollAreaWidgetContents;
    // The groups of this page are also created out of screen order. Their grid rows are 0 for the
    // general switches, 3 for current clamp, 4 for the stimulation path and 6 for the low
    // frequency clamp; this spacer in row 7 must stay below them all to keep them at the top.
    hwScrollGridLayout->addItem(new QSpacerItem(20, 5, SP::Minimum, SP::Expanding), 7, 0, 1, 1);

    groupBox = Group(c, "groupBox", "gridLayout5", gridLayout5, -1);
    groupBox->setMinimumSize(0, 130);
    Amplifier_AutoFilter = Switch(groupBox, "Amplifier_AutoFilter");
    gridLayout5->addWidget(Amplifier_AutoFilter, 0, 0, 1, 1);
    AutoFilterH = Make<QLabel>(groupBox, "AutoFilterH");
    gridLayout5->addWidget(AutoFilterH, 0, 1, 1, 1);
    Amplifier_ExtCfRange = Switch(groupBox, "Amplifier_ExtCfRange");
    gridLayout5->addWidget(Amplifier_ExtCfRange, 1, 0, 1, 1);
    extCFastLabel = Make<QLabel>(groupBox, "extCFastLabel");
    gridLayout5->addWidget(extCFastLabel, 1, 1, 1, 1);
    Amplifier_ExtStimRange = Switch(groupBox, "Amplifier_ExtStimRange");
    gridLayout5->addWidget(Amplifier_ExtStimRange, 2, 0, 1, 1);
    extStimRangeLabel = Make<QLabel>(groupBox, "extStimRangeLabel");
    gridLayout5->addWidget(extStimRangeLabel, 2, 1, 1, 1);
    Configuration_Elec3Mode = NarrowSwitch(groupBox, "Configuration_Elec3Mode");
    gridLayout5->addWidget(Configuration_Elec3Mode, 3, 0, 1, 1);
    threeElectrLabel = Make<QLabel>(groupBox, "threeElectrLabel");
    Policy(threeElectrLabel, SP::Preferred, SP::Fixed);
    gridLayout5->addWidget(threeElectrLabel, 3, 1, 1, 1);
    Amplifier_ElectrMode = Make<ListBox>(groupBox, "Amplifier_ElectrMode");
    Policy(Amplifier_ElectrMode, SP::Preferred, SP::Preferred);
    gridLayout5->addWidget(Amplifier_ElectrMode, 4, 1, 1, 1);
    hwScrollGridLayout->addWidget(groupBox, 0, 0, 1, 2);

    LFVCGrp = Group(c, "LFVCGrp", "lfvcGridLayout", lfvcGridLayout, 6);
    LFVCGrp->setMinimumSize(0, 40);
    auto copyButton = [&](const char* name) {
        auto* b = Make<QToolButton>(LFVCGrp, name);
        // At least 80 pixels, as wide as the font makes the arrow and the monitor's name.
        Policy(b, SP::Fixed, SP::Fixed);
        b->setMinimumSize(80, 24);
        b->setMaximumSize(kMax, 24);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    // The two copy buttons stand in column 2, one beside the holding field and one beside the
    // speed list. They depend on LFVCGrp, which the lambda takes as their parent, so they can be
    // created only after the group.
    Amplifier_VmonToLFVCVmemb = copyButton("Amplifier_VmonToLFVCVmemb");
    lfvcGridLayout->addWidget(Amplifier_VmonToLFVCVmemb, 0, 2, 1, 1);
    LFVCVmemb_Label = Make<QLabel>(LFVCGrp, "LFVCVmemb_Label");
    Policy(LFVCVmemb_Label, SP::Fixed, SP::Preferred);
    LFVCVmemb_Label->setMinimumSize(100, 0);
    LFVCVmemb_Label->setMaximumSize(100, 24);
    LFVCVmemb_Label->setFocusPolicy(Qt::NoFocus);
    RightCentred(LFVCVmemb_Label);
    lfvcGridLayout->addWidget(LFVCVmemb_Label, 0, 0, 1, 1);
    Amplifier_LFVCVmemb = Make<DragBox>(LFVCGrp, "Amplifier_LFVCVmemb");
    Policy(Amplifier_LFVCVmemb, SP::Preferred, SP::Fixed);
    Amplifier_LFVCVmemb->setMinimumSize(0, 22);
    Amplifier_LFVCVmemb->setMaximumSize(100, 22);
    Amplifier_LFVCVmemb->setFocusPolicy(Qt::StrongFocus);
    lfvcGridLayout->addWidget(Amplifier_LFVCVmemb, 0, 1, 1, 1);
    Amplifier_LFVCVmembTau = Make<ListBox>(LFVCGrp, "Amplifier_LFVCVmembTau");
    Policy(Amplifier_LFVCVmembTau, SP::Preferred, SP::Fixed);
    Amplifier_LFVCVmembTau->setMaximumSize(1000, 24);
    Amplifier_LFVCVmembTau->setFocusPolicy(Qt::NoFocus);
    lfvcGridLayout->addWidget(Amplifier_LFVCVmembTau, 1, 1, 1, 1);
    Amplifier_VmembToLFVCVmemb = copyButton("Amplifier_VmembToLFVCVmemb");
    lfvcGridLayout->addWidget(Amplifier_VmembToLFVCVmemb, 1, 2, 1, 1);
    LFVCSpeedH = Make<QLabel>(LFVCGrp, "LFVCSpeedH");
    RightCentred(LFVCSpeedH);
    lfvcGridLayout->addWidget(LFVCSpeedH, 1, 0, 1, 1);
    hwScrollGridLayout->addWidget(LFVCGrp, 6, 0, 1, 2);

    ccOtionsGrp = Group(c, "ccOtionsGrp", "ccOptGridLayout", ccOptGridLayout, 6);
    ccOtionsGrp->setMinimumSize(0, 100);
    vmonX100Label = Make<QLabel>(ccOtionsGrp, "vmonX100Label");
    ccOptGridLayout->addWidget(vmonX100Label, 1, 1, 1, 1);
    Amplifier_CCGain = Make<ListBox>(ccOtionsGrp, "Amplifier_CCGain");
    Policy(Amplifier_CCGain, SP::Preferred, SP::Preferred);
    Amplifier_CCGain->setMaxVisibleItems(4);
    // The list is limited to four entries, and all four are visible when it is opened. A combo box
    // does not keep entries beyond its maximum count, so a fifth gain would need both numbers
    // raised.
    Amplifier_CCGain->setMaxCount(4);
    ccOptGridLayout->addWidget(Amplifier_CCGain, 0, 1, 1, 1);
    ccGainLabel = Make<QLabel>(ccOtionsGrp, "ccGainLabel");
    RightCentred(ccGainLabel);
    ccOptGridLayout->addWidget(ccGainLabel, 0, 0, 1, 1);
    Amplifier_GentleSwitch = NarrowSwitch(ccOtionsGrp, "Amplifier_GentleSwitch");
    ccOptGridLayout->addWidget(Amplifier_GentleSwitch, 2, 0, 1, 1);
    Amplifier_VmonX100 = NarrowSwitch(ccOtionsGrp, "Amplifier_VmonX100");
    ccOptGridLayout->addWidget(Amplifier_VmonX100, 1, 0, 1, 1);
    gentleSwitchLabel = Make<QLabel>(ccOtionsGrp, "gentleSwitchLabel");
    ccOptGridLayout->addWidget(gentleSwitchLabel, 2, 1, 1, 1);
    hwScrollGridLayout->addWidget(ccOtionsGrp, 3, 0, 1, 2);

    extScaleGrp = Group(c, "extScaleGrp", "extScaleGridLayout", extScaleGridLayout, 6);
    extScaleGrp->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    Amplifier_StimFilter = Make<ListBox>(extScaleGrp, "Amplifier_StimFilter");
    Policy(Amplifier_StimFilter, SP::Preferred, SP::Fixed);
    Amplifier_StimFilter->setMinimumSize(0, 22);
    Amplifier_StimFilter->setMaximumSize(1000, 22);
    Amplifier_StimFilter->setFocusPolicy(Qt::NoFocus);
    extScaleGridLayout->addWidget(Amplifier_StimFilter, 3, 1, 1, 1);
    GapJuncModeH = Make<QLabel>(extScaleGrp, "GapJuncModeH");
    extScaleGridLayout->addWidget(GapJuncModeH, 0, 1, 1, 2);
    auto sideLabel = [&](const char* name) {
        auto* l = Make<QLabel>(extScaleGrp, name);
        // At least 100 pixels, and as wide as the font makes the text.
        Policy(l, SP::Fixed, SP::Preferred);
        l->setMinimumSize(100, 0);
        l->setFocusPolicy(Qt::NoFocus);
        RightCentred(l);
        return l;
    };
    Amplifier_ExtScaleH = sideLabel("Amplifier_ExtScaleH");
    extScaleGridLayout->addWidget(Amplifier_ExtScaleH, 2, 0, 1, 1);
    extScaleGridLayout->addItem(new QSpacerItem(40, 20, SP::Expanding, SP::Minimum), 2, 2, 1, 1);
    StimFilter_Label = sideLabel("StimFilter_Label");
    extScaleGridLayout->addWidget(StimFilter_Label, 3, 0, 1, 1);
    Amplifier_ExtScale = Make<DragBox>(extScaleGrp, "Amplifier_ExtScale");
    Policy(Amplifier_ExtScale, SP::Preferred, SP::Fixed);
    Amplifier_ExtScale->setMinimumSize(100, 22);
    Amplifier_ExtScale->setMaximumSize(kMax, 22);
    Amplifier_ExtScale->setFocusPolicy(Qt::StrongFocus);
    // The range goes to the spin box itself; step and value through the box, in its own units.
    Amplifier_ExtScale->QDoubleSpinBox::setMinimum(-1);
    // QDoubleSpinBox starts with a range of 0 to 99.99, so both ends have to be set: the lower one
    // to let in negative scalings, the upper one to stop at full scale. The range comes before the
    // value, because a spin box limits a value to the range in force when it is set.
    Amplifier_ExtScale->QDoubleSpinBox::setMaximum(1);
    Amplifier_ExtScale->setStepSize(0.01);
    Amplifier_ExtScale->setValue(0);
    extScaleGridLayout->addWidget(Amplifier_ExtScale, 2, 1, 1, 1);
    // This switch and the next one are created without the size limits that Switch applies, so
    // they keep the size and policy that ToggleButton gives itself.
    Amplifier_GapJuncMode = Make<ToggleButton>(extScaleGrp, "Amplifier_GapJuncMode");
    extScaleGridLayout->addWidget(Amplifier_GapJuncMode, 0, 0, 1, 1);
    Amplifier_ExtStimInput = Make<ToggleButton>(extScaleGrp, "Amplifier_ExtStimInput");
    extScaleGridLayout->addWidget(Amplifier_ExtStimInput, 1, 0, 1, 1);
    ExtStimInputH = Make<QLabel>(extScaleGrp, "ExtStimInputH");
    extScaleGridLayout->addWidget(ExtStimInputH, 1, 1, 1, 2);
    hwScrollGridLayout->addWidget(extScaleGrp, 4, 0, 1, 2);

    hardwareScrollArea->setWidget(HWScrollAreaWidgetContents);
    hardwareVLayout->addWidget(hardwareScrollArea);
    optionsTab->addTab(hardwareTab, QString());
}

void AmplifierForm::setupToolsPage()
{
    toolsTab = Make<QWidget>(nullptr, "toolsTab");
    toolsTab->setAutoFillBackground(true);
    toolsVLayout = MakeLayout<QVBoxLayout>(toolsTab, "toolsVLayout");
    toolsVLayout->setSpacing(6);
    Margins(toolsVLayout, 6);
    // This table and the list of names run in parallel: entry i of one belongs to entry i of the
    // other, and the order is the order of the buttons on the page. A new button needs an entry in
    // both and a higher loop limit, or it is never created and its pointer stays unset for
    // retranslateUi.
    QPushButton** buttons[] = {&Amplifier_AmplInfo, &Amplifier_Initialize, &Amplifier_Calibrate,
                               &Amplifier_FullTest, &Amplifier_SaveTest,   &Amplifier_PrintTest,
                               &Amplifier_JoinUnits, &Amplifier_SplitUnits};
    const char* names[] = {"Amplifier_AmplInfo", "Amplifier_Initialize", "Amplifier_Calibrate",
                           "Amplifier_FullTest", "Amplifier_SaveTest",   "Amplifier_PrintTest",
                           "Amplifier_JoinUnits", "Amplifier_SplitUnits"};
    for (int i = 0; i < 8; ++i) {
        auto* b = Make<QPushButton>(toolsTab, names[i]);
        // The first button keeps QPushButton's default policy, which does not let it get narrower
        // than its text. The others may be squeezed below their size hint when the page is narrow.
        if (i > 0)
            Policy(b, SP::Preferred, SP::Fixed);
        b->setMinimumSize(0, 30);
        toolsVLayout->addWidget(b);
        *buttons[i] = b;
    }
    toolsVLayout->addItem(new QSpacerItem(20, 256, SP::Minimum, SP::Expanding));
    optionsTab->addTab(toolsTab, QString());
}

void AmplifierForm::setupCompensationPage()
{
    compTab = Make<QWidget>(nullptr, "compTab");
    compVLayout = MakeLayout<QVBoxLayout>(compTab, "compVLayout");
    compVLayout->setSpacing(0);
    Margins(compVLayout, 0);
    compScrollArea = Make<QScrollArea>(compTab, "compScrollArea");
    compScrollArea->setWidgetResizable(true);
    CompScrollAreaWidgetContents = Make<QWidget>(nullptr, "CompScrollAreaWidgetContents");
    CompScrollAreaWidgetContents->setGeometry(QRect(0, 0, 392, 956));
    compScrollVLayout = MakeLayout<QVBoxLayout>(CompScrollAreaWidgetContents, "compScrollVLayout");
    QWidget* c = CompScrollAreaWidgetContents;
    // Makes a bare group box and leaves the layout to the caller. Unlike the groups made with
    // Group, those on this page keep the style's own margins and spacing.
    auto group = [&](const char* name) { return Make<QGroupBox>(c, name); };

    cFastParamsGrpBox = group("cFastParamsGrpBox");
    cfastVLayout = MakeLayout<QVBoxLayout>(cFastParamsGrpBox, "cfastVLayout");
    Amplifier_CFastLookup = Make<QRadioButton>(cFastParamsGrpBox, "Amplifier_CFastLookup");
    // Lookup is the choice at the start. The two radio buttons share one parent, so Qt keeps them
    // exclusive and checking one clears the other without a button group.
    Amplifier_CFastLookup->setChecked(true);
    cfastVLayout->addWidget(Amplifier_CFastLookup);
    Amplifier_CFastComputed = Make<QRadioButton>(cFastParamsGrpBox, "Amplifier_CFastComputed");
    cfastVLayout->addWidget(Amplifier_CFastComputed);
    compScrollVLayout->addWidget(cFastParamsGrpBox);

    cSlowParamsGrpBox = group("cSlowParamsGrpBox");
    cslowParamGLayout = MakeLayout<QGridLayout>(cSlowParamsGrpBox, "cslowParamGLayout");
    QWidget* g = cSlowParamsGrpBox;
    Amplifier_cSlowDefBtn = Make<QPushButton>(g, "Amplifier_cSlowDefBtn");
    cslowParamGLayout->addWidget(Amplifier_cSlowDefBtn, 2, 0, 1, 3);
    label6 = Make<QLabel>(g, "label6");
    cslowParamGLayout->addWidget(label6, 1, 2, 1, 1);
    label5 = Make<QLabel>(g, "label5");
    cslowParamGLayout->addWidget(label5, 0, 2, 1, 1);
    label3 = Make<QLabel>(g, "label3");
    cslowParamGLayout->addWidget(label3, 1, 0, 1, 1);
    cSlowAmpl = Make<DragBox>(g, "cSlowAmpl");
    cslowParamGLayout->addWidget(cSlowAmpl, 0, 1, 1, 1);
    label = Make<QLabel>(g, "label");
    cslowParamGLayout->addWidget(label, 0, 0, 1, 1);
    cSlowCycles = Make<DragBox>(g, "cSlowCycles");
    cslowParamGLayout->addWidget(cSlowCycles, 1, 1, 1, 1);
    compScrollVLayout->addWidget(cSlowParamsGrpBox);

    timeoutGrpBox = group("timeoutGrpBox");
    timeoutGLayout = MakeLayout<QGridLayout>(timeoutGrpBox, "timeoutGLayout");
    g = timeoutGrpBox;
    // This helper and tBox capture g by reference and create their widgets under whatever g points
    // to when they are called. All calls must therefore stay between the assignment of
    // timeoutGrpBox above and the next assignment of g below; a later call would create the widget
    // in the wrong group.
    auto tLabel = [&](const char* name, int row, int col) {
        auto* l = Make<QLabel>(g, name);
        timeoutGLayout->addWidget(l, row, col, 1, 1);
        return l;
    };
    auto tBox = [&](const char* name, int row) {
        auto* d = Make<DragBox>(g, name);
        timeoutGLayout->addWidget(d, row, 1, 1, 1);
        return d;
    };
    // Each line of the grid has a caption in column 0, a field in column 1 and a note on the
    // default in column 2. The rows are C-fast 0, C-slow 1, pipette offset 2 and leak 3. The calls
    // are mixed, so go by the row argument when adding or moving a timeout.
    cFastDefLabel = tLabel("cFastDefLabel", 0, 2);
    label11 = tLabel("label11", 3, 0);
    gLeakDefLabel = tLabel("gLeakDefLabel", 3, 2);
    offsetDefLabel = tLabel("offsetDefLabel", 2, 2);
    label10 = tLabel("label10", 2, 0);
    Amplifier_TO_AutoCSlow = tBox("Amplifier_TO_AutoCSlow", 1);
    Amplifier_TO_AutoOffset = tBox("Amplifier_TO_AutoOffset", 2);
    label8 = tLabel("label8", 0, 0);
    Amplifier_TO_AutoCFast = tBox("Amplifier_TO_AutoCFast", 0);
    label9 = tLabel("label9", 1, 0);
    Amplifier_TO_AutoGLeak = tBox("Amplifier_TO_AutoGLeak", 3);
    cSlowDefLabel = tLabel("cSlowDefLabel", 1, 2);
    Amplifier_timeoutsDefBtn = Make<QPushButton>(g, "Amplifier_timeoutsDefBtn");
    timeoutGLayout->addWidget(Amplifier_timeoutsDefBtn, 4, 0, 1, 3);
    compScrollVLayout->addWidget(timeoutGrpBox);

    SearchModeParamsGrpBox = group("SearchModeParamsGrpBox");
    searchDelayGridLayout = MakeLayout<QGridLayout>(SearchModeParamsGrpBox, "searchDelayGridLayout");
    g = SearchModeParamsGrpBox;
    searchModeDelayLabel = Make<QLabel>(g, "searchModeDelayLabel");
    searchDelayGridLayout->addWidget(searchModeDelayLabel, 0, 0, 1, 1);
    searchModeDelay = Make<DragBox>(g, "searchModeDelay");
    searchDelayGridLayout->addWidget(searchModeDelay, 0, 1, 1, 1);
    seachModeDefLabel = Make<QLabel>(g, "seachModeDefLabel");
    searchDelayGridLayout->addWidget(seachModeDefLabel, 0, 2, 1, 1);
    Amplifier_searchDefBtn = Make<QPushButton>(g, "Amplifier_searchDefBtn");
    searchDelayGridLayout->addWidget(Amplifier_searchDefBtn, 1, 0, 1, 3);
    compScrollVLayout->addWidget(SearchModeParamsGrpBox);
    compScrollVLayout->addItem(new QSpacerItem(20, 40, SP::Minimum, SP::Expanding));

    compScrollArea->setWidget(CompScrollAreaWidgetContents);
    compVLayout->addWidget(compScrollArea);
    optionsTab->addTab(compTab, QString());
}

// Sets the texts of the finished form and can be called again after a change of language, since it
// creates nothing. It also writes the starting texts into the monitor readouts, so a later call
// replaces the values shown there until they are next updated.
void AmplifierForm::retranslateUi(QWidget* window)
{
    // A translation is looked up by the context "Amplifier" together with the exact source text.
    // If either is changed here and not in the translation files, the lookup fails and the source
    // text itself is shown.
    auto tr = [](const char* text) { return QCoreApplication::translate("Amplifier", text, nullptr); };
    window->setWindowTitle(tr("Form"));
    Amplifier_SaveRpip->setText(QString());
    Amplifier_Reset->setText(QString());
    Amplifier_Tweak->setText(QString());
    static const char* const kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    // Relies on all eight rows and all eight clipping labels having been created. The clipping
    // labels start empty and show only their frames.
    for (int i = 0; i < 8; ++i) {
        Amplifier_Ampl[i]->setText(tr(kDigits[i]));
        Amplifier_Ipip[i]->setText(tr("0.00 A"));
        Amplifier_Vmon[i]->setText(tr("0 mV"));
        Amplifier_Rmemb[i]->setText(tr("---"));
        Amplifier_Clipping[i]->setText(QString());
    }
    Amplifier_IpipH->setText(tr("I-mon"));
    Amplifier_VmonH->setText(tr("V-mon"));
    Amplifier_RmembH->setText(tr("R-memb"));
    Amplifier_ModeH->setText(tr("Recording Mode"));
    holdingBox->setTitle(QString());
    Amplifier_VHoldH->setText(tr("Vhold [mV]"));
    gainLabel->setText(tr("Current Gain [mV/pA]"));
    LJComp->setTitle(tr("Liquid Junction"));
    LjuncHLabel->setText(tr("LJ Potential"));
    vPipComp->setTitle(tr("Pipette Offset"));
    Amplifier_AutoZero->setText(tr("Auto"));
    cfastComp->setTitle(tr("C-Fast Compensation"));
    cFastLabel->setText(tr("C-Fast"));
    cFastTauLabel->setText(tr("Tau"));
    Amplifier_AutoCFast->setText(tr("Auto"));
    cslowComp->setTitle(tr("C-Slow Compensation"));
    cSlowRangeLabel->setText(tr("Range"));
    CSlowCMLabel->setText(tr("CM"));
    cSlowRSLabel->setText(tr("RS"));
    Amplifier_AutoCSlow->setText(tr("Auto"));
    rsComp->setTitle(tr("Series Resistance Compensation"));
    Amplifier_AutoRsComp->setText(tr("Auto"));
    Amplifier_RsOff->setText(tr("Off"));
    Amplifier_RsPredictOn->setText(tr("Predictiion"));
    bridgeComp->setTitle(tr("Bridge Balance"));
    bridgeTauLabel->setText(tr("Tau"));
    leakCompGroup->setTitle(tr("Hardware Leak Compensation"));
    Amplifier_AutoGLeak->setText(tr("Auto"));
    filtersGroup->setTitle(tr("Analog Filters"));
    filter1Label->setText(tr("Filter 1"));
    filter2Label->setText(tr("Filter 2"));

    Filter1Label->setText(tr("Filter 1"));
    RsCompLabel->setText(tr("Series Resistance Compensation Controls (VC Mode)"));
    BridgeBalanceLabel->setText(tr("Bridge Balance Controls (CC Mode)"));
    CSlowCompLabel->setText(tr("C-Slow Compensation Controls"));
    LeakCompLabel->setText(tr("Hardware Leak Compensation Controls"));
    CFastCompLabel->setText(tr("C-Fast Compensation Controls"));
    label26->setText(tr("Vpip Offset Compensation Controls"));
    AmplifiersGrp->setTitle(tr("Amplifier Boards"));
    Configuration_CompCtrl->setText(tr("Compensation Control"));
    Filter2Label->setText(tr("Filter 2"));
    showLJLabel->setText(tr("Liquid Junction Compensation"));
    // The page is looked up by its pointer and not by a fixed number, so the captions stay with
    // their pages if the order of the tabs is changed.
    optionsTab->setTabText(optionsTab->indexOf(viewTab), tr("View"));

    groupBox->setTitle(QString());
    AutoFilterH->setText(tr("Auto Filter"));
    extCFastLabel->setText(tr("Extended C-Fast Range"));
    extStimRangeLabel->setText(tr("Extended Stimulus Range"));
    threeElectrLabel->setText(tr("3 Electrode Headstage"));
    LFVCGrp->setTitle(tr("Low Frequency Voltage Clamp (LFVC)"));
    Amplifier_VmonToLFVCVmemb->setText(tr("<- V-mon"));
    LFVCVmemb_Label->setText(tr("Holding"));
    Amplifier_VmembToLFVCVmemb->setText(tr("<- V-memb"));
    LFVCSpeedH->setText(tr("Speed"));
    ccOtionsGrp->setTitle(tr("Current Clamp (CC)"));
    vmonX100Label->setText(tr("V-mon * 100"));
    ccGainLabel->setText(tr("CC-Gain"));
    gentleSwitchLabel->setText(tr("Gentle Switch"));
    extScaleGrp->setTitle(tr("Stimulation Path"));
    GapJuncModeH->setText(tr("Gap Junction Mode"));
    Amplifier_ExtScaleH->setText(tr("External Scaling"));
    StimFilter_Label->setText(tr("Stimulus Filter"));
    // These calls have to follow the setText calls for the same four widgets, because the width
    // that is needed depends on the translated text. They run on each call, so a language with
    // longer words is measured again.
    WidenToText(Amplifier_ExtScaleH);
    WidenToText(StimFilter_Label);
    WidenToText(Amplifier_VmonToLFVCVmemb);
    WidenToText(Amplifier_VmembToLFVCVmemb);
    for (ToggleButton* t : {Amplifier_GapJuncMode, Amplifier_ExtStimInput}) {
        t->setToolTip(tr("ToggleButton widget"));
        t->setWhatsThis(tr("The OnOff Toggle Button is an alternative to the standard checkbox widget."));
    }
    ExtStimInputH->setText(tr("External Stim. Input"));
    optionsTab->setTabText(optionsTab->indexOf(hardwareTab), tr("Hardware"));

    Amplifier_AmplInfo->setText(tr("Amplifier Info"));
    Amplifier_Initialize->setText(tr("Initialize"));
    Amplifier_Calibrate->setText(tr("Calibrate"));
    Amplifier_FullTest->setText(tr("FULL Test"));
    Amplifier_SaveTest->setText(tr("Save Protocol File"));
    Amplifier_PrintTest->setText(tr("Print Protocol File"));
    Amplifier_JoinUnits->setText(tr("Join Units"));
    Amplifier_SplitUnits->setText(tr("Split Units"));
    optionsTab->setTabText(optionsTab->indexOf(toolsTab), tr("Tools"));

    cFastParamsGrpBox->setTitle(tr(" C-Fast Mode "));
    Amplifier_CFastLookup->setText(tr("Use Lookup Table"));
    Amplifier_CFastComputed->setText(tr("Computed"));
    cSlowParamsGrpBox->setTitle(tr("Auto C-Slow Parameters"));
    Amplifier_cSlowDefBtn->setText(tr("Set Defaults"));
    // These notes are plain text. Nothing in this form puts the stated values, such as 10 cycles
    // or 5 mV, into the fields, so a change to a default also has to be made in the note here.
    label6->setText(tr("( def = 10 )"));
    label5->setText(tr("( def = 5 mV )"));
    label3->setText(tr("Cycles"));
    label->setText(tr("Amplitude [mV]"));
    timeoutGrpBox->setTitle(tr("Timeouts"));
    cFastDefLabel->setText(tr("( def = 8 s )"));
    label11->setText(tr("Auto Leak Comp."));
    gLeakDefLabel->setText(tr("( def = 8 s )"));
    offsetDefLabel->setText(tr("( def = 8 s )"));
    label10->setText(tr("Auto Vpip Offset"));
    label8->setText(tr("Auto C-Fast"));
    label9->setText(tr("Auto C-Slow"));
    cSlowDefLabel->setText(tr("( def = 8 s )"));
    Amplifier_timeoutsDefBtn->setText(tr("Set Defaults"));
    SearchModeParamsGrpBox->setTitle(tr("Search Mode Delay"));
    searchModeDelayLabel->setText(tr("Search Mode Delay"));
    seachModeDefLabel->setText(tr("( def = 2 s )"));
    Amplifier_searchDefBtn->setText(tr("Set Defaults"));
    optionsTab->setTabText(optionsTab->indexOf(compTab), tr("Compensation"));
}
