// The monochromator scan in the started program on "Run Without Hardware": the user chooses the
// grating monochromator in the Configuration window, opens the Photometry window's Calibration
// tab and presses "Scan" for each calibration point. Without a board the scan answers with its
// simulated peak, at step 100 for the lower point and step 300 for the upper one: the point's
// voltage field shows that step's output and the scan window draws "max at:" with it. A picture
// of the window with the scan drawn is kept for a look. Nothing is linked by the test; the
// program lives in a child process.
#include "program/tests/ProgramRunKit.h"

#include "acquisition/Boards.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoWindow.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TextItem.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ProgramRunKit;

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

void PhotoScanChild()
{
    StartWithoutHardwareToNewFile(ScanDir() + "/scan.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    ScanReport("boardState", QString::number(Boards::State()));

    // The grating monochromator, chosen as the user does it.
    QWidget* control = Window("Control");
    auto* setup = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    ASSERT_NE(setup, nullptr);
    QTest::mouseClick(setup, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Configuration"); }));
    auto* sources = Window("Configuration")->findChild<ListBox*>("Configuration_Photo");
    ASSERT_NE(sources, nullptr);
    const int entry = sources->findText("TILL Photonics / Cairn OptoScan");
    ASSERT_GE(entry, 0);
    static_cast<QComboBox*>(sources)->setCurrentIndex(entry);
    emit sources->activated(entry);
    ASSERT_TRUE(WaitFor([] { return Shown("Photometry") && PhotoImaging::Params().Device == 1; }));
    auto* photo = qobject_cast<Photometry*>(Window("Photometry"));
    ASSERT_NE(photo, nullptr);
    photo->activateWindow();
    ASSERT_TRUE(WaitFor([photo] { return photo->tabWidget->count() == 3; }));
    photo->tabWidget->setCurrentWidget(photo->CalibTab);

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
        }, 10000);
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

TEST(PhotoScanRun, DISABLED_ScanBothPoints)
{
    RunProgram([] { PhotoScanChild(); });
}

TEST(PhotoScanProgram, ScanWithoutABoardFindsStep100And300AndDrawsWhereTheMaximumIs)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    const QString keep = qEnvironmentVariable("QG_PHOTOSCAN_PICTURES");
    const QString out = keep.isEmpty() ? dir.path() : keep;
    QProcessEnvironment extra;
    extra.insert("QG_PHOTOSCAN_DIR", out);
    const Child run = RunChild("PhotoScanRun.DISABLED_ScanBothPoints", home.path(), extra, 150000);
    const auto r = ReadReport(out);
    auto get = [&r](const QString& key) {
        const auto it = r.find(key);
        return it == r.end() ? QString() : it->second;
    };
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_EQ(get("done"), "1") << run.output.toStdString();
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
