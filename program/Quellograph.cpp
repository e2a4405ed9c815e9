#include "program/Quellograph.h"
#include "program/TreeLog.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/SeriesSetup.h"
#include "analysis/equations/EquationWindows.h"
#include "amplifier/windows/TestPulse.h"
#include "analysis/ChirpWindow.h"
#include "analysis/LockInWindow.h"
#include "analysis/ImagingWindow.h"
#include "analysis/PhotoWindow.h"
#include "analysis/StimWaveWindows.h"
#include "analysis/GraphLayoutWindow.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlGraph.h"
#include "app/Action.h"
#include "app/Control.h"
#include "app/EventUtil.h"
#include "app/LegacyGlue.h"
#include "app/CoreThread.h"
#include "app/PState.h"
#include "StimEditor/StimEdit.h"
#include "display/GetFile.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/windows/ProbeSelectorWindow.h"
#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/drivers/VekoAlertWindow.h"
#include "display/Oscilloscope.h"
#include "display/Replay.h"
#include "display/TraceTableLinks.h"
#include "display/TraceCache.h"
#include "display/TreeDlg.h"
#include "analysis/Parameters.h"
#include "display/OsciWindow.h"
#include "display/TrProperties.h"
#include "devices/IOControl.h"
#include "devices/SolChanger.h"
#include "devices/SolEdit.h"
#include "devices/SolModel.h"
#include "graphics/ColorEdit.h"
#include "graphics/Graph.h"
#include "graphics/GraphPane.h"
#include "graphics/Viewport.h"
#include "graphics/TraceColor.h"
#include "protocol/ProtAmplifier.h"
#include "protocol/ProtDisplay.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtFileEvents.h"
#include "export/Export.h"
#include "settings/Configuration.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "tools/ErrorLog.h"
#include "tools/KeyEdit.h"
#include "tools/Notebook.h"
#include "tools/Printer.h"
#include "trees/Bundle.h"
#include "trees/SolTree.h"
#include "trees/Tree.h"

#include <QCoreApplication>
#include <QGraphicsSceneContextMenuEvent>
#include <QDebug>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>

namespace {

QString ChosenSettingsFile() { return Settings::folders().settingsFile; }

// The windows that the core opens through its own menus.
const QList<QByteArray> kCoreOpened = {"Windows_Oscilloscope", "Windows_Amplifier",       "Windows_Parameters",
                                       "Windows_IOControl",    "Windows_Photometry",      "Windows_LockIn",
                                       "Windows_Chirp",        "Windows_ProtocolMethods", "Windows_Calculator",
                                       "Windows_ProbeSelector"};
const QList<QByteArray> kOwnWindows = {
    "Windows_Control",  "Windows_Protocol",  "Windows_StimEdit",   "Windows_TreeDlg",   "Windows_OnlEdit",
    "Windows_Analysis1", "Windows_Analysis2", "Windows_SolEdit",    "Windows_SolChanger", "Windows_TestPulse",
    "Windows_Notebook", "Windows_BringAlltoFront"};
const QList<QByteArray> kShownWindowKeys = {
    "Windows_Oscilloscope", "Windows_Amplifier", "Windows_StimEdit", "Windows_OnlEdit",
    "Windows_Parameters",   "Windows_Photometry", "Windows_Imaging", "Windows_LockIn",  "Windows_Chirp",
    "Windows_SolEdit",      "Windows_SolChanger", "Windows_TestPulse", "Windows_Calculator"};

// The online analysis draws through the graphs' core entries; the graph objects themselves come
// from the analysis graph windows when they exist.
void LinkAnalysisGraphs()
{
    AnalysisStore::Links& l = AnalysisStore::links();
    l.addJoined = [](void* g, double x, double y, int e) { Graph::coreAddJoined(static_cast<Graph*>(g), x, y, e); };
    l.addUnjoined = [](void* g, double x, double y, int e) {
        Graph::coreAddUnjoined(static_cast<Graph*>(g), x, y, e);
    };
    l.setRange = [](void* g, double left, double top, double right, double bottom) {
        Graph::coreSetRange(static_cast<Graph*>(g), left, top, right, bottom);
    };
    l.grey = [](void* g) { Graph::coreGrey(static_cast<Graph*>(g)); };
    l.setPoints = [](void* g, int e, const double* x, const double* y, int count) {
        Graph::coreSetData(static_cast<Graph*>(g), e, x, y, count, false);
    };
}

// The protocol's solution steps look solutions up in the pool and select them in the lists of
// the solution editor; run on the core thread, a step waits until the lists are set.
void connectSolutionSteps(ProtEditor* editor, SolEdit* solEdit)
{
    ProtAmplifierLinks().indexOfSolution = [](int number) {
        return SolPool::current ? int(SolPool::current->indexOfSolution(number)) : 0;
    };
    if (!editor || !solEdit)
        return;
    editor->panelModels.solutions = solEdit->model();
    QPointer<SolEdit> sol = solEdit;
    auto select = [sol](void (SolEdit::*slot)(int), int index) {
        if (!sol)
            return;
        const auto type = QThread::currentThread() == sol->thread() ? Qt::DirectConnection
                                                                    : Qt::BlockingQueuedConnection;
        QMetaObject::invokeMethod(sol, [sol, slot, index] { (sol->*slot)(index); }, type);
    };
    QObject::connect(editor, &ProtEditor::sigIntSolEvent, solEdit,
                     [select](int index) { select(&SolEdit::processIntSolEvent, index); }, Qt::DirectConnection);
    QObject::connect(editor, &ProtEditor::sigExtSolEvent, solEdit,
                     [select](int index) { select(&SolEdit::processExtSolEvent, index); }, Qt::DirectConnection);
}

}  // namespace

Quellograph::Quellograph() : CoreProgram(QCoreApplication::applicationName())
{
    // The error log pane first: every window and the core may report into it.
    auto* errorLog = new ErrorLog();
    errorLog->setMinimumWidth(120);
    m_errorLog = errorLog;
    Notebook::InstallEntries(errorLog);
    // Every tree's messages ("Error loading file", version and level mismatches, the "###"
    // faults) go to the program's log, the trees made before it included.
    Tree::setErrorLog(new TreeLog(this));
    // The key bindings editor next: it is the one road of every window's keys to the Actions.
    m_keyEdit = new KeyEdit(this);
    // After the program state, before any window: the settings choose and read their file.
    m_setup = new Setup(this);
    ProgramSettings settings;
    settings.file = &ChosenSettingsFile;
    settings.storeOnQuit = [] { return Setup::storeOnQuit(); };
    settings.verifyQuit = [] { return Setup::verifyQuit(); };
    settings.neverStored = [] { return Setup::neverStored(); };
    Setup* setup = m_setup.data();
    settings.noADBoard = [setup] { return setup->noADBoard(); };
    settings.store = [setup] { return setup->storeSettings(); };
    setSettings(settings);
    CoreDialog::setSettingsFileOf(&ChosenSettingsFile);
    showLogo(QStringLiteral("Welcome to ") + QString::fromLatin1(appName()));
    takeSettingsSnapshot();

    loadFunctions("Quellograph.glp");
    m_controlWindow = new Control(this, pstate());
    setControlWindow(m_controlWindow);
    addWindow(m_controlWindow, false);
    addWindow(m_keyEdit, false);
    connect(m_keyEdit.data(), &CoreDialog::sigActivated, this, &CoreProgram::adjustMenus);
    createMenuBar();
    buildBundle();
    LinkAnalysisGraphs();
    buildAppMenu();
    buildWindowsMenu();
    buildHelpMenu();
    // The windows, each with this program object, in their fixed order: configuration,
    // amplifiers, oscilloscope, I/O control, chirp wave, equations, calculator, lock-in,
    // parameters, stimulus editor, graph layouts, analysis editor and graphs, test pulse,
    // solution editor, protocol editor, sine wave, chirp, trace properties, data-file dialog,
    // photometry, imaging, data tree, start-up dialog, perfusion control. Those of subsystems
    // not built yet join at their place as they arrive.
    // The colour table before any window draws; its sets are edited on the configuration's
    // colour page.
    TraceColor::create(1.0);
    ColorEdit::installInConfiguration();
    auto* configuration = new Configuration(this, m_setup.data());
    addWindow(configuration, true);
    // The Control window's "Setup" button brings the configuration to the front.
    connect(m_controlWindow.data(), &Control::sigSetup, configuration, &CoreDialog::showFront, Qt::UniqueConnection);
    // The amplifier window, right after the configuration.
    auto* amplifierWindow = new Amplifier(this);
    addWindow(amplifierWindow, true);
    addWindow(new VeskAlertWindow(this), true);
    // The probe selectors' window shows the core's "ProbeSelector" dialog.
    addWindow(new ProbeSelectorWindow(this), true);
    auto* oscilloscope = new Oscilloscope(this);
    addWindow(oscilloscope, true);
    // The I/O control window shows the core's "IOControl" dialog.
    addWindow(new IOControl(this), true);
    addWindow(new Chirpwave(this), true);
    addWindow(new Equation(this), true);
    addWindow(new Calculator(this), true);
    // The Data Parameters window, before the stimulus editor.
    auto* parameters = new Parameters(this);
    addWindow(parameters, true);
    auto* stimEdit = new StimEdit(this);
    addWindow(stimEdit, false);
    // The test-pulse window, after the analysis windows and before the protocol editor, which
    // then reaches it: the readouts of a protocol step and the editor that starts test series.
    auto* testPulse = new TestPulse(this);
    addWindow(testPulse, false);
    // The solution editor before the protocol editor: its pool is read before the solution
    // steps of the protocol pool look their solutions up.
    auto* solEdit = new SolEdit(this);
    addWindow(solEdit, false);
    buildProtocolEditor(stimEdit);
    connectSolutionSteps(m_protEditor.data(), solEdit);
    testPulse->setProtEditor(m_protEditor);
    // The test-pulse window's protocol ("#" names) and sequence test series run in the editor.
    TestPulse::links().startProtocolByName = [](const QByteArray& name, bool start) {
        auto* editor = qobject_cast<ProtEditor*>(instance() ? instance()->findWindow("Protocol").data() : nullptr);
        return editor && editor->runProtocolByName(name, start);
    };
    TestPulse::links().startSequenceByName = [](const QByteArray& name, bool start) {
        auto* editor = qobject_cast<ProtEditor*>(instance() ? instance()->findWindow("Protocol").data() : nullptr);
        return editor && editor->runSequenceByName(name, start);
    };
    if (m_protEditor) {
        connect(m_protEditor, &ProtEditor::sigReadAdcAndUpdate, testPulse, &TestPulse::readAdcAndUpdate,
                Qt::DirectConnection);
        // The step is emitted on the core thread, which runs the pulse itself.
        connect(m_protEditor, &ProtEditor::sigTestPulseEvent, testPulse, &TestPulse::testPulseEvent,
                Qt::DirectConnection);
    }
    // The chirp settings: the core shows them when it opens its chirp dialog.
    addWindow(new Chirp(this), true);
    // The lock-in settings: the core shows them when it opens its lock-in dialog.
    addWindow(new LockIn(this), true);
    // The photometry settings show the core's "Photometry" dialog; the imaging form beside them.
    addWindow(new Photometry(this), true);
    addWindow(new Imaging(this), true);
    auto* bundleObject = qobject_cast<Bundle*>(m_bundle.data());
    Replay::InitModule();
    TraceTableLinks::Install();
    Replay::InstallLinks();
    // The trace properties before the data-file dialog: the oscilloscope draws by its flags
    // and opens it from the "Osci" menu, its button and a trace's context menu.
    auto* trProperties = new TrProperties(this);
    addWindow(trProperties, false);
    connect(trProperties, &TrProperties::sigStyle, oscilloscope, &Oscilloscope::updateTrace);
    connect(oscilloscope, &Oscilloscope::sigProp, trProperties, &TrProperties::propChoose);
    connect(oscilloscope, &Oscilloscope::sigNewProp, trProperties, &TrProperties::switchCtx);
    auto* getFile = new GetFile(this);
    addWindow(getFile, false);
    addWindow(new PhotometryWave(this), true);
    auto* treeDlg = new TreeDlg(this, bundleObject);
    addWindow(treeDlg, false);
    if (bundleObject) {
        connect(bundleObject, &Bundle::sigBndlOpen, treeDlg, &TreeDlg::attachBndl, Qt::DirectConnection);
        connect(bundleObject, &Bundle::sigBndlLoaded, treeDlg, &TreeDlg::bndlLoaded, Qt::DirectConnection);
        connect(this, &CoreProgram::sigGuiQuits, treeDlg, &TreeDlg::detachBndl, Qt::DirectConnection);
    }
    // The oscilloscope follows the data file and the data tree's current node.
    if (bundleObject)
        connect(bundleObject, &Bundle::sigBndlOpen, oscilloscope, &Oscilloscope::enableTrace);
    connect(treeDlg, &TreeDlg::sigNewTarget, oscilloscope, &Oscilloscope::updateScanner);
    // The window holds the node handed over, under its own lock, before the core takes the
    // "Parameters_Update" posted after it; a closed data file leaves it no node to follow.
    connect(treeDlg, &TreeDlg::sigNewTarget, parameters, &Parameters::newNode, Qt::DirectConnection);
    if (bundleObject)
        connect(bundleObject, &Bundle::sigBndlClosed, parameters, [parameters] { parameters->newNode(nullptr); },
                Qt::DirectConnection);
    connect(treeDlg, &TreeDlg::sigNewNode, oscilloscope, &Oscilloscope::syncBounds, Qt::QueuedConnection);
    connect(treeDlg, &TreeDlg::sigNewNode, oscilloscope->traceList(), &TraceList::update);
    connectDisplaySteps(treeDlg);
    // The analysis step reaches the analysis editor on the core thread, which places the graphs
    // there and waits for the GUI thread to do the rest.
    auto* layout1 = new GraphLayoutWindow(this, 1);
    addWindow(layout1, false);
    auto* layout2 = new GraphLayoutWindow(this, 2);
    addWindow(layout2, false);
    auto* onlEdit = new OnlEdit(this);
    addWindow(onlEdit, false);
    auto* onlGraph = new OnlGraph(this, onlEdit, onlEdit);
    connectGraphLayouts(onlEdit, onlGraph, {layout1, layout2});
    if (m_protEditor)
        connect(m_protEditor, &ProtEditor::sigOnlEvent, onlEdit, &OnlEdit::processEvent, Qt::DirectConnection);
    // The cyclic-voltammetry step writes its method into the pool on the core thread, which
    // then waits for the lists; the oscilloscope draws the current function's cursor span.
    if (m_protEditor)
        connect(m_protEditor, &ProtEditor::sigCreateCVMethod, onlEdit, &OnlEdit::createCVMethod,
                Qt::DirectConnection);
    OnlEdit::cvLinks().selectedAmplifier = [] {
        auto current = ProtAmplifierLinks().currentAmplifier;
        return current ? int(current()) : 0;
    };
    connect(oscilloscope, &Oscilloscope::sigCrsBounds, onlEdit, &OnlEdit::crsBounds);
    connect(onlEdit, &OnlEdit::sigSetupCursor, oscilloscope, &Oscilloscope::setupCursors);
    connect(oscilloscope, &Oscilloscope::sigLBoundMoved, onlEdit, &OnlEdit::setCursorLeft);
    connect(oscilloscope, &Oscilloscope::sigRBoundMoved, onlEdit, &OnlEdit::setCursorRight);
    connect(onlEdit, &OnlEdit::sigUpdateCursors, oscilloscope, &Oscilloscope::updateBounds);
    auto* startupDialog = new Startup(this);
    m_startupWindow = startupDialog;
    addWindow(startupDialog, false);
    connect(startupDialog, &Startup::sigStartup, this, &CoreProgram::startup, Qt::DirectConnection);
    connect(startupDialog, &Startup::sigTerminate, this, &CoreProgram::terminate, Qt::QueuedConnection);
    // The perfusion control last of all windows: its name boxes show the solution editor's model
    // and follow its rows when they are moved or deleted.
    auto* solChanger = new SolChanger(this, solEdit->model());
    addWindow(solChanger, false);
    connect(solEdit->model(), &QAbstractItemModel::rowsAboutToBeRemoved, solChanger, &SolChanger::updateDelSolName);
    // Connections between the objects built so far.
    if (auto* bundle = qobject_cast<Bundle*>(m_bundle.data())) {
        connect(this, &CoreProgram::sigGuiQuits, bundle, &Bundle::close, Qt::DirectConnection);
        connect(bundle, &Bundle::sigBndlOpen, this, &Quellograph::fileLoaded);
    }
    setTiledWindows({"Amplifier", "Control", "Oscilloscope", "TreeDlg", "Notebook", "TestPulse"});
}

// The Graph Layout windows show the editor's graphs: a click selects the graph in the editor and
// gives its menu the editor's entry, the editor's layout changes reach both panes, and each new
// view gets its online graph.
void Quellograph::connectGraphLayouts(OnlEdit* editor, OnlGraph* graphs, const QList<GraphLayoutWindow*>& windows)
{
    for (GraphLayoutWindow* w : windows) {
        connect(w, &GraphLayoutWindow::sigTouch, editor, &OnlEdit::selectGraph);
        connect(w, &GraphLayoutWindow::sigCntxt, editor, &OnlEdit::addCntxt);
        connect(editor, &OnlEdit::sigLayoutSync, w, &GraphLayoutWindow::syncLayout);
        connect(w->pane(), &GraphPane::sigAddGraph, graphs, &OnlGraph::addGraph);
    }
    connect(graphs, &OnlGraph::sigSyncEdit, editor, &OnlEdit::updateGraphUi);
    // A new series brings both panes in line with their selectors; the core asks on its thread.
    static QList<QPointer<GraphLayoutWindow>> shown;
    shown.clear();
    for (GraphLayoutWindow* w : windows)
        shown << w;
    AnalysisStore::links().refreshLayout = [] {
        for (const QPointer<GraphLayoutWindow>& w : shown)
            if (w)
                QMetaObject::invokeMethod(w.data(), "syncPane", Qt::AutoConnection);
    };
}

// The data file object: no Qt parent, on the core thread, as long as the process runs.
void Quellograph::buildBundle()
{
    Bundle::Links& links = Bundle::links();
    links.acquiring = &PState::Acquiring;
    links.running = &PState::Running;
    links.virtualHardware = &PState::VirtualHardware;
    links.coreThread = [] { return static_cast<QThread*>(ActionQueue::coreThread()); };
    links.note = &CoreProgram::note;
    links.error = &CoreProgram::error;
    links.critical = &CoreProgram::critical;
    links.setup = m_setup.data();
    // The bundle's notebook part and the notebook file beside an unpacked bundle; the bundle asks
    // only while "NotebookStore_Setup" is on.
    links.notebookLoadBundle = &Notebook::BundleLoad;
    links.notebookSaveBundle = &Notebook::BundleSave;
    links.notebookLoadFile = &Notebook::BundleLoadFile;
    links.notebookSaveFile = &Notebook::BundleSaveFile;
    links.notebookNewFile = &Notebook::BundleNewFile;
    auto* bundle = new Bundle(this);
    m_bundle = bundle;
    setBundle(bundle);
    StoreTarget store;
    store.object = bundle;
    store.canStore = [bundle] { return bundle->canStore(); };
    store.setStore = [bundle](bool on) { bundle->setStoring(on); };
    if (m_controlWindow)
        m_controlWindow->setStoreTarget(store);
}

// The protocol editor with the stimulus editor's pool: its executor runs the sequences started
// from the Control window's sequence list.
void Quellograph::buildProtocolEditor(StimEdit* stimEdit)
{
    auto* editor = new ProtEditor(this);
    m_protEditor = editor;
    addWindow(editor, false);
    addWindow(new Sinewave(this), true);
    QPointer<StimEdit> stim = stimEdit;
    editor->hooks.hasStimulusEditor = [stim] { return !stim.isNull(); };
    editor->hooks.hasStimulusPool = [editor] { return editor->stimulusPool() != nullptr; };
    editor->hooks.shownSequenceFailed = [stim](int sequence) { return stim && stim->shownCopyFailed(sequence); };
    editor->hooks.gapFreeSequence = &ProtEditor::SweepGapFreeSequence;
    editor->defaultPoolFile = [this] { return m_setup ? m_setup->defaultProtFile() : QString(); };
    // Both run on the core thread that emits them: the parameter step changes the pool before
    // the next sweep is built, and the cyclic-voltammetry step selects "CV" right after the build.
    // The file steps: the export module's entry and state, and the automatic loading that a
    // protocol's close must not trigger.
    ProtExportLinks().exportPath = &Export::Path;
    ProtExportLinks().setExportPath = [](const QString& path) { Export::SetPath(path); };
    ProtExportLinks().overwrite = &Export::Overwrite;
    ProtExportLinks().setOverwrite = &Export::SetOverwrite;
    ProtExportLinks().setFullSweep = &Export::SetFullSweep;
    ProtExportLinks().startExport = &Export::StartExport;
    connect(editor, &ProtEditor::sigConnectAutoLoad, this, &Quellograph::connectAutoLoad, Qt::DirectConnection);
    if (stimEdit) {
        connect(editor, &ProtEditor::sigSetPgfEvent, stimEdit, &StimEdit::pgfEvent, Qt::DirectConnection);
        connect(editor, &ProtEditor::sigCreateCVSeq, stimEdit, &StimEdit::createCVSeq, Qt::DirectConnection);
    }
}

// The replay and sweep-label steps reach the data tree, and the display steps the
// oscilloscope's trace flags and the entry whose filter it shows. A replay waits until the
// data tree has handled it.
void Quellograph::connectDisplaySteps(TreeDlg* treeDlg)
{
    // The trace properties table is a window's: changed on the GUI thread.
    ProtDisplayLinks().setTraceShown = [](int slot, bool shown) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            TrProperties::setShow(slot, shown);
        else
            QMetaObject::invokeMethod(app, [slot, shown] { TrProperties::setShow(slot, shown); },
                                      Qt::BlockingQueuedConnection);
    };
    ProtDisplayLinks().shownFilterEntry = &OsciWindow::CurrentTrace;
    ProtEditor* editor = m_protEditor.data();
    if (!editor || !treeDlg)
        return;
    QPointer<TreeDlg> tree = treeDlg;
    connect(editor, &ProtEditor::sigReplayEvent, treeDlg,
            [tree](void* node, const QByteArray& what, bool marked, bool replay, bool wipeOsci, bool wipeAnalysis) {
                if (!tree)
                    return;
                const auto type = QThread::currentThread() == tree->thread() ? Qt::DirectConnection
                                                                              : Qt::BlockingQueuedConnection;
                QMetaObject::invokeMethod(
                    tree, [=] { tree->processEvent(node, what, marked, replay, wipeOsci, wipeAnalysis); }, type);
            },
            Qt::DirectConnection);
    connect(editor, &ProtEditor::sigSyncNode, treeDlg, [tree](void* node) {
        if (tree)
            tree->syncNode(node);
    }, Qt::QueuedConnection);
    // The export step selects its node and waits until the data tree has made it current.
    connect(editor, &ProtEditor::sigSelNode, treeDlg, [tree](void* node) {
        if (!tree)
            return;
        const auto type = QThread::currentThread() == tree->thread() ? Qt::DirectConnection
                                                                      : Qt::BlockingQueuedConnection;
        QMetaObject::invokeMethod(tree, [tree, node] { if (tree) tree->newSelect(node); }, type);
    }, Qt::DirectConnection);
}

// The notebook, once, when the program starts: its window and its three menus join the
// pool, and it starts a new notebook when the GUI is ready.
void Quellograph::buildNotebook()
{
    if (m_notebook)
        return;
    auto* notebook = new Notebook(this, m_errorLog.data());
    notebook->setMinimumWidth(120);
    m_notebook = notebook;
    addWindow(notebook->window(), false);
    for (QMenu* menu : {notebook->notebookMenu(), notebook->editorMenu(), notebook->finderMenu()}) {
        registerMenu(menu->objectName().toLatin1(), menu);
        registerDialog(menu);
    }
    connect(notebook, &Editor::sigUpdateMenu, this, &CoreProgram::adjustEditMenu, Qt::QueuedConnection);
    connect(this, &CoreProgram::sigGuiReady, notebook, &Notebook::start, Qt::QueuedConnection);
}

void Quellograph::startup()
{
    buildNotebook();
    CoreProgram::startup();
    buildPrinter();
}

// The print service, once, when the program has a "File" menu; the Edit menu's "Print Front
// Window" prints the front window with it, and "Print Margins..." sets the margins of the jobs.
void Quellograph::buildPrinter()
{
    if (m_printer || (!menuOf("File") && !actionOf("File")))
        return;
    auto* printer = new Printer(this);
    m_printer = printer;
    // An item of the program's own, without a control key: the functions data base has none
    // for it.
    if (QMenu* edit = menuOf("Edit")) {
        edit->addSeparator();
        QAction* print = edit->addAction(QStringLiteral("Print Front Window"));
        print->setObjectName(QStringLiteral("PrintFrontWindow"));
        connect(print, &QAction::triggered, printer, &Printer::printFrontDialog);
        QAction* margins = edit->addAction(QStringLiteral("Print Margins..."));
        margins->setObjectName(QStringLiteral("PrintMargins"));
        connect(margins, &QAction::triggered, printer, &Printer::marginDialog);
    }
}

Printer* Quellograph::printer() const { return qobject_cast<Printer*>(m_printer.data()); }

Notebook* Quellograph::notebook() const { return qobject_cast<Notebook*>(m_notebook.data()); }
ErrorLog* Quellograph::errorLog() const { return m_errorLog.data(); }

KeyEdit* Quellograph::keyEdit() const { return m_keyEdit.data(); }

bool Quellograph::handleKey(QKeyEvent* event, const QByteArray& windowName)
{
    KeyEdit* keys = m_keyEdit.data();
    if (!keys || !event)
        return false;
    const bool taken = windowName.isEmpty() ? keys->dispatchKey(event) : keys->dispatchWindowKey(event, windowName);
    if (taken)
        EventUtil::recordKey(event);
    return taken;
}

QWidget* Quellograph::startupWindow() const { return m_startupWindow.data(); }

void Quellograph::addWindow(QWidget* window, bool legacy)
{
    registerWindow(window, legacy);
    if (auto* dlg = qobject_cast<CoreDialog*>(window); dlg && m_setup)
        m_setup->addWindow(dlg->objectName(), dlg, [dlg] { emit dlg->sigWriteSettings(); });
}

// ---------------------------------------------------------------------------------------------
// Menus

void Quellograph::buildAppMenu()
{
    auto* menu = new QMenu(QStringLiteral("App"));
    menu->setObjectName(QStringLiteral("App"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit"))->setObjectName(QStringLiteral("File_Quit"));
    registerMenu("App", menu);
    registerDialog(menu);
}

void Quellograph::buildWindowsMenu()
{
    auto* menu = new QMenu(QStringLiteral("Windows"));
    menu->setObjectName(QStringLiteral("Windows"));
    static const char* const kItems[][2] = {
        {"Oscilloscope", "Windows_Oscilloscope"},   {"Amplifier", "Windows_Amplifier"},
        {"Data Tree", "Windows_TreeDlg"},           {"Protocol Editor", "Windows_Protocol"},
        {"Stimulus Editor", "Windows_StimEdit"},    {"Analysis Editor", "Windows_OnlEdit"},
        {"Data Parameters", "Windows_Parameters"},  {"Notebook", "Windows_Notebook"},
        {"Graph Layout 1", "Windows_Analysis1"},    {"Graph Layout 2", "Windows_Analysis2"},
        {"Test Pulse", "Windows_TestPulse"},        {"I/O Control", "Windows_IOControl"},
        {"Photometry", "Windows_Photometry"},       {"Photometry/Imaging", "Windows_Imaging"},
        {"Lock-In", "Windows_LockIn"},
        {"Spectroscopy", "Windows_Chirp"},          {"Solution Editor", "Windows_SolEdit"},
        {"Perfusion Control", "Windows_SolChanger"}, {"Calculator", "Windows_Calculator"},
        {"Probe Selector", "Windows_ProbeSelector"},
    };
    for (const auto& item : kItems)
        menu->addAction(QString::fromLatin1(item[0]))->setObjectName(QString::fromLatin1(item[1]));
    if (QAction* imaging = menu->findChild<QAction*>(QStringLiteral("Windows_Imaging"), Qt::FindDirectChildrenOnly)) {
        imaging->setToolTip(QStringLiteral("Photometry/Imaging Configuration"));
        imaging->setStatusTip(imaging->toolTip());
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Default Window Positions"))->setObjectName(QStringLiteral("Windows_Defaults"));
    registerMenu("Windows", menu);
    registerDialog(menu);
    connectTrigger("Windows_Defaults", static_cast<CoreProgram*>(this), &CoreProgram::adjustDialogs);
    // A window that joins later enables its item the next time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, &Quellograph::syncWindowItems);
}

void Quellograph::syncWindowItems()
{
    QMenu* menu = menuOf("Windows");
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        const QByteArray key = item->objectName().toLatin1();
        if (!key.startsWith("Windows_") || key == "Windows_Defaults")
            continue;
        // Both roads end at the window of the item's name: the program's own windows show
        // themselves, and the core's raise reaches the window that shows its dialog.
        bool opens = !findWindow(key.mid(int(sizeof "Windows_" - 1))).isNull();
        // The Spectroscopy window shows the chirp dialog, which exists only while the option is on.
        if (key == "Windows_Chirp")
            opens = opens && Settings::values().chirpOn;
        // So does the Lock-In window with the lock-in dialog.
        if (key == "Windows_LockIn")
            opens = opens && Settings::values().lockInOn;
        // So does the Photometry window with a light source or imaging chosen.
        if (key == "Windows_Photometry")
            opens = opens && (Settings::values().photoKind != 0 || Settings::values().imagingKind != 0);
        // The Imaging window's settings serve the imaging link only.
        if (key == "Windows_Imaging")
            opens = opens && Settings::values().imagingKind != 0;
        // The probe selectors' dialog exists once the amplifier start has set it up.
        if (key == "Windows_ProbeSelector")
            opens = opens && ProbeTemplate::DialogOpen();
        // The perfusion control opens only while a perfusion device is chosen.
        if (key == "Windows_SolChanger")
            if (auto* changer = qobject_cast<SolChanger*>(findWindow("SolChanger").data()))
                opens = opens && changer->deviceChosen();
        if (const ActionPtr a = actionOf(key))
            a->setEnabled(opens);
        else
            item->setEnabled(opens);
    }
}

void Quellograph::buildHelpMenu()
{
    auto* menu = new QMenu(QStringLiteral("Help"));
    menu->setObjectName(QStringLiteral("Help"));
    QAction* tips = menu->addAction(QStringLiteral("Show Tooltips"));
    tips->setObjectName(QStringLiteral("Help_ShowTooltips"));
    tips->setCheckable(true);
    tips->setChecked(true);
    menu->addAction(QStringLiteral("Yelm Support"))->setObjectName(QStringLiteral("Help_ShowSupport"));
    menu->addAction(QStringLiteral("Yelm Downloads"))->setObjectName(QStringLiteral("Help_ShowDownload"));
    menu->addAction(QStringLiteral("Report a Bug"))->setObjectName(QStringLiteral("Help_ReportBug"));
    menu->addAction(QStringLiteral("About"))->setObjectName(QStringLiteral("Help_About"));
    registerMenu("Help", menu);
    registerDialog(menu);
    CoreProgram* self = this;
    connectToggle("Help_ShowTooltips", self, &CoreProgram::toggleToolTip, false);
    connectTrigger("Help_ShowSupport", self, &CoreProgram::openSupportPage);
    connectTrigger("Help_ShowDownload", self, &CoreProgram::openDownloadPage);
    connectTrigger("Help_ReportBug", self, &CoreProgram::reportBug);
}

void Quellograph::setupMenus()
{
    QMenuBar* bar = menuBar();
    if (!bar)
        return;
    for (const char* name : {"Edit", "Windows", "Help"}) {
        if (QMenu* menu = menuOf(name))
            bar->addMenu(menu);
    }
}

// ---------------------------------------------------------------------------------------------
// After the windows have read their settings

void Quellograph::initGUI()
{
    if (m_controlWindow)
        connect(m_controlWindow.data(), &CoreDialog::sigAppShow, this, &CoreProgram::showApp, Qt::UniqueConnection);
    setMatchableList(QList<QByteArray>{"Windows_Configuration"} + kCoreOpened, true);
    if (LegacyGlue* glue = legacyGlue()) {
        for (const QByteArray& key : kCoreOpened)
            connectCoreEvent(key, glue, &LegacyGlue::trigCoreMenu);
    }
    setMatchableList(QList<QByteArray>{"Windows_Configuration"} + kCoreOpened + kOwnWindows, false);
    setVisibleList(kShownWindowKeys, true);
    setVisible("Windows_IOControl", !(settings().noADBoard && settings().noADBoard()));
    // The probe selector's dialog exists only with probe selectors in the set-up.
    setVisible("Windows_ProbeSelector", int16_t(Setup::probes()) > 0);
    syncWindowItems();
    hideLogo();
    showNextDialog(nullptr);
    if (!m_autoLoadTimer) {
        m_autoLoadTimer = new QTimer(this);
        m_autoLoadTimer->setSingleShot(true);
        m_autoLoadTimer->setTimerType(Qt::VeryCoarseTimer);
        m_autoLoadTimer->setInterval(1000);
        connect(m_autoLoadTimer, &QTimer::timeout, this, &Quellograph::autoLoad);
        connectTrigger("File_Close", this, &Quellograph::autoLoad);
        m_autoLoadTimer->start();
    }
}

void Quellograph::placeDialogs()
{
    CoreProgram::placeDialogs();
    const bool firstStart = settings().neverStored && settings().neverStored();
    // On a first start the notebook comes up too: it is where the program reports; and the
    // oscilloscope, where the first recording is watched.
    // A window the arrangement put away for want of room stays in the Windows menu.
    auto putAway = [this](const char* name) {
        auto* window = qobject_cast<CoreDialog*>(findWindow(name).data());
        return window && window->isPutAway();
    };
    if (firstStart) {
        for (const char* name : {"Notebook", "Oscilloscope"})
            if (auto* window = qobject_cast<CoreDialog*>(findWindow(name).data()); window && !putAway(name))
                window->showFront();
    }
    if (m_controlWindow)
        m_controlWindow->showFront();
    if (!firstStart) {
        // A Data Tree the user left open was opened after the arranged windows and lay over
        // them; made before some of them, it would come back under them and stay there until
        // a file opens.
        if (QWidget* tree = findWindow("TreeDlg"); tree && tree->isVisible())
            tree->raise();
        return;
    }
    if (!putAway("TreeDlg"))
        placeDialog("TreeDlg", 2);
    // The other windows open over the oscilloscope's plot, one a little below and right of the
    // other, where they cover no control of the arranged windows; a window larger than the
    // plot keeps to the screen when it is shown.
    QWidget* scope = findWindow("Oscilloscope");
    QWidget* plot = scope ? scope->findChild<QWidget*>(QStringLiteral("Oscilloscope_OsciWindow")) : nullptr;
    if (!plot) {
        static const std::pair<const char*, int> kCorners[] = {{"SolEdit", 3},   {"IOControl", 1}, {"Calculator", 0},
                                                               {"Analysis1", 3}, {"Analysis2", 1}, {"Parameters", 2}};
        for (const auto& c : kCorners)
            placeDialog(c.first, c.second);
        return;
    }
    const QPoint origin = plot->mapToGlobal(QPoint(0, 0));
    int step = 0;
    for (const char* name : {"Calculator", "Analysis1", "Analysis2", "IOControl", "SolEdit"})
        if (auto* w = qobject_cast<CoreDialog*>(findWindow(name).data())) {
            w->placeAt(origin + QPoint(24 * step, 24 * step));
            ++step;
        }
}

// ---------------------------------------------------------------------------------------------
// Window ring and the data-file question

const QList<QByteArray>& Quellograph::ring()
{
    static const QList<QByteArray> kRing = {"Control", "Oscilloscope", "Amplifier", "TreeDlg", "TestPulse"};
    return kRing;
}

void Quellograph::showNextDialog(CoreDialog* current)
{
    showAfter(current ? current->objectName().toLatin1() : QByteArray());
}

void Quellograph::showAfter(const QByteArray& name)
{
    const QList<QByteArray>& r = ring();
    const int at = r.indexOf(name);
    QWidget* next = nullptr;
    if (at >= 0) {
        // The next window of the ring that exists; the Control window closes the ring.
        for (int i = 1; i <= r.size() && !next; ++i)
            next = findWindow(r.at((at + i) % r.size()));
    }
    if (!next)
        next = m_controlWindow.data();
    if (auto* dlg = qobject_cast<CoreDialog*>(next))
        dlg->showFront();
}

void Quellograph::fileLoaded(bool ok)
{
    // The data tree comes up with its file, unless the arrangement put it away or it is closed
    // where it would hide controls of the other windows (put away on a small screen at an
    // earlier start): it stays one click away in the Windows menu. The file may open after the
    // arrangement (the data file's question is answered later), and after the user chose
    // "Default Window Positions".
    auto* tree = qobject_cast<CoreDialog*>(findWindow("TreeDlg").data());
    if (ok && tree && !tree->isVisible() && (tree->isPutAway() || !liesClear(tree)))
        return;
    showAfter(ok ? QByteArray("Amplifier") : QByteArray());
}

void Quellograph::autoLoad()
{
    // The data-file dialog runs itself in its create mode when its "Always show this dialog"
    // setting is on.
    if (QWidget* getFile = findWindow("GetFile"))
        QMetaObject::invokeMethod(getFile, "runDialog", Q_ARG(int, 0));
}

void Quellograph::connectAutoLoad(bool on)
{
    if (on) {
        connectTrigger("File_Close", this, &Quellograph::autoLoad);
        return;
    }
    const ActionPtr a = actionOf("File_Close");
    if (!a || !disconnect(a.data(), &Action::sigTrigger, this, &Quellograph::autoLoad))
        qDebug("disconnectTrigger failed on [%s]", "File_Close");
}

// ---------------------------------------------------------------------------------------------
// What the settings need

void Quellograph::setRunning(bool running)
{
    if (PState* s = pstate())
        s->setRunning(running);
}

void Quellograph::snapshotSettings() { takeSettingsSnapshot(); }

int Quellograph::amplKind() const { return PState::AmplKind(); }

// The amplifier control model sets this when a multiple amplifier starts; no amplifier
// layer runs in this program yet, so none has been started.
bool Quellograph::multiAmplifier() const { return false; }
