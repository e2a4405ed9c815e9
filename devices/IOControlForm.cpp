// The widget tree of the I/O control window: the main panel with its five groups, whose
// controls carry the core dialog's keys, and the settings tab with the show toggles and the
// configuration controls it places.
#include "devices/IOControl.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/ToggleButton.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The key becomes the object name, which is how the box is found later: updateUserParUnit looks up
// "IOControl_User_3" to set its suffix.
DragBox* Drag(QWidget* parent, const QString& key)
{
    auto* box = new DragBox(parent);
    box->setObjectName(key);
    return box;
}

// Without a name the label cannot be found by findChild, so a caption whose text is to change
// later needs one.
QLabel* Label(QWidget* parent, const QString& text, const QString& name = QString())
{
    auto* label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A row of the main panel that the show toggles hide as a whole.
QWidget* Row(QWidget* parent, const QString& name, QHBoxLayout*& layout)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    // Building the layout on the row installs it there. The caller's pointer is overwritten, so
    // one variable can serve several rows in turn.
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    return row;
}

}  // namespace

// Builds the left column first and the settings tab last, because the tab's toggle table copies
// the pointers to the groups and parameter rows, which must exist by then.
void IOControl::buildForm()
{
    auto* mainLayout = new QHBoxLayout(this);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    // Holds the window at its size hint: hiding a row shrinks it and opening the settings tab
    // widens it, with no resize code elsewhere. The user cannot resize it by hand, and
    // keepOnScreen relies on this size being up to date after the layout is activated.
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);

    auto* left = new QVBoxLayout();
    left->setSpacing(0);
    auto* toolBar = new QHBoxLayout();
    // The expanding spacer takes the free width and so pushes the tweak button to the right end.
    toolBar->addItem(new QSpacerItem(20, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_tweak = new QToolButton(this);
    m_tweak->setObjectName(QStringLiteral("IOControl_Tweak"));
    m_tweak->setFixedSize(40, 40);
    m_tweak->setIconSize(QSize(40, 40));
    m_tweak->setCheckable(true);
    QIcon tweak;
    // The Off and On pictures follow the button's checked state, so the icon needs no switching in
    // showSettings.
    tweak.addFile(QStringLiteral(":/toolbutton_tweak.png"), QSize(), QIcon::Normal, QIcon::Off);
    tweak.addFile(QStringLiteral(":/toolbutton_tweak_down.png"), QSize(), QIcon::Normal, QIcon::On);
    m_tweak->setIcon(tweak);
    toolBar->addWidget(m_tweak);
    left->addLayout(toolBar);

    auto* mainFrame = new QFrame(this);
    mainFrame->setObjectName(QStringLiteral("mainFrame"));
    mainFrame->setMinimumWidth(300);
    auto* frameLayout = new QVBoxLayout(mainFrame);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    buildDigital(mainFrame);
    buildChannels(mainFrame);
    buildValues(mainFrame);
    buildParameters(mainFrame);
    // The builders only create the groups; this list puts them in the layout and decides their
    // order from top to bottom. It reads the member pointers, so it has to come after all four
    // calls.
    for (QGroupBox* g : {m_digital, m_da, m_ad, m_values, m_params})
        frameLayout->addWidget(g);
    left->addWidget(mainFrame);
    // When the settings tab is taller than the groups, the stretch takes the difference and the
    // groups keep their height.
    left->addStretch(1);
    mainLayout->addLayout(left);

    buildSettingsTab();
    // Top alignment keeps the tab at its own height instead of stretching it along a long left
    // column.
    mainLayout->addWidget(m_optionsTab, 0, Qt::AlignTop);
}

void IOControl::buildDigital(QWidget* parent)
{
    m_digital = new QGroupBox(QStringLiteral("Digital Lines"), parent);
    m_digital->setObjectName(QStringLiteral("digInOuts"));
    auto* v = new QVBoxLayout(m_digital);
    v->setContentsMargins(6, 6, 6, 6);
    QHBoxLayout* h = nullptr;
    // Wrapping the caption and the bits in one widget lets a single setVisible hide both without
    // leaving a gap.
    m_digInRow = Row(m_digital, QStringLiteral("digInRow"), h);
    QLabel* in = Label(m_digInRow, QStringLiteral("In"));
    in->setToolTip(QStringLiteral("<b>Digital Inputs</b><br>Shows the status of the digital input bits."));
    h->addWidget(in);
    // Kept as a member because initGUI disables it as a whole; the output bits below are left
    // enabled and are known only by their object name.
    m_digIn = new MultiCheck(m_digInRow);
    m_digIn->setObjectName(QStringLiteral("IOControl_DigIN"));
    h->addWidget(m_digIn);
    v->addWidget(m_digInRow);
    m_digOutRow = Row(m_digital, QStringLiteral("digOutRow"), h);
    QLabel* out = Label(m_digOutRow, QStringLiteral("Out"));
    out->setToolTip(QStringLiteral("<b>Digital Outputs</b><br>Set the digital output bits by selecting or "
                                   "deselecting the corresponding checkboxes."));
    h->addWidget(out);
    auto* bits = new MultiCheck(m_digOutRow);
    bits->setObjectName(QStringLiteral("IOControl_DigBitsOUT"));
    h->addWidget(bits);
    v->addWidget(m_digOutRow);
    // These controls lie directly in the group and not in a Row, so no toggle hides them alone;
    // they go only when the whole group does.
    auto* third = new QHBoxLayout();
    auto* clear = new QPushButton(QStringLiteral("Clear"), m_digital);
    clear->setObjectName(QStringLiteral("IOControl_DigClear"));
    clear->setFixedHeight(24);
    third->addWidget(clear);
    third->addWidget(Drag(m_digital, QStringLiteral("IOControl_DigWordOUT")));
    auto* mode = new QCheckBox(QStringLiteral("Single Bit"), m_digital);
    mode->setObjectName(QStringLiteral("IOControl_DigMode"));
    third->addWidget(mode);
    v->addLayout(third);
}

void IOControl::buildChannels(QWidget* parent)
{
    m_da = new QGroupBox(QStringLiteral("DA Channels"), parent);
    m_da->setObjectName(QStringLiteral("DAGroup"));
    auto* da = new QGridLayout(m_da);
    da->setSpacing(2);
    da->setContentsMargins(6, 6, 6, 6);
    // Channels count from 0 and fill the grid four to a line: k = 5 lands in row 1, column 1.
    // Eight boxes make two lines.
    for (int k = 0; k < 8; ++k) {
        DragBox* box = Drag(m_da, QStringLiteral("IOControl_Dac%1").arg(k));
        box->setFixedWidth(70);
        da->addWidget(box, k / 4, k % 4);
    }
    m_ad = new QGroupBox(QStringLiteral("AD Channels"), parent);
    m_ad->setObjectName(QStringLiteral("ADGroup"));
    auto* ad = new QGridLayout(m_ad);
    ad->setSpacing(2);
    ad->setContentsMargins(0, 6, 0, 0);
    // The same numbering gives four lines here: k = 14 lands in row 3, column 2. The labels start
    // empty, and the minimum width keeps the columns from collapsing until text arrives.
    for (int k = 0; k < 16; ++k) {
        QLabel* label = Label(m_ad, QString(), QStringLiteral("IOControl_AD%1").arg(k));
        label->setMinimumWidth(70);
        label->setFrameShape(QFrame::Box);
        label->setFrameShadow(QFrame::Plain);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ad->addWidget(label, k / 4, k % 4);
    }
}

void IOControl::buildValues(QWidget* parent)
{
    m_values = new QGroupBox(QStringLiteral("Values"), parent);
    m_values->setObjectName(QStringLiteral("valuesGroup"));
    auto* grid = new QGridLayout(m_values);
    // Values count from 1, unlike the channels, and each takes two grid rows, the name above its
    // box. For k = 6 the name is at row 2, column 1 and the box at row 3; k = 32 ends at rows 14
    // and 15 in column 3.
    for (int k = 1; k <= 32; ++k) {
        const int row = 2 * ((k - 1) / 4), column = (k - 1) % 4;
        QLabel* name = Label(m_values, QString(), QStringLiteral("IOControl_ValueH%1").arg(k));
        name->setMinimumWidth(50);
        name->setAlignment(Qt::AlignCenter);
        grid->addWidget(name, row, column);
        DragBox* value = Drag(m_values, QStringLiteral("IOControl_Value%1").arg(k));
        value->setMinimumSize(50, 25);
        grid->addWidget(value, row + 1, column);
    }
}

void IOControl::buildParameters(QWidget* parent)
{
    m_params = new QGroupBox(QStringLiteral("Parameters"), parent);
    m_params->setObjectName(QStringLiteral("paramGroup"));
    auto* v = new QVBoxLayout(m_params);
    m_solFrame = new QFrame(m_params);
    m_solFrame->setObjectName(QStringLiteral("solFrame"));
    auto* sols = new QGridLayout(m_solFrame);
    sols->setContentsMargins(0, 0, 0, 0);
    auto* amplifier = new ListBox(m_solFrame);
    amplifier->setObjectName(QStringLiteral("IOControl_SolAmpl"));
    sols->addWidget(amplifier, 0, 0, 1, 2);
    // Both captions are members because updateSolsGui switches them together with their lists.
    m_bathLabel = Label(m_solFrame, QStringLiteral("Bath Solution"));
    sols->addWidget(m_bathLabel, 1, 0);
    auto* ext = new ListBox(m_solFrame);
    ext->setObjectName(QStringLiteral("IOControl_ExtSolList"));
    sols->addWidget(ext, 1, 1);
    m_pipetteLabel = Label(m_solFrame, QStringLiteral("Pipette Solution"));
    sols->addWidget(m_pipetteLabel, 3, 0);
    auto* internal = new ListBox(m_solFrame);
    internal->setObjectName(QStringLiteral("IOControl_IntSolList"));
    sols->addWidget(internal, 3, 1);
    v->addWidget(m_solFrame);

    struct Param {
        QString label;
        QString key;
        QString labelKey;
    };
    // Only the user parameters get a labelKey, since updateUserParName must find their captions to
    // rename them. The others leave it empty and their labels stay unnamed.
    QList<Param> params = {{QStringLiteral("Current Gain"), QStringLiteral("IOControl_CurrentGain"), {}}};
    for (int n = 1; n <= 10; ++n)
        params.append({QStringLiteral("User_%1").arg(n), QStringLiteral("IOControl_User_%1").arg(n),
                       QStringLiteral("IOControl_User_%1H").arg(n)});
    // The first text is both the visible caption and the lookup key of parameterRow. Changing it
    // here means changing it in buildSettingsTab as well, or the toggle there gets a null row and
    // hides nothing.
    const char* const kFixed[][2] = {{"Temperature", "IOControl_Temperature"},
                                     {"Bandwidth", "IOControl_Bandwidth"},
                                     {"PL-Phase", "IOControl_LockInExtPhase"},
                                     {"C-slow", "IOControl_CSlow"},
                                     {"R-series", "IOControl_RSeries"},
                                     {"Rs-value", "IOControl_RsValue"},
                                     {"Leak Comp.", "IOControl_GLeak"},
                                     {"Cell Potential", "IOControl_CellPotential"},
                                     {"Pipette Pressure", "IOControl_PipettePressure"},
                                     {"Pipette Resistance", "IOControl_PipetteResistance"},
                                     {"Seal Resistance", "IOControl_SealResistance"},
                                     {"RMS Noise", "IOControl_RMSNoise"}};
    for (const auto& f : kFixed)
        params.append({QString::fromLatin1(f[0]), QString::fromLatin1(f[1]), {}});
    for (const Param& p : params) {
        QHBoxLayout* h = nullptr;
        // The suffix keeps the row's name apart from its box: "IOControl_CSlowRow" holds
        // "IOControl_CSlow".
        QWidget* row = Row(m_params, p.key + QStringLiteral("Row"), h);
        QLabel* label = Label(row, p.label, p.labelKey);
        label->setMinimumWidth(110);
        h->addWidget(label);
        h->addWidget(Drag(row, p.key));
        v->addWidget(row);
        // The row is filed under its first label. A user parameter renamed later is still found as
        // "User_3", whatever its caption then shows.
        m_paramRows.append({p.label, row});
    }
    v->addStretch(1);
}

// Puts a button and its caption into one line of the page's grid and returns the button
// unconnected; initGUI does the wiring. The page must already have a QGridLayout, as the cast is
// not checked.
ToggleButton* IOControl::addToggle(QWidget* page, int row, const char* name, const QString& label)
{
    auto* grid = static_cast<QGridLayout*>(page->layout());
    auto* button = new ToggleButton(page);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(70, 18);
    grid->addWidget(button, row, 0);
    // The caption is named after the button with an "H" added, so "AmplSolsShow" gets
    // "AmplSolsShowH", the name searched for at the end of the toggle setup.
    QLabel* text = Label(page, label, QString::fromLatin1(name) + QStringLiteral("H"));
    grid->addWidget(text, row, 1);
    return button;
}

void IOControl::buildSettingsTab()
{
    m_optionsTab = new QTabWidget(this);
    m_optionsTab->setObjectName(QStringLiteral("optionsTab"));
    m_optionsTab->setMinimumSize(300, 300);
    // Created without a parent; addTab below hands the page to the tab widget, which then owns it.
    m_viewTab = new QWidget();
    m_viewTab->setObjectName(QStringLiteral("viewTab"));
    // The grid installs itself on the page, so the pointer need not be kept: addToggle and the
    // code further down fetch it through layout().
    new QGridLayout(m_viewTab);
    m_paramsTab = new QWidget();
    m_paramsTab->setObjectName(QStringLiteral("paramsTab"));
    new QGridLayout(m_paramsTab);
    m_optionsTab->addTab(m_viewTab, QStringLiteral("View"));
    m_optionsTab->addTab(m_paramsTab, QStringLiteral("Parameters"));
    m_optionsTab->setCurrentWidget(m_viewTab);

    auto row = [this](const QString& label) { return parameterRow(label); };
    // One line of the toggle table. The row is only a grid position and is independent of the
    // place in the list: showADs comes first in the list but stands in grid row 3. The name is the
    // button's object name, while the key is the entry in the settings file.
    struct Stored {
        QWidget* page;
        int row;
        const char* name;
        const char* label;
        const char* key;
        bool byDefault;
        QWidget* governs;
    };
    // In the order the settings are read and written.
    QList<Stored> stored = {
        {m_viewTab, 3, "showAD", "ShowAD Input Channels", "showADs", true, m_ad},
        {m_viewTab, 2, "showDA", "Show DA Output Channels", "showDAs", true, m_da},
        {m_viewTab, 0, "showDigIn", "Show Digital Inputs", "showDigIn", true, m_digInRow},
        {m_viewTab, 1, "showDigOut", "Show Digital Outputs", "showDigOut", true, m_digOutRow},
        {m_viewTab, 4, "showValues", "Show Values", "showValues", true, m_values},
        {m_paramsTab, 0, "IGainShow", "Current Gain", "showIGain", false, row(QStringLiteral("Current Gain"))}};
    // The table holds bare character pointers, and the keys live on in m_toggles after this
    // function returns. Static storage keeps those bytes in place; local arrays would leave
    // toggle() and the settings code with dangling keys.
    static QByteArray userNames[10], userLabels[10], userKeys[10];
    // User parameters 1 to 10 take grid rows 3 to 12, directly before Temperature at 13. The name
    // and unit edits below use the same n + 2 to end up beside their toggle.
    for (int n = 1; n <= 10; ++n) {
        userNames[n - 1] = QByteArray("User") + QByteArray::number(n) + "Show";
        userLabels[n - 1] = QByteArray("User ") + QByteArray::number(n);
        userKeys[n - 1] = QByteArray("showUser") + QByteArray::number(n);
        stored.append({m_paramsTab, n + 2, userNames[n - 1].constData(), userLabels[n - 1].constData(),
                       userKeys[n - 1].constData(), false, row(QStringLiteral("User_%1").arg(n))});
    }
    // Caption and lookup text may differ: "C-Slow" is shown to the user while row() needs
    // "C-slow", the label used in buildParameters.
    const Stored rest[] = {
        {m_paramsTab, 13, "TemperatureShow", "Temperature", "showTemperature", false, row("Temperature")},
        {m_paramsTab, 14, "BandwidthShow", "Bandwidth", "showBandwidth", false, row("Bandwidth")},
        {m_paramsTab, 15, "PLPhaseShow", "PL Phase", "showPLPhase", false, row("PL-Phase")},
        {m_paramsTab, 16, "CSlowShow", "C-Slow", "showCSlow", true, row("C-slow")},
        {m_paramsTab, 17, "RseriesShow", "R-Series", "showRseries", true, row("R-series")},
        {m_paramsTab, 18, "RsValueShow", "Rs-Value", "showRsValue", false, row("Rs-value")},
        {m_paramsTab, 19, "LeakCompShow", "Leak Comp.", "showLeakComp", false, row("Leak Comp.")},
        {m_paramsTab, 20, "CellPotShow", "Cell Potential", "showCellPot", false, row("Cell Potential")},
        {m_paramsTab, 22, "PipPressShow", "Pipette Pressure", "showPipPressure", false, row("Pipette Pressure")},
        {m_paramsTab, 23, "PipResShow", "Pipette Resistance", "showPipRes", false, row("Pipette Resistance")},
        {m_paramsTab, 24, "SealResShow", "Seal Resistance", "showSealRes", false, row("Seal Resistance")},
        {m_paramsTab, 25, "NoiseShow", "RMS Noise", "showNoise", false, row("RMS Noise")}};
    for (const Stored& s : rest)
        stored.append(s);
    // Makes the buttons and keeps what later steps need. Parameter toggles act through the governs
    // pointer, chosen by their parent page, whereas updateControlGroups asks for the view toggles
    // by key, so a new view toggle needs a line there too.
    for (const Stored& s : stored)
        m_toggles.append({s.key, s.byDefault, addToggle(s.page, s.row, s.name, QString::fromLatin1(s.label)),
                          s.governs});

    // These two stay out of m_toggles, so the window's settings group does not store them; their
    // state comes from Settings::values().showSol in initGUI and goes back there in
    // updateShowSols.
    m_solutionsShow = addToggle(m_paramsTab, 26, "SolutionsShow", QStringLiteral("Show Solutions"));
    m_amplSolsShow = addToggle(m_paramsTab, 27, "AmplSolsShow", QStringLiteral("Amplifier Solutions"));
    // Fetched by name because addToggle returns only the button. initGUI needs the caption to hide
    // it along with the button when there is a single amplifier board.
    m_amplSolsLabel = m_paramsTab->findChild<QLabel*>(QStringLiteral("AmplSolsShowH"));

    auto* view = static_cast<QGridLayout*>(m_viewTab->layout());
    auto* shown = new ListBox(m_viewTab);
    shown->setObjectName(QStringLiteral("Configuration_ShownIOValues"));
    // Grid rows 0 to 4 hold the view toggles, so the list starts at 5, across both the button and
    // the caption column.
    view->addWidget(shown, 5, 0, 1, 2);
    auto* valIndex = new ListBox(m_viewTab);
    valIndex->setObjectName(QStringLiteral("Configuration_ValNameIndex"));
    view->addWidget(valIndex, 6, 0);
    auto* valName = new QLineEdit(m_viewTab);
    valName->setObjectName(QStringLiteral("Configuration_ValName"));
    valName->setPlaceholderText(QStringLiteral("Value name"));
    view->addWidget(valName, 6, 1);
    // The empty row 7 takes the spare height, which keeps the controls together at the top of the
    // page.
    view->setRowStretch(7, 1);

    auto* params = static_cast<QGridLayout*>(m_paramsTab->layout());
    for (int n = 1; n <= 10; ++n) {
        auto* name = new QLineEdit(m_paramsTab);
        // initGUI finds the edits by exactly this pattern, and the update slots cut the number
        // back out of it. A changed name would silently leave the edit unconnected, since a failed
        // search is skipped there.
        name->setObjectName(QStringLiteral("Configuration_User%1Name").arg(n));
        name->setMaxLength(32);
        name->setPlaceholderText(QStringLiteral("Name"));
        params->addWidget(name, n + 2, 2);
        auto* unit = new QLineEdit(m_paramsTab);
        unit->setObjectName(QStringLiteral("Configuration_User%1Unit").arg(n));
        // The unit becomes the suffix of the parameter's box, so its length limit also bounds how
        // much room the suffix takes beside the number.
        unit->setMaxLength(3);
        unit->setFixedWidth(60);
        unit->setPlaceholderText(QStringLiteral("Unit"));
        params->addWidget(unit, n + 2, 3);
    }
    // Row 28 lies just below the last toggle at row 27 and takes the spare height; a toggle added
    // further down has to move it.
    params->setRowStretch(28, 1);
}
