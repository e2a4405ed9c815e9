// The monochromator scan in the started program: the user chooses the
// grating monochromator in the Configuration window, opens the Photometry window's Calibration
// tab and presses "Scan" for each calibration point. Without a board the scan answers with its
// simulated peak, at step 100 for the lower point and step 300 for the upper one: the point's
// voltage field shows that step's output and the scan window draws "max at:" with it. On the
// simulated driver the emission is what the chosen AD channel sampled. A picture of the window
// with the scan drawn is kept for a look. Nothing is linked by the test; the
// program lives in a child process.
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoWindow.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TextItem.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

using namespace ProgramRunKit;
using PhotoTestKit::OpenLightSources;

QString ScanDir() { return Env("QG_PHOTOSCAN_DIR"); }
void ScanReport(const QString& key, const QString& value) { AppendReport(ScanDir(), key, value); }

// The texts the scan window shows.
QStringList ScanTexts(GraphicsWindow* scene)
{
    QStringList out;
    if (scene && scene->textLayer)
        for (BaseItem* it : scene->textLayer->items())
            if (auto* t = dynamic_cast<TextItem*>(it))
                out << t->text;
    return out;
}

// The simulated board's AD-3 sees the emission of a peak at step 150 of a scan: the last sample of
// that step (5 x 150 + 5) stands out.
constexpr int kScanBoardInput = 3;
constexpr int kScanBoardPeak = 150;

// Both points scanned, as the user presses their "Scan" buttons: without a board, or on the
// simulated driver with the emission on AD-3 (point 1 only).
void PhotoScanChild(bool onBoard)
{
    if (onBoard)
        StartOnTheSimulatedDriver(ScanDir() + "/scan.dat", ScanDir());
    else
        StartWithoutHardwareToNewFile(ScanDir() + "/scan.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();
    ScanReport("boardState", QString::number(Boards::State()));

    // The grating monochromator, chosen as the user does it.
    ListBox* sources = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenLightSources(sources));
    const int entry = sources->findText("TILL Photonics / Cairn OptoScan");
    ASSERT_GE(entry, 0);
    ChooseEntry(sources, entry);
    ASSERT_TRUE(WaitFor([] { return Shown("Photometry") && PhotoImaging::Params().Device == 1; }));
    auto* photo = qobject_cast<Photometry*>(Window("Photometry"));
    ASSERT_NE(photo, nullptr);
    photo->activateWindow();
    ASSERT_TRUE(WaitFor([photo] { return photo->tabWidget->count() == 3; }));
    if (onBoard) {
        // The photomultiplier on AD-3, chosen as "Emit-1" on the Wavelength tab.
        auto* emission = photo->findChild<ListBox*>("Photometry_Adc1Signal");
        ASSERT_NE(emission, nullptr);
        const int input = emission->findText(QString("AD-%1").arg(kScanBoardInput));
        ASSERT_GE(input, 0);
        ChooseEntry(emission, input);
        ASSERT_TRUE(WaitFor([] { return PhotoImaging::Params().Adc1Signal == kScanBoardInput; }));
        std::vector<int16_t> light(2001, 100);
        light[5 * kScanBoardPeak + 5] = 20000;
        BoardSeam::Simulated().setAdPattern(kScanBoardInput, light);
    }
    photo->tabWidget->setCurrentWidget(photo->CalibTab);
    // What the start wrote (the simulated amplifier has no tables) is not the scans'.
    ScanReport("errorsBefore", ErrorLines());

    const PhotoImaging::PhotoParams& p = PhotoImaging::Params();
    struct Point {
        const char* button;
        const char* field;
        const double* volt;
        const char* key;
    } points[] = {{"Photometry_Scan1", "Photometry_Volt1", &p.Volt1, "lower"},
                  {"Photometry_Scan2", "Photometry_Volt2", &p.Volt2, "upper"}};
    for (const Point& point : points) {
        if (onBoard && point.volt == &p.Volt2)
            break;
        auto* scan = photo->findChild<QAbstractButton*>(point.button);
        auto* field = photo->findChild<DragBox*>(point.field);
        ASSERT_TRUE(scan && field) << point.button;
        ASSERT_TRUE(WaitFor([scan] { return scan->isVisible() && scan->isEnabled(); })) << point.button;
        const double before = *point.volt;
        const QStringList textsBefore = ScanTexts(photo->scanScene);
        QTest::mouseClick(scan, Qt::LeftButton);
        const bool scanned = WaitFor([&] {
            return *point.volt != before && ScanTexts(photo->scanScene) != textsBefore &&
                   !ScanTexts(photo->scanScene).isEmpty();
        }, 20000);
        const QString key = point.key;
        ScanReport(key + "Scanned", QString::number(scanned));
        const double step = (p.MaxVolt - p.MinVolt) / 398;
        ScanReport(key + "Step", QString::number(std::lround((*point.volt - p.MinVolt) / step)));
        ScanReport(key + "Volt", QString::number(*point.volt, 'f', 3));
        ScanReport(key + "Drawn", ScanTexts(photo->scanScene).join("|"));
        const QString volt = QString::number(*point.volt, 'f', 2);
        WaitFor([field, volt] { return field->text().contains(volt); }, 5000);
        ScanReport(key + "Field", field->text());
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    photo->scanScene->getWorldRange(x0, y0, x1, y1);
    ScanReport("range", QString("%1 %2 %3 %4").arg(x0).arg(y0).arg(x1).arg(y1));
    ScanReport("curve", QString::number(photo->scanScene->vectorInSlot(0) != nullptr));
    ScanReport("errors", ErrorLines());
    photo->grab().save(ScanDir() + "/photometry-scan.png");
    ScanReport("done", "1");
}

} // namespace

TEST(PhotoScanRun, DISABLED_ScanWithoutABoard)
{
    RunProgram([] { PhotoScanChild(false); });
}

TEST(PhotoScanRun, DISABLED_ScanOnTheSimulatedBoard)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] { PhotoScanChild(true); });
}

// What the child of `filter` reported, with its exit code and output.
struct ScanLife {
    ScanLife(const char* filter, const char* pictures)
    {
        QTemporaryDir home, dir;
        const QString keep = qEnvironmentVariable("QG_PHOTOSCAN_PICTURES");
        const QString out = keep.isEmpty() ? dir.path() : keep + "/" + pictures;
        QDir().mkpath(out);
        QProcessEnvironment extra;
        extra.insert("QG_PHOTOSCAN_DIR", out);
        run = RunChild(filter, home.path(), extra, 150000);
        report = ReadReport(out);
    }
    QString get(const QString& key) const
    {
        const auto it = report.find(key);
        return it == report.end() ? QString() : it->second;
    }
    Child run;
    std::map<QString, QString> report;
};

TEST(PhotoScanProgram, ScanWithoutABoardFindsStep100And300AndDrawsWhereTheMaximumIs)
{
    const ScanLife life("PhotoScanRun.DISABLED_ScanWithoutABoard", "no-board");
    auto get = [&life](const QString& key) { return life.get(key); };
    ASSERT_EQ(life.run.exitCode, 0) << life.run.output.toStdString();
    ASSERT_EQ(get("done"), "1") << life.run.output.toStdString();
    EXPECT_EQ(get("boardState"), "0") << "the start without hardware opens no board";
    // The kind-1 range -10 .. 10 V in 398ths: step 100 is -4.975 V, step 300 is 5.075 V.
    struct Expected {
        const char* key;
        const char* step;
        const char* volt;
        const char* field;
    } expected[] = {{"lower", "100", "-4.975", "-4.97"}, {"upper", "300", "5.075", "5.08"}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const QString k = e.key;
        EXPECT_EQ(get(k + "Scanned"), "1");
        EXPECT_EQ(get(k + "Step"), e.step);
        EXPECT_EQ(get(k + "Volt"), e.volt);
        EXPECT_EQ(get(k + "Drawn"), QString("max at:%1 V").arg(QString(e.volt), 8));
        EXPECT_TRUE(get(k + "Field").contains(e.field)) << get(k + "Field").toStdString();
    }
    EXPECT_EQ(get("range"), "0 0 1 32000");
    EXPECT_EQ(get("curve"), "1");
    EXPECT_EQ(get("errors"), get("errorsBefore")) << "the scans wrote no error line";
}

// On a board the emission is what the AD channel sampled: the peak of AD-3 at step 150.
TEST(PhotoScanProgram, ScanOnTheSimulatedBoardFindsThePeakOfTheSampledEmission)
{
    const ScanLife life("PhotoScanRun.DISABLED_ScanOnTheSimulatedBoard", "simulated-board");
    auto get = [&life](const QString& key) { return life.get(key); };
    ASSERT_EQ(life.run.exitCode, 0) << life.run.output.toStdString();
    ASSERT_EQ(get("done"), "1") << life.run.output.toStdString();
    EXPECT_NE(get("boardState"), "0") << "the simulated board is open";
    EXPECT_EQ(get("lowerScanned"), "1") << get("errors").toStdString();
    EXPECT_EQ(get("lowerStep"), QString::number(kScanBoardPeak));
    EXPECT_EQ(get("lowerDrawn"), "max at:  -2.462 V");
    EXPECT_EQ(get("range"), "0 100 1 20000");
    EXPECT_EQ(get("errors"), get("errorsBefore")) << "the scan wrote no error line";
}
