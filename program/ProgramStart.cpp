// The program's start and end as the entry runs them.
#include "program/ProgramStart.h"

#include "acquisition/CoreMain.h"
#include "acquisition/AmplLink.h"
#include "acquisition/BoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/AmplLayers.h"
#include "amplifier/AmplWiring.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/VekoMenu.h"
#include "amplifier/control/KorvDebugItems.h"
#include "amplifier/control/KorvStateText.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/HTTemplate.h"
#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/ProtAmplLinks.h"
#include "amplifier/windows/TestPulse.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/TraceTable.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/AmplWindow.h"
#include "analysis/TraceBuffer.h"
#include "app/ActionQueue.h"
#include "app/PState.h"
#include "app/WinMain.h"
#include "base/Buffer.h"
#include "base/DateTime.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"
#include "display/AcqControlLinks.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "graphics/GraphicsWindow.h"
#include "program/AmplStateLinks.h"
#include "program/AppLinks.h"
#include "program/NotebookLinks.h"
#include "program/CatalogueLinks.h"
#include "program/ChirpLinks.h"
#include "analysis/Chirp.h"
#include "trees/TreeProcs.h"
#include "acquisition/AnalysisStore.h"
#include "program/ProtocolAmplLinks.h"
#include "program/Plix3Links.h"
#include "program/Quellograph.h"
#include "program/ExportLinks.h"
#include "program/ReplayLinks.h"
#include "program/StimEditorLinks.h"
#include "program/EquationLinks.h"
#include "program/TraceMathLinks.h"
#include "program/ParametersLinks.h"
#include "program/LockInLinks.h"
#include "program/PhotoLinks.h"
#include "program/OnlEditLinks.h"
#include "program/RecordingLinks.h"
#include "program/FirstsLinks.h"
#include "program/Plix2Links.h"
#include "program/VeskLinks.h"
#include "program/VekoSelfTestLinks.h"
#include "program/KorvTestLinks.h"
#include "program/DevicesLinks.h"
#include "program/BatchHost.h"
#include "protocol/ProtDisplay.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "settings/SetupAlerts.h"
#include "settings/AutoName.h"
#include "settings/Startup.h"
#include "trees/PulsTree.h"
#include "trees/TraceImport.h"

#include <cstdio>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <iterator>

namespace {

QPointer<Quellograph> gProgram;

// The core's top module reaches the modules above the acquisition engine through its table.
// Entries of subsystems not built yet stay unset: they do nothing and count as success (the
// amplifier layer's initialisation among them, until the amplifier folder fills it).
void LinkProbeTemplate();

void LinkCore()
{
    CoreMain::InitModule();
    CoreMain::Links& l = CoreMain::links();
    l.buildOsciMenu = &OsciWindow::BuildMenu;
    l.resetOscilloscope = [] {
        OsciWindow::InitModule();
        OsciWindow::Reset();
    };
    l.closeOscilloscope = &OsciWindow::Close;
    l.resetReplay = [] { Replay::Reset(); };
    l.buildDataMenu = &Replay::BuildMenu;
    // The amplifier layer: nothing is opened without hardware.
    l.initializeForBoard = [](bool hardware) { return legacy::Amplifier::InitializeForBoard(hardware, false); };
    l.resetAmplifier = [] {
        legacy::Amplifier::InitModule();
        legacy::Amplifier::Reset();
    };
    l.endAmplifier = &legacy::Amplifier::Shutdown;
    // The core's idle routine does the amplifier layer's periodic work: the test pulse while its
    // toggle is on, else the timed amplifier refresh and the I/O monitor.
    l.amplifierIdle = &legacy::Amplifier::IdleWork;
    // The amplifier start opens the core's "Amplifier" dialog (the Amplifier window shows its
    // items); after the other modules started, the configured settings are applied and the
    // dialog redrawn from them.
    l.amplifierStart = &legacy::Amplifier::Start;
    l.applyAmplifierSettings = &legacy::Amplifier::ApplySettings;
    l.refreshAmplifierDialog = &AmplWindow::RefreshDialog;
    // The amplifier monitor: its tick runs in the I/O refresh of the idle loop, and the
    // stimulus DA channels are the channel table's.
    l.resetAmplMonitor = [] {
        AmplMonitor::InitModule();
        AmplMonitor::Reset();
    };
    AmplLink::procs().monitorStep = [](double x, bool read, bool notify, bool c, bool restart) {
        if (restart)
            KorvStateText::ResetMonitorTimer();
        AmplMonitor::RefreshDisplays(x, read, notify, c);
    };
    AmplLink::procs().isStimDac = &AmplChannels::IsStimDac;
    // The amplifier layer reaches its drivers, service menu and simulated amplifiers.
    AmplLayers::Install();
    // The "Amplifier" dialog: its opening, panel and common control serve the layer.
    AmplWindow::InstallHooks();
    // The dialog joined with the monitor units, channel table, monitor and amplifier menu.
    AmplWiring::Install();
    TestPulse::InstallHooks();
    // The protocol's amplifier and test-pulse steps reach the amplifier layer.
    ProtAmplLinks::Install();
    // The debug aids' items, behind their option files.
    KorvDebugItems::Install();
    // The amplifier layer's questions go to the program's alert boxes and value queries.
    AmplAlert::InstallServices();
    VekoPanel::InstallServices();
    // The probe selector template starts with no probes, all values unset.
    l.resetProbeTemplate = [] { ProbeTemplate::InitModule(); ProbeTemplate::Reset(); };
    l.closeProbeTemplate = &ProbeTemplate::CloseDialog;
    LinkProbeTemplate();
    // The trace buffers: reset at start, traces 33..36 of the display and the recording tree,
    // the reference subtraction and the protocol's buffer step.
    l.resetTraceBuffers = [] {
        TraceBuffer::InitModule();
        TraceBuffer::Reset();
    };
    PulsTree::links().traceBufferRecord = [](int32_t code) -> void* {
        return TraceBuffer::GetBuffer(TraceBuffer::BufferIndexOf(code));
    };
    TraceImport::hooks().subtractTraceBuffer = &TraceBuffer::SubtractFromTrace;
    TraceTable::links().traceBufferShown = &TraceBuffer::IsShown;
    TraceTable::links().refreshTraceBuffer = &TraceBuffer::RefreshData;
    ProtDisplayLinks().traceBufferEvent = [](double factor, double offset, const QByteArray& equation, int source,
                                             int target, int operation, int replace, bool onBuffer, int mode,
                                             bool clear, bool updateDisplay, bool updateAnalysis) {
        TraceBuffer::InitModule();
        return TraceBuffer::ProtocolEvent(factor, offset, equation.constData(), int32_t(equation.size()) + 1, source,
                                          target, operation, replace, onBuffer, mode, clear, updateDisplay,
                                          updateAnalysis);
    };
    CoreMain::InstallDefaults();
    // The end of a board run wakes the core at once to take its data.
    BoardSeam::OnRunEnded(&ActionQueue::WakeCore);
    // A finished sweep reaches the display through the trace table, until the replay module
    // brings its own way of showing it.
    if (!SeriesSetup::links().showSweep)
        SeriesSetup::links().showSweep = [](TreeNode group, TreeNode series, TreeNode sweep, bool) {
            return TraceTable::ShowSweep(group, series, sweep, false, false, false);
        };
    // A continuous sweep shows its pages in the oscilloscope as they fill.
    AcqControlLinks::Install();
    ReplayLinks::Install();
    ExportLinks::Install();
    StimEditorLinks::Install();
    OnlEditLinks::Install();
    AmplStateLinks::Install();
    RecordingLinks::Install();
    FirstsLinks::Install();
    AppLinks::Install();
    NotebookLinks::Install();
    Plix2Links::Install();
    // The notebook's debug wrappers write while the AD measurement module's level is above 0.
    {
        ServiceHooks::Table hooks = ServiceHooks::Get();
        hooks.debugLevel = &ADMeasure::DebugLevel;
        ServiceHooks::Install(hooks);
    }
    ProtocolAmplLinks::Install();
    Plix3Links::Install();
    CatalogueLinks::Install();
    ChirpLinks::Install();
    // The amplifier service's chirp acquisition sits in the analysis layer above it.
    legacy::Chirp::FillServiceLinks();
    EquationLinks::Install();
    VeskLinks::Install();
    VekoSelfTestLinks::Install();
    KorvTestLinks::Install();
    DevicesLinks::Install();
    TraceMathLinks::Install();
    ParametersLinks::Install();
    LockInLinks::Install();
    PhotoLinks::Install();
}

// The probe selector: its dialog opens after the amplifier hardware, and the series set-up runs
// its HT-Template cycles through it; the merged sweeps reach the file through the set-up.
void LinkProbeTemplate()
{
    AmplInit::Hooks hooks = AmplInit::CurrentHooks();
    hooks.prepareProbeDialog = &ProbeTemplate::SetUpDialog;
    AmplInit::SetHooks(hooks);
    ProbeTemplate::InstallSeriesHooks();
    ProbeTemplate::InstallServices();
}

void ShowLogo(const QString& text)
{
    if (gProgram)
        gProgram->showLogo(text);
}

void HideLogo()
{
    if (gProgram)
        gProgram->hideLogo();
}


void CreateProgram()
{
    if (gProgram)
        return;
    WinMain::CreateServices();
    QCoreApplication::setApplicationName(QStringLiteral("QUELLOGRAPH"));
    Setup::useCommandLineFolder(WinMain::CommandLineFolder());
    Startup::hooks() = {&ShowLogo, &HideLogo, &CoreMain::Initialize};
    SetupDialog::hooks().amplKind = &PState::AmplKind;
    // The settings file is read while the program object is made: the family its amplifier
    // type and version letter name is then the program's (a letter other than 'C' on a
    // remote-controlled type starts the KORV 3), without the hardware dialog.
    Settings::hooks().updateAmplKind = &legacy::Amplifier::SetFamilyFromConfiguration;
    // The settings make the home folder current and ask their questions in plain message boxes;
    // automatic file names take the system clock.
    Settings::hooks().setWorkingDir = &QDir::setCurrent;
    SetupAlerts::SetOk(&SetupAlerts::BoxOk);
    SetupAlerts::SetYesNo(&SetupAlerts::BoxYesNo);
    Settings::SetNameClock(&DateTime::Now);
    AmplRecord::InitModule();   // series of older files carry the amplifier state record
    // The analysis editor builds its pool with the program object, and a new pool starts the
    // analysis results afresh, as many as configured; a changed count in the Configuration
    // window allocates them again. Without them every "Analysis-n" a protocol reads is invalid.
    TreeProcs::procs().resetAnalysisStore = &AnalysisStore::ResetModule;
    TreeProcs::procs().reallocateAnalysisStore = &AnalysisStore::AllocCurrentResults;
    SetupDialog::hooks().reallocateAnalysis = [](int32_t results, int32_t sweeps) {
        return AnalysisStore::PrepareStorage(sweeps, results);
    };
    // The core's view items get their plot from the graphics layer before any window is built,
    // and an Action bound to a plot keeps its view.
    GraphicsWindow::installGlueEntries();
    gProgram = new Quellograph();
    LinkCore();
}

void RunProgram()
{
    if (!gProgram)
        return;
    QObject::connect(gProgram.data(), &CoreProgram::sigGuiReady, gProgram.data(), &Quellograph::initGUI);
    // Another program drives this one over the batch link when "Batch.On" asks for it.
    QObject::connect(gProgram.data(), &CoreProgram::sigGuiReady, gProgram.data(),
                     [] { BatchHost::Start(gProgram.data()); });
    // The core's start-up hook has initialised the core when an amplifier was chosen; without
    // one the start-up hardware dialog is showing, and its choice initialises the core and
    // starts the program (or ends it).
    const bool amplifierChosen = gProgram->setup() && gProgram->setup()->hasActiveAmpl();
    if (amplifierChosen)
        gProgram->startup();
    WinMain::RunEventLoop();
    if (gProgram) {
        gProgram->shutdownCore();
        delete gProgram.data();
    }
}

void TeardownProgram()
{
    CoreMain::Teardown();
    WinMain::DeleteServices();
}

void ScratchPoints(int32_t& maxSamplePoints, int32_t& maxStimPoints)
{
    maxSamplePoints = Setup::maxSamplePoints();
    maxStimPoints = Setup::maxStimPoints();
}

// The initialisers of the amplifier start-up dialogs, the two-electrode amplifier panel and
// the interface test report join this list with their modules.
const WinMain::Proc kInitialisers[] = {&Buffer::InitModule, &ModDialog::InitModule, &MenuTable::InitModule,
                                       &SetupDialog::InitModule};
const WinMain::Proc kResets[] = {&Buffer::ResetHeap, &DateTime::ResetModule, &MenuTable::ResetModule};

const WinMain::Plan kPlan = {
    kInitialisers, int(std::size(kInitialisers)),
    kResets,       int(std::size(kResets)),
    &CreateProgram, &RunProgram, &TeardownProgram,
    &CoreMain::StartupHook,
    &ScratchPoints,
};

}  // namespace

namespace ProgramStart {

const WinMain::Plan& plan() { return kPlan; }

Quellograph* program() { return gProgram.data(); }

}  // namespace ProgramStart
