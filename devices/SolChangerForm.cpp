// The perfusion control window's widget tree and its views: how many valve rows are shown, the
// compact view of the valve buttons alone, their rotation from a column into a row, and the
// tweak tabs with the window's own settings. None of them touches a valve or an output.
#include "devices/SolChanger.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/ListBox.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

// Kept outside the unnamed namespace because Q_INIT_RESOURCE declares a function that must be
// found in the global one. It has to run before the first icon path is used, so buildForm calls it
// first.
static void InitDevicesIcons() { Q_INIT_RESOURCE(DevicesIcons); }

namespace {

QToolButton* BarButton(QWidget* parent, const char* name, const char* icon, bool checkable, const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(40, 40);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(40, 40));
    b->setCheckable(checkable);
    b->setText(text);
    return b;
}

QSpinBox* Spin(QWidget* parent, const char* name, int low, int high)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    return s;
}

}  // namespace

// Builds every widget once, before any device is known. The object names of the valve buttons,
// name boxes and tweak button are spelled like the keys by which the other methods ask for their
// Actions, so renaming one breaks that match.
void SolChanger::buildForm()
{
    InitDevicesIcons();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SolChanger"));
    resize(577, 250);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(0, 0);
    setMaximumSize(600, 250);
    setWindowTitle(QStringLiteral("Dialog"));

    auto* mainLayout = new QGridLayout(this);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(2);
    mainLayout->setContentsMargins(2, 2, 2, 2);
    // Holds the window at the layout's size hint, so it shrinks and grows by itself when rows,
    // name boxes or tabs are hidden and shown, and cannot be resized by hand.
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);

    auto* toolBar = new QHBoxLayout();
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setSpacing(2);
    toolBar->setContentsMargins(0, 0, 0, 0);
    toolBar->setSizeConstraint(QLayout::SetFixedSize);
    m_resize = BarButton(this, "SolChanger_Resize", ":/toolbutton_resize.png", true, QStringLiteral("Resize"));
    m_rotate = BarButton(this, "SolChanger_Rotate", ":/toolbutton_rotate.png", false, QStringLiteral("Rotate"));
    m_tweak = BarButton(this, "SolChanger_Tweak", ":/toolbutton_tweak.png", true, QString());
    toolBar->addWidget(m_resize);
    toolBar->addWidget(m_rotate);
    // The layout owns the spacer; the pointer is kept because resizeDialog changes its size.
    m_spacer = new QSpacerItem(20, 5, QSizePolicy::Expanding, QSizePolicy::Minimum);
    toolBar->addItem(m_spacer);
    toolBar->addWidget(m_tweak);
    mainLayout->addLayout(toolBar, 0, 0);

    m_grid = new QGridLayout();
    m_grid->setObjectName(QStringLiteral("SolGridLayout"));
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);
    for (int n = 1; n <= kRows; ++n) {
        auto* valve = new QToolButton(this);
        valve->setObjectName(QStringLiteral("SolChanger_Sol%1").arg(n));
        valve->setCheckable(true);
        valve->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        valve->setMinimumSize(65, 28);
        valve->setMaximumWidth(65);
        valve->setText(QStringLiteral("Valve %1").arg(n));
        // Valve n sits in row n - 1 with its name box beside it in column 1. rotateDialog relies
        // on this placing when it puts the buttons back.
        m_grid->addWidget(valve, n - 1, 0);
        m_valves[n - 1] = valve;
        auto* name = new ListBox(this);
        name->setObjectName(QStringLiteral("SolChanger_SolName%1").arg(n));
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        name->setMaximumHeight(24);
        // One minimum width is enough, as the boxes share a grid column and the column follows its
        // widest entry.
        if (n == 1)
            name->setMinimumWidth(300);
        m_grid->addWidget(name, n - 1, 1);
        m_names[n - 1] = name;
    }
    mainLayout->addLayout(m_grid, 1, 0);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TweakTabs"));
    m_tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_tabs->setMinimumWidth(200);
    // Created without a parent; addTab below hands the page over to the tab widget, which then
    // owns it.
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("ViewPage"));
    auto* viewGrid = new QGridLayout(view);
    viewGrid->setObjectName(QStringLiteral("gridLayout_2"));
    // These spin box ranges hold only until a device is loaded, when applyDevice sets them from
    // its valve count, its valve limit and the board's channels.
    m_shownSols = Spin(view, "ShownSols", 1, 16);
    viewGrid->addWidget(m_shownSols, 0, 0);
    auto* shownH = new QLabel(QStringLiteral("Shown Valves"), view);
    shownH->setObjectName(QStringLiteral("ShowSolsH"));
    viewGrid->addWidget(shownH, 0, 1);
    viewGrid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    m_tabs->addTab(view, QStringLiteral("View"));
    auto* settings = new QWidget();
    settings->setObjectName(QStringLiteral("SettingsPage"));
    auto* setGrid = new QGridLayout(settings);
    setGrid->setObjectName(QStringLiteral("gridLayout_3"));
    m_maxOpened = Spin(settings, "MaxOpenedValves", 1, 16);
    setGrid->addWidget(m_maxOpened, 0, 0);
    auto* maxH = new QLabel(QStringLiteral("Max Opened Valves"), settings);
    maxH->setObjectName(QStringLiteral("MaxOpenedValvesH"));
    setGrid->addWidget(maxH, 0, 1);
    m_dacChannel = Spin(settings, "DACChannel", 0, 3);
    setGrid->addWidget(m_dacChannel, 1, 0);
    auto* dacH = new QLabel(QStringLiteral("Analog Out Channel"), settings);
    dacH->setObjectName(QStringLiteral("DACCHannelH"));
    setGrid->addWidget(dacH, 1, 1);
    setGrid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    m_tabs->addTab(settings, QStringLiteral("Settings"));
    m_tabs->setCurrentIndex(0);
    // Takes column 1 over both rows, next to the tool bar and the valve grid, so hiding the tabs
    // frees the whole right side.
    mainLayout->addWidget(m_tabs, 0, 1, 2, 1);
}

// ---------------------------------------------------------------------------------------------
// Views

void SolChanger::shownSolutions(int n)
{
    ActionPool* ap = program();
    if (!ap)
        return;
    // Runs until a number has no Action for its button or name, so it also reaches the rows to be
    // hidden: with n = 3, rows 1 to 3 are shown and the rest are hidden. Hidden valves are not
    // closed.
    for (int i = 1;; ++i) {
        const QByteArray sol = "SolChanger_Sol" + QByteArray::number(i);
        const QByteArray name = "SolChanger_SolName" + QByteArray::number(i);
        if (!ap->actionOf(sol) || !ap->actionOf(name))
            break;
        ap->setVisible(sol, i <= n);
        ap->setVisible(name, i <= n);
    }
}

void SolChanger::resizeDialog(bool on)
{
    ActionPool* ap = program();
    if (on && ap)
        ap->setCheck("SolChanger_Tweak", false);
    if (on)
        toggleTweak(false);  // also without the key's Action: the compact view has no tabs
    // Goes through the Action where there is one and sets the widget directly only without it.
    if (ap && ap->actionOf("SolChanger_Tweak"))
        ap->setVisible("SolChanger_Tweak", !on);
    else
        m_tweak->setVisible(!on);
    // Rotation is offered only in the compact view and only with two or more shown valves, since a
    // single button has nothing to line up with.
    m_rotate->setVisible(on && m_shownSols->value() >= 2);
    // Either change of view starts from the column. A rotated valve 2 occupies row 0, column 1,
    // which is the cell of the first name box, so the full view cannot be shown while rotated.
    if (m_rotated)
        rotateDialog();
    if (on)
        m_spacer->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        m_spacer->changeSize(20, 20, QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A spacer's new size takes effect only once the layout is invalidated.
    if (layout())
        layout()->invalidate();
    // Stops at the shown count, so that leaving the compact view does not bring back the name
    // boxes of rows that are hidden.
    for (int i = 1; ap && i <= m_shownSols->value(); ++i) {
        const QByteArray name = "SolChanger_SolName" + QByteArray::number(i);
        if (!ap->actionOf(name))
            break;
        ap->setVisible(name, !on);
    }
}

void SolChanger::rotateDialog()
{
    ActionPool* ap = program();
    // Starts at 2 because valve 1 has the cell 0, 0 in both arrangements. Valve 3 moves between
    // row 2, column 0 and row 0, column 2.
    for (int k = 2; ap; ++k) {
        const ActionPtr a = ap->actionOf("SolChanger_Sol" + QByteArray::number(k));
        auto* button = a ? qobject_cast<QToolButton*>(a->firstWidget()) : nullptr;
        if (!button)
            break;
        // Taken out first, since adding a widget that is still in the grid would leave it with two
        // entries.
        m_grid->removeWidget(button);
        if (m_rotated)
            m_grid->addWidget(button, k - 1, 0);
        else
            m_grid->addWidget(button, 0, k - 1);
    }
    // Flipped after the loop, which reads the old state to choose the direction; a second call
    // therefore restores the column.
    m_rotated = !m_rotated;
}

void SolChanger::toggleTweak(bool on)
{
    m_tabs->setVisible(on);
    // writeSettings stores this field, so the compact view, which calls this with false, also
    // leaves the tabs stored as hidden.
    m_tweakShown = on;
}
