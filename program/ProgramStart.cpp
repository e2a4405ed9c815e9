// The program's start and end as the entry runs them.
#include "program/ProgramStart.h"

#include "amplifier/AmplRecord.h"
#include "app/PState.h"
#include "app/WinMain.h"
#include "base/Buffer.h"
#include "base/DateTime.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "program/Quellograph.h"
#include "settings/SetupDialog.h"
#include "settings/Startup.h"

#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <iterator>

namespace {

QPointer<Quellograph> gProgram;

// The part of the core's main initialisation that exists so far: the settings module's start.
bool InitializeCore() { return SetupDialog::OpenDialog() && SetupDialog::Start(); }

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
    Startup::hooks() = {&ShowLogo, &HideLogo, &InitializeCore};
    SetupDialog::hooks().amplKind = &PState::AmplKind;
    AmplRecord::InitModule();   // series of older files carry the amplifier state record
    gProgram = new Quellograph();
}

// Tests end a run after this many milliseconds as a user does: App menu, "Quit".
void ArmTestQuit()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QG_TEST_QUIT_MS", &ok);
    if (!ok || ms < 0)
        return;
    QTimer::singleShot(ms, gProgram.data(), [] {
        const ActionPtr quitKey = gProgram->actionOf("File_Quit");
        QAction* quit = gProgram->menuAction("File_Quit");
        if (quit && quitKey && quitKey->isLinked())
            quit->trigger();
        else
            gProgram->terminate();  // not started (hardware not chosen yet): nothing to quit from
    });
}

void RunProgram()
{
    if (!gProgram)
        return;
    QObject::connect(gProgram.data(), &CoreProgram::sigGuiReady, gProgram.data(), &Quellograph::initGUI);
    // Without a chosen amplifier the start-up hardware dialog asks first; its choice initialises
    // the core and starts the program (or ends it).
    const bool amplifierChosen = gProgram->setup() && gProgram->setup()->hasActiveAmpl();
    bool run = true;
    if (!amplifierChosen && gProgram->startupWindow())
        Startup::Show();
    else if (InitializeCore())
        gProgram->startup();
    else
        run = false;  // the core could not start: the program ends without its event loop
    if (run) {
        ArmTestQuit();
        WinMain::RunEventLoop();
    }
    if (gProgram) {
        gProgram->shutdownCore();
        delete gProgram.data();
    }
}

void TeardownProgram() { WinMain::DeleteServices(); }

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
    nullptr,  // the core's start-up comes with the acquisition engine
    &ScratchPoints,
};

}  // namespace

namespace ProgramStart {

const WinMain::Plan& plan() { return kPlan; }

Quellograph* program() { return gProgram.data(); }

}  // namespace ProgramStart
