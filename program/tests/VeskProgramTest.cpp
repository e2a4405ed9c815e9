// The two-electrode amplifier in the started program: a first start with the Vesk 40 on the
// simulated interface driver, as a user without hardware does ("Simulate Amplifier" off); the
// simulated Vesk 40 answers with a calibrated EEPROM. The user opens the Amplifier window,
// works the panel through the command road (as a macro does), records a series and cancels
// a calibration at its first prompt; the
// parent reads the amplifier state of that series back from the data file. A picture of the
// window goes to the report folder.
#include "program/tests/AmplRunKit.h"
#include "program/tests/VeskRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoMenu.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoPanelItems.h"
#include "amplifier/drivers/VekoScale.h"
#include "base/MenuTable.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace AmplRunKit;
using namespace VeskRunKit;

QString Dir() { return Env("QG_VESK_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

// The Startup dialog with the Vesk 40, on the simulated driver, to a new data file.
// A command on the program's command road, as a macro or the batch link sends it.
void Command(const char* event) { ProgramStart::program()->postEvent(QByteArray(event)); }

void WorkThePanel()
{
    ASSERT_NO_FATAL_FAILURE(OpenTheAmplifierWindow());
    QWidget* window = Window("Amplifier");
    window->grab().save(Dir() + "/amplifier-vesk.png");
    Command("Amplifier_ClampOff");
    ASSERT_TRUE(WaitFor([] { return !VekoPanel::State().Tune && !VekoPanel::State().Clamp; })) << "Off";
    Report("off", "1");
    Command("Amplifier_TuneMode");
    ASSERT_TRUE(WaitFor([] { return VekoPanel::State().Tune; })) << "Tune";
    Report("tune", "1");
    const VekoStateRec& s = VekoControl::State();
    Command("Amplifier_VCMode");
    ASSERT_TRUE(WaitFor([&s] {
        return VekoPanel::State().VoltageClampType && std::string(Settings::values().dacTheo[s.StimDac].YUnit) == "V";
    })) << "voltage clamp";
    Report("stimUnit", Settings::values().dacTheo[s.StimDac].YUnit);
    Command("Amplifier_CCMode");
    ASSERT_TRUE(WaitFor([&s] { return std::string(Settings::values().dacTheo[s.StimDac].YUnit) == "A"; }));
    Report("ccStimUnit", Settings::values().dacTheo[s.StimDac].YUnit);
    // The pool's sequences are voltage-clamp ones: the series is recorded in voltage clamp.
    Command("Amplifier_VCMode");
    ASSERT_TRUE(WaitFor([&s] { return std::string(Settings::values().dacTheo[s.StimDac].YUnit) == "V"; }));
    // The comp-electrode items stay hidden without the electrode.
    Report("compHidden", AmplWindow::Item(VekoPanel::kItemCompCtrlMode)->Visible ? "0" : "1");
    // The amplifier menu on the window's menu bar, opened with the mouse: the entries it
    // shows, then closed again.
    QStringList entries;
    ChooseFromMenuBar(window, AmplifierMenuTitle(), QString(), &entries);
    if (::testing::Test::HasFatalFailure())
        return;
    Report("menuTitle", AmplifierMenuTitle());
    Report("menuEntries", entries.join("|"));
    Report("coreMenuEntries", QString::number(MenuTable::ItemCount(VekoPanel::MenuSlot())));
}

// The first sequence of the Control window's list recorded, and the amplifier state it ran in.
void RecordAndReportASeries()
{
    ASSERT_NO_FATAL_FAILURE(RecordASeries());
    Report("series", "1");
    Report("gain", QString::number(VekoControl::State().Gain, 'g', 17));
    Report("holdingCurrent", QString::number(VekoControl::State().HoldingCurrent, 'g', 17));
}

// "Calibrate Vesk40" from the amplifier menu, cancelled at its first prompt: the amplifier
// keeps the scale it started with and nothing is written into it.
void CancelTheCalibration()
{
    const VekoScaleRec before = VekoScale::Scale();
    static bool reset = false, asked = false, written = false;
    Answer("Reset the Vesk40 ?", "Yes", &reset);
    Answer("Connect both probes (Cel and Pel) to Model Cell.", "Cancel", &asked);
    Answer("Scale successfully written.", "OK", &written);
    ChooseAmplifierMenuEntry("Calibrate Vesk40");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([] { return asked; })) << "the calibration did not ask for the model cell; reset asked " << reset;
    // The core runs commands in order: once Off has taken effect, the calibration is over.
    Command("Amplifier_TuneMode");
    ASSERT_TRUE(WaitFor([] { return VekoPanel::State().Tune; }));
    Command("Amplifier_ClampOff");
    ASSERT_TRUE(WaitFor([] { return !VekoPanel::State().Tune && !VekoPanel::State().Clamp; }));
    Report("calibrationWritten", written ? "1" : "0");
    Report("scaleKept", std::memcmp(&before, &VekoScale::Scale(), sizeof before) == 0 ? "1" : "0");
}

// "Auto Shutoff Current" from the amplifier menu: the two limits asked in one value query,
// narrowed there and taken with OK; the panel keeps what the boxes held.
void NarrowTheShutoffCurrents()
{
    static bool asked = false;
    static double lower = 0, upper = 0;
    static QString captions;
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || qobject_cast<QMessageBox*>(w))
            return false;
        bool match = d->windowTitle().contains("Auto Shutoff Currents:");
        QStringList texts;
        for (QLabel* l : d->findChildren<QLabel*>()) {
            match = match || l->text().contains("Auto Shutoff Currents:");
            texts << l->text().trimmed();
        }
        const QList<QDoubleSpinBox*> boxes = d->findChildren<QDoubleSpinBox*>();
        if (!match || boxes.size() < 2)
            return false;
        captions = texts.join("|");
        boxes[0]->setValue(boxes[0]->value() / 2);
        boxes[1]->setValue(boxes[1]->value() / 2);
        lower = boxes[0]->value();
        upper = boxes[1]->value();
        asked = true;
        d->accept();
        return true;
    });
    ChooseAmplifierMenuEntry("Auto Shutoff Current");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([] { return asked; })) << "the shutoff currents were not asked";
    // The menu command runs on the core thread, which takes the answers once the query returns.
    const auto taken = [] {
        return VekoPanel::State().ShutoffLower == lower && VekoPanel::State().ShutoffUpper == upper;
    };
    Report("shutoffCaptions", captions);
    Report("shutoffTaken", WaitFor(taken) && lower < upper ? "1" : "0");
}

// The rest of the amplifier menu clicked entry by entry, as a user goes through it (Calibrate
// and Auto Shutoff Current were clicked above): each entry opens its own dialog, which is
// looked at and cancelled (a question answered No), or toggles its check mark.
struct MenuClick {
    const char* entry;
    const char* shows;  // a text of the dialog the entry opens; empty: it toggles a check mark
};
const MenuClick kMenuClicks[] = {
    {"Enable Batch Control", ""},
    {"Monitor Refresh Interval", "Monitor refresh interval [s]"},
    {"Tracking Interval", "Tracking Interval [s]:"},
    {"Min. Test Pulse Interval", "Min. Test Pulse Interval [s]:"},
    {"V-cel Re-enable Interval", "V-cel Re-enable Interval [s]:"},
    {"R-pip Ranges", "R-cel/R-pel Ranges [Ohm]:"},
    {"R-cel Parameters", "R-cel Parameters:"},
    {"Initialize Vesk40", "Initialize the Vesk ?"},
    {"Vesk, Serial No 1234-A", "Vesk, Serial No 1234-A"},
};

void ClickTheWholeMenu()
{
    for (const MenuClick& c : kMenuClicks) {
        const QString key = QString::fromLatin1(c.entry).remove(' ').remove('.').remove(',');
        if (!*c.shows) {
            const bool before = AmplDefaults::BatchControl();
            ChooseAmplifierMenuEntry(c.entry);
            if (::testing::Test::HasFatalFailure())
                return;
            Report("menu." + key, WaitFor([before] { return AmplDefaults::BatchControl() != before; }) ? "toggled" : "");
            // Back as it was.
            ChooseAmplifierMenuEntry(c.entry);
            WaitFor([before] { return AmplDefaults::BatchControl() == before; });
            continue;
        }
        // What the dialog shows: a box's texts, or a query's title and labels; then it is closed.
        static QString shown;
        static bool closed = false;
        shown.clear();
        closed = false;
        new Answerer([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                shown = box->text() + "|" + box->informativeText();
                closed = ClickButton(box, "No") || ClickButton(box, "Cancel") || ClickButton(box, "OK");
                return true;
            }
            auto* d = qobject_cast<QDialog*>(w);
            if (!d)
                return false;
            shown = d->windowTitle();
            for (QLabel* l : d->findChildren<QLabel*>())
                shown += "|" + l->text();
            d->reject();
            closed = true;
            return true;
        });
        ChooseAmplifierMenuEntry(c.entry);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor([] { return closed; })) << c.entry << " opened nothing";
        Report("menu." + key, shown.simplified());
    }
}

}  // namespace

TEST(VeskProgramRun, DISABLED_TheVeskInTheProgram)
{
    RunWithAmplifierToNewFile("Vesk 40", Dir() + "/vesk.dat", [] {
        Report("file", qobject_cast<Bundle*>(ProgramStart::program()->bundle())->filePath());
        const VekoStateRec& s = VekoControl::State();
        Report("kind", QString::number(PState::AmplKind()));
        Report("boardOpen", BoardSeam::Simulated().isOpen() ? "1" : "0");
        Report("calibrated", s.Gain > 0 && std::isfinite(s.Gain) ? "1" : "0");
        const double imon = Settings::values().adcTheo[s.ImonAdc].Factor;
        Report("imonScale", std::fabs(imon * s.Gain - 1) < 1e-9 ? "1" : QString::number(imon));
        Report("imonName", Settings::values().adcTheo[s.ImonAdc].Title);
        WorkThePanel();
        if (::testing::Test::HasFatalFailure())
            return;
        RecordAndReportASeries();
        if (::testing::Test::HasFatalFailure())
            return;
        CancelTheCalibration();
        if (::testing::Test::HasFatalFailure())
            return;
        NarrowTheShutoffCurrents();
        if (::testing::Test::HasFatalFailure())
            return;
        ClickTheWholeMenu();
        if (::testing::Test::HasFatalFailure())
            return;
        Report("done", "1");
    });
}

TEST(VeskProgram, StartsCalibratedWorksItsPanelAndStoresItsStateWithTheSeries)
{
    ChildLife life("QG_VESK_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskProgramRun.DISABLED_TheVeskInTheProgram", 240000));
    const ChildLife& get = life;
    EXPECT_EQ(get("kind"), "3");
    EXPECT_EQ(get("boardOpen"), "1");
    EXPECT_EQ(get("calibrated"), "1");
    EXPECT_EQ(get("imonScale"), "1");
    EXPECT_EQ(get("imonName"), "I-mon");
    EXPECT_EQ(get("coreMenuEntries"), "13");
    EXPECT_EQ(get("off"), "1");
    EXPECT_EQ(get("tune"), "1");
    EXPECT_EQ(get("stimUnit"), "V");
    EXPECT_EQ(get("ccStimUnit"), "A");
    EXPECT_EQ(get("compHidden"), "1");
    EXPECT_EQ(get("calibrationWritten"), "0");
    EXPECT_EQ(get("scaleKept"), "1");
    EXPECT_TRUE(get("shutoffCaptions").contains("lower limit [A]:")) << get("shutoffCaptions").toStdString();
    EXPECT_TRUE(get("shutoffCaptions").contains("upper limit [A]:")) << get("shutoffCaptions").toStdString();
    EXPECT_EQ(get("shutoffTaken"), "1");
    // The amplifier menu on the Amplifier window's menu bar holds every entry of the Vesk 40's
    // menu, the info text of the amplifier found last, and each entry does its own work.
    EXPECT_EQ(get("menuTitle"), "Vesk40");
    EXPECT_EQ(get("menuEntries"),
              "Enable Batch Control|Monitor Refresh Interval|Tracking Interval|Min. Test Pulse Interval|"
              "V-cel Re-enable Interval|R-pip Ranges|R-cel Parameters|Auto Shutoff Current|"
              "Calibrate Vesk40|Initialize Vesk40|Vesk, Serial No 1234-A");
    for (const MenuClick& c : kMenuClicks) {
        const QString key = QString::fromLatin1(c.entry).remove(' ').remove('.').remove(',');
        SCOPED_TRACE(c.entry);
        if (*c.shows)
            EXPECT_TRUE(get("menu." + key).contains(QString::fromLatin1(c.shows))) << get("menu." + key).toStdString();
        else
            EXPECT_EQ(get("menu." + key), "toggled");
    }

    // The data file carries the state: the flag at byte 8 of the state record and the stored
    // form from its byte 112, read here by that form's own offsets.
    QFile f(get("file"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << get("file").toStdString();
    const QByteArray bytes = f.readAll();
    const int tag = bytes.lastIndexOf("Veko_v9");
    ASSERT_GE(tag, 112) << "no two-electrode state in the data file";
    EXPECT_EQ(uint8_t(bytes[tag - 112 + 8]), 1) << "state flag";
    EXPECT_EQ(DoubleAt(bytes, tag + 240), get("gain").toDouble());
    EXPECT_EQ(DoubleAt(bytes, tag + 312), get("holdingCurrent").toDouble());
    EXPECT_EQ(bytes.mid(tag + 32, 4), QByteArray("Vesk"));
}
