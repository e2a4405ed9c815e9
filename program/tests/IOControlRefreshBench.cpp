// Times one monitor refresh of a full I/O control window (8 DA, 16 AD, 32 values, 22
// parameters shown): the core marks what changed, the window takes the marked items and
// draws. Once with every item changed, once with none, the unchanged refresh being the
// baseline of the same run. The figures (min/median/max of 3 runs of 50 refreshes) go to the
// system temp folder; the test fails when a changed refresh takes a tenth of the 0.3 s monitor
// cycle, or when an unchanged one takes the window any item. Run by hand:
//   qg_program_tests --gtest_also_run_disabled_tests --gtest_filter=IOControlBench.*
#include "acquisition/AmplLink.h"
#include "acquisition/IOPorts.h"
#include "app/CoreDialog.h"
#include "app/CoreProgram.h"
#include "app/LegacyGlue.h"
#include "app/ToggleButton.h"
#include "base/ModDialog.h"
#include "devices/IOControl.h"
#include "settings/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kRefreshes = 50;
constexpr double kCycle = 0.3;

QString gBenchSettings;
QString BenchSettings() { return gBenchSettings; }

// Every value the window shows moves a little, as in a refresh while the cell changes.
void ChangeEverything(int step)
{
    Settings::Values& v = Settings::values();
    AmplLink::Vars& a = AmplLink::vars();
    const double d = 1e-3 * (step % 2 == 0 ? 1 : -1);
    for (double& ad : a.adMonitor)
        ad += d;
    for (double& da : a.daValue)
        da += d;
    for (int n = 0; n < 32; ++n)
        v.value[n] += d;
    for (Settings::UserParamRec& p : v.userParams)
        p.Value += d;
    for (Settings::UserParamRec* p : {&v.bandwidth, &v.lockInExtPhase, &v.temperature, &v.cSlow, &v.rSeries, &v.rsValue,
                            &v.gLeak, &v.cellPotential, &v.pipettePressure, &v.pipetteResistance,
                            &v.sealResistance, &v.rmsNoise})
        p->Value += d;
}

// The items a refresh marks for the window: the marks are cleared before it, since an item no
// widget shows keeps its mark.
void ClearMarks()
{
    ModDialog::DialogRecType& d = IOPorts::Dialog();
    for (int i = 1; i <= d.ItemCount; ++i)
        if (d.Items[i])
            d.Items[i]->ItemChanged = false;
}

int ChangedItems()
{
    int n = 0;
    const ModDialog::DialogRecType& d = IOPorts::Dialog();
    for (int i = 1; i <= d.ItemCount; ++i)
        if (d.Items[i] && d.Items[i]->ItemChanged)
            ++n;
    return n;
}

// One refresh: the core's pass over the dialog and the global values, then the window's.
void Refresh(LegacyGlue* glue)
{
    IOPorts::Refresh();
    for (int n = 0; n < 32; ++n)
        IOPorts::ShowValue(n);
    glue->synchronize();
    QApplication::processEvents();
}

std::vector<double> Runs(LegacyGlue* glue, bool change, int& marked)
{
    std::vector<double> seconds;
    marked = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        for (int k = 0; k < kRefreshes; ++k) {
            if (change)
                ChangeEverything(k);
            ClearMarks();
            IOPorts::Refresh();
            for (int n = 0; change && n < 32; ++n)
                IOPorts::ShowValue(n);
            marked = std::max(marked, ChangedItems());
            glue->synchronize();
            QApplication::processEvents();
        }
        seconds.push_back(clock.nsecsElapsed() * 1e-9 / kRefreshes);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds;
}

}  // namespace

TEST(IOControlBench, DISABLED_MonitorRefreshOfAFullWindow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    gBenchSettings = folder.filePath("Settings.ini");
    CoreDialog::setSettingsFileOf(&BenchSettings);
    const Settings::Values saved = Settings::values();
    Settings::Values& v = Settings::values();
    v.shownValues = 32;
    v.showDigIn = true;
    v.showDigOut = true;
    AmplLink::ResetVars();
    AmplLink::vars().outputsEnabled = true;
    IOPorts::InitModule();
    IOPorts::ResetModule();
    ASSERT_TRUE(IOPorts::Open());
    IOPorts::Dialog().Shown = true;

    auto program = std::make_unique<CoreProgram>(QStringLiteral("QUELLOGRAPH"));
    program->loadFunctions("Quellograph.glp");
    auto io = std::make_unique<IOControl>(program.get());
    program->registerDialog(io.get());
    program->primePool(true);
    emit program->sigGuiReady();
    // Every row and group of the window shown.
    for (const IOControl::ShowToggle& t : io->showToggles())
        t.button->setChecked(true);
    io->updateControlGroups();
    io->show();
    LegacyGlue* glue = program->legacyGlue();
    ASSERT_NE(glue, nullptr);
    int windowUpdates = 0;
    QObject::connect(glue, &LegacyGlue::sigUpdateDlg, [&windowUpdates](const QByteArray& name) {
        if (name == "IOControl")
            ++windowUpdates;
    });
    // The first pass binds the window and draws everything once.
    ChangeEverything(1);
    Refresh(glue);
    Refresh(glue);

    int changedMarks = 0, unchangedMarks = 0;
    windowUpdates = 0;
    const std::vector<double> changed = Runs(glue, true, changedMarks);
    const int changedUpdates = windowUpdates;
    // The window's DA fields round the last values to the DA steps, which the next refresh
    // shows once more: that refresh still belongs to the change.
    Refresh(glue);
    windowUpdates = 0;
    const std::vector<double> unchanged = Runs(glue, false, unchangedMarks);
    const int unchangedUpdates = windowUpdates;

    const QString out = QDir(QDir::tempPath()).filePath("IOControlRefreshBench.txt");
    QFile f(out);
    QString text;
    QTextStream s(&text);
    auto line = [&s](const char* name, const std::vector<double>& t) {
        s << name << ": min " << t[0] * 1e3 << " ms, median " << t[1] * 1e3 << " ms, max " << t[2] * 1e3
          << " ms per refresh, " << t[1] / kCycle * 100 << " % of the 0.3 s cycle\n";
    };
    line("every item changed", changed);
    line("no item changed", unchanged);
    s << "items marked per refresh: " << changedMarks << " changed, " << unchangedMarks << " unchanged\n";
    s << "window updates: " << changedUpdates << " changed, " << unchangedUpdates << " unchanged\n";
    s << "changed / unchanged median: " << changed[1] / std::max(unchanged[1], 1e-9) << "\n";
    if (f.open(QIODevice::WriteOnly | QIODevice::Text))
        f.write(text.toUtf8());
    std::printf("%s(written to %s)\n", text.toUtf8().constData(), out.toUtf8().constData());

    EXPECT_GE(changedMarks, 8 + 16 + 32 + 22) << "a changed refresh marks every DA, AD, value and parameter";
    EXPECT_EQ(changedUpdates, 3 * kRefreshes);
    EXPECT_EQ(unchangedMarks, 0);
    EXPECT_EQ(unchangedUpdates, 0) << "an unchanged refresh sends the window nothing";
    EXPECT_LT(changed[1], kCycle / 10);

    io.reset();
    program.reset();
    IOPorts::Close();
    IOPorts::ResetModule();
    AmplLink::ResetVars();
    CoreDialog::setSettingsFileOf(nullptr);
    Settings::values() = saved;
}
