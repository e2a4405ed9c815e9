// The analysis editor's protocol entry: a request emitted on another thread places the
// graphs there and waits for the GUI thread to switch the stimulus control and wipe graphs of
// the analysis' graph table.
#include "analysis/OnlEdit.h"
#include "analysis/OnlGraph.h"

#include "acquisition/AnalysisStore.h"
#include "app/ActionPool.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class OnlEditFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QByteArray table = ";FUNCTIONS, v3  test\n";
        for (const char* key : {"OnlEdit_OnlineControl", "Analysis1_Wipe", "Analysis2_Wipe"})
            table += QByteArray("      ") + key + "\n";
        QBuffer buffer(&table);
        buffer.open(QIODevice::ReadOnly);
        actions.reset(new ActionPool);
        ASSERT_TRUE(actions->readFunctions(buffer));
        editor.reset(new OnlEdit(actions.get()));
        graphs.reset(new OnlGraph(actions.get(), editor.get()));
        AnalysisStore::InitModule();
        for (int g = 0; g < AnalysisStore::kGraphs; ++g) {
            AnalysisStore::Graph(g).last = AnalysisStore::Graph(g).max = 5;
            AnalysisStore::Graph(g).page = 1;
        }
        AnalysisStore::SetAnalysisIndex(7);
    }
    void TearDown() override
    {
        for (int g = 0; g < AnalysisStore::kGraphs; ++g)
            AnalysisStore::ResetGraph(g);
        graphs.reset();
        editor.reset();
    }
    // Emits the request on a thread of its own, as the protocol executor does on the core
    // thread, and lets the GUI thread work until the emitter returns.
    bool request(int usage, int wipe, bool place = false, ushort window1 = 0, ushort window2 = 0)
    {
        std::atomic<bool> done{false};
        std::thread core([&] {
            editor->processEvent("IV", usage, wipe, place, window1, window2);
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        core.join();
        return done;
    }
    static std::vector<int> Kept()
    {
        std::vector<int> kept;
        for (int g = 0; g < AnalysisStore::kGraphs; ++g)
            if (AnalysisStore::Graph(g).last >= 0)
                kept.push_back(g);
        return kept;
    }

    std::unique_ptr<ActionPool> actions;
    std::unique_ptr<OnlEdit> editor;
    std::unique_ptr<OnlGraph> graphs;
};

TEST_F(OnlEditFixture, UsageSetsTheStimulusControl)
{
    struct Case {
        int usage, mode;
    } cases[] = {{3, OnlEdit::AutomaticStimulusControl}, {2, OnlEdit::UseSelectedMethod}, {0, OnlEdit::UseSelectedMethod},
                 {4, OnlEdit::NoAnalysis},  {5, OnlEdit::NoAnalysis},  {1, OnlEdit::UseSelectedMethod}};
    for (const Case& c : cases) {
        ASSERT_TRUE(request(c.usage, 0)) << c.usage;
        EXPECT_EQ(editor->onlineControl(), c.mode) << c.usage;
        EXPECT_EQ(OnlEdit::coreAnalysisOff(), c.mode == OnlEdit::NoAnalysis) << c.usage;
    }
    EXPECT_EQ(Kept().size(), size_t(AnalysisStore::kGraphs));
}

TEST_F(OnlEditFixture, WipeClearsOneGraphOrTheGraphsOfBothLayouts)
{
    // Wipe 3 clears the second graph and nothing else.
    ASSERT_TRUE(request(0, 3));
    std::vector<int> all;
    for (int g = 0; g < AnalysisStore::kGraphs; ++g)
        if (g != 1)
            all.push_back(g);
    EXPECT_EQ(Kept(), all);
    EXPECT_EQ(AnalysisStore::Graph(1).max, -1);
    EXPECT_EQ(AnalysisStore::Graph(1).page, 0);
    EXPECT_EQ(AnalysisStore::Graph(0).page, 1);
    ASSERT_TRUE(request(0, 13));
    EXPECT_EQ(AnalysisStore::Graph(11).last, -1);
    EXPECT_EQ(AnalysisStore::AnalysisIndex(), 7);

    // Graphs 0 and 2 go to window 1 (2 is named in both masks), 3 to window 2, the rest to
    // none; wipe 1 clears both layouts and keeps the graphs that are in neither.
    ASSERT_TRUE(request(0, 1, true, 0x0005, 0x000C | 0xF000));
    EXPECT_EQ(editor->graphLayout(0), 1);
    EXPECT_EQ(editor->graphLayout(2), 1);
    EXPECT_EQ(editor->graphLayout(3), 2);
    EXPECT_EQ(editor->graphLayout(4), 0);
    EXPECT_EQ(Kept(), (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
