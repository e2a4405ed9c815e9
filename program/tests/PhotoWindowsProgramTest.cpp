// The photometry, imaging and stimulus wave windows in the started program on "Run Without
// Hardware". A light source chosen in the Configuration window brings the Photometry window
// forward under the source's name, with three tabs for the monochromator and two for the other
// sources; its emission and shutter lists reach the core's "Photometry" dialog. The three wave
// windows come up by their window keys with their captions and post nothing when their controls
// change (the Imaging window, whose controls are the Photometry dialog's, is driven with imaging
// chosen in the ROI reload's test). Pictures of each window are kept for a look. Nothing is
// linked by the test; the program lives in a child process.
#include "program/tests/ProgramRunKit.h"

#include "acquisition/Boards.h"
#include "analysis/PhotoWindow.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "settings/Settings.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString PhotoWinDir() { return Env("QG_PHOTOWIN_DIR"); }
void PhotoWinReport(const QString& key, const QString& value) { AppendReport(PhotoWinDir(), key, value); }

void PhotoWinPick(ListBox* list, const QString& text)
{
    ChooseEntry(list, list->findText(text));
}

// The light source chosen as the user does it, in the Configuration window.
bool ChooseLightSource(const QString& entry)
{
    QWidget* control = Window("Control");
    auto* button = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    if (!button)
        return false;
    if (!Shown("Configuration"))
        QTest::mouseClick(button, Qt::LeftButton);
    if (!WaitFor([] { return Shown("Configuration"); }))
        return false;
    auto* list = Window("Configuration")->findChild<ListBox*>("Configuration_Photo");
    if (!list || list->findText(entry) < 0)
        return false;
    PhotoWinPick(list, entry);
    return true;
}

// The visible controls of a window that overlap one another or reach beyond the window: what
// shows as clipped or overlapping text. Controls made to share a cell (a value display over its
// field) are named in `shared`.
QStringList Collisions(QWidget* window, const QStringList& shared = {})
{
    QList<QWidget*> controls;
    for (QWidget* c : window->findChildren<QWidget*>())
        if (c->isVisible() && !c->objectName().isEmpty() && !shared.contains(c->objectName()) &&
            (qobject_cast<QLabel*>(c) || qobject_cast<QAbstractButton*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
             qobject_cast<QComboBox*>(c)))
            controls << c;
    QStringList out;
    auto rectOf = [window](QWidget* c) { return QRect(c->mapTo(window, QPoint(0, 0)), c->size()); };
    for (QWidget* c : controls) {
        // A text wider than the room its control gives it shows cut.
        int room = c->width(), need = 0;
        if (auto* l = qobject_cast<QLabel*>(c)) {
            need = l->fontMetrics().horizontalAdvance(l->text());
        } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            need = b->fontMetrics().horizontalAdvance(b->text()) + (qobject_cast<QCheckBox*>(b) ? 18 : 4);
        } else if (auto* d = qobject_cast<QAbstractSpinBox*>(c)) {
            if (auto* e = d->findChild<QLineEdit*>())
                room = e->width(), need = e->fontMetrics().horizontalAdvance(d->text());
        }
        if (need > room)
            out << c->objectName() + " cut";
    }
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a = rectOf(controls[i]);
        if (!window->rect().contains(a))
            out << controls[i]->objectName() + " outside";
        for (int j = i + 1; j < controls.size(); ++j)
            if (a.intersects(rectOf(controls[j])))
                out << controls[i]->objectName() + " over " + controls[j]->objectName();
    }
    return out;
}

// The picture of a window once its layout has settled.
QStringList Picture(QWidget* w, const QString& file, const QStringList& shared = {})
{
    WaitFor([w, &shared] { return Collisions(w, shared).isEmpty(); }, 5000);
    w->grab().save(PhotoWinDir() + "/" + file);
    return Collisions(w, shared);
}

bool OnScreen(QWidget* w)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    return screen.contains(w->frameGeometry().topLeft()) && screen.intersects(w->frameGeometry());
}

// Every control of a window changed as a user would: numbers typed, boxes and checkable buttons
// toggled, buttons pressed.
void WorkEveryControl(QWidget* w)
{
    for (DragBox* d : w->findChildren<DragBox*>())
        d->setValue(d->value() + 1);
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled())
            QTest::mouseClick(b, Qt::LeftButton);
}

void PhotoWindowsChild()
{
    StartWithoutHardwareToNewFile(PhotoWinDir() + "/photo.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    Quellograph* program = ProgramStart::program();
    QStringList posted;
    QObject::connect(program, &ActionPool::sigPostEvent, [&posted](const QByteArray& t) {
        posted << QString::fromLatin1(t);
    });

    // The monochromator: three tabs, its name in the title.
    ASSERT_TRUE(ChooseLightSource("TILL Photonics / Cairn OptoScan"));
    auto* photo = qobject_cast<Photometry*>(Window("Photometry"));
    ASSERT_NE(photo, nullptr);
    PhotoWinReport("shownByConfiguration", QString::number(WaitFor([] { return Shown("Photometry"); })));
    photo->activateWindow();
    PhotoWinReport("tabs1", QString::number(WaitFor([photo] { return photo->tabWidget->count() == 3; })
                                                ? 3 : photo->tabWidget->count()));
    WaitFor([photo] { return photo->windowTitle().contains("TILL"); });
    PhotoWinReport("title1", photo->windowTitle());
    PhotoWinReport("onScreen1", QString::number(OnScreen(photo)));
    PhotoWinReport("collisions1", Picture(photo, "photometry-kind1.png").join(", "));
    // The other tabs as the user opens them.
    for (int tab : {1, 2}) {
        photo->tabWidget->setCurrentIndex(tab);
        PhotoWinReport(QString("collisionsTab%1").arg(tab),
                       Picture(photo, QString("photometry-kind1-tab%1.png").arg(tab)).join(", "));
    }
    photo->tabWidget->setCurrentIndex(0);

    // Emission 2 off disables its value; the shutter controller, then none, closes with 172.
    auto* adc2 = photo->findChild<ListBox*>("Photometry_Adc2Signal");
    auto* adc2Value = photo->findChild<QLabel*>("Photometry_Adc2Value");
    auto* shutterType = photo->findChild<ListBox*>("Photometry_ShutterType");
    auto* shutterOpen = photo->findChild<QAbstractButton*>("Photometry_ShutterOpen");
    ASSERT_TRUE(adc2 && adc2Value && shutterType && shutterOpen);
    PhotoWinReport("adc2Entries", QString::number(adc2->count()));
    PhotoWinPick(adc2, "off");
    PhotoWinReport("adc2Off", QString::number(WaitFor([adc2Value] { return !adc2Value->isEnabled(); })));
    PhotoWinPick(shutterType, "Shutter Controller");
    PhotoWinReport("openShown", QString::number(WaitFor([shutterOpen] { return shutterOpen->isVisible(); })));
    PhotoWinPick(shutterType, "No Shutter");
    PhotoWinReport("openHidden", QString::number(WaitFor([shutterOpen] { return !shutterOpen->isVisible(); })));
    PhotoWinReport("closingWord", QString::number(Boards::DigitalOutWord()));

    // The linear monochromator: two tabs, no calibration, no filter wheel.
    ASSERT_TRUE(ChooseLightSource("pti DeltaRAM"));
    WaitFor([photo] { return photo->windowTitle().contains("DeltaRAM"); });
    PhotoWinReport("title4", photo->windowTitle());
    // The user comes back to the window from another one.
    Window("Control")->activateWindow();
    WaitFor([photo] { return !photo->isActiveWindow(); });
    photo->showFront();
    photo->activateWindow();
    PhotoWinReport("tabs4", QString::number(WaitFor([photo] { return photo->tabWidget->count() == 2; })
                                                ? 2 : photo->tabWidget->count()));
    PhotoWinReport("filter4", QString::number(photo->filterGroup->isVisibleTo(photo)));
    PhotoWinReport("collisions4", Picture(photo, "photometry-kind4.png").join(", "));

    // The windows bound to nothing, each by its window key.
    struct Form {
        const char* name;
        const char* file;
    } forms[] = {{"Sinewave", "sinewave"}, {"Chirpwave", "chirpwave"}, {"PhotometryWave", "photometrywave"}};
    for (const Form& f : forms) {
        const QString key = QString("Windows_") + f.name;
        const ActionPtr a = program->actionOf(key.toLatin1());
        PhotoWinReport(QString(f.file) + "Action", QString::number(a != nullptr));
        if (!a)
            continue;
        a->forceTrigger();
        const char* name = f.name;
        PhotoWinReport(QString(f.file) + "Shown", QString::number(WaitFor([name] { return Shown(name); })));
        QWidget* w = Window(f.name);
        ASSERT_NE(w, nullptr);
        PhotoWinReport(QString(f.file) + "Title", w->windowTitle());
        PhotoWinReport(QString(f.file) + "OnScreen", QString::number(OnScreen(w)));
        const QStringList shared = {"Chirpwave_ChirpStartFreq", "Chirpwave_ChirpEndFreq"};
        PhotoWinReport(QString(f.file) + "Collisions", Picture(w, QString(f.file) + ".png", shared).join(", "));
        const QSize before = w->size();
        w->resize(before + QSize(120, 120));
        QCoreApplication::processEvents();
        PhotoWinReport(QString(f.file) + "Resizes", QString::number(w->size() != before));
        posted.clear();
        WorkEveryControl(w);
        QStringList own;
        for (const QString& t : posted)
            if (t.startsWith(QString(f.name) + "_"))
                own << t;
        PhotoWinReport(QString(f.file) + "Posted", own.join("|"));
    }
    if (QWidget* sine = Window("Sinewave")) {
        auto text = [sine](const char* key) {
            auto* l = sine->findChild<QLabel*>(key);
            return l ? l->text() : QString("<none>");
        };
        PhotoWinReport("sineRev", text("Sinewave_SineRevH"));
        PhotoWinReport("sineAmpl", text("Sinewave_SineAmplH"));
    }
    PhotoWinReport("done", "1");
}

} // namespace

TEST(PhotoWindowsRun, DISABLED_ShowTheWindows)
{
    RunProgram([] { PhotoWindowsChild(); });
}

TEST(PhotoWindowsProgram, LightSourcesNameAndShapeThePhotometryWindowAndTheFormsPostNothing)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    const QString keep = qEnvironmentVariable("QG_PHOTOWIN_PICTURES");
    QProcessEnvironment extra;
    extra.insert("QG_PHOTOWIN_DIR", keep.isEmpty() ? dir.path() : keep);
    const Child run = RunChild("PhotoWindowsRun.DISABLED_ShowTheWindows", home.path(), extra, 150000);
    const auto r = ReadReport(keep.isEmpty() ? dir.path() : keep);
    auto get = [&r](const QString& key) {
        const auto it = r.find(key);
        return it == r.end() ? QString() : it->second;
    };
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_EQ(get("done"), "1") << run.output.toStdString();
    EXPECT_EQ(get("shownByConfiguration"), "1");
    EXPECT_EQ(get("tabs1"), "3");
    EXPECT_EQ(get("title1"), "Photometry:  TILL Photonics / Cairn OptoScan");
    EXPECT_EQ(get("onScreen1"), "1");
    EXPECT_EQ(get("collisions1"), "");
    EXPECT_EQ(get("collisions4"), "");
    EXPECT_EQ(get("collisionsTab1"), "");
    EXPECT_EQ(get("collisionsTab2"), "");
    EXPECT_EQ(get("adc2Entries"), "18");
    EXPECT_EQ(get("adc2Off"), "1");
    EXPECT_EQ(get("openShown"), "1");
    EXPECT_EQ(get("openHidden"), "1");
    EXPECT_EQ(get("closingWord"), "172");
    EXPECT_EQ(get("title4"), "Photometry:  pti DeltaRAM");
    EXPECT_EQ(get("tabs4"), "2");
    EXPECT_EQ(get("filter4"), "0");
    struct Form {
        const char* file;
        const char* title;
        const char* resizes;
    } forms[] = {{"sinewave", "Sinewave", "0"},
                 {"chirpwave", "Chirpwave", "1"},
                 {"photometrywave", "Photometry Wave", "1"}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.file);
        const QString k = f.file;
        EXPECT_EQ(get(k + "Action"), "1");
        EXPECT_EQ(get(k + "Shown"), "1");
        EXPECT_EQ(get(k + "Title"), f.title);
        EXPECT_EQ(get(k + "OnScreen"), "1");
        EXPECT_EQ(get(k + "Collisions"), "");
        EXPECT_EQ(get(k + "Resizes"), f.resizes);
        EXPECT_EQ(get(k + "Posted"), "") << "a control of a window bound to nothing reached the core";
    }
    EXPECT_EQ(get("sineRev"), "V-reversal");
    EXPECT_EQ(get("sineAmpl"), "Peak Ampl. [V]");
}
