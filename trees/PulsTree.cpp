/*
 * Owns the recording tree of five levels (root, group, series, sweep, trace) and keeps it
 * consistent with the data file whose raw samples it describes. Opening or creating a file fills
 * the tree, picks the current nodes, derives each series' stimulus index and then gives the traces
 * their display slots. Removal runs from the leaves upwards: signals go out while a node still
 * exists, later series are renumbered, and containers left empty follow. Walks over the tree work
 * by connecting a slot to a touch signal for the length of one walk, with markPattern as the
 * shared argument. The current-node handles, the reference series and the link table are static,
 * so they are shared by the whole program.
 */
#include "trees/PulsTree.h"

#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/PulsInfo.h"
#include "trees/TreeLevel.h"

#include <QFileDevice>

#include <functional>

using namespace Puls;

namespace {
QPointer<PulsTree> g_instance;
// An unset entry is a null pointer, so the code below tests an entry before calling through it.
PulsTree::Links g_links;

const Settings::Values& Config() { return Settings::values(); }

// Highest 1-based slot number that may be handed out. The clamp to kSlots - 1 keeps a configured
// value from indexing past tables of kSlots entries.
int32_t ShownTraces()
{
    return qBound(0, int(Config().shownTraces), Settings::kSlots - 1);
}
} // namespace

TreeNode PulsTree::referenceSeries = nullptr;
TreeNode PulsTree::currentNode = nullptr;
TreeNode PulsTree::currentGroup = nullptr;
TreeNode PulsTree::currentSeries = nullptr;
TreeNode PulsTree::currentSweep = nullptr;
TreeNode PulsTree::currentTrace = nullptr;

PulsTree::Links& PulsTree::links() { return g_links; }
QG_LINK_TABLE("PulsTree", &PulsTree::links(),
              acquiring, bundleReadOnly, stimEntry, stimHasCurrent, convertStoredAmplState, monitorTraceKind,
              traceChannel, channelBitNumber, channelLightSource, resetTraceTable, isTraceShown,
              traceTableBuffer, traceBufferRecord, traceColor, traceStimChannel, segmentSpan);
PulsTree* PulsTree::instance() { return g_instance.data(); }
QG_LINK_SIGNALS("PulsTree", []() -> QObject* { return PulsTree::instance(); }, sigRemStim, sigAddTreeNode,
                sigUpdTreeNode, sigRemTreeNode, sigAddedGroup, sigTookOverGroup, sigMess, sigCrit);

PulsTree::PulsTree(const QByteArray& name, QObject* owner_)
    : Tree(name), owner(owner_)
{
    // Only the first tree becomes the instance. One made while it lives works on its own and does
    // not replace it.
    if (!g_instance)
        g_instance = this;
    SeriesRecord::InitModule();
    // The order of these calls sets the level numbers: root 0, group 1, series 2, sweep 3, trace
    // 4. The nodeLevel tests and level(1) in initGroup depend on it.
    addLevel(new PulsRootLevel(this));
    addLevel(new GroupLevel(this));
    addLevel(new SeriesLevel(this));
    addLevel(new SweepLevel(this));
    auto* traces = new TraceLevel(this);
    addLevel(traces);
    connect(traces, &TraceLevel::sigInterleave, this, &PulsTree::noteInterleave);
    connect(traces, &TraceLevel::sigByteSize, this, &PulsTree::noteTraceByte);
    maxSamplePoints = Config().maxSamplePoints;
    addVersion(kVersion);
    addVersion(kOldVersion);
}

PulsTree::~PulsTree()
{
    // The static handles belong to the registered tree, so the end of another tree must leave them
    // alone.
    if (g_instance == this) {
        g_instance = nullptr;
        referenceSeries = currentNode = currentGroup = currentSeries = currentSweep =
            currentTrace = nullptr;
    }
    markPattern.clear();
}

bool PulsTree::load(const QString& path)
{
    return checkTreeFile(path);
}

// ---- files and groups ----

bool PulsTree::afterOpen(bool announce)
{
    // keepCurrent on the root picks the first group, series, sweep and trace. The next line then
    // moves currentNode itself from the root to that first group.
    keepCurrent(rootNode());
    currentNode = currentGroup;
    // This must come before checkTraceAssignments, which finds a series' stimulus entry through
    // the StimIndex set here.
    cacheStimIndex();
    checkTraceAssignments();
    if (announce)
        announceTree();
    return true;
}

void PulsTree::announceTree()
{
    if (TreeNode root = rootNode())
        emit sigAddTreeNode(nullptr, root);
}

bool PulsTree::openFromBundle(QFileDevice* file, int64_t offset, bool announce)
{
    if (!file || !file->isOpen())
        return false;
    converted = 0;
    if (!loadFromBundle(file, offset))
        return false;
    // The bookkeeping changes only after a successful load, so a failed one leaves dataFile,
    // rawDataEnd and changed as they were.
    dataFile = file;
    largestTraceBytes = 0;
    // The tree's offset in the bundle is taken as the end of the raw samples, which is where
    // closeDataFile may later cut the file.
    rawDataEnd = offset;
    changed = 0;
    return afterOpen(announce);
}

bool PulsTree::openTreeFile(QFileDevice* file, const QString& path, bool announce)
{
    if (path.isEmpty())
        return false;
    converted = 0;
    if (!loadFile(path))
        return false;
    // Here the tree comes from its own path, so rawDataEnd and largestTraceBytes are not set as
    // they are for a bundle.
    dataFile = file;
    changed = 0;
    return afterOpen(announce);
}

bool PulsTree::newFile(QFileDevice* file)
{
    TreeNode old = rootNode();
    if (old)
        removeNode(old);
    // The handle may point into the tree just removed, and removeNode is called here without the
    // clearing that removeWithSignal does.
    referenceSeries = nullptr;
    dataFile = file;
    largestTraceBytes = 0;
    changed = 0;
    converted = 0;
    // The raw samples follow the data file's 256-byte header.
    rawDataEnd = 256;
    TreeNode root = newNode(nullptr);
    if (!root)
        return false;
    // The slot tables of a new file record the configuration it is made with, so that
    // reopening it compares like with like.
    RootRec* r = Puls::root(root);
    for (int i = 0; i < 32; ++i) {
        r->SlotTcKind[i] = Config().traceTcKind[i];
        r->SlotTcEnumerator[i] = Config().traceTcEnumerator[i];
    }
    TreeNode g = newNode(root);
    if (g)
        initGroup(g, 1, Config().nextExpNumber);
    // Called after the group has been made, so that currentGroup finds it. currentNode stays on
    // the root, unlike after opening a file.
    keepCurrent(root);
    emit sigAddTreeNode(nullptr, root);
    return rootNode() != nullptr;
}

void PulsTree::initGroup(TreeNode g, int32_t count, int32_t expNumber)
{
    if (!g)
        return;
    // The level's initialisation goes first and the group's own fields are written over it. Number
    // 7 gives the label "Exp-7".
    level(1)->initRecord(g);
    group(g)->ExpNumber = expNumber;
    group(g)->GroupCount = count;
    SetField(group(g)->Label, "Exp-" + QByteArray::number(expNumber));
}

void PulsTree::giveGroupLabel(TreeNode group, const QByteArray& label)
{
    if (!group)
        return;
    setNodeLabel(group, label);
    // The flag sits in the node header. appendGroup and newExperiment read it to decide whether an
    // empty group may be reused.
    TreeNodes::header(group)->labelGiven = 1;
}

bool PulsTree::groupLabelGiven(TreeNode group)
{
    return group && TreeNodes::header(group)->labelGiven != 0;
}

TreeNode PulsTree::appendGroup(int32_t expNumber)
{
    TreeNode root = rootNode();
    if (!root)
        return nullptr;
    TreeNode last = lastChild(root);
    // An empty last group without a given label is reused instead of leaving a hole. It keeps its
    // GroupCount, takes the new number and label, and is reported by sigTookOverGroup alone.
    // Otherwise a last group with count 3 is followed by a new one with count 4.
    if (last && childCount(last) == 0 && !groupLabelGiven(last)) {
        initGroup(last, group(last)->GroupCount, expNumber);
        emit sigTookOverGroup(last);
        return last;
    }
    const int32_t count = last ? group(last)->GroupCount + 1 : 1;
    TreeNode g = newNode(root);
    if (!g)
        return nullptr;
    initGroup(g, count, expNumber);
    emit sigAddTreeNode(root, g);
    emit sigAddedGroup(g);
    return g;
}

void PulsTree::newExperiment()
{
    emit sigUpdateBndl();
    TreeNode last = lastChild(rootNode());
    // Clears unstored content first but keeps the group itself, so the tests that follow see only
    // what really stays.
    if (last)
        removeEmptyBranch(last, true);
    last = lastChild(rootNode());
    // A group that keeps a given label stays in the file as its own experiment.
    if (last && (childCount(last) > 0 || groupLabelGiven(last)))
        ++Settings::values().nextExpNumber;
    // With nextExpNumber 7 and a last group that holds a series, the number has become 8 and a
    // group "Exp-8" is added. If that group was empty and unlabelled, the number is still 7 and
    // appendGroup takes the group over.
    if (!appendGroup(Config().nextExpNumber))
        emit sigCrit(QStringLiteral("Cannot create new Experiment!"));
}

bool PulsTree::newGroup()
{
    if (g_links.acquiring && g_links.acquiring()) {
        report(QStringLiteral("Cannot create new Group while acquiring !"));
        return false;
    }
    emit sigUpdateBndl();
    if (TreeNode last = lastChild(rootNode()))
        removeEmptyBranch(last, true);
    // The experiment number is not advanced here, so the group belongs to the running experiment
    // and differs from its predecessor by GroupCount.
    if (!appendGroup(Config().nextExpNumber)) {
        emit sigCrit(QStringLiteral("Cannot create new Group!"));
        return false;
    }
    return true;
}

void PulsTree::reset()
{
    // Only the handles are dropped here. No node is removed and the borrowed data file is not
    // closed.
    referenceSeries = currentNode = currentGroup = currentSeries = currentSweep = currentTrace =
        nullptr;
    dataFile = nullptr;
    closeScratchFile();
    changed = 0;
    noInterleave = 1;
    rawDataEnd = 0;
    largestTraceBytes = 0;
}

void PulsTree::closeDataFile()
{
    if (!dataFile || !dataFile->isOpen())
        return;
    if (TreeNode last = lastChild(rootNode()))
        removeEmptyBranch(last, true);
    // The order matters: unstored nodes go first, then the end is brought up to date, and only
    // then is the file resized to it.
    updateRawDataEnd();
    // A read-only bundle stops here, after the tree was tidied but before the file is touched.
    if (g_links.bundleReadOnly && g_links.bundleReadOnly())
        return;
    if (!dataFile->resize(rawDataEnd))
        emit sigCrit(QStringLiteral("Error truncating bundle file!"));
}

bool PulsTree::saveToBundle(QFileDevice* file, int64_t& bytes, bool fromSavedFile)
{
    // The last group is hidden for the save when its single series is not flagged as stored, so
    // that a group with nothing to keep is not written as if it had content.
    TreeNode last = lastChild(rootNode());
    const bool hide = last && childCount(last) == 1 && !nodeStoreFlag(firstChild(last))
                      && nodeStoreFlag(last);
    if (hide)
        setStoreFlag(last, false);
    // A hidden group makes bytes that differ from the saved side file.
    const bool ok = Tree::saveToBundle(file, rawDataEnd, bytes, fromSavedFile && !hide);
    // The flag goes back whether or not the save worked. Since hide requires it to have been set,
    // true is the former value.
    if (hide)
        setStoreFlag(last, true);
    return ok;
}

// ---- current nodes ----

void PulsTree::keepCurrent(TreeNode node)
{
    // Below the chosen node the path follows first children, above it the parents. Choosing a
    // sweep therefore gives its own series and group but always its first trace. A null node
    // yields level -1 and clears the four path handles.
    currentNode = node;
    switch (node ? nodeLevel(node) : -1) {
    case 0:
        currentGroup = firstChild(node);
        currentSeries = firstChild(currentGroup);
        currentSweep = firstChild(currentSeries);
        currentTrace = firstChild(currentSweep);
        break;
    case 1:
        currentGroup = node;
        currentSeries = firstChild(node);
        currentSweep = firstChild(currentSeries);
        currentTrace = firstChild(currentSweep);
        break;
    case 2:
        currentSeries = node;
        currentGroup = parentNode(node);
        currentSweep = firstChild(node);
        currentTrace = firstChild(currentSweep);
        // Sent only when a series itself is chosen. Reaching another series through one of its
        // sweeps or traces changes currentSeries without this signal.
        emit sigStimUpdate(series(node)->StimIndex);
        break;
    case 3:
        currentSweep = node;
        currentSeries = parentNode(node);
        currentGroup = parentNode(currentSeries);
        currentTrace = firstChild(node);
        break;
    case 4:
        currentTrace = node;
        currentSweep = parentNode(node);
        currentSeries = parentNode(currentSweep);
        currentGroup = parentNode(currentSeries);
        break;
    default:
        currentGroup = currentSeries = currentSweep = currentTrace = nullptr;
        break;
    }
}

// ---- marking ----

void PulsTree::touchMarkAll(TreeNode node, bool* flag)
{
    if (flag)
        *flag = false;   // walk on
    if (node == rootNode())
        return;
    PulsInfo info(node);
    // A plain, case-sensitive substring test: the pattern "Trace1" is also found in "Trace12".
    if (info.text.contains(markPattern))
        markClan(node, true);
}

void PulsTree::markAllByName(const QByteArray& pattern)
{
    // The slot has no parameter for the pattern, so it travels in the member. The direct
    // connection makes the slot run inside the walk, before the disconnect and the clear below.
    markPattern = pattern;
    const auto c = connect(this, &Tree::sigTest, this, &PulsTree::touchMarkAll, Qt::DirectConnection);
    bool flag = false;
    travelTest(rootNode(), &flag);
    disconnect(c);
    markPattern.clear();
}

void PulsTree::markByName(TreeNode node, const QByteArray& pattern)
{
    markPattern = pattern;
    const auto c = connect(this, &Tree::sigTouch, this, &PulsTree::touchMark, Qt::DirectConnection);
    travel(node);
    disconnect(c);
    markPattern.clear();
}

// Marks just the matching node, where touchMarkAll passes its match to markClan.
void PulsTree::touchMark(TreeNode node)
{
    if (!node || node == rootNode())
        return;
    PulsInfo info(node);
    if (info.text.contains(markPattern))
        info.setMark(true);
}

void PulsTree::markCurrent(bool doIt)
{
    if (currentNode)
        markClan(currentNode, doIt);
}

void PulsTree::prependHash(TreeNode node)
{
    const int32_t lvl = node ? nodeLevel(node) : -1;
    // The root and the groups never get the prefix, so a walk that starts at a group alters only
    // what lies beneath it.
    if (lvl < 2 || lvl > 4)
        return;
    PulsInfo info(node);
    if (info.text.startsWith('#'))
        return;
    // The result is cut to 31 characters, so a label that already has 31 loses its last one to the
    // "#".
    setNodeLabel(node, ("#" + nodeLabel(node)).left(31));
}

void PulsTree::prependHashBranch(TreeNode node)
{
    const auto c = connect(this, &Tree::sigTouch, this, &PulsTree::prependHash, Qt::DirectConnection);
    travel(node);
    disconnect(c);
}

// ---- removal ----

void PulsTree::removeWithSignal(TreeNode& node)
{
    if (!node)
        return;
    // Sent before the removal, because directly connected receivers still need to read the node.
    emit sigRemTreeNode(node);
    if (node == referenceSeries)
        referenceSeries = nullptr;
    // The handle is passed by reference, and removeNodeAndEmpty relies on finding its own copy
    // null afterwards. The current-node handles are not adjusted here; removeNodeAndEmpty sets
    // them anew once it is done.
    removeNode(node);
}

void PulsTree::remTrace(Puls::Trace& t)
{
    // With markedOnly on, unmarked traces survive. Their sweep and series then survive too, since
    // those go only when they have no children left.
    if (!t || (markedOnly && !nodeMarked(t)))
        return;
    removeWithSignal(t);
}

void PulsTree::remSweep(Puls::Sweep& s)
{
    if (!s)
        return;
    // Counted downwards, because removing a child shifts the positions of those behind it.
    for (int32_t i = childCount(s); i >= 1; --i) {
        TreeNode t = childNode(s, i);
        remTrace(t);
    }
    if (childCount(s) == 0) {
        emit sigRemovedSweep(s);
        removeWithSignal(s);
    }
}

void PulsTree::remEmptySweep(Puls::Sweep& s)
{
    if (!s || childCount(s) > 0)
        return;
    emit sigRemovedSweep(s);
    removeWithSignal(s);
}

void PulsTree::remEmptySeries(Puls::Series& s)
{
    if (!s || !dataFile || !rootNode() || !currentGroup || childCount(s) > 0)
        return;
    SeriesRec* rec = series(s);
    TreeNode entry = g_links.stimEntry ? g_links.stimEntry(rec->StimIndex) : nullptr;
    if (entry || rec->MethodIndex > 0) {
        // Stimulus and method entries are referred to by position, so every later series, also in
        // following groups, moves down by one. When the series with StimIndex 4 goes, a later 5
        // becomes 4.
        for (TreeNode later = nextAtLevel(s); later; later = nextAtLevel(later)) {
            SeriesRec* l = series(later);
            // Testing for more than 1 keeps a later series' method index from dropping to 0, which
            // counts as no method in the tests above.
            if (rec->MethodIndex > 0 && l->MethodIndex > 1)
                --l->MethodIndex;
            --l->StimIndex;
            // The sweeps must move along with their series, because cacheStimIndex rebuilds
            // StimIndex from the first sweep's StimCount when the file is opened again.
            if (entry)
                for (int32_t i = 1; i <= childCount(later); ++i)
                    --sweep(childNode(later, i))->StimCount;
        }
        // These signals read the record, so they have to precede the removal of its node.
        emit sigRemStim(rec->StimIndex);
        emit sigRemOnl(rec->StimIndex);
        emit sigRemAmp(rec->AmplStateSeries);
        emit sigRemMeth(rec->MethodIndex);
    }
    emit sigRemovedSeries(s);
    removeWithSignal(s);
}

void PulsTree::remSeries(Puls::Series& s)
{
    if (!s)
        return;
    for (int32_t i = childCount(s); i >= 1; --i) {
        TreeNode sw = childNode(s, i);
        remSweep(sw);
    }
    remEmptySeries(s);
}

void PulsTree::groupFinalRemoval(TreeNode& g)
{
    // The only group left is never removed, nor is one with several series.
    if (!g || childCount(rootNode()) <= 1 || childCount(g) > 1)
        return;
    // A single remaining series protects the group only when it is flagged as stored.
    if (childCount(g) == 1 && nodeStoreFlag(firstChild(g)))
        return;
    emit sigRemovedGroup(g);
    removeWithSignal(g);
}

void PulsTree::remGroup(Puls::Group& g)
{
    if (!g)
        return;
    for (int32_t i = childCount(g); i >= 1; --i) {
        TreeNode s = childNode(g, i);
        for (int32_t j = childCount(s); j >= 1; --j) {
            TreeNode sw = childNode(s, j);
            remSweep(sw);
        }
        remEmptySeries(s);
    }
    groupFinalRemoval(g);
}

void PulsTree::remEmptyGroup(Puls::Group& g)
{
    groupFinalRemoval(g);
}

void PulsTree::touchRemove(TreeNode node)
{
    if (!node || nodeStoreFlag(node) || node == rootNode())
        return;
    // Covers unstored series met on a walk. Unlike remEmptySeries, this does not shift the indices
    // of later series.
    if (nodeLevel(node) == 2) {
        emit sigRemStim(series(node)->StimIndex);
        emit sigRemOnl(series(node)->StimIndex);
        emit sigRemAmp(series(node)->AmplStateSeries);
    }
    removeWithSignal(node);
}

void PulsTree::removeEmptyBranch(TreeNode node, bool keep)
{
    if (!node)
        return;
    if (childCount(node) == 0 && !keep) {
        remGroup(node);
        return;
    }
    // travelRev reaches every child before its parent, so removing the touched node is safe.
    const auto c = connect(this, &Tree::sigTouch, this, &PulsTree::touchRemove, Qt::DirectConnection);
    // keep shields the node itself only if it is a group, by walking its children one at a time.
    // At another level the whole branch is walked and the node can go as well.
    if (keep && nodeLevel(node) == 1) {
        for (int32_t i = childCount(node); i >= 1; --i)
            travelRev(childNode(node, i));
    } else {
        travelRev(node);
    }
    disconnect(c);
}

void PulsTree::removeUnstoredTail(TreeNode parent, TreeNode through)
{
    if (!parent)
        return;
    const auto c = connect(this, &Tree::sigTouch, this, &PulsTree::touchRemove, Qt::DirectConnection);
    // With five children and `through` as the fourth, the fifth and fourth are walked and the
    // first three are not touched. A missing child or a walk that returns false clears `whole`,
    // and then the parent is left alone too.
    bool reached = false, whole = true;
    for (int32_t i = childCount(parent); i >= 1 && !reached; --i) {
        TreeNode child = childNode(parent, i);
        // Compared before the walk: the walk may free it.
        reached = child == through;
        if (!child || !travelRev(child)) {
            whole = false;
            break;
        }
    }
    // Not a child: the whole branch was walked, and the parent goes last as in a full walk.
    if (!reached && whole)
        emit sigTouch(parent, nullptr);
    disconnect(c);
}

void PulsTree::removeNodeAndEmpty(TreeNode node, bool keepGroup, bool updateEnd)
{
    if (!node)
        return;
    if (g_links.resetTraceTable)
        g_links.resetTraceTable();
    // Looked up beforehand, because the node may no longer exist when its group is needed.
    TreeNode grp = TreeInfo(node).nodeAtLevel(1);
    switch (nodeLevel(node)) {
    case 1:
        remGroup(node);
        grp = node;   // null when it went
        break;
    case 2:
        remSeries(node);
        break;
    case 3: {
        // The parent is fetched first, since remSweep may free the node. remEmptySeries then does
        // nothing if the series still has sweeps.
        TreeNode s = parentNode(node);
        remSweep(node);
        remEmptySeries(s);
        break;
    }
    case 4: {
        TreeNode sw = parentNode(node);
        TreeNode s = parentNode(sw);
        remTrace(node);
        if (sw && childCount(sw) == 0)
            remEmptySweep(sw);
        remEmptySeries(s);
        break;
    }
    default:
        return;
    }
    changed = 1;
    // Drops the group if the removal has emptied it and the caller does not want it kept.
    if (!keepGroup && grp)
        groupFinalRemoval(grp);
    if (TreeNode last = lastChild(rootNode()))
        removeEmptyBranch(last, true);
    // The handles may point at nodes that are gone, so they are set afresh to the last group and
    // its first descendants before anyone is told to flush.
    keepCurrent(lastChild(rootNode()));
    emit sigFlushBndl();
    if (updateEnd)
        updateRawDataEnd();
}

// ---- queries ----

bool PulsTree::isEmpty() const
{
    // A fresh file counts as empty although it has a group: one group with no series, or with a
    // single unstored series, is still empty. Two groups are not, even without content.
    TreeNode root = rootNode();
    const int32_t groups = childCount(root);
    if (groups == 0)
        return true;
    if (groups > 1)
        return false;
    TreeNode g = firstChild(root);
    return childCount(g) == 0 || (childCount(g) == 1 && !nodeStoreFlag(firstChild(g)));
}

int PulsTree::seriesTotal() const
{
    int n = 0;
    for (int32_t i = 1; i <= childCount(rootNode()); ++i) {
        TreeNode g = childNode(rootNode(), i);
        // A child that cannot be reached makes the whole total -1 instead of giving a count that
        // is too low.
        if (!g)
            return -1;
        n += childCount(g);
    }
    return n;
}

void PulsTree::countState(TreeNode node, QVariant& accumulator)
{
    if (!node || nodeLevel(node) != 2)
        return;
    bool ok = false;
    // The accumulator holds the running maximum. If it does not convert to a number it is left
    // unchanged.
    const int v = accumulator.toInt(&ok);
    if (ok && v < series(node)->AmplStateSeries)
        accumulator = series(node)->AmplStateSeries;
}

int PulsTree::maxAmplStateSeries()
{
    // Starting at 0 makes 0 the answer for a tree without series.
    QVariant acc(0);
    const auto c = connect(this, &Tree::sigCount, this, &PulsTree::countState, Qt::DirectConnection);
    travelCount(rootNode(), acc);
    disconnect(c);
    return acc.toInt();
}

void PulsTree::cacheStimIndex()
{
    for (int32_t g = 1; g <= childCount(rootNode()); ++g) {
        TreeNode grp = childNode(rootNode(), g);
        for (int32_t s = 1; s <= childCount(grp); ++s) {
            TreeNode ser = childNode(grp, s);
            TreeNode first = firstChild(ser);
            // The index is derived from the first sweep, so a series without sweeps gets 0.
            series(ser)->StimIndex = first ? sweep(first)->StimCount : 0;
        }
    }
}

TreeNode PulsTree::seriesOf(TreeNode node)
{
    return TreeInfo(node).nodeAtLevel(2);
}

QStringList PulsTree::traceNames(TreeNode sw) const
{
    QStringList names;
    for (const TraceEntry& e : traceEntries(sw))
        names << e.name;
    return names;
}

QList<PulsTree::TraceEntry> PulsTree::traceEntries(TreeNode sw) const
{
    QList<TraceEntry> list;
    for (int32_t i = 1; i <= childCount(sw); ++i) {
        TreeNode t = childNode(sw, i);
        PulsInfo info(t);
        QString name;
        // A shown trace is named by its text up to the first colon plus its Y unit: "A:B" with
        // unit "V" gives "A [V]". Hidden traces keep an entry, so list positions match the child
        // order. Without the link, all of them read as hidden.
        if (g_links.isTraceShown && g_links.isTraceShown(t))
            name = QString::fromLatin1(info.text.left(info.text.indexOf(':') < 0 ? info.text.size()
                                                                                   : info.text.indexOf(':')))
                   + QLatin1String(" [") + QString::fromLatin1(FieldText(trace(t)->YUnit))
                   + QLatin1Char(']');
        else
            name = QStringLiteral("<hidden>");
        // The slot is 0-based here, so a trace without a slot (TraceSlot 0) is listed with -1.
        list.append({t, trace(t)->TraceSlot - 1, i - 1, name, FieldText(trace(t)->XUnit),
                     FieldText(trace(t)->YUnit)});
    }
    return list;
}

void PulsTree::touchYRange(TreeNode node)
{
    // Loads the whole trace from sample 0, and only if its range is not yet valid.
    if (node && nodeLevel(node) == 4 && !trace(node)->YRangeValid)
        loadRaw(node, trace(node)->DataPoints, 0);
}

void PulsTree::touchDealloc(TreeNode) {}

void PulsTree::noteTraceByte(qlonglong bytes)
{
    // Keeps the maximum seen since the last reset, new file or bundle opening.
    largestTraceBytes = qMax<int64_t>(largestTraceBytes, bytes);
}

void PulsTree::noteInterleave()
{
    noInterleave = 0;
}

// ---- trace sources and slots ----

void PulsTree::initTrace(TreeNode t, int32_t number)
{
    if (!t)
        return;
    // A temporary level without a tree is enough to initialise the record, so this static method
    // needs no living tree.
    TraceLevel level(nullptr);
    level.initRecord(t);
    trace(t)->TraceCount = number;
    SetField(trace(t)->Label, "Trace" + QByteArray::number(number));
}

int32_t PulsTree::amplifierChannels()
{
    // Each board counts as two channels and a negative board count as none. Two boards give 4, and
    // with three probes 12.
    const int32_t n = int32_t(qMax<int16_t>(Config().amplBoards, 0)) * 2;
    return Config().probes > 1 ? n * Config().probes : n;
}

void PulsTree::upgradeTraceSource(TreeNode t, TreeNode sequence)
{
    if (!t)
        return;
    TraceRec* r = trace(t);
    if (r->TcKind == 0 || r->TcEnumerator != 0)
        return;
    TreeNode sw = parentNode(t);
    // Defaults for the cases below that assign nothing, such as an unlisted AdcMode, a monitor
    // trace or mode 3 without a channel.
    r->TraceSlot = 0;
    r->TcKind = 0;
    r->TcEnumerator = r->TraceCount;
    TreeNode channel = sequence && g_links.traceChannel ? g_links.traceChannel(t, sequence) : nullptr;
    // Searches by TraceCount, not by child position, because the two can differ once traces have
    // been removed.
    auto sibling = [sw](int32_t count) -> TraceRec* {
        for (int32_t i = 1; i <= childCount(sw); ++i)
            if (trace(childNode(sw, i))->TraceCount == count)
                return trace(childNode(sw, i));
        return nullptr;
    };
    // Counts matching traces ahead of this one in the sweep. It reads fields that this method
    // itself sets, so the traces of a sweep must be upgraded in child order.
    auto earlier = [sw, t](auto test) {
        int32_t n = 0;
        for (int32_t i = 1; i <= childCount(sw) && childNode(sw, i) != t; ++i)
            n += test(trace(childNode(sw, i))) ? 1 : 0;
        return n;
    };
    switch (r->AdcMode) {
    case 1:
        if (r->DataKind & KindWritten) {
            r->TcKind = 3;
            bool counting = r->LeakTraces != 0;
            if (!counting) {
                // A written trace may name a sibling through LeakTraceId. If that one has data
                // kind 3 or 4 its enumerator is copied, otherwise the numbering continues past the
                // amplifier channels. With no such sibling it becomes 0.
                TraceRec* named = r->DataKind == 1 && r->LeakTraceId >= 1 && r->LeakTraceId <= 32
                                      ? sibling(r->LeakTraceId) : nullptr;
                if (named && (named->DataKind == 3 || named->DataKind == 4))
                    r->TcEnumerator = named->TcEnumerator;
                else if (named)
                    counting = true;
                else
                    r->TcEnumerator = 0;
            }
            if (counting) {
                const int32_t c = amplifierChannels();
                r->TcEnumerator = c + earlier([c](const TraceRec* o) {
                    return o->DataKind == 1 && o->TcEnumerator > c;
                });
            }
        } else if (!(g_links.monitorTraceKind && g_links.monitorTraceKind(parentNode(sw), t))) {
            // Light sources count from 1 and 0 means none, so source 3 is stored as enumerator 2.
            const int32_t light = channel && g_links.channelLightSource ? g_links.channelLightSource(channel) : 0;
            if (light > 0) {
                r->TcKind = 8;
                r->TcEnumerator = light - 1;
            } else {
                r->TcKind = 0;
                r->TcEnumerator = r->AdcChannel;
            }
        }
        break;
    case 2:
        r->TcKind = 4;
        r->TcEnumerator = 0;
        break;
    case 3:
        if (channel) {
            r->TcKind = 4;
            // Bit 0 is stored as 1, which keeps it apart from mode 2, where the same kind has
            // enumerator 0.
            r->TcEnumerator = (g_links.channelBitNumber ? g_links.channelBitNumber(channel) : 0) + 1;
        }
        break;
    case 4:
        // This has to be tested before the next branch, whose limit of 5 would catch these
        // channels too.
        if (r->DataKind == 2 && r->AdcChannel >= 14) {
            r->TcKind = 6;
            r->TcEnumerator = r->AdcChannel - 1;
        } else if (channel && r->DataKind == 2 && r->AdcChannel >= 5) {
            r->TcKind = 8;
            r->TcEnumerator = (g_links.channelLightSource ? g_links.channelLightSource(channel) : 0) - 1;
        } else {
            r->TcKind = 5;
            // Numbered in order of appearance: the third trace of kind 5 in a sweep gets 2.
            r->TcEnumerator = earlier([](const TraceRec* o) { return o->TcKind == 5; });
        }
        break;
    default:
        break;
    }
}

namespace {
bool SlotUsed(TreeNode t, int32_t slot)
{
    TreeNode sw = Tree::parentNode(t);
    for (int32_t i = 1; i <= Tree::childCount(sw); ++i) {
        TreeNode o = Tree::childNode(sw, i);
        // The trace's own slot does not count as taken, so it may be given the same one again.
        if (o != t && trace(o)->TraceSlot == slot)
            return true;
    }
    return false;
}
} // namespace

void PulsTree::assignSlot(TreeNode t)
{
    if (!t)
        return;
    TraceRec* r = trace(t);
    const int32_t n = ShownTraces();
    const auto& c = Config();
    // Tried in falling order of preference: a slot configured for exactly this source, one of kind
    // 0 with enumerator 255, another of kind 0, and finally any free slot. With two traces from
    // one source, the first takes the matching slot and the second falls through to a later pass.
    const std::function<bool(int)> passes[] = {
        [&](int i) { return c.traceTcKind[i] != 0 && c.traceTcKind[i] == r->TcKind && c.traceTcEnumerator[i] == r->TcEnumerator; },
        [&](int i) { return c.traceTcKind[i] == 0 && c.traceTcEnumerator[i] == 255; },
        [&](int i) { return c.traceTcKind[i] == 0; },
        [&](int) { return true; },
    };
    for (const auto& test : passes)
        for (int32_t i = 1; i <= n; ++i)
            if (test(i) && !SlotUsed(t, i)) {
                r->TraceSlot = i;
                return;
            }
    // Reached when each of the n slots is held by a sibling; the trace is then left without one.
    r->TraceSlot = 0;
}

void PulsTree::assignMissingSlots(TreeNode sw)
{
    const int32_t n = ShownTraces();
    for (int32_t k = 1; k <= childCount(sw); ++k) {
        TreeNode t = childNode(sw, k);
        if (trace(t)->TraceSlot > 0)
            continue;
        // Only slots of kind 0 are offered, so a trace can still end up with slot 0.
        for (int32_t i = 1; i <= n; ++i)
            if (Config().traceTcKind[i] == 0 && !SlotUsed(t, i)) {
                trace(t)->TraceSlot = i;
                break;
            }
    }
}

void PulsTree::checkTraceAssignments()
{
    TreeNode root = rootNode();
    if (!root)
        return;
    bool used[Settings::kSlots] = {};
    for (int32_t gi = 1; gi <= childCount(root); ++gi) {
        TreeNode g = childNode(root, gi);
        for (int32_t si = 1; si <= childCount(g); ++si) {
            TreeNode s = childNode(g, si);
            TreeNode sequence = g_links.stimEntry ? g_links.stimEntry(series(s)->StimIndex) : nullptr;
            for (int32_t wi = 1; wi <= childCount(s); ++wi) {
                TreeNode sw = childNode(s, wi);
                for (int32_t ti = 1; ti <= childCount(sw); ++ti) {
                    TreeNode t = childNode(sw, ti);
                    upgradeTraceSource(t, sequence);
                    // Runs for every trace and replaces the slot read from the file. Siblings
                    // further on still carry their old slots at this point, and those count as
                    // taken.
                    assignSlot(t);
                    const int32_t slot = trace(t)->TraceSlot;
                    if (slot >= 0 && slot < Settings::kSlots)
                        used[slot] = true;
                }
                // Comes after the whole sweep has been assigned, since only then is it known which
                // traces went without.
                assignMissingSlots(sw);
            }
        }
    }
    const RootRec* r = Puls::root(root);
    auto label = [](int kind, int index) { return traceLabel(kind, index); };
    bool headed = false;
    for (int32_t i = 0; i < ShownTraces() && i < 32; ++i) {
        if (!used[i] || r->SlotTcKind[i] == Config().traceTcKind[i]
            || r->SlotTcEnumerator[i] == Config().traceTcEnumerator[i])
            continue;
        // The heading is written once, before the first conflict, so nothing is reported when
        // there is none.
        if (!headed) {
            report(QStringLiteral("Conflicting Trace Assignments!"));
            report(QStringLiteral("           file bundle              Configuration"));
            headed = true;
        }
        report(QStringLiteral("Trace %1:  %2 %3")
                   .arg(i)
                   .arg(label(r->SlotTcKind[i], r->SlotTcEnumerator[i]), 25)
                   .arg(label(Config().traceTcKind[i], Config().traceTcEnumerator[i])));
    }
}
