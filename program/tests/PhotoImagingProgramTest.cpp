// The imaging program in the started program: with an imaging light source stored in the
// settings and "ImagingName.On" naming a program of the program's own folder, the start-up
// starts it without a shell, with this program's name as its one argument. The stand-in here is
// a small Python program that speaks the link over its standard input and output: it reports
// its version, sends deliveries that the link must answer (a reset, a line whose count is not
// what it holds, a series that does not exist), and ends; the program then asks how to go on,
// and "Stop Imaging" switches imaging off. An imaging program older than 1x9 is refused, and a
// series with a camera channel is announced to the imaging program before it runs. Nothing is
// linked by the test; the program lives in child processes.
#include "program/tests/PhotoTestKit.h"
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"

#include "analysis/PhotoImaging.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace {

using namespace PhotoTestKit;

using namespace ProgramRunKit;

QString PhotoDir() { return Env("QG_PHOTO_DIR"); }
void PhotoReport(const QString& key, const QString& value) { AppendReport(PhotoDir(), key, value); }

const char kStandIn[] = R"(
import os, sys
log = open(os.environ["QG_STANDIN_LOG"], "a")
def note(text):
    log.write(text + "\n")
    log.flush()
def send(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()
note("argv " + "|".join(sys.argv[1:]))
send("CheckVersion " + os.environ.get("QG_STANDIN_VERSION", "1, 9"))
send("ImagingSetSeriesROI 0, 0, 0, 0, 0, 0")
send("ImagingSetSeriesROI 1, 1, 0, 2, 0, 3, 1.5, 2.5")
send("ImagingSetSeriesROI 7, 1, 0, 2, 0, 2, 1.5, 2.5")
answers = 0
for line in sys.stdin:
    line = line.rstrip("\n")
    note("got " + line)
    if line.startswith("ImagingStartSeq "):
        break
    if line.startswith("ImagingSetSeriesROI "):
        answers += 1
        if answers == 3 and not os.environ.get("QG_STANDIN_STAY"):
            break
note("end")
)";

} // namespace

// First life: the user chooses an imaging light source (the Configuration window's choice) and
// keeps it with "Save and Exit".
TEST(PhotoImagingRun, DISABLED_ChooseImaging)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(PhotoDir() + "/first.dat", PhotoDir());
        if (::testing::Test::HasFatalFailure())
            return;
        // Without imaging the Windows menu's entry is off; with it, the entry opens the window.
        const QPointer<QAction> entry = ProgramStart::program()->menuAction("Windows_Imaging");
        ASSERT_FALSE(entry.isNull()) << "no Imaging entry in the Windows menu";
        QMenu* menu = ProgramStart::program()->menuOf("Windows");
        ASSERT_NE(menu, nullptr);
        Settings::values().imagingKind = 0;
        emit menu->aboutToShow();
        PhotoReport("entryWithout", QString::number(entry->isEnabled()));
        Settings::values().imagingKind = 1;
        emit menu->aboutToShow();
        PhotoReport("entryWith", QString::number(entry->isEnabled()));
        PhotoReport("entryText", entry->text());
        menu->adjustSize();
        menu->grab().save(PhotoDir() + "/windows-menu.png");
        entry->trigger();
        PhotoReport("imagingShown", QString::number(WaitFor([] { return Shown("Imaging"); })));
        PhotoReport("chosen", "1");
    });
}

// Next life: the stored imaging kind starts the stand-in at start-up.
TEST(PhotoImagingRun, DISABLED_TalkToTheImagingProgram)
{
    static bool asked = false;
    Answer("Imaging program terminated. Do you want:", "Stop Imaging", &asked);
    RunAgain(PhotoDir() + "/second.dat", [] {
        PhotoReport("name", QString::fromLatin1(PState::instance()->name()));
        ASSERT_TRUE(WaitFor([] { return asked; }, 30000)) << "the end of the imaging program was not asked about";
        ASSERT_TRUE(WaitFor([] { return Settings::values().imagingKind == 0; }));
        PhotoReport("kindAfter", QString::number(Settings::values().imagingKind));
        PhotoReport("device", QString::number(PhotoImaging::Params().Device));
        PhotoReport("done", "1");
    });
}

// Next life with an imaging program too old for the link: its version is refused in a box, and
// imaging is off from then on.
TEST(PhotoImagingRun, DISABLED_RefuseAnOldImagingProgram)
{
    static bool refused = false;
    Answer("Nimbovane Version: 1x8 is too old. Required is at least 1x9.", "OK", &refused);
    RunAgain(PhotoDir() + "/second.dat", [] {
        ASSERT_TRUE(WaitFor([] { return refused; }, 30000)) << "the old version was not refused";
        ASSERT_TRUE(WaitFor([] { return Settings::values().imagingKind == 0; }));
        PhotoReport("kindAfter", QString::number(Settings::values().imagingKind));
        PhotoReport("done", "1");
    });
}

// Next life: a series whose sequence has a camera channel is announced to the imaging program
// before it runs (imaging kind 5: no light source drives the wavelengths).
TEST(PhotoImagingRun, DISABLED_RecordAnImagingSeries)
{
    static bool asked = false;
    Answer("Imaging program terminated. Do you want:", "Stop Imaging", &asked);
    RunAgain(PhotoDir() + "/second.dat", [] {
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        LeaveTheLightToTheImagingProgram();
        const QString name = PrepareCameraSequence(2, 1, 0);
        ProtEditor* editor = LoadImagingProtocol(PhotoDir() + "/imaging.pro", name);
        ASSERT_NE(editor, nullptr);
        bool ran = false;
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Imaging"), 60000, &ran));
        PhotoReport("errors", ErrorLines());
        ASSERT_TRUE(ran);
        PhotoReport("sequence", name);
        PhotoReport("file", bundle->filePath());
        ASSERT_TRUE(WaitFor([] { return asked; }, 30000)) << "the imaging program did not end after the announcement";
        DoneWithoutThePool(PhotoDir());
    });
}

namespace {

// A fresh home folder naming the stand-in, a fresh report folder, and the first life (the
// imaging choice) run there with the stand-in's log and `key` = `value` among the variables.
struct ImagingChosen {
    void run(const char* key, const char* value)
    {
        ASSERT_NO_FATAL_FAILURE(PutStandIn(standIn, home, dir));
        log = dir.path() + "/standin.log";
        extra.insert("QG_PHOTO_DIR", dir.path());
        extra.insert("QG_STANDIN_LOG", log);
        extra.insert(key, value);
        first = RunChild("PhotoImagingRun.DISABLED_ChooseImaging", home.path(), extra, 100000);
        ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    }
    // The next life, the disabled test `name`, in the same home folder.
    Child next(const char* name, int ms) const { return RunChild(name, home.path(), extra, ms); }
    QTemporaryDir home, dir;
    ImagingStandIn standIn{"imaging", kStandIn};
    QString log;
    QProcessEnvironment extra;
    Child first;
};

}  // namespace

TEST(PhotoImagingProgram, AnImagingProgramOlderThan1x9IsRefusedAndImagingSwitchedOff)
{
    ImagingChosen chosen;
    ASSERT_NO_FATAL_FAILURE(chosen.run("QG_STANDIN_VERSION", "1, 8"));
    const Child second = chosen.next("PhotoImagingRun.DISABLED_RefuseAnOldImagingProgram", 100000);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    const ReportFile get(chosen.dir.path());
    ASSERT_EQ(get("done"), "1") << second.output.toStdString();
    EXPECT_EQ(get("kindAfter"), "0");
}

TEST(PhotoImagingProgram, TheStartUpStartsTheNamedProgramAndAnswersItsDeliveries)
{
    // The program looks for the imaging program in its own folder only.
    ImagingChosen chosen;
    ASSERT_NO_FATAL_FAILURE(chosen.run("QG_STANDIN_VERSION", "2, 0"));
    const QString& log = chosen.log;
    const QTemporaryDir& dir = chosen.dir;
    EXPECT_FALSE(QFile::exists(log)) << "an imaging program was started without an imaging light source";
    {
        const ReportFile get(dir.path());
        EXPECT_EQ(get("entryWithout"), "0");
        EXPECT_EQ(get("entryWith"), "1");
        EXPECT_EQ(get("entryText"), "Photometry/Imaging");
        EXPECT_EQ(get("imagingShown"), "1") << "the Windows menu's entry did not open the Imaging window";
    }
    const Child second = chosen.next("PhotoImagingRun.DISABLED_TalkToTheImagingProgram", 100000);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    const ReportFile get(dir.path());
    ASSERT_EQ(get("done"), "1") << second.output.toStdString();
    EXPECT_EQ(get("kindAfter"), "0");
    EXPECT_EQ(get("device"), "5") << "Stop Imaging leaves no light source";

    QStringList lines;
    ASSERT_TRUE(ReadLines(log, lines)) << "the stand-in never ran";
    // One argument, the program's name, as a list: no shell splits or expands it.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.value(0), "argv " + get("name"));
    const QStringList expected = {
        "got RequiredVersion 1, 9",
        "got ImagingSetSeriesROI 1, \"\"",
        "got ImagingSetSeriesROI 0, \"bad arguments\"",
        "got ImagingSetSeriesROI 0, \"group not found\"",
        "end",
    };
    EXPECT_EQ(lines.mid(1), expected);
}

TEST(PhotoImagingProgram, ASeriesWithACameraChannelIsAnnouncedToTheImagingProgram)
{
    ImagingChosen chosen;
    ASSERT_NO_FATAL_FAILURE(chosen.run("QG_STANDIN_STAY", "1"));
    const Child second = chosen.next("PhotoImagingRun.DISABLED_RecordAnImagingSeries", 150000);
    const ReportFile get(chosen.dir.path());
    QString reported;
    for (const auto& [key, value] : get.values)
        reported += key + " " + value + "\n";
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString() << reported.toStdString();
    ASSERT_EQ(get("done"), "1") << second.output.toStdString();
    QStringList lines;
    ASSERT_TRUE(ReadLines(chosen.log, lines));
    // 2 sweeps x 1 cycle x 3 wavelengths; the first series of group 1 of the new file.
    const QString announced = "got ImagingStartSeq \"" + get("sequence") + "\", 6, 1, 1, 0,           0.0000, 0, \"" +
                              get("file") + "\"";
    EXPECT_TRUE(lines.contains(announced)) << announced.toStdString() << "\n" << lines.join('\n').toStdString()
                                           << "\n" << get("errors").toStdString();
}
