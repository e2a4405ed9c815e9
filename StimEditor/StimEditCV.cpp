// The cyclic-voltammetry builder: the protocol's cyclic-voltammetry step hands over its
// parameters and the editor builds, or rebuilds in place, the pool's sequence "CV": a stimulus
// and current channel that ramps from the start to the two reversal potentials and back, and a
// voltage channel beside it. Runs on the core thread, like the editor's other pool events.
#include "StimEditor/StimEdit.h"

#include "acquisition/Boards.h"
#include "app/CoreProgram.h"
#include "base/ScalarMath.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Stim;

namespace {

const QByteArray kCVName = QByteArrayLiteral("CV");

// A key the map lacks yields an invalid QVariant and so 0, or false in flag(); a missing scan rate
// or cycle count is therefore refused by the checks in buildCVSequence.
double number(const QMap<QByteArray, QVariant>& map, const char* key) { return map.value(key).toDouble(); }
bool flag(const QMap<QByteArray, QVariant>& map, const char* key) { return map.value(key).toBool(); }

// The field is zeroed first and at most size - 1 bytes are copied, so it stays zero-terminated and
// keeps no tail of a longer earlier text. The size must be at least 1.
void setChars(char* field, int size, const QByteArray& text)
{
    std::memset(field, 0, size_t(size));
    std::memcpy(field, text.constData(), size_t(std::min(int(text.size()), size - 1)));
}

// Going up the rate is negative, going down positive: the stored sign convention of CV ramps.
double signOf(double target, double previous) { return target > previous ? -1.0 : 1.0; }

// The level the ramp starts from, previous, only decides the sign; the duration is stored as
// given. With scan rates in use, durInc carries the rate increment, not a time, and takes the same
// sign as the rate: from 0 to 0.5 V at 0.1 with an increment of 0.02, scanRate becomes -0.1 and
// durInc -0.02.
void setRamp(SegmentRec* g, uint8_t store, double voltage, int source, double voltInc, double duration,
             double previous, double rate, double rateInc)
{
    const double sign = signOf(voltage, previous);
    g->segClass = Ramp;
    g->storeKind = store;
    g->voltage = voltage;
    g->voltSource = source;
    g->voltInc = voltInc;
    g->duration = duration;
    g->durInc = sign * rateInc;
    g->scanRate = sign * rate;
}

}  // namespace

// Everything that can be refused from the map or the board is settled before the pool is touched.
// Under the lock the sequence is then found or created, brought to two channels of six or seven
// segments, and only then filled in.
bool StimEdit::buildCVSequence(const QMap<QByteArray, QVariant>& map, bool autoRanging)
{
    const double v0 = number(map, "cvStartEndPot"), v1 = number(map, "cvRevPot1"), v2 = number(map, "cvRevPot2");
    const double dv1 = number(map, "cvRevPot1Inc"), dv2 = number(map, "cvRevPot2Inc");
    const double rate = number(map, "cvScanRate"), rateInc = number(map, "cvScanRateInc");
    const int cycles = map.value("cvCycles").toInt();
    const bool useHolding = flag(map, "cvUseVmembrane"), endCycle = flag(map, "cvEndCycle");
    // A map that gives no sweep must not leave a half-built "CV" for the protocol to select.
    if (!(rate > 0) || !std::isfinite(rate) || !(std::fabs(v1 - v2) >= 0.001) || cycles < 1) {
        // The negated comparisons also bring NaN here, which a plain rate <= 0 test would let
        // through.
        CoreProgram::error(QStringLiteral("CV sequence not built: the scan rate must be positive, the reversal "
                                          "potentials at least 1 mV apart and the cycles at least 1."));
        return false;
    }
    if (!pool)
        return false;

    Boards::InitModule();
    const double leg = std::fabs(v1 - v2) / rate;
    // Aims at 10000 samples per full ramp: reversals 1 V apart at 0.1 V/s take 10 s, which asks
    // for 1 ms before the board's rounding.
    const double interval = Boards::RoundSampleInterval(leg / 10000);
    if (!(interval > 0))
        return false;
    // Rounding may have moved the interval, so the ramp time is refitted to a whole number of
    // samples: a 1 s leg at 0.0003 s would give 3333 samples, or 0.9999 s.
    const double t = RoundHalfAway(leg / interval) * interval;
    const Settings::Values& setup = Settings::values();
    // The closing cycle adds one more ramp to the second reversal before the return to the start
    // level.
    const int segments = endCycle ? 7 : 6;

    bool built = false;
    {
        QMutexLocker lock(&m_workLock);
        TreeNode sequence = pool->findByLabel(kCVName);
        // Remembered for the failure path, which removes only a sequence made by this call.
        const bool created = !sequence;
        if (created) {
            sequence = pool->newTopNode(false);
            if (sequence) {
                pool->initSequence(sequence, kCVName);
                Tree::setNodeLabel(sequence, kCVName);
            }
        }
        bool shaped = sequence != nullptr;
        for (int c = 1; shaped && c <= 2; ++c) {
            TreeNode ch = c <= Tree::childCount(sequence) ? Tree::childNode(sequence, c) : pool->newChannel(sequence);
            shaped = ch != nullptr;
            while (shaped && Tree::childCount(ch) < segments)
                shaped = pool->newSegment(ch) != nullptr;
            // Needed when a rebuild goes from seven segments to six; going from the end keeps the
            // numbers of the remaining ones.
            while (shaped && Tree::childCount(ch) > segments) {
                TreeNode last = Tree::childNode(ch, Tree::childCount(ch));
                pool->removeNode(last);
            }
        }
        while (shaped && Tree::childCount(sequence) > 2) {
            TreeNode last = Tree::childNode(sequence, Tree::childCount(sequence));
            pool->removeNode(last);
        }
        if (!shaped) {
            // A new sequence that could not take its shape goes again; nothing half-built stays.
            if (created && sequence)
                pool->removeNode(sequence);
        } else {
            SequenceRec* q = seqRec(sequence);
            setChars(q->analysisMethod, int(sizeof q->analysisMethod), kCVName);
            q->useScanRates = true;
            q->sampleInterval = interval;
            q->sweeps = cycles;
            q->leaks = 0;
            q->filterFactor = 7.0;
            q->gapFree = cycles > 1;

            TreeNode first = Tree::childNode(sequence, 1);
            ChannelRec* c1 = chanRec(first);
            c1->daMode = AnalogOutput;
            c1->daChannel = setup.holdOut;
            c1->flags = ChannelFlag::StimScale;
            c1->lastSegAmpl = flag(map, "cvKeepEnd");
            c1->adMode = AnalogInput;
            c1->adChannel = setup.currentIn;
            setChars(c1->adUnit, int(sizeof c1->adUnit), "A");
            std::memset(c1->buildInstruction, 0, sizeof c1->buildInstruction);
            c1->write = true;
            c1->relXSegment = 3;
            c1->relYSegment = 3;
            c1->linkedChannel = 1;
            if (flag(map, "cvAutoRanging") && autoRanging) {
                // Needs both the map's flag and the caller's consent. The level is 95% of the
                // converter's full range in input units: a 10 V maximum gives 9.5 times the scale.
                c1->breakMode = 3;
                c1->breakLevel = 0.95 * Boards::AdcMaxVolts() * Boards::AdcScale(setup.currentIn);
            } else {
                // A rebuilt sequence may still carry the break settings of an earlier build.
                c1->breakMode = 0;
                c1->breakLevel = 0;
            }

            const double start = useHolding ? 0 : v0;
            // With the holding option the start is level 0 with source 1, and cvStartEndPot goes
            // unused.
            const int startSource = useHolding ? 1 : 0;
            // Sized so that indices 1 to 7 match the 1-based child numbers; entry 0 stays null, as
            // does entry 7 without the closing cycle.
            SegmentRec* g[8] = {};
            for (int i = 1; i <= segments; ++i)
                g[i] = segRec(Tree::childNode(first, i));
            g[1]->segClass = Constant;
            g[1]->storeKind = 2;
            g[1]->voltage = start;
            g[1]->voltSource = startSource;
            g[1]->voltInc = 0;
            g[1]->duration = 0;
            g[1]->durInc = 0;
            g[1]->scanRate = 0;
            // With start 0, reversals 0.5 and -0.5, an increment of 0.1 and rate 0.1, the ramps
            // run to 0.5 in 5 s, to -0.5 in 10 s, back to 0.5 in 10 s and on to 0.6 in 1 s;
            // without the closing cycle the return to 0 takes 6 s.
            setRamp(g[2], 2, v1, 0, dv1, std::fabs(v1 - start) / rate, start, rate, rateInc);
            setRamp(g[3], 1, v2, 0, dv2, t, v1, rate, rateInc);
            setRamp(g[4], 1, v1, 0, dv1, t, v2, rate, rateInc);
            // Without an increment this ramp stays in place with zero duration, so the segment
            // numbering does not depend on the map's increments.
            setRamp(g[5], 0, v1 + dv1, 0, dv1, std::fabs(dv1) / rate, v1, rate, rateInc);
            if (endCycle) {
                setRamp(g[6], 3, v2, 0, dv2, t, v1 + dv1, rate, rateInc);
                setRamp(g[7], 3, start, startSource, 0, std::fabs(start - v2) / rate, v2, rate, rateInc);
            } else {
                setRamp(g[6], 3, start, startSource, 0, std::fabs(start - (v1 + dv1)) / rate, v1 + dv1, rate,
                        rateInc);
            }

            ChannelRec* c2 = chanRec(Tree::childNode(sequence, 2));
            // This channel only records; its segments are shaped above but their fields are not
            // set here.
            c2->daMode = NoStimulus;
            c2->daChannel = 0;
            c2->flags = 0;
            c2->lastSegAmpl = false;
            c2->adMode = AnalogInput;
            c2->adChannel = setup.voltageIn;
            setChars(c2->adUnit, int(sizeof c2->adUnit), "V");
            std::memset(c2->buildInstruction, 0, sizeof c2->buildInstruction);
            c2->write = c1->write;
            c2->relXSegment = c1->relXSegment;
            c2->relYSegment = c1->relYSegment;
            c2->linkedChannel = c1->linkedChannel;
            pool->converted = 1;
            built = true;
        }
    }
    // Emitted once the block above has released the lock, for a rebuilt sequence as well as a new
    // one.
    if (built)
        emit sigAddSeqItem(kCVName);
    return built;
}

// The result is dropped, so the caller cannot tell from this call whether the sequence was built.
void StimEdit::createCVSeq(const QMap<QByteArray, QVariant>& map, bool autoRanging)
{
    buildCVSequence(map, autoRanging);
}
