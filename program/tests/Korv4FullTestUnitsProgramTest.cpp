// Full Test of all amplifiers of a simulated KORV 5 USB unit of two, in the started program: the
// user opens the Amplifier window, chooses Full Test in the Calibrate menu, answers "All", plugs and removes the cables the cable tests ask for, answers the probe
// prompts as they ask and closes each status. Each amplifier's tests run while the board select
// picks it, on the stimulus DA and monitor ADs of its own place in the unit; the verdicts are
// not what this test is about.
#include "program/tests/AmplMenuKit.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "amplifier/service/tests/Korv4CableList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace {

using namespace AmplMenuKit;
using namespace AmplRunKit;
using namespace ProgramRunKit;

QString UnitsDir() { return Env("QG_FULLTEST_UNITS_DIR"); }
void UnitsReport(const QString& key, const QString& value) { AppendReport(UnitsDir(), key, value); }

// The user at every question of the command, until the timer goes.
QTimer* AnswerTheUnitsTest(QStringList& asked)
{
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&asked] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            const QString text = box->text();
            asked << text.left(60).replace('\r', ' ').replace('\n', ' ');
            if (text.startsWith("Test the ")) {
                PressButton(box, {"All", "Yes"});
            } else if (text.startsWith("Please Connect:")) {
                amp->setFrontCables(korv4cables::AsListed(box->informativeText().toStdString()));
                PressButton(box, {"OK"});
            } else if (text.startsWith("Connect: Dac-")) {
                PressButton(box, {"Done"});
            } else if (text.startsWith("Please, remove now all BNC-cables.")) {
                amp->setFrontCables(korv4cables::AsListed(std::string()));
                PressButton(box, {"OK", "Ok"});
            } else if (text.contains("shield")) {
                amp->setCell(SimKorvAmplifier::ModelCircuit(2));
                PressButton(box, {"Continue"});
            } else if (text.contains("0.5 GOhm")) {
                amp->setCell(SimKorvAmplifier::ModelCircuit(1));
                PressButton(box, {"Continue"});
            } else if (text.contains("10 MOhm")) {
                amp->setCell(SimKorvAmplifier::ModelCircuit(0));
                PressButton(box, {"Continue"});
            } else if (text.startsWith("Do you want to print it now?")) {
                PressButton(box, {"No"});
            } else if (!PressButton(box, {"Continue", "Ok", "OK"})) {
                box->close();
            }
            return;
        }
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            QMetaObject::invokeMethod(d, "reject");
        }
    });
    timer->start();
    return timer;
}

}  // namespace

TEST(Korv4FullTestUnitsRun, DISABLED_FullTestOfBothAmplifiers)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    const QString tables = QDir::homePath() + "/Documents/YELM/Quellograph";
    for (const char* word : {"SCALE", "CFAST"})
        ASSERT_TRUE(QFile::copy(tables + "/" + word + "-000001.KORV", tables + "/" + word + "-000001.KOR2"));
    legacy::Amplifier::UseSimulatedAmplifiers(2);
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheFirstAmplifierWithoutAFile();
        if (::testing::Test::HasFatalFailure())
            return;
        UnitsReport("amplifiers", QString::number(AmplTypes::Description().AmplifierCount));
        Quellograph* p = ProgramStart::program();
        if (!Shown("Amplifier"))
            p->menuAction("Windows_Amplifier")->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("Amplifier"); }));
        SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier();
        ASSERT_NE(amp, nullptr);
        static QStringList asked;
        std::unique_ptr<QTimer> user(AnswerTheUnitsTest(asked));
        ChooseAmplifierMenuEntry("Test and Calibrate/Full Test");
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor([] { return Korv4TestWindow::CommandRunning(); }));
        ASSERT_TRUE(WaitFor([] { return !Korv4TestWindow::CommandRunning(); }, 240000)) << "Full Test did not end";
        UnitsReport("asked", asked.join("|"));
        // Per board, the channels its measurements played and read: the runs on one DA or one AD
        // channel (the runs that scan every channel at once belong to no amplifier's row).
        std::map<int, std::set<int>> da, ad;
        for (const SimKorvAmplifier::Run& r : amp->runs()) {
            if (r.daChannels.size() == 1)
                da[r.board].insert(r.daChannels.front());
            if (r.adChannels.size() == 1)
                ad[r.board].insert(r.adChannels.front());
        }
        for (int b = 0; b < 2; ++b) {
            QStringList d, a;
            for (int c : da[b])
                d << QString::number(c);
            for (int c : ad[b])
                a << QString::number(c);
            UnitsReport(QString("da%1").arg(b), d.join(","));
            UnitsReport(QString("ad%1").arg(b), a.join(","));
        }
        UnitsReport("done", "1");
    });
}

TEST(Korv4FullTestUnitsProgram, EachAmplifiersTestsRunOnTheChannelsOfItsPlace)
{
    QTemporaryDir home, tmp;
    ASSERT_TRUE(home.isValid() && tmp.isValid());
    const QString dir = tmp.path();
    QProcessEnvironment extra;
    extra.insert("QG_FULLTEST_UNITS_DIR", dir);
    const Child run = RunChild("Korv4FullTestUnitsRun.DISABLED_FullTestOfBothAmplifiers", home.path(), extra, 300000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir);
    ASSERT_EQ(r["done"], "1") << run.output.toStdString();
    ASSERT_EQ(r["amplifiers"], "2");
    const QString asked = r["asked"];
    // Both amplifiers were tested, each to its status.
    EXPECT_EQ(asked.count("Status of "), 2) << asked.toStdString();
    EXPECT_TRUE(asked.contains("Status of KORV5_USB/2, 1. amplifier:")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("Status of KORV5_USB/2, 2. amplifier:")) << asked.toStdString();
    // The first amplifier's monitors are ADs 6 (IMon2) and 5 (VMon), the second's 4 and 3: each
    // amplifier's rows read its own and none of the other's.
    const QStringList ad0 = r["ad0"].split(','), ad1 = r["ad1"].split(',');
    for (const char* c : {"6", "5"}) {
        EXPECT_TRUE(ad0.contains(c)) << c << " in " << r["ad0"].toStdString();
        EXPECT_FALSE(ad1.contains(c)) << c << " in " << r["ad1"].toStdString();
    }
    for (const char* c : {"4", "3"}) {
        EXPECT_TRUE(ad1.contains(c)) << c << " in " << r["ad1"].toStdString();
        EXPECT_FALSE(ad0.contains(c)) << c << " in " << r["ad0"].toStdString();
    }
    // And each plays its own stimulus DA: 3 for the first, 2 for the second.
    EXPECT_TRUE(r["da0"].split(',').contains("3")) << r["da0"].toStdString();
    EXPECT_TRUE(r["da1"].split(',').contains("2")) << r["da1"].toStdString();
    EXPECT_FALSE(r["da1"].split(',').contains("3")) << r["da1"].toStdString();
}
