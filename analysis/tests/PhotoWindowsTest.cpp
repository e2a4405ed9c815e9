// The photometry dialog and the windows of photometry, imaging and the stimulus waves: the
// forms as built (names, sizes, captions, titles), the tabs and groups the light source shows,
// and the dialog's checks when the user changes the emission, camera-trigger, excitation and
// shutter lists.
#include "analysis/ImagingWindow.h"
#include "analysis/PhotoDialog.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoWindow.h"
#include "analysis/StimWaveWindows.h"
#include "acquisition/Boards.h"
#include "app/ActionPool.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TextItem.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Global because the link lambdas that SetUp installs capture nothing; they append here what the
// dialog reports or outputs. Open replaces it with an empty one once the dialog has started, so a
// test sees just what its own steps caused.
struct PhotoWinWorld {
    std::vector<std::string> errors, boxes;
    // Kept as int although the link delivers uint16_t, so a test can compare it directly with a
    // plain vector<int>.
    std::vector<int> words;
    // DA channel and volts in the order of the calls; the order matters when the excitation moves
    // from one channel to another.
    std::vector<std::pair<int, double>> dacs;
};
PhotoWinWorld gPW;

// QLabel and QAbstractButton share no text accessor, so each is tried in turn. Any other widget, a
// null one included, gives an empty string, which then fails against a non-empty caption.
QString TextOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    return QString();
}

TEST(PhotoWindowsForms, TheFourFormsBuildWithTheirNamesSizesCaptionsAndTitles)
{
    // Declared ahead of the dialogs so that it is destroyed after them; the factories below also
    // hold a reference to it.
    ActionPool pool;
    struct Form {
        // A factory rather than a ready dialog: the window is built inside the loop, under that
        // form's trace, and is gone before the next one is made.
        std::function<CoreDialog*()> make;
        const char* name;
        const char* title;
        QSize size, minimum;
        std::vector<std::pair<const char*, const char*>> captions;
    } forms[] = {
        {[&] { return new ::Imaging(&pool); }, "Imaging", "Imaging", {605, 225}, {518, 174},
         {{"RmaxH", "R-max"}, {"KdH", "Kd * Sf"}, {"DeadTimeH", "Dead Time"}, {"CreateH", "Traces to create:"},
          {"Photometry_CreateRatio", "Ratio"}, {"Photometry_ReloadROI", "Compute Traces of Marked Targets: All"},
          {"Photometry_Compute", "Ratio + Ca"}, {"Photometry_ImagingHisto", "Compute Histograms of Marked Targets"},
          {"CameraTriggerH", "Camera Trigger"}, {"Photometry_Defaults", "Defaults"}}},
        {[&] { return new Sinewave(&pool); }, "Sinewave", "Sinewave", {297, 439}, {283, 188},
         {{"Sinewave_SineAmplH", "Peak Ampl. [V]"}, {"Sinewave_SineRevH", "V-reversal [mV]"},
          {"Sinewave_DurFactorH", "Pos. Dur. Factor"}, {"Sinewave_SineCheck", "Checking"},
          {"Sinewave_SineDone", "Done"}}},
        {[&] { return new Chirpwave(&pool); }, "Chirpwave", "Chirpwave", {312, 324}, {283, 142},
         {{"Chirpwave_ChirpAmplH", "Amplitude [V]"}, {"Chirpwave_PreChirp", "Pre-Chirp"},
          {"Chirpwave_SegPointsH", "Segment Points"}, {"Chirpwave_ChirpCancel", "Cancel"}}},
        {[&] { return new PhotometryWave(&pool); }, "PhotometryWave", "Photometry Wave", {200, 148}, {200, 148},
         {{"PhotometryWave_PhotoSegmentNoH", "Number of Segments"},
          {"PhotometryWave_PhotoAdaptMax", "Adapt to Maximal Sweep Length"},
          {"PhotometryWave_PhotoTruncate", "Trunc"}, {"PhotometryWave_PhotoDone", "Done"}}},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        // Takes ownership of the raw pointer the factory returns, so the dialog is deleted at the
        // end of the pass, also when an ASSERT leaves the test early.
        std::unique_ptr<CoreDialog> w(f.make());
        EXPECT_EQ(w->objectName(), f.name);
        EXPECT_EQ(w->name(), QByteArray(f.name));
        EXPECT_EQ(w->windowTitle(), f.title);
        // At least the form's sizes; more where the texts need it.
        EXPECT_EQ(w->minimumSize().expandedTo(f.minimum), w->minimumSize());
        // The sine form is left out because its size follows its layout, not the form's figure;
        // the fixed-size checks after the loop cover it.
        if (std::string(f.name) != "Sinewave") {
            EXPECT_EQ(w->size().expandedTo(f.size), w->size());
        }
        for (const auto& [key, text] : f.captions) {
            QWidget* c = w->findChild<QWidget*>(key);
            // ASSERT rather than EXPECT: a misspelt or missing object name ends the test here with
            // the key in the message, instead of going on to compare the text of no widget.
            ASSERT_NE(c, nullptr) << key;
            EXPECT_EQ(TextOf(c), QString::fromUtf8(text)) << key;
        }
    }
    // The sine form takes the size its content asks for and cannot be resized by hand.
    Sinewave sine(&pool);
    EXPECT_EQ(sine.layout()->sizeConstraint(), QLayout::SetFixedSize);
    // Showing the dialog activates its layout, so the size read next is the settled one. The
    // resize by 150 in both directions must then leave it unchanged.
    sine.show();
    const QSize fixed = sine.size();
    sine.resize(fixed + QSize(150, 150));
    EXPECT_EQ(sine.size(), fixed);
    PhotometryWave photo(&pool);
    photo.show();
    // Built on the current size, so the request can't fall below the minimum and be rejected for
    // that reason.
    const QSize larger = photo.size() + QSize(100, 100);
    photo.resize(larger);
    EXPECT_EQ(photo.size(), larger) << "the photometry wave can be enlarged";
}

// The links, the settings and the dialog are shared by the whole process. The fixture therefore
// saves the settings and installs recording links before a test, and closes the dialog and puts
// both back after it.
class PhotometryDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        gPW = PhotoWinWorld();
        // Must come before Open, which overwrites the kinds in the settings; TearDown writes this
        // copy back.
        saved = Settings::values();
        PhotoImaging::Links& l = PhotoImaging::links();
        l = PhotoImaging::Links();
        // Reads the settings when called, not now, so the kind that Open stores later is the one
        // the dialog gets.
        l.photoKind = [] { return int(Settings::values().photoKind); };
        l.imagingKind = [] { return int(Settings::values().imagingKind); };
        // Makes DA channel 0 the stimulus output; the list test relies on this when it picks
        // channel 0 for the excitation and expects a refusal.
        l.stimDac = [] { return 0; };
        l.writeError = [](const char* t) { gPW.errors.push_back(t); };
        l.ok = [](const char* t) { gPW.boxes.push_back(t); };
        l.setDac = [](int dac, double v) { gPW.dacs.push_back({dac, v}); };
        l.setDigitalWord = [](uint16_t w) { gPW.words.push_back(w); };
        PhotoImaging::Reset();
    }
    void TearDown() override
    {
        // Closed first, while the recording links and the test's settings are still in place; only
        // then are those two replaced.
        PhotoImaging::CloseDialog();
        PhotoImaging::links() = PhotoImaging::Links();
        Settings::values() = saved;
    }
    // The dialog opened for a light source of kind `kind`, with imaging configured or not.
    void Open(int kind, bool imaging)
    {
        // Lets a test call Open repeatedly, as the loops over light sources do, with each pass
        // starting from a newly opened dialog.
        PhotoImaging::CloseDialog();
        Settings::values().photoKind = uint8_t(kind);
        Settings::values().imagingKind = uint8_t(imaging ? kind : 0);
        // Set before Start because undo goes back to the values the dialog opened with, and these
        // defaults are those values.
        PhotoImaging::SetDefaults(PhotoImaging::Params(), kind, imaging);
        PhotoImaging::SetTitle();
        // A failed ASSERT returns from the enclosing function, which is why this helper is void;
        // it ends Open, not the test that called it.
        ASSERT_TRUE(PhotoImaging::Start());
        gPW = PhotoWinWorld();
    }
    static ModDialog::ItemRecType& Item(int i) { return *PhotoImaging::Dialog().Items[i]; }
    // What the dialog service does with a changed list: the entry stored, then the procedure.
    static void Choose(int i, int entry)
    {
        *static_cast<uint8_t*>(Item(i).LRealPtr) = uint8_t(entry);
        // The procedure takes no argument and so has to find the new entry in the stored byte,
        // which is why the store comes first. A refused choice must put the old entry back itself.
        ASSERT_NE(Item(i).DoProc, nullptr);
        Item(i).DoProc();
    }
    Settings::Values saved;
};

TEST_F(PhotometryDialog, TheItemGroupsFollowTheLightSource)
{
    using namespace PhotoImaging;
    struct Case {
        int kind;
        bool excitation, calibration, filter, speed, undo;
    } cases[] = {{1, true, true, false, false, true},
                 {2, false, false, true, false, false},
                 {3, false, false, true, true, false},
                 {4, true, false, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Open(c.kind, false);
        // The count is the same for every light source: items that don't apply are hidden or get
        // the kind kNone but keep their index, so the k constants stay valid.
        EXPECT_EQ(PhotoImaging::Dialog().ItemCount, 72);
        EXPECT_TRUE(Item(kRmax).Visible && Item(kAdc1Signal).Visible && Item(kShutterType).Visible);
        EXPECT_EQ(Item(kWavelength).Visible, c.excitation);
        EXPECT_EQ(Item(kComputeFactors).Visible, c.calibration);
        EXPECT_EQ(Item(kFilterPos).Visible, c.filter);
        EXPECT_EQ(Item(kSpeed).Visible, c.speed);
        EXPECT_EQ(Item(kUndo).Visible, c.undo);
        // Follows the shutter type in the parameters rather than the light source, hence no column
        // for it in the table.
        EXPECT_EQ(Item(kShutterOpen).Visible, PhotoImaging::Params().Shutter != 0);
        EXPECT_EQ(Item(kReloadROI).ItemKind, ModDialog::kNone) << "imaging items only with imaging";
    }
    Open(1, true);
    EXPECT_STREQ(Item(kReloadROI).Text, "Compute Traces of Marked Targets: All");
    EXPECT_STREQ(Item(kCompute).Text, "Ratio + Ca");
    EXPECT_FALSE(Item(kAdc1Signal).Visible) << "imaging on a monochromator shows the emission after a scan";
    EXPECT_STREQ(Item(0).Text, "Imaging:  TILL Photonics / Cairn OptoScan");

    // Imaging keeps its constants, recompute, undo and defaults whatever drives the light: a
    // filter wheel, or no light source of the program at all.
    for (int kind : {2, 5}) {
        // Kind 2 had no undo in the table above, where imaging was off; here the same kind must
        // show it.
        SCOPED_TRACE("imaging kind " + std::to_string(kind));
        Open(kind, true);
        for (int32_t i : {kRmax, kRmin, kKd, kBackground1, kBackground2, kBackground3, kDeadTime, kCompute, kUndo,
                          kDefaults, kReloadROI, kImagingHisto, kCreateW1, kCameraTrigger})
            EXPECT_TRUE(Item(i).Visible) << "item " << i;
        EXPECT_EQ(Item(kAdc1Signal).Visible, kind != 5) << "no emission channel without a light source";
        // A reference to the live parameters, so the values written next are the ones the dialog
        // procedures work on. They differ from the defaults on purpose, otherwise a procedure that
        // did nothing would pass.
        PhotoParams& p = Params();
        p.Background1 = 3;
        p.Rmax = 7;
        p.CreateW1 = 0;
        ASSERT_NE(Item(kDefaults).DoProc, nullptr);
        Item(kDefaults).DoProc();
        EXPECT_EQ(p.Background1, 0.0);
        EXPECT_EQ(p.Rmax, 1.0);
        EXPECT_EQ(p.CreateW1, 1) << "the imaging defaults create the wavelength traces";
        EXPECT_EQ(p.Device, kind);
        // The dialog opened with Kd at 1; it is set to 5 here, and undo must bring back 1.
        p.Kd = 5;
        ASSERT_NE(Item(kUndo).DoProc, nullptr);
        Item(kUndo).DoProc();
        EXPECT_EQ(p.Kd, 1.0) << "undo returns to the values the dialog opened with";
    }
}

TEST_F(PhotometryDialog, ListChangesAreCheckedAgainstTheOtherOutputs)
{
    using namespace PhotoImaging;
    Open(1, true);
    // Emission 2 "off" leaves its value disabled.
    Choose(kAdc2Signal, 3);
    // Checked first with a real channel, so that the disabled state after the next choice is known
    // to come from switching off and not from how the dialog opened.
    EXPECT_TRUE(Item(kAdc2Value).Enabled);
    Choose(kAdc2Signal, kChannelOff);
    EXPECT_FALSE(Item(kAdc2Value).Enabled);
    // The stimulus link answers 0, so the excitation has to start elsewhere; otherwise choosing 0
    // below would be no change at all.
    ASSERT_NE(Params().DacFilter, 0) << "the stimulus DA channel of this test";
    // The monochromator's DA channel as camera trigger conflicts; the trigger stays.
    const int16_t trigger = Params().CameraTrigger;
    Choose(kCameraTrigger, Params().DacFilter);
    // This conflict arrives through the ok link as a box, whereas the clash with the stimulus
    // channel below is written as an error line.
    EXPECT_EQ(gPW.boxes, std::vector<std::string>{" ## Camera Trigger conflicts with DAC used for Monochromator ## "});
    EXPECT_EQ(Params().CameraTrigger, trigger);
    // The stimulus DA channel (0) as excitation channel: the line, and the channel stays.
    const int16_t excitation = Params().DacFilter;
    gPW.dacs.clear();
    Choose(kDacFilter, 0);
    EXPECT_EQ(gPW.errors, std::vector<std::string>{" ## Imaging-DAC used for Stim-DAC ## "});
    EXPECT_EQ(Params().DacFilter, excitation);
    EXPECT_EQ(*static_cast<uint8_t*>(Item(kDacFilter).LRealPtr), excitation) << "the list shows the old channel";
    // A free channel is taken: the old one goes to 0 V, the output moves to the new one.
    Choose(kDacFilter, 5);
    EXPECT_EQ(Params().DacFilter, 5);
    // The count covers everything since the clear, the refused choice as well as the accepted one.
    // The last two entries are the move itself: 0 V on the old channel, then output on the new
    // one.
    ASSERT_EQ(gPW.dacs.size(), 3u);
    EXPECT_EQ(gPW.dacs[1], std::make_pair(int(excitation), 0.0));
    EXPECT_EQ(gPW.dacs[2].first, 5);
    // From the shutter controller to no shutter: closed once with 172, and its switch hidden.
    Choose(kShutterType, 1);
    EXPECT_TRUE(Item(kShutterOpen).Visible);
    // Drops what selecting the controller may have sent, so the single 172 expected below belongs
    // to the change back to no shutter.
    gPW.words.clear();
    Choose(kShutterType, 0);
    EXPECT_EQ(gPW.words, std::vector<int>{172});
    EXPECT_FALSE(Item(kShutterOpen).Visible);
    EXPECT_EQ(Params().Shutter, 0);
}

TEST_F(PhotometryDialog, TheWindowShowsTheTabsAndGroupsOfTheLightSource)
{
    ActionPool pool;
    Photometry window(&pool);
    EXPECT_EQ(window.objectName(), "Photometry");
    EXPECT_EQ(window.size(), QSize(593, 225));
    // One window goes through the rows in order, so each row also tests the change from the one
    // before. Kind 1 comes twice to show that the calibration tab returns after it has been taken
    // away.
    struct Case {
        int kind;
        bool imaging;
        int tabs;
        bool filter, calibration;
        const char* title;
    } cases[] = {{1, false, 3, false, true, "Photometry:  TILL Photonics / Cairn OptoScan"},
                 {2, false, 2, true, false, "Photometry:  DG-4 / DG-5"},
                 {3, true, 2, true, false, "Imaging:  Lambda-10"},
                 {4, false, 2, false, false, "Photometry:  pti DeltaRAM"},
                 {1, false, 3, false, true, "Photometry:  TILL Photonics / Cairn OptoScan"},
                 {0, false, 2, false, false, "Photometry/Imaging"}};
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Settings::values().photoKind = uint8_t(c.kind);
        Settings::values().imagingKind = uint8_t(c.imaging ? c.kind : 0);
        window.activate();
        window.setDialogTitle();
        EXPECT_EQ(window.tabWidget->count(), c.tabs);
        EXPECT_EQ(window.filterGroup->isVisibleTo(&window), c.filter);
        // Asked relative to its own page, because a tab page that isn't the current one is itself
        // hidden; measured against the window, the group would count as hidden whenever another
        // tab is in front.
        EXPECT_EQ(window.calibGroup->isVisibleTo(window.CalibTab), c.calibration);
        EXPECT_EQ(window.windowTitle(), c.title);
        if (c.tabs == 3) {
            EXPECT_EQ(window.tabWidget->tabText(2), "Calibration");
        }
    }
}

// The scan window's scene as the legacy glue hands it to the core dialog's view item.
struct ScanScene {
    // Needs an open dialog, since it hooks the scene into the scan window item; the tests
    // construct it after Open.
    ScanScene() : view(nullptr, 0, false), scene(new GraphicsWindow(&view, 0))
    {
        Boards::InitModule();  // the DA scales and range of a closed board
        view.resize(300, 150);
        scene->completeLayout();
        PhotoImaging::Dialog().Items[PhotoImaging::kScanWindow]->v.viewport.GraphWindow = scene;
    }
    // Runs before the members are destroyed and before TearDown closes the dialog, so the item is
    // never left pointing at a scene that is gone.
    ~ScanScene() { PhotoImaging::Dialog().Items[PhotoImaging::kScanWindow]->v.viewport.GraphWindow = nullptr; }
    // Returns only the text items of the text layer, and an empty list if the scene has no such
    // layer.
    QStringList texts() const
    {
        QStringList out;
        if (scene->textLayer)
            for (BaseItem* it : scene->textLayer->items())
                if (auto* t = dynamic_cast<TextItem*>(it))
                    out << t->text;
        return out;
    }
    // Must stay declared ahead of scene: members are initialised in this order, and the scene's
    // constructor call is given the address of the view.
    Viewport view;
    GraphicsWindow* scene;
};

// Without a board the scan answers with a simulated peak at step 100 for point 1 and step 300 for
// point 2, whatever the range; the point's voltage becomes that step's output and the scan window
// says so above a curve that is flat but for the peak.
TEST_F(PhotometryDialog, AScanWithoutABoardFindsThePeakAtStep100Or300AndDrawsIt)
{
    using namespace PhotoImaging;
    ASSERT_EQ(Boards::State(), 0) << "no board open in this test";
    Open(1, false);
    ScanScene scan;
    struct Case {
        int which;
        double minVolt, maxVolt;
        int step;
    } cases[] = {{0, -10, 10, 100}, {1, -10, 10, 300}, {0, -2, 6, 100}, {1, 0.5, 9.75, 300}, {1, -10, -9, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE("point " + std::to_string(c.which + 1) + ", " + std::to_string(c.minVolt) + " .. " +
                     std::to_string(c.maxVolt));
        Params().MinVolt = c.minVolt;
        Params().MaxVolt = c.maxVolt;
        // 99 lies outside every range in the table, so a point that was scanned and one that was
        // left alone can be told apart.
        Params().Volt1 = Params().Volt2 = 99;
        gPW.errors.clear();
        Item(c.which == 0 ? kScan1 : kScan2).DoProc();
        // The message is evaluated only if the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(gPW.errors.empty()) << gPW.errors.front();
        // For -10 to 10 V a step is 20 / 398, about 0.05025 V, so step 100 lies at about -4.975 V.
        // The check turns the stored voltage back into a step number the same way.
        const double step = (c.maxVolt - c.minVolt) / 398;
        const double volt = c.which == 0 ? Params().Volt1 : Params().Volt2;
        EXPECT_NEAR((volt - c.minVolt) / step, c.step, 1e-9);
        EXPECT_EQ(c.which == 0 ? Params().Volt2 : Params().Volt1, 99) << "the other point stays";
        const int16_t* values = ScanValues();
        // All values but one are zero, and the next check places that one, 32000, at the expected
        // step.
        EXPECT_EQ(std::count(values, values + kScanSteps, int16_t(0)), kScanSteps - 1);
        EXPECT_EQ(values[c.step], 32000);
        char text[48];
        std::snprintf(text, sizeof text, "max at:%8.3f V", c.minVolt + c.step * step);
        EXPECT_EQ(scan.texts(), QStringList{QString::fromLatin1(text)});
        double x0, y0, x1, y1;
        scan.scene->getWorldRange(x0, y0, x1, y1);
        // The vertical range ends at 32000, the height of the peak, so the curve just fills the
        // window.
        EXPECT_EQ(std::vector<double>({x0, y0, x1, y1}), std::vector<double>({0, 0, 1, 32000}));
        EXPECT_NE(scan.scene->vectorInSlot(0), nullptr) << "the emission curve";
    }
    EXPECT_EQ(scan.texts().size(), 1) << "each scan clears the window first";
}

// Every step the scan plays lies inside the user's range for the device, the last ones at its
// top; a range beyond the board's 10 V is cut to it first. A scan that cannot run keeps the
// point's voltage and says why.
TEST_F(PhotometryDialog, TheScanStaysInsideItsRangeAndRefusesWhatItCannotScan)
{
    using namespace PhotoImaging;
    Open(1, false);
    ScanScene scan;
    struct Range {
        double minVolt, maxVolt, playedMin, playedMax;
    } ranges[] = {{-10, 10, -10, 10}, {-4.5, 2.5, -4.5, 2.5}, {-12, 11, -10, 10}, {9.9, 10, 9.9, 10}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(std::to_string(r.minVolt) + " .. " + std::to_string(r.maxVolt));
        Params().MinVolt = r.minVolt;
        Params().MaxVolt = r.maxVolt;
        Item(kScan1).DoProc();
        // The cut range is written back to the parameters: after a scan of -12 to 11 V the user's
        // fields hold -10 and 10.
        EXPECT_EQ(Params().MinVolt, r.playedMin);
        EXPECT_EQ(Params().MaxVolt, r.playedMax);
        double low = r.playedMin, high = r.playedMax;
        // The limits are converted with the excitation channel's own scale, so the played samples
        // can be compared as DA values.
        const int16_t first = Boards::VoltsToDac(Params().DacFilter, low);
        const int16_t top = Boards::VoltsToDac(Params().DacFilter, high);
        const int16_t* played = ScanStimulus();
        EXPECT_EQ(played[0], first);
        EXPECT_EQ(*std::max_element(played, played + 2000), top);
        for (int k = 1990; k < 2000; ++k)
            EXPECT_EQ(played[k], top) << "sample " << k;
        // Never falling, starting at the lower limit and with the top as maximum: together these
        // put all 2000 samples inside the range. Equal neighbours are allowed, which the held top
        // needs.
        EXPECT_TRUE(std::is_sorted(played, played + 2000));
        EXPECT_EQ(played[2000], 0) << "the output ends at 0 V";
    }

    struct Refusal {
        const char* what;
        std::function<void()> setUp;
        const char* error;
    } refusals[] = {
        {"emission off", [] { Params().Adc1Signal = kChannelOff; }, "Photometry: the emission channel is off"},
        {"no excitation channel", [] { Params().DacFilter = 9; }, "Photometry: the scan needs the excitation DA channel"},
        {"empty range", [] { Params().MinVolt = Params().MaxVolt = 2; },
         "Photometry: the scan needs \"to\" above \"from\""},
        {"range upside down", [] { Params().MinVolt = 5, Params().MaxVolt = -5; },
         "Photometry: the scan needs \"to\" above \"from\""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Starts each row from the defaults, so one row's setting, such as the emission switched
        // off, can't cause the refusal expected in the next.
        SetDefaults(Params(), 1, false);
        r.setUp();
        // Set after the defaults and the row's own change, so neither can overwrite it, and to a
        // value that shows any write by the refused scan.
        Params().Volt1 = 1.25;
        gPW.errors.clear();
        // Removes the text left by earlier scans; without this, the check for an empty window
        // would find the old maximum.
        scan.scene->clear();
        Item(kScan1).DoProc();
        EXPECT_EQ(gPW.errors, std::vector<std::string>{r.error});
        EXPECT_EQ(Params().Volt1, 1.25);
        EXPECT_TRUE(scan.texts().isEmpty()) << "nothing drawn";
    }
}

// Imaging on a monochromator keeps the emission channel hidden until the first scan of point 1.
TEST_F(PhotometryDialog, TheFirstScanShowsTheEmissionChannelOfImaging)
{
    using namespace PhotoImaging;
    Open(1, true);
    // Precondition of the test: if the channel were already visible, the scans below would prove
    // nothing.
    ASSERT_FALSE(Item(kAdc1Text).Visible);
    // Point 2 has to go first, because once point 1 has been scanned the channel is showing and
    // the effect of point 2 could no longer be seen.
    Item(kScan2).DoProc();
    EXPECT_FALSE(Item(kAdc1Text).Visible) << "point 2 leaves it";
    Item(kScan1).DoProc();
    EXPECT_TRUE(Item(kAdc1Text).Visible && Item(kAdc1Signal).Visible && Item(kAdc1Value).Visible);
}

} // namespace

