#include "trees/StimPool.h"

#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/PoolTree.h"
#include "trees/TreeProcs.h"

#include <QFileDevice>

using namespace Stim;

QPointer<StimPool> StimPool::current;
QPointer<StimBndl> StimBndl::current;
QG_LINK_SIGNALS("StimBndl", []() -> QObject* { return StimBndl::current.data(); }, sigStimBndlOpen,
                sigAddStimBndlSeq, sigMess, sigCrit);
// The tree layer's messages of every pool reach the error log.
QG_LINK_SIGNALS("StimPool", []() -> QObject* { return StimPool::current.data(); }, sigMess, sigCrit);

namespace {

QString poolPath()
{
    return Settings::Path(Settings::PathKey::StimPool);
}

// Until the file layer's helper is shared: the extension from the last dot after the last
// separator is replaced, or appended when there is none.
QString withExtension(const QString& path, const QString& extension)
{
    const int sep = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot > sep ? path.left(dot) : path) + extension;
}

} // namespace

// ---- pool ----

StimPool::StimPool(const QByteArray& name) : StimTree(name)
{
    if (current) {
        emit sigCrit(QStringLiteral("A stimulation pool exists already!"));
        return;
    }
    current = this;
}

StimPool::~StimPool()
{
    if (current == this)
        current = nullptr;
}

bool StimPool::loadAtStart()
{
    const QString path = poolPath();
    if (PoolTree::nothingToReadAtFirstStart(path, TreeProcs::procs().defaultStimFile)) {
        // Counts as changed, as a default pool read from its file does: the first quit offers
        // to save it, so that later starts find the pool at its path.
        makeDefault();
        converted = 1;
        return true;
    }
    if (!loadPool(path)) {
        makeDefault();
        // Offered for saving at quit, under another name: the unread file stays as it is.
        if (PoolTree::unreadFile(path)) {
            unreadPath = path;
            converted = 1;
        }
    }
    return true;
}

bool StimPool::savePool()
{
    const QString path = poolPath();
    if (PoolTree::isSameFile(path, unreadPath)) {
        report(QStringLiteral("Error saving stimulus tree: %1 could not be read and is not written over").arg(path));
        return false;
    }
    if (TreeNode root = rootNode())
        rootRec(root)->maxSamplePoints = Settings::values().maxSamplePoints;
    if (!PoolTree::savePoolFile(*this, path, QStringLiteral("Error saving stimulus tree: ")))
        return false;
    unreadPath.clear();
    return true;
}

bool StimPool::CopyInto(TreeNode branch, TreeNode parent, int32_t position)
{
    return current && current->insertCopy(branch, parent, position);
}

void StimPool::RemoveNode(TreeNode& node)
{
    if (current)
        current->removeNode(node);
}

void StimPool::InitChannel(TreeNode channel)
{
    if (current && channel && current->channelLevel)
        current->channelLevel->initRecord(channel);
}

TreeNode StimPool::SequenceByName(const QByteArray& name)
{
    return current ? current->findByLabel(name) : nullptr;
}

double StimPool::ParamValue(int i)
{
    return current ? current->paramValue(i) : 0;
}

void StimPool::SetParamValue(int i, double value)
{
    if (current)
        current->setParamValue(i, value);
}

double StimPool::SourceValue(double& value, int32_t source)
{
    if (!current || !current->rootNode() || source <= 1 || source > 1 + kParams)
        return value;
    return current->paramValue(source - 2);
}

double StimPool::DurationSourceValue(double& duration, int32_t source)
{
    if (!current || !current->rootNode() || source <= 1 || source > 1 + kParams)
        return duration;
    const double v = current->paramValue(source - 2);
    duration = v < 0 ? 0 : v;
    return duration;
}

void StimPool::EnsureSegmentDuration(TreeNode segment, double interval)
{
    if (current && segment && interval != 0 && segRec(segment)->duration < 2 * interval)
        segRec(segment)->duration = 2 * interval;
}

// ---- bundle copy ----

StimBndl::StimBndl(const QByteArray& name) : StimTree(name)
{
    if (!current)
        current = this;
}

StimBndl::~StimBndl()
{
    if (current == this)
        current = nullptr;
}

bool StimBndl::loadPart(QFileDevice* bundleFile, int64_t offset)
{
    if (!loadFromBundle(bundleFile, offset))
        return false;
    curSequence = rootChild(1);
    TreeProcs::ScanChannels(rootNode());
    emit sigStimBndlOpen();
    // A recorded file always opens for review: a sequence the current limits cannot play is
    // marked unplayable, the file is not refused.
    checkAcquPoints();
    return true;
}

bool StimBndl::loadSideFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (!loadFile(withExtension(path, extension)))
        return false;
    emit sigStimBndlOpen();
    return true;
}

void StimBndl::newRoot()
{
    TreeNode root = rootNode();
    removeNode(root);
    newNode(nullptr);
    curSequence = curChannel = curSegment = nullptr;
    emit sigStimBndlOpen();
}

bool StimBndl::appendSequence(int32_t n)
{
    TreeNode sequence = rootChild(n);
    return sequence && append(sequence);
}

bool StimBndl::addSequence(TreeNode branch, int32_t position)
{
    if (!insertCopy(branch, rootNode(), position))
        return false;
    emit sigAddStimBndlSeq(position);
    return true;
}

bool StimBndl::copyCurrentToPool(StimTree* pool)
{
    if (!pool || !curSequence)
        return false;
    const QByteArray original = nodeLabel(curSequence);
    QByteArray name = original;
    // A name that cannot be made unique would put a second sequence of that name into the
    // pool, where sequences are found by name; such a copy is refused.
    const bool unique = pool->uniqueSequenceName(name);
    if (!unique || !pool->insertCopy(curSequence, pool->rootNode(), pool->rootChildCount() + 1)) {
        report(QStringLiteral("Copying of bundle sequence '%1' to Stimulus-Pool failed !")
                   .arg(QString::fromUtf8(original)));
        return false;
    }
    TreeNode copy = pool->lastSequence();
    setNodeLabel(copy, name);
    seqRec(copy)->valid = 1;
    pool->converted = 1;
    return true;
}

void StimBndl::update(int n)
{
    curSequence = rootChild(n);
}

bool StimBndl::AddSequence(TreeNode branch, int32_t position)
{
    return current && current->addSequence(branch, position);
}

int32_t StimBndl::SequenceCount()
{
    return current ? current->rootChildCount() : 0;
}

TreeNode StimBndl::Sequence(int32_t i)
{
    return current ? current->rootChild(i) : nullptr;
}

TreeNode StimBndl::CurrentSequence()
{
    return current ? current->curSequence : nullptr;
}

bool StimBndl::CopyInto(TreeNode branch, TreeNode parent, int32_t position)
{
    return current && current->insertCopy(branch, parent, position);
}

TreeNode StimBndl::NewChannel(TreeNode sequence)
{
    return current ? current->newChannel(sequence) : nullptr;
}

TreeNode StimBndl::NewSegment(TreeNode channel)
{
    return current ? current->newSegment(channel) : nullptr;
}

void StimBndl::RemoveNode(TreeNode& node)
{
    if (current)
        current->removeNode(node);
}
