// The lock-in rules in the started program: with the LockIn option on, the first sequence of the
// pool plays a lock-in sine of 10 ms averaged over 2 cycles on the amplifier's channel, with a
// segment of 50 ms that is no whole number of lock periods. The user edits it so in the
// stimulus editor and switches its checking on: the check asks once whether to adjust the
// segment, and "Adjust it" makes the editor's copy 60 ms while the pool's sequence stays as it
// was (the editor checks its own copy, never the sequence acquisition uses). Nothing is
// linked by the test; the program lives in a child process.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StimSetupKit.h"

#include "StimEditor/StimEdit.h"
#include "app/Action.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

constexpr double kLockInInterval = 50e-6;

QString LockInDir() { return Env("QG_LOCKIN_DIR"); }
void LockInReport(const QString& key, const QString& value) { AppendReport(LockInDir(), key, value); }

// The first sequence of `pool` as a lock-in sequence; returns it.
TreeNode LockInPrepareSequence(StimTree* pool)
{
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (!seq)
        return nullptr;
    BackToBack(seq, 1, kLockInInterval);
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->leaks = 0;
    TreeNode stim = Tree::childNode(seq, 1);
    auto* c = static_cast<Stim::ChannelRec*>(stim);
    c->flags |= Stim::ChannelFlag::LockIn;
    c->sineKind = 2;
    c->sineLockIn = true;
    c->sineCycle = 0.01;
    c->sineAmpl = 0.01;
    c->lockInAverage = 2;
    c->leakPulsesOn = false;
    // The segments after the first stay (the editor shows them): they hold no sine.
    for (int32_t i = 2; i <= Tree::childCount(stim); ++i) {
        auto* rest = static_cast<Stim::SegmentRec*>(Tree::childNode(stim, i));
        rest->segClass = Stim::Constant;
        rest->voltage = 0;
        rest->voltSource = 1;
    }
    TreeNode first = Tree::childNode(stim, 1);
    StimSetupKit::PlainSegment(first, Stim::SineWave, 0, 0.05);
    auto* g = static_cast<Stim::SegmentRec*>(first);
    g->voltInc = 0;
    g->voltSource = 1;
    return seq;
}

} // namespace

TEST(LockInRun, DISABLED_CheckALockInSequenceInTheEditor)
{
    RunOnTheSimulatedBoard(LockInDir() + "/lockin.dat", LockInDir(), [] {
        Settings::values().lockInOn = true;   // the Configuration window's LockIn option
        TreeNode seq = StimPool::current->rootChild(1);
        ASSERT_NE(seq, nullptr) << "no sequence in the pool";
        const double poolDuration =
            static_cast<const Stim::SegmentRec*>(Tree::childNode(Tree::childNode(seq, 1), 1))->duration;

        // The user opens the stimulus editor and switches its checking on.
        StimEdit* editor = OpenStimulusEditor();
        ASSERT_NE(editor, nullptr);
        auto* checking = editor->findChild<QAbstractButton*>("StimEdit_Checking");
        ASSERT_NE(checking, nullptr);
        if (checking->isChecked())
            QTest::mouseClick(checking, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([checking] { return !checking->isChecked(); }));
        // The user's edits in the editor: they change the editor's copy of the sequence.
        StimTree* work = editor->workTreeOf();
        ASSERT_NE(work, nullptr);
        TreeNode copy = work->rootChild(1);
        ASSERT_EQ(LockInPrepareSequence(work), copy) << "the editor holds no copy of the sequence";
        static bool asked = false;
        Answer("Segment Duration is not an integer multiple of the sine cycle * average. Do you want to adjust it?",
               "Adjust it", &asked);
        QTest::mouseClick(checking, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return asked; })) << "the lock-in question was not asked";
        ASSERT_TRUE(WaitFor([copy] {
            return std::fabs(static_cast<const Stim::SegmentRec*>(Tree::childNode(Tree::childNode(copy, 1), 1))->duration - 0.06) < 1e-12;
        }, 5000));
        const auto* g = static_cast<const Stim::SegmentRec*>(Tree::childNode(Tree::childNode(copy, 1), 1));
        const auto* live = static_cast<const Stim::SegmentRec*>(Tree::childNode(Tree::childNode(seq, 1), 1));
        LockInReport("poolBefore", QString::number(poolDuration, 'g', 12));
        LockInReport("asked", asked ? "1" : "0");
        LockInReport("duration", QString::number(g->duration, 'g', 12));
        LockInReport("poolDuration", QString::number(live->duration, 'g', 12));
        LockInReport("done", "1");
    });
}

TEST(LockInProgram, TheEditorsCheckAsksOnceAndAdjustsItsCopyOfALockInSegment)
{
    ChildLife life("QG_LOCKIN_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("LockInRun.DISABLED_CheckALockInSequenceInTheEditor", 120000));
    auto get = [&life](const char* key) { return life.report[key]; };
    EXPECT_EQ(get("asked"), "1");
    EXPECT_NEAR(get("duration").toDouble(), 0.06, 1e-12);
    EXPECT_EQ(get("poolDuration"), get("poolBefore")) << "the editor adjusts its own copy";
}
