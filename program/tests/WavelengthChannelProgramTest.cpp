// A channel added in the stimulus editor on the light source's DA, with photometry on (a
// monochromator chosen in the Configuration window): it becomes a wavelength channel in "nm"
// that passes the check, and the double click on the sequence starts the sequence the editor
// shows: without the light source's wavelength steps set up it records nothing and says why in
// a box, where the version before the edit used to be recorded (the data file is read back with
// the tests' own reader). The program lives in a child process on the simulated driver.
#include "program/ProgramStart.h"
#include "program/tests/EditorOpenKit.h"
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "StimEditor/ChannelSelect.h"
#include "StimEditor/StimEdit.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "program/Quellograph.h"
#include "protocol/ProtEditor.h"
#include "tools/Notebook.h"
#include "trees/Bundle.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString WaveDir() { return Env("QG_WAVE_DIR"); }
void WaveReport(const QString& key, const QString& value) { AppendReport(WaveDir(), key, value); }

int PoolChannels()
{
    TreeNode q = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
    return q ? Tree::childCount(q) : 0;
}

// A data file that never got a series is not kept at the quit; one that is kept holds none.
void ExpectNoStoredSeries(const QString& path)
{
    if (!QFile::exists(path))
        return;
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(path);
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    for (const auto& group : file.groups)
        EXPECT_TRUE(group.empty()) << "the data file holds a series";
}

// Double clicks the first sequence of the Control window's list, which is refused with a box
// holding `boxText`, and reports the series of the last group once the program is idle again.
void DoubleClickToARefusal(const char* boxText)
{
    TakeBox(WaveDir(), boxText, "refusal", "OK", false);
    ASSERT_TRUE(WaitFor([] { return TakesClicks(SequenceList()); })) << "the sequence list takes no clicks";
    ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
    ASSERT_TRUE(WaitFor([] { return ReadReport(WaveDir()).count("refusal") == 1; })) << "no box said why";
    ASSERT_TRUE(CoreCaughtUp());
    ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }));
    TreeNode group = PulsTree::LastGroup();
    WaveReport("series", QString::number(group ? Tree::childCount(group) : -1));
}

}  // namespace

TEST(WavelengthChannelRun, DISABLED_AddOnTheLightSourcesDaAndRecord)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(WaveDir() + "/wave.dat", WaveDir());
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        ListBox* sources = nullptr;
        ASSERT_NO_FATAL_FAILURE(PhotoTestKit::OpenLightSources(sources));
        ASSERT_GT(sources->count(), 1);
        ChooseEntry(sources, 1);
        ASSERT_TRUE(WaitFor([] { return Shown("Photometry"); })) << "photometry did not come on";
        const ActionPtr filter = ProgramStart::program()->actionOf("Photometry_DacFilter");
        ASSERT_TRUE(filter);
        const int da = filter->listIndex();
        WaveReport("lightDa", QString::number(da));

        StimEdit* editor = EditorOpenKit::OpenStimulusEditorWithASequence();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(ActivateAsUser(editor));
        auto* add = editor->findChild<QToolButton*>("StimEdit_AddChannel");
        auto* del = editor->findChild<QToolButton*>("StimEdit_DelChannel");
        ASSERT_TRUE(add && del);
        // A sequence keeps one channel at least: deleting is offered only once it has two.
        WaveReport("deleteOne", del->isEnabled() ? "enabled" : "disabled");
        static bool chosen;
        chosen = false;
        new Answerer([da](QWidget* w) {
            auto* d = qobject_cast<ChannelSelect*>(w);
            if (!d)
                return false;
            d->outChanType->setCurrentIndex(1);
            d->DacChannel->setCurrentIndex(da);
            d->inChanType->setCurrentIndex(1);
            d->AdcChannel->setCurrentIndex(2);
            chosen = true;
            d->okBtn->click();
            return true;
        });
        QTest::mouseClick(add, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return chosen && !QApplication::activeModalWidget(); })) << "no channel chosen";
        TreeNode shown = editor->workTreeOf() ? editor->workTreeOf()->rootChild(1) : nullptr;
        ASSERT_TRUE(shown && Tree::childCount(shown) == 2) << "the editor shows no second channel";
        WaveReport("deleteTwo", del->isEnabled() ? "enabled" : "disabled");
        const Stim::ChannelRec* c = Stim::chanRec(Tree::childNode(shown, 2));
        WaveReport("unit", QString::fromLatin1(c->daUnit, int(qstrnlen(c->daUnit, sizeof c->daUnit))));
        // The new channel's segment takes a wavelength as the user types it.
        DragBox* level = editor->findChild<DragBox*>("segVoltage");
        ASSERT_NE(level, nullptr);
        TypeAsUser(level, "340");
        QTest::keyClick(level->window(), Qt::Key_Tab);
        TreeNode segment = Tree::firstChild(Tree::childNode(shown, 2));
        ASSERT_NE(segment, nullptr);
        WaitFor([segment] { return Stim::segRec(segment)->voltage == 340; }, 5000);
        WaveReport("level", QString::number(Stim::segRec(segment)->voltage));
        WaveReport("wavelength", c->flags & Stim::ChannelFlag::Wavelength ? "yes" : "no");
        WaveReport("valid", QString::number(Stim::seqRec(shown)->valid));
        WaveReport("checkErrors", ErrorLines());

        // Back in the Control window the editor's sequence is the pool's. The light source has
        // no wavelength steps set up, so the double click records nothing and a box says why;
        // the version before the edit is not recorded in its place.
        ASSERT_TRUE(ActivateAsUser(editor));
        ASSERT_TRUE(ActivateAsUser(Window("Control")));
        ASSERT_TRUE(WaitFor([] { return PoolChannels() == 2; })) << "the shown sequence did not reach the pool";
        ASSERT_TRUE(CoreCaughtUp());
        ASSERT_NO_FATAL_FAILURE(DoubleClickToARefusal("Photo/Imaging"));
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        WaveReport("path", bundle ? bundle->filePath() : QString());
        WaveReport("done", "1");
    });
}

// A sequence whose check fails in the editor (a segment far too long for the sample points
// allowed): neither the double click nor a protocol's Series step of it records anything, not
// the version before the edit either; a box and the notebook say why.
TEST(WavelengthChannelRun, DISABLED_AFailedSequenceIsNotRecorded)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(WaveDir() + "/failed.dat", WaveDir());
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        StimEdit* editor = EditorOpenKit::OpenStimulusEditorWithASequence();
        ASSERT_NE(editor, nullptr);
        TakeBox(WaveDir(), "Checking disabled", "checkingOff", "OK", false);
        DragBox* duration = editor->findChild<DragBox*>("segDuration");
        ASSERT_NE(duration, nullptr);
        TypeAsUser(duration, "100000");
        // The user leaves the box: the check runs then.
        QTest::keyClick(duration->window(), Qt::Key_Tab);
        ASSERT_TRUE(WaitFor([] { return ReadReport(WaveDir()).count("checkingOff") == 1; }))
            << "the check did not fail: " << ErrorLines().toStdString();
        TreeNode shown = editor->workTreeOf() ? editor->workTreeOf()->rootChild(1) : nullptr;
        ASSERT_NE(shown, nullptr);
        WaveReport("failedValid", QString::number(Stim::seqRec(shown)->valid));
        WaveReport("checkErrors", ErrorLines());

        ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
        ASSERT_TRUE(ActivateAsUser(editor));
        ASSERT_TRUE(ActivateAsUser(Window("Control")));
        ASSERT_TRUE(CoreCaughtUp());
        ASSERT_NO_FATAL_FAILURE(DoubleClickToARefusal("not found or invalid"));
        // The failed version stays out of the pool, which keeps the one before the edit.
        TreeNode pooled = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
        WaveReport("poolValid", pooled ? QString::number(Stim::seqRec(pooled)->valid) : QString());

        // A protocol's Series step of the sequence is refused as well, its line in the notebook
        // giving the check's reason, and it records nothing either.
        const QString pro = WaveDir() + "/failed.pro";
        {
            QFile f(pro);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"PTest\"\nSeries: \"Test\",\"\",\"\"\n\n");
        }
        ProtEditor* protocols = ProtocolEditor();
        ASSERT_TRUE(protocols && protocols->loadProtocolFile(pro, false)) << "the protocol file was not loaded";
        Notebook* notebook = ProgramStart::program()->notebook();
        ASSERT_NE(notebook, nullptr);
        const int before = notebook->toPlainText().size();
        ASSERT_TRUE(RunProtocolToEnd(protocols->findProtocol("PTest"))) << "the protocol did not run to its end";
        ASSERT_TRUE(CoreCaughtUp());
        ASSERT_TRUE(WindowsCaughtUp());
        WaveReport("protocolLine", notebook->toPlainText().mid(before).trimmed().replace('\n', " / "));
        TreeNode group = PulsTree::LastGroup();
        WaveReport("protocolSeries", QString::number(group ? Tree::childCount(group) : -1));
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        WaveReport("path", bundle ? bundle->filePath() : QString());
        WaveReport("done", "1");
    });
}

TEST(WavelengthChannelProgram, ASequenceThatFailedItsCheckIsNotRecordedAndABoxSaysWhy)
{
    ChildLife life("QG_WAVE_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("WavelengthChannelRun.DISABLED_AFailedSequenceIsNotRecorded", 60000));
    EXPECT_EQ(life("failedValid"), "0") << life.lines();
    EXPECT_EQ(life("refusal"), "Stimulus sequence ' \"Test\" ' not found or invalid / "
                               "Error in sequence \"Test\": Too many sample points.");
    EXPECT_EQ(life("series"), "0") << "the version before the edit was recorded";
    EXPECT_EQ(life("poolValid"), "1") << "the failed version reached the pool";
    EXPECT_TRUE(life("protocolLine").contains("Stimulus sequence ' \"Test\" ' not found or invalid"))
        << life("protocolLine").toStdString();
    EXPECT_TRUE(life("protocolLine").contains("Error in sequence \"Test\": Too many sample points."))
        << life("protocolLine").toStdString();
    EXPECT_EQ(life("protocolSeries"), "0") << "the protocol's Series step recorded the version before the edit";
    ExpectNoStoredSeries(life("path"));
}

TEST(WavelengthChannelProgram, AChannelOnTheLightSourcesDaIsAWavelengthChannelAndOnlyTheShownSequenceStarts)
{
    ChildLife life("QG_WAVE_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("WavelengthChannelRun.DISABLED_AddOnTheLightSourcesDaAndRecord", 90000));
    EXPECT_EQ(life("wavelength"), "yes") << life.lines();
    EXPECT_EQ(life("deleteOne"), "disabled");
    EXPECT_EQ(life("deleteTwo"), "enabled");
    EXPECT_EQ(life("unit"), "nm");
    EXPECT_EQ(life("level"), "340") << "the wavelength was taken as a voltage";
    EXPECT_EQ(life("valid"), "1") << life("checkErrors").toStdString();
    EXPECT_FALSE(life("checkErrors").contains("Stim scale cannot be used with photometry."));

    EXPECT_EQ(life("refusal"), "Expand Photo/Imaging channel: number of segments is zero.");
    EXPECT_EQ(life("series"), "0") << "a series was recorded";
    ExpectNoStoredSeries(life("path"));
}
