/*
 * Puts the global state that stimulus code depends on into known values before each test and
 * releases it afterwards. Tests add channels and segments to the ready sequence, then build a
 * sweep or call the generator directly. The callbacks installed in StimLinks write their texts
 * into one shared record, which the tests search. The codes-per-volt value feeds both the
 * generator's callback and the tests' expected codes, so the two sides stay on one scale.
 */
#pragma once
// A small stimulus tree, settings sized for fast builds and the neighbouring answers captured
// (notebook lines and alert texts) for the stimulus generation and sequence-check tests.
#include "acquisition/SeqCheck.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "base/ArrayPrims.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace StimTest {

using namespace Stim;

// Error lines, plain lines and alert texts are kept apart because tests check which way a message
// took. Assigning a new Captured empties the lists and sets the answer back to 1.
struct Captured {
    std::vector<std::string> errors;
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    std::vector<std::string> labels;   // first button label of each choice box
    int answer = 1;
    // Matches any part of an entry, so a test need not repeat the full message. An empty list
    // gives false.
    bool has(const std::vector<std::string>& v, const std::string& part) const
    {
        for (const std::string& s : v)
            if (s.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// The callbacks capture nothing and reach the record through this function. It returns a
// reference, so tests can also replace the whole record.
inline Captured& captured()
{
    static Captured c;
    return c;
}

// The callback reads this at each call, so a test can change the scale without installing the
// callback again.
inline double& codesPerVolt()
{
    static double v = 3200;
    return v;
}

// The DA code of a level: half away from zero, limited to 16 bits.
inline int16_t ExpectedCode(double level, double scale, double offset = 0)
{
    const double x = level * scale + offset;
    // Negative values are mirrored before rounding: -2.5 gives -3, where floor(x + 0.5) alone
    // would give -2. A level of 10.24 V at 3200 gives 32768 and is limited to 32767.
    const double r = x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
    return int16_t(std::max(-32768.0, std::min(32767.0, r)));
}

class StimFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        Settings::Values& v = Settings::values();
        v.maxStimPoints = 20000;
        v.maxSamplePoints = 500000;
        v.maxStimTraces = 5;
        v.stimRanging = false;
        v.probes = 0;
        v.lockInOn = false;
        std::memset(v.stimPool, 0, sizeof v.stimPool);
        for (auto& d : v.dacTheo) {
            d.DacMode = 0;
            d.Factor = 1;
            std::memset(d.TextBuffer, 0, sizeof d.TextBuffer);
        }
        for (int d = 0; d < StimLinks::kDacTable; ++d) {
            StimLinks::Dac(d) = StimLinks::DacState();
            StimLinks::Lookup(d) = StimLinks::LookupTable();
        }
        ScratchBufferFree();
        // Sized from maxStimPoints, so the settings must be set before this: (20000 + 64) * 16 =
        // 321024 bytes.
        ScratchBufferAlloc((int64_t(v.maxStimPoints) + 64) * 16);
        captured() = Captured();
        codesPerVolt() = 3200;
        StimLinks::Procs& p = StimLinks::procs();
        // Starts from an empty set, so no callback from an earlier test survives.
        p = StimLinks::Procs();
        p.writeError = [](const char* t) { captured().errors.push_back(t); };
        p.writeLine = [](const char* t) { captured().lines.push_back(t); };
        // Only the text and the first label are recorded; the button returned is whatever the test
        // put in answer.
        p.choice = [](const char* t, const char* l1, const char*, const char*, int) {
            captured().boxes.push_back(t);
            captured().labels.push_back(l1);
            return captured().answer;
        };
        p.ok = [](const char* t) { captured().boxes.push_back(t); };
        p.ioError = [](const char* t) { captured().boxes.push_back(t); };
        p.beep = [] {};
        p.programKind = [] { return 0; };
        p.amplKind = [] { return 0; };
        p.daCodesPerVolt = [](int) { return codesPerVolt(); };
        StimGen::Reset();
        tree.reset(new StimTree("Stim"));
        root = tree->newNode(nullptr);
        seq = tree->newNode(root);
        tree->initSequence(seq, "Seq1");
        seqRec(seq)->sampleInterval = 1e-4;
        seqRec(seq)->sweeps = 1;
    }
    void TearDown() override
    {
        // The generator's buffers go first, while the callbacks and the tree still exist.
        StimGen::FreeBuffers();
        StimLinks::procs() = StimLinks::Procs();
        tree.reset();
        ScratchBufferFree();
    }

    // An analog output on a DA without amplifier scaling, no input, no leak pulses.
    TreeNode addChannel(int da = 0, uint8_t daMode = AnalogOutput)
    {
        TreeNode ch = tree->newChannel(seq);
        ChannelRec* c = chanRec(ch);
        c->daChannel = int16_t(da);
        c->daMode = daMode;
        c->flags = 0;
        c->adMode = AdOff;
        c->leakSize = 1;
        c->leakHolding = 0;
        // Links the channel to itself; a test that pairs an input with an output overwrites this.
        c->linkedChannel = Tree::nodeIndex(ch);
        c->compressFactor = 1;
        return ch;
    }
    // A segment of the given class, level and duration in sample intervals.
    TreeNode addSegment(TreeNode ch, uint8_t cls, double level, double intervals, uint8_t store = 1)
    {
        TreeNode seg = tree->newSegment(ch);
        SegmentRec* s = segRec(seg);
        s->segClass = cls;
        s->voltage = level;
        // Uses the interval at the time of the call, so a test that changes sampleInterval must do
        // so before adding segments.
        s->duration = intervals * seqRec(seq)->sampleInterval;
        s->storeKind = store;
        s->durIncMode = 0;
        return seg;
    }
    double interval() const { return seqRec(seq)->sampleInterval; }
    bool build(int n, int32_t& total, int32_t& stored)
    {
        return StimGen::Stimulus(seq, n, total, stored, 0, 0, false);
    }

    // Owns the nodes: root, seq and the handles returned by the add methods are invalid once
    // TearDown resets it.
    std::unique_ptr<StimTree> tree;
    TreeNode root = nullptr;
    TreeNode seq = nullptr;
};

} // namespace StimTest
