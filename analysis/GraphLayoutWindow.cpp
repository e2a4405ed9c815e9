/*
 * Shows the graphs of one layout, 1 or 2, as tiled views in a pane, under a bar with the graph
 * selector, a readout line and tiling buttons. The selector's value is a bit mask: syncLayout and
 * showFront lead to syncPane, which hands the mask to the pane, swaps pane and note, and fits the
 * window to its views. In the other direction the pane reports a removed graph and syncCheck
 * writes the new mask back to the selector's action. A tiling button takes the path through
 * evalAlign. Tiling is stored for layout 1 only, the state of the tweak panel for both.
 */
#include "analysis/GraphLayoutWindow.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/MultiCheck.h"
#include "graphics/GraphPane.h"
#include "graphics/Viewport.h"

#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

// Q_INIT_RESOURCE may not be used inside a namespace, so this stands at file scope, ahead of the
// anonymous one.
static void InitLayoutIcons() { Q_INIT_RESOURCE(LayoutIcons); }

namespace {

// The index is the button id, which goes unchanged to GraphPane::tile and into the settings.
// Reordering the names would put icons on the wrong modes. Each name is also the object name and
// the icon file, such as ":/alignCol.png".
const char* const kAlignNames[4] = {"alignCol", "alignGridV", "alignGridH", "alignRow"};

// The form's own minimum size of layout window 1 or 2.
QSize FormMinimum(int layout) { return layout == 1 ? QSize(300, 200) : QSize(250, 200); }

// The icon has the full size of the button, and auto-raise draws the frame only under the mouse.
QToolButton* ToolButton(QWidget* parent, const QString& name, const QString& icon, int size)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setFixedSize(size, size);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(size, size));
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// The icons are registered before buildForm loads them, and the pane and note are added after the
// form has made mainLayout.
GraphLayoutWindow::GraphLayoutWindow(ActionPool* program, int layout) : CoreDialog(program), m_layout(layout)
{
    InitLayoutIcons();
    // "Analysis1" or "Analysis2": the settings group, the prefix of the action keys, and the name
    // that syncLayout compares.
    const QByteArray name = "Analysis" + QByteArray::number(layout);
    setName(name);
    setWindowTitle(QStringLiteral("Graph Layout %1").arg(layout));
    buildForm();
    m_pane = new GraphPane(this);
    mainLayout->addWidget(m_pane, 1);
    emptyNote = new QLabel(this);
    emptyNote->setObjectName(QStringLiteral("emptyNote"));
    emptyNote->setAlignment(Qt::AlignCenter);
    emptyNote->setWordWrap(true);
    emptyNote->setMargin(12);
    emptyNote->setText(QStringLiteral("No graph is shown in Graph Layout %1.\nTick the graph numbers to show here in the "
                                      "selector of the tweak panel, or on the Graphs page of the analysis editor.")
                           .arg(layout));
    // Pane and note have the same stretch in the same layout; showEmptyNote keeps just one of them
    // visible, so each fills the space when its turn comes.
    mainLayout->addWidget(emptyNote, 1);
    showEmptyNote();
    readout->setReadOnly(true);
    connect(m_pane, &GraphPane::sigRead, readout, &QLineEdit::setText);
    connect(m_pane, &GraphPane::sigTouch, this, &GraphLayoutWindow::sigTouch);
    connect(m_pane, &GraphPane::sigCntxt, this, &GraphLayoutWindow::sigCntxt);
    alignment = new QButtonGroup(this);
    alignment->setExclusive(true);
    for (int id = 0; id < 4; ++id) {
        alignButtons[id]->setCheckable(true);
        alignment->addButton(alignButtons[id], id);
    }
    alignButtons[AlignGridV]->setChecked(true);
    // idReleased comes from a button the user lets go, not from setChecked. The default above,
    // readSettings and syncAlign can therefore check a button without tiling the pane again.
    connect(alignment, &QButtonGroup::idReleased, this, &GraphLayoutWindow::evalAlign);
}

// The connections to the window are cut first, since closing views may still signal and the slots
// would change the selector's mask. Left to the base destructor, the pane would go only after this
// class's part of the window has ended.
GraphLayoutWindow::~GraphLayoutWindow()
{
    // The views go before the window's own widgets: each tells its graph it closes.
    disconnect(m_pane, nullptr, this, nullptr);
    delete m_pane;
    m_pane = nullptr;
}

// Runs once from the constructor and depends on m_layout, which must be set before.
void GraphLayoutWindow::buildForm()
{
    const bool first = m_layout == 1;
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    resize(first ? QSize(521, 501) : QSize(602, 200));
    setMinimumSize(FormMinimum(m_layout));
    dialogGrid = new QGridLayout(this);
    dialogGrid->setObjectName(QStringLiteral("dialogGrid"));
    dialogGrid->setSpacing(2);
    dialogGrid->setContentsMargins(2, 2, 2, 2);
    mainLayout = new QVBoxLayout();
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(6);
    mainLayout->setContentsMargins(2, 2, 2, 2);
    dialogGrid->addLayout(mainLayout, 0, 0);

    bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("widget"));
    bar->setMinimumWidth(300);
    bar->setMaximumHeight(42);
    barLayout = new QHBoxLayout(bar);
    barLayout->setObjectName(QStringLiteral("horizontalLayout"));
    barLayout->setSpacing(2);
    barLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(bar);

    // Holds what the tweak button folds away. That button and the wipe button sit directly in the
    // bar, so they stay within reach while the panel is hidden.
    expansion = new QWidget(bar);
    expansion->setObjectName(QStringLiteral("expansion"));
    panelLayout = new QGridLayout(expansion);
    panelLayout->setObjectName(QStringLiteral("gridLayout"));
    panelLayout->setHorizontalSpacing(2);
    panelLayout->setVerticalSpacing(0);
    panelLayout->setContentsMargins(0, 2, 0, 2);
    selector = new MultiCheck(expansion);
    // Must be the same text as selectorKey() returns, for instance "OnlEdit_GrLayout2", because
    // the action is looked up by that key.
    selector->setObjectName(QStringLiteral("OnlEdit_GrLayout%1").arg(m_layout));
    selector->setMinimumWidth(200);
    selector->setFocusPolicy(Qt::NoFocus);
    panelLayout->addWidget(selector, 0, 0);
    readout = new QLineEdit(expansion);
    readout->setObjectName(QStringLiteral("Analysis%1_Readout").arg(m_layout));
    readout->setFixedWidth(200);
    readout->setFrame(false);
    readout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    readout->setDragEnabled(true);
    readout->setClearButtonEnabled(false);
    readout->setPlaceholderText(QStringLiteral("click graph for readout"));
    panelLayout->addWidget(readout, 1, 0);
    panelLayout->addItem(new QSpacerItem(20, 5, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 1, 2, 1);
    // The buttons follow the spacer in column 1, so ids 0 to 3 take columns 2 to 5, each across
    // the rows of selector and readout.
    for (int id = 0; id < 4; ++id) {
        const QString n = QLatin1String(kAlignNames[id]);
        alignButtons[id] = ToolButton(expansion, n, QStringLiteral(":/") + n + QStringLiteral(".png"), 32);
        panelLayout->addWidget(alignButtons[id], 0, 2 + id, 2, 1);
    }
    barLayout->addWidget(expansion);
    // The stretching gap keeps the two buttons at the right edge, with the panel shown or hidden.
    barLayout->addItem(new QSpacerItem(40, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    wipeButton = ToolButton(bar, QStringLiteral("Analysis%1_Wipe").arg(m_layout),
                            QStringLiteral(":/toolbutton_wipe.png"), 40);
    barLayout->addWidget(wipeButton);
    setupButton = ToolButton(bar, QStringLiteral("Analysis%1_Setup").arg(m_layout),
                             QStringLiteral(":/toolbutton_tweak.png"), 40);
    setupButton->setCheckable(true);
    barLayout->addWidget(setupButton);
}

QByteArray GraphLayoutWindow::selectorKey() const { return "OnlEdit_GrLayout" + QByteArray::number(m_layout); }

// Gives -1 once the destructor has removed the pane.
int GraphLayoutWindow::tiling() const { return m_pane ? m_pane->choice : -1; }

void GraphLayoutWindow::readSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        // Before initGUI this only sets the button, as toggled is not connected yet; initGUI then
        // applies the state to the panel.
        setupButton->setChecked(s.value(QStringLiteral("showTweaks"), true).toBool());
        if (m_layout == 1) {
            const int mode = s.value(QStringLiteral("alignment"), 0).toInt();
            m_pane->tile(mode);
            // button() gives null for an id it does not know, so a stored mode without a button
            // leaves the checked one as it is.
            if (QAbstractButton* b = mode >= 0 ? alignment->button(mode) : nullptr)
                b->setChecked(true);
        }
        s.endGroup();
    }
    CoreDialog::readSettings();
}

void GraphLayoutWindow::writeSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        s.setValue(QStringLiteral("showTweaks"), setupButton->isChecked());
        // The checked id is at the same time the tile mode that readSettings passes back to the
        // pane.
        if (m_layout == 1)
            s.setValue(QStringLiteral("alignment"), alignment->checkedId());
        s.endGroup();
    }
    CoreDialog::writeSettings();
}

// Takes effect once. Without a program it returns before setting the flag, so that a later call
// can still do the work.
void GraphLayoutWindow::initGUI()
{
    ActionPool* ap = program();
    if (!ap || m_guiReady)
        return;
    m_guiReady = true;
    const QByteArray prefix = name();
    // The selector's key belongs to the editor, which shows it; the window's own keys are shown
    // here and never matched to a core dialog's items.
    ap->setVisibleList({prefix + "_Wipe", prefix + "_Setup", selectorKey()}, true);
    ap->setMatchableList({prefix + "_Wipe", prefix + "_Setup"}, false);
    connect(m_pane, &GraphPane::sigRemGraph, this, &GraphLayoutWindow::syncCheck);
    // Twelve boxes use bits 0 to 11 and so fit the uint16_t mask that syncCheck receives.
    int boxes = 12;
    selector->setBitCount(boxes);
    selector->setTooltipOffset(1);
    connect(setupButton, &QAbstractButton::toggled, this, &GraphLayoutWindow::showSetup);
    // toggled fires only on a change, so the present state is applied by hand.
    showSetup(setupButton->isChecked());
    disconnectCoreEvents();
    CoreDialog::initGUI();
}

void GraphLayoutWindow::showFront()
{
    CoreDialog::showFront();
    syncPane();
}

// The name tells which layout changed: the window "Analysis1" ignores a call for "Analysis2".
void GraphLayoutWindow::syncLayout(const QByteArray& windowName)
{
    if (windowName == name())
        syncPane();
}

// The order counts: the pane takes the mask, the note is then decided by the views that really
// exist, and the fit comes last because it measures those views.
void GraphLayoutWindow::syncPane()
{
    // The views are made in a shown pane, so that their graphs draw at once.
    if (m_pane && selector->value() != 0)
        m_pane->setVisible(true);
    if (m_pane)
        m_pane->sync(selector->value());
    showEmptyNote();
    fitViews();
}

// If the pool or the action is missing, the selector stays as it is and only the note is brought
// up to date.
void GraphLayoutWindow::syncCheck(uint16_t mask)
{
    ActionPool* ap = program();
    if (ActionPtr a = ap ? ap->actionOf(selectorKey()) : ActionPtr())
        a->multiCheckSet(mask, true);
    showEmptyNote();
}

// Goes by the pane's views, not by the selector's mask, so a ticked number that yields no view
// still leaves the note showing.
void GraphLayoutWindow::showEmptyNote()
{
    const bool empty = !m_pane || m_pane->views.isEmpty();
    if (m_pane)
        m_pane->setVisible(!empty);
    if (emptyNote)
        emptyNote->setVisible(empty);
}

void GraphLayoutWindow::showSetup(bool on) { expansion->setVisible(on); }

// Another tiling changes the rows and columns, and with them the size the window needs.
void GraphLayoutWindow::evalAlign(int mode)
{
    if (m_pane)
        m_pane->tile(mode);
    fitViews();
}

void GraphLayoutWindow::fitViews()
{
    // Squeezed below its minimum a view lies over its neighbour and cuts its graph off: the
    // axes and their numbers go first. The window is made big enough for the views it holds,
    // never smaller than the form's own minimum; on a screen too small for that the views
    // share what the screen has.
    const QSize form = FormMinimum(m_layout);
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // The largest client area: with 1920 x 1040 available and a frame adding 16 x 39, this gives
    // 1904 x 1001. Without a screen the value means nothing, so its uses are guarded by
    // room.isValid().
    const QSize most = room.size() - (frameGeometry().size() - size());
    QSize need = form;
    if (m_pane && !m_pane->views.isEmpty() && m_pane->layout && layout()) {
        // A view made in a shown pane waits for the event loop to show it, and the layouts
        // leave it out until then.
        for (Viewport* v : m_pane->views) {
            if (m_pane->isVisible() && v->isHidden())
                v->show();
            // Set anew on each run, because an earlier one on a small screen may have left a lower
            // minimum.
            v->setMinimumSize(GraphPane::viewMinimum());
        }
        // The window's layout keeps the pane's last minimum until told.
        m_pane->updateGeometry();
        // Activating makes the layout recompute at once; otherwise the next line could read the
        // old minimum.
        layout()->activate();
        need = need.expandedTo(layout()->totalMinimumSize());
        if (room.isValid() && (need.width() > most.width() || need.height() > most.height())) {
            const QSize pane = m_pane->layout->totalMinimumSize();
            const int rows = std::max(1, m_pane->layout->rowCount());
            const int columns = std::max(1, m_pane->layout->columnCount());
            // With two columns of views 200 wide, a pane needing 412, a window needing 460 and 430
            // available, the bar and margins take 48 and the spacing 12. That leaves 430 - 48 - 12
            // = 370, or 185 for each view, and 2 * 185 + 60 is 430 again.
            const QSize views(columns * GraphPane::viewMinimum().width(), rows * GraphPane::viewMinimum().height());
            // What the pane has for its views once the bar, margins and spacings are served.
            const QSize free = most - (need - pane) - (pane - views);
            QSize each = GraphPane::viewMinimum();
            // Only the direction that overflows is cut, and never below one pixel.
            if (need.width() > most.width())
                each.setWidth(std::max(1, free.width() / columns));
            if (need.height() > most.height())
                each.setHeight(std::max(1, free.height() / rows));
            for (Viewport* v : m_pane->views)
                v->setMinimumSize(each.boundedTo(GraphPane::viewMinimum()));
            m_pane->updateGeometry();
            layout()->activate();
            // Starts again from the form's minimum, as the old need still holds the size that did
            // not fit.
            need = form.expandedTo(layout()->totalMinimumSize());
        }
    }
    // The form's minimum is applied last and wins: with 280 pixels of width available, layout 1
    // still asks for 300.
    if (room.isValid())
        need = need.boundedTo(most).expandedTo(form);
    setMinimumSize(need);
    // A window that is big enough keeps its size and place; nothing here shrinks it.
    if (width() >= need.width() && height() >= need.height())
        return;
    // Each direction grows by itself: 400 x 300 with a need of 500 x 250 becomes 500 x 300.
    resize(size().expandedTo(need));
    // Grown past the screen's edge, the window moves back onto it.
    if (room.isValid() && isVisible()) {
        // Left and top are corrected last, so a window larger than the screen keeps its upper left
        // corner in view. On a screen ending at 1919, a frame 600 wide at 1500 ends at 2099 and
        // moves left by 180, to 1320.
        QRect f = frameGeometry();
        f.moveRight(std::min(f.right(), room.right()));
        f.moveBottom(std::min(f.bottom(), room.bottom()));
        f.moveLeft(std::max(f.left(), room.left()));
        f.moveTop(std::max(f.top(), room.top()));
        if (f.topLeft() != frameGeometry().topLeft())
            move(f.topLeft());
    }
}

// Marks the button of a tiling chosen elsewhere, without tiling again. Layout 2, negative modes
// and unknown ids change nothing.
void GraphLayoutWindow::syncAlign(int mode)
{
    if (QAbstractButton* b = m_layout == 1 && mode >= 0 ? alignment->button(mode) : nullptr)
        b->setChecked(true);
}
