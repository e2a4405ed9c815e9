#include "trees/StimTree.h"

#include "settings/Settings.h"
#include "trees/PoolTree.h"
#include "trees/TreeBytes.h"
#include "trees/TreeProcs.h"

#include <QDataStream>
#include <cstring>

using namespace Stim;

namespace {

void readChars(QDataStream& s, char* field, int size) { s.readRawData(field, size); }
void writeChars(QDataStream& s, const char* field, int size) { s.writeRawData(field, size); }

class StimRootLevel : public TreeLevel
{
public:
    explicit StimRootLevel(Tree* t) : TreeLevel(t, 0, sizeof(StimRootRec), kRootDisk, "StimRoot")
    {
        addRecordSize(kRootDiskOld);
    }
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        StimRootRec* r = rootRec(n);
        QDataStream& s = *stream();
        s >> r->version >> r->mark;
        readChars(s, r->versionText, 32);
        s >> r->maxSamplePoints >> fillInt;
        for (auto& row : r->params)
            s >> row[0];
        readChars(s, r->paramNames[0], kParams * 32);
        readChars(s, r->reserved, 128);
        s >> fillInt2;
        if (r->version == kVersion) {
            for (int k = 1; k < kParamValues; ++k)
                for (auto& row : r->params)
                    s >> row[k];
            s >> trailingWord;
            return endRecord(kRootDisk);
        }
        if (r->version == kOldVersion) {
            tree()->converted = 1;
            const int32_t declared = tree()->fileLevelSize(0);
            seekInRecord(declared);
            return endRecord(declared);
        }
        return endRecord(0);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const StimRootRec* r = rootRec(n);
        QDataStream& s = *stream();
        s << kVersion << r->mark;
        PoolTree::writeVersionText(s);
        s << r->maxSamplePoints << fillInt;
        for (const auto& row : r->params)
            s << row[0];
        writeChars(s, r->paramNames[0], kParams * 32);
        writeChars(s, r->reserved, 128);
        s << fillInt2;
        for (int k = 1; k < kParamValues; ++k)
            for (const auto& row : r->params)
                s << row[k];
        s << trailingWord;
        lastWritten = n;
        return endRecord(kRootDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        StimRootRec* r = rootRec(n);
        std::memset(r, 0, sizeof *r);
        r->version = kVersion;
        TreeBytes::SetChars(r->versionText, 32, TreeProcs::VersionText());
        r->maxSamplePoints = Settings::values().maxSamplePoints;
        for (int i = 0; i < kParams; ++i)
            TreeBytes::SetChars(r->paramNames[i], 32, "p" + QByteArray::number(i + 1));
    }
};

class SequenceLevel : public TreeLevel
{
public:
    explicit SequenceLevel(Tree* t) : TreeLevel(t, 1, sizeof(SequenceRec), kSequenceDisk, "Sequence") {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        SequenceRec* q = seqRec(n);
        QDataStream& s = *stream();
        s >> q->mark;
        readChars(s, q->name, 32);
        readChars(s, q->secondText, 32);
        readChars(s, q->analysisMethod, 32);
        s >> q->dataStartSegment >> q->dataStartTime >> q->sampleInterval >> q->sweepInterval
          >> q->leakDelay >> q->filterFactor >> q->sweeps >> q->leaks >> q->spareInt
          >> q->inputCount >> q->outputCount >> q->triggerMode >> q->startWaitOff
          >> q->useScanRates >> q->contAcqOff >> q->lockInUsed >> fillShort >> q->htTemplate
          >> q->breakNext >> q->spareSwitch1 >> q->spareByte >> q->chirpUsed;
        char filler[64];
        s.readRawData(filler, 64);
        s >> q->gapFree >> q->spareSwitch2 >> fillShort >> trailingWord;
        q->valid = 1;
        return endRecord(kSequenceDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const SequenceRec* q = seqRec(n);
        QDataStream& s = *stream();
        s << q->mark;
        writeChars(s, q->name, 32);
        writeChars(s, q->secondText, 32);
        writeChars(s, q->analysisMethod, 32);
        s << q->dataStartSegment << q->dataStartTime << q->sampleInterval << q->sweepInterval
          << q->leakDelay << q->filterFactor << q->sweeps << q->leaks << q->spareInt
          << q->inputCount << q->outputCount << q->triggerMode << q->startWaitOff
          << q->useScanRates << q->contAcqOff << q->lockInUsed << fillShort << q->htTemplate
          << q->breakNext << q->spareSwitch1 << q->spareByte << q->chirpUsed;
        static const char zeros[64] = {};
        s.writeRawData(zeros, 64);
        s << q->gapFree << q->spareSwitch2 << fillShort << trailingWord;
        lastWritten = n;
        return endRecord(kSequenceDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        SequenceRec* q = seqRec(n);
        std::memset(q, 0, sizeof *q);
        q->sampleInterval = 5e-05;
        q->leakDelay = 0.01;
        q->sweeps = 1;
        q->startWaitOff = true;
        q->valid = 1;
    }
};

class ChannelLevel : public TreeLevel
{
public:
    explicit ChannelLevel(Tree* t) : TreeLevel(t, 2, sizeof(ChannelRec), kChannelDisk, "Channel") {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        ChannelRec* c = chanRec(n);
        QDataStream& s = *stream();
        s >> c->mark >> c->linkedChannel >> c->compressFactor;
        readChars(s, c->adUnit, 8);
        s >> c->adChannel >> c->adMode >> c->write >> c->leakStore >> c->amplMode
          >> c->separateTiming >> c->lastSegAmpl >> c->daChannel >> c->daMode >> c->squareLockIn
          >> c->relXSegment >> c->relYSegment;
        readChars(s, c->daUnit, 8);
        s >> c->holding >> c->leakHolding >> c->leakSize >> c->leakHoldMode >> c->leakAlternate
          >> c->altLeakAverage >> c->leakPulsesOn >> c->flags >> c->compressFlags
          >> c->compressSkip >> c->digOutBit >> c->sineLockIn >> c->breakMode >> c->zeroSegment
          >> fillInt >> c->sineCycle >> c->sineAmpl >> c->lockInVRev >> c->chirpStartFreq
          >> c->chirpEndFreq >> c->chirpMinPoints >> c->squareNegAmpl >> c->squareDurFactor
          >> c->lockInSkip >> c->photoMaxCycles >> c->photoSegments >> c->lockInAverage
          >> c->spareInt >> c->chirpSkip >> c->chirpAmpl >> c->photoAdapt >> c->sineKind
          >> c->preChirp >> c->sineSource >> c->squarePosSource >> c->squareNegSource
          >> c->chirpKind >> c->chirpSource >> c->daTimeOffset >> c->adTimeOffset >> fillByte
          >> c->chirpPresent >> c->squareKind >> c->spareCode >> c->spareCount
          >> c->squareBaseIncr >> c->squareCycle >> c->squarePosAmpl >> c->compressOffset
          >> c->photoTrace >> c->breakLevel;
        readChars(s, c->buildInstruction, 128);
        s >> c->spareInt2 >> trailingWord;
        return endRecord(kChannelDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const ChannelRec* c = chanRec(n);
        QDataStream& s = *stream();
        s << c->mark << c->linkedChannel << c->compressFactor;
        writeChars(s, c->adUnit, 8);
        s << c->adChannel << c->adMode << c->write << c->leakStore << c->amplMode
          << c->separateTiming << c->lastSegAmpl << c->daChannel << c->daMode << c->squareLockIn
          << c->relXSegment << c->relYSegment;
        writeChars(s, c->daUnit, 8);
        s << c->holding << c->leakHolding << c->leakSize << c->leakHoldMode << c->leakAlternate
          << c->altLeakAverage << c->leakPulsesOn << c->flags << c->compressFlags
          << c->compressSkip << c->digOutBit << c->sineLockIn << c->breakMode << c->zeroSegment
          << fillInt << c->sineCycle << c->sineAmpl << c->lockInVRev << c->chirpStartFreq
          << c->chirpEndFreq << c->chirpMinPoints << c->squareNegAmpl << c->squareDurFactor
          << c->lockInSkip << c->photoMaxCycles << c->photoSegments << c->lockInAverage
          << c->spareInt << c->chirpSkip << c->chirpAmpl << c->photoAdapt << c->sineKind
          << c->preChirp << c->sineSource << c->squarePosSource << c->squareNegSource
          << c->chirpKind << c->chirpSource << c->daTimeOffset << c->adTimeOffset << quint8(1)
          << c->chirpPresent << c->squareKind << c->spareCode << c->spareCount
          << c->squareBaseIncr << c->squareCycle << c->squarePosAmpl << c->compressOffset
          << c->photoTrace << c->breakLevel;
        writeChars(s, c->buildInstruction, 128);
        s << c->spareInt2 << trailingWord;
        lastWritten = n;
        return endRecord(kChannelDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        ChannelRec* c = chanRec(n);
        std::memset(c, 0, sizeof *c);
        const Settings::Values& v = Settings::values();
        c->daChannel = v.holdOut;
        c->daMode = AnalogOutput;
        c->amplMode = 1;
        c->flags = 1;
        TreeBytes::SetChars(c->daUnit, 8, "V");
        c->leakHolding = -0.12;
        c->leakSize = -0.25;
        c->sineAmpl = 0.01;
        c->squarePosAmpl = 0.01;
        c->chirpAmpl = 0.01;
        c->lockInSkip = 1;
        c->lockInAverage = 1;
        c->linkedChannel = 1;
        c->adChannel = v.currentIn;
        c->adMode = AnalogInput;
        c->write = true;
        TreeBytes::SetChars(c->adUnit, 8, "A");
        c->relXSegment = 1;
        c->relYSegment = 1;
        c->compressFactor = 1;
        c->sameEverySweep = true;
    }
};

class SegmentLevel : public TreeLevel
{
public:
    explicit SegmentLevel(Tree* t) : TreeLevel(t, 3, sizeof(SegmentRec), kSegmentDisk, "Segment") {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        SegmentRec* g = segRec(n);
        QDataStream& s = *stream();
        s >> g->mark >> g->segClass >> g->storeKind >> g->voltIncMode >> g->durIncMode >> g->voltage
          >> g->voltSource >> g->voltIncFactor >> g->voltInc >> g->duration >> g->durSource
          >> g->durIncFactor >> g->durInc >> fillInt >> trailingWord >> g->scanRate;
        return endRecord(kSegmentDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const SegmentRec* g = segRec(n);
        QDataStream& s = *stream();
        s << g->mark << g->segClass << g->storeKind << g->voltIncMode << g->durIncMode << g->voltage
          << g->voltSource << g->voltIncFactor << g->voltInc << g->duration << g->durSource
          << g->durIncFactor << g->durInc << fillInt << trailingWord << g->scanRate;
        lastWritten = n;
        return endRecord(kSegmentDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        SegmentRec* g = segRec(n);
        std::memset(g, 0, sizeof *g);
        g->storeKind = 1;
        g->durIncMode = 5;
        g->voltIncFactor = 1.0;
        g->duration = 0.01;
        g->durIncFactor = 1.0;
    }
};

QByteArray text(const char* field, int size) { return TreeBytes::CharsToText(field, size); }

} // namespace

StimTree::StimTree(const QByteArray& name) : Tree(name)
{
    addLevel(new StimRootLevel(this));
    addLevel(sequenceLevel = new SequenceLevel(this));
    addLevel(channelLevel = new ChannelLevel(this));
    addLevel(new SegmentLevel(this));
    addVersion(kVersion);
    addVersion(kOldVersion);
}

bool StimTree::load(const QString& path)
{
    return checkTreeFile(path);
}

// ---- field accessors ----

QByteArray StimTree::sequenceMethodName(TreeNode sequence)
{
    return sequence ? text(seqRec(sequence)->analysisMethod, 32) : QByteArray();
}

void StimTree::setSequenceMethodName(TreeNode sequence, const QByteArray& value)
{
    if (sequence)
        TreeBytes::SetChars(seqRec(sequence)->analysisMethod, 32, value);
}

QByteArray StimTree::channelDacUnit(TreeNode channel)
{
    return channel ? text(chanRec(channel)->daUnit, 8) : QByteArray();
}

void StimTree::setChannelDacUnit(TreeNode channel, const QByteArray& value)
{
    if (channel)
        TreeBytes::SetChars(chanRec(channel)->daUnit, 8, value);
}

void StimTree::setChannelAdcUnit(TreeNode channel, const QByteArray& value)
{
    if (channel)
        TreeBytes::SetChars(chanRec(channel)->adUnit, 8, value);
}

QByteArray StimTree::buildInstruction(TreeNode channel)
{
    return channel ? text(chanRec(channel)->buildInstruction, 128) : QByteArray();
}

void StimTree::setBuildInstruction(TreeNode channel, const QByteArray& value)
{
    if (channel)
        TreeBytes::SetChars(chanRec(channel)->buildInstruction, 128, value);
}

double StimTree::paramValue(int i) const
{
    if (!rootNode() || i < 0 || i >= kParams)
        return 0;
    return rootRec(rootNode())->params[i][0];
}

void StimTree::setParamValue(int i, double value)
{
    if (rootNode() && i >= 0 && i < kParams)
        rootRec(rootNode())->params[i][0] = value;
}

QByteArray StimTree::paramName(TreeNode root, int i)
{
    if (!root || i < 0 || i >= kParams)
        return QByteArray();
    return text(rootRec(root)->paramNames[i], 32);
}

void StimTree::setParamName(int i, const QByteArray& value)
{
    setRootParamName(rootNode(), i, value);
}

void StimTree::setRootParamName(TreeNode root, int i, const QByteArray& value)
{
    if (root && i >= 0 && i < kParams)
        TreeBytes::SetChars(rootRec(root)->paramNames[i], 32, value);
}

bool StimTree::hasContinuousSegment(TreeNode sequence)
{
    if (!sequence)
        return false;
    for (int32_t i = 1;; ++i) {
        TreeNode channel = childNode(sequence, i);
        if (!channel || childCount(channel) == 0)
            return false;
        if (segRec(lastChild(channel))->segClass == Continuous)
            return true;
    }
}

// ---- editing ----

void StimTree::fitSegmentDuration(TreeNode segment)
{
    TreeNode sequence = parentNode(parentNode(segment));
    const double x = sequence ? seqRec(sequence)->sampleInterval : 1e-05;
    if (x != 0 && segRec(segment)->duration < 2 * x)
        segRec(segment)->duration = 2 * x;
}

TreeNode StimTree::addSequence(StimTree* pool, Tree* tree, TreeNode root)
{
    auto* stim = qobject_cast<StimTree*>(tree);
    if (!stim || !root)
        return nullptr;
    TreeNode sequence = stim->newTopNode(true);
    if (!sequence)
        return nullptr;
    setNodeLabel(sequence, "Test");
    if (!stim->newChannel(sequence)) {
        // Removed from the tree that holds it; the pool may be another tree.
        Q_UNUSED(pool);
        stim->removeNode(sequence);
        return nullptr;
    }
    TreeNode channel = firstChild(sequence);
    for (int i = 0; i < 3; ++i)
        stim->newSegment(channel);
    return childCount(channel) == 3 ? sequence : nullptr;
}

TreeNode StimTree::addChannel(TreeNode sequence)
{
    return newNode(sequence);
}

TreeNode StimTree::addSegment(TreeNode channel)
{
    TreeNode segment = newNode(channel);
    if (segment)
        fitSegmentDuration(segment);
    return segment;
}

TreeNode StimTree::insertSegment(TreeNode channel, int32_t position)
{
    TreeNode segment = insNode(channel, position);
    if (segment)
        fitSegmentDuration(segment);
    return segment;
}

TreeNode StimTree::newChannel(TreeNode sequence)
{
    TreeNode channel = newNode(sequence);
    if (channel)
        level(2)->initRecord(channel);
    return channel;
}

TreeNode StimTree::newSegment(TreeNode channel)
{
    TreeNode segment = newNode(channel);
    if (segment)
        level(3)->initRecord(segment);
    return segment;
}

void StimTree::initSequence(TreeNode sequence, const QByteArray& name)
{
    if (!sequence)
        return;
    sequenceLevel->initRecord(sequence);
    TreeBytes::SetChars(seqRec(sequence)->name, 32, name);
}

bool StimTree::makeDefault()
{
    if (rootNode())
        return false;
    TreeNode root = newNode(nullptr);
    if (!root)
        return false;
    curSequence = newNode(root);
    initSequence(curSequence, "Test");
    curChannel = newNode(curSequence);
    for (int i = 0; i < 2 && curChannel; ++i) {
        curSegment = newNode(curChannel);
        const double x = seqRec(curSequence)->sampleInterval;
        if (curSegment && x != 0 && segRec(curSegment)->duration < 2 * x)
            segRec(curSegment)->duration = 2 * x;
    }
    curSegment = firstChild(curChannel);
    TreeProcs::ScanChannels(root);
    return rootNode() != nullptr;
}

bool StimTree::makeWorkPool(StimTree*& tree)
{
    PoolTree::clearOrMakeWorkTree(tree, "Work Pool", false);
    tree->makeDefault();
    return tree->rootNode() != nullptr;
}

void StimTree::copyToWorkPool(StimTree*& workPool, int32_t index, bool replaceFirst)
{
    if (workPool && !PoolTree::copyToWorkFront(*this, *workPool, index, replaceFirst))
        makeWorkPool(workPool);
}

void StimTree::moveSequence(int32_t from, int32_t to)
{
    moveChild(rootNode(), from, to);
}

bool StimTree::uniqueSequenceName(QByteArray& name) const
{
    return PoolTree::uniqueRootLabel(*this, name);
}

void StimTree::mergeFile()
{
    QString path;
    if (chooseMergeFile(path))
        mergeFrom(path);
}

bool StimTree::chooseMergeFile(QString& path)
{
    return PoolTree::chooseMergeFile(path, QStringLiteral("Stimulus Files (*.pgf)"),
                                     QStringLiteral("Open Stimulus File"));
}

void StimTree::mergeFrom(const QString& path)
{
    StimTree merged("Stim Merge");
    if (merged.loadPool(path))
        PoolTree::mergeRootEntries(*this, merged, path);
}

void StimTree::closeAndReset()
{
    closeFile();
    curSequence = curChannel = curSegment = nullptr;
}

bool StimTree::loadPool(const QString& requested)
{
    QString path = requested;
    if (!PoolTree::readPoolFile(*this, path, TreeProcs::procs().defaultStimFile)) {
        report(QStringLiteral("Error reading stimulus tree!"));
        return false;
    }
    checkStimPoints();
    checkAcquPoints();
    if (TreeProcs::procs().checkSequence) {
        for (int32_t i = 1; i <= rootChildCount(); ++i) {
            TreeNode sequence = rootChild(i);
            if (!sequence)
                break;
            QByteArray message;
            if (!TreeProcs::procs().checkSequence(this, sequence, message, 0, true)
                && TreeProcs::procs().checkSegmentDurations) {
                bool flag = false;
                TreeProcs::procs().checkSegmentDurations(sequence, 0, flag, message);
            }
        }
    }
    TreeProcs::ScanChannels(rootNode());
    return true;
}

// ---- point checks ----

namespace {

void reportTooManyPoints(Tree* tree, TreeNode sequence)
{
    tree->report(QStringLiteral("Sequence %1").arg(Tree::labelString(sequence))
                 + QStringLiteral(" creates more sample points than allowed with the current configuration! \n")
                 + QStringLiteral("The sequence has been invalidated!"));
    seqRec(sequence)->valid = 0;
}

} // namespace

bool StimTree::checkAcquPoints()
{
    const double limit = Settings::values().maxSamplePoints;
    double worst = 0;
    for (int32_t i = 1; i <= rootChildCount(); ++i) {
        TreeNode s = rootChild(i);
        if (!s)
            return false;
        for (int32_t j = 1; j <= childCount(s); ++j) {
            TreeNode c = childNode(s, j);
            if (!c)
                return false;
            const uint8_t mode = chanRec(c)->adMode;
            if (mode != AnalogInput && mode != DigitalWordIn && mode != DigitalInput)
                continue;
            if (!TreeProcs::ChannelStimChannel(c, s)) {
                report(QStringLiteral("StimTree::checkAcquPoints: linked channel not found!"));
                continue;
            }
            const double interval = seqRec(s)->sampleInterval;
            const int32_t factor = chanRec(c)->compressFactor;
            // A zero interval or factor would divide by zero; such a sequence cannot be
            // acquired at all.
            const double points = (interval > 0 && factor > 0)
                                      ? TreeProcs::MaxStimDuration(s) / interval / factor
                                      : qInf();
            worst = qMax(worst, points);
            if (points > limit)
                reportTooManyPoints(this, s);
        }
    }
    return worst <= limit;
}

bool StimTree::checkStimPoints()
{
    const double limit = Settings::values().maxStimPoints;
    double worst = 0;
    for (int32_t i = 1; i <= rootChildCount(); ++i) {
        TreeNode s = rootChild(i);
        if (!s)
            return false;
        TreeNode first = childNode(s, 1);
        for (int32_t j = 1; j <= childCount(s); ++j) {
            TreeNode c = childNode(s, j);
            if (!c)
                return false;
            TreeNode t = (j == 1 || chanRec(c)->separateTiming) ? c : first;
            const double interval = seqRec(s)->sampleInterval;
            const double points = interval > 0 ? TreeProcs::MaxChannelDuration(s, t) / interval : qInf();
            worst = qMax(worst, points);
            if (points > limit)
                reportTooManyPoints(this, s);
        }
    }
    return worst <= limit;
}
