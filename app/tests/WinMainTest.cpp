#include "ModalHelpers.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "app/WinMain.h"
#include "base/ArrayPrims.h"
#include "base/CoreEntries.h"
#include "base/ServiceHooks.h"
#include "platform/FloatingPoint.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gLog;

// Two modules where B imports A: each initialiser runs once behind its flag, after the
// initialisers of what it imports.
bool gAInit = false, gBInit = false;
void InitA()
{
    if (gAInit) return;
    gAInit = true;
    gLog.push_back("init A");
}
void InitB()
{
    if (gBInit) return;
    // Set before the import is initialised, so modules importing each other would not recurse
    // without end.
    gBInit = true;
    InitA();
    gLog.push_back("init B");
}
// Has no flag, so a second call by Main would show up as a second log entry.
void InitC() { gLog.push_back("init C"); }
void Reset1() { gLog.push_back("reset 1"); }
void Reset2() { gLog.push_back("reset 2"); }

CoreProgram* gProgram = nullptr;
bool gCoreStarts = true;
// Starts at -1, which differs from the 0 of a released buffer, so a run that was skipped can be
// told apart.
int64_t gScratchSeen = -1;
bool gMaskedAtCreate = false;
uint8_t gKindAtCreate = 0xFF;
bool gFatalHookInstalled = false;
bool gEntriesInstalled = false;

void Create()
{
    gLog.push_back("create");
    gMaskedAtCreate = platform::FloatingPointExceptionsMasked();
    gKindAtCreate = PState::programKind();
    // Looked at inside the hook because the order is the point: these services must be in place
    // before the program state is created.
    gFatalHookInstalled = ServiceHooks::Get().fatalError == &WinMain::FatalError;
    gEntriesInstalled = CoreEntries::Get().takeNextEvent == &ActionQueue::TakeNextEvent &&
                        CoreEntries::Get().eventDone == &ActionQueue::EventDone &&
                        CoreEntries::Get().processCoreEvents == &ActionQueue::ProcessCoreEvents;
    gProgram = new CoreProgram(QStringLiteral("QUELLOGRAPH"));
    // Set so that Main has something to clear: if the flag survived, Run() would log "run,
    // virtual" and the comparison of the log would fail.
    gProgram->pstate()->setVirtualHardware(true);
}
void Run()
{
    gLog.push_back(PState::VirtualHardware() ? "run, virtual" : "run");
    // Read here because the buffer is gone once Teardown() has deleted the program.
    gScratchSeen = ScratchBufferSize();
}
void Teardown()
{
    gLog.push_back("teardown");
    delete gProgram;
    gProgram = nullptr;
}
bool CoreStartup()
{
    gLog.push_back("core start-up");
    return gCoreStarts;
}
void ScratchPoints(int32_t& samples, int32_t& stimPoints)
{
    gLog.push_back("scratch sizes");
    samples = 1000;
    stimPoints = 5000;
}

const WinMain::Proc kInits[] = {&InitA, &InitB, &InitC};
const WinMain::Proc kResets[] = {&Reset1, &Reset2};

WinMain::Plan MakePlan()
{
    // The counts 3 and 2 stand beside the tables by hand; a new initialiser or reset in a table is
    // left out until its count is raised.
    return {kInits, 3, kResets, 2, &Create, &Run, &Teardown, &CoreStartup, &ScratchPoints};
}

class WinMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog.clear();
        // The flags outlive a test. Left set, they would keep "init A" and "init B" out of the
        // next test's log.
        gAInit = gBInit = false;
        gCoreStarts = true;
        ServiceHooks::InstallDefault();
    }
    void TearDown() override
    {
        // Main puts its own functions into these process-wide tables; the defaults are restored so
        // that later tests do not call them.
        ServiceHooks::InstallDefault();
        CoreEntries::InstallDefault();
    }
};

TEST_F(WinMainTest, RunsEachStepOnceInOrder)
{
    // Turns on the trap for division by zero, so that finding it masked in Create() proves Main
    // did the masking.
    feenableexcept(FE_DIVBYZERO);
    EXPECT_EQ(WinMain::Main("", MakePlan()), 0);
    // "init A" appears once although InitB() calls InitA() again: the flag makes that second call
    // return at once.
    const std::vector<std::string> expected = {
        "init A", "init B", "init C", "reset 1", "reset 2", "create", "scratch sizes",
        "core start-up", "run", "teardown"};
    EXPECT_EQ(gLog, expected);  // virtual hardware was cleared after create
    EXPECT_TRUE(gMaskedAtCreate);
    EXPECT_EQ(gKindAtCreate, 0);
    EXPECT_TRUE(gFatalHookInstalled);
    EXPECT_TRUE(gEntriesInstalled);
    // For 1000 and 5000 points the needs are 16000 and 20016 bytes, so 20016 is expected.
    EXPECT_EQ(gScratchSeen, WinMain::ScratchBytes(1000, 5000));
    EXPECT_EQ(ScratchBufferSize(), 0);  // released with the program state
}

TEST_F(WinMainTest, FailedCoreStartupSkipsTheRunButNotTheTeardown)
{
    gCoreStarts = false;
    EXPECT_EQ(WinMain::Main("", MakePlan()), 0);
    // Guards the index below: size() is unsigned, so size() - 2 would wrap round on a shorter log.
    ASSERT_GE(gLog.size(), 2u);
    EXPECT_EQ(gLog[gLog.size() - 2], "core start-up");
    EXPECT_EQ(gLog.back(), "teardown");
}

TEST_F(WinMainTest, NoProgramStateIsFatal)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    WinMain::Plan plan = MakePlan();
    // Creates nothing, so Main finds no program state after the hook and must stop.
    plan.createHook = [] {};
    EXPECT_DEATH(WinMain::Main("", plan),
                 "FATAL ERROR: Error in initialization sequence, programm must quit!");
}

TEST_F(WinMainTest, FailedScratchBufferStopsWithAClearMessage)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    WinMain::Plan plan = MakePlan();
    // Settings no allocation can satisfy (a damaged settings file).
    plan.scratchPoints = [](int32_t& samples, int32_t& stimPoints) { samples = stimPoints = -1000; };
    // The text is a regular expression, hence the escaped dots. -1000 samples need -16000 bytes
    // and -1000 stimulus points need -4000 + 16 = -3984; the larger one is reported.
    EXPECT_DEATH(WinMain::Main("", plan), "FATAL ERROR: Cannot allocate the scratch buffer of -3984 bytes: not enough "
                                          "memory\\. Reduce MaxSamplePoints_Setup or MaxStimPoints_Setup\\.");
}

TEST_F(WinMainTest, CoreFatalErrorsEndTheProcessThroughTheHook)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    WinMain::Plan plan = MakePlan();
    // Works only because Main installs the fatal error hook before it calls the create hook.
    plan.createHook = [] { ServiceHooks::Get().fatalError("Heap allocation failed."); };
    EXPECT_DEATH(WinMain::Main("", plan), "FATAL ERROR: Heap allocation failed\\.");
}

// A question of the core (here the Buffer heap's low-memory warning) asked from the core
// thread through the core's service table: one box, and the button pressed there answers.
TEST_F(WinMainTest, CoreQuestionsAreAskedThroughTheAlertService)
{
    // Static because the hooks are plain function pointers: a lambda with captures could not be
    // stored in the plan.
    static int answer = -1;
    static int boxesOpen = -1;
    static QString shown;
    WinMain::Plan plan = MakePlan();
    plan.createHook = [] {
        Alert::Create();
        Create();
    };
    plan.coreStartupHook = [] {
        // Set up on the GUI thread before the question is asked, as the asking thread gets its
        // answer only after a button is pressed.
        ModalAnswerer press([](QWidget* w) {
            boxesOpen = Alert::openBoxes().size();
            auto* box = static_cast<QMessageBox*>(w);
            shown = box->text();
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text().trimmed() == QStringLiteral("Abort"))
                    b->click();
        });
        RunOffGuiThread([] {
            answer = ServiceHooks::Get().choice("WARNING: only 3.5  Mb of memory could be allocated for the Buffer Heap !",
                                                "Continue", "Abort", "", 1);
        });
        // Reports a failed core start, which skips the run; the question has been answered by
        // then.
        return false;
    };
    WinMain::Main("", plan);
    // Abort is the second label, and pressing it gives 2.
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(boxesOpen, 1);
    EXPECT_EQ(shown, QStringLiteral("WARNING: only 3.5  Mb of memory could be allocated for the Buffer Heap !"));
}

TEST(WinMainCommandLine, FolderOnlyWhenItExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path();
    QString backslashed = path;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));

    struct Case {
        QByteArray line;
        QString folder;  // as converted
    };
    const Case cases[] = {
        {"", QString()},
        {"C:\\data\\set up", QStringLiteral("C:/data/set up")},
        {backslashed.toLocal8Bit(), path},
    };
    // The conversion only turns backslashes into slashes and keeps the blank; it does not ask
    // whether the folder exists, as the C: path shows.
    for (const Case& c : cases)
        EXPECT_EQ(WinMain::CommandLineAsFolder(c.line.constData()), c.folder) << c.line.constData();

    // Only an existing folder is kept; the application already exists and is reused.
    for (const char* missing : {"", "/no/such/folder here"}) {
        QByteArray keep(missing);
        // Null hooks and empty tables are skipped, so only the create hook runs here.
        WinMain::Plan plan = {nullptr, 0, nullptr, 0, &WinMain::CreateApplication, nullptr, nullptr, nullptr,
                              nullptr};
        // Main needs a program state after the create hook; give it one for the run.
        PState state(nullptr, "QUELLOGRAPH");
        WinMain::Main(keep.constData(), plan);
        EXPECT_EQ(WinMain::CommandLineFolder(), QString()) << missing;
    }
    const QByteArray line = backslashed.toLocal8Bit();
    PState state(nullptr, "QUELLOGRAPH");
    WinMain::Main(line.constData(), {nullptr, 0, nullptr, 0, &WinMain::CreateApplication, nullptr, nullptr,
                                     nullptr, nullptr});
    // The folder is kept in converted form, while the command line stays as it was passed,
    // backslashes included.
    EXPECT_EQ(WinMain::CommandLineFolder(), path);
    EXPECT_STREQ(WinMain::CommandLine(), line.constData());
}

struct ScratchCase {
    int32_t samples, stimPoints;
    int64_t bytes;
};

// The need is the larger of 16 bytes per sample and 4 bytes per stimulus point plus 16. In the
// fourth case both products are 1677721600, so the extra 16 decide. INT32_MAX samples need
// 34359738352 bytes, which does not fit in 32 bits, so the product must be formed in 64.
TEST(WinMainScratch, SizeIsTheLargerNeedWithoutOverflow)
{
    const ScratchCase cases[] = {
        {0, 0, 16},
        {100, 0, 1600},
        {0, 1000, 4016},
        {104857600, 419430400, 1677721616},
        {INT32_MAX, 0, int64_t(INT32_MAX) * 16},
        {0, INT32_MAX, int64_t(INT32_MAX) * 4 + 16},
    };
    for (const ScratchCase& c : cases)
        EXPECT_EQ(WinMain::ScratchBytes(c.samples, c.stimPoints), c.bytes) << c.samples << " " << c.stimPoints;
}

}  // namespace
