// Builds the Configuration window's widget tree the way the form compiler lays out a
// designed form: widgets top-down with their names, sizes and focus, then the tab order and
// the texts.
#include "settings/ConfigurationForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Used as a maximum width where only the height is to be capped. It equals Qt's own default
// maximum for a widget, so the width stays unlimited.
constexpr int kMax = 16777215;

// Creates a widget of type W, which needs a constructor taking just the parent, and names it at
// once. Creation order matters: a child joins the end of its window's focus chain when it gets its
// parent, so swapping two calls can change where Tab goes. With a null parent nothing owns the
// widget until it is handed to a container.
template <class W>
W* Make(QWidget* parent, const char* name)
{
    W* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Replaces the whole size policy, so stretch factors fall back to zero. Height-for-width would be
// lost as well, since a new QSizePolicy starts with it off; it is therefore read from the widget's
// present policy first.
void Policy(QWidget* w, QSizePolicy::Policy h, QSizePolicy::Policy v)
{
    QSizePolicy p(h, v);
    p.setHeightForWidth(w->sizePolicy().hasHeightForWidth());
    w->setSizePolicy(p);
}

// Builds a tool button of at most 40 by 40 pixels. With minSide 40 the least and greatest size
// meet and the button is fixed; with 0 the layout may make it smaller. When focus is true the
// button keeps its default focus policy, otherwise neither Tab nor a click gives it focus.
QToolButton* IconButton(QWidget* parent, const char* name, const char* icon, int minSide, bool focus)
{
    QToolButton* b = Make<QToolButton>(parent, name);
    b->setMinimumSize(minSide, minSide);
    b->setMaximumSize(40, 40);
    if (!focus)
        b->setFocusPolicy(Qt::NoFocus);
    QIcon i;
    // Only the normal, off-state picture is supplied; Qt derives the disabled look from it. The
    // path starts with ":/", so it is looked up in the compiled-in resources and not on disk.
    i.addFile(QString::fromLatin1(icon), QSize(), QIcon::Normal, QIcon::Off);
    b->setIcon(i);
    b->setIconSize(QSize(40, 40));
    return b;
}

// One row of the Input Scaling group. Apart from text and span, the strings are object names for
// the row's widgets and are not shown to the user.
struct ScaleRowDef {
    const char* caption;
    // Source text of the caption. It is kept untranslated and goes through Tr each time
    // retranslateUi runs, so it also serves as the lookup key in the translations.
    const char* text;
    // True lets the caption cover grid columns 1 and 2. False confines it to column 1, which
    // leaves column 2 free for a channel list, as in the ADC and DAC rows.
    bool span;
    const char* column2;
    const char* value;
    // Null means that the row has no source list; setupUi then leaves the source pointer of that
    // row null.
    const char* source;
    const char* scale;
};
// The position in this table is the row number everywhere: in the grid, in scaleRows, in the range
// tested by UserRow, in the rows given to the ADC and DAC lists, and in the indices of the tab
// order. Inserting or moving an entry means adjusting all of these. For example, a new entry at
// the top would turn "ADC Scale" from row 1 into row 2, while its channel list would still be
// placed in row 1.
const ScaleRowDef kScaleRowDefs[ConfigurationForm::kScaleRows] = {
    {"currentGainH", "Current Gain", true, nullptr, "Configuration_IGainValue", "Configuration_IGainAdc", "Configuration_IGainScale"},
    {"adScaleH", "ADC Scale", false, "Configuration_AdcScale", "Configuration_ScaleValue", "Configuration_ScaleAdc", "Configuration_ScaleScale"},
    {"DAScaleH", "DAC Scale", false, "Configuration_DacScale", "Configuration_DacFactor", nullptr, "Configuration_DacTable"},
    {"user1H", "User 1", true, nullptr, "Configuration_User1Value", "Configuration_User1Adc", "Configuration_User1Scale"},
    {"user2H", "User 2", true, nullptr, "Configuration_User2Value", "Configuration_User2Adc", "Configuration_User2Scale"},
    {"user3H", "User 3", false, nullptr, "Configuration_User3Value", "Configuration_User3Adc", "Configuration_User3Scale"},
    {"user4H", "User 4", false, nullptr, "Configuration_User4Value", "Configuration_User4Adc", "Configuration_User4Scale"},
    {"user5H", "User 5", false, nullptr, "Configuration_User5Value", "Configuration_User5Adc", "Configuration_User5Scale"},
    {"user6H", "User 6", false, nullptr, "Configuration_User6Value", "Configuration_User6Adc", "Configuration_User6Scale"},
    {"user7H", "User 7", false, nullptr, "Configuration_User7Value", "Configuration_User7Adc", "Configuration_User7Scale"},
    {"user8H", "User 8", false, nullptr, "Configuration_User8Value", "Configuration_User8Adc", "Configuration_User8Scale"},
    {"user9H", "User 9", false, nullptr, "Configuration_User9Value", "Configuration_User9Adc", "Configuration_User9Scale"},
    {"user10H", "User 10", false, nullptr, "Configuration_User10Value", "Configuration_User10Adc", "Configuration_User10Scale"},
    {"temperatureH", "Temperature", true, nullptr, "Configuration_TemperatureValue", "Configuration_TemperatureAdc", "Configuration_TemperatureScale"},
    {"bandwidthH", "Bandwidth", true, nullptr, "Configuration_BandwidthValue", "Configuration_BandwidthAdc", "Configuration_BandwidthScale"},
    {"plPhaseH", "PL Phase", true, nullptr, "Configuration_PLPhaseValue", "Configuration_PLPhaseAdc", "Configuration_PLPhaseScale"},
    {"cslowH", "CSlow", true, nullptr, "Configuration_CSlowValue", "Configuration_CSlowAdc", "Configuration_CSlowScale"},
    {"rseriesH", "RSeries", true, nullptr, "Configuration_RseriesValue", "Configuration_RseriesAdc", "Configuration_RseriesScale"},
    {"rsValueH", "RS Value", true, nullptr, "Configuration_RsValueValue", "Configuration_RsValueAdc", "Configuration_RsValueScale"},
    {"leakCompH", "Leak Comp", true, nullptr, "Configuration_LeakCompValue", "Configuration_LeakCompAdc", "Configuration_LeakCompScale"},
    {"cellPotH", "Cell Potential", true, nullptr, "Configuration_CellPotValue", "Configuration_CellPotAdc", "Configuration_CellPotScale"},
    {"pipPressureH", "Pip. Pressure", true, nullptr, "Configuration_PipPressValue", "Configuration_PipPressAdc", "Configuration_PipPressScale"},
};

// Matches "User 3" to "User 10" and not the first two user rows: row 4 (User 2) gives false, row 5
// (User 3) and row 12 (User 10) give true, row 13 (Temperature) gives false. Rows that match skip
// most of the size and focus settings in setupUi.
bool UserRow(int r) { return r >= 5 && r <= 12; }

// Looks a text up in the translation context "Configuration", which has to be the context used in
// the translation files. Without a matching entry Qt returns the source text itself, so the window
// still reads in the source language.
QString Tr(const char* text) { return QCoreApplication::translate("Configuration", text, nullptr); }

// Default for colorEditFactory: a blank widget that holds the place of the colour editor until
// another factory is assigned.
QWidget* PlainColorEdit(QWidget* parent) { return new QWidget(parent); }

} // namespace

// The icons live in this static library: their resource is registered before first use.
static void InitIconResources() { Q_INIT_RESOURCE(ConfigurationIcons); }

// Returns a reference to the one stored factory, so a caller replaces it by assigning to the
// result. The static is set up on the first call, so it can be reached even while other statics
// are still being initialised. setupUi reads it once per form, so an assignment has to come before
// setupUi; forms already built keep the widget they got.
ConfigurationForm::ColorEditFactory& ConfigurationForm::colorEditFactory()
{
    static ColorEditFactory factory = &PlainColorEdit;
    return factory;
}

// Fills an existing, non-null window and stores the widgets in the form's members. Each page is
// built without a parent and then handed to the tab widget, so in the end everything belongs to
// the window and is destroyed with it; the member pointers are not to be used after that. Run it
// once per window, because a widget accepts only one top-level layout.
void ConfigurationForm::setupUi(QWidget* window)
{
    // Comes before the IconButton calls, whose ":/" paths can be found only after the resource is
    // registered.
    InitIconResources();
    // A name the caller has already given is kept, so style sheets or lookups that rely on it go
    // on working.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("Configuration"));
    window->resize(702, 799);
    Policy(window, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Applies until the layout is activated. With the SetMinimumSize constraint set below, the
    // layout then writes its own total minimum size over this one.
    window->setMinimumSize(664, 378);

    // Passing the window installs this as its top-level layout: row 0 takes the buttons, row 1 the
    // tabs.
    gridLayout4 = new QGridLayout(window);
    gridLayout4->setObjectName(QStringLiteral("gridLayout4"));
    gridLayout4->setHorizontalSpacing(6);
    gridLayout4->setVerticalSpacing(12);
    gridLayout4->setContentsMargins(6, 6, 6, 6);
    // The window's own least size would otherwise stand in for what its pages need, and a
    // page could be narrower than its values and sources.
    gridLayout4->setSizeConstraint(QLayout::SetMinimumSize);

    // ---- top row ----
    topPaneGrid = new QGridLayout();
    // This layout has no parent until it is added to gridLayout4, so its buttons get the window as
    // parent explicitly.
    topPaneGrid->setObjectName(QStringLiteral("topPaneGrid"));
    topPaneGrid->setSpacing(2);
    Configuration_Save = IconButton(window, "Configuration_Save", ":/toolbutton_save.png", 40, false);
    topPaneGrid->addWidget(Configuration_Save, 0, 0);
    Configuration_SaveAs = IconButton(window, "Configuration_SaveAs", ":/toolbutton_saveAs.png", 0, false);
    topPaneGrid->addWidget(Configuration_SaveAs, 0, 1);
    // A fixed gap of 20 pixels between the save buttons and the two that follow. Columns 2, 4 and
    // 5 stay empty and take no room of their own.
    topPaneGrid->addItem(new QSpacerItem(20, 10, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 3);
    Configuration_SetDef = IconButton(window, "Configuration_SetDef", ":/toolbutton_defconfig.png", 0, false);
    topPaneGrid->addWidget(Configuration_SetDef, 0, 6);
    // Passes true for focus, which makes this the one button of the top row that can be reached
    // with Tab.
    Configuration_KeyEdit = IconButton(window, "Configuration_KeyEdit", ":/toolbutton_keys.png", 40, true);
    topPaneGrid->addWidget(Configuration_KeyEdit, 0, 7);
    // Takes up the spare width, so the buttons stay together at the left when the window is
    // widened.
    topPaneGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 8);
    gridLayout4->addLayout(topPaneGrid, 0, 0);

    tabWidget = Make<QTabWidget>(window, "tabWidget");
    tabWidget->setAutoFillBackground(true);

    // Creates a label without text. The text is set in retranslateUi, so a new caption needs a
    // line there too or it stays blank; the captions of the scale rows get theirs from
    // kScaleRowDefs.
    auto caption = [](QWidget* parent, const char* name, bool noFocus = true) {
        QLabel* l = Make<QLabel>(parent, name);
        if (noFocus)
            l->setFocusPolicy(Qt::NoFocus);
        return l;
    };
    // A number box that keeps its hinted height when the page grows and takes focus by Tab as well
    // as by click.
    auto number = [](QWidget* parent, const char* name) {
        DragBox* b = Make<DragBox>(parent, name);
        Policy(b, QSizePolicy::Preferred, QSizePolicy::Fixed);
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    };
    // A minWidth of 0 sets no least width and leaves it to the list's own size hint. With noFocus
    // the list is still operated by mouse but is left out when tabbing.
    auto list = [](QWidget* parent, const char* name, int minWidth, bool noFocus) {
        ListBox* b = Make<ListBox>(parent, name);
        if (minWidth > 0)
            b->setMinimumWidth(minWidth);
        Policy(b, QSizePolicy::Preferred, QSizePolicy::Fixed);
        if (noFocus)
            b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto check = [](QWidget* parent, const char* name, bool noFocus) {
        QCheckBox* c = Make<QCheckBox>(parent, name);
        if (noFocus)
            c->setFocusPolicy(Qt::NoFocus);
        return c;
    };
    // Builds on check and adds a least height of 24, so that check boxes line up with the fields
    // beside them. It captures check by reference, so it can be used only while setupUi is
    // running.
    auto fileCheck = [&](QWidget* parent, const char* name, bool noFocus) {
        QCheckBox* c = check(parent, name, noFocus);
        c->setMinimumHeight(24);
        Policy(c, QSizePolicy::Preferred, QSizePolicy::Fixed);
        return c;
    };

    // ---- General ----
    ConfigurationPaneGeneral = Make<QWidget>(nullptr, "ConfigurationPaneGeneral");
    ConfigurationPaneGeneral->setAutoFillBackground(true);
    verticalLayout = new QVBoxLayout(ConfigurationPaneGeneral);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(6, 6, 6, 6);
    // Has no parent until verticalLayout takes it in further down. The widgets are therefore
    // created as children of the page itself, not left to the layout to adopt.
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    QWidget* g = ConfigurationPaneGeneral;
    Configuration_ShownTracesH = caption(g, "Configuration_ShownTracesH");
    gridLayout->addWidget(Configuration_ShownTracesH, 0, 0);
    Configuration_ShownTraces = number(g, "Configuration_ShownTraces");
    gridLayout->addWidget(Configuration_ShownTraces, 0, 1);
    Configuration_ShownValuesH = caption(g, "Configuration_ShownValuesH");
    gridLayout->addWidget(Configuration_ShownValuesH, 1, 0);
    Configuration_ShownValues = number(g, "Configuration_ShownValues");
    gridLayout->addWidget(Configuration_ShownValues, 1, 1);
    Configuration_MaxPointsH = caption(g, "Configuration_MaxPointsH");
    gridLayout->addWidget(Configuration_MaxPointsH, 2, 0);
    Configuration_MaxPoints = number(g, "Configuration_MaxPoints");
    gridLayout->addWidget(Configuration_MaxPoints, 2, 1);
    Configuration_MaxTracesH = caption(g, "Configuration_MaxTracesH");
    gridLayout->addWidget(Configuration_MaxTracesH, 3, 0);
    // Two number boxes share the single cell at row 3, column 1, because one caption, "Max.
    // Stimulus Traces x Points", describes both.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    Configuration_MaxTraces = number(g, "Configuration_MaxTraces");
    horizontalLayout->addWidget(Configuration_MaxTraces);
    Configuration_MaxStim = number(g, "Configuration_MaxStim");
    horizontalLayout->addWidget(Configuration_MaxStim);
    gridLayout->addLayout(horizontalLayout, 3, 1);
    MaxFFTSamplesH = caption(g, "MaxFFTSamplesH", false);
    gridLayout->addWidget(MaxFFTSamplesH, 4, 0);
    // Made directly and not through the list helper, so it keeps the size and focus policies
    // ListBox comes with.
    Configuration_MaxFFT = Make<ListBox>(g, "Configuration_MaxFFT");
    gridLayout->addWidget(Configuration_MaxFFT, 4, 1);
    Configuration_UsernameH = caption(g, "Configuration_UsernameH");
    gridLayout->addWidget(Configuration_UsernameH, 5, 0);
    Configuration_Username = Make<QLineEdit>(g, "Configuration_Username");
    Policy(Configuration_Username, QSizePolicy::Preferred, QSizePolicy::Fixed);
    Configuration_Username->setFocusPolicy(Qt::StrongFocus);
    // Applies to text set from code as well as to typing: anything beyond 80 characters is cut
    // off.
    Configuration_Username->setMaxLength(80);
    gridLayout->addWidget(Configuration_Username, 5, 1, 1, 3);
    // Placed in row 4 but created after the user name of row 5. As the focus chain follows
    // creation, the user name comes before this box when tabbing.
    Configuration_SpectrLogCompr = check(g, "Configuration_SpectrLogCompr", false);
    gridLayout->addWidget(Configuration_SpectrLogCompr, 4, 2);
    BatchCommH = caption(g, "BatchCommH");
    gridLayout->addWidget(BatchCommH, 6, 0);
    Configuration_BatchComm = list(g, "Configuration_BatchComm", 0, true);
    gridLayout->addWidget(Configuration_BatchComm, 6, 1);
    // Holds the logging box and two lists in one cell, so their widths don't force extra columns
    // on the rows above.
    horizontalLayout2 = new QHBoxLayout();
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout2"));
    Configuration_BatchLogging = check(g, "Configuration_BatchLogging", true);
    horizontalLayout2->addWidget(Configuration_BatchLogging);
    Configuration_BatchAddresses = list(g, "Configuration_BatchAddresses", 0, true);
    horizontalLayout2->addWidget(Configuration_BatchAddresses);
    Configuration_BatchTarget = list(g, "Configuration_BatchTarget", 0, true);
    horizontalLayout2->addWidget(Configuration_BatchTarget);
    gridLayout->addLayout(horizontalLayout2, 6, 2);
    // Lets column 3 absorb spare width. The user name field spans columns 1 to 3 and so grows with
    // it, while the number boxes in column 1 stay narrow.
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 6, 3);
    verticalLayout->addLayout(gridLayout);
    // Absorbs spare height below the grid; without it the rows would be spread over the whole
    // page.
    verticalLayout->addItem(new QSpacerItem(20, 266, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The tab widget becomes the page's parent and owner here. The tab label is left empty, as
    // retranslateUi finds the tab by its page and fills it in.
    tabWidget->addTab(ConfigurationPaneGeneral, QString());

    // ---- Extensions ----
    ConfigurationPaneExtensions = Make<QWidget>(nullptr, "ConfigurationPaneExtensions");
    ConfigurationPaneExtensions->setAutoFillBackground(true);
    extensionsLayout = new QGridLayout(ConfigurationPaneExtensions);
    extensionsLayout->setObjectName(QStringLiteral("extensionsLayout"));
    extensionsLayout->setHorizontalSpacing(6);
    extensionsLayout->setContentsMargins(6, 6, 6, 6);
    extensionBox = Make<QGroupBox>(ConfigurationPaneExtensions, "extensionBox");
    gridLayout2 = new QGridLayout(extensionBox);
    gridLayout2->setObjectName(QStringLiteral("gridLayout2"));
    gridLayout2->setSpacing(6);
    gridLayout2->setContentsMargins(6, 6, 6, 6);
    LockInH = caption(extensionBox, "LockInH");
    gridLayout2->addWidget(LockInH, 0, 0);
    Configuration_LockIn = list(extensionBox, "Configuration_LockIn", 100, true);
    gridLayout2->addWidget(Configuration_LockIn, 0, 1);
    ChirpH = caption(extensionBox, "ChirpH");
    gridLayout2->addWidget(ChirpH, 1, 0);
    Configuration_Chirp = list(extensionBox, "Configuration_Chirp", 100, true);
    gridLayout2->addWidget(Configuration_Chirp, 1, 1);
    PhotoH = caption(extensionBox, "PhotoH");
    gridLayout2->addWidget(PhotoH, 2, 0);
    Configuration_Photo = list(extensionBox, "Configuration_Photo", 100, true);
    gridLayout2->addWidget(Configuration_Photo, 2, 1);
    PerfusionH = caption(extensionBox, "PerfusionH", false);
    gridLayout2->addWidget(PerfusionH, 3, 0);
    // Passes false for noFocus, so of the four extension lists this one keeps the focus policy
    // ListBox starts with.
    Configuration_Perfusion = list(extensionBox, "Configuration_Perfusion", 100, false);
    gridLayout2->addWidget(Configuration_Perfusion, 3, 1);
    extensionsLayout->addWidget(extensionBox, 0, 0);
    // This spacer and the next take the spare width and height, which keeps the group box at its
    // natural size in the top left corner.
    extensionsLayout->addItem(new QSpacerItem(463, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    extensionsLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    tabWidget->addTab(ConfigurationPaneExtensions, QString());

    // ---- Hardware ----
    ConfigurationPaneHardware = Make<QWidget>(nullptr, "ConfigurationPaneHardware");
    ConfigurationPaneHardware->setAutoFillBackground(true);
    // Mind the near-identical member names. horizontalLayout_2 is the Hardware page's main row,
    // while horizontalLayout2 is the batch row on the General page. Likewise verticalLayout_2 is
    // the left column of this page and verticalLayout2 lies inside AmplBox. Mixing them up
    // compiles without complaint and puts widgets on the wrong page or in the wrong box.
    horizontalLayout_2 = new QHBoxLayout(ConfigurationPaneHardware);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    AmplBox = Make<QGroupBox>(ConfigurationPaneHardware, "AmplBox");
    verticalLayout2 = new QVBoxLayout(AmplBox);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout2"));
    verticalLayout2->setSpacing(6);
    verticalLayout2->setContentsMargins(6, 6, 6, 6);
    Configuration_Amplifier = list(AmplBox, "Configuration_Amplifier", 0, true);
    verticalLayout2->addWidget(Configuration_Amplifier);
    Configuration_ADBoard = list(AmplBox, "Configuration_ADBoard", 0, true);
    verticalLayout2->addWidget(Configuration_ADBoard);
    Configuration_DemoMode = check(AmplBox, "Configuration_DemoMode", false);
    verticalLayout2->addWidget(Configuration_DemoMode);
    verticalLayout_2->addWidget(AmplBox);

    assignBox = Make<QGroupBox>(ConfigurationPaneHardware, "assignBox");
    assignBox->setMinimumHeight(200);
    gridLayout11 = new QGridLayout(assignBox);
    gridLayout11->setObjectName(QStringLiteral("gridLayout11"));
    gridLayout11->setSpacing(6);
    gridLayout11->setContentsMargins(6, 6, 6, 6);
    // Like number, but leaves the size policy as DragBox sets it. The Files page further down uses
    // it too, so a change here affects both pages.
    auto scale = [](QWidget* parent, const char* name) {
        DragBox* b = Make<DragBox>(parent, name);
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    };
    // Created in the form's order, which the focus chain follows.
    Configuration_CCScaleH = caption(assignBox, "Configuration_CCScaleH");
    Configuration_CCScale = scale(assignBox, "Configuration_CCScale");
    Configuration_VoltInScaleH = caption(assignBox, "Configuration_VoltInScaleH");
    Configuration_VoltInScale = scale(assignBox, "Configuration_VoltInScale");
    Configuration_VCScaleH = caption(assignBox, "Configuration_VCScaleH");
    Configuration_VCScale = scale(assignBox, "Configuration_VCScale");
    // Grid rows differ from the order of creation. The VC scale is shown first but was created
    // last, so the focus chain runs from CC (row 1) to Voltage In (row 2) and then to VC (row 0).
    gridLayout11->addWidget(Configuration_VCScaleH, 0, 0);
    gridLayout11->addWidget(Configuration_VCScale, 0, 1);
    gridLayout11->addWidget(Configuration_CCScaleH, 1, 0);
    gridLayout11->addWidget(Configuration_CCScale, 1, 1);
    gridLayout11->addWidget(Configuration_VoltInScaleH, 2, 0);
    gridLayout11->addWidget(Configuration_VoltInScale, 2, 1);
    Configuration_VmembOutH = caption(assignBox, "Configuration_VmembOutH");
    gridLayout11->addWidget(Configuration_VmembOutH, 3, 0);
    Configuration_VmembOut = list(assignBox, "Configuration_VmembOut", 100, true);
    gridLayout11->addWidget(Configuration_VmembOut, 3, 1);
    Configuration_TestTrigH = caption(assignBox, "Configuration_TestTrigH");
    gridLayout11->addWidget(Configuration_TestTrigH, 4, 0);
    Configuration_TestTrig = list(assignBox, "Configuration_TestTrig", 100, true);
    gridLayout11->addWidget(Configuration_TestTrig, 4, 1);
    Configuration_CurrentInH = caption(assignBox, "Configuration_CurrentInH");
    gridLayout11->addWidget(Configuration_CurrentInH, 5, 0);
    Configuration_CurrentIn = list(assignBox, "Configuration_CurrentIn", 100, true);
    gridLayout11->addWidget(Configuration_CurrentIn, 5, 1);
    Configuration_VoltageInH = caption(assignBox, "Configuration_VoltageInH");
    gridLayout11->addWidget(Configuration_VoltageInH, 6, 0);
    Configuration_VoltageIn = list(assignBox, "Configuration_VoltageIn", 100, true);
    gridLayout11->addWidget(Configuration_VoltageIn, 6, 1);
    verticalLayout_2->addWidget(assignBox);
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_2->addLayout(verticalLayout_2);

    // No fixed least height: the rows' own heights add up to more, and a smaller floor let a
    // short screen press them over each other instead of scrolling the window.
    showParametersGroup = Make<QGroupBox>(ConfigurationPaneHardware, "showParametersGroup");
    // Columns from left to right: 0 unused, 1 caption, 2 channel list or the wide part of a
    // caption, 3 value, 4 source, 5 scale button. Row numbers are the indices of kScaleRowDefs.
    gridLayout5 = new QGridLayout(showParametersGroup);
    gridLayout5->setObjectName(QStringLiteral("gridLayout5"));
    gridLayout5->setSpacing(6);
    QWidget* s = showParametersGroup;
    // The channel lists keep the width of their entries ("AD-10"): a least width set here would
    // stand in for it.
    Configuration_AdcScale = Make<ListBox>(s, "Configuration_AdcScale");
    Configuration_AdcScale->setMinimumHeight(24);
    // Makes the width hint follow the entries whenever they change, not only at first show.
    // Together with the Minimum policy below, which forbids shrinking under the hint, the longest
    // entry always fits.
    Configuration_AdcScale->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Policy(Configuration_AdcScale, QSizePolicy::Minimum, QSizePolicy::Fixed);
    Configuration_DacScale = Make<ListBox>(s, "Configuration_DacScale");
    Configuration_DacScale->setMinimumHeight(24);
    // Caps only the height. With the least height of 24 the list is exactly 24 pixels high,
    // whatever its width.
    Configuration_DacScale->setMaximumSize(kMax, 24);
    Configuration_DacScale->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Policy(Configuration_DacScale, QSizePolicy::Minimum, QSizePolicy::Fixed);
    Configuration_DacScale->setFocusPolicy(Qt::NoFocus);
    // The group is filled column by column in separate passes, not row by row. Since the focus
    // chain follows creation, it goes down a whole column first: after the value of User 3 comes
    // the value of User 4, not the source list of User 3. Merging the loops would change that.
    for (int r = 0; r < kScaleRows; ++r) {
        const ScaleRowDef& d = kScaleRowDefs[r];
        ScaleRow& row = scaleRows[r];
        row.caption = caption(s, d.caption, false);
        // Row 0 has span true, so its caption covers columns 1 and 2. Row 1 has it false and takes
        // column 1 only, which leaves the next cell to Configuration_AdcScale.
        gridLayout5->addWidget(row.caption, r, 1, 1, d.span ? 2 : 1);
    }
    // The rows are written out here: 1 is the "ADC Scale" entry of the table and 2 the "DAC Scale"
    // entry. They have to move along if the table changes.
    gridLayout5->addWidget(Configuration_AdcScale, 1, 2);
    gridLayout5->addWidget(Configuration_DacScale, 2, 2);
    for (int r = 0; r < kScaleRows; ++r) {
        DragBox* v = Make<DragBox>(s, kScaleRowDefs[r].value);
        // Rows 5 to 12 keep the size and focus settings DragBox has by itself. For the others the
        // least width is the larger of 60 and the sample text plus 16: a text 70 pixels wide gives
        // 86, one of 30 gives 60. It is measured once with the font at build time, so a later font
        // change doesn't alter it.
        if (!UserRow(r)) {
            // Wide enough for a value with the longest unit a row shows; the range's own texts,
            // which size a number box, have no unit.
            v->setMinimumSize(std::max(60, v->fontMetrics().horizontalAdvance(QStringLiteral("-0.000 V/pA")) + 16), 24);
            v->setMaximumSize(kMax, 24);
            Policy(v, QSizePolicy::Preferred, QSizePolicy::Fixed);
            v->setFocusPolicy(Qt::StrongFocus);
        }
        // Kept by row number, because the tab order at the end of setupUi picks the value boxes by
        // these indices.
        scaleRows[r].value = v;
        gridLayout5->addWidget(v, r, 3);
    }
    for (int r = 0; r < kScaleRows; ++r) {
        // Cleared before the test below, so a row without a source list holds a defined null. That
        // is the case for row 2, DAC Scale; code that walks over scaleRows has to check source
        // before using it.
        scaleRows[r].source = nullptr;
        if (!kScaleRowDefs[r].source)
            continue;
        ListBox* l = Make<ListBox>(s, kScaleRowDefs[r].source);
        // Never narrower than its longest source ("KORV 5 USB"), also when the amplifier's
        // name comes after the window was first shown: a least width set here would stand
        // in for the one the entries need.
        l->setMinimumHeight(24);
        l->setMaximumSize(kMax, 24);
        l->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The Minimum policy makes the hinted width the lower bound, so the layout can widen the
        // list but not squeeze its entries.
        Policy(l, QSizePolicy::Minimum, QSizePolicy::Preferred);
        // Only the sources of User 3 to User 10 can keep keyboard focus; the other source lists
        // are set to take none.
        if (!UserRow(r))
            l->setFocusPolicy(Qt::NoFocus);
        scaleRows[r].source = l;
        gridLayout5->addWidget(l, r, 4);
    }
    for (int r = 0; r < kScaleRows; ++r) {
        // Unlike the source list, this button exists in each row, the DAC row included, so scale
        // is never null once setupUi has run.
        QToolButton* b = Make<QToolButton>(s, kScaleRowDefs[r].scale);
        b->setMinimumSize(80, 24);
        // The user rows have a least height of 24 but no upper limit; elsewhere the button is held
        // at exactly 24 and takes no focus.
        if (!UserRow(r)) {
            b->setMaximumSize(kMax, 24);
            b->setFocusPolicy(Qt::NoFocus);
        }
        scaleRows[r].scale = b;
        gridLayout5->addWidget(b, r, 5);
    }
    // Row 22 is the first one below the table, whose last entry has index 21. The spacer takes the
    // spare height there and keeps the rows together; if entries are added it has to move down, or
    // it would share a row with one of them.
    gridLayout5->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 22, 3);
    horizontalLayout_2->addWidget(showParametersGroup);
    // Leaves spare width at the right edge of the page, outside both columns.
    horizontalLayout_2->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    tabWidget->addTab(ConfigurationPaneHardware, QString());

    // ---- Files ----
    ConfigurationPaneFiles = Make<QWidget>(nullptr, "ConfigurationPaneFiles");
    ConfigurationPaneFiles->setAutoFillBackground(true);
    gridLayout3 = new QGridLayout(ConfigurationPaneFiles);
    gridLayout3->setObjectName(QStringLiteral("gridLayout3"));
    gridLayout3->setSpacing(6);
    gridLayout3->setContentsMargins(6, 6, 6, 6);
    QWidget* f = ConfigurationPaneFiles;
    // A button wide enough to show a path. The height is pinned to 24 by equal least and greatest
    // values, which outweigh the Preferred vertical policy. retranslateUi sets its text to empty,
    // so the path has to be filled in after that.
    auto pathButton = [](QWidget* parent, const char* name) {
        QToolButton* b = Make<QToolButton>(parent, name);
        b->setMinimumSize(200, 24);
        b->setMaximumSize(kMax, 24);
        Policy(b, QSizePolicy::Preferred, QSizePolicy::Preferred);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    Configuration_DataPathH = caption(f, "Configuration_DataPathH");
    gridLayout3->addWidget(Configuration_DataPathH, 0, 0);
    Configuration_DataPath = pathButton(f, "Configuration_DataPath");
    // Spans columns 1 to 4, so that the button reaches across the captions and fields of the rows
    // below. Column 5 holds the expanding spacer and stays outside.
    gridLayout3->addWidget(Configuration_DataPath, 0, 1, 1, 4);
    Configuration_EquationsFileH = caption(f, "Configuration_EquationsFileH");
    gridLayout3->addWidget(Configuration_EquationsFileH, 2, 0);
    Configuration_EquationsFile = pathButton(f, "Configuration_EquationsFile");
    gridLayout3->addWidget(Configuration_EquationsFile, 2, 1, 1, 4);
    gridLayout3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 5);
    Configuration_SaveSet = fileCheck(f, "Configuration_SaveSet", true);
    gridLayout3->addWidget(Configuration_SaveSet, 3, 0);
    Configuration_AutoName = fileCheck(f, "Configuration_AutoName", true);
    gridLayout3->addWidget(Configuration_AutoName, 3, 2);
    Configuration_AskData = fileCheck(f, "Configuration_AskData", true);
    gridLayout3->addWidget(Configuration_AskData, 4, 0);
    StartProtocolH = caption(f, "StartProtocolH");
    gridLayout3->addWidget(StartProtocolH, 4, 2);
    Configuration_SaveStop = fileCheck(f, "Configuration_SaveStop", true);
    gridLayout3->addWidget(Configuration_SaveStop, 5, 0);
    Configuration_ExpNumberH = caption(f, "Configuration_ExpNumberH");
    gridLayout3->addWidget(Configuration_ExpNumberH, 5, 2);
    // Uses the helper defined for the Hardware page, so no size policy is set here either.
    Configuration_ExpNumber = scale(f, "Configuration_ExpNumber");
    gridLayout3->addWidget(Configuration_ExpNumber, 5, 3);
    Configuration_Verify = fileCheck(f, "Configuration_Verify", true);
    gridLayout3->addWidget(Configuration_Verify, 6, 0);
    Configuration_MaxFileH = caption(f, "Configuration_MaxFileH");
    gridLayout3->addWidget(Configuration_MaxFileH, 6, 2);
    Configuration_MaxFile = scale(f, "Configuration_MaxFile");
    gridLayout3->addWidget(Configuration_MaxFile, 6, 3);
    // Created after the two number boxes although it sits above them in row 3. In the focus chain
    // the experiment number and the file size therefore come first, then this field and the
    // startup protocol.
    Configuration_NameDescr = Make<QLineEdit>(f, "Configuration_NameDescr");
    Configuration_NameDescr->setMinimumWidth(200);
    Policy(Configuration_NameDescr, QSizePolicy::Preferred, QSizePolicy::Preferred);
    Configuration_NameDescr->setFocusPolicy(Qt::StrongFocus);
    gridLayout3->addWidget(Configuration_NameDescr, 3, 3, 1, 2);
    Configuration_StartProtocol = Make<QLineEdit>(f, "Configuration_StartProtocol");
    Policy(Configuration_StartProtocol, QSizePolicy::Preferred, QSizePolicy::Preferred);
    Configuration_StartProtocol->setFocusPolicy(Qt::StrongFocus);
    gridLayout3->addWidget(Configuration_StartProtocol, 4, 3, 1, 2);
    // Rows 7 to 11 are empty and take no height, so this spacer directly follows the last used row
    // in effect and pushes the content to the top.
    gridLayout3->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 12, 1);
    tabWidget->addTab(ConfigurationPaneFiles, QString());

    // ---- Trace Colors ----
    Configuration_PaneColorEdit = Make<QWidget>(nullptr, "Configuration_PaneColorEdit");
    Configuration_PaneColorEdit->setAutoFillBackground(true);
    colorEditLayout = new QGridLayout(Configuration_PaneColorEdit);
    colorEditLayout->setObjectName(QStringLiteral("colorEditLayout"));
    colorEditLayout->setSpacing(6);
    colorEditLayout->setContentsMargins(6, 6, 6, 6);
    // The factory gets the page as parent and has to return a widget, as the result is used
    // straight away without a null check. Name, size policy and least size are set afterwards and
    // so override what the factory chose.
    Configuration_ColorEdit = colorEditFactory()(Configuration_PaneColorEdit);
    Configuration_ColorEdit->setObjectName(QStringLiteral("Configuration_ColorEdit"));
    Policy(Configuration_ColorEdit, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With the Fixed policy the widget gets its own size hint, but no less than this. The blank
    // default widget has no hint, so it ends up as an empty area of 570 by 352.
    Configuration_ColorEdit->setMinimumSize(570, 352);
    colorEditLayout->addWidget(Configuration_ColorEdit, 0, 0);
    colorEditLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    colorEditLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    tabWidget->addTab(Configuration_PaneColorEdit, QString());

    // ---- Miscellaneous ----
    ConfigurationPaneMisc = Make<QWidget>(nullptr, "ConfigurationPaneMisc");
    ConfigurationPaneMisc->setAutoFillBackground(true);
    miscLayout = new QGridLayout(ConfigurationPaneMisc);
    miscLayout->setObjectName(QStringLiteral("miscLayout"));
    miscLayout->setSpacing(6);
    miscLayout->setContentsMargins(6, 6, 6, 6);
    analysisGroup = Make<QGroupBox>(ConfigurationPaneMisc, "analysisGroup");
    AnaGroupLayout = new QGridLayout(analysisGroup);
    AnaGroupLayout->setObjectName(QStringLiteral("AnaGroupLayout"));
    QWidget* m = analysisGroup;
    // Differs from number in its Preferred vertical policy, which lets the box grow in height with
    // its row. A least size of 0 by 0 means that none is set, so the layout goes by the size hint.
    auto anaNumber = [](QWidget* parent, const char* name) {
        DragBox* b = Make<DragBox>(parent, name);
        b->setMinimumSize(0, 0);
        Policy(b, QSizePolicy::Preferred, QSizePolicy::Preferred);
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    };
    // Creation again sets the focus chain apart from the grid: the compress box is made first but
    // shown in the last row, and the results number precedes the sweeps number though it stands
    // below it.
    Configuration_CompressVectors = fileCheck(m, "Configuration_CompressVectors", false);
    ConfAnalysisResultsH = caption(m, "ConfAnalysisResultsH", false);
    Configuration_AnalysisResults = anaNumber(m, "Configuration_AnalysisResults");
    ConfAnalysisSwpsH = caption(m, "ConfAnalysisSwpsH");
    Configuration_AnalysisSwps = anaNumber(m, "Configuration_AnalysisSwps");
    Configuration_AnalysisExtendH = caption(m, "Configuration_AnalysisExtendH");
    Configuration_AnalysisExtend = list(m, "Configuration_AnalysisExtend", 0, true);
    Configuration_AnalysisMaxSwpH = caption(m, "Configuration_AnalysisMaxSwpH");
    Configuration_AnalysisMaxSwp = anaNumber(m, "Configuration_AnalysisMaxSwp");
    AnaGroupLayout->addWidget(ConfAnalysisSwpsH, 0, 0);
    AnaGroupLayout->addWidget(Configuration_AnalysisSwps, 0, 1);
    AnaGroupLayout->addWidget(ConfAnalysisResultsH, 1, 0);
    AnaGroupLayout->addWidget(Configuration_AnalysisResults, 1, 1);
    AnaGroupLayout->addWidget(Configuration_AnalysisExtendH, 2, 0);
    AnaGroupLayout->addWidget(Configuration_AnalysisExtend, 2, 1);
    AnaGroupLayout->addWidget(Configuration_AnalysisMaxSwpH, 3, 0);
    AnaGroupLayout->addWidget(Configuration_AnalysisMaxSwp, 3, 1);
    // Spans both columns, so its long text doesn't widen the caption column.
    AnaGroupLayout->addWidget(Configuration_CompressVectors, 4, 0, 1, 2);
    miscLayout->addWidget(analysisGroup, 0, 0);
    miscLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    miscLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    tabWidget->addTab(ConfigurationPaneMisc, QString());

    gridLayout4->addWidget(tabWidget, 1, 0);

    // ---- tab order ----
    QWidget* chain[] = {tabWidget,
                        Configuration_ShownTraces,
                        Configuration_ShownValues,
                        Configuration_MaxPoints,
                        Configuration_MaxTraces,
                        Configuration_MaxStim,
                        scaleRows[18].value,   // RsValue
                        scaleRows[19].value,   // LeakComp
                        scaleRows[20].value,   // CellPot
                        scaleRows[13].value,   // Temperature
                        scaleRows[1].value,    // ScaleValue
                        scaleRows[0].value,    // IGain
                        scaleRows[15].value,   // PLPhase
                        scaleRows[21].value,   // PipPress
                        scaleRows[17].value,   // Rseries
                        scaleRows[16].value,   // CSlow
                        scaleRows[2].value,    // DacFactor
                        scaleRows[14].value,   // Bandwidth
                        scaleRows[3].value,    // User1
                        scaleRows[4].value};   // User2
    // Each call puts the second widget directly behind the first, so the pairs have to run from
    // front to back; 20 entries give 19 calls. The widgets must already share one window, which
    // holds only after addTab has taken in the pages. The scale rows listed are exactly those for
    // which UserRow is false; the others keep their place from creation. Hidden widgets are
    // skipped, so Tab moves only within the page on show.
    for (size_t i = 1; i < sizeof chain / sizeof chain[0]; ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    // Has to follow the creation of all widgets and the addTab calls, because it uses the members
    // without checks and looks the tabs up by page.
    retranslateUi(window);
    // Shows the General page at first, as it was the first one added.
    tabWidget->setCurrentIndex(0);
}

// Sets all visible texts and can run again after a language change, but not before setupUi. It
// also empties the user name, the two path buttons, the file name text and the startup protocol,
// so a caller who repeats it has to put those values back. Numbers, check states and list entries
// are left as they are.
void ConfigurationForm::retranslateUi(QWidget* window)
{
    window->setWindowTitle(Tr("Configuration"));
    Configuration_Save->setText(QString());
    Configuration_SaveAs->setText(QString());
    // A tool button with an icon shows only the icon in its default style, so this text and the
    // next are set but not drawn unless the style is changed.
    Configuration_SetDef->setText(Tr("Default Settings"));
    Configuration_KeyEdit->setText(Tr("Edit Keys"));
    Configuration_ShownTracesH->setText(Tr("Max. Shown Traces"));
    Configuration_ShownValuesH->setText(Tr("Max. Shown Values"));
    Configuration_MaxPointsH->setText(Tr("Max. Sample Points"));
    Configuration_MaxTracesH->setText(Tr("Max. Stimulus Traces x Points"));
    MaxFFTSamplesH->setText(Tr("Max. FFT Samples"));
    Configuration_SpectrLogCompr->setText(Tr("Log. Compression"));
    Configuration_UsernameH->setText(Tr("User Name"));
    // Shown only while the field is empty, which is the state the next line puts it in.
    Configuration_Username->setPlaceholderText(Tr("User name"));
    Configuration_Username->setText(QString());
    BatchCommH->setText(Tr("Batch Communication"));
    Configuration_BatchLogging->setText(Tr("Logging"));
    extensionBox->setTitle(Tr("Extensions"));
    LockInH->setText(Tr("LockIn"));
    ChirpH->setText(Tr("Spectroscopy"));
    PhotoH->setText(Tr("Photometry"));
    PerfusionH->setText(Tr("Perfusion Device"));
    AmplBox->setTitle(Tr("Hardware Selection"));
    Configuration_DemoMode->setText(Tr("CheckBox"));
    assignBox->setTitle(Tr("AD/DA Assignments"));
    Configuration_VCScaleH->setText(Tr("VC Stimulus Scale"));
    Configuration_CCScaleH->setText(Tr("CC Stimulus Scale"));
    Configuration_VoltInScaleH->setText(Tr("Voltage In Scale"));
    Configuration_VmembOutH->setText(Tr("V-Membrane Out"));
    Configuration_TestTrigH->setText(Tr("Test Trigger Out"));
    Configuration_CurrentInH->setText(Tr("Current In"));
    Configuration_VoltageInH->setText(Tr("Voltage In"));
    showParametersGroup->setTitle(Tr("Input Scaling"));
    // Uses the same row index for table and widgets. The caption is translated from the table's
    // text, while the button reads "scale" in each row, also in the DAC row.
    for (int r = 0; r < kScaleRows; ++r) {
        scaleRows[r].caption->setText(Tr(kScaleRowDefs[r].text));
        scaleRows[r].scale->setText(Tr("scale"));
    }
    Configuration_DataPathH->setText(Tr("Data Path"));
    Configuration_DataPath->setText(QString());
    Configuration_EquationsFileH->setText(Tr("Equations File"));
    Configuration_EquationsFile->setText(QString());
    Configuration_SaveSet->setText(Tr("Save Settings"));
    Configuration_AutoName->setText(Tr("Auto Filename"));
    Configuration_NameDescr->setText(QString());
    Configuration_AskData->setText(Tr("Ask for Data File"));
    StartProtocolH->setText(Tr("Startup Protocol"));
    Configuration_StartProtocol->setText(QString());
    Configuration_SaveStop->setText(Tr("Save after Break"));
    Configuration_ExpNumberH->setText(Tr("Experiment Number"));
    Configuration_Verify->setText(Tr("Verify Quit"));
    Configuration_MaxFileH->setText(Tr("Max. File Size Alert"));
    // The spaces around the word belong to the lookup key, as does the one at the end of "Max.
    // Results " below. Trimming them would make existing translations miss.
    analysisGroup->setTitle(Tr(" Analysis "));
    ConfAnalysisSwpsH->setText(Tr("Max. Sweeps"));
    ConfAnalysisResultsH->setText(Tr("Max. Results "));
    Configuration_AnalysisExtendH->setText(Tr("Mode"));
    Configuration_AnalysisMaxSwpH->setText(Tr("Max. Sweeps Redrawn"));
    Configuration_CompressVectors->setText(Tr("Analysis: Compress Vectors"));
    // Tabs are found through their page and not by a fixed number, so changing the order of the
    // addTab calls cannot attach a label to the wrong page.
    tabWidget->setTabText(tabWidget->indexOf(ConfigurationPaneGeneral), Tr("General"));
    tabWidget->setTabText(tabWidget->indexOf(ConfigurationPaneExtensions), Tr("Extensions"));
    tabWidget->setTabText(tabWidget->indexOf(ConfigurationPaneHardware), Tr("Hardware"));
    tabWidget->setTabText(tabWidget->indexOf(ConfigurationPaneFiles), Tr("Files"));
    tabWidget->setTabText(tabWidget->indexOf(Configuration_PaneColorEdit), Tr("Trace Colors"));
    tabWidget->setTabText(tabWidget->indexOf(ConfigurationPaneMisc), Tr("Miscellaneous"));
}
