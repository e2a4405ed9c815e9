// The oscilloscope window: its form and settings, the missing-view line, cursor exclusivity,
// freeze, the division labels by grid style and the rubber-band zoom handed to the core.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "cmake/QtTestWait.h"
#include "app/Action.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "display/OsciWindow.h"
#include "display/Oscilloscope.h"
#include "display/OscilloscopeForm.h"
#include "display/TraceCache.h"
#include "display/TraceTableLinks.h"
#include "acquisition/TraceTable.h"
#include "trees/Bundle.h"
#include "graphics/CursorPair.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/GridItem.h"
#include "graphics/TextItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

namespace {

// OscilloscopeSettingsFile() is a free function, so it can't see the fixture's directory; SetUp()
// puts the path here for it.
QString gOscilloscopeSettingsFile;
QString OscilloscopeSettingsFile() { return gOscilloscopeSettingsFile; }
// Filled by Sink() with critical lines alone, so a test can require that there were none, or
// exactly the one it expects.
QStringList gCritical;
void Sink(CoreProgram::LogKind kind, const QString& line)
{
    if (kind == CoreProgram::LogKind::Critical)
        gCritical << line;
}
int gBeeps = 0;

// SetUp() brings the shared settings to known values and open() builds the window. feed() and
// newTrace() supply data, and the posted helpers read what the window sent. Updates reach the plot
// through the event loop, so most checks on it wait with QG_TRY_VERIFY instead of looking once.
class OscilloscopeTest : public ::testing::Test {
protected:
    // The colour table is needed once for all tests, while SetUp() runs before each of them.
    static void SetUpTestSuite() { TraceColor::create(1.0); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        gOscilloscopeSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&OscilloscopeSettingsFile);
        gCritical.clear();
        gBeeps = 0;
        Oscilloscope::beep = [] { ++gBeeps; };
        CoreProgram::setLogSink(&Sink);
        // The settings are one object for the whole process, so whatever an earlier test left
        // there is overwritten here.
        Settings::Values& v = Settings::values();
        v.overlaySweeps = false;
        v.autoYScaling = false;
        v.fixedYScale = false;
        v.fixedXWidth = false;
        v.freezeZeroLine = false;
        v.startTime = 0;
        v.endTime = 1;
        for (int i = 0; i < OsciWindow::kSlots; ++i) {
            // Gain 1 and offset 0 are the neutral pair, which makes any step of the Y zoom visible
            // as a change.
            v.dispGain[i] = 1;
            v.dispOffset[i] = 0;
        }
        OsciWindow::ApplyPostedZoom();  // nothing left over from another case
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
    }
    void TearDown() override
    {
        // Ends an acquisition that a failed test may have left running, before the window that
        // listens to it goes.
        if (PState* s = program->pstate())
            s->Idle();
        // The window holds a pointer to the program, so the program goes last of the three.
        osc.reset();
        scene.reset();
        program.reset();
        CoreProgram::setLogSink(nullptr);
        CoreDialog::setSettingsFileOf(nullptr);
        ScratchBufferFree();
        // The tree was given a pointer to the fixture's file, a member that is still alive here.
        // Without a call to newTrace() the pointer is null, and deleting null does nothing.
        delete tree;
        tree = nullptr;
    }
    // GlueScene gives the view a scene owned by the fixture, Bare leaves it without one, and
    // Missing removes the view itself.
    enum class View { GlueScene, Bare, Missing };
    // The window as the program makes it: its view with a scene the legacy glue made, without
    // one yet, or no view at all.
    void open(View kind = View::GlueScene)
    {
        osc.reset(new Oscilloscope(program.get()));
        if (kind == View::GlueScene) {
            scene.reset(new GraphicsWindow(osc->form()->Oscilloscope_OsciWindow, 0));
            scene->completeLayout();
        } else if (kind == View::Missing) {
            delete osc->form()->Oscilloscope_OsciWindow;
            // The form's pointer is cleared along with the widget, so that the window finds null
            // and not a deleted object.
            osc->form()->Oscilloscope_OsciWindow = nullptr;
        }
        program->registerDialog(osc.get());
        program->primePool(true);
        // Starts after priming, so events from there are not counted.
        posted.reset(new QSignalSpy(program.get(), &ActionPool::sigPostEvent));
        // Emitted once the dialog is registered and the pool is primed, so whoever answers it
        // finds both in place.
        emit program->sigGuiReady();
        // The core dialog's items show, as the legacy glue shows them once the dialog is open.
        for (const char* key : {"Oscilloscope_OsciWindow", "Oscilloscope_Wipe", "Oscilloscope_OverlSer",
                                "Oscilloscope_OverlSwp", "Oscilloscope_DFilter", "Oscilloscope_ResetY",
                                "Oscilloscope_YScale", "Oscilloscope_YScaleT", "Oscilloscope_YCenter",
                                "Oscilloscope_YOffset", "Oscilloscope_YOffsetT", "Oscilloscope_ResetX",
                                "Oscilloscope_AutoSweep", "Oscilloscope_AutoSeries", "Oscilloscope_Xmin",
                                "Oscilloscope_Xmax", "Oscilloscope_ResetP", "Oscilloscope_PageLeft",
                                "Oscilloscope_Page", "Oscilloscope_PageRight", "Oscilloscope_XmaxT",
                                "Oscilloscope_XminT", "Oscilloscope_ResetAllY"})
            program->setVisible(key, true);
        osc->resize(825, 558);
        osc->show();
        QG_TRY_VERIFY(osc->isVisible(), 5000);
    }
    Action* action(const char* key) { return program->actionOf(key).data(); }
    GraphicsWindow* gw() { return osc->graphicsWindow(); }
    // Samples into a display slot, as the core's entries hand them over.
    void feed(int slot, double xSpan, double yMin, double yMax, double frequency = 0.05)
    {
        // The cache is handed a bare pointer to the samples, so they are kept in the fixture. When
        // the outer list grows, the inner vectors are moved and their buffers stay where they are.
        samples.emplace_back(200);
        std::vector<float>& y = samples.back();
        // The sine fills the middle 80 % of the range: for -1 to 1 the samples lie between -0.8
        // and 0.8.
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = float(yMin + (yMax - yMin) * (0.5 + 0.4 * std::sin(double(i) * frequency)));
        TraceCache::SetRange(gw(), slot, 0, xSpan, yMin, yMax);
        TraceCache::SetData(slot, 0, xSpan, y.data(), int(y.size()));
        // The data arrives in the vector through the event loop. Waiting for the range as well as
        // for the points tells this call from an earlier one on the same slot.
        QG_TRY_VERIFY(TraceCache::Vector(slot) && !TraceCache::Vector(slot)->hasNoPoints() &&
                          TraceCache::Vector(slot)->ownRange.yMax == yMax &&
                          TraceCache::Vector(slot)->ownRange.xMax == xSpan && TraceCache::Vector(slot)->ownRange.yMin == yMin,
                      10000);
    }
    // Without the core dialog the keys' updates travel as "UpdateEvent <key>".
    int postedCount(const QByteArray& text) const
    {
        int n = 0;
        for (const QList<QVariant>& args : *posted) {
            // Compares whole texts, so a key that merely begins with the given one does not count.
            const QByteArray t = args.at(0).toByteArray();
            n += (t == text || t == "UpdateEvent " + text) ? 1 : 0;
        }
        return n;
    }
    bool postedText(const QByteArray& text) const { return postedCount(text) > 0; }
    // A recorded trace with a range value, for the Y zoom.
    TreeNode newTrace(double yRange)
    {
        // The first call builds file, tree, group, series and sweep; later calls add traces to
        // that same sweep.
        if (!tree) {
            Settings::values().maxSamplePoints = 4096;
            // The cast comes before the shift, as an int is too narrow to be shifted by 40.
            Settings::values().maxFileBytes = int64_t(1) << 40;
            ScratchBufferFree();
            ScratchBufferAlloc(1 << 20);
            // The ASSERT macros return without a value, which a function with a result can't do,
            // so EXPECT is used here.
            EXPECT_TRUE(file.open());
            file.write(QByteArray(256, '\0'));
            tree = new PulsTree("Pul", nullptr);
            EXPECT_TRUE(tree->newFile(&file));
            sweep = PulsTree::NewSweep(PulsTree::NewSeries(PulsTree::LastGroup(), true), 0);
        }
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::trace(t)->YRange = yRange;
        return t;
    }

    QTemporaryDir dir;
    QTemporaryFile file;
    // Owned by the fixture and deleted in TearDown().
    PulsTree* tree = nullptr;
    TreeNode sweep = nullptr;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<Oscilloscope> osc;
    std::unique_ptr<GraphicsWindow> scene;
    std::unique_ptr<QSignalSpy> posted;
    // Sample buffers handed out by feed(). They last until the fixture itself goes, which is after
    // TearDown() has released the window.
    std::vector<std::vector<float>> samples;
};

TEST_F(OscilloscopeTest, TheFormHasEveryObjectName)
{
    open();
    const char* const names[] = {
        "mainLayout", "ToolBay", "toolBayLayout", "Oscilloscope_Disp", "Oscilloscope_Cursors",
        "Oscilloscope_Measure", "Oscilloscope_Scanner", "Oscilloscope_Freeze", "Oscilloscope_Wipe",
        "Oscilloscope_TrProp", "Oscilloscope_Tweak", "Oscilloscope_Buttons", "ButtonBay", "Oscilloscope_Statistics",
        "OverlayBox", "horizontalLayout7", "Overlay", "Oscilloscope_OverlSwp", "Oscilloscope_OverlSer",
        "AutoscaleBox", "horizontalLayout8", "AutoYScale", "Oscilloscope_AutoSweep", "Oscilloscope_AutoSeries",
        "Oscilloscope_YCenter", "ExpansionBay", "Oscilloscope_OsciWindow", "Oscilloscope_Controls",
        "controlsLayout", "traceBox", "gridLayout_2", "Oscilloscope_DispTraceCol", "Oscilloscope_DispTrace",
        "filterBox", "gridLayout_3", "Oscilloscope_DFilter", "yGroup", "gridLayout2", "Oscilloscope_YOffsetT",
        "Oscilloscope_YScale", "Oscilloscope_YOffset", "Oscilloscope_ResetY", "Oscilloscope_ResetAllY",
        "Oscilloscope_YScaleT", "xBox", "gridLayout", "Oscilloscope_XmaxT", "Oscilloscope_Xmin",
        "Oscilloscope_Xmax", "Oscilloscope_XminT", "Oscilloscope_ResetX", "pageBox", "verticalLayout5",
        "pageLayout", "Oscilloscope_Page", "Oscilloscope_PageRight", "Oscilloscope_PageLeft", "Oscilloscope_ResetP"};
    // Looks for QObject and not QWidget, because the list holds layouts too.
    for (const char* n : names)
        EXPECT_NE(osc->findChild<QObject*>(QLatin1String(n)), nullptr) << n;
    EXPECT_EQ(osc->windowTitle(), QStringLiteral("Oscilloscope"));
    EXPECT_EQ(osc->name(), QByteArray("Oscilloscope"));
    // The key bindings took: the view and the tool buttons are the pool's.
    EXPECT_TRUE(action("Oscilloscope_Freeze"));
    // An empty list means that setting up the window logged no critical line.
    EXPECT_EQ(gCritical, QStringList());
    // The Tweak button shows and hides the button group, which starts hidden.
    EXPECT_FALSE(osc->form()->Oscilloscope_Buttons->isVisible());
    osc->form()->Oscilloscope_Tweak->click();
    QG_TRY_VERIFY(osc->form()->Oscilloscope_Buttons->isVisible(), 5000);
    EXPECT_EQ(osc->form()->Oscilloscope_DispTraceCol->styleSheet(),
              QStringLiteral("QFrame{border: 2px solid LightGray; }"));
}

TEST_F(OscilloscopeTest, AViewWithoutSceneGetsOneTheActionKeeps)
{
    open(View::Bare);
    EXPECT_EQ(gCritical, QStringList());
    ASSERT_NE(osc->graphicsWindow(), nullptr);
    // View, window and action must all name the same scene; with two of them, one part would draw
    // where another does not look.
    EXPECT_EQ(osc->form()->Oscilloscope_OsciWindow->graphicsWindow(), osc->graphicsWindow());
    EXPECT_EQ(action("Oscilloscope_OsciWindow")->graphicsWindow(), osc->graphicsWindow());
    EXPECT_NE(osc->cache(), nullptr);
}

TEST_F(OscilloscopeTest, WithoutItsViewTheWindowSaysSoAndGoesOn)
{
    open(View::Missing);
    // Comparing the whole list also proves that the line came once.
    EXPECT_EQ(gCritical, QStringList{QStringLiteral("FATAL: osci window not initialized: [Oscilloscope_OsciWindow]")});
    EXPECT_EQ(osc->graphicsWindow(), nullptr);
    EXPECT_EQ(osc->cache(), nullptr);
    // Nothing that needs the plot breaks.
    osc->renderLabel(0);
    // These calls would go through a null scene if the window did not check for it.
    osc->rubberZoom(true);
    osc->selectTrace(3);
    EXPECT_FALSE(osc->hasTraces());
}

TEST_F(OscilloscopeTest, SettingsDefaultAndAreWrittenBackUnchanged)
{
    open();
    // No settings file exists yet, so 3 and true are the defaults, and the grid has to have taken
    // them over.
    EXPECT_EQ(osc->gridStyle(), 3);
    EXPECT_TRUE(osc->showYZero());
    ASSERT_TRUE(gw()->grid);
    EXPECT_EQ(int(gw()->grid->style), 3);
    EXPECT_TRUE(gw()->grid->showZero);
    osc->writeSettings();
    {
        // The block ends this QSettings object, which writes out the two changed values before the
        // window reads the file again.
        QSettings s(gOscilloscopeSettingsFile, QSettings::IniFormat);
        EXPECT_EQ(s.value("Oscilloscope/gridStyle").toInt(), 3);
        EXPECT_EQ(s.value("Oscilloscope/showYZero").toBool(), true);
        s.setValue("Oscilloscope/gridStyle", 2);
        s.setValue("Oscilloscope/showYZero", false);
    }
    // A changed style in the plot's own menu is not the window's setting.
    gw()->grid->setStyle(4);
    // The plot's style is 4 at this point, the file says 2, and the window reports and later
    // writes 2.
    osc->readSettings();
    EXPECT_EQ(osc->gridStyle(), 2);
    EXPECT_FALSE(osc->showYZero());
    osc->writeSettings();
    QSettings s(gOscilloscopeSettingsFile, QSettings::IniFormat);
    EXPECT_EQ(s.value("Oscilloscope/gridStyle").toInt(), 2);
    EXPECT_EQ(s.value("Oscilloscope/showYZero").toBool(), false);
}

TEST_F(OscilloscopeTest, CursorsWithoutTracesBeepAndAreSetBack)
{
    open();
    ASSERT_FALSE(osc->hasTraces());
    // The click checks the button first; the window then refuses with a beep and unchecks it
    // again, which may take a turn of the event loop.
    osc->form()->Oscilloscope_Cursors->click();
    EXPECT_EQ(gBeeps, 1);
    QG_TRY_VERIFY(!action("Oscilloscope_Cursors")->isChecked(), 5000);
    ASSERT_TRUE(gw()->bounds);
    EXPECT_FALSE(gw()->bounds->isShown());
    // Measure and Scanner are unchecked through their sync signals.
    osc->form()->Oscilloscope_Measure->click();
    QG_TRY_VERIFY(!osc->form()->Oscilloscope_Measure->isChecked(), 5000);
    osc->form()->Oscilloscope_Scanner->click();
    QG_TRY_VERIFY(!osc->form()->Oscilloscope_Scanner->isChecked(), 5000);
    EXPECT_FALSE(gw()->caliper->isShown());
    EXPECT_FALSE(gw()->scanner->isShown());
}

TEST_F(OscilloscopeTest, MeasureAndScannerExcludeEachOther)
{
    open();
    // Without a trace both buttons would be set back at once, as the test above shows.
    feed(0, 1.0, -1, 1);
    ASSERT_TRUE(osc->hasTraces());
    QToolButton* measure = osc->form()->Oscilloscope_Measure;
    QToolButton* scanner = osc->form()->Oscilloscope_Scanner;
    measure->click();
    QG_TRY_VERIFY(gw()->caliper->isShown(), 5000);
    EXPECT_TRUE(measure->isChecked());
    scanner->click();
    QG_TRY_VERIFY(gw()->scanner->isShown(), 5000);
    // Checked once the scanner shows: the caliper must be gone and its button released, or the two
    // would be on together.
    EXPECT_FALSE(gw()->caliper->isShown());
    EXPECT_FALSE(measure->isChecked());
    EXPECT_TRUE(scanner->isChecked());
    measure->click();
    QG_TRY_VERIFY(gw()->caliper->isShown(), 5000);
    EXPECT_FALSE(gw()->scanner->isShown());
    EXPECT_FALSE(scanner->isChecked());
    // With traces the bounds show.
    osc->form()->Oscilloscope_Cursors->click();
    QG_TRY_VERIFY(gw()->bounds->isShown(), 5000);
    // No click was refused on the way.
    EXPECT_EQ(gBeeps, 0);
}

TEST_F(OscilloscopeTest, WipeAndTheStartOfAcquisitionUnfreeze)
{
    open();
    feed(0, 1.0, -1, 1);
    QToolButton* freezeButton = osc->form()->Oscilloscope_Freeze;
    freezeButton->click();
    // Freezing is checked right after the click, while the end of the freeze below is waited for.
    ASSERT_TRUE(TraceCache::Frozen());
    osc->form()->Oscilloscope_Wipe->click();
    QG_TRY_VERIFY(!TraceCache::Frozen(), 5000);
    EXPECT_FALSE(freezeButton->isChecked());

    freezeButton->click();
    ASSERT_TRUE(TraceCache::Frozen());
    // Starting an acquisition has to lift the freeze by itself, and the button must follow, though
    // nobody clicked it.
    program->pstate()->setAcquiring(true);
    QG_TRY_VERIFY(!TraceCache::Frozen(), 5000);
    EXPECT_FALSE(freezeButton->isChecked());
    // Silent: the cursor buttons wait for the end of the acquisition.
    EXPECT_FALSE(osc->form()->Oscilloscope_Scanner->isEnabled());
    program->pstate()->setAcquiring(false);
    QG_TRY_VERIFY(osc->form()->Oscilloscope_Scanner->isEnabled(), 5000);
}

struct LabelCase {
    int style;
    // Whether this style shows the labels at all.
    bool drawn;
};
// GoogleTest finds this function by the type of its argument and uses it to name the parameter in
// failures; without it the raw bytes would be printed.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << "style " << c.style; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second Test base
// next to the one from the fixture.
class OscilloscopeLabels : public OscilloscopeTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(OscilloscopeLabels, PositionsFollowTheGridStyle)
{
    const LabelCase c = GetParam();
    open();
    // The three spans are 4, 2e-9 and 10. The tiny one in the middle belongs to the hidden row,
    // whose text must stay empty.
    feed(0, 1.0, -2, 2);
    feed(1, 1.0, -1e-9, 1e-9);
    feed(2, 1.0, -5, 5);
    QList<TraceList::Entry> rows;
    for (int i = 0; i < 3; ++i) {
        TraceList::Entry e;
        e.slot = i;
        e.row = i;
        e.label = i == 1 ? QStringLiteral("<hidden>") : QStringLiteral("Imon-%1").arg(i);
        e.yUnit = i == 0 ? "A" : "V";
        rows << e;
    }
    // The rows have to be there before the style changes, because that change is what makes the
    // window write the labels.
    osc->traceList()->fill(rows);
    gw()->grid->setStyle(c.style);  // emits sigNewLabel: the window redoes its labels
    auto text = [&](int i) {
        // An item that is missing or of another type reads as empty text, just as a cleared label
        // does.
        auto* t = dynamic_cast<TextItem*>(osc->labelLayer()->item(i));
        return t ? t->text : QString();
    };
    if (!c.drawn) {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(text(i).isEmpty()) << i;
        return;
    }
    EXPECT_TRUE(text(1).isEmpty());  // "<hidden>" rows get none
    // The selected row (0) sets the division: 0.5 A of its 4 A, an eighth of the span; the
    // other rows show the same eighth of their own span: 1.25 V of 10 V.
    EXPECT_EQ(text(0), QStringLiteral("500 mA"));
    // 4 A / 8 is 0.5 A, written as 500 mA; 10 V / 8 is 1.25 V.
    EXPECT_EQ(text(2), QStringLiteral("1.25 V"));
    auto* first = dynamic_cast<TextItem*>(osc->labelLayer()->item(0));
    auto* third = dynamic_cast<TextItem*>(osc->labelLayer()->item(2));
    ASSERT_TRUE(first && third);
    if (c.style == GridItem::BarsOnly) {
        // The column is placed by the width of a sample text in the window's font. It is computed
        // here in the same way, so the test does not depend on the fonts of the machine.
        const int x = 100 - (GraphicsWindow::textAdvance(osc->font(), QStringLiteral("-9.79E-32")) + 10);
        EXPECT_EQ(first->position, QPointF(x, -50));
        // The hidden row takes no place in the column.
        EXPECT_EQ(third->position, QPointF(x, -70));
    } else {
        // In this style the labels stand side by side at one height, the third 60 to the right of
        // the first.
        EXPECT_EQ(first->position, QPointF(110, -10));
        EXPECT_EQ(third->position, QPointF(170, -10));
    }
    // A label takes the pen colour of its own trace.
    EXPECT_EQ(first->textColor, TraceCache::Vector(0)->pen.color());
}

// Two styles that draw labels and two that don't.
INSTANTIATE_TEST_SUITE_P(Styles, OscilloscopeLabels,
                         ::testing::Values(LabelCase{GridItem::BarsOnly, true}, LabelCase{GridItem::GridLabels, true},
                                           LabelCase{GridItem::GridValues, false},
                                           LabelCase{GridItem::GridOnly, false}));

TEST_F(OscilloscopeTest, AnEmptyTraceListClearsTheLabels)
{
    open();
    feed(0, 1.0, -2, 2);
    TraceList::Entry e;
    e.slot = 0;
    e.row = 0;
    e.label = QStringLiteral("Imon");
    e.yUnit = "A";
    // The row must be in the list before renderLabel(), which writes the label from it.
    osc->traceList()->fill({e});
    osc->renderLabel(0);
    auto* t = dynamic_cast<TextItem*>(osc->labelLayer()->item(0));
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->text.isEmpty());
    osc->traceList()->fill({});
    osc->renderLabel(0);
    // The same item is kept and emptied, so the pointer taken above is still good.
    EXPECT_TRUE(t->text.isEmpty());
}

TEST_F(OscilloscopeTest, ZoomInAutomaticXSetsStartAndEndThroughTheCore)
{
    Settings::Values& v = Settings::values();
    // Start and end are fractions of the sweep, while the world range below is in seconds. The
    // vector's 0.4 s over 0.6 - 0.2 gives a sweep of 1 s, so zooming to 0.3 s and 0.5 s has to
    // give the fractions 0.3 and 0.5.
    v.startTime = 0.2;
    v.endTime = 0.6;
    v.autoYScaling = true;
    open();
    // A sweep 1 s long shows 0.2 .. 0.6: slot 0's vector spans 0.4 s.
    feed(0, 0.4, -1, 1);
    gw()->setWorldRange(worldRange(0.3, 1, 0.5, -1));
    // Drops what opening and feeding posted, so the event awaited below can come from the zoom
    // alone.
    posted->clear();
    osc->rubberZoom(true);
    // Automatic Y: a beep, Y left alone and automatic Y switched off through its key.
    EXPECT_EQ(gBeeps, 1);
    QG_TRY_VERIFY(postedText("Oscilloscope_OsciWindow"), 10000);
    // The settings change only when the core takes the redraw event.
    EXPECT_DOUBLE_EQ(v.startTime, 0.2);
    // The test plays the core here: the zoom waits as a posted request until this item is handled.
    OsciWindow::ItemChanged(OsciWindow::kOsciWindow, 0);
    EXPECT_NEAR(v.startTime, 0.3, 1e-12);
    EXPECT_NEAR(v.endTime, 0.5, 1e-12);
    // Entry 1 belongs to slot 0, as the settings count one higher than the display slots.
    EXPECT_DOUBLE_EQ(v.dispGain[1], 1);
}

TEST_F(OscilloscopeTest, ZoomWhileBusyDoesNothingAndAResetPostsBothResets)
{
    open();
    feed(0, 1.0, -1, 1);
    // A zoom that would be valid when idle, so it is the acquisition that stops it.
    gw()->setWorldRange(worldRange(0.3, 1, 0.5, -1));
    program->pstate()->setAcquiring(true);
    posted->clear();
    osc->rubberZoom(true);
    osc->rubberZoom(false);
    // False means that no zoom was left waiting for the core.
    EXPECT_FALSE(OsciWindow::ApplyPostedZoom());
    program->pstate()->setAcquiring(false);
    osc->rubberZoom(false);
    // Updates travel queued and in order: once the second reset arrived, the busy calls
    // would have posted before it.
    QG_TRY_VERIFY(postedText("Oscilloscope_ResetAllY"), 10000);
    // The reset asked for while busy would have raised this to 2.
    EXPECT_EQ(postedCount("Oscilloscope_ResetX"), 1);
    EXPECT_FALSE(postedText("Oscilloscope_OsciWindow"));
}

TEST_F(OscilloscopeTest, YZoomScalesEachRowBySlotAndSkipsATraceWithoutRange)
{
    open();
    feed(0, 1.0, -1, 1);
    feed(2, 1.0, -1, 1);
    feed(5, 1.0, -1, 1);
    // Rows in another order than their slots; slot 5's trace has no range value.
    QList<TraceList::Entry> rows;
    // Row 0 shows slot 2, row 1 slot 0 and row 2 slot 5. With rows equal to slots, a mix-up of the
    // two numbers would go unnoticed.
    const int slotOf[] = {2, 0, 5};
    const double ranges[] = {10, 10, 0};
    for (int i = 0; i < 3; ++i) {
        TraceList::Entry e;
        e.slot = slotOf[i];
        e.row = i;
        // The zoom takes its Y scale from the range value of this trace record, so each row needs
        // a real one.
        e.trace = newTrace(ranges[i]);
        e.label = QStringLiteral("T%1").arg(i);
        rows << e;
    }
    osc->traceList()->fill(rows);
    // The fourth argument is the vertical scale: Y grows by 2 while X stays at 1, so each gain
    // should go from 1 to 2.
    gw()->growTransform = QTransform(1, 0, 0, 2, 0, 0);
    osc->rubberZoom(true);
    // Takes over the posted zoom as the core would; before this the gains are still 1.
    OsciWindow::ItemChanged(OsciWindow::kOsciWindow, 0);
    const Settings::Values& v = Settings::values();
    EXPECT_DOUBLE_EQ(v.dispGain[3], 2);  // slot 2 (row 0)
    EXPECT_DOUBLE_EQ(v.dispGain[1], 2);  // slot 0 (row 1)
    EXPECT_DOUBLE_EQ(v.dispGain[2], 1);  // the slot of row 1 by the row number: untouched
    EXPECT_DOUBLE_EQ(v.dispGain[6], 1);  // no range value: no step
    // A step divided by the missing range value would leave an infinite or undefined offset.
    EXPECT_TRUE(std::isfinite(v.dispOffset[6]));
    EXPECT_DOUBLE_EQ(v.dispOffset[6], 0);
}

}  // namespace

namespace {

// Grabs the window with two traces, its grid and labels, then with the measure cursors and
// their bay, to PNGs for a person to look at (under Xvfb for real fonts). Never compared.
TEST_F(OscilloscopeTest, Screenshot)
{
    open();
    osc->resize(825, 558);
    QG_TRY_VERIFY(gw()->isShown(), 5000);
    gw()->setWorldRange(worldRange(0, 2, 0.2, -2));
    feed(0, 0.2, -2, 2);
    // Another frequency gives the second trace a different shape, so the two can be told apart in
    // the picture.
    feed(1, 0.2, -1, 0.5, 0.13);
    QList<TraceList::Entry> rows;
    for (int i = 0; i < 2; ++i) {
        TraceList::Entry e;
        e.slot = i;
        e.row = i;
        e.label = i == 0 ? QStringLiteral("Imon-1") : QStringLiteral("Vmon-1");
        e.xUnit = "s";
        e.yUnit = i == 0 ? "A" : "V";
        rows << e;
    }
    osc->traceList()->fill(rows);
    osc->selectTrace(0);
    osc->renderLabel(0);
    // Gives pending updates and repaints time to run before the grab.
    QTest::qWait(50);
    // This name hides the fixture's directory on purpose of scope: that one is deleted with the
    // test, while files in the chosen or the system's temporary directory stay.
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    ASSERT_TRUE(osc->grab().save(dir + QStringLiteral("/oscilloscope.png")));
    osc->form()->Oscilloscope_Measure->click();
    // The click is handled through the event loop; a grab before the caliper shows would miss the
    // cursors.
    QG_TRY_VERIFY(gw()->caliper->isShown(), 5000);
    QTest::qWait(50);
    ASSERT_TRUE(osc->grab().save(dir + QStringLiteral("/oscilloscope-measure.png")));
}

}  // namespace

namespace {

// A stored sweep shown by the trace table on a thread of its own, as the core shows it,
// reaches the window's slots with the series' X range and the trace's units on the grid.
TEST_F(OscilloscopeTest, ASweepShownOnTheCoreThreadReachesTheWindow)
{
    Settings::Values& v = Settings::values();
    v.maxSamplePoints = 4096;
    v.maxFileBytes = int64_t(1) << 40;
    // Overlays are off so that the slots hold this one sweep and nothing from another.
    v.overlayAll = v.overlayTraces = false;
    v.showLeak = false;
    v.shownTraces = 8;
    ScratchBufferFree();
    ScratchBufferAlloc(1 << 20);
    Bundle::links() = Bundle::Links();
    Bundle::links().error = [](const QString&) {};
    Bundle::links().critical = [](const QString&) {};
    // A local object, so it ends before TearDown() runs; the window therefore has to be released
    // in the body, at its end.
    Bundle bundle(nullptr);
    ASSERT_TRUE(bundle.createFile(dir.filePath(QStringLiteral("run.1.dat"))));
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    TreeNode sw = PulsTree::NewSweep(series, 0);
    for (int k = 1; k <= 2; ++k) {
        TreeNode t = PulsTree::NewTrace(sw, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->DataFormat = 2;
        r->DataFactor = r->ScaleFactor = 1.0;
        // Trace slots count from 1 and display slots from 0, so these two must show up in slots 0
        // and 1.
        r->TraceSlot = k;
        r->XInterval = 0.001;
        r->YRange = 10.0;
        Puls::SetField(r->XUnit, "s");
        Puls::SetField(r->YUnit, k == 1 ? "A" : "V");
        std::vector<float> buffer(100);
        for (int i = 0; i < 100; ++i)
            buffer[size_t(i)] = float(k * std::sin(i * 0.1));
        r->SampleBuffer = buffer.data();
        // 100 samples of 4 bytes each.
        r->BufferBytes = 400;
        r->LoadedPoints = r->DataPoints = 100;
        ASSERT_TRUE(PulsTree::StoreTrace(t, false));
        // The vector dies with this pass of the loop, so the record must let go of its address
        // once the trace is stored. From here on the samples can come from the file alone.
        r->SampleBuffer = nullptr;
        r->BufferBytes = 0;
        r->LoadedPoints = 0;
    }
    // Connects the trace table to the display before anything is shown through it.
    TraceTableLinks::Install();
    open();
    bool shown = false;
    // The flag is written on the other thread and read after join(), which orders the two
    // accesses.
    std::thread core([&] { shown = TraceTable::ShowSweep(PulsTree::LastGroup(), series, sw, true, false, true); });
    // This thread handles no events until join() returns, so ShowSweep() must not wait for the
    // window, or both would stand still. What it sent is delivered in the waits below.
    core.join();
    EXPECT_TRUE(shown);
    // Each trace in its own slot (display slot = trace slot - 1), none on another's.
    for (int slot : {0, 1})
        // The series' sweep lasts 0.1 s: the whole X range is that sweep.
        QG_TRY_VERIFY(TraceCache::Vector(slot)->count == 100 &&
                          std::fabs(TraceCache::Vector(slot)->ownRange.xMax - 0.1) < 1e-9,
                      10000);
    // The sweep has two traces, so the third slot must have stayed empty.
    EXPECT_TRUE(TraceCache::Vector(2)->hasNoPoints());
    QG_TRY_VERIFY(gw()->grid->xUnit == QStringLiteral("s"), 10000);
    EXPECT_TRUE(osc->hasTraces());
    // The links, the table's state and the procs belong to the whole process and are put back for
    // the tests that follow.
    TraceTable::links() = TraceTable::Links();
    TraceTable::ResetModule();
    OsciWindow::InstallDefaultProcs();
    // Released here and not in TearDown(), so that the window goes before the local bundle whose
    // data it shows.
    osc.reset();
}

}  // namespace
