/*
 * Prepare fills the core's hook tables before it runs the plan's procedures, so an initialiser
 * that asks a question or fails already reaches the functions here. Main then sizes the scratch
 * buffer, runs the plan's start-up, run and teardown hooks and frees the heap. Settings that
 * cannot be met end in FatalError instead of a return code. The command line is stored first,
 * because CreateApplication later derives the start folder from it; that folder is shared under a
 * lock.
 */
#include "app/WinMain.h"

#include "app/ActionQueue.h"
#include "app/Alert.h"
#include "app/FileSelect.h"
#include "app/IOFileHooks.h"
#include "app/IOFiles.h"
#include "app/Mouse.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "base/ArrayPrims.h"
#include "base/Buffer.h"
#include "base/CoreEntries.h"
#include "base/LegacyText.h"
#include "base/MathLib.h"
#include "base/ServiceHooks.h"
#include "platform/FloatingPoint.h"

#include <QApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace WinMain {
namespace {

// Holds the caller's pointer, not a copy, so the text given to Prepare must stay valid as long as
// CommandLine or CreateApplication may read it.
const char* gCommandLine = "";
QMutex gFolderLock;
QString gCommandLineFolder;

// QApplication keeps a reference to its argument count for its whole life.
int gArgc = 0;
char* gArgv[] = {nullptr};

constexpr char kInitFailed[] = "Error in initialization sequence, programm must quit!";

void AlertOk(const char* text) { Alert::Ok(text); }

// The core's questions go to the alert service; before it exists (a module initialiser
// asking) the filling that was in force answers.
int (*gChoiceBefore)(const char*, const char*, const char*, const char*, int) = nullptr;

int AlertChoice(const char* text, const char* label1, const char* label2, const char* label3, int defaultButton)
{
    // Without an alert service and without an earlier filling the call still goes on to
    // Alert::Choice.
    if (!Alert::Instance() && gChoiceBefore)
        return gChoiceBefore(text, label1, label2, label3, defaultButton);
    return Alert::Choice(text, 0, label1, 0, label2, 0, label3, 0, defaultButton);
}

void RunAll(const Proc* procs, int count)
{
    for (int i = 0; procs && i < count; ++i)
        if (procs[i])
            procs[i]();
}

}  // namespace

void Prepare(const char* commandLine, const Plan& plan)
{
    gCommandLine = commandLine ? commandLine : "";
    // Unrecoverable states of the core, from the first initialiser on, end here.
    // The core's questions are asked through the alert service.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    // On a second Prepare the table already holds AlertChoice; saving that as the fallback would
    // make AlertChoice call itself without end.
    if (hooks.choice != &AlertChoice)
        gChoiceBefore = hooks.choice;
    hooks.fatalError = &FatalError;
    hooks.choice = &AlertChoice;
    ServiceHooks::Install(hooks);
    ActionQueue::InstallEntries();
    // Read after InstallEntries and written back whole, so entries already set there survive and
    // just these two change.
    CoreEntries::Table entries = CoreEntries::Get();
    entries.beep = &Alert::Beep;
    entries.alertOk = &AlertOk;
    CoreEntries::Install(entries);
    RunAll(plan.initialisers, plan.initialiserCount);
    RunAll(plan.resets, plan.resetCount);
    PState::setProgramKind(0);
    Buffer::SetHeapSizes(kHeapPreferredKiB, kHeapWarningKiB, kHeapMinimumKiB);
    MathLib::InitConstants();
    platform::MaskFloatingPointExceptions();

    if (plan.createHook)
        plan.createHook();
}

int Main(const char* commandLine, const Plan& plan)
{
    Prepare(commandLine, plan);

    PState* state = PState::instance();
    if (!state)
        FatalError(kInitFailed);
    state->setVirtualHardware(false);
    // Both stay 0 when the plan has no scratchPoints; ScratchBytes then gives max(0, 16) = 16
    // bytes.
    int32_t samples = 0, stimPoints = 0;
    if (plan.scratchPoints)
        plan.scratchPoints(samples, stimPoints);
    // Acquisition, the trace store and the analysis move every sample through this buffer:
    // without it nothing could run, so the program stops here and says why.
    const int64_t scratchBytes = ScratchBytes(samples, stimPoints);
    if (!ScratchBufferAlloc(scratchBytes)) {
        const QByteArray text = "Cannot allocate the scratch buffer of " + QByteArray::number(qlonglong(scratchBytes)) +
                                " bytes: not enough memory. Reduce MaxSamplePoints_Setup or MaxStimPoints_Setup.";
        FatalError(text.constData());
    }

    // A start-up that returns false skips the run hook alone; teardown and the heap release still
    // follow.
    const bool started = plan.coreStartupHook ? plan.coreStartupHook() : true;
    if (started && plan.runHook)
        plan.runHook();
    if (plan.teardownHook)
        plan.teardownHook();
    Buffer::ReleaseAll();
    return 0;
}

void FatalError(const char* text)
{
    const char* t = text ? text : "";
    Alert::Ok(t);
    qFatal("FATAL ERROR: %s", t);
    std::abort();  // qFatal does not return; this keeps the promise if a handler does
}

void CreateServices()
{
    Alert::Create();
    FileSelect::Create();
    CreateApplication();
    // The three calls share one guard, so a repeated CreateServices does not register the file
    // hooks again.
    if (!IOFiles::Instance()) {
        IOFiles::Create();
        IOFiles::InitModule();
        IOFileHooks::Register();
    }
    QueryVal::Create();
    Mouse::Create();
}

void CreateApplication()
{
    if (!QCoreApplication::instance())
        new QApplication(gArgc, gArgv);
    const QString folder = CommandLineAsFolder(gCommandLine);
    // A path that is no existing folder leaves the stored value as it was.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        QMutexLocker g(&gFolderLock);
        gCommandLineFolder = folder;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("YELM"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("yelm.example"));
}

void RunEventLoop()
{
    // With this off, closing the last window does not end exec(); the loop runs until something
    // asks the application to quit.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    QCoreApplication::exec();
}

void DeleteServices()
{
    if (IOFiles::Instance())
        IOFiles::Destroy();
    if (Mouse::Instance())
        Mouse::Destroy();
}

const char* CommandLine() { return gCommandLine; }

QString CommandLineFolder()
{
    QMutexLocker g(&gFolderLock);
    return gCommandLineFolder;
}

QString CommandLineAsFolder(const char* commandLine)
{
    QString folder = LegacyCharsToString(commandLine ? commandLine : "");
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

int64_t ScratchBytes(int32_t maxSamplePoints, int32_t maxStimPoints)
{
    // Widened before multiplying: 200,000,000 samples need 3,200,000,000 bytes, beyond int32_t.
    // With 1000 samples and 5000 stimulus points the result is max(16000, 20016) = 20016.
    return std::max(int64_t(maxSamplePoints) * 16, int64_t(maxStimPoints) * 4 + 16);
}

}  // namespace WinMain
