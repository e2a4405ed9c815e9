// The program's protocol steps of display and analysis reach the modules the program wires
// them to: a trace-buffer step computes its buffer from a recorded trace of the program's own
// recording tree (and the buffer module reports bad input in its own words), and an analysis
// step run on another thread wipes the second of the program's analysis graphs.
#include "acquisition/AnalysisStore.h"
#include "analysis/TraceBuffer.h"
#include "app/CoreProgram.h"
#include "app/ListBox.h"
#include "app/WinMain.h"
#include "program/tests/ProgramRunKit.h"
#include "program/ProgramStart.h"
#include "protocol/ProtDisplay.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

QStringList gErrors;
void Capture(CoreProgram::LogKind kind, const QString& line)
{
    if (kind != CoreProgram::LogKind::Plain)
        gErrors << line;
}

class DisplayStepsProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        WinMain::Prepare("", ProgramStart::plan());
        ASSERT_NE(ProgramStart::program(), nullptr);
        for (const QPointer<QWidget>& w : ProgramStart::program()->windows())
            if (auto* e = qobject_cast<ProtEditor*>(w.data()))
                editor = e;
        ASSERT_NE(editor, nullptr);
        Settings::values().shownTraces = 4;
        editor->initParameterPanels();
        gErrors.clear();
        CoreProgram::setLogSink(&Capture);
    }
    void TearDown() override { CoreProgram::setLogSink(nullptr); }
    std::unique_ptr<ProtEvent> step(const QByteArray& line)
    {
        return std::unique_ptr<ProtEvent>(editor->eventFromLine(line));
    }

    QTemporaryDir home;
    ProtEditor* editor = nullptr;
};

TEST_F(DisplayStepsProgram, TraceBufferStepsComputeTheBufferFromARecordedTrace)
{
    Settings::Values& v = Settings::values();
    v.tBufFullTrace = true;
    v.maxFileBytes = int64_t(1) << 40;
    v.subTBuffers = v.subtractZero = v.subRefSeries = false;
    for (double& b : v.digBandwidth)
        b = 0;
    // A sweep of the program's recording tree with one stored float trace in slot 1 and one
    // in slot 2 whose samples lie beyond the end of the data file.
    PulsTree* tree = PulsTree::instance();
    ASSERT_NE(tree, nullptr);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray(256, '\0'));
    ASSERT_TRUE(tree->newFile(&file));
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    PulsTree::currentGroup = PulsTree::LastGroup();
    PulsTree::currentSeries = series;
    PulsTree::currentSweep = sweep;
    const int n = 300;
    std::vector<float> samples(n);
    for (int k = 0; k < n; ++k)
        samples[size_t(k)] = float(k % 17) - 4.0f;
    for (int slot : {1, 2}) {
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->DataFormat = 2;
        r->DataFactor = r->ScaleFactor = 1.0;
        r->XInterval = 1e-4;
        r->TraceSlot = slot;
        r->DataPoints = r->LoadedPoints = n;
        r->SampleBuffer = samples.data();
        r->BufferBytes = n * 4;
        ASSERT_TRUE(PulsTree::StoreTrace(t, false));
        r->DataPoints = n;
        r->SampleBuffer = nullptr;
        r->BufferBytes = r->LoadedPoints = 0;
        if (slot == 2)
            r->FileOffset = 1 << 24;
    }

    ASSERT_TRUE(step("TraceBuffer: Trace-1 add to Buffer-2, scale(T)=2, 1")->execute());
    EXPECT_TRUE(gErrors.isEmpty()) << gErrors.join('\n').toStdString();
    ASSERT_EQ(TraceBuffer::PointCount(1), n);
    const float* b = TraceBuffer::Samples(1);
    for (int k = 0; k < n; ++k)
        ASSERT_EQ(b[k], 2 * samples[size_t(k)] + 1) << k;

    // Bad input: each reaches the buffer module, which says what was wrong.
    struct Bad {
        const char* line;
        const char* message;
    } bad[] = {
        {"TraceBuffer: Trace-3 add to Buffer-1", "Illegal/empty source trace/buffer in Trace Buffer event!"},
        {"TraceBuffer: SBuffer-4 add to Buffer-1", "Illegal/empty source trace/buffer in Trace Buffer event!"},
        {"TraceBuffer: Trace-2 add to Buffer-1", "Error while processing TraceBuffer event !"},
    };
    for (const Bad& c : bad) {
        gErrors.clear();
        EXPECT_TRUE(step(c.line)->execute()) << c.line;
        EXPECT_TRUE(gErrors.contains(QString::fromLatin1(c.message))) << c.line << ": "
                                                                       << gErrors.join('\n').toStdString();
    }
    // The panel's target list holds the four buffers only; the module refuses any other.
    gErrors.clear();
    ASSERT_TRUE(ProtDisplayLinks().traceBufferEvent);
    EXPECT_FALSE(ProtDisplayLinks().traceBufferEvent(1, 0, QByteArray(), 0, 4, 1, 0, false, 0, false, false, false));
    EXPECT_EQ(gErrors, QStringList{QStringLiteral("Illegal target buffer in Trace Buffer event!")});
    EXPECT_EQ(TraceBuffer::PointCount(1), n);
    PulsTree::currentGroup = PulsTree::currentSeries = PulsTree::currentSweep = nullptr;
}

TEST_F(DisplayStepsProgram, AnalysisStepWipesTheSecondGraph)
{
    AnalysisStore::InitModule();
    for (int g = 0; g < AnalysisStore::kGraphs; ++g)
        AnalysisStore::Graph(g).last = AnalysisStore::Graph(g).max = 3;
    std::unique_ptr<ProtEvent> wipe = step("Analysis: Keep, Wipe-2");
    ASSERT_EQ(wipe->param("analysisWipe").toInt(), 3);
    // Run as the executor runs it: on the core thread, which waits for the GUI thread.
    std::atomic<bool> done{false}, ran{false};
    std::thread core([&] {
        ran = wipe->execute();
        done = true;
    });
    EXPECT_TRUE(ProgramRunKit::WaitFor([&] { return done.load(); }));
    core.join();
    EXPECT_TRUE(ran);
    for (int g = 0; g < AnalysisStore::kGraphs; ++g)
        EXPECT_EQ(AnalysisStore::Graph(g).last, g == 1 ? -1 : 3) << g;
    for (int g = 0; g < AnalysisStore::kGraphs; ++g)
        AnalysisStore::ResetGraph(g);
}

}  // namespace
