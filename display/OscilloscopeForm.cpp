/*
 * Builds the oscilloscope window's widget tree in a single pass, from top to bottom. A set of
 * small factories creates the widgets, gives them their object names and fixes their look, while
 * setupUi nests them in layouts and keeps the pointers in the form. The result is three stacked
 * parts: a row of tool buttons, a group of further buttons, and the plot with its column of
 * controls. Parents are made before their children, so Qt's parent links own all the widgets and
 * the form's pointers only refer to them. No signal is connected and no control receives a value
 * here.
 */
#include "display/OscilloscopeForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "graphics/Viewport.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The picture of a resource; where the program carries none, a plain one with a glyph.
QPixmap Picture(const char* name, const QString& glyph, bool down)
{
    // The name is looked up among the compiled-in resources first. A file that exists but cannot
    // be decoded gives a null pixmap and falls through to the drawn picture, so the caller gets an
    // image in either case.
    const QString resource = QStringLiteral(":/") + QLatin1String(name);
    if (QFile::exists(resource)) {
        QPixmap p(resource);
        if (!p.isNull())
            return p;
    }
    // The drawn picture is 40 by 40, the size Tool gives its buttons and icons, so it is shown
    // there without scaling. It has to be filled before painting because a new QPixmap starts with
    // undefined content.
    QPixmap p(40, 40);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 60, 90), 1));
    painter.setBrush(down ? QColor(170, 190, 220) : QColor(225, 232, 242));
    // The rectangle is inset by one pixel on each side, running from 1 to 39, so the antialiased
    // outline is not cut off at the pixmap's edge.
    painter.drawRoundedRect(QRectF(1, 1, 38, 38), 5, 5);
    QFont font = painter.font();
    font.setBold(true);
    // Longer glyphs get a smaller font to fit the square: "Osc" is drawn at 13 pixels, a single
    // "M" at 20.
    font.setPixelSize(glyph.size() > 1 ? 13 : 20);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, glyph);
    return p;
}

// Makes a square picture button for the tool bay. The glyph is only used where a picture is
// absent, and down may be null, in which case the button shows the same picture whether checked or
// not.
QToolButton* Tool(QWidget* parent, const char* name, const char* icon, const char* down, const QString& glyph,
                  const QString& text, bool checkable)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    // Equal minimum and maximum sizes fix the button at 40 by 40, so the layout can neither
    // stretch nor squeeze it.
    b->setMaximumSize(40, 40);
    b->setMinimumSize(40, 40);
    QIcon i(Picture(icon, glyph, false));
    // The second picture is registered for the On state, which Qt selects while a checkable button
    // is checked. The picture therefore changes by itself and needs no code on toggling.
    if (down)
        i.addPixmap(Picture(down, glyph, true), QIcon::Normal, QIcon::On);
    b->setIcon(i);
    b->setIconSize(QSize(40, 40));
    // A tool button shows only its icon by default, so this text is not painted next to the
    // picture.
    b->setText(text);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    return b;
}

// Makes a text-only tool button that takes its size from the text, for the narrow rows of the
// control groups.
QToolButton* Small(QWidget* parent, const char* name, const QString& text, bool bold)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    if (bold) {
        // The widget's current font is copied and only its weight changed, so family and size
        // still follow the application.
        QFont f = b->font();
        f.setWeight(75);
        b->setFont(f);
    }
    return b;
}

QPushButton* Push(QWidget* parent, const char* name, const QString& text, bool checkable)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(checkable);
    // Push buttons in a dialog are auto-default, which lets the Enter key press one of them while
    // another field has the focus. Switching this off keeps Enter from triggering a scale or
    // overlay button.
    b->setAutoDefault(false);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// Creates a number field with nothing but a parent and a name. Range, unit and value are not set
// here, so the box is not ready for input until they have been supplied.
DragBox* Drag(QWidget* parent, const char* name)
{
    auto* d = new DragBox(parent);
    d->setObjectName(QLatin1String(name));
    return d;
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& title)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QLatin1String(name));
    return g;
}

// Creates a layout of the given type and installs it on the widget through the constructor. A
// widget can hold only one layout, so call this once per widget; a nested layout has to be created
// without a parent and added to its outer one. Margins stay at the style's defaults unless the
// caller sets them.
template <typename L>
L* Layout(QWidget* on, const char* name, int spacing)
{
    auto* l = new L(on);
    l->setObjectName(QLatin1String(name));
    l->setSpacing(spacing);
    return l;
}

} // namespace

// Call this once, on a window that has no layout yet. The form's pointers have no initial values,
// so none of them may be read before this has run.
void OscilloscopeForm::setupUi(QWidget* w)
{
    w->setObjectName(QStringLiteral("Oscilloscope"));
    w->setWindowTitle(QStringLiteral("Oscilloscope"));
    w->resize(825, 558);
    // The stretch factors count only when the window is itself placed in another widget's layout;
    // as a top-level window it starts at the size given above.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    policy.setVerticalStretch(5);
    w->setSizePolicy(policy);

    mainLayout = Layout<QVBoxLayout>(w, "mainLayout", 0);
    // This constraint makes the layout's minimum size the window's minimum, so the user cannot
    // shrink the window until its controls overlap.
    mainLayout->setSizeConstraint(QLayout::SetMinimumSize);
    mainLayout->setContentsMargins(6, 6, 6, 6);

    // 1. The tool bay.
    ToolBay = new QWidget(w);
    ToolBay->setObjectName(QStringLiteral("ToolBay"));
    toolBayLayout = Layout<QHBoxLayout>(ToolBay, "toolBayLayout", 4);
    toolBayLayout->setContentsMargins(8, 0, 4, 4);
    Oscilloscope_Disp = Tool(ToolBay, "Oscilloscope_Disp", "toolbutton_osci.png", "toolbutton_osci_down.png",
                             QStringLiteral("Osc"), QStringLiteral("Disp"), false);
    Oscilloscope_Cursors = Tool(ToolBay, "Oscilloscope_Cursors", "toolbutton_cursor.png", nullptr,
                                QStringLiteral("%"), QStringLiteral("Cursor (%)"), true);
    Oscilloscope_Measure = Tool(ToolBay, "Oscilloscope_Measure", "toolbutton_measure.png",
                                "toolbutton_measure_down.png", QStringLiteral("M"), QStringLiteral("Measure"), true);
    Oscilloscope_Scanner = Tool(ToolBay, "Oscilloscope_Scanner", "toolbutton_scan.png", "toolbutton_scan_down.png",
                                QStringLiteral("+"), QStringLiteral("Scan"), true);
    Oscilloscope_Freeze = Tool(ToolBay, "Oscilloscope_Freeze", "toolbutton_freeze.png", nullptr,
                               QStringLiteral("F"), QString(), true);
    Oscilloscope_Wipe = Tool(ToolBay, "Oscilloscope_Wipe", "toolbutton_wipe.png", nullptr, QStringLiteral("W"),
                             QStringLiteral("Wipe"), false);
    Oscilloscope_TrProp = Tool(ToolBay, "Oscilloscope_TrProp", "toolbutton_trProperties.png", nullptr,
                               QStringLiteral("Tr"), QString(), true);
    Oscilloscope_Tweak = Tool(ToolBay, "Oscilloscope_Tweak", "toolbutton_tweak.png", "toolbutton_tweak_down.png",
                              QStringLiteral("..."), QStringLiteral("..."), true);
    toolBayLayout->addWidget(Oscilloscope_Disp);
    // The expanding spacer takes all the spare width, which leaves the first button at the left
    // edge and pushes the others to the right.
    toolBayLayout->addItem(new QSpacerItem(6, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    toolBayLayout->addWidget(Oscilloscope_Cursors);
    toolBayLayout->addWidget(Oscilloscope_Measure);
    toolBayLayout->addWidget(Oscilloscope_Scanner);
    // With the Maximum policy this gap of 50 pixels may shrink in a narrow window, while the later
    // gap of 20, with the Minimum policy, keeps at least its full width.
    toolBayLayout->addItem(new QSpacerItem(50, 20, QSizePolicy::Maximum, QSizePolicy::Minimum));
    toolBayLayout->addWidget(Oscilloscope_Freeze);
    toolBayLayout->addWidget(Oscilloscope_Wipe);
    toolBayLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));
    toolBayLayout->addWidget(Oscilloscope_TrProp);
    toolBayLayout->addWidget(Oscilloscope_Tweak);
    mainLayout->addWidget(ToolBay);

    // 2. The button group, shown by the Tweak button.
    Oscilloscope_Buttons = Group(w, "Oscilloscope_Buttons", QString());
    Oscilloscope_Buttons->setFlat(false);
    ButtonBay = Layout<QHBoxLayout>(Oscilloscope_Buttons, "ButtonBay", 4);
    Oscilloscope_Statistics = Label(Oscilloscope_Buttons, "Oscilloscope_Statistics", QString());
    Oscilloscope_Statistics->setFrameShape(QFrame::Box);
    Oscilloscope_Statistics->setFrameShadow(QFrame::Raised);
    Oscilloscope_Statistics->setLineWidth(1);
    ButtonBay->addWidget(Oscilloscope_Statistics);
    // The spare width goes between the statistics and the button frames, so the frames stay at the
    // right as the statistics text changes length.
    ButtonBay->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    OverlayBox = new QFrame(Oscilloscope_Buttons);
    OverlayBox->setObjectName(QStringLiteral("OverlayBox"));
    horizontalLayout7 = Layout<QHBoxLayout>(OverlayBox, "horizontalLayout7", 4);
    Overlay = Label(OverlayBox, "Overlay", QStringLiteral("Overlay"));
    // Both overlay buttons are toggles and no button group joins them, so the form itself allows
    // both to be down at once.
    Oscilloscope_OverlSwp = Push(OverlayBox, "Oscilloscope_OverlSwp", QStringLiteral("Sweeps"), true);
    Oscilloscope_OverlSer = Push(OverlayBox, "Oscilloscope_OverlSer", QStringLiteral("Series"), true);
    horizontalLayout7->addWidget(Overlay);
    horizontalLayout7->addWidget(Oscilloscope_OverlSwp);
    horizontalLayout7->addWidget(Oscilloscope_OverlSer);
    ButtonBay->addWidget(OverlayBox);
    ButtonBay->addItem(new QSpacerItem(16, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    AutoscaleBox = new QFrame(Oscilloscope_Buttons);
    AutoscaleBox->setObjectName(QStringLiteral("AutoscaleBox"));
    horizontalLayout8 = Layout<QHBoxLayout>(AutoscaleBox, "horizontalLayout8", 4);
    AutoYScale = Label(AutoscaleBox, "AutoYScale", QStringLiteral("Auto-Y-Scale"));
    // The two auto-scale buttons are not checkable: a click asks for one action and leaves no
    // lasting state on the button.
    Oscilloscope_AutoSeries = Push(AutoscaleBox, "Oscilloscope_AutoSeries", QStringLiteral("Series"), false);
    Oscilloscope_YCenter = Push(AutoscaleBox, "Oscilloscope_YCenter", QStringLiteral("Auto-Y-Center"), false);
    horizontalLayout8->addWidget(AutoYScale);
    horizontalLayout8->addWidget(Oscilloscope_AutoSeries);
    horizontalLayout8->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout8->addWidget(Oscilloscope_YCenter);
    ButtonBay->addWidget(AutoscaleBox);
    mainLayout->addWidget(Oscilloscope_Buttons);

    // 3. The plot and the controls beside it.
    ExpansionBay = new QGridLayout;
    // This grid is created without a parent because the window already has mainLayout as its
    // layout. It gets its owner when it is added to mainLayout at the end of this part.
    ExpansionBay->setObjectName(QStringLiteral("ExpansionBay"));
    ExpansionBay->setHorizontalSpacing(0);
    ExpansionBay->setVerticalSpacing(6);
    Oscilloscope_OsciWindow = new Viewport(w, 0, false);
    Oscilloscope_OsciWindow->setObjectName(QStringLiteral("Oscilloscope_OsciWindow"));
    QSizePolicy plot(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // 255 is the largest stretch a size policy can hold. It gives the plot practically all extra
    // width and height, while the control column beside it stays near its preferred width.
    plot.setHorizontalStretch(255);
    plot.setVerticalStretch(255);
    Oscilloscope_OsciWindow->setSizePolicy(plot);
    Oscilloscope_OsciWindow->setFrameShadow(QFrame::Sunken);
    Oscilloscope_OsciWindow->setInteractive(false);
    ExpansionBay->addWidget(Oscilloscope_OsciWindow, 0, 0);

    Oscilloscope_Controls = Group(w, "Oscilloscope_Controls", QString());
    controlsLayout = Layout<QVBoxLayout>(Oscilloscope_Controls, "controlsLayout", 10);
    // Without margins the inner groups sit flush with the outer frame; the layout's spacing of 10
    // is what separates them.
    controlsLayout->setContentsMargins(0, 0, 0, 0);

    traceBox = Group(Oscilloscope_Controls, "traceBox", QStringLiteral("Trace"));
    gridLayout_2 = Layout<QGridLayout>(traceBox, "gridLayout_2", 2);
    Oscilloscope_DispTraceCol = Label(traceBox, "Oscilloscope_DispTraceCol", QString());
    Oscilloscope_DispTraceCol->setFrameShape(QFrame::Box);
    Oscilloscope_DispTraceCol->setFrameShadow(QFrame::Plain);
    // A line width of zero makes the box frame invisible, so the label takes no extra room for a
    // border.
    Oscilloscope_DispTraceCol->setLineWidth(0);
    Oscilloscope_DispTrace = new ListBox(traceBox);
    Oscilloscope_DispTrace->setObjectName(QStringLiteral("Oscilloscope_DispTrace"));
    Oscilloscope_DispTrace->setFrame(false);
    Oscilloscope_DispTrace->setProperty("buttonSymbols", QStringLiteral("NoButtons"));
    gridLayout_2->addWidget(Oscilloscope_DispTraceCol, 0, 0);
    gridLayout_2->addWidget(Oscilloscope_DispTrace, 1, 0);
    controlsLayout->addWidget(traceBox);

    yGroup = Group(Oscilloscope_Controls, "yGroup", QStringLiteral("Y Setting"));
    gridLayout2 = Layout<QGridLayout>(yGroup, "gridLayout2", 2);
    Oscilloscope_YOffsetT = Label(yGroup, "Oscilloscope_YOffsetT", QStringLiteral("Offset"));
    Oscilloscope_YScale = Drag(yGroup, "Oscilloscope_YScale");
    Oscilloscope_YOffset = Drag(yGroup, "Oscilloscope_YOffset");
    Oscilloscope_ResetY = Small(yGroup, "Oscilloscope_ResetY", QStringLiteral("R"), true);
    Oscilloscope_ResetAllY = Small(yGroup, "Oscilloscope_ResetAllY", QStringLiteral("A"), true);
    Oscilloscope_YScaleT = Label(yGroup, "Oscilloscope_YScaleT", QStringLiteral("Scale"));
    // The button bay with the other auto scales starts hidden: the most used one, the Y scale
    // fitted to the shown sweep, is kept beside the scale it sets.
    Oscilloscope_AutoSweep = Small(yGroup, "Oscilloscope_AutoSweep", QStringLiteral("Sweep"), false);
    // The grid has six columns. The scale's caption spans the first three and leaves columns 3 to
    // 5 for its buttons, and the number fields span all six, so the fields are as wide as the
    // whole row above them.
    gridLayout2->addWidget(Oscilloscope_YScaleT, 0, 0, 1, 3);
    gridLayout2->addWidget(Oscilloscope_AutoSweep, 0, 3);
    gridLayout2->addWidget(Oscilloscope_ResetAllY, 0, 4);
    gridLayout2->addWidget(Oscilloscope_ResetY, 0, 5);
    gridLayout2->addWidget(Oscilloscope_YScale, 1, 0, 1, 6);
    gridLayout2->addWidget(Oscilloscope_YOffsetT, 2, 0, 1, 3);
    gridLayout2->addWidget(Oscilloscope_YOffset, 3, 0, 1, 6);
    controlsLayout->addWidget(yGroup);

    // The display filter below the Y scale: where the window is no taller than a laptop screen
    // leaves it, the column scrolls, and the Y scale's "Sweep" is used far more often.
    filterBox = Group(Oscilloscope_Controls, "filterBox", QStringLiteral("Display Filter"));
    gridLayout_3 = Layout<QGridLayout>(filterBox, "gridLayout_3", 2);
    gridLayout_3->setContentsMargins(2, 2, 2, 2);
    Oscilloscope_DFilter = Drag(filterBox, "Oscilloscope_DFilter");
    gridLayout_3->addWidget(Oscilloscope_DFilter, 0, 0);
    controlsLayout->addWidget(filterBox);

    xBox = Group(Oscilloscope_Controls, "xBox", QStringLiteral("X Setting"));
    gridLayout = Layout<QGridLayout>(xBox, "gridLayout", 2);
    Oscilloscope_XmaxT = Label(xBox, "Oscilloscope_XmaxT", QStringLiteral("Right"));
    Oscilloscope_Xmin = Drag(xBox, "Oscilloscope_Xmin");
    Oscilloscope_Xmax = Drag(xBox, "Oscilloscope_Xmax");
    Oscilloscope_XminT = Label(xBox, "Oscilloscope_XminT", QStringLiteral("Left"));
    Oscilloscope_ResetX = Small(xBox, "Oscilloscope_ResetX", QStringLiteral("R"), true);
    gridLayout->addWidget(Oscilloscope_XminT, 0, 0);
    gridLayout->addWidget(Oscilloscope_ResetX, 0, 1);
    // Grid rows 1 and 3 hold nothing and take no height, so each field follows directly below its
    // caption.
    gridLayout->addWidget(Oscilloscope_Xmin, 2, 0, 1, 2);
    gridLayout->addWidget(Oscilloscope_XmaxT, 4, 0);
    gridLayout->addWidget(Oscilloscope_Xmax, 5, 0, 1, 2);
    controlsLayout->addWidget(xBox);

    // This spacer absorbs the spare height of the column, which keeps the setting groups together
    // at the top and the page group at the bottom.
    controlsLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    pageBox = Group(Oscilloscope_Controls, "pageBox", QStringLiteral("Page"));
    verticalLayout5 = Layout<QVBoxLayout>(pageBox, "verticalLayout5", 0);
    // As with ExpansionBay, this grid has no parent at first, because pageBox already has
    // verticalLayout5 as its layout; addLayout below hands it over.
    pageLayout = new QGridLayout;
    pageLayout->setObjectName(QStringLiteral("pageLayout"));
    pageLayout->setHorizontalSpacing(6);
    pageLayout->setVerticalSpacing(0);
    Oscilloscope_Page = Drag(pageBox, "Oscilloscope_Page");
    Oscilloscope_PageRight = new QToolButton(pageBox);
    Oscilloscope_PageRight->setObjectName(QStringLiteral("Oscilloscope_PageRight"));
    // No icon size is set for the two arrows, so Qt scales the picture down to the style's usual
    // tool button size.
    Oscilloscope_PageRight->setIcon(QIcon(Picture("go-right.png", QStringLiteral(">"), false)));
    Oscilloscope_PageLeft = new QToolButton(pageBox);
    Oscilloscope_PageLeft->setObjectName(QStringLiteral("Oscilloscope_PageLeft"));
    Oscilloscope_PageLeft->setIcon(QIcon(Picture("go-left.png", QStringLiteral("<"), false)));
    Oscilloscope_PageLeft->setLayoutDirection(Qt::LeftToRight);
    Oscilloscope_ResetP = Small(pageBox, "Oscilloscope_ResetP", QStringLiteral("R"), true);
    Oscilloscope_ResetP->setMaximumSize(20, 20);
    // The reset button sits in the row above, over the right arrow; below it the page number
    // stands between the two arrows.
    pageLayout->addWidget(Oscilloscope_ResetP, 0, 2);
    pageLayout->addWidget(Oscilloscope_PageLeft, 1, 0);
    pageLayout->addWidget(Oscilloscope_Page, 1, 1);
    pageLayout->addWidget(Oscilloscope_PageRight, 1, 2);
    verticalLayout5->addLayout(pageLayout);
    controlsLayout->addWidget(pageBox);

    ExpansionBay->addWidget(Oscilloscope_Controls, 0, 1);
    mainLayout->addLayout(ExpansionBay);

    // Each call puts its second widget directly behind its first, so the calls must follow the
    // chain from start to end: trace, Y scale, Y offset, left, right, page. They come last because
    // both widgets of a pair must already exist in the same window.
    QWidget::setTabOrder(Oscilloscope_DispTrace, Oscilloscope_YScale);
    QWidget::setTabOrder(Oscilloscope_YScale, Oscilloscope_YOffset);
    QWidget::setTabOrder(Oscilloscope_YOffset, Oscilloscope_Xmin);
    QWidget::setTabOrder(Oscilloscope_Xmin, Oscilloscope_Xmax);
    QWidget::setTabOrder(Oscilloscope_Xmax, Oscilloscope_Page);
}
