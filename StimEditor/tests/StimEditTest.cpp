// The stimulus editor window: its widget tree, its lists, its wiring to the command road,
// review mode, the virtual-input mapping, the channel dialog and list, and the segment and
// parameter delegates.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtGui/QPainter>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include "StimEditor/ChannelList.h"
#include "StimEditor/ChannelSelect.h"
#include "StimEditor/SegmentDelegates.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "app/Action.h"
#include "app/Control.h"
#include "app/ListViewHandler.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// The settings hook takes a plain function, which cannot capture a fixture member, so the path of
// the current test travels through this global. SetUp must fill it before it installs the hook.
QString gStimEditSettingsFile;
QString StimEditSettingsFile() { return gStimEditSettingsFile; }

// Processes events until the condition holds, up to a generous deadline for a loaded machine.
template <class F>
bool stimEditWaitFor(F condition)
{
    // The time limit runs on Qt's elapsed timer rather than on the number of passes, so slow event
    // handling does not shorten the wait.
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before events are processed, so one that already holds returns at
    // once and leaves the event queue untouched. Each pass spends up to 10 ms on events.
    while (!condition() && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more instead of returning false, so that a change made by the very last pass
    // still counts as success after the deadline. The condition therefore has to bear being called
    // repeatedly.
    return condition();
}

// ---------------------------------------------------------------------------------------------
// The widget tree

struct WidgetRow {
    // The Qt object name, by which findChild looks the widget up. The order of the rows has no
    // effect on the result.
    const char* name;
    // Checked with inherits(), so a class derived from the named one passes as well.
    const char* cls;
    int row, column;        // cell in the parent grid; -1: not in a grid
    // The four limits are checked one by one, so a row can fix a width and leave the height open.
    // Equal minimum and maximum, such as 85 and 85, demand a fixed size.
    int minW, minH, maxW, maxH;  // -1: not checked
    // The step is compared for drag boxes; for a spin box the test reads the two limits and
    // ignores it.
    double lo, hi, step;    // range of a spin or drag box; lo > hi: not checked
    // An empty string is not the same as nullptr: it demands that the box shows no suffix, as for
    // the filter factor.
    const char* suffix;     // nullptr: not checked
    // Compared with isHidden(), which reports the widget's own state. A widget inside a parent
    // that is not shown still counts as not hidden.
    bool hidden;            // hidden at start
};

// Used as a pair for lo and hi: 1 > 0 makes the range test lo <= hi false, which skips limits and
// step for that row.
constexpr double kNo = 1, kNoHi = 0;
// Cells are relative to the grid that holds the widget, so the same pair may recur: chDacMode and
// chAdcMode both sit at 0, 0 in different grids. Within one grid, lists that replace each other
// share a cell, such as chDacChannel and the hidden chDigOut.
const WidgetRow kWidgets[] = {
    {"StimEdit_Load", "QToolButton", -1, -1, 40, 40, 40, 40, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_Merge", "QToolButton", -1, -1, 40, 40, 40, 40, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_Save", "QToolButton", -1, -1, 40, 40, 40, 40, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_SaveAs", "QToolButton", -1, -1, 40, 40, 40, 40, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_CopyToPool", "QToolButton", -1, -1, 40, 40, 40, 40, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_Checking", "ToggleButton", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_ShowMode", "ListBox", -1, -1, 180, 32, 180, 32, kNo, kNoHi, 0, nullptr, false},
    {"poolFrame", "QFrame", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"sequenceView", "QListView", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"stimFrame", "QFrame", -1, -1, -1, 100, -1, 100, kNo, kNoHi, 0, nullptr, false},
    {"label_5", "QLabel", 1, 0, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_stSweeps", "QSpinBox", 1, 1, 85, -1, 85, -1, 1, 100000, 1, nullptr, false},
    {"StimEdit_stExtTrigger", "ListBox", 1, 4, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_stBreakNext", "QCheckBox", 1, 7, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_stSweepInt", "DragBox", 2, 1, 85, -1, 85, -1, 0, 1000, 0.001, "s", false},
    {"stStartWait", "QCheckBox", 2, 2, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_stStartSeg", "QSpinBox", 2, 5, 80, -1, 80, -1, 1, 9999, 1, nullptr, false},
    {"StimEdit_UseScanRates", "QCheckBox", 2, 7, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"stSampleIntBtn", "QToolButton", 3, 0, 100, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_stSampleInt", "DragBox", 3, 1, 85, -1, 85, -1, 5e-6, 1000, 5e-6, "s", false},
    {"stSampleRate", "DragBox", 3, 1, 85, -1, 85, -1, 0.1, 200000, 100, "Hz", true},
    {"stSampleIntFreqH", "QLabel", 3, 2, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_dataStartTime", "DragBox", 3, 5, 80, -1, 80, -1, 0, 120, 5e-6, "s", false},
    {"StimEdit_stGapFree", "QCheckBox", 3, 7, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"filterFactorH", "QLabel", 4, 0, 100, 20, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_stFilterFactor", "DragBox", 4, 1, 85, -1, 85, -1, 0, 1000, 0.5, "", false},
    {"StimEdit_stAutoRange", "QSpinBox", 4, 5, 80, -1, 80, -1, 0, 2, 1, nullptr, false},
    {"stContAq", "QCheckBox", 4, 7, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"summaryFrame", "QFrame", 1, 9, 180, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"channelView", "ChannelList", -1, -1, 240, 120, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"chBtnFrame", "QWidget", -1, -1, 24, -1, 24, -1, kNo, kNoHi, 0, nullptr, false},
    {"channelTabWidget", "QTabWidget", -1, -1, 360, 140, 1000, 140, kNo, kNoHi, 0, nullptr, false},
    {"btnWidget", "QWidget", -1, -1, 132, 140, 132, 140, kNo, kNoHi, 0, nullptr, false},
    {"stackedWidget", "QStackedWidget", -1, -1, 320, 140, 1000, 140, kNo, kNoHi, 0, nullptr, false},
    {"chDacMode", "ListBox", 0, 0, 130, -1, 130, -1, kNo, kNoHi, 0, nullptr, false},
    {"chDacChannel", "ListBox", 0, 1, 120, -1, 120, -1, kNo, kNoHi, 0, nullptr, false},
    {"chDigOut", "ListBox", 0, 1, 120, -1, 120, -1, kNo, kNoHi, 0, nullptr, true},
    {"chDacUnit", "QLineEdit", 0, 3, 50, -1, 50, -1, kNo, kNoHi, 0, nullptr, false},
    {"chAmplMode", "ListBox", 1, 0, 130, -1, 130, -1, kNo, kNoHi, 0, nullptr, false},
    {"chLastSegAmpl", "QCheckBox", 2, 1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    // Shown only for a channel whose file template is on; the default channel has none.
    {"chFileTemplateEdit", "QToolButton", 3, 3, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"chAdcMode", "ListBox", 0, 0, 110, -1, 110, -1, kNo, kNoHi, 0, nullptr, false},
    {"chAdcChannel", "ListBox", 0, 1, 100, -1, 100, -1, kNo, kNoHi, 0, nullptr, false},
    {"chDigIn", "ListBox", 0, 1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"virtInputs", "ListBox", 0, 1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"chAdcUnit", "QLineEdit", 0, 3, 70, -1, 70, -1, kNo, kNoHi, 0, nullptr, false},
    {"generalBtn", "QToolButton", -1, -1, 120, 24, -1, 24, kNo, kNoHi, 0, nullptr, false},
    {"analysisBtn", "QToolButton", -1, -1, 120, 24, 120, 24, kNo, kNoHi, 0, nullptr, false},
    {"sineBtn", "QToolButton", -1, -1, 120, 24, -1, 24, kNo, kNoHi, 0, nullptr, true},
    {"squareBtn", "QToolButton", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"chirpBtn", "QToolButton", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"leakBtn", "QToolButton", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"compressBtn", "QToolButton", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"wavelengthBtn", "QToolButton", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"imagingBtn", "QToolButton", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"chZeroSeg", "QSpinBox", 0, 1, 80, 18, 80, 18, 0, 1000, 1, nullptr, false},
    {"chBreakLevel", "DragBox", 1, 1, 80, 18, 80, 18, kNo, kNoHi, 0, nullptr, false},
    {"buildInstruction", "QLineEdit", 6, 1, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"chLink", "QSpinBox", 1, 2, 60, -1, 60, -1, 1, 32, 1, nullptr, false},
    {"chRelXSeg", "QSpinBox", 2, 2, 60, -1, 60, -1, 1, 1000, 1, nullptr, false},
    {"sineAmpl", "DragBox", 1, 1, -1, -1, -1, -1, -20, 20, 0.001, "V", false},
    {"sineCycle", "DragBox", 2, 1, -1, -1, -1, -1, 0.01, 200000, 0.01, "Hz", false},
    {"lockInVrev", "DragBox", 8, 1, -1, -1, -1, -1, -10, 10, 0.001, "V", false},
    {"squareDurFactor", "DragBox", 7, 1, -1, -1, -1, -1, 0, 1, 0.001, "", false},
    {"sqLockInVRev", "DragBox", 11, 1, -1, -1, -1, -1, -10, 10, 0.001, "V", false},
    {"chirpAmpl", "DragBox", 1, 1, 75, -1, -1, -1, -10, 10, 0.0001, "V", false},
    {"chirpSkip", "DragBox", 6, 1, 75, -1, -1, -1, 0, 9999, 1, "", false},
    {"leakSize", "DragBox", 1, 1, -1, -1, -1, -1, -100, 100, 1, "%", false},
    {"leakHold", "DragBox", 2, 1, -1, -1, -1, -1, -99, 99.99, 0.001, "V", false},
    {"stLeakDelay", "DragBox", 3, 1, -1, -1, -1, -1, -100, 100, 0.001, "s", false},
    {"compressFactor", "QSpinBox", 1, 1, -1, -1, -1, -1, 1, 10000, 1, nullptr, false},
    {"compressOffset", "QSpinBox", 2, 3, -1, -1, -1, -1, 0, 10000, 1, nullptr, false},
    {"photoNumSegm", "QSpinBox", 0, 1, -1, -1, -1, -1, 1, 999, 1, nullptr, false},
    {"segmentView", "QListView", -1, -1, -1, 120, -1, 120, kNo, kNoHi, 0, nullptr, false},
    {"segBtnFrame", "QWidget", -1, -1, 24, 120, 24, 120, kNo, kNoHi, 0, nullptr, false},
    {"segTypeBox", "ListBox", 0, 2, 160, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"segStoreKind", "ListBox", 0, 5, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    // The level and holding ranges follow the output of the channel shown (see the channel tests).
    {"segVoltage", "DragBox", 1, 3, 80, -1, 80, -1, kNo, kNoHi, 0.001, "V", false},
    {"StimEdit_IncrHelp", "QToolButton", 1, 6, 48, 48, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"segDuration", "DragBox", 2, 3, 80, -1, 80, -1, 0, 1000, 5e-6, "s", false},
    {"segSamples", "QLabel", 2, 4, 120, -1, -1, -1, kNo, kNoHi, 0, nullptr, false},
    {"ScanRateH", "QLabel", 3, 0, -1, -1, -1, -1, kNo, kNoHi, 0, nullptr, true},
    {"segScanrate", "DragBox", 3, 2, -1, 18, -1, 18, -1000, 1000, 0.001, "V/s", true},
    {"cartoon", "Viewport", -1, -1, 800, 140, -1, 140, kNo, kNoHi, 0, nullptr, false},
    {"cartDetailsFrame", "QFrame", -1, -1, 220, -1, 220, 140, kNo, kNoHi, 0, nullptr, false},
    {"StimEdit_Holding", "DragBox", -1, -1, -1, -1, -1, -1, kNo, kNoHi, 0.001, nullptr, false},
    {"pgf_paramsTable", "QTableWidget", -1, -1, -1, 42, -1, 50, kNo, kNoHi, 0, nullptr, false},
};

// What one list box must show, entry by entry. Records store the index as the code, so inserting
// an entry in the middle would change the meaning of the codes behind it.
struct ListRow {
    const char* name;
    QStringList entries;  // index = code; "-" a separator
};

// Returns a reference to a table that lives until the program ends, so callers may iterate over it
// without a copy.
const QList<ListRow>& listRows()
{
    // Built at the first call and then kept. A function static avoids building Qt strings and
    // lists before main runs.
    static const QList<ListRow> rows = {
        {"StimEdit_ShowMode", {"Edit Mode", "Review Mode"}},
        {"StimEdit_stExtTrigger",
         {"Not Triggered", "Trigger Series", "Trigger Sweep (Main & Leaks)", "Trigger Sweep (Main Only)"}},
        {"chDacMode", {"No Stimulus", "Analog Output", "Digital WORD", "Digital Output"}},
        {"chDacChannel", {"DA-0", "DA-1", "DA-2", "DA-3"}},
        {"chAmplMode", {"Any Mode", "Voltage Clamp", "Current Clamp"}},
        {"chAdcMode", {"Off", "Analog Input", "Digital WORD", "Digital Input", "Virtual Trace"}},
        {"chAdcChannel", {"AD-0", "AD-1", "AD-2", "AD-3", "AD-4", "AD-5", "AD-6", "AD-7"}},
        {"chBreakMode", {"No Break", "Break if >", "Break if <", "Break if abs >"}},
        {"segTypeBox", {"Constant", "Ramp", "Continuous", "Sine Wave", "Square Wave", "Chirp"}},
        {"segVoltSource",
         {"Value", "Holding", "p-1", "p-2", "p-3", "p-4", "p-5", "p-6", "p-7", "p-8", "p-9", "p-10"}},
        {"segDurSource", {"Value", "-", "p-1", "p-2", "p-3", "p-4", "p-5", "p-6", "p-7", "p-8", "p-9", "p-10"}},
        {"sineSource", {"Value", "-", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"}},
        {"chirpSource", {"Value", "-", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"}},
        {"leakHoldMode", {"wait: abs. hold.", "wait: rel. hold.", "wait: abs. leak hold."}},
        {"leakStore", {"No Leak", "Store Average", "Store Each", "Store None"}},
        {"sineKind",
         {"Simple Sine Wave: Common Frequency", "Simple Sine Wave: Separate Frequency", "LockIn Sine Wave"}},
        {"squareKind",
         {"Simple Square Wave: Common Frequency", "Simple Square Wave: Separate Frequency", "LockIn Square Wave"}},
        {"chirpKind", {"Linear Chirp", "Exponential Chirp", "Spectroscopy Chirp"}},
        {"StimEdit_PictMode",
         {"Active Channel: All Sweeps", "Active Channel: First Sweep", "Active Channel: Last Sweep",
          "All Channels: All Sweeps", "All Channels: First Sweep", "All Channels: Last Sweep"}},
        {"segStoreKind",
         {"Don't Store Segment Data", "Store Segment Data", "Don't Store, but use in First Sweep template",
          "Don't Store, but use in Last Sweep template"}},
        {"virtInputs",
         {"Virtual Trace", "-", "LockIn_CM", "LockIn_GM", "LockIn_GS", "LockIn_Real(Y)", "LockIn_Imag(Y)",
          "LockIn_DC", "LockIn_Avg", "LockIn_CV", "LockIn_GP", "LockIn_Admit(Y)", "LockIn_Phase", "LockIn_Real(Z)",
          "LockIn_Imag(Z)", "LockIn_Imp|Z|", "-", "Chirp_Avg", "Chirp_Phase", "Chirp_Admit(Y)", "Chirp_Real(Y)",
          "Chirp_Imag(Y)", "Chirp_Real(Z)", "Chirp_Imag(Z)", "Chirp_Imp|Z|", "-", "Photo_W1", "Photo_W2",
          "Photo_W3", "Photo_R", "Photo_Ca"}},
    };
    return rows;
}

// Finds the grid cell of a widget by climbing its parents until one has a grid layout that holds
// the widget directly. On false, row and column keep the values the caller gave them.
bool cellOf(QWidget* w, int& row, int& column)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        // A parent without a layout yields null here too, so such parents and those with another
        // kind of layout are passed over.
        auto* grid = qobject_cast<QGridLayout*>(p->layout());
        if (!grid)
            continue;
        const int i = grid->indexOf(w);
        // The grid of an ancestor may hold only the frame around the widget and not the widget
        // itself; the search then goes on further up.
        if (i < 0)
            continue;
        int rs = 0, cs = 0;
        // The spans have to be received but are not compared, so a widget stretched over several
        // columns is judged by its first cell.
        grid->getItemPosition(i, &row, &column, &rs, &cs);
        return true;
    }
    return false;
}

// A program with its functions data base and the Control window, as at start.
class StimEditTest : public ::testing::Test {
protected:
    // The order matters: settings path and filter switch come first because the windows are built
    // under them, then the program that both windows point to, then the windows and their
    // registration. The ready signal comes last, since it starts the initialisation of the
    // registered windows.
    void SetUp() override
    {
        gStimEditSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&StimEditSettingsFile);
        // Settings are global to the process. The value comes from the fixture member, so a
        // derived fixture can change it before the editor is built.
        Settings::values().autoFilter = autoFilter;
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
        control.reset(new Control(program.get(), program->pstate()));
        program->registerDialog(control.get());
        // Both times are measured for the line printed by a later test; no check limits them, so a
        // slow machine does not fail.
        const auto start = std::chrono::steady_clock::now();
        editor.reset(new StimEdit(program.get()));
        constructMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        program->registerDialog(editor.get());
        // Done ahead of the ready signal, after which the tests expect the editor to hold a pool
        // and a current channel.
        program->primePool(true);
        // Attached before the ready signal, so events posted while the windows initialise are
        // recorded too. Tests that count posts therefore filter by the key they look for.
        posted.reset(new QSignalSpy(program.get(), &ActionPool::sigPostEvent));
        const auto ready = std::chrono::steady_clock::now();
        emit program->sigGuiReady();
        initMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ready).count();
    }
    // Brings the program to idle and then takes things down against the order of building. The
    // windows were given a raw pointer to the program, so it has to go after them.
    void TearDown() override
    {
        // The state object may be absent, in which case there is nothing to bring to idle.
        if (PState* s = program->pstate())
            s->Idle();
        editor.reset();
        control.reset();
        program.reset();
        // The hook would otherwise go on handing out a path inside a temporary directory that
        // disappears with this fixture.
        CoreDialog::setSettingsFileOf(nullptr);
        // Puts the global switch back for the tests that follow in the same process, whatever
        // value this one used.
        Settings::values().autoFilter = true;
    }
    const StimEditForm& f() const { return editor->form(); }
    // Turns the recorded signals into text, in the order they were posted. The first signal
    // argument is the event as bytes; further arguments are ignored.
    QStringList postedTexts() const
    {
        QStringList l;
        for (const QList<QVariant>& args : *posted)
            l << QString::fromLatin1(args.at(0).toByteArray());
        return l;
    }

    // Read once, in SetUp. Changing it in a test body has no effect on the editor, which exists by
    // then.
    bool autoFilter = true;
    // GoogleTest makes a new fixture object for each test, so each one gets a fresh directory and
    // starts without a settings file left by another.
    QTemporaryDir dir;
    // Declared before the windows so that, should TearDown not have cleared them, the members are
    // still destroyed with the windows first.
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<Control> control;
    std::unique_ptr<StimEdit> editor;
    // Not reset in TearDown. It may outlive the program, because Qt drops the connection when the
    // sender is destroyed.
    std::unique_ptr<QSignalSpy> posted;
    double constructMs = 0, initMs = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Form and vocabulary

TEST_F(StimEditTest, WidgetTreeMatchesTheForm)
{
    // The window opens at its form's size, or larger where its layout needs more in this font.
    EXPECT_GE(editor->width(), 1230);
    EXPECT_GE(editor->height(), 898);
    // The layout's own minimum is the second bound: a wide font can push it beyond the form's
    // size, and a window below it would squeeze its widgets.
    EXPECT_GE(editor->width(), editor->layout()->minimumSize().width());
    EXPECT_GE(editor->height(), editor->layout()->minimumSize().height());
    {
        // The pool column keeps its width of 160 unless its header needs more.
        QWidget* pool = editor->findChild<QWidget*>(QStringLiteral("poolFrame"));
        QWidget* header = editor->findChild<QWidget*>(QStringLiteral("poolHeader"));
        ASSERT_NE(pool, nullptr);
        ASSERT_NE(header, nullptr);
        // Equal limits mean the column has a fixed width, so the next check needs to look at one
        // of them only.
        EXPECT_EQ(pool->minimumWidth(), pool->maximumWidth());
        // With a header hint of 140 the result is max(160, 148) = 160; with a hint of 170 it is
        // 178. The 8 is added to the hint before the comparison.
        EXPECT_EQ(pool->minimumWidth(), std::max(160, header->sizeHint().width() + 8));
    }
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Stimulus Editor"));
    EXPECT_EQ(editor->objectName(), QStringLiteral("StimEdit"));
    // Rows are checked independently, and the trace puts the widget name into each message. A
    // missing widget ends the whole test, because the later checks would go through a null
    // pointer.
    for (const WidgetRow& r : kWidgets) {
        SCOPED_TRACE(r.name);
        QWidget* w = editor->findChild<QWidget*>(QLatin1String(r.name));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(r.cls)) << w->metaObject()->className();
        if (r.row >= 0) {
            // Starting at -1 makes sure that a match can come only from a cell that was really
            // found.
            int row = -1, column = -1;
            ASSERT_TRUE(cellOf(w, row, column));
            EXPECT_EQ(row, r.row);
            EXPECT_EQ(column, r.column);
        }
        if (r.minW >= 0) {
            EXPECT_EQ(w->minimumWidth(), r.minW);
        }
        if (r.minH >= 0) {
            EXPECT_EQ(w->minimumHeight(), r.minH);
        }
        if (r.maxW >= 0) {
            EXPECT_EQ(w->maximumWidth(), r.maxW);
        }
        if (r.maxH >= 0) {
            EXPECT_EQ(w->maximumHeight(), r.maxH);
        }
        // False for rows that carry the kNo pair. A row with a range must name a spin box or a
        // drag box; for any other class the last branch reports a failure instead of passing in
        // silence.
        if (r.lo <= r.hi) {
            if (auto* s = qobject_cast<QSpinBox*>(w)) {
                // The table keeps limits as double for both kinds of box, while a spin box has
                // whole numbers, hence the casts.
                EXPECT_EQ(s->minimum(), int(r.lo));
                EXPECT_EQ(s->maximum(), int(r.hi));
            } else if (auto* d = qobject_cast<DragBox*>(w)) {
                EXPECT_DOUBLE_EQ(d->minimum(), r.lo);
                // The tolerance is relative: 2e-7 at a maximum of 200000 and 1e-12 at 1. It needs
                // a positive maximum; with a negative one the tolerance would be negative and the
                // check could not pass.
                EXPECT_NEAR(d->maximum(), r.hi, r.hi * 1e-12);
                EXPECT_DOUBLE_EQ(d->stepSize(), r.step);
            } else {
                ADD_FAILURE() << "no range";
            }
        }
        if (r.suffix) {
            // The cast result is used directly, so a suffix may be given only in rows whose widget
            // is a DragBox.
            EXPECT_EQ(qobject_cast<DragBox*>(w)->suffix(), QLatin1String(r.suffix));
        }
        // Review mode is off: the copy button is hidden once the window initialised; the
        // default sequence is too short to break, so the break level is hidden too.
        const bool hidden =
            r.hidden || QByteArray(r.name) == "StimEdit_CopyToPool" || QByteArray(r.name) == "chBreakLevel";
        // The table describes the form, while this test sees the window after its initialisation.
        // The two names added above are the widgets whose state differs between them.
        EXPECT_EQ(w->isHidden(), hidden);
    }
    // Both sample boxes share one cell, and the cell beside the interval stays free.
    int row = -1, column = -1;
    // The interval box was already found at row 3, column 1 through its table row. This repeats
    // the check for the rate box through the form pointer.
    ASSERT_TRUE(cellOf(f().stSampleRate, row, column));
    EXPECT_EQ(QPoint(row, column), QPoint(3, 1));
    QGridLayout* stim = f().stimLayout;
    EXPECT_EQ(stim->itemAtPosition(1, 2), nullptr);
    // Parameter table, 2 x 10: once initialised it shows the pool's names over their values.
    ASSERT_EQ(f().pgf_paramsTable->rowCount(), 2);
    ASSERT_EQ(f().pgf_paramsTable->columnCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(f().pgf_paramsTable->item(0, i)->text(), QStringLiteral("p%1").arg(i + 1));
        // Read in the edit role, which gives the stored value and not the formatted text a
        // delegate would paint.
        EXPECT_EQ(f().pgf_paramsTable->item(1, i)->data(Qt::EditRole).toDouble(), 0.0);
    }
}

TEST_F(StimEditTest, ListsHoldTheirEntriesInCodeOrder)
{
    for (const ListRow& r : listRows()) {
        SCOPED_TRACE(r.name);
        auto* l = editor->findChild<ListBox*>(QLatin1String(r.name));
        ASSERT_NE(l, nullptr);
        // An assertion and not an expectation, because the loop below indexes the expected entries
        // by the count of the list.
        ASSERT_EQ(l->count(), r.entries.size());
        // The parameter entries of the level and duration sources carry the names of the
        // pool's parameters once the window shows them ("p1" ... of the default pool).
        const bool sources = QByteArray(r.name) == "segVoltSource" || QByteArray(r.name) == "segDurSource";
        // Three kinds of entry are told apart: separators, renamed parameter entries, and fixed
        // texts. Index 1 shows why the order of the branches counts: it is "Holding" in the level
        // source and a separator in the duration source.
        for (int i = 0; i < l->count(); ++i) {
            if (r.entries[i] == QLatin1String("-")) {
                // A separator must be empty and also disabled, so that it keeps its place in the
                // numbering but cannot be chosen.
                EXPECT_TRUE(l->itemText(i).isEmpty() && !l->isItemEnabled(i)) << i;
            } else if (sources && i >= 2) {
                // The first two entries are not parameters, so index 2 shows p1 and index 11 shows
                // p10. The "p-1" texts of the table serve only for the count in these two lists.
                EXPECT_EQ(l->itemText(i), QStringLiteral("p%1").arg(i - 1)) << i;
            } else {
                EXPECT_EQ(l->itemText(i), r.entries[i]) << i;
            }
        }
    }
    // The review entry is locked as long as the editor has no bundle; setBundleStimulus unlocks
    // it, as the review mode test shows.
    EXPECT_FALSE(f().StimEdit_ShowMode->isItemEnabled(1));
    EXPECT_FALSE(f().sineKind->isItemEnabled(2));
    // The digital lists are not in listRows(). They are covered by their count and by the text of
    // the last entry, 15, since numbering starts at 0.
    EXPECT_EQ(f().chDigOut->count(), 16);
    EXPECT_EQ(f().chDigIn->itemText(15), QStringLiteral("DigIn-15"));
}

// ---------------------------------------------------------------------------------------------
// Construction and wiring

TEST_F(StimEditTest, OnlyGeneralAndAnalysisPagesShowAtStart)
{
    // isHidden() is asked instead of isVisible(), because the window itself is not shown in this
    // test and nothing in it would count as visible.
    for (QToolButton* b : {f().generalBtn, f().analysisBtn})
        EXPECT_FALSE(b->isHidden()) << b->objectName().toStdString();
    for (QToolButton* b : {f().sineBtn, f().squareBtn, f().chirpBtn, f().leakBtn, f().compressBtn,
                           f().wavelengthBtn, f().imagingBtn})
        EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
    // Printed for information; no limit is tied to the two times.
    std::printf("[ construction %.1f ms, settings and initGUI of every window %.1f ms ]\n", constructMs, initMs);
}

TEST_F(StimEditTest, InitGuiLoadsTheDefaultPoolAndSharesItsModelWithTheControlWindow)
{
    ASSERT_NE(editor->poolOf(), nullptr);
    // One row for each child of the pool's root, so the model neither drops a sequence nor adds a
    // placeholder row.
    EXPECT_EQ(editor->poolModelOf()->rowCount(), editor->poolOf()->rootChildCount());
    EXPECT_EQ(editor->poolModelOf()->index(0, 0).data().toString(), QStringLiteral("Test"));
    // The comparison is between pointers: both windows show the same model object, so a change
    // made through one appears in the other without any copying.
    EXPECT_EQ(control->form().sequList->model(), editor->poolModelOf());
    EXPECT_NE(editor->currentChannel(), nullptr);
    // The core-event keys run the window's slots on the core thread.
    for (const char* key : {"StimEdit_CoreLoad", "StimEdit_CoreMerge", "StimEdit_CoreSave", "StimEdit_CoreSaveSeq",
                            "StimEdit_CoreSwitchSeq", "StimEdit_CoreAddSeq", "StimEdit_CoreDelSeq",
                            "StimEdit_CoreMoveSeq", "StimEdit_CoreUpdateParams"})
        EXPECT_TRUE(program->isCoreEventKey(key)) << key;
}

// Changes the widgets as a user would and counts the slot runs. Demanding exactly one more run
// finds a missing connection as well as one made twice.
TEST_F(StimEditTest, EveryPanelChangeRunsItsSlotOnce)
{
    // Kept as a pointer so that the checks after the loop read what the slots wrote into the
    // record itself.
    Stim::ChannelRec* ch = editor->currentChannel();
    ASSERT_NE(ch, nullptr);
    // The cases run in order and build on each other: amplitude mode 2 has to come before the
    // holding case, which relies on current clamp. Each change must give a really new value,
    // because a box set to the value it has sends no signal; that is why the leak size picks -35
    // when it already stands at -30.
    const struct {
        const char* slot;
        // For list boxes the call is qualified with QComboBox, so it runs the combo box's function
        // whatever ListBox declares under that name, and the index change is signalled like a
        // choice by the user.
        std::function<void()> change;
    } cases[] = {
        {"stSwCountChanged", [&] { f().StimEdit_stSweeps->setValue(7); }},
        {"stGapFreeToggled", [&] { f().StimEdit_stGapFree->toggle(); }},
        {"stSwIntervalChanged", [&] { f().StimEdit_stSweepInt->setValue(0.25); }},
        {"stTriggerChanged", [&] { f().StimEdit_stExtTrigger->QComboBox::setCurrentIndex(2); }},
        {"chAmplModeChanged", [&] { f().chAmplMode->QComboBox::setCurrentIndex(2); }},
        {"chZeroSegChanged", [&] { f().chZeroSeg->setValue(3); }},
        // In current clamp the holding is typed in A and stored in nA: 200 pA.
        {"chHoldingChanged", [&] { f().StimEdit_Holding->setValue(2e-10); }},
        {"chLeakSizeChanged", [&] { f().leakSize->setValue(f().leakSize->value() == -30 ? -35 : -30); }},
        {"chComprFilterToggled", [&] { f().compressFilter->toggle(); }},
        {"segDurationChanged", [&] { f().segDuration->setValue(0.5); }},
        {"segTypeChanged", [&] { f().segTypeBox->QComboBox::setCurrentIndex(1); }},
        {"updateTabWidget", [&] { f().analysisBtn->click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // Taken anew for each case, so runs from the initialisation or from earlier cases do not
        // count. A side effect of this change on its own slot would.
        const int before = editor->slotRuns().value(c.slot);
        c.change();
        EXPECT_EQ(editor->slotRuns().value(c.slot), before + 1);
    }
    EXPECT_EQ(ch->amplMode, 2);
    EXPECT_EQ(ch->zeroSegment, 3);
    // The flag marks a record that stores scaled units. It is asserted first because the number
    // below means 0.2 nA only with it.
    ASSERT_TRUE(ch->flags & Stim::ChannelFlag::StimScale);
    // 2e-10 A times 1e9 gives 0.2 nA.
    EXPECT_DOUBLE_EQ(ch->holding, 0.2);
    // The last case clicked the analysis button, and analysis is page 1 of the stack.
    EXPECT_EQ(f().stackedWidget->currentIndex(), 1);
}

TEST_F(StimEditTest, ControlButtonShowsAndHidesAndExecutionLocksTheWindow)
{
    ASSERT_TRUE(program->toggle("Control_StimEdit", true));
    // Waited for and not checked at once, so the test does not depend on the window appearing
    // within the toggle call itself.
    EXPECT_TRUE(stimEditWaitFor([&] { return editor->isVisible(); }));
    ASSERT_TRUE(program->toggle("Control_StimEdit", false));
    EXPECT_TRUE(stimEditWaitFor([&] { return !editor->isVisible(); }));
    PState* s = program->pstate();
    // Emitted directly, without running anything. The state is checked on the next line with no
    // event processing between, so the lock has to take effect within the signal.
    emit s->sigExecuting(true);
    EXPECT_FALSE(editor->isEnabled());
    emit s->sigExecuting(false);
    EXPECT_TRUE(editor->isEnabled());
}

// The same program and windows, built with automatic filtering switched off.
class StimEditNoAutoFilterTest : public StimEditTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which copies the value into the settings and builds the
        // editor from them. Set afterwards, it would have no effect.
        autoFilter = false;
        StimEditTest::SetUp();
    }
};

TEST_F(StimEditNoAutoFilterTest, FilterFactorIsHidden)
{
    // The box and both of its labels are checked, so that no caption is left standing beside an
    // empty cell.
    EXPECT_TRUE(f().StimEdit_stFilterFactor->isHidden());
    EXPECT_TRUE(f().filterFactorH->isHidden());
    EXPECT_TRUE(f().stBandwidthH->isHidden());
}

// ---------------------------------------------------------------------------------------------
// Review mode

TEST_F(StimEditTest, ReviewModeWithoutSeriesStaysInEditMode)
{
    // The entry is locked while no bundle is set. The test unlocks it by hand to get as far as the
    // slot that refuses the change.
    f().StimEdit_ShowMode->setItemEnabled(true, 1);
    f().StimEdit_ShowMode->QComboBox::setCurrentIndex(1);
    // The refusal must also turn the list back to entry 0; otherwise it would show review mode
    // while the editor stays in edit mode.
    EXPECT_EQ(f().StimEdit_ShowMode->currentIndex(), 0);
    EXPECT_FALSE(editor->inReviewMode());
    EXPECT_TRUE(f().sequenceView->isEnabled());
    // The save belongs to entering review mode, so a refused change must not post one.
    EXPECT_TRUE(postedTexts().filter(QStringLiteral("StimEdit_CoreSaveSeq")).isEmpty());
}

TEST_F(StimEditTest, ReviewModeShowsTheBundleAndReturnsToThePoolSequence)
{
    StimTree bundleTree("Stim Bundle");
    // The default tree brings the first sequence and the next call adds another, which gives the
    // bundle two rows to choose between.
    ASSERT_TRUE(bundleTree.makeDefault());
    TreeNode second = StimTree::addSequence(nullptr, &bundleTree, bundleTree.rootNode());
    ASSERT_NE(second, nullptr);
    // The editor gets the address of a local tree. The tree has to stay alive until the editor is
    // told to let go of it at the end of the test.
    editor->setBundleStimulus(&bundleTree);
    EXPECT_TRUE(f().StimEdit_ShowMode->isItemEnabled(1));
    // A series of the data file that ran the bundle's second sequence.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray(256, '\0'));
    // The series below is made through static calls that do not name this tree, so the tree and
    // its file have to be in place first.
    PulsTree recording("Pul", nullptr);
    ASSERT_TRUE(recording.newFile(&file));
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    ASSERT_NE(series, nullptr);
    // Sequence numbers in a series record start at 1, so 2 means the second sequence, which is row
    // 1 of the bundle model further down.
    static_cast<Puls::SeriesRec*>(series)->StimIndex = 2;
    editor->selectBndlSequence(series);
    // Remembered for the way back. An index keeps its row as a plain number, so row() can still be
    // compared after the view has changed to another model and returned.
    const QModelIndex poolRow = f().sequenceView->currentIndex();
    // An edit made before entering review mode is stored through the core.
    f().StimEdit_stSweeps->setValue(42);
    f().StimEdit_ShowMode->QComboBox::setCurrentIndex(1);
    ASSERT_TRUE(editor->inReviewMode());
    const QStringList saves = postedTexts().filter(QStringLiteral("StimEdit_CoreSaveSeq"));
    // Exactly one save: switching modes must neither lose the edit nor store it twice.
    ASSERT_EQ(saves.size(), 1);
    EXPECT_TRUE(saves.first().endsWith(QStringLiteral(" 1")));
    // In review mode the sequence follows from the selected series, so the list is locked and
    // shows the choice without offering one.
    EXPECT_FALSE(f().sequenceView->isEnabled());
    // These buttons act on the pool, which is not on display now. The copy button takes their
    // place.
    for (QToolButton* b : {f().StimEdit_Load, f().StimEdit_Save, f().StimEdit_SaveAs, f().StimEdit_Merge})
        EXPECT_TRUE(b->isHidden());
    EXPECT_FALSE(f().StimEdit_CopyToPool->isHidden());
    EXPECT_EQ(f().sequenceView->model(), editor->bundleModelOf());
    // StimIndex 2 leads to row 1. The pool's own row was saved above and has no influence here.
    EXPECT_EQ(f().sequenceView->currentIndex().row(), 1);

    f().StimEdit_ShowMode->QComboBox::setCurrentIndex(0);
    EXPECT_FALSE(editor->inReviewMode());
    EXPECT_EQ(f().sequenceView->model(), editor->poolModelOf());
    // Back on the pool model, the view must return to the row it had before, not to the first one.
    EXPECT_EQ(f().sequenceView->currentIndex().row(), poolRow.row());
    EXPECT_TRUE(f().sequenceView->isEnabled());
    EXPECT_FALSE(f().StimEdit_Load->isHidden());
    EXPECT_TRUE(f().StimEdit_CopyToPool->isHidden());
    ASSERT_NE(editor->currentChannel(), nullptr);
    // The edit made before the switch is shown again, so it was neither dropped nor overwritten by
    // the values of the bundle sequence.
    EXPECT_EQ(f().StimEdit_stSweeps->value(), 42);
    // Detaches the local tree, which is destroyed when the test body ends, while the editor lives
    // on until TearDown.
    editor->setBundleStimulus(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Virtual inputs

TEST_F(StimEditTest, VirtualInputIndexesMapToTraceCodes)
{
    Stim::ChannelRec ch;
    // The record is compared as raw bytes below, so it starts with all of its memory zeroed and
    // not just the members the test uses.
    std::memset(&ch, 0, sizeof ch);
    ch.adMode = Stim::VirtualTrace;
    // A value other than 0, so that a separator wrongly stored as code 0 would show up in the
    // comparison.
    ch.adChannel = 5;
    const Stim::ChannelRec before = ch;
    bool ok = false;
    // The positions of the "-" entries in the virtInputs list. They divide it into the single
    // first entry, the LockIn, the Chirp and the Photo groups.
    const int separators[] = {1, 16, 25};
    for (int sep : separators) {
        // True comes back although nothing is written, so the return value does not tell whether
        // the record changed. The byte comparison does.
        EXPECT_TRUE(editor->setVirtualInput(&ch, sep, ok));
        EXPECT_EQ(std::memcmp(&ch, &before, sizeof ch), 0) << sep;
    }
    // Looked up by text, so the expected code does not hang on a position counted by hand.
    const int lockLast = f().virtInputs->findText(QStringLiteral("LockIn_Imp|Z|"));
    EXPECT_TRUE(editor->setVirtualInput(&ch, lockLast, ok));
    // The entry stands at index 15 and has code 14: the separator at index 1 takes a place in the
    // list but has no code of its own.
    EXPECT_EQ(ch.adChannel, 14);
    const int chirpFirst = f().virtInputs->findText(QStringLiteral("Chirp_Avg"));
    EXPECT_TRUE(editor->setVirtualInput(&ch, chirpFirst, ok));
    // Index 17 gives code 21. The groups have their own starting codes, so one fixed offset from
    // the index would not do: it is minus 1 for the LockIn group and plus 4 here.
    EXPECT_EQ(ch.adChannel, 21);
    EXPECT_TRUE(editor->setVirtualInput(&ch, 0, ok));
    EXPECT_EQ(ch.adChannel, 0);
}

TEST_F(StimEditTest, CodesOutsideAListShowNoEntryAndChangeNothing)
{
    Stim::ChannelRec* ch = editor->currentChannel();
    ASSERT_NE(ch, nullptr);
    // The mode list ends at code 2 and the break list at code 3, so both values lie past the last
    // entry, as they might in a damaged record.
    ch->amplMode = 9;
    ch->breakMode = 200;
    // Refill the panels from the record, as a selection does.
    const QModelIndex cur = f().channelView->currentIndex();
    // Setting the index the view already has would signal no change, so the selection is cleared
    // first and then put back.
    f().channelView->setCurrentIndex(QModelIndex());
    f().channelView->setCurrentIndex(cur);
    // Index -1 is a combo box without a choice. Falling back to entry 0 would show a mode the
    // record does not have.
    EXPECT_EQ(f().chAmplMode->currentIndex(), -1);
    EXPECT_EQ(f().chBreakMode->currentIndex(), -1);
    // Filling a panel changes its lists, and a list change normally runs a slot that writes the
    // record. The odd codes must survive the refill.
    EXPECT_EQ(ch->amplMode, 9);
    EXPECT_EQ(ch->breakMode, 200);
}

// ---------------------------------------------------------------------------------------------
// Drags

TEST_F(StimEditTest, DragsFromElsewhereAreRefused)
{
    StimModel* model = editor->poolModelOf();
    QMimeData foreign;
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << quint64(0x1234) << qint32(0) << qint32(-1);
    // Type and field layout are set up like a drag of a stimulus window, so the refusal has to
    // rest on the content of the data and not on an unknown format.
    foreign.setData(QStringLiteral("application/x-stim-move"), bytes);
    EXPECT_FALSE(model->canDropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
    // Checked apart from canDropMimeData, because a model can be asked to drop without being asked
    // first whether it may.
    EXPECT_FALSE(model->dropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
    // A drag of this run is taken.
    std::unique_ptr<QMimeData> own(model->mimeData({model->index(0, 0)}));
    ASSERT_TRUE(own);
    EXPECT_TRUE(model->canDropMimeData(own.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    // A drag whose source is not one of the window's views is refused when it enters a view,
    // so that no drop reaches the view.
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
    // Starts as not accepted, so that only the handler of the view could turn it into an accepted
    // one.
    enter.setAccepted(false);
    // Sent to the viewport, because that is where an item view receives its drag events.
    QCoreApplication::sendEvent(f().sequenceView->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// ---------------------------------------------------------------------------------------------
// Channel dialog

TEST_F(StimEditTest, ChannelSelectDisablesWhatTheSequenceUses)
{
    {
        ChannelSelect d(editor.get(), false, false, 0);
        d.setOutMode(1);
        // All four analog outputs are in use, so the mode as a whole is locked and the dialog
        // falls back to kind 0, no stimulus.
        d.disableUsedChannels(1, {0, 1, 2, 3});
        EXPECT_FALSE(d.outChanType->isItemEnabled(1));
        // The -1 start values show whether outputSelection really filled in its results.
        int kind = -1, channel = -1;
        d.outputSelection(kind, channel);
        EXPECT_EQ(kind, 0);
    }
    {
        ChannelSelect d(editor.get(), false, false, 0);
        // Locking one mode must not lift the lock on another, so both are checked after both
        // calls.
        d.disableOutMode(2);
        d.disableOutMode(3);
        EXPECT_FALSE(d.outChanType->isItemEnabled(2));
        EXPECT_FALSE(d.outChanType->isItemEnabled(3));
    }
    {
        ChannelSelect d(editor.get(), false, false, 0);
        d.setOutMode(3);
        // Chooses channel 2 before it is reported as used, so the dialog has to move away from a
        // choice that is no longer allowed.
        d.DigOutChannel->QComboBox::setCurrentIndex(2);
        d.disableOutMode(2);
        d.disableUsedChannels(3, {2, 5});
        EXPECT_FALSE(d.outChanType->isItemEnabled(2));
        EXPECT_FALSE(d.DigOutChannel->isItemEnabled(2));
        EXPECT_FALSE(d.DigOutChannel->isItemEnabled(5));
        // With 2 and 5 taken, the choice goes from 2 to channel 0, which is still free.
        EXPECT_EQ(d.digOut, 0);
    }
    {
        ChannelSelect d(editor.get(), false, false, 0);
        // An empty list of names must leave the four standard entries in place, not empty the box.
        d.setDacNames({});
        EXPECT_EQ(d.DacChannel->count(), 4);
        d.setInMode(2);
        // For a digital word the channel box stays visible but locked. A word is not tied to a
        // single line, and the selection reports channel 0.
        EXPECT_FALSE(d.DigInChannel->isHidden());
        EXPECT_FALSE(d.DigInChannel->isEnabled());
        int kind = -1, channel = -1;
        d.inputSelection(kind, channel);
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(channel, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Channel list and segment cards

namespace {

// A small model of sequence, channel and segment for testing the delegates without a window. The
// items hold handles made from the addresses of the records here, so a test can change a record
// directly and the delegate sees it, as long as the fixture lives.
struct Fixture {
    Stim::SequenceRec seq;
    Stim::ChannelRec ch;
    Stim::SegmentRec seg;
    QStandardItemModel model;
    // Model indexes for the channel and the segment. They stay valid because the tests change data
    // but add or remove no rows.
    QModelIndex chanIndex, segIndex;
    Fixture()
    {
        // Done before the first handle goes into a QVariant.
        Stim::registerMetaTypes();
        // Zero bytes give every code its first value and leave texts empty, so a test sets only
        // the fields it is about.
        std::memset(&seq, 0, sizeof seq);
        std::memset(&ch, 0, sizeof ch);
        std::memset(&seg, 0, sizeof seg);
        auto* s = new QStandardItem();
        s->setData(QVariant::fromValue(Stim::Sequence(&seq)), Stim::kRecordRole);
        auto* c = new QStandardItem();
        c->setData(QVariant::fromValue(Stim::Channel(&ch)), Stim::kRecordRole);
        auto* g = new QStandardItem();
        g->setData(QVariant::fromValue(Stim::Segment(&seg)), Stim::kRecordRole);
        // appendRow passes ownership to the parent item and at the end to the model, so the plain
        // new calls above need no delete.
        c->appendRow(g);
        s->appendRow(c);
        model.appendRow(s);
        // The inner call finds the sequence, the outer one its first channel. The delegates climb
        // the same levels to reach the channel of a segment.
        chanIndex = model.index(0, 0, model.index(0, 0));
        segIndex = model.index(0, 0, chanIndex);
    }
};

}  // namespace

TEST(ChannelDelegate, UsageTextTakesTheLastBitAndModesHaveNames)
{
    // 0x14 has two bits set, yet a single text comes back: the texts are not joined. 0x4002
    // further down is the same case with bits further apart.
    EXPECT_EQ(ChannelDelegate::usageText(0x14), QStringLiteral("Use for Wavelength"));
    EXPECT_EQ(ChannelDelegate::usageText(0), QString());
    EXPECT_EQ(ChannelDelegate::usageText(0x4002), QStringLiteral("HT Inactive"));
    EXPECT_EQ(ChannelDelegate::modeText(1), QStringLiteral("VC Mode"));
    // A code without a name gives an empty text, so a damaged record leaves a gap in the row and
    // does not read past the names.
    EXPECT_EQ(ChannelDelegate::modeText(7), QString());
}

TEST(ChannelDelegate, HitTestsKeepTheKindsOfTheSelectedRow)
{
    Fixture fx;
    // Both directions are switched on, so the row has an output box and an input box that can be
    // hit.
    fx.ch.daMode = 1;
    fx.ch.adMode = 1;
    ChannelDelegate d;
    QImage img(400, 28, QImage::Format_ARGB32);
    // Declared after the image it paints on, so it is destroyed first, as Qt requires of a painter
    // and its device.
    QPainter p(&img);
    QStyleOptionViewItem o;
    o.rect = QRect(0, 0, 400, 28);
    EXPECT_FALSE(d.outBoxHit(QPoint(100, 14)));  // nothing painted selected yet
    // Painting in the selected state is what makes the delegate remember the row. The hit tests
    // take only a point and depend on that memory.
    o.state = QStyle::State_Selected;
    d.paint(&p, o, fx.chanIndex);
    // In a row 400 wide, x = 100 falls on the output box and x = 300 on the input box.
    EXPECT_TRUE(d.outBoxHit(QPoint(100, 14)));
    EXPECT_TRUE(d.inBoxHit(QPoint(300, 14)));
    // Another row without an output, painted unselected, does not change what a click finds.
    Stim::ChannelRec other = fx.ch;
    // The item is pointed at a copy with no output, which stands for painting a different row. Had
    // the delegate remembered it, the last hit test would fail.
    other.daMode = 0;
    fx.model.itemFromIndex(fx.chanIndex)->setData(QVariant::fromValue(Stim::Channel(&other)), Stim::kRecordRole);
    o.state = QStyle::State_None;
    d.paint(&p, o, fx.chanIndex);
    EXPECT_TRUE(d.outBoxHit(QPoint(100, 14)));
}

TEST(SegmentDelegate, CardTexts)
{
    // One case for each way of writing the level: stored in nA for a scaled channel, a wavelength
    // cut to whole nanometres (380.7 gives 380, not 381), and volts shown with a fitting prefix,
    // 0.05 V as 50.0 mV.
    const struct {
        uint8_t amplMode, daMode;
        uint16_t flags;
        const char* unit;
        double level;
        const char* expected;
    } cases[] = {
        {2, 1, Stim::ChannelFlag::StimScale, "A", 100, "100 nA"},
        {0, 1, Stim::ChannelFlag::Wavelength, "nm", 380.7, "380 nm"},
        {1, 1, 0, "V", 0.05, "50.0 mV"},
    };
    for (const auto& c : cases) {
        Fixture fx;
        fx.ch.amplMode = c.amplMode;
        fx.ch.daMode = c.daMode;
        fx.ch.flags = c.flags;
        std::strcpy(fx.ch.daUnit, c.unit);
        fx.seg.voltage = c.level;
        fx.seg.duration = 0.01;
        // Only the index of the segment is passed. Unit, mode and flags come from the channel,
        // which the function reaches through the parent of that index.
        const SegmentDelegate::CardTexts t = SegmentDelegate::cardTexts(fx.segIndex);
        EXPECT_EQ(t.level, QLatin1String(c.expected)) << c.expected;
        EXPECT_EQ(t.duration, QStringLiteral("10.0 ms"));
        // The zeroed segment has no increment, and the card then leaves that text empty instead of
        // writing a zero.
        EXPECT_TRUE(t.levelIncrement.isEmpty());
    }
    Fixture fx;
    // Code 1 is the "Holding" entry of the level source list. The text must come from the holding
    // of the channel, -0.07 V, and not from the segment's own level, which is 0 here.
    fx.seg.voltSource = 1;
    fx.ch.holding = -0.07;
    std::strcpy(fx.ch.daUnit, "V");
    EXPECT_EQ(SegmentDelegate::cardTexts(fx.segIndex).level, QStringLiteral("-70.0 mV"));
    // Bold type marks a level that is not the segment's own value.
    EXPECT_TRUE(SegmentDelegate::cardTexts(fx.segIndex).bold);
}

TEST(SegmentDelegate, IconIndexAndInvalidClasses)
{
    // There are six classes with two pictures each. A second argument other than 0 picks the
    // second set, so class 1 gives 1 + 6 = 7.
    EXPECT_EQ(SegmentDelegate::iconIndex(1, 0.01), 7);
    EXPECT_EQ(SegmentDelegate::iconIndex(2, 0.01), 8);  // the plain continuous picture
    EXPECT_EQ(SegmentDelegate::iconIndex(0, 0), 0);
    // NaN is not equal to 0, so it counts as a change and gives 0 + 6 = 6. It must not lead
    // outside the table.
    EXPECT_EQ(SegmentDelegate::iconIndex(0, std::nan("")), 6);
    // 6 is the first code past the last class, and -1 stands for no picture.
    EXPECT_EQ(SegmentDelegate::iconIndex(6, 0), -1);
    EXPECT_EQ(SegmentDelegate::iconIndex(255, 1), -1);
    // A card of a damaged class paints without an icon and without reading past the table.
    Fixture fx;
    fx.seg.segClass = 200;
    SegmentDelegate d;
    // Two sets of six, which matches the largest valid index, 5 + 6 = 11.
    ASSERT_EQ(d.icons.size(), 12u);
    for (const QBitmap& b : d.icons)
        EXPECT_FALSE(b.isNull());
    QImage img(120, 100, QImage::Format_ARGB32);
    QPainter p(&img);
    QStyleOptionViewItem o;
    o.rect = QRect(0, 0, 120, 100);
    // There is nothing to compare afterwards; the test passes if painting returns. Class 200 has
    // icon index -1, which must not be used to address the icon list.
    d.paint(&p, o, fx.segIndex);
}

TEST(ParameterDelegates, NamesAndValues)
{
    // Columns count from 0 and names from 1, so a blank name in column 3 becomes p4. A name that
    // is not blank is kept as typed, outer spaces included.
    EXPECT_EQ(LineEditDelegate::nameOf(QStringLiteral("   "), 3), QStringLiteral("p4"));
    EXPECT_EQ(LineEditDelegate::nameOf(QStringLiteral(" Vh "), 0), QStringLiteral(" Vh "));
    // The trailing m is read as milli, 12 x 0.001 = 0.012. Text that is no number gives 0 instead
    // of an error.
    EXPECT_DOUBLE_EQ(DragDelegate::valueOf(QStringLiteral("12m")), 0.012);
    EXPECT_DOUBLE_EQ(DragDelegate::valueOf(QStringLiteral("abc")), 0.0);
    DragDelegate d;
    // The shown text is formed anew from the value, so the typed "12m" gains its decimal place and
    // a space before the prefix.
    EXPECT_EQ(d.displayText(QStringLiteral("12m"), QLocale()), QStringLiteral("12.0 m"));
    QTableWidget table(1, 10);
    LineEditDelegate names;
    QLineEdit edit;
    edit.setText(QStringLiteral("  "));
    // Runs the same rule along the path a real edit takes, from line edit to model. The new table
    // has no items yet, so writing to the cell is also what creates the one read below.
    names.setModelData(&edit, table.model(), table.model()->index(0, 3));
    EXPECT_EQ(table.item(0, 3)->text(), QStringLiteral("p4"));
}

TEST(DuplicateSegments, LastSegmentAllowsOneOnly)
{
    DuplicateSegments last(nullptr, 1);
    // The second argument caps how many segments can be copied. With 1, minimum and maximum meet
    // and the box offers no choice.
    EXPECT_EQ(last.howMany->maximum(), 1);
    EXPECT_EQ(last.howMany->minimum(), 1);
    DuplicateSegments five(nullptr, 5);
    EXPECT_EQ(five.howMany->maximum(), 5);
    // The number of repeats has its own fixed limit and does not follow the number of segments.
    EXPECT_EQ(five.howOften->maximum(), 1000);
}

// ---------------------------------------------------------------------------------------------
// Pictures for a person to look at (run under a display server to see real fonts); never
// compared with a stored picture.

TEST_F(StimEditTest, ScreenshotsOfTheEditorAndTheChannelDialog)
{
    editor->show();
    EXPECT_TRUE(stimEditWaitFor([&] { return editor->isVisible(); }));
    // Hides the fixture member of the same name on purpose or not, but with a clear effect: that
    // directory is deleted after the test, while pictures saved here remain. The variable chooses
    // the folder, and the system's temporary folder is used when it is not set.
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    // grab() renders the widget into a pixmap by itself, so no other window on the screen can get
    // into the picture.
    const QPixmap shot = editor->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/stimulus-editor.png")));
    ChannelSelect d(editor.get(), false, false, 0);
    d.setOutMode(1);
    // Only DA-0 is taken, so the picture shows a dialog with one locked channel and the analog
    // mode still open.
    d.disableUsedChannels(1, {0});
    d.show();
    const QPixmap dialog = d.grab();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog.save(dir + QStringLiteral("/channel-select.png")));
    // Each channel page, its button shown and clicked as the user would.
    const struct {
        QToolButton* button;
        // The position in the stacked widget. The numbers jump from 1 to 5 because the pages
        // between belong to buttons not visited here.
        int page;
        // Becomes part of the picture's file name and also names the page in a failure message.
        const char* file;
    } pages[] = {{f().generalBtn, 0, "general"},
                 {f().analysisBtn, 1, "analysis"},
                 {f().leakBtn, 5, "leak"},
                 {f().compressBtn, 6, "compression"}};
    for (const auto& p : pages) {
        // The leak and compression buttons start hidden, so they are shown first to appear in
        // their own pictures.
        p.button->setVisible(true);
        p.button->click();
        // Checked before the picture is taken, so that a picture saved under one page's name does
        // not quietly show another.
        EXPECT_EQ(f().stackedWidget->currentIndex(), p.page) << p.file;
        EXPECT_TRUE(editor->grab().save(dir + QStringLiteral("/stimulus-editor-%1.png").arg(QLatin1String(p.file))));
    }
}

namespace {

// The tree levels' colours sit on exactly the widgets of their level: plain widgets take the
// background, list boxes the combo-box style.
TEST_F(StimEditTest, LevelColoursSitOnTheirWidgetsOnly)
{
    // One entry for each tree level: sequence, channel and segment. A widget added to the editor
    // with one of these colours has to be entered here as well, or the comparison fails.
    const struct {
        const char* rgb;
        QStringList plain, lists;
    } levels[] = {
        {"233, 254, 255",
         {"sequenceView", "seqBtnFrame", "poolHeader", "summaryFrame", "StimEdit_stAutoRange", "StimEdit_stSweepInt",
          "StimEdit_dataStartTime", "StimEdit_stSampleInt", "StimEdit_stFilterFactor", "StimEdit_stSweeps",
          "StimEdit_stStartSeg", "stSampleRate", "stNumberLeaks", "stLeakDelay"},
         {"StimEdit_stExtTrigger", "stAnalysisMethod"}},
        {"236, 255, 228",
         {"channelView", "chAdcUnit", "chZeroSeg", "chBreakLevel", "chLink", "chRelXSeg", "chRelYSeg",
          "lockInSkipCycles", "lockInVrev", "actualFreq", "sineCycle", "pointsCycle", "sineAmpl", "lockInAvgCycles",
          "lockInTotCycles", "squareReqFreq", "sqLockInTotCycles", "squarePosAmpl", "sqLockInVRev",
          "squareActualFreq", "squareBaseIncr", "squarePointsCycle", "squareNegAmpl", "squareDurFactor",
          "sqLockInAvgCycles", "sqLockInSkipCycles", "chirpMinPoints", "chirpEnd", "chirpStart", "chirpAmpl",
          "chirpSegPoints", "chirpSkip", "leakSize", "leakHold", "compressFactor", "compressSkip", "compressOffset",
          "photoNumSegm", "photoMaxCycles", "imagingROICount", "StimEdit_Holding"},
         {"chDacMode", "chDacChannel", "chAmplMode", "chDigOut", "chAdcMode", "chAdcChannel", "chDigIn", "virtInputs",
          "chBreakMode", "sineSource", "sineKind", "squarePosSource", "squareNegSource", "squareKind", "chirpSource",
          "chirpKind", "leakHoldMode", "leakStore"}},
        {"255, 255, 200", {"segmentView", "segScanrate", "segDuration", "segVoltage"},
         {"segVoltSource", "segDurSource", "segTypeBox"}},
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.rgb);
        // Style sheets are compared as whole strings, so spacing and punctuation count. A widget
        // whose sheet holds anything beyond this rule is not found.
        const QString plain = QStringLiteral("background-color: rgb(%1);").arg(QLatin1String(level.rgb));
        const QString list = QStringLiteral(
                                 "QComboBox       {          background-color: rgb(%1);          "
                                 "selection-background-color: rgb(1, 90, 255);          border: 1px solid gray;       }")
                                 .arg(QLatin1String(level.rgb));
        QStringList plainFound, listFound;
        // Goes through all widgets of the window and not just the expected names. This way a
        // colour on a widget that should not have it is noticed as well as a missing one.
        for (QWidget* w : editor->findChildren<QWidget*>()) {
            if (w->styleSheet() == plain)
                plainFound << w->objectName();
            else if (w->styleSheet() == list)
                listFound << w->objectName();
        }
        // Copied because sorting works in place and the table is const. Sorting both sides makes
        // the order in the table and in the widget tree irrelevant.
        QStringList wantPlain = level.plain, wantList = level.lists;
        wantPlain.sort();
        wantList.sort();
        plainFound.sort();
        listFound.sort();
        // Joined into one string so that a failure prints both full lists of names and the odd one
        // can be read off directly.
        EXPECT_EQ(plainFound.join(' ').toStdString(), wantPlain.join(' ').toStdString());
        EXPECT_EQ(listFound.join(' ').toStdString(), wantList.join(' ').toStdString());
    }
    // A spin box shows its special text in place of its minimum, so "OFF" stands for 0 only while
    // the minimum is 0. The next check guards that.
    EXPECT_EQ(f().chZeroSeg->specialValueText(), QStringLiteral("OFF"));
    EXPECT_EQ(f().chZeroSeg->minimum(), 0);
}

}  // namespace
