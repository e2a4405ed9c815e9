// The README's first steps as a newcomer takes them on a fresh home folder: the first start asks
// for the hardware ("Simulate Amplifier", Continue), "New" in the data file's question makes
// the file at once under its automatic name in ~/Documents/YELM/Data/ without a file dialog,
// "Test" in the Stimulus Pool asks "Acquire demo data?" and Yes records a series; the second
// start does not ask for the hardware again but tries the stored amplifier, whose failure
// offers "Run Without Hardware". What the README says each step shows is what is checked.
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace EditorRunKit;

QString StepsDir() { return Env("QG_STEPS_DIR"); }
void StepsReport(const QString& key, const QString& value) { AppendReport(StepsDir(), key, value); }

// "New" in the data file's question, clicked as a user clicks it; a file dialog that comes
// after it is reported (and answered, so the start goes on).
void NewDataFile(const QString& when)
{
    AnswerDataFileQuestion(&GetFile::GetFile_Create);
    new Answerer([when](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d)
            return false;
        StepsReport(when + "-file-dialog", "yes");
        return ChooseInFileDialog(d, StepsDir() + "/" + when + ".dat");
    });
}

void ReportDataFile(const QString& when)
{
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
    const QFileInfo file(bundle->path());
    StepsReport(when + "-file-folder", file.absolutePath());
    StepsReport(when + "-file-name", file.fileName());
}

}  // namespace

TEST(FirstStepsRun, DISABLED_FirstStart)
{
    RunProgram([] {
        NewDataFile("first");
        ASSERT_TRUE(WaitFor([] { return Shown("Startup") || Shown("Control"); }));
        StepsReport("first-asks-hardware", Shown("Startup") ? "yes" : "no");
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        if (!startup->virtualBox->isChecked())
            QTest::mouseClick(startup->virtualBox, Qt::LeftButton, Qt::NoModifier,
                              QPoint(8, startup->virtualBox->height() / 2));
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
        ASSERT_NO_FATAL_FAILURE(ReportDataFile("first"));
        const TreeNode series = RecordDemoSeries(QStringLiteral("Test"));
        StepsReport("first-series", series ? "yes" : "no");
        StepsReport("done", "1");
    });
}

TEST(FirstStepsRun, DISABLED_SecondStart)
{
    // The stored choice is tried before the program's loop runs; the box of its failure is
    // reported and answered as it offers.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || !box->text().contains("initialization failed"))
                continue;
            QStringList labels;
            QAbstractButton* without = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                labels << b->text().trimmed();
                if (b->text().trimmed() == QLatin1String("Run Without Hardware"))
                    without = b;
            }
            labels.sort();
            StepsReport("second-box", box->text());
            StepsReport("second-boxButtons", labels.join('|'));
            timer->stop();
            if (without)
                without->click();
            return;
        }
    });
    timer->start();
    RunProgram([] {
        NewDataFile("second");
        ASSERT_TRUE(WaitFor([] { return Shown("Startup") || Shown("Control"); }));
        StepsReport("second-asks-hardware", Shown("Startup") ? "yes" : "no");
        if (Shown("Startup"))
            qobject_cast<Startup*>(Window("Startup"))->continueButton->click();
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
        ASSERT_NO_FATAL_FAILURE(ReportDataFile("second"));
        StepsReport("second-errors", ErrorLines());
        StepsReport("done", "1");
    });
}

TEST(FirstSteps, TheReadmesStepsAreWhatANewUserSees)
{
    ChildLife life("QG_STEPS_DIR");
    ASSERT_TRUE(life.valid());
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("FirstStepsRun.DISABLED_FirstStart", 120000));
    const QString data = QDir(life.home.path()).filePath("Documents/YELM/Data");
    EXPECT_EQ(life("first-asks-hardware"), "yes") << life.lines();
    EXPECT_EQ(life("first-file-dialog"), "") << life.lines();
    EXPECT_EQ(life("first-file-folder"), data) << life.lines();
    // A name, the date and a counter, as the README's example shows.
    const QRegularExpression autoName(QStringLiteral("^.+_\\d{4}-\\d{2}-\\d{2}_00(1|2)\\.dat$"));
    EXPECT_TRUE(autoName.match(life("first-file-name")).hasMatch()) << life.lines();
    EXPECT_EQ(life("first-series"), "yes") << life.lines();
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("FirstStepsRun.DISABLED_SecondStart", 120000));
    EXPECT_EQ(life("second-asks-hardware"), "no") << life.lines();
    EXPECT_TRUE(life("second-box").contains("KORV5_USB")) << life.lines();
    EXPECT_TRUE(life("second-boxButtons").split('|').contains("Run Without Hardware")) << life.lines();
    // The box's text is also in the error pane, which keeps it after the box has gone.
    EXPECT_TRUE(life("second-errors").contains("KORV5_USB initialization failed: ")) << life.lines();
    EXPECT_EQ(life("second-file-dialog"), "") << life.lines();
    EXPECT_EQ(life("second-file-folder"), data) << life.lines();
    // The second file takes the next counter.
    EXPECT_TRUE(life("first-file-name").endsWith("_001.dat")) << life.lines();
    EXPECT_TRUE(life("second-file-name").endsWith("_002.dat")) << life.lines();
    EXPECT_TRUE(autoName.match(life("second-file-name")).hasMatch()) << life.lines();
}
