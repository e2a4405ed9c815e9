/*
 * Builds the widget tree of the test pulse window: a top row of buttons, a grid of one frame per
 * amplifier, and four groups of settings. setupUi does the work through small helpers that create
 * an item, name it and raise a shared counter, then stores the pointers in members of
 * TestPulseForm. It ends by having retranslateUi fill in the visible texts and by letting Qt
 * connect slots by object name, so both steps need the finished tree. Widgets belong to their Qt
 * parents and spacers to their layouts, so the member pointers are valid only as long as that tree
 * exists. ViewFrame adds a click signal to the plain frame that holds each amplifier's view.
 */
#include "amplifier/windows/TestPulseForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "graphics/Viewport.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>

ViewFrame::ViewFrame(QWidget* parent) : QFrame(parent) {}

// Reports a left press as a click at once, without waiting for the release. Presses on child
// widgets arrive here only if the child ignores them, since Qt then passes the event up to the
// parent.
void ViewFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit sigClicked();
    // QWidget's handler ignores the press, so it travels on to the parent widget. The signal has
    // already been emitted by now, so a directly connected slot must not delete this frame.
    QWidget::mousePressEvent(event);
}

// The selectors match by class, so on a container this sheet would restyle every tool button
// inside it. setupUi therefore sets it on the zap button itself.
const char* const TestPulseForm::kZapStyle =
    "QToolButton {\n"
    "    background-color: rgb(247, 255, 153);\n"
    "    border-style: outset;\n"
    "    border-radius: 10px;\n"
    "    border-width: 2px;\n"
    "    border-color: gray;\n"
    "}\n"
    "\n"
    "QToolButton::pressed {\n"
    "     background-color: rgb(255,255,100);  \n"
    "}\n"
    "\n"
    "   \n";

namespace {

// AlignTrailing is the same flag as AlignRight in Qt. Without AlignAbsolute, Qt mirrors the
// alignment in a right-to-left layout.
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;

// Creates a widget of any class that can be built from a parent alone. The parent owns the result,
// so callers never delete it. The name is copied into a QString, so a temporary buffer will do for
// it.
template <class W>
W* Make(QWidget* parent, const char* name, int& count)
{
    auto* w = new W(parent);
    // The object name is more than a label: connectSlotsByName at the end of setupUi looks for
    // slots by it, so renaming a widget can silently drop a connection.
    w->setObjectName(QString::fromLatin1(name));
    ++count;
    return w;
}

// With a parent, the grid becomes that widget's own layout at once. With null it stays free until
// the caller hands it to another layout through addLayout, which then takes ownership.
QGridLayout* Grid(QWidget* parent, const char* name, int& count)
{
    auto* g = parent ? new QGridLayout(parent) : new QGridLayout();
    g->setObjectName(QString::fromLatin1(name));
    ++count;
    return g;
}

// A spacer is not a QObject, so it has no name and no parent. It is counted all the same, and the
// layout that receives it through addItem owns it.
QSpacerItem* Spacer(int w, int h, int& count)
{
    ++count;
    // Expanding lets the spacer claim spare width, while w and h are only its size hint. Minimum
    // keeps h as the least height.
    return new QSpacerItem(w, h, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Replaces the whole size policy, so stretch factors set earlier are lost; the horizontal one goes
// back to 0.
void Policy(QWidget* w, QSizePolicy::Policy h, QSizePolicy::Policy v, int vStretch = 0)
{
    QSizePolicy p(h, v);
    p.setVerticalStretch(vStretch);
    // The new policy starts with this flag off, so it is copied from the widget's current policy
    // before that is overwritten.
    p.setHeightForWidth(w->sizePolicy().hasHeightForWidth());
    w->setSizePolicy(p);
}

// Equal smallest and largest sizes leave a layout no room to resize the widget, whatever its size
// policy says.
void Fixed(QWidget* w, int width, int height)
{
    w->setMinimumSize(QSize(width, height));
    w->setMaximumSize(QSize(width, height));
}

// The box comes without its up and down arrows, which leaves the full width for the number. Range,
// value and size are up to the caller.
DragBox* Drag(QWidget* parent, const char* name, int& count)
{
    auto* d = Make<DragBox>(parent, name, count);
    d->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return d;
}

QLabel* RightLabel(QWidget* parent, const char* name, int& count)
{
    auto* l = Make<QLabel>(parent, name, count);
    l->setAlignment(kRight);
    return l;
}

// Pins the height to 170 and leaves the width free. As the four settings groups share this height,
// the two groups in a row line up at top and bottom.
QGroupBox* Group(QWidget* parent, const char* name, int& count)
{
    auto* g = Make<QGroupBox>(parent, name, count);
    Policy(g, QSizePolicy::Preferred, QSizePolicy::Fixed);
    g->setMinimumSize(QSize(0, 170));
    // 16777215 is Qt's QWIDGETSIZE_MAX, meaning no upper limit on the width.
    g->setMaximumSize(QSize(16777215, 170));
    return g;
}

// Sets both spacings and all margins explicitly, so the style's defaults no longer affect the
// grid. The margins come in Qt's order: left, top, right, bottom.
void InnerSpacing(QGridLayout* g, int l, int t, int r, int b)
{
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(0);
    g->setContentsMargins(l, t, r, b);
}

// Looks the text up in the "TestPulse" context, which must match the context name in the
// translation files. If there is no entry, translate returns the source text itself.
QString Tr(const char* text) { return QCoreApplication::translate("TestPulse", text, nullptr); }

// Grid cells of the four controls of each view: check, label, amplitude, viewport (with
// its span), and the margins of the frame's layout.
struct FrameCells {
    // Object name given to the frame's grid layout.
    const char* layout;
    // Side margins in pixels; setupUi sets the top and bottom ones to 0.
    int left, right;
    // Pairs are row and column. The viewport has row, column, row span and column span, so {1, 1,
    // 1, 4} starts at row 1, column 1 and covers columns 1 to 4.
    int check[2], label[2], amplitude[2], viewport[4];
};
// Row k describes the frame with index k, and even rows land in the left column of the window. The
// 2 pixel margin is on the side facing the neighbour: with the 1 pixel spacing of ViewLayout, the
// contents of two frames in a row are 2 + 1 + 2 = 5 pixels apart. A larger kViews needs more rows
// here, because entries left out would be zero, with a null layout name and empty viewport spans.
const FrameCells kFrames[TestPulseForm::kViews] = {
    {"gridLayout", 0, 2, {0, 0}, {0, 1}, {0, 2}, {1, 0, 1, 3}},
    {"gridLayout_3", 2, 0, {0, 1}, {0, 3}, {0, 4}, {1, 1, 1, 4}},
    {"gridLayout_4", 0, 2, {0, 0}, {0, 1}, {0, 2}, {1, 0, 1, 3}},
    {"gridLayout_9", 2, 0, {0, 0}, {0, 1}, {0, 2}, {1, 0, 1, 3}},
    {"gridLayout_8", 0, 2, {0, 0}, {0, 1}, {0, 2}, {2, 0, 1, 3}},
    {"gridLayout_7", 2, 0, {0, 0}, {0, 1}, {0, 2}, {2, 0, 1, 3}},
    {"gridLayout_6", 0, 2, {0, 0}, {0, 1}, {0, 2}, {1, 0, 1, 3}},
    {"gridLayout_5", 2, 0, {0, 0}, {0, 1}, {0, 2}, {1, 0, 1, 3}},
};

}  // namespace

// Must run before anything uses the member pointers, since it is what sets them. Widgets get their
// final parent at creation, while the nested layouts are built free and attached to gridLayout_2
// when filled: buttons in row 0, views in row 1, settings in row 2.
void TestPulseForm::setupUi(QWidget* w)
{
    // The counter is a member used by reference, so every helper call updates it directly. It
    // starts again from 0 and covers the widgets, layouts and spacers made here, but not w itself.
    int& n = objectCount;
    n = 0;
    if (w->objectName().isEmpty())
        w->setObjectName(QStringLiteral("TestPulse"));
    w->resize(550, 816);
    // No smallest width of its own: the layout's (what the top row of buttons and the settings
    // groups need) lets the window sit beside the Control window on a 1600 pixel wide screen.
    w->setMinimumSize(QSize(0, 600));
    Policy(w, QSizePolicy::Minimum, QSizePolicy::Minimum);

    gridLayout_2 = Grid(w, "gridLayout_2", n);
    gridLayout_2->setVerticalSpacing(0);
    gridLayout_2->setContentsMargins(2, 2, 2, 2);

    // Top row.
    TopLayout = new QHBoxLayout();
    // Make and Grid do not fit a box layout without a parent, so naming and counting are done by
    // hand here.
    TopLayout->setObjectName(QStringLiteral("TopLayout"));
    ++n;
    TopLayout->setSpacing(6);
    {
        // setContentsMargins replaces all four margins at once, so the other three are read back
        // first and only the bottom one becomes 0.
        const QMargins m = TopLayout->contentsMargins();
        TopLayout->setContentsMargins(m.left(), m.top(), m.right(), 0);
    }
    TestPulse_PulseOnH = RightLabel(w, "TestPulse_PulseOnH", n);
    // The label's text sets its smallest width; a fixed one would cut it in a narrow window.
    TestPulse_PulseOnH->setMinimumSize(QSize(0, 0));
    TopLayout->addWidget(TestPulse_PulseOnH);
    TestPulse_PulseOn = Make<ToggleButton>(w, "TestPulse_PulseOn", n);
    Policy(TestPulse_PulseOn, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(TestPulse_PulseOn, 70, 18);
    TopLayout->addWidget(TestPulse_PulseOn);
    // This spacer and its twin after the protocol buttons share the spare width, which keeps those
    // buttons between the label and switch on the left and the tweak button on the right.
    horizontalSpacer = Spacer(40, 20, n);
    TopLayout->addItem(horizontalSpacer);
    // The two arrays run in parallel, and their order is also the order on screen from left to
    // right. Holding addresses of the members lets the loop store each button in its own named
    // pointer.
    QToolButton** protocolButtons[3] = {&TestPulse_Setup, &TestPulse_Seal, &TestPulse_WholeCell};
    const char* protocolNames[3] = {"TestPulse_Setup", "TestPulse_Seal", "TestPulse_WholeCell"};
    for (int i = 0; i < 3; ++i) {
        QToolButton* b = Make<QToolButton>(w, protocolNames[i], n);
        Policy(b, QSizePolicy::Preferred, QSizePolicy::Fixed);
        // As narrow as the text lets it and no narrower: a set smallest width would let the row
        // squeeze "WHOLE-CELL" below its text in a narrow window.
        b->setMinimumSize(QSize(0, 25));
        b->setMaximumSize(QSize(16777215, 25));
        b->setStyleSheet(QString());
        TopLayout->addWidget(b);
        *protocolButtons[i] = b;
    }
    horizontalSpacer_2 = Spacer(40, 20, n);
    TopLayout->addItem(horizontalSpacer_2);
    TestPulse_Tweak = Make<QToolButton>(w, "TestPulse_Tweak", n);
    Fixed(TestPulse_Tweak, 40, 40);
    QIcon tweak;
    tweak.addFile(QStringLiteral(":/toolbutton_tweak.png"), QSize(), QIcon::Normal, QIcon::Off);
    tweak.addFile(QStringLiteral(":/toolbutton_tweak_down.png"), QSize(), QIcon::Normal, QIcon::On);
    TestPulse_Tweak->setIcon(tweak);
    TestPulse_Tweak->setIconSize(QSize(40, 40));
    TestPulse_Tweak->setCheckable(false);
    TopLayout->addWidget(TestPulse_Tweak);
    gridLayout_2->addLayout(TopLayout, 0, 0, 1, 1);

    // One frame per amplifier.
    ViewLayout = Grid(nullptr, "ViewLayout", n);
    ViewLayout->setSpacing(1);
    for (int k = 0; k < kViews; ++k) {
        const FrameCells& c = kFrames[k];
        // Object names count from 1 while the arrays count from 0: k = 0 gives
        // TestPulse_ViewFrame1 and viewFrame[0].
        const QByteArray num = QByteArray::number(k + 1);
        // The joined name is a temporary that lives until the end of this statement, which is long
        // enough because Make copies it.
        viewFrame[k] = Make<ViewFrame>(w, ("TestPulse_ViewFrame" + num).constData(), n);
        viewLayout[k] = Grid(viewFrame[k], c.layout, n);
        viewLayout[k]->setHorizontalSpacing(5);
        viewLayout[k]->setVerticalSpacing(0);
        viewLayout[k]->setContentsMargins(c.left, 0, c.right, 0);
        viewCheck[k] = Make<QCheckBox>(viewFrame[k], ("TestPulse_ViewCheck" + num).constData(), n);
        if (k == 0)
            viewCheck[k]->setCheckable(true);
        // Slots connected by name do not see this change, because connectSlotsByName runs only at
        // the end. Code that depends on the initial state has to read it.
        viewCheck[k]->setChecked(true);
        viewLayout[k]->addWidget(viewCheck[k], c.check[0], c.check[1], 1, 1);
        amplitudeLabel[k] = RightLabel(viewFrame[k], ("TestPulse_Amplitude" + num + "H").constData(), n);
        viewLayout[k]->addWidget(amplitudeLabel[k], c.label[0], c.label[1], 1, 1);
        amplitude[k] = Drag(viewFrame[k], ("TestPulse_Amplitude" + num).constData(), n);
        // The width is held at 80 by the limits below. The height has no such limits, so the Fixed
        // policy makes it follow the box's own size hint.
        Policy(amplitude[k], QSizePolicy::Fixed, QSizePolicy::Fixed);
        amplitude[k]->setMinimumSize(QSize(80, 0));
        amplitude[k]->setMaximumSize(QSize(80, 16777215));
        viewLayout[k]->addWidget(amplitude[k], c.amplitude[0], c.amplitude[1], 1, 1);
        // Viewport is built with extra constructor arguments, so Make cannot create it; its name
        // and count are handled here instead.
        viewport[k] = new Viewport(viewFrame[k], 0, false);
        viewport[k]->setObjectName(QString::fromLatin1("TestPulse_Viewport" + num));
        ++n;
        Policy(viewport[k], QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Only the first viewport gets these settings; the others keep what their constructor gave
        // them.
        if (k == 0) {
            viewport[k]->setFrameShadow(QFrame::Sunken);
            viewport[k]->setInteractive(false);
            viewport[k]->setProperty("text", QVariant(QString()));
        }
        viewLayout[k]->addWidget(viewport[k], c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
        // Fills the grid row by row, two frames to a row: k = 5, the sixth amplifier, goes to row
        // 5 / 2 = 2 and column 5 % 2 = 1.
        ViewLayout->addWidget(viewFrame[k], k / 2, k % 2, 1, 1);
    }
    gridLayout_2->addLayout(ViewLayout, 1, 0, 1, 1);

    // Settings area.
    tpSettingsLayout = Grid(nullptr, "tpSettingsLayout", n);
    tpSettingsLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
    tpSettingsLayout->setHorizontalSpacing(6);
    tpSettingsLayout->setVerticalSpacing(0);

    SettingsGroup = Group(w, "SettingsGroup", n);
    settingsLayout = Grid(SettingsGroup, "settingsLayout", n);
    InnerSpacing(settingsLayout, 2, 2, 2, 5);
    // Qt makes radio buttons with the same parent exclusive, so checking one of this pair clears
    // the other. That depends on both being children of SettingsGroup. Neither is checked here.
    TestPulse_NoiseOn = Make<QRadioButton>(SettingsGroup, "TestPulse_NoiseOn", n);
    settingsLayout->addWidget(TestPulse_NoiseOn, 1, 1, 1, 1);
    TestPulse_ShapeOn = Make<QRadioButton>(SettingsGroup, "TestPulse_ShapeOn", n);
    settingsLayout->addWidget(TestPulse_ShapeOn, 2, 1, 1, 1);
    // No entries are added to the list in this method; it only sets its place and size.
    TestPulse_PulseMode = Make<ListBox>(SettingsGroup, "TestPulse_PulseMode", n);
    Policy(TestPulse_PulseMode, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(TestPulse_PulseMode, 125, 25);
    settingsLayout->addWidget(TestPulse_PulseMode, 2, 2, 1, 1);
    TestPulse_PulseDurH = RightLabel(SettingsGroup, "TestPulse_PulseDurH", n);
    settingsLayout->addWidget(TestPulse_PulseDurH, 3, 1, 1, 1);
    TestPulse_PulseDur = Drag(SettingsGroup, "TestPulse_PulseDur", n);
    Policy(TestPulse_PulseDur, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(TestPulse_PulseDur, 100, 22);
    // The range comes before the value, because a spin box clamps a new value to the range in
    // force at that moment.
    TestPulse_PulseDur->setRange(0.1, 500);
    TestPulse_PulseDur->setValue(5);
    settingsLayout->addWidget(TestPulse_PulseDur, 3, 2, 1, 1);
    TestPulse_TestOverlayH = RightLabel(SettingsGroup, "TestPulse_TestOverlayH", n);
    settingsLayout->addWidget(TestPulse_TestOverlayH, 4, 1, 1, 1);
    TestPulse_TestOverlay = Make<ToggleButton>(SettingsGroup, "TestPulse_TestOverlay", n);
    Policy(TestPulse_TestOverlay, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(TestPulse_TestOverlay, 70, 18);
    settingsLayout->addWidget(TestPulse_TestOverlay, 4, 2, 1, 1);
    TestPulse_FilterFactorH = Make<QLabel>(SettingsGroup, "TestPulse_FilterFactorH", n);
    settingsLayout->addWidget(TestPulse_FilterFactorH, 5, 1, 1, 1);
    TestPulse_FilterFactor = Drag(SettingsGroup, "TestPulse_FilterFactor", n);
    Policy(TestPulse_FilterFactor, QSizePolicy::Preferred, QSizePolicy::Fixed);
    Fixed(TestPulse_FilterFactor, 100, 22);
    settingsLayout->addWidget(TestPulse_FilterFactor, 5, 2, 1, 1);
    // The spacers stand in the outer columns 0 and 3 and take up spare width there, so that labels
    // and controls in columns 1 and 2 stay together. The other three groups use the same pattern.
    settingsSpacer1 = Spacer(10, 10, n);
    settingsLayout->addItem(settingsSpacer1, 2, 0, 1, 1);
    settingsSpacer2 = Spacer(10, 10, n);
    settingsLayout->addItem(settingsSpacer2, 1, 3, 1, 1);
    tpSettingsLayout->addWidget(SettingsGroup, 0, 0, 1, 1);

    ScaleGroup = Group(w, "ScaleGroup", n);
    ScaleGroup->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    scaleLayout = Grid(ScaleGroup, "scaleLayout", n);
    InnerSpacing(scaleLayout, 2, 2, 2, 2);
    // One line of the scaling group: where to store the two pointers, the object names, and
    // whether the label's size is capped at 157 by 24. The position in the array is the grid row,
    // so reordering the entries reorders the window.
    struct ScaleRow {
        QLabel** label;
        DragBox** box;
        const char* labelName;
        const char* boxName;
        bool capped;
    } scaleRows[4] = {
        {&TestPulse_IScaleH, &TestPulse_IScale, "TestPulse_IScaleH", "TestPulse_IScale", true},
        {&TestPulse_VScaleH, &TestPulse_VScale, "TestPulse_VScaleH", "TestPulse_VScale", true},
        {&TestPulse_IOffsetH, &TestPulse_IOffset, "TestPulse_IOffsetH", "TestPulse_IOffset", false},
        {&TestPulse_VOffsetH, &TestPulse_VOffset, "TestPulse_VOffsetH", "TestPulse_VOffset", false},
    };
    for (int r = 0; r < 4; ++r) {
        QLabel* l = RightLabel(ScaleGroup, scaleRows[r].labelName, n);
        l->setMinimumSize(QSize(0, 0));
        if (scaleRows[r].capped)
            l->setMaximumSize(QSize(157, 24));
        scaleLayout->addWidget(l, r, 1, 1, 1);
        DragBox* d = Drag(ScaleGroup, scaleRows[r].boxName, n);
        // The stretch is the same for all four boxes, so no row is favoured when height is shared
        // out. The boxes themselves remain 22 pixels high through Fixed.
        Policy(d, QSizePolicy::Fixed, QSizePolicy::Fixed, 22);
        Fixed(d, 80, 22);
        scaleLayout->addWidget(d, r, 2, 1, 1);
        *scaleRows[r].label = l;
        *scaleRows[r].box = d;
    }
    scaleSpacer1 = Spacer(10, 10, n);
    scaleLayout->addItem(scaleSpacer1, 0, 3, 1, 1);
    scaleSpacer2 = Spacer(10, 10, n);
    scaleLayout->addItem(scaleSpacer2, 1, 0, 1, 1);
    tpSettingsLayout->addWidget(ScaleGroup, 0, 1, 1, 1);

    SoundGroup = Group(w, "SoundGroup", n);
    soundLayout = Grid(SoundGroup, "soundLayout", n);
    InnerSpacing(soundLayout, 2, 0, 2, 2);
    TestPulse_SoundOnH = RightLabel(SoundGroup, "TestPulse_SoundOnH", n);
    Policy(TestPulse_SoundOnH, QSizePolicy::Preferred, QSizePolicy::Preferred);
    TestPulse_SoundOnH->setMaximumSize(QSize(16777215, 16777215));
    soundLayout->addWidget(TestPulse_SoundOnH, 0, 1, 1, 1);
    TestPulse_SoundOn = Make<ToggleButton>(SoundGroup, "TestPulse_SoundOn", n);
    TestPulse_SoundOn->setEnabled(true);
    Policy(TestPulse_SoundOn, QSizePolicy::Fixed, QSizePolicy::Fixed);
    TestPulse_SoundOn->setMinimumSize(QSize(80, 18));
    TestPulse_SoundOn->setMaximumSize(QSize(70, 18));
    // setProperty finds the property by name at run time. A misspelt name would still compile and
    // merely create a dynamic property with no effect on the button.
    TestPulse_SoundOn->setProperty("checkable", QVariant(true));
    TestPulse_SoundOn->setProperty("checked", QVariant(false));
    soundLayout->addWidget(TestPulse_SoundOn, 0, 2, 1, 1);
    TestPulse_SoundVolH = RightLabel(SoundGroup, "TestPulse_SoundVolH", n);
    Policy(TestPulse_SoundVolH, QSizePolicy::Preferred, QSizePolicy::Preferred);
    TestPulse_SoundVolH->setMinimumSize(QSize(0, 0));
    soundLayout->addWidget(TestPulse_SoundVolH, 1, 1, 1, 1);
    TestPulse_SoundVol = Drag(SoundGroup, "TestPulse_SoundVol", n);
    Policy(TestPulse_SoundVol, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(TestPulse_SoundVol, 100, 22);
    TestPulse_SoundVol->setRange(0, 100);
    TestPulse_SoundVol->setValue(100);
    soundLayout->addWidget(TestPulse_SoundVol, 1, 2, 1, 1);
    TestPulse_SoundHzH = RightLabel(SoundGroup, "TestPulse_SoundHzH", n);
    Policy(TestPulse_SoundHzH, QSizePolicy::Preferred, QSizePolicy::Preferred);
    TestPulse_SoundHzH->setMinimumSize(QSize(0, 0));
    soundLayout->addWidget(TestPulse_SoundHzH, 2, 1, 1, 1);
    TestPulse_SoundHz = Drag(SoundGroup, "TestPulse_SoundHz", n);
    Policy(TestPulse_SoundHz, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(TestPulse_SoundHz, 100, 22);
    // The order matters here: a stock QDoubleSpinBox starts with an upper limit of 99.99, and
    // under such a limit a value of 100 set first would be cut down and not restored by the wider
    // range.
    TestPulse_SoundHz->setRange(0, 10000);
    TestPulse_SoundHz->setValue(100);
    soundLayout->addWidget(TestPulse_SoundHz, 2, 2, 1, 1);
    // This label and its list carry the Configuration_ prefix, unlike their neighbours, so slots
    // connected by name must use it too.
    Configuration_SoundH = RightLabel(SoundGroup, "Configuration_SoundH", n);
    Policy(Configuration_SoundH, QSizePolicy::Preferred, QSizePolicy::Preferred);
    Configuration_SoundH->setMinimumSize(QSize(0, 0));
    soundLayout->addWidget(Configuration_SoundH, 3, 1, 1, 1);
    Configuration_Sound = Make<ListBox>(SoundGroup, "Configuration_Sound", n);
    Policy(Configuration_Sound, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(Configuration_Sound, 125, 25);
    soundLayout->addWidget(Configuration_Sound, 3, 2, 1, 1);
    soundSpacer1 = Spacer(10, 10, n);
    soundLayout->addItem(soundSpacer1, 0, 3, 1, 1);
    soundSpacer2 = Spacer(10, 10, n);
    soundLayout->addItem(soundSpacer2, 1, 0, 1, 1);
    tpSettingsLayout->addWidget(SoundGroup, 1, 0, 1, 1);

    ZapGroup = Group(w, "ZapGroup", n);
    zapLayout = Grid(ZapGroup, "zapLayout", n);
    InnerSpacing(zapLayout, 2, 0, 2, 2);
    TestPulse_Zap = Make<QToolButton>(ZapGroup, "TestPulse_Zap", n);
    Policy(TestPulse_Zap, QSizePolicy::Preferred, QSizePolicy::Fixed);
    TestPulse_Zap->setMinimumSize(QSize(0, 24));
    TestPulse_Zap->setStyleSheet(QString::fromLatin1(kZapStyle));
    // Spans columns 1 and 2, so the button is as wide as the label and control pairs below it.
    zapLayout->addWidget(TestPulse_Zap, 0, 1, 1, 2);
    TestPulse_ZapAmplH = RightLabel(ZapGroup, "TestPulse_ZapAmplH", n);
    Policy(TestPulse_ZapAmplH, QSizePolicy::Fixed, QSizePolicy::Preferred);
    TestPulse_ZapAmplH->setMinimumSize(QSize(80, 0));
    zapLayout->addWidget(TestPulse_ZapAmplH, 1, 1, 1, 1);
    TestPulse_ZapAmpl = Drag(ZapGroup, "TestPulse_ZapAmpl", n);
    Policy(TestPulse_ZapAmpl, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(TestPulse_ZapAmpl, 80, 22);
    zapLayout->addWidget(TestPulse_ZapAmpl, 1, 2, 1, 1);
    TestPulse_ZapDurH = RightLabel(ZapGroup, "TestPulse_ZapDurH", n);
    Policy(TestPulse_ZapDurH, QSizePolicy::Fixed, QSizePolicy::Preferred);
    TestPulse_ZapDurH->setMinimumSize(QSize(80, 0));
    zapLayout->addWidget(TestPulse_ZapDurH, 2, 1, 1, 1);
    TestPulse_ZapDur = Drag(ZapGroup, "TestPulse_ZapDur", n);
    Policy(TestPulse_ZapDur, QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fixed(TestPulse_ZapDur, 80, 22);
    zapLayout->addWidget(TestPulse_ZapDur, 2, 2, 1, 1);
    TestPulse_ZapOncellH = RightLabel(ZapGroup, "TestPulse_ZapOncellH", n);
    zapLayout->addWidget(TestPulse_ZapOncellH, 3, 1, 1, 1);
    TestPulse_ZapOncell = Make<ToggleButton>(ZapGroup, "TestPulse_ZapOncell", n);
    Policy(TestPulse_ZapOncell, QSizePolicy::Fixed, QSizePolicy::Fixed);
    TestPulse_ZapOncell->setMinimumSize(QSize(70, 18));
    TestPulse_ZapOncell->setMaximumSize(QSize(45, 18));
    zapLayout->addWidget(TestPulse_ZapOncell, 3, 2, 1, 1);
    zapSpacer1 = Spacer(10, 10, n);
    zapLayout->addItem(zapSpacer1, 1, 3, 1, 1);
    zapSpacer2 = Spacer(10, 10, n);
    zapLayout->addItem(zapSpacer2, 1, 0, 1, 1);
    tpSettingsLayout->addWidget(ZapGroup, 1, 1, 1, 1);

    // Attaches the finished settings grid below the views; from here on gridLayout_2 owns it.
    gridLayout_2->addLayout(tpSettingsLayout, 2, 0, 1, 1);

    // Has to come after all the creation above, since it writes through the member pointers
    // without checking them for null.
    retranslateUi(w);
    // Searches the children of w for object names and connects their signals to slots of w called
    // on_<object name>_<signal>. Widgets created or renamed after this call are not connected.
    QMetaObject::connectSlotsByName(w);
}

// Sets texts, titles and suffixes without creating anything, so it can run again after a language
// change, provided setupUi has run. A repeat also writes the "text" property of the number boxes
// again.
void TestPulseForm::retranslateUi(QWidget* w)
{
    Q_UNUSED(w);
    TestPulse_PulseOnH->setText(Tr("Test Pulse"));
    TestPulse_Setup->setText(Tr("SETUP"));
    TestPulse_Seal->setText(Tr("SEAL"));
    TestPulse_WholeCell->setText(Tr("WHOLE-CELL"));
    TestPulse_Tweak->setText(QString());
    for (int k = 0; k < kViews; ++k) {
        // The complete string is the lookup key, so a translation needs separate entries for
        // "Amplifier 1", "Amplifier 2" and so on; an entry for "Amplifier" alone would not match.
        viewCheck[k]->setText(Tr(("Amplifier " + QByteArray::number(k + 1)).constData()));
        amplitudeLabel[k]->setText(Tr("Amplitude"));
    }
    SettingsGroup->setTitle(Tr("Test Pulse"));
    TestPulse_NoiseOn->setText(Tr("Noise"));
    TestPulse_ShapeOn->setText(Tr("Shape"));
    TestPulse_PulseDurH->setText(Tr("Duration"));
    TestPulse_PulseDur->setSuffix(Tr("ms"));
    TestPulse_TestOverlayH->setText(Tr("Overlay"));
    TestPulse_FilterFactorH->setText(Tr("Filter Factor"));
    TestPulse_FilterFactor->setProperty("text", QVariant(Tr("0,00")));
    // The trailing space is part of the lookup key, so a translation entry must contain it as
    // well.
    ScaleGroup->setTitle(Tr("Scaling "));
    TestPulse_IScaleH->setText(Tr("I-scale"));
    TestPulse_IScale->setProperty("text", QVariant(Tr("0,00")));
    TestPulse_VScaleH->setText(Tr("V-scale"));
    TestPulse_VScale->setProperty("text", QVariant(Tr("0,00")));
    TestPulse_IOffsetH->setText(Tr("I-offset"));
    TestPulse_IOffset->setProperty("text", QVariant(Tr("0,00")));
    TestPulse_VOffsetH->setText(Tr("V-offset"));
    TestPulse_VOffset->setProperty("text", QVariant(Tr("0,00")));
    SoundGroup->setTitle(Tr("Sound"));
    TestPulse_SoundOnH->setText(Tr("Sound"));
    TestPulse_SoundVolH->setText(Tr("Volume"));
    TestPulse_SoundVol->setSuffix(Tr("%"));
    TestPulse_SoundHzH->setText(Tr("Frequency"));
    // The unit is frequency per resistance, so the number in this box is a factor and not a plain
    // pitch in Hz.
    TestPulse_SoundHz->setSuffix(Tr("Hz/MOhm"));
    Configuration_SoundH->setText(Tr("Device"));
    ZapGroup->setTitle(Tr("Zap"));
    TestPulse_Zap->setText(Tr("Zap Active Amplifier"));
    TestPulse_ZapAmplH->setText(Tr("Amplitude"));
    TestPulse_ZapDurH->setText(Tr("Duration"));
    TestPulse_ZapOncellH->setText(Tr("Only \"On Cell\""));
}
