// Comments typed in the Control window for two series in a row, then the program killed with
// SIGKILL: the data file, read by the tests' own reader from the files the killed program left,
// holds each series with its comment, as it holds its sweeps.
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace EditorRunKit;

const char* const kComments[] = {"cell 1 baseline", "cell 1 after wash-in"};

QString CommentDir() { return Env("QG_COMMENT_DIR"); }

// The comment of `series` as the core holds it.
QByteArray CoreComment(TreeNode series)
{
    auto text = std::make_shared<QByteArray>();
    OnCore([text, series] { *text = QByteArray(Puls::series(series)->Comment); });
    return *text;
}

}  // namespace

// The child: a start without hardware, then per comment: the comment typed into the Control
// window's comment field and a demo series recorded; then it waits to be killed.
TEST(SeriesCommentRun, DISABLED_CommentedSeriesUntilKilled)
{
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareTo(CommentDir() + "/commented.dat"));
        AppendReport(CommentDir(), "file", qobject_cast<Bundle*>(ProgramStart::program()->bundle())->filePath());
        QWidget* control = Window("Control");
        auto* field = control ? control->findChild<QLineEdit*>("Control_Comment") : nullptr;
        ASSERT_NE(field, nullptr) << "no comment field in the Control window";
        int n = 0;
        for (const char* comment : kComments) {
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, QString::fromLatin1(comment));
            TreeNode series = RecordDemoSeries("Test");
            ASSERT_NE(series, nullptr);
            ASSERT_TRUE(WaitFor([series, comment] { return CoreComment(series) == comment; }))
                << "the series did not take its comment " << comment;
            AppendReport(CommentDir(), "series" + QString::number(++n), Tree::nodeLabel(series));
        }
        AppendReport(CommentDir(), "recorded", "1");
        // Killed from outside before this ends.
        WaitFor([] { return false; }, 120000);
        AppendReport(CommentDir(), "notKilled", "1");
    });
}

TEST(SeriesCommentProgram, CommentsOfEndedSeriesAreInTheFileAfterTheProgramIsKilled)
{
    ChildLife life("QG_COMMENT_DIR");
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(life.Start(p, "SeriesCommentRun.DISABLED_CommentedSeriesUntilKilled"));
    // The child tells when both series have their comments; no wall-clock window is held
    // beyond the child's own end.
    bool recorded = false;
    QElapsedTimer clock;
    clock.start();
    const int limit = WithinTestTime(180000, kWaitReserveMs);
    while (!recorded && p.state() == QProcess::Running && clock.elapsed() < limit) {
        recorded = ReadReport(life.dir.path()).count("recorded") == 1;
        if (!recorded)
            p.waitForFinished(50);
    }
    ASSERT_TRUE(recorded) << "the child did not report both commented series within " << limit << " ms\n"
                          << QString::fromLocal8Bit(p.readAll()).right(6000).toStdString();
    p.kill();  // SIGKILL
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitStatus(), QProcess::CrashExit);
    auto report = ReadReport(life.dir.path());

    const StoredBundle::StoredFile file = StoredBundle::ReadOpenBundle(report["file"]);
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty());
    const std::vector<StoredBundle::StoredSeries>& series = file.groups.back();
    ASSERT_EQ(series.size(), std::size(kComments));
    for (size_t i = 0; i < series.size(); ++i) {
        SCOPED_TRACE(kComments[i]);
        EXPECT_EQ(series[i].label, report["series" + QString::number(i + 1)].toLatin1());
        EXPECT_EQ(series[i].comment, QByteArray(kComments[i]));
        EXPECT_FALSE(series[i].sweeps.empty());
    }
}
