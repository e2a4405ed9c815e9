// The amplifier's holding reaches the stimulus on its stimulus DA in the started program: on the
// simulated board with the simulated KORV 5 USB, a protocol sets the holding to -50 mV and
// records a sweep whose first and last segments stand at the holding. The DA samples the board
// put out are read back from the simulated board: the segments at the holding, the step, and
// the level the DA keeps after the sweep all carry the amplifier's holding and its stimulus
// scale. Nothing is linked by the test; the program lives in a child process.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "acquisition/StimLinks.h"
#include "app/PState.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

constexpr double kHolding = -0.05;
constexpr double kStimulusHoldingStep = 0.02;
constexpr double kStimulusHoldingInterval = 1e-4;
constexpr int kSegmentPoints = 100;  // 10 ms at 10 kHz

QString StimulusHoldingDir() { return Env("QG_HOLDING_DIR"); }
void StimulusHoldingReport(const QString& key, const QString& value) { AppendReport(StimulusHoldingDir(), key, value); }

// The pool's first sequence: one sweep on the amplifier's channel, 10 ms at the holding, 10 ms
// at +20 mV, 10 ms at the holding. Returns its name.
QByteArray StimulusHoldingPrepareSequence()
{
    StimPool* pool = StimPool::current.data();
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (!seq)
        return {};
    BackToBack(seq, 1, kStimulusHoldingInterval);
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->leaks = 0;
    TreeNode channel = Tree::childNode(seq, 1);
    const double length = kSegmentPoints * kStimulusHoldingInterval;
    ConstantSegments(channel, {{0, length}, {kStimulusHoldingStep, length}, {0, length}});
    for (int i : {1, 3})
        static_cast<Stim::SegmentRec*>(Tree::childNode(channel, i))->voltSource = 1;  // the holding
    return QByteArray(q->name, int(qstrnlen(q->name, sizeof q->name)));
}

}  // namespace

TEST(StimulusHoldingRun, DISABLED_RecordAtTheAmplifiersHolding)
{
    RunOnTheSimulatedBoard(StimulusHoldingDir() + "/holding.dat", StimulusHoldingDir(), [] {
        // The test pulse would keep the board busy between the runs.
        ASSERT_TRUE(WaitFor([] { return !PState::instance()->testPulseOn() && !PState::Acquiring(); }, 30000))
            << "the test pulse did not stop";
        const QByteArray sequence = StimulusHoldingPrepareSequence();
        ASSERT_FALSE(sequence.isEmpty()) << "no sequence in the pool";
        const QString pro = StimulusHoldingDir() + "/holding.pro";
        {
            QFile f(pro);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"Hold\"\n"
                    "Amplifier: WholeCell, Vh= -50.0 mV\n"
                    "REPEAT: sweeps 0s\n"
                    "Sweep: \"" + sequence + "\",\"\",\"\"\n"
                    "END_REPEAT\n\n");
        }
        ProtEditor* editor = ProtocolEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->loadProtocolFile(pro, false));
        SimBoardDriver& board = BoardSeam::Simulated();
        const int da = Settings::values().holdOut;
        // The samples of the sweep as the board puts them out (single DA values are short runs
        // of their own, so the last run is not the sweep). Only runs while the protocol executes
        // count: once it has ended the test pulse may take the board again.
        static std::vector<int16_t> sweep;
        board.setPollHook([&board, da] {
            if (!PState::Executing())
                return;
            const std::vector<int16_t> out = board.daOutput(da);
            if (out.size() >= 3 * kSegmentPoints)
                sweep = out;
        });
        TreeNode group = PulsTree::LastGroup();
        const int seriesBefore = group ? Tree::childCount(group) : 0;
        editor->runProtocol(editor->findProtocol("Hold"));
        ASSERT_TRUE(WaitFor([&] {
            TreeNode g = PulsTree::LastGroup();
            return g && Tree::childCount(g) > seriesBefore && !PState::Executing() && !PState::Acquiring();
        }, 30000)) << "the sweep was not recorded";
        board.setPollHook(nullptr);

        // The amplifier's stimulus DA and how its volts become DA codes, as the amplifier layer
        // keeps them for its own holding output.
        const SetupDialog::IoChannel& io = SetupDialog::IoChannelTable()[da];
        auto code = [&](double volts) { return std::lround(volts * io.factor * board.daUnitsPerVolt() + io.offset); };
        StimulusHoldingReport("stimDa", QString::number(da));
        StimulusHoldingReport("holdingCode", QString::number(code(kHolding)));
        StimulusHoldingReport("stepCode", QString::number(code(kStimulusHoldingStep)));
        StimulusHoldingReport("amplifierHolding", QString::number(io.value, 'g', 10));
        const std::vector<int16_t>& out = sweep;
        StimulusHoldingReport("points", QString::number(out.size()));
        if (out.size() >= 3 * kSegmentPoints) {
            StimulusHoldingReport("firstCode", QString::number(out[kSegmentPoints / 2]));
            StimulusHoldingReport("stepSample", QString::number(out[kSegmentPoints + kSegmentPoints / 2]));
            StimulusHoldingReport("lastCode", QString::number(out[2 * kSegmentPoints + kSegmentPoints / 2]));
        }
        StimulusHoldingReport("levelAfter", QString::number(board.daLevel(da)));
        StimulusHoldingReport("done", "1");
    });
}

TEST(StimulusHolding, TheStimulusOnTheAmplifiersDaRestsAtItsHoldingAndKeepsItAfterTheSweep)
{
    ChildLife life("QG_HOLDING_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("StimulusHoldingRun.DISABLED_RecordAtTheAmplifiersHolding", 100000));
    auto get = [&life](const char* key) { return life.report[key]; };
    EXPECT_NEAR(get("amplifierHolding").toDouble(), kHolding, 1e-9);
    const long holding = get("holdingCode").toLong();
    const long step = get("stepCode").toLong();
    // The amplifier's stimulus scale reaches the codes: -50 mV is not the 160 codes of the
    // plain board scale.
    EXPECT_NE(holding, std::lround(kHolding * 3200));
    ASSERT_GE(get("points").toInt(), 3 * kSegmentPoints);
    EXPECT_NEAR(get("firstCode").toLong(), holding, 1);
    EXPECT_NEAR(get("stepSample").toLong(), step, 1);
    EXPECT_NEAR(get("lastCode").toLong(), holding, 1);
    // The DA rests at the holding after the sweep: the amplifier's cell is not left at 0 V.
    EXPECT_NEAR(get("levelAfter").toLong(), holding, 1);
}
