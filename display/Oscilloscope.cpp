/*
 * Drives the oscilloscope window: it joins the form's buttons and fields, the plotting scene, the
 * trace cache, the trace list and the measuring cursors. Set-up looks up the scene behind the
 * view's action, or makes one, and only then wires the actions, so later methods test the scene
 * pointer before they draw. User input arrives through keys of the action pool, new samples
 * through signals of the cache, and results leave as signals for other windows. Stored settings
 * have to be read before set-up, because the grid takes its style there. Whether the scene holds a
 * trace with points decides whether cursors may be shown.
 */
#include "display/Oscilloscope.h"
#include "app/RunningWindow.h"

#include <QtCore/QDebug>
#include <QtCore/QSettings>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include "acquisition/TraceTable.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/CoreProgram.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/ScreenFit.h"
#include "base/LinkRegister.h"
#include "display/OsciWindow.h"
#include "display/OscilloscopeForm.h"
#include "display/TraceCache.h"
#include "graphics/CursorBay.h"
#include "graphics/CursorPair.h"
#include "graphics/Cursors.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"

namespace {

// Used twice in initGUI: the whole list is taken out of matching, and the list without the button
// group is made visible.
const QList<QByteArray> kNotMatchable = {"Oscilloscope_Disp",     "Oscilloscope_Tweak",
                                         "Oscilloscope_Buttons",  "Oscilloscope_Freeze",
                                         "Oscilloscope_Controls", "Oscilloscope_DispTrace",
                                         "Oscilloscope_DispTraceCol", "Oscilloscope_TrProp"};
// These are the three toggles that hideCursors switches off together.
const QList<QByteArray> kCursorKeys = {"Oscilloscope_Cursors", "Oscilloscope_Measure", "Oscilloscope_Scanner"};
// After each of these buffer commands has been synchronised from the core, the trace list's force
// slot runs; bindKeys makes the connections.
const QList<QByteArray> kBufferKeys = {
    "Buffer_Accumulate", "Buffer_AccumulateTrace",   "Buffer_Add",      "Buffer_AddTrace",
    "Buffer_Clear",      "Buffer_ClearAll",          "Buffer_Deaccumulate", "Buffer_DeaccumulateTrace",
    "Buffer_Equation",   "Buffer_ReplaceTargetTrace", "Buffer_Scale",   "Buffer_Show",
    "Buffer_Subtract",   "Buffer_SubtractTrace"};

// One remembered series for the program: bounds follow a change of series only.
TreeNode gLastSeries = nullptr;

void Critical(const QString& line)
{
    // Before the core program exists, or without one, the line goes to Qt's log. The "%s" format
    // keeps a percent sign within the text from being read as a format code.
    if (CoreProgram::instance())
        CoreProgram::critical(line);
    else
        qCritical("%s", qPrintable(line));
}

} // namespace

// A replaceable function object, so the sound can be exchanged without touching showBounds, which
// calls it when bounds are asked for and no trace is there.
std::function<void()> Oscilloscope::beep = [] { QApplication::beep(); };

QG_LINK_SIGNALS("Oscilloscope", &RunningWindow::Of<Oscilloscope>, sigProp, sigNewProp, sigCrsBounds, sigLBoundMoved,
                sigRBoundMoved);

namespace {

// Below this screen height the settings column beside the plot scrolls: the whole column
// would hold the window taller than the room below the Control window.
constexpr int kScrolledColumnBelow = 900;

// The settings column in a scroll area: as wide as the column wants (with the scroll bar
// beside it), as low as the plot beside it leaves.
class ColumnScroll : public QScrollArea {
public:
    explicit ColumnScroll(QWidget* parent) : QScrollArea(parent)
    {
        // The horizontal bar is off, so a column wider than this area would be cut at the side.
        // That is why the width is fixed to the size hint, which columnWidth computes from the
        // contents, while the height may grow with the plot.
        setObjectName(QStringLiteral("controlsScroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    // The preferred height is that of the full column, but minimumSizeHint gives only the scroll
    // area's own small height. The layout can therefore press this area below the column's height,
    // and the vertical bar takes over.
    QSize sizeHint() const override
    {
        const QWidget* column = widget();
        return column ? QSize(columnWidth(), column->sizeHint().height()) : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override { return QSize(columnWidth(), QScrollArea::minimumSizeHint().height()); }

protected:
    // QScrollArea installs itself as event filter on the widget given to setWidget, so no extra
    // installation is needed here.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The column's contents changed (a longer trace name): the scroll area asks for the
        // new width.
        if (watched == widget() && e->type() == QEvent::LayoutRequest)
            updateGeometry();
        // The event must still reach the base class, which keeps the scroll bars in step with the
        // widget's size.
        return QScrollArea::eventFilter(watched, e);
    }

private:
    int columnWidth() const
    {
        const QWidget* column = widget();
        // Takes the wider of the two hints, so neither is cut. With a minimum of 240, a hint of
        // 220 and a bar of 16 pixels the result is 256.
        const int need = column ? column->minimumSizeHint().expandedTo(column->sizeHint()).width() : 0;
        // The bar's width is counted even while the bar is hidden, so its appearance does not
        // cover the column.
        return need + verticalScrollBar()->sizeHint().width();
    }
};

}  // namespace

Oscilloscope::Oscilloscope(ActionPool* program) : CoreDialog(program), ui(new OscilloscopeForm)
{
    // Qt can carry an argument through a queued connection only if its type is registered, so this
    // comes before the connections of initGUI.
    qRegisterMetaType<worldRange>("worldRange");
    qRegisterMetaType<TreeNode>("TreeNode");
    GraphType::registerTypes();
    ui->setupUi(this);
    // readSettings and writeSettings use the name as their group in the settings file; under a
    // different name the stored values would not be found.
    setName(objectName().toLatin1());
    if (ScreenFit::AreaOf(this).height() < kScrolledColumnBelow) {
        auto* scroll = new ColumnScroll(this);
        // The column leaves the grid before the scroll area takes it as its child, and the scroll
        // area then fills the cell at row 0, column 1.
        ui->ExpansionBay->removeWidget(ui->Oscilloscope_Controls);
        scroll->setWidget(ui->Oscilloscope_Controls);
        ui->ExpansionBay->addWidget(scroll, 0, 1);
    }
    m_traceList = new TraceList(ui->Oscilloscope_DispTrace, ui->Oscilloscope_DispTraceCol, nullptr);
    m_traceList->setObjectName(QStringLiteral("Oscilloscope_DispTrace"));
}

Oscilloscope::~Oscilloscope()
{
    // The frozen flag is static and outlives this window, so it is cleared here; otherwise a later
    // cache would start frozen.
    if (m_cache)
        TraceCache::SetFrozen(false);
    // The label layer and the cache were both built on the scene, so they go before it. m_ownScene
    // is set only if initGUI made the scene itself; a scene obtained through the action or the
    // viewport is not deleted here.
    delete m_labels;
    m_labels = nullptr;
    delete m_traceList;
    delete m_cache;
    delete m_ownScene;  // before its view goes with the form
    delete ui;
}

// Null until initGUI has found or made a scene, and still null if it failed to.
GraphicsWindow* Oscilloscope::graphicsWindow() const { return m_window.data(); }

// ---- settings

void Oscilloscope::readSettings()
{
    const QString file = settingsFile();
    // Without a settings file both members keep the values they had. With a file that lacks the
    // keys they become 3 and true. The base class reads its part in either case.
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        m_gridStyle = s.value(QStringLiteral("gridStyle"), 3).toInt();
        m_showYZero = s.value(QStringLiteral("showYZero"), true).toBool();
        s.endGroup();
    }
    CoreDialog::readSettings();
}

void Oscilloscope::writeSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        s.setValue(QStringLiteral("gridStyle"), m_gridStyle);
        s.setValue(QStringLiteral("showYZero"), m_showYZero);
        s.endGroup();
        s.sync();
    }
    CoreDialog::writeSettings();
}

// ---- set-up

void Oscilloscope::initGUI()
{
    // Points into the live settings instead of copying the value, so syncOverlay later sees what
    // the core has changed. It is set first because the scene set-up and bindKeys dereference it.
    m_overlaySweeps = &Settings::values().overlaySweeps;
    ActionPool* ap = program();
    m_pool = ap;
    // Everything below needs the pool, so set-up ends here without one. The cursor methods test
    // m_pool for the same reason.
    if (!ap)
        return;
    // The button group starts hidden (bindKeys): showing it here for a moment would grow a
    // window already open with its stored size by the group's height, for good.
    QList<QByteArray> shown = kNotMatchable;
    shown.removeAll("Oscilloscope_Buttons");
    ap->setVisibleList(shown, true);
    ap->setMatchableList(kNotMatchable, false);
    const QList<QWidget*> ring = {ui->Oscilloscope_DispTrace, ui->Oscilloscope_YScale, ui->Oscilloscope_YOffset,
                                  ui->Oscilloscope_Xmin,      ui->Oscilloscope_Xmax,   ui->Oscilloscope_Page};
    for (QWidget* w : ring)
        w->setFocusPolicy(Qt::StrongFocus);
    // Closes the ring: Tab in the page field leads back to the trace list.
    QWidget::setTabOrder(ui->Oscilloscope_Page, ui->Oscilloscope_DispTrace);

    if (QMenu* osci = ap->menuOf("Osci").data()) {
        ui->Oscilloscope_Disp->setMenu(osci);
        // With this mode a press opens the menu at once and the button's own click action is not
        // triggered.
        ui->Oscilloscope_Disp->setPopupMode(QToolButton::InstantPopup);
    }

    static const QByteArray kView = "Oscilloscope_OsciWindow";
    ActionPtr view = ap->actionOf(kView);
    QWidget* viewWidget = nullptr;
    GraphicsWindow* gw = nullptr;
    // The scene is sought in three steps: the action's own, then the one its viewport already
    // shows, and last a new one made here.
    if (view) {
        const QList<QPointer<QWidget>> ws = view->widgets();
        viewWidget = ws.isEmpty() ? nullptr : ws.first().data();
        gw = view->graphicsWindow();
        auto* vp = qobject_cast<Viewport*>(viewWidget);
        if (!gw && vp)
            gw = vp->graphicsWindow();
        if (!gw && vp) {
            // The legacy glue makes the scene once the core's dialog is open; until then the
            // window makes it, and the glue takes this one over through the Action.
            m_ownScene = new GraphicsWindow(vp, 0);
            m_ownScene->completeLayout();
            view->bindGraphicsWindow(m_ownScene);
            gw = m_ownScene;
        }
    }
    // Leaves before m_window is set and before any key is bound, so the window stays without
    // function but its slots meet a null scene pointer, which they test.
    if (!view || !viewWidget || !gw) {
        Critical(QStringLiteral("FATAL: osci window not initialized: [%1]").arg(QString::fromLatin1(kView)));
        return;
    }
    m_window = gw;

    gw->completeLayout();
    gw->setOverlayPainting(*m_overlaySweeps);
    gw->setRubberZoom(true);
    gw->setWheelZoom(0);
    gw->addGrid();
    gw->gridFollowsRange = 1;
    m_grid = gw->grid;
    if (m_grid) {
        m_grid->hideYText = true;
        m_grid->setStyle(m_gridStyle);
        m_grid->setZeroLine(m_showYZero);
        connect(m_grid, &GridItem::sigNewLabel, this, qOverload<GridItem::GridStyle>(&Oscilloscope::updateLabel));
    }
    // The unique connections keep a repeated set-up from running a slot twice for one signal.
    connect(gw, &GraphicsWindow::sigZoomed, this, &Oscilloscope::rubberZoom, Qt::UniqueConnection);
    connect(gw, &GraphicsWindow::sigXChanged, this, &Oscilloscope::updateBounds, Qt::UniqueConnection);
    if (PState* s = PState::instance())
        connect(s, &PState::sigAcquiring, this, &Oscilloscope::setSilent);
    // One signal is passed on as another, so listeners need to know only this window and not its
    // scene.
    connect(gw, &GraphicsWindow::sigVecCntxt, this, &Oscilloscope::sigProp, Qt::UniqueConnection);
    if (!m_cache)
        m_cache = new TraceCache(gw);
    // Queued, so the scanner reads the cache from the event loop, after the code that emitted the
    // signal has returned.
    connect(m_cache, &TraceCache::sigNewData, this, &Oscilloscope::syncScanner, Qt::QueuedConnection);
    connect(m_cache, &TraceCache::sigNewRange, this, &Oscilloscope::updateGrid, Qt::UniqueConnection);
    // Queued and connected after setSilent, so for one change of state setSilent has run before
    // acquireStarted, whichever thread emits the signal.
    if (PState* s = PState::instance())
        connect(s, &PState::sigAcquiring, this, &Oscilloscope::acquireStarted, Qt::QueuedConnection);

    if (!m_labels) {
        m_labels = new GraphLayer(gw);
        gw->attachLayer(m_labels);
    }

    ap->setVisibleList(kCursorKeys, true);
    ap->setMatchableList(kCursorKeys, false);
    bindKeys(ap);
    makeCursors(ap);

    // The scene gets both translations between list rows and trace slots as functions, so it need
    // not know the order in which the list shows its rows.
    gw->toSlot = [](int row) { return TraceList::SlotOfRow(row); };
    gw->fromSlot = [](int slot) { return TraceList::RowOfSlot(slot); };
    ap->dragSetKeyStep("Oscilloscope_YOffset", 0.1, false);
    ap->dragSetKeyStep("Oscilloscope_YScale", 2, true);
    ui->Oscilloscope_DispTraceCol->setStyleSheet(QStringLiteral("QFrame{border: 2px solid LightGray; }"));

    // Queued, so the editor's button is unchecked only after the click that led to it has been
    // handled; a direct call would change the check in the middle of that click.
    connect(this, &Oscilloscope::sigSyncAnaCrs, this, &Oscilloscope::syncAnaBounds, Qt::QueuedConnection);
    connect(m_traceList, &TraceList::sigLegacyUpd, ap, &ActionPool::sigPostEvent, Qt::UniqueConnection);
    // Qt calls slots in the order of connection: selectTrace moves the focus first, then
    // renderLabel runs.
    connect(m_traceList, &TraceList::sigSelTrace, this, &Oscilloscope::selectTrace, Qt::UniqueConnection);
    connect(m_traceList, &TraceList::sigSelTrace, this, &Oscilloscope::renderLabel, Qt::UniqueConnection);
    connect(m_traceList, &TraceList::sigSelCursor, this, &Oscilloscope::selectCursor, Qt::UniqueConnection);
    connect(m_traceList, &TraceList::sigUpdScanBay, this, &Oscilloscope::updateScanBay, Qt::UniqueConnection);
    connect(gw, &GraphicsWindow::sigNextFocus, m_traceList, &TraceList::selectTrace, Qt::UniqueConnection);

    CoreDialog::initGUI();
    OsciWindow::SyncMenuChecks();
}

void Oscilloscope::bindKeys(ActionPool* ap)
{
    ap->connectToggle("Oscilloscope_Freeze", this, &Oscilloscope::freeze, false);
    ap->connectLegacySync("Oscilloscope_OverlSer", this, &Oscilloscope::syncOverlay);
    // The start value comes from the stored setting, so the button agrees with the painting mode
    // given to the scene in initGUI.
    ap->connectToggle("Oscilloscope_OverlSwp", this, &Oscilloscope::setPersistency, *m_overlaySweeps);
    // The toggle only emits sigShowExpansions; the connection to the button group below turns that
    // into showing or hiding. Action and widget both start hidden to match the unchecked toggle.
    ap->connectToggle("Oscilloscope_Tweak", this, &Oscilloscope::sigShowExpansions, false);
    ap->setVisible("Oscilloscope_Buttons", false);
    ap->connectSetVisible("Oscilloscope_Buttons", this, SIGNAL(sigShowExpansions(bool)), false);
    ui->Oscilloscope_Buttons->setVisible(false);
    ap->connectToggle("Oscilloscope_Cursors", this, qOverload<bool>(&Oscilloscope::showBounds), false);
    ap->connectToggle("Oscilloscope_Scanner", this, &Oscilloscope::showScanner, false);
    // This is the way back from code to button: showMeasure, showScanner and clearOsci emit these
    // signals to drop a check the user did not remove.
    ap->connectSyncChecked("Oscilloscope_Scanner", this, SIGNAL(sigSyncScan(bool)), false);
    ap->connectToggle("Oscilloscope_Measure", this, &Oscilloscope::showMeasure, false);
    ap->connectSyncChecked("Oscilloscope_Measure", this, SIGNAL(sigSyncFree(bool)), false);
    // A new X-min or X-max changes the visible part of the sweep, so the bounds are requested
    // again; updateBounds ignores this while the cursors are off.
    ap->connectLegacySync("Oscilloscope_Xmin", this, &Oscilloscope::updateBounds);
    ap->connectLegacySync("Oscilloscope_Xmax", this, &Oscilloscope::updateBounds);
    ap->connectTrigger("File_New", this, &Oscilloscope::resetPage);
    ap->connectTrigger("File_New", this, &Oscilloscope::hideCursors);
    ap->connectToggle("Oscilloscope_TrProp", this, qOverload<bool>(&Oscilloscope::refreshLabel), false);
    ap->connectLegacySync("TrProperties_Done", this, SLOT(refreshLabel()));
    ap->connectTrigger("Oscilloscope_Wipe", this, &Oscilloscope::clearOsci);
    ap->connectTrigger("File_Close", this, &Oscilloscope::clearTrList);
    ap->connectTrigger("File_Close", this, &Oscilloscope::hideCursors);
    ap->connectTrigger("File_Read-Only", this, &Oscilloscope::hideCursors);
    ap->connectTrigger("File_Modify", this, &Oscilloscope::hideCursors);
    ap->connectProxy("Oscilloscope_Cursors", "OnlEdit_Cursor");
    // The analysis editor's "Cursors" button shows and hides the same lines as this window's.
    // Its clicks, not its check, which also follows this window's button.
    if (const ActionPtr editor = ap->actionOf("OnlEdit_Cursor"))
        for (const QPointer<QWidget>& w : editor->widgets())
            if (auto* b = qobject_cast<QAbstractButton*>(w.data()))
                connect(b, &QAbstractButton::clicked, this, &Oscilloscope::editorBounds, Qt::UniqueConnection);
    ap->connectCoreEvent("Oscilloscope_DispTrace", m_traceList, &TraceList::legacyUpd);
    ap->connectLegacySync("Osci_ShowLeakTraces", this, SLOT(refreshLabel()));
    for (const QByteArray& key : kBufferKeys)
        ap->connectLegacySync(key, m_traceList, &TraceList::force);
    // Needed beside clearOsci: with traces present that method hides the lines but does not
    // uncheck the analysis editor's button, while hideBounds does.
    connect(ui->Oscilloscope_Wipe, &QAbstractButton::released, this, &Oscilloscope::hideBounds, Qt::UniqueConnection);
}

void Oscilloscope::makeCursors(ActionPool* ap)
{
    GraphicsWindow* gw = m_window.data();
    gw->addScans();
    m_scanner = gw->scanner;
    if (m_scanner) {
        m_hairCross = qobject_cast<HairCross*>(m_scanner->first());
        m_scanBay = m_scanner->bay();
        if (m_scanBay) {
            // Row 1, across both columns. The caliper's bay gets the same cell, which works
            // because showScanner and showMeasure each hide the other's bay first.
            ui->ExpansionBay->addWidget(m_scanBay, 1, 0, 1, 2);
            m_scanBay->hide();
            connect(m_scanBay, &CursorBay::sigSendInfo, this, [](const QString& t) { CoreProgram::note(t); });
        }
        ap->connectTrigger("Oscilloscope_Wipe", m_scanner.data(), &CursorPair::clear);
    }
    gw->addCalip();
    m_caliper = gw->caliper;
    if (m_caliper) {
        m_calipBay = m_caliper->bay();
        if (m_calipBay) {
            ui->ExpansionBay->addWidget(m_calipBay, 1, 0, 1, 2);
            m_calipBay->hide();
            connect(m_calipBay, &CursorBay::sigSendInfo, this, [](const QString& t) { CoreProgram::note(t); });
        }
    }
    gw->addBounds();
    // Looked up once and kept, since updateLBound and updateRBound run for every movement of a
    // line.
    m_lBoundAction = ap->actionOf("OnlEdit_LBound");
    m_rBoundAction = ap->actionOf("OnlEdit_RBound");
    if (gw->bounds) {
        // The cast gives null if the scene's item is of another type; setupCursors and the
        // connections below test for that.
        m_left = qobject_cast<XBounds*>(gw->bounds->first());
        m_right = qobject_cast<XBounds*>(gw->bounds->second());
        if (m_left)
            connect(m_left, &XBounds::sigNewFract, this, &Oscilloscope::updateLBound, Qt::UniqueConnection);
        if (m_right)
            connect(m_right, &XBounds::sigNewFract, this, &Oscilloscope::updateRBound, Qt::UniqueConnection);
    }
    // Matches the "Cursors" toggle, which bindKeys starts unchecked.
    gw->hideBounds();
}

// ---- cursors

bool Oscilloscope::hasTraces() const
{
    // A null scene gives false, so a true result also proves that the scene exists. showMeasure,
    // showScanner and showBounds rely on this when they use the pointer without a further test.
    GraphicsWindow* gw = m_window.data();
    if (!gw)
        return false;
    // The 36 slot vectors always stand in the map: a trace is one that holds points.
    QList<VectorItem*> vectors;
    {
        // The two locks are taken one after the other, not nested, and each covers only the
        // copying of its list of pointers.
        QMutexLocker lock(&gw->mapMutex);
        vectors = gw->vectorMap.values();
    }
    {
        QMutexLocker lock(&gw->listMutex);
        vectors += gw->vectList;
    }
    for (VectorItem* v : vectors)
        if (v && !v->hasNoPoints())
            return true;
    return false;
}

bool Oscilloscope::cursorsChecked() const
{
    // A missing pool or an unknown key counts as unchecked, so callers need no test of their own.
    ActionPtr a = m_pool ? m_pool->actionOf("Oscilloscope_Cursors") : ActionPtr();
    return a && a->isChecked();
}

bool Oscilloscope::scannerChecked() const
{
    ActionPtr a = m_pool ? m_pool->actionOf("Oscilloscope_Scanner") : ActionPtr();
    return a && a->isChecked();
}

void Oscilloscope::refreshScanner()
{
    if (m_scanner && scannerChecked())
        m_scanner->refresh();
}

void Oscilloscope::showBounds(bool on)
{
    GraphicsWindow* gw = m_window.data();
    const bool traces = hasTraces();
    // Without a trace the editor's button loses its check too, whether the lines were being
    // switched on or off.
    if (!traces)
        emit sigSyncAnaCrs();
    if (on && traces) {
        // Emitted before the lines are shown, so a directly connected receiver has finished by the
        // time they appear.
        emit sigCrsBounds();
        gw->clearBackground();
        gw->showBounds();
    } else if (on) {
        beep();
        if (m_pool) {
            m_pool->undo("Oscilloscope_Cursors");
            // A tool button's Action keeps no value to undo to: set its check back as well.
            m_pool->syncCheck("Oscilloscope_Cursors", false);
        }
    } else if (gw) {
        gw->hideBounds();
    }
}

// The editor's button clicked: this window's button has taken its check already (the
// proxy) or takes it now, and the lines follow as for a click on that button.
void Oscilloscope::editorBounds(bool on)
{
    if (!m_pool)
        return;
    // If the check still differs, toggling this window's button runs showBounds through its
    // connection, and a second call would repeat the work. If the proxy has already made them
    // equal, or the toggle returns false, showBounds is called directly.
    if (cursorsChecked() != on && m_pool->toggle("Oscilloscope_Cursors", on))
        return;  // the button's own toggle has shown or hidden the lines
    showBounds(on);
}

void Oscilloscope::hideBounds()
{
    if (GraphicsWindow* gw = m_window.data())
        gw->hideBounds();
    if (!hasTraces())
        emit sigSyncAnaCrs();
    if (m_pool)
        m_pool->syncCheck("OnlEdit_Cursor", false);
}

void Oscilloscope::syncAnaBounds()
{
    if (m_pool)
        m_pool->syncCheck("OnlEdit_Cursor", false);
}

void Oscilloscope::showMeasure(bool on)
{
    GraphicsWindow* gw = m_window.data();
    // The button has taken its check by now, so it is given back when there is nothing to measure.
    if (!hasTraces()) {
        emit sigSyncFree(false);
        return;
    }
    // Caliper and scanner exclude each other. The scanner, its bay and its button's check are put
    // away first, also when the caliper is being switched off.
    gw->hideScanner();
    if (m_scanBay)
        m_scanBay->hide();
    emit sigSyncScan(false);
    if (on) {
        gw->showCaliper();
        if (m_calipBay)
            m_calipBay->show();
    } else {
        gw->hideCaliper();
        if (m_calipBay)
            m_calipBay->hide();
    }
}

void Oscilloscope::showScanner(bool on)
{
    GraphicsWindow* gw = m_window.data();
    if (!hasTraces()) {
        emit sigSyncScan(false);
        return;
    }
    // Mirror of showMeasure: the caliper goes first, as both bays share one grid cell.
    gw->hideCaliper();
    if (m_calipBay)
        m_calipBay->hide();
    emit sigSyncFree(false);
    if (on) {
        gw->showScanner();
        if (m_scanBay)
            m_scanBay->show();
    } else {
        gw->hideScanner();
        if (m_scanBay)
            m_scanBay->hide();
    }
}

void Oscilloscope::hideCursors()
{
    if (!m_pool)
        return;
    // Goes through the toggles rather than the scene, so that the buttons lose their checks and
    // the connected slots do the hiding.
    for (const QByteArray& key : kCursorKeys)
        m_pool->toggle(key, false);
}

void Oscilloscope::clearOsci()
{
    if (m_pool)
        m_pool->toggle("Oscilloscope_Freeze", false);
    // Called as well as the toggle, so the cache is released even without a pool or when the
    // button was not checked.
    TraceCache::SetFrozen(false);
    GraphicsWindow* gw = m_window.data();
    if (gw && hasTraces()) {
        gw->hideBounds();
        gw->hideCaliper();
        gw->hideScanner();
        for (CursorBay* b : {m_scanBay.data(), m_calipBay.data()})
            if (b)
                b->hide();
        // Hiding the items does not touch the buttons, so their checks are dropped by signal.
        emit sigSyncFree(false);
        emit sigSyncScan(false);
        return;
    }
    emit sigSyncAnaCrs();
    emit sigSyncScan(false);
    emit sigSyncFree(false);
}

void Oscilloscope::clearTrList()
{
    if (m_traceList)
        m_traceList->clear();
}

bool Oscilloscope::setupBounds()
{
    // The result tells the caller whether the bounds were requested; with no trace nothing is
    // emitted.
    if (!hasTraces())
        return false;
    emit sigCrsBounds();
    return true;
}

void Oscilloscope::updateBounds()
{
    if (cursorsChecked() && hasTraces())
        emit sigCrsBounds();
}

void Oscilloscope::syncBounds(TreeNode node)
{
    TreeNode series = PulsTree::seriesOf(node);
    // A node outside any series is ignored, and so is a step within the same one: going from sweep
    // 1 to sweep 5 of a series requests nothing.
    if (!series || series == gLastSeries)
        return;
    // Remembered even if the cursors are off and updateBounds stays silent. Nothing is lost,
    // because showBounds requests the bounds itself when they are switched on.
    gLastSeries = series;
    updateBounds();
}

void Oscilloscope::setupCursors(double leftBound, double rightBound, double offset, double segmLen, bool canAdjust)
{
    for (XBounds* b : {m_left.data(), m_right.data()}) {
        if (!b)
            continue;
        // Both lines get the new offset and scale before either fraction is set, so setFraction
        // does not work with the values of the previous segment.
        b->offset = offset;
        b->scale = segmLen;
        b->setInteractive(canAdjust);
    }
    if (m_left)
        m_left->setFraction(leftBound);
    if (m_right)
        m_right->setFraction(rightBound);
}

void Oscilloscope::updateLBound(double x)
{
    // While the cursors are off, a moved line changes neither the editor's field nor the analysis.
    if (!cursorsChecked())
        return;
    if (m_lBoundAction)
        m_lBoundAction->syncValue(x);
    // The analysis measures between the bounds the user dragged, not only the editor's box.
    emit sigLBoundMoved(x);
}

void Oscilloscope::updateRBound(double x)
{
    if (!cursorsChecked())
        return;
    if (m_rBoundAction)
        m_rBoundAction->syncValue(x);
    emit sigRBoundMoved(x);
}

void Oscilloscope::selectCursor(int row)
{
    // Selecting a row matters to the scanner only while its bay is on screen; otherwise the bay
    // keeps its previous trace.
    if (!m_scanner || !m_scanBay || !m_scanBay->isVisible())
        return;
    m_scanBay->setTraces(row);
    refreshScanner();
}

void Oscilloscope::updateScanBay(const QStringList& names)
{
    // An empty list leaves the old names in place. Unlike selectCursor this does not ask for a
    // visible bay, so the names are current when the bay is opened.
    if (names.isEmpty() || !m_scanner || !m_scanBay)
        return;
    m_scanBay->setTraceList(names);
    refreshScanner();
}

void Oscilloscope::syncScanner(int slot)
{
    if (m_scanBay && m_scanBay->isVisible() && m_traceList && slot == m_traceList->currentRow())
        refreshScanner();
}

void Oscilloscope::updateScanner() { refreshScanner(); }

// The node is not used; as with updateScanner, nothing happens while the scanner's button is
// unchecked.
void Oscilloscope::updateTarget(TreeNode) { refreshScanner(); }

// ---- traces

void Oscilloscope::selectTrace(int index)
{
    GraphicsWindow* gw = m_window.data();
    // Slots count from 0 to 35, one for each of the scene's 36 slot vectors.
    if (!gw || index < 0 || index > 35)
        return;
    // The grid takes the units of the selected trace only if its slot holds points; for an empty
    // slot the old units stay, but focus and signal still follow.
    if (VectorItem* v = gw->vectorInSlot(index); v && !v->hasNoPoints() && m_traceList) {
        for (const TraceList::Entry& e : m_traceList->entries()) {
            if (e.slot == index) {
                gw->setGridTexts(e.xUnit, e.yUnit, -1);
                break;
            }
        }
    }
    gw->focusSlot(index);
    emit sigNewProp(index);
}

void Oscilloscope::updateTrace(uint slot, bool lines, GraphType::Marker marker)
{
    GraphicsWindow* gw = m_window.data();
    // The slot is unsigned, so one upper limit is enough: a caller's -1 arrives as 4294967295 and
    // is rejected.
    if (!gw || slot > 35 || !hasTraces())
        return;
    if (VectorItem* v = gw->vectorInSlot(int(slot)))
        v->setDisplay(lines, int(marker));
}

void Oscilloscope::enableTrace(bool on) { ui->traceBox->setEnabled(on); }

void Oscilloscope::setPersistency(bool on)
{
    if (GraphicsWindow* gw = m_window.data())
        gw->setOverlayPainting(on);
}

void Oscilloscope::syncOverlay()
{
    // Reads the setting again instead of taking an argument, because the core may have changed it
    // without this window's button.
    if (GraphicsWindow* gw = m_window.data(); gw && m_overlaySweeps)
        gw->setOverlayPainting(*m_overlaySweeps);
}

void Oscilloscope::resetPage()
{
    TraceTable::Reset();
    OsciWindow::ResetPage();
}

// ---- acquisition

void Oscilloscope::setSilent(bool silent)
{
    if (GraphicsWindow* gw = m_window.data())
        gw->setSilent(silent);
    // The bays are null if their cursors could not be made, hence the test in the loop.
    for (QWidget* w : {static_cast<QWidget*>(ui->Oscilloscope_Scanner), static_cast<QWidget*>(ui->Oscilloscope_Measure),
                       static_cast<QWidget*>(ui->Oscilloscope_Cursors), static_cast<QWidget*>(ui->Oscilloscope_TrProp),
                       static_cast<QWidget*>(m_scanBay.data()), static_cast<QWidget*>(m_calipBay.data())})
        if (w)
            w->setEnabled(!silent);
    if (silent) {
        // Starting an acquisition ends a freeze through the action, the button and the cache, so
        // all three agree even without a pool. The end of an acquisition does not bring the freeze
        // back.
        if (m_pool)
            m_pool->toggle("Oscilloscope_Freeze", false);
        ui->Oscilloscope_Freeze->setChecked(false);
        TraceCache::SetFrozen(false);
    }
}

void Oscilloscope::acquireStarted(bool started)
{
    if (!m_cache)
        return;
    // Done for start and stop alike, so two starts in a row leave a single handler. Disconnecting
    // an empty or already closed connection does nothing.
    disconnect(m_firstData);
    if (!started)
        return;
    // The first trace of new data refreshes the labels once; a call from this handler has
    // no sender, so the refresh runs.
    m_firstData = connect(m_cache, &TraceCache::sigNewData, this, [this](int slot) {
        // Waits for the first slot; data for higher slots leaves the connection in place.
        if (slot > 0)
            return;
        // Ends the connection on the first hit, so later data for slot 0 in the same acquisition
        // does not refresh the labels again.
        disconnect(m_firstData);
        QMetaObject::invokeMethod(this, [this] { refreshLabel(true); }, Qt::QueuedConnection);
    });
}

void Oscilloscope::freeze(bool on)
{
    // The flag is static and not a member of this cache, which is why the destructor and clearOsci
    // reset it.
    if (m_cache)
        TraceCache::SetFrozen(on);
}

// ---- keys and output

void Oscilloscope::keyPressEvent(QKeyEvent* e)
{
    GraphicsWindow* gw = m_window.data();
    if (!gw)
        return;
    // Key events start out accepted. Clearing the flag first makes the test below show whether the
    // scene really used the key; if it did not, the dialog gets it.
    e->setAccepted(false);
    QApplication::sendEvent(gw, e);
    if (!e->isAccepted())
        CoreDialog::keyPressEvent(e);
}

void Oscilloscope::print()
{
    if (GraphicsWindow* gw = m_window.data())
        gw->print();
}

void Oscilloscope::copy()
{
    if (GraphicsWindow* gw = m_window.data())
        gw->copy();
}
