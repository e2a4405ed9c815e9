// "Calibrate Vesk40" in the started program, on the simulated Vesk 40 wired to its model cell:
// the user chooses the entry from the Amplifier window's menu and does what each box asks
// (Cel off, Cel and Pel on with Rm 100k and Cm off, both back to the bath). The simulated
// unit's paths differ from the nominal ones, so the tables the calibration writes into the
// amplifier's EEPROM can be checked against the unit itself. Then an offset DAC path is broken
// and the calibration is run again: it fails in the step that measures that path, and the
// tables written before stay.
#include "program/tests/AmplRunKit.h"
#include "program/tests/VeskRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimVeskAmplifier.h"
#include "amplifier/drivers/VekoEEPROM.h"
#include "amplifier/drivers/VekoScale.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace AmplRunKit;
using namespace VeskRunKit;

QString Dir() { return Env("QG_VESK_CALIBRATE_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

SimVeskAmplifier::Plant& Plant() { return legacy::Amplifier::SimulatedVesk()->plant(); }

// The user at the model cell: every box of the calibration is read, the model cell's switches
// are set as it says, and the box is answered with its Ok (Yes for the reset question).
class ModelCellUser : public QObject {
public:
    ModelCellUser()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answeredByTheUser").toBool())
                return;
            box->setProperty("answeredByTheUser", true);
            const QString text = box->text();
            shown << text;
            SimVeskAmplifier::Plant& p = Plant();
            if (text == "Switch Cel to OFF.")
                p.celOff = true;
            if (text.startsWith("Switch Cel and Pel to ON, Rm to 100k and Cm to OFF!")) {
                p.celOff = false;
                p.bath = false;
                p.Rm = 1e5;
                p.Cm = 0;
            }
            if (text == "Switch Cel and Pel to BATH.")
                p.bath = true;
            for (QAbstractButton* b : box->buttons()) {
                const QString label = b->text().remove('&').trimmed();
                if (label == "Ok" || label == "OK" || label == "Yes") {
                    b->click();
                    return;
                }
            }
        });
        m_timer.start();
    }
    bool saw(const QString& start) const
    {
        for (const QString& t : shown)
            if (t.startsWith(start))
                return true;
        return false;
    }
    QStringList shown;

private:
    QTimer m_timer;
};

// The scale record as the amplifier's EEPROM holds it.
bool StoredScale(VekoScaleRec& s)
{
    std::vector<uint8_t>& memory = legacy::Amplifier::SimulatedVesk()->eeprom().memory();
    const size_t at = size_t(VekoEEPROM::kScalePage) * 256;
    if (memory.size() < at + VekoEEPROM::kScaleBytes)
        return false;
    char message[256] = {};
    return VekoEEPROM::ParseScale(memory.data() + at, s, message, 255);
}

void Calibrate(ModelCellUser& user, const char* key)
{
    user.shown.clear();
    ChooseAmplifierMenuEntry("Calibrate Vesk40");
    if (::testing::Test::HasFatalFailure())
        return;
    const bool ended = WaitFor([&user] {
        return user.saw("Scale successfully written.") || user.saw("Calibration failed in ");
    }, 240000);
    ASSERT_TRUE(ended) << "the calibration did not end: " << user.shown.join(" / ").toStdString();
    ASSERT_TRUE(CoreCaughtUp(60000));
    // One line per report entry: the lines of a box joined by " / ".
    Report(QString(key) + ".boxes", user.shown.join("|").replace("\r\n", " / ").replace('\n', " / "));
}

}  // namespace

TEST(VeskCalibrateProgramRun, DISABLED_CalibrateOnTheModelCell)
{
    RunWithAmplifierToNewFile("Vesk 40", Dir() + "/calibrate.dat", [] {
        StopTestPulse();
        OpenTheAmplifierWindow();
        if (::testing::Test::HasFatalFailure())
            return;
        // The model cell: both probes connected, in its bath position (680 kOhm to the current
        // electrode), Rm 100k and Cm 100 nF; a unit whose paths are not the nominal ones.
        SimVeskAmplifier::Plant& p = Plant();
        p.bath = true;
        p.Rcel = 680e3;
        p.Rpel = 680e3;
        p.Rm = 1e5;
        p.Cm = 1e-7;
        p.vpelOffsetDac = {0.97, 0.012};
        p.icelOffsetDac = {1.04, -0.02};
        p.vcelOffsetDac = {0.95, 0.03};
        p.icompOffsetDac = {1.02, 0.01};
        p.vcompOffsetDac = {0.98, -0.015};
        p.icelProbeGain = 0.97;
        p.vmon.gain = 98;
        p.clampTauOffset = {2.0, 0.004};
        p.compTauOffset = {-1.5, 0.002};
        p.clampNull = 0.006;
        ModelCellUser* user = new ModelCellUser;
        Calibrate(*user, "first");
        if (::testing::Test::HasFatalFailure())
            return;
        VekoScaleRec s{};
        Report("stored", StoredScale(s) ? "1" : "0");
        Report("date", QString::fromLatin1(s.CalibrationDate, int(strnlen(s.CalibrationDate, sizeof s.CalibrationDate))));
        const struct {
            const char* name;
            double b, k;
            SimVeskAmplifier::Path path;
        } dacs[] = {{"vpel", s.bVpelOffset, s.kVpelOffset, p.vpelOffsetDac},
                    {"icel", s.bIcelOffset, s.kIcelOffset, p.icelOffsetDac},
                    {"vcel", s.bVcelOffset, s.kVcelOffset, p.vcelOffsetDac},
                    {"icomp", s.bIcompOffset, s.kIcompOffset, p.icompOffsetDac},
                    {"vcomp", s.bVcompOffset, s.kVcompOffset, p.vcompOffsetDac}};
        for (const auto& d : dacs) {
            // The truth: the DAC volts that null the path, and 1.024 V over its span.
            Report(QString(d.name) + ".b", QString::number(d.b, 'g', 10));
            Report(QString(d.name) + ".bTruth", QString::number(-d.path.offset / d.path.gain, 'g', 10));
            Report(QString(d.name) + ".k", QString::number(d.k, 'g', 10));
            Report(QString(d.name) + ".kTruth", QString::number(1.024 / (d.path.gain * 4095 / 4000), 'g', 10));
        }
        Report("probeGain", QString::number(s.IcelProbeGain, 'g', 10));
        Report("vpelFilterGain", QString::number(s.VpelFilterGain, 'g', 10));
        Report("tauK", QString::number(s.kClampCtrlTauOffset, 'g', 10));
        Report("tauB", QString::number(s.bClampCtrlTauOffset, 'g', 10));
        Report("compTauK", QString::number(s.kCompCtrlTauOffset, 'g', 10));
        Report("pNull", QString::number(s.PClampCtrlOffset, 'g', 10));
        Report("gain3", QString::number(s.Gain[3], 'g', 10));
        Report("gain9", QString::number(s.Gain[9], 'g', 10));
        Report("stimCode1", QString::number(s.StimFilterCode[1]));
        Report("stimCode10", QString::number(s.StimFilterCode[10]));
        Report("amplifierScaleIsStored", std::memcmp(&s, &VekoScale::Scale(), sizeof s) == 0 ? "1" : "0");

        // The V-cel offset DAC's path broken: its span is a twentieth of the DAC's.
        p.vcelOffsetDac = {0.05, 0};
        Calibrate(*user, "broken");
        if (::testing::Test::HasFatalFailure())
            return;
        VekoScaleRec after{};
        Report("keptAfterFailure", StoredScale(after) && std::memcmp(&after, &s, sizeof s) == 0 ? "1" : "0");
        Report("done", "1");
    });
}

TEST(VeskCalibrateProgram, CalibratesTheModelCellAndAFailingPathStopsItsStep)
{
    ChildLife life("QG_VESK_CALIBRATE_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskCalibrateProgramRun.DISABLED_CalibrateOnTheModelCell", 280000));
    const ChildLife& get = life;

    // The whole calibration, with its prompts in order, and the tables in the EEPROM.
    const QStringList boxes = get("first.boxes").split('|');
    EXPECT_TRUE(boxes.contains("Calibration succeeded.")) << get("first.boxes").toStdString();
    EXPECT_TRUE(boxes.contains("Scale successfully written.")) << get("first.boxes").toStdString();
    const int off = boxes.indexOf("Switch Cel to OFF."), on = boxes.indexOf("Switch Cel and Pel to ON, Rm to 100k and Cm to OFF!"),
              bath = boxes.indexOf("Switch Cel and Pel to BATH.");
    EXPECT_TRUE(off >= 0 && off < on && on < bath) << get("first.boxes").toStdString();
    EXPECT_EQ(get("stored"), "1");
    EXPECT_EQ(get("amplifierScaleIsStored"), "1") << "the amplifier did not take the written tables";
    EXPECT_EQ(get("date").size(), 10) << get("date").toStdString();
    for (const char* d : {"vpel", "icel", "vcel", "icomp", "vcomp"}) {
        SCOPED_TRACE(d);
        const QString n = QString::fromLatin1(d);
        // Within two codes of the 12-bit DAC, and 1 % of the span.
        EXPECT_NEAR(get(n + ".b").toDouble(), get(n + ".bTruth").toDouble(), 2 / 4000.0);
        EXPECT_NEAR(get(n + ".k").toDouble(), get(n + ".kTruth").toDouble(), 0.01 * get(n + ".kTruth").toDouble());
    }
    EXPECT_NEAR(get("probeGain").toDouble(), 0.97, 0.01);
    EXPECT_NEAR(get("vpelFilterGain").toDouble(), 98, 0.98);
    EXPECT_NEAR(get("tauK").toDouble(), 2.0, 0.1);
    EXPECT_NEAR(get("compTauK").toDouble(), -1.5, 0.1);
    EXPECT_NEAR(get("pNull").toDouble(), 0.006, 0.001);
    // The gain stage's gains in V/A: the unit's factor 255 / code (times 10 on the second
    // stage) times the sense resistance; the nominal 1000 of the last index is 850 on it.
    EXPECT_NEAR(get("gain3").toDouble(), 10 * 51000.0, 0.01 * 10 * 51000.0);
    EXPECT_NEAR(get("gain9").toDouble(), 255.0 / 3 * 10 * 51000, 0.01 * 255.0 / 3 * 10 * 51000);
    // The stimulus filter's codes for 50 us and 3 ms from the unit's 0.0779 codes per Hz: the
    // chirp finds the corners of its first-order filter a few per cent high.
    EXPECT_NEAR(get("stimCode1").toDouble(), 0.0779 / (2 * M_PI * 5e-5), 0.05 * 248);
    EXPECT_NEAR(get("stimCode10").toDouble(), 0.0779 / (2 * M_PI * 3e-3), 1);

    // The broken path fails its step, with the step's own name, and the tables stay.
    const QStringList broken = get("broken.boxes").split('|');
    EXPECT_TRUE(broken.contains("Calibration failed in VcelOffset:")) << get("broken.boxes").toStdString();
    EXPECT_FALSE(broken.contains("Scale successfully written."));
    EXPECT_EQ(get("keptAfterFailure"), "1");
}
