/*
 * Builds the state the analysis tests start from and takes it down again afterwards. SetUp saves
 * the settings and puts in known ones, builds the recording tree, the stimulus channel and the
 * method tree, and after that initialises AnalysisStore, replaces its links and names the current
 * method. A test then calls function() to fill the method; functions are numbered from 1 in the
 * order of these calls, and operands and results refer to those numbers. Settings and links are
 * shared static state, so TearDown puts the former back and resets the latter.
 */
#pragma once
// A recording tree with one sweep and one trace of known samples, a stimulus sequence whose
// channel 1 records that trace (segments of 10, 80 and 10 samples, the middle one at 0.5) and
// an analysis method tree the test fills with functions.
#include "StimTestKit.h"

#include "acquisition/AnalysisStore.h"
#include "base/DateTime.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QTemporaryFile>

namespace AnalysisTest {

using namespace Stim;
using namespace StimTest;

// The showIOValue link captures nothing, so the numbers it reports go to this one shared list,
// which SetUp empties for the next test.
inline std::vector<int>& shownValues()
{
    static std::vector<int> v;
    return v;
}

class AnalysisFixture : public StimFixture
{
public:
    void SetUp() override
    {
        StimFixture::SetUp();
        saved = Settings::values();
        Settings::Values& v = Settings::values();
        v.onlineResults = 32;
        v.onlineSweeps = 1024;
        v.onlineMaxSwp = 100;
        v.onlineExtend = true;
        v.scientUnits = false;
        std::snprintf(v.asciiSeparator, sizeof v.asciiSeparator, ", ");
        for (double& x : v.value)
            x = 0;
        shownValues().clear();

        ASSERT_TRUE(file.open());
        file.write(QByteArray(256, '\0'));
        pul = new PulsTree("Pul", nullptr);
        ASSERT_TRUE(pul->newFile(&file));
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweep = PulsTree::NewSweep(series, 0);
        Puls::SweepRec* w = Puls::sweep(sweep);
        w->SweepCount = 3;
        // The sweep starts 0.25 s after its series, whose time is set to 36000.0 below; code 24 is
        // checked against that difference.
        w->Time = DateTime::kOffset + 36000.25;
        w->Timer = 12.5;
        w->Temperature = 21.5;
        // The top bit is set, so the int16_t is negative; the check of code 64 expects 32773, the
        // same word read as unsigned.
        w->DigitalIn = int16_t(0x8005);
        for (int k = 0; k < 10; ++k)
            w->UserValue[k] = 100 + k;
        Puls::SeriesRec* s = Puls::series(series);
        s->Time = DateTime::kOffset + 36000.0;
        std::memcpy(s->UserParamDescr[0].Unit, "Pa", 3);
        std::memcpy(s->UserParamDescr[9].Unit, "K", 2);
        s->Scan.MatrixXIndex = 4;
        s->Scan.MatrixYIndex = 7;

        ch = addChannel(0);
        chanRec(ch)->adMode = AnalogInput;
        chanRec(ch)->adChannel = 0;
        chanRec(ch)->write = true;
        std::memcpy(chanRec(ch)->daUnit, "V", 2);
        std::memcpy(chanRec(ch)->adUnit, "A", 2);
        addSegment(ch, Constant, 0, 10);
        addSegment(ch, Constant, 0.5, 80);
        addSegment(ch, Constant, 0, 10);

        samples.resize(100);
        // A decay with a dip of 0.25 at samples 3, 10, 17 and so on, which makes extremes and
        // threshold crossings non-trivial. From sample 45 on the dips fall below zero (0.211 -
        // 0.25 = -0.039), so segment 2 holds values of both signs.
        for (int i = 0; i < 100; ++i)
            samples[size_t(i)] = float(2.0 * std::exp(-i / 20.0) - (i % 7 == 3 ? 0.25 : 0.0));
        trace = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* t = Puls::trace(trace);
        t->TraceSlot = 1;
        t->TraceInt1 = Tree::nodeIndex(ch);
        t->SourceChannel = Tree::nodeIndex(ch);
        t->XInterval = interval();
        t->XStart = 0.002;
        t->UseXStart = 1;
        t->TimeOffset = 0.5;
        std::memcpy(t->YUnit, "A", 2);
        std::memcpy(t->XUnit, "s", 2);
        // The trace borrows the vector's memory, so samples must not be resized while the trace
        // points to it.
        t->SampleBuffer = samples.data();
        t->LoadedPoints = 100;
        t->DataPoints = 100;
        t->LoadedFirst = 0;
        t->CSlow = 5e-12;
        t->GSeries = 1e-7;
        t->Holding = -0.07;
        t->ZeroOffset = 0.01;
        t->InternalSolution = 3;

        onl.reset(new OnlTree("Onl"));
        TreeNode root = onl->newNode(nullptr);
        method = onl->newNode(root);
        AnalysisStore::InitModule();
        AnalysisStore::links() = AnalysisStore::Links();
        AnalysisStore::links().showIOValue = [](int n) { shownValues().push_back(n); };
        // The lambda looks up current() when it is called, so it finds this fixture's sequence
        // once the last line of SetUp has run.
        AnalysisStore::links().seriesSequence = [](TreeNode) { return current()->seq; };
        AnalysisStore::SetCurrentMethod(method);
        AnalysisStore::ResetModule();
        current() = this;
    }
    void TearDown() override
    {
        AnalysisStore::FreeAll();
        AnalysisStore::SetCurrentMethod(nullptr);
        AnalysisStore::links() = AnalysisStore::Links();
        // The buffer belongs to samples, so the trace lets go of it before the tree is deleted.
        Puls::trace(trace)->SampleBuffer = nullptr;
        Puls::trace(trace)->LoadedPoints = 0;
        onl.reset();
        delete pul;
        Settings::values() = saved;
        current() = nullptr;
        StimFixture::TearDown();
    }
    static AnalysisFixture*& current()
    {
        static AnalysisFixture* f = nullptr;
        return f;
    }
    // A function of the method with the given code, analysing segment 2 of the trace in slot 1.
    TreeNode function(int code, int a = 1, int b = 1, double constant = 0)
    {
        TreeNode f = onl->newFunction(method, code);
        // The operands' meaning depends on the code: function numbers for arithmetic, but for the
        // regression of code 13 the right one is a second trace slot, with 0 for none.
        Onl::FunctionRec* r = Onl::functionRec(f);
        r->leftOperand = int16_t(a);
        r->rightOperand = int16_t(b);
        r->constant = constant;
        r->traceSlot = 1;
        r->xSegOffset = 1;   // the channel's relevant segment 1 plus one: segment 2
        r->ySegOffset = 1;
        r->cursorKind = 0;
        r->leftCursor = 0;
        r->rightCursor = 1;
        r->toNotebook = true;
        return f;
    }

    // The tree is created on this file, so it is a member and outlives pul, which TearDown
    // deletes.
    QTemporaryFile file;
    PulsTree* pul = nullptr;
    TreeNode series = nullptr, sweep = nullptr, trace = nullptr, ch = nullptr, method = nullptr;
    std::unique_ptr<OnlTree> onl;
    std::vector<float> samples;
    Settings::Values saved;
};

} // namespace AnalysisTest
