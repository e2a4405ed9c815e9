// A computed trace in a sequence whose stimulus channel is flagged "Use for Chirp" or "Use for
// LockIn", recorded in the running program on the simulated board: it is neither module's own
// trace, so its build instruction makes it, and the file read back by the tests' own reader
// holds the formula of the recorded input trace, never zeros. The program lives in a child.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"
#include "program/Quellograph.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "app/PState.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

using namespace ProgramRunKit;

void Report(const QString& key, const QString& value) { AppendReport(Env("QG_COMPUTED_DIR"), key, value); }

constexpr int kInput = 2;   // a board input the simulated amplifier leaves free

// A channel of the "Test" sequence following the first channel's segments.
TreeNode NewChannel(TreeNode seq)
{
    StimPool* pool = StimPool::current.data();
    TreeNode source = Tree::childNode(seq, 1);
    TreeNode ch = pool->newChannel(seq);
    while (Tree::childCount(ch) < Tree::childCount(source))
        pool->newSegment(ch);
    for (int i = 1; i <= Tree::childCount(source); ++i) {
        auto* g = Stim::segRec(Tree::childNode(ch, i));
        *g = *Stim::segRec(Tree::childNode(source, i));
        g->segClass = Stim::Constant;
    }
    Stim::ChannelRec* r = Stim::chanRec(ch);
    r->daMode = Stim::NoStimulus;
    r->linkedChannel = 1;
    r->write = true;
    r->compressFactor = 1;
    r->leakPulsesOn = false;
    return ch;
}

// The "Test" sequence's first channel used for `flag` and recording an input the board feeds
// a pattern to (trace 1); trace 2 a computed channel of link kind 0 that doubles it.
void AddDoubledTrace(TreeNode seq, uint16_t flag)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = 1;
    q->gapFree = false;
    Stim::ChannelRec* first = Stim::chanRec(Tree::childNode(seq, 1));
    first->flags |= flag;
    first->adChannel = int16_t(kInput);
    Stim::ChannelRec* v = Stim::chanRec(NewChannel(seq));
    v->adMode = Stim::VirtualTrace;
    v->adChannel = 0;
    std::snprintf(v->buildInstruction, sizeof v->buildInstruction, "%s", "T1*2");
}

} // namespace

TEST(ComputedTraceProgramRun, DISABLED_RecordWithAFlaggedStimulus)
{
    BoardSeam::SelectSimulated(true);
    std::vector<int16_t> pattern(997);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = int16_t(int(i) * 7 - 3000);
    BoardSeam::Simulated().setAdPattern(kInput, pattern);
    RunProgram([] {
        [&] {
            StartOnTheSimulatedDriver(Env("QG_COMPUTED_DIR") + "/computed.dat", Env("QG_COMPUTED_DIR"));
            StopTestPulse();
            TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
            ASSERT_NE(seq, nullptr);
            AddDoubledTrace(seq, uint16_t(Env("QG_COMPUTED_FLAG").toInt()));
            ASSERT_TRUE(CoreCaughtUp());
            const RunWatch run;
            ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
            Report("started", run.started() ? "1" : "0");
            Report("ended", run.ended(60000) ? "1" : "0");
            Report("errors", ErrorLines());
        }();
    });
}

TEST(ComputedTraceProgram, ComputedTraceOfAChirpOrLockInStimulusHoldsItsFormula)
{
    struct Case {
        const char* name;
        uint16_t flag;
    };
    const Case cases[] = {{"Use for Chirp", Stim::ChannelFlag::Chirp}, {"Use for LockIn", Stim::ChannelFlag::LockIn}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir home, dir;
        ASSERT_TRUE(home.isValid() && dir.isValid());
        QProcessEnvironment extra;
        extra.insert("QG_COMPUTED_DIR", dir.path());
        extra.insert("QG_COMPUTED_FLAG", QString::number(k.flag));
        const Child c = RunChild("ComputedTraceProgramRun.DISABLED_RecordWithAFlaggedStimulus", home.path(), extra,
                                 120000);
        ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
        std::map<QString, QString> r = ReadReport(dir.path());
        ASSERT_EQ(r["started"], "1") << r["errors"].toStdString();
        ASSERT_EQ(r["ended"], "1");
        // Packed at the quit; a file left open keeps its trees beside it.
        StoredBundle::StoredFile file = StoredBundle::ReadBundle(r["file"]);
        if (!file.why.isEmpty())
            file = StoredBundle::ReadOpenBundle(r["file"]);
        ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
        ASSERT_FALSE(file.groups.empty());
        ASSERT_FALSE(file.groups.back().empty());
        const StoredBundle::StoredSeries& series = file.groups.back().back();
        ASSERT_FALSE(series.sweeps.empty());
        const std::vector<StoredBundle::StoredTrace>& traces = series.sweeps.back().traces;
        ASSERT_EQ(traces.size(), 2u);
        const std::vector<double>& measured = traces[0].values;
        const std::vector<double>& computed = traces[1].values;
        ASSERT_FALSE(measured.empty());
        ASSERT_EQ(computed.size(), measured.size());
        double largest = 0;
        for (double v : measured)
            largest = std::max(largest, std::fabs(v));
        ASSERT_GT(largest, 0) << "trace 1 holds nothing to compute from";
        int wrong = 0, first = -1;
        for (size_t i = 0; i < computed.size(); ++i)
            if (std::fabs(computed[i] - 2 * measured[i]) > traces[1].factor + 1e-12 * largest) {
                ++wrong;
                first = first < 0 ? int(i) : first;
            }
        EXPECT_EQ(wrong, 0) << "first wrong point " << first << ": " << computed[size_t(std::max(first, 0))]
                            << " for " << measured[size_t(std::max(first, 0))];
    }
}
