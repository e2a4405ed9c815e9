// The program's entry: the whole command line is one folder path (where to look for the
// settings files); the Qt layer gets no arguments.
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

#if defined(__SANITIZE_ADDRESS__)
// The platform plugins and the font configuration keep their caches until process exit; those
// are no leaks of ours. Nor are the windows and the data file object that the main class
// builds: they have no parent and live, by design, until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:Quellograph::Quellograph\nleak:libqoffscreen.so\nleak:libqxcb.so\nleak:libQt5Gui.so\nleak:libQt5Core.so\n"
           "leak:libQt5XcbQpa.so\nleak:libQt5DBus.so\nleak:libdbus-1.so\nleak:libfontconfig.so\n";
}
#endif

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

int main(int argc, char** argv)
{
    QByteArray commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain::Main(commandLine.constData(), kPlan);
}
