// The pool side of the stimulus editor: files, the core events through which the pool
// changes, and the editing of sequences and segments in the work copy.
#include "StimEditor/StimEdit.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/FileTemplateEdit.h"
#include "StimEditor/ChannelSelect.h"
#include "interfaces/HwInfo.h"
#include "StimEditor/SegmentDelegates.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/FileSelect.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/PoolTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <cstring>

namespace {

// Whether two sequences hold the same content a pool file keeps: the same channels and
// segments with the same kept bytes. Memory-only bytes (the input marks the editor's panels
// set, the checker's valid byte) are left out.
bool sameKeptContent(TreeNode a, TreeNode b)
{
    // A missing node makes the pair different, even when both are missing. Comparing the child
    // counts first also lets the loop below use one index for both sides.
    if (!a || !b || Tree::childCount(a) != Tree::childCount(b))
        return false;
    const int level = Tree::nodeLevel(a);
    if (level != Tree::nodeLevel(b))
        return false;
    // Sequences (level 1) and channels (level 2) are compared over the leading bytes of their
    // records only. Deeper nodes are compared over the full record size noted in the header of the
    // first node.
    const size_t size = level == 1   ? Stim::kSequenceKeptBytes
                        : level == 2 ? Stim::kChannelKeptBytes
                                     : size_t(TreeNodes::header(a)->recordSize);
    if (std::memcmp(a, b, size) != 0)
        return false;
    for (int32_t i = 1; i <= Tree::childCount(a); ++i)
        if (!sameKeptContent(Tree::childNode(a, i), Tree::childNode(b, i)))
            return false;
    return true;
}

// A label no pool row has (compared without regard to case), cut to the 31 characters a
// label holds before it is compared: a longer name would otherwise pass the test and then
// collide once cut. The number that makes it unique is kept and the name shortened instead.
QByteArray uniquePoolLabel(const QStandardItemModel* model, const QByteArray& base, int ownRow = -1)
{
    // The names come from the list and not from the pool, because the list already shows rows
    // whose add event the core has yet to handle. A rename passes its own row, so that a name does
    // not collide with itself.
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r)
        if (r != ownRow)
            names << model->index(r, 0).data().toString().toLower();
    QByteArray unique = base.left(31);
    // With rows "ramp" and "RAMP1" the base "Ramp" is taken, "Ramp1" is taken too, and "Ramp2" is
    // returned. A base of 31 bytes is cut to 30 before a one-digit number and to 29 before a
    // two-digit one.
    for (int k = 1; names.contains(Tree::labelString(unique).toLower()); ++k) {
        const QByteArray suffix = QByteArray::number(k);
        unique = base.left(31 - suffix.size()) + suffix;
    }
    return unique;
}

// The numbers of a core event: the parts after its key. False when a part does not convert.
bool numbersOf(const QByteArray& text, const char* key, int count, QList<int>& numbers)
{
    // The key is matched as a prefix, as the token and the numbers follow it in the same text.
    if (!text.startsWith(key))
        return false;
    QList<QByteArray> parts = text.simplified().split(' ');
    parts.removeFirst();
    // A window-posted write-back carries its snapshot token first.
    if (!parts.isEmpty() && parts.first().startsWith('@'))
        parts.removeFirst();
    if (parts.size() < count)
        return false;
    numbers.clear();
    // The numbers are read from the end of the text. "StimEdit_CoreSwitchSeq @7 3" loses its key
    // and its token and gives the single number 3. The output list is unusable after a failure, as
    // it may be partly filled.
    for (int i = parts.size() - count; i < parts.size(); ++i) {
        bool ok = false;
        numbers << parts.at(i).toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

void okBox(const QString& text)
{
    // Without an alert object the text goes to the program's notes, so the message is not lost.
    if (Alert* a = Alert::Instance())
        a->ok(text);
    else
        CoreProgram::note(text);
}

bool refused(PState* state, const char* text)
{
    // Without a state object nothing is refused.
    return state && state->refuseIfAcquiring(QString::fromLatin1(text));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files

QString StimEdit::pendingPoolPath() const
{
    // The path is set by the window in openFile and taken by coreLoad, so it is read under the
    // lock they both use. It is empty when no load is waiting.
    QMutexLocker lock(&m_workLock);
    return m_pendingPath;
}

void StimEdit::updateTitle()
{
    const QString path = Settings::Path(Settings::PathKey::StimPool);
    // completeBaseName drops just the last suffix: "a.b.pgf" gives the title part "a.b".
    const QString base = QFileInfo(path).completeBaseName();
    setWindowTitle(base.isEmpty() ? QStringLiteral("Stimulus Editor") : QStringLiteral("Stimulus Editor: ") + base);
}

void StimEdit::setModified()
{
    // The converted field serves as the modified flag. It is set here and by the core handlers,
    // cleared by coreLoad after a load, and read by savePool to decide whether to ask the user.
    if (pool)
        pool->converted = 1;
    // Edits are checked as they are made while checking is on.
    if (checking && !filling && !reviewMode)
        recheck();
}

void StimEdit::openFile()
{
    if (refused(pstate, "File cannot be opened while acquiring!"))
        return;
    QString path = Settings::Path(Settings::PathKey::StimPool);
    if (!FileSelect::selectFile(path, tr("Stimulation File (*.pgf)"), 1, tr("Open Stimulation File")))
        return;
    raise();
    if (path.isEmpty())
        return;
    // The pool keeps its path until the core has read the new file: a failed load must not
    // bind the old pool to the new path.
    {
        QMutexLocker lock(&m_workLock);
        m_pendingPath = path;
    }
    postEvent("StimEdit_CoreLoad");
}

void StimEdit::coreLoad(const QByteArray& text)
{
    if (text != "StimEdit_CoreLoad" || !pool)
        return;
    QString path;
    {
        QMutexLocker lock(&m_workLock);
        // Without a pending path the current pool file is read again. The pending path is taken
        // and cleared in one locked step, so a load that fails below leaves nothing behind for the
        // next one.
        path = m_pendingPath.isEmpty() ? Settings::Path(Settings::PathKey::StimPool) : m_pendingPath;
        m_pendingPath.clear();
    }
    // The file is read into a tree of its own and without the lock, so the pool stays usable
    // meanwhile and is untouched if reading fails.
    StimTree fresh("Stim Load");
    if (!fresh.loadPool(path) || !fresh.rootNode()) {
        CoreProgram::error(QStringLiteral("Error reading stimulus tree!"));
        return;
    }
    {
        QMutexLocker lock(&m_workLock);
        if (!replacePoolContent(fresh)) {
            CoreProgram::error(QStringLiteral("Error reading stimulus tree!"));
            return;
        }
        // The content now equals the file just read, so there is nothing to save, and the pool no
        // longer stands in for a file that could not be read.
        pool->converted = 0;
        pool->unreadPath.clear();
    }
    Settings::SetPath(Settings::PathKey::StimPool, path);
    // The signals go out after the lock is released, so that whoever rebuilds the list or checks
    // sequences can take it.
    emit sigCreateModel();
    emit sigCheckAfterLoad();
}

// The pool object stays (the core and the other windows hold it): its sequences and root
// record are replaced by those of the file just read. The file's sequences are copied in
// behind the old ones first, so that a failed copy leaves the old pool whole.
bool StimEdit::replacePoolContent(StimTree& fresh)
{
    // A pool without a root gets one first, as the copies below need a parent. The caller holds
    // the work lock for the whole replacement.
    TreeNode root = pool->rootNode();
    if (!root)
        root = pool->newNode(nullptr);
    if (!root || !fresh.rootNode())
        return false;
    const int old = pool->rootChildCount();
    const int count = fresh.rootChildCount();
    for (int i = 1; i <= count; ++i) {
        if (!pool->copyBranch(fresh.rootChild(i), root, old + i)) {
            // Undoes the copies made so far. With 3 old sequences and a failure on the second new
            // one, child 4 is removed and the 3 old ones remain.
            while (pool->rootChildCount() > old)
                pool->removeRootChild(old + 1);
            return false;
        }
    }
    // The children move up after each removal, so taking out the first one as many times as there
    // were old sequences leaves exactly the new ones.
    for (int i = 0; i < old; ++i)
        pool->removeRootChild(1);
    std::memcpy(root, fresh.rootNode(), sizeof(Stim::StimRootRec));
    // These pointers may refer to sequences that were just removed.
    pool->curSequence = pool->curChannel = pool->curSegment = nullptr;
    return true;
}

void StimEdit::mergeFile()
{
    if (refused(pstate, "File cannot be merged while acquiring!"))
        return;
    postEvent("StimEdit_CoreMerge");
}

void StimEdit::coreMerge(const QByteArray& text)
{
    if (text != "StimEdit_CoreMerge" || !pool)
        return;
    // The file is chosen before the work lock is taken: the file selector waits for the window
    // thread, whose checks take the same lock.
    QString path;
    const bool chosen = StimTree::chooseMergeFile(path);
    {
        QMutexLocker lock(&m_workLock);
        if (chosen)
            pool->mergeFrom(path);
        pool->converted = 1;
    }
    // Emitted outside the locked block, as the signals in coreLoad are.
    emit sigCreateModel();
}

void StimEdit::saveFile()
{
    if (refused(pstate, "File cannot be saved while acquiring!") || !pool)
        return;
    // One invalid sequence in the pool stops the whole save. The valid bytes looked at are the
    // pool's, which storeSequence brings over from the work copy.
    for (int i = 1; i <= pool->rootChildCount(); ++i) {
        if (!Stim::seqRec(pool->rootChild(i))->valid) {
            okBox(QStringLiteral("Cannot store PGF-file: Some sequences are invalid!"));
            return;
        }
    }
    // A pool standing in for a file that could not be read goes to a file the user chooses.
    if (!choosePathBesideUnread())
        return;
    // The order of the two events matters: the shown work copy has to be in the pool before the
    // pool is written, or the file would miss the latest edits.
    postSaveSequence();
    postEvent("StimEdit_CoreSave");
}

bool StimEdit::choosePathBesideUnread()
{
    QString unread;
    {
        // The path is copied out and the lock released at once, because the file selector below
        // can stay open for long.
        QMutexLocker lock(&m_workLock);
        unread = pool ? pool->unreadPath : QString();
    }
    const QString path = Settings::Path(Settings::PathKey::StimPool);
    // There is nothing to choose when no file failed to be read, or when the settings already name
    // another file. A false result below means the user cancelled, and the callers then do not
    // save.
    if (unread.isEmpty() || !PoolTree::isSameFile(path, unread))
        return true;
    QString chosen = PoolTree::savePath(path, unread);
    if (!FileSelect::selectFile(chosen, tr("Stimulation File (*.pgf)"), 2, tr("Save Stimulation File"))
        || chosen.isEmpty())
        return false;
    raise();
    Settings::SetPath(Settings::PathKey::StimPool, chosen);
    {
        // The user chose this file, also when it is the one that could not be read.
        QMutexLocker lock(&m_workLock);
        if (pool)
            pool->unreadPath.clear();
    }
    updateTitle();
    return true;
}

void StimEdit::coreSave(const QByteArray& text)
{
    if (text != "StimEdit_CoreSave" || !pool)
        return;
    QMutexLocker lock(&m_workLock);
    // The modified flag stays set when the file could not be written, so that quitting asks
    // again instead of losing the edits.
    pool->savePool();
    // The work tree's root record is brought in line with the pool's after the save, except for
    // its first four bytes, which each tree keeps for itself. Doing it under the same lock keeps
    // coreSaveParams from seeing half a copy.
    if (workTree && workTree->rootNode() && pool->rootNode())
        std::memcpy(static_cast<char*>(workTree->rootNode()) + sizeof(int32_t),
                    static_cast<const char*>(pool->rootNode()) + sizeof(int32_t),
                    sizeof(Stim::StimRootRec) - sizeof(int32_t));
}

void StimEdit::saveFileAs()
{
    QString unread;
    {
        QMutexLocker lock(&m_workLock);
        unread = pool ? pool->unreadPath : QString();
    }
    QString path = PoolTree::savePath(Settings::Path(Settings::PathKey::StimPool), unread);
    if (!FileSelect::selectFile(path, tr("Stimulation File (*.pgf)"), 2, tr("Save Stimulation File")))
        return;
    raise();
    if (path.isEmpty())
        return;
    // The new path has to be in the settings before saveFile runs, since saveFile and the core
    // work with the path found there.
    Settings::SetPath(Settings::PathKey::StimPool, path);
    // Choosing the unread file itself is a deliberate answer. Clearing the mark here keeps
    // saveFile from asking for a path a second time.
    if (PoolTree::isSameFile(path, unread)) {
        QMutexLocker lock(&m_workLock);
        if (pool)
            pool->unreadPath.clear();
    }
    saveFile();
    updateTitle();
}

void StimEdit::savePool(bool* cancel)
{
    // When the flag is already set, something else has stopped the closing, and the user is not
    // asked as well.
    if (!cancel || *cancel || !pool)
        return;
    // An unmodified pool needs no question. It is still written once when it was built from
    // defaults and its file does not exist yet. The cancel flag stays false on this path.
    if (!pool->converted) {
        if (m_poolFromDefaults && !QFileInfo::exists(Settings::Path(Settings::PathKey::StimPool))) {
            QMutexLocker lock(&m_workLock);
            pool->savePool();
        }
        return;
    }
    *cancel = true;
    Alert* a = Alert::Instance();
    // Answer 1 saves and answer 2 drops the edits. Without an alert object nobody can be asked,
    // and 2 is assumed. The cancel flag was set beforehand, so the Cancel button, a cancelled file
    // choice and a failed write all leave it set and keep the program open.
    const int answer = a ? a->choice(QStringLiteral("The Stimulus-Pool was modified:"), QStringLiteral("Save"),
                                     QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 1)
                         : 2;
    if (answer == 1) {
        if (!choosePathBesideUnread())
            return;
        QMutexLocker lock(&m_workLock);
        if (pool->savePool())
            *cancel = false;
    } else if (answer == 2) {
        *cancel = false;
    }
}

void StimEdit::deactivate(const QByteArray& name)
{
    // A sequence that failed its check stays out of the pool; a start of it asks
    // `shownCopyFailed` and refuses.
    if (name != "StimEdit" || !checking || reviewMode)
        return;
    // The pool is not changed from here while an acquisition or a protocol is running.
    if (PState::Acquiring() || PState::Executing())
        return;
    postSaveSequence();
}

bool StimEdit::shownCopyFailed(int position) const
{
    QMutexLocker lock(&m_workLock);
    // In review mode curSeq is a sequence under review, and the editor's own work copy is kept in
    // savedSeq.
    TreeNode shown = reviewMode ? savedSeq : curSeq;
    // Positions count from 1 and m_workRow from 0: position 3 is the shown copy when m_workRow is
    // 2. Any other position gives false, since this method knows nothing about sequences that are
    // not in the editor.
    return shown && position >= 1 && m_workRow + 1 == position && !Stim::seqRec(shown)->valid;
}

void StimEdit::bundleToPool()
{
    if (!pool || !bndlTree || poolModel->rowCount() >= maxSequences)
        return;
    // The source is looked for in three steps: the sequence shown in review mode, then the one the
    // selected series names through its StimIndex, then the bundle tree's current sequence.
    TreeNode source = reviewMode ? curSeq : nullptr;
    if (!source && bndlSeries) {
        const int n = static_cast<const Puls::SeriesRec*>(bndlSeries)->StimIndex;
        source = bndlTree->rootChild(n);
    }
    if (!source)
        source = bndlTree->currentSequence();
    if (!source)
        return;
    const QByteArray label = Tree::nodeLabel(source);
    const QByteArray unique = uniquePoolLabel(poolModel, label);
    // The snapshot is taken first because everything after it depends on the copy: an empty token
    // ends the method before the list has changed.
    const QByteArray token = snapshotToken(source);
    if (token.isEmpty()) {
        CoreProgram::error(QStringLiteral("Copying of bundle sequence '%1' to Stimulus-Pool failed !")
                               .arg(Tree::labelString(label)));
        return;
    }
    {
        QMutexLocker lock(&m_workLock);
        // The token text looks like " @12", so skipping two characters gives the number. The
        // snapshot is looked up but stays registered, because coreAddSeq takes it out later. The
        // new label and valid byte are set on the copy and leave the bundle as it is.
        TreeNode copy = m_snapshotOf.value(token.mid(2).toULongLong());
        Tree::setNodeLabel(copy, unique);
        Stim::seqRec(copy)->valid = 1;
        // Noting the token here lets coreAddSeq tell a bundle copy from an ordinary add and report
        // its failure by name.
        m_bundleCopies.insert(token.mid(2).toULongLong());
    }
    const int row = poolModel->rowCount();
    // The pool changes on the core thread, in order with acquisition reading it.
    postEvent(QByteArray("StimEdit_CoreAddSeq") + token + ' ' + QByteArray::number(row + 1));
    auto* item = new QStandardItem(Tree::labelString(unique));
    item->setToolTip(item->text());
    item->setEditable(true);
    // In review mode the list gains the row and nothing else: selection and work copy stay with
    // the reviewed data.
    if (reviewMode) {
        poolModel->appendRow(item);
        return;
    }
    blockPoolViews(true);
    poolModel->appendRow(item);
    const QModelIndex previous = ui->sequenceView->currentIndex();
    // The sequence being left is written back under its own row while curSeq still points to it.
    // The add event posted earlier appends at the end, so it does not shift this row number.
    if (previous.isValid() && curSeq)
        postEvent(QByteArray("StimEdit_CoreSwitchSeq") + snapshotToken(curSeq) + ' ' +
                  QByteArray::number(previous.row() + 1));
    {
        QMutexLocker lock(&m_workLock);
        if (workTree->insertCopyAtRoot(source, 1)) {
            curSeq = workTree->rootChild(1);
            Tree::setNodeLabel(curSeq, unique);
            Stim::seqRec(curSeq)->valid = 1;
        }
    }
    // The views are blocked during the switch, so that the selection change does not load the row
    // from the pool, which may not hold it yet. The work copy was put in place by hand above.
    ui->sequenceView->selectionModel()->setCurrentIndex(poolModel->index(row, 0), QItemSelectionModel::ClearAndSelect);
    blockPoolViews(false);
    if (previous.isValid())
        if (QStandardItem* it = poolModel->itemFromIndex(previous))
            it->removeRows(0, it->rowCount());
    m_workRow = row;
    fillSequenceItems(poolModel->index(row, 0));
    emit sigSyncSequence(poolModel->index(row, 0), previous);
}

// ---------------------------------------------------------------------------------------------
// Write-back of the work copy

QByteArray StimEdit::snapshotToken(TreeNode sequence)
{
    // Events are handled later, when the work copy may have been edited or replaced. Each event
    // therefore carries the number of a private copy. The text starts with a space so it can
    // follow the event key directly. It is empty when there is no sequence or the copy failed. The
    // method takes the work lock itself, and its callers here do not hold it.
    if (!sequence)
        return {};
    QMutexLocker lock(&m_workLock);
    if (!m_snapshots)
        m_snapshots = new StimTree("Work Snapshots");
    if (!m_snapshots->rootNode())
        m_snapshots->newNode(nullptr);
    if (!m_snapshots->insertCopyAtRoot(sequence, m_snapshots->rootChildCount() + 1))
        return {};
    const quint64 token = m_nextToken++;
    m_snapshotOf.insert(token, m_snapshots->rootChild(m_snapshots->rootChildCount()));
    return QByteArray(" @") + QByteArray::number(token);
}

// Called with the work lock held.
TreeNode StimEdit::takeSnapshot(const QByteArray& text)
{
    // A token counts only when key, token and at least one number are present, as in
    // "StimEdit_CoreSaveSeq @12 3".
    const QList<QByteArray> parts = text.simplified().split(' ');
    if (parts.size() < 3 || !parts.at(1).startsWith('@'))
        return nullptr;
    bool ok = false;
    const quint64 token = parts.at(1).mid(1).toULongLong(&ok);
    // Taking the entry out means a token can be used once. The node itself stays in the snapshot
    // tree, and the caller has to remove it there. An unknown token gives null.
    return ok ? m_snapshotOf.take(token) : nullptr;
}

void StimEdit::writeBackRepairs(const std::function<void()>& check)
{
    // Only a write-back taken while the check ran (inside its question) carries the copy from
    // before the repair; without one the pool gets the repaired copy in the ordinary way.
    const quint64 tokens = m_nextToken;
    TreeNode before = nullptr;
    if (curSeq) {
        QMutexLocker lock(&m_workLock);
        if (!m_snapshots)
            m_snapshots = new StimTree("Work Snapshots");
        if (!m_snapshots->rootNode())
            m_snapshots->newNode(nullptr);
        // This copy gets no token, so no event can claim it. It is removed again further down.
        if (m_snapshots->insertCopyAtRoot(curSeq, m_snapshots->rootChildCount() + 1))
            before = m_snapshots->rootChild(m_snapshots->rootChildCount());
    }
    // The check runs without the lock, because it may ask the user and post events that take the
    // lock themselves.
    check();
    if (!before)
        return;
    bool repaired = false;
    {
        QMutexLocker lock(&m_workLock);
        // A changed token counter shows that a snapshot was taken during the check: 12 before and
        // 13 after means one. The sequence is then posted again only if its kept bytes differ from
        // those before the check.
        repaired = m_nextToken != tokens && curSeq && !sameKeptContent(before, curSeq);
        m_snapshots->removeNode(before);
    }
    if (repaired)
        postSaveSequence();
}

void StimEdit::postSaveSequence()
{
    const QModelIndex cur = ui->sequenceView->currentIndex();
    // An index of another model has no pool row that the copy could be stored under.
    if (!cur.isValid() || cur.model() != poolModel)
        return;
    TreeNode s = reviewMode && savedSeq ? savedSeq : curSeq;
    postEvent(QByteArray("StimEdit_CoreSaveSeq") + snapshotToken(s) + ' ' + QByteArray::number(cur.row() + 1));
}

bool StimEdit::canStoreSequence(TreeNode sequence, int n) const
{
    // Replacing a sequence by an identical one is skipped. A null sequence and a row the pool does
    // not have are refused here too.
    return pool && sequence && pool->rootChild(n) && !Tree::sameBranch(sequence, pool->rootChild(n));
}

void StimEdit::storeSequence(TreeNode sequence, int n)
{
    if (canStoreSequence(sequence, n)) {
        // Memory-only bytes are handed over as well (a sequence the checker passed again is
        // valid in the pool too), but only a change a file keeps is one to ask about at quit.
        const bool edited = !sameKeptContent(sequence, pool->rootChild(n));
        // The comparison above has to come first, since this call replaces the pool's old sequence
        // that it reads.
        pool->replaceRootChild(sequence, n);
        if (edited)
            pool->converted = 1;
    }
}

// A write-back event: the copy the event carries, else (where allowed) the live work copy,
// replaces the pool's sequence n.
void StimEdit::storeFromEvent(const QByteArray& text, const char* key, bool liveFallback)
{
    QList<int> n;
    if (!numbersOf(text, key, 1, n) || !pool)
        return;
    // The lock covers everything from taking the snapshot to removing it, so that neither the
    // snapshot nor the live work copy changes while it is being stored.
    QMutexLocker lock(&m_workLock);
    TreeNode snapshot = takeSnapshot(text);
    TreeNode s = snapshot ? snapshot : liveFallback ? (reviewMode ? savedSeq : curSeq) : nullptr;
    // A row the pool does not have is passed over, but the snapshot is released below all the
    // same.
    if (n[0] >= 1 && n[0] <= pool->rootChildCount())
        storeSequence(s, n[0]);
    // Removed last, because storeSequence still reads from it.
    if (snapshot)
        m_snapshots->removeNode(snapshot);
}

void StimEdit::coreSaveSeq(const QByteArray& text) { storeFromEvent(text, "StimEdit_CoreSaveSeq", true); }

// There is no fallback to the live copy here: by the time this event is handled, curSeq is the
// sequence switched to, and storing it would overwrite the row of the one that was left.
void StimEdit::coreSwitchSeq(const QByteArray& text) { storeFromEvent(text, "StimEdit_CoreSwitchSeq", false); }

void StimEdit::coreAddSeq(const QByteArray& text)
{
    QList<int> n;
    if (!numbersOf(text, "StimEdit_CoreAddSeq", 1, n) || !pool)
        return;
    QMutexLocker lock(&m_workLock);
    TreeNode snapshot = takeSnapshot(text);
    // If no snapshot could be made, the live work copy is inserted, which is the new sequence as
    // long as the user has not moved on.
    TreeNode s = snapshot ? snapshot : curSeq;
    // An insert may name the row behind the last one, nothing further.
    const bool inserted = s && n[0] >= 1 && n[0] <= pool->rootChildCount() + 1 && pool->insertCopyAtRoot(s, n[0]);
    if (inserted)
        pool->converted = 1;
    if (snapshot) {
        const quint64 token = text.simplified().split(' ').value(1).mid(1).toULongLong();
        // Removing the token tells whether it belonged to a bundle copy. The message needs the
        // snapshot's label, so the snapshot is removed after it.
        if (m_bundleCopies.remove(token) && !inserted)
            CoreProgram::error(QStringLiteral("Copying of bundle sequence '%1' to Stimulus-Pool failed !")
                                   .arg(Tree::labelString(snapshot)));
        m_snapshots->removeNode(snapshot);
    }
}

void StimEdit::coreDelSeq(const QByteArray& text)
{
    QList<int> n;
    if (!numbersOf(text, "StimEdit_CoreDelSeq", 1, n) || !pool)
        return;
    QMutexLocker lock(&m_workLock);
    // The row numbers were right when the event was posted. They are checked again because the
    // pool may have changed since then.
    if (n[0] < 1 || n[0] > pool->rootChildCount())
        return;
    pool->removeRootChild(n[0]);
    pool->converted = 1;
}

void StimEdit::coreMoveSeq(const QByteArray& text)
{
    QList<int> n;
    if (!numbersOf(text, "StimEdit_CoreMoveSeq", 2, n) || !pool)
        return;
    QMutexLocker lock(&m_workLock);
    const int count = pool->rootChildCount();
    // The target is an insertion place counted before the source is taken out, so it may be one
    // behind the last row: with 4 sequences, 5 moves one to the end.
    if (n[0] < 1 || n[0] > count || n[1] < 1 || n[1] > count + 1)
        return;
    if (pool->moveChild(pool->rootNode(), n[0], n[1]))
        pool->converted = 1;
}

void StimEdit::coreSaveParams(const QByteArray& text)
{
    if (text != "StimEdit_CoreUpdateParams" || !pool || !workTree)
        return;
    // The set of edited parameters is read and cleared under the same lock as the copying.
    QMutexLocker lock(&m_workLock);
    TreeNode work = workTree->rootNode();
    TreeNode root = pool->rootNode();
    if (!work || !root)
        return;
    // Only what the user changed: a protocol's pending change of another parameter stays.
    bool changed = false;
    for (int i = 0; i < Stim::kParams; ++i) {
        // Bit i of the mask stands for parameter i: a mask of 8 copies parameter 3 alone.
        if (!(m_paramsEdited & (1u << i)))
            continue;
        Stim::StimRootRec* w = Stim::rootRec(work);
        Stim::StimRootRec* p = Stim::rootRec(root);
        // Equal values are not copied, so an edit that was taken back does not mark the pool as
        // modified.
        if (std::memcmp(w->params[i], p->params[i], sizeof p->params[i]) != 0 ||
            std::memcmp(w->paramNames[i], p->paramNames[i], 32) != 0) {
            std::memcpy(p->params[i], w->params[i], sizeof p->params[i]);
            std::memcpy(p->paramNames[i], w->paramNames[i], 32);
            changed = true;
        }
    }
    // Cleared also when nothing differed, as the edits have been dealt with either way.
    m_paramsEdited = 0;
    if (changed) {
        pool->converted = 1;
        emit sigUpdateSourceVoltDur();
    }
}

// ---------------------------------------------------------------------------------------------
// Sequences

void StimEdit::addSequence()
{
    noteRun(__func__);
    // The length of the list is what counts against the limit, because sequences whose add event
    // is still waiting are in it already.
    if (!editable() || !workTree || poolModel->rowCount() >= maxSequences)
        return;
    QByteArray name = "New Sequence";
    const QByteArray unique = uniquePoolLabel(poolModel, name);
    TreeNode s = nullptr;
    {
        QMutexLocker lock(&m_workLock);
        s = StimTree::addSequence(pool, workTree, workTree->rootNode());
        if (s)
            Tree::setNodeLabel(s, unique.left(31));
    }
    // A failure leaves here before the list is touched, so list and pool still agree.
    if (!s)
        return;
    auto* item = new QStandardItem(Tree::labelString(unique.left(31)));
    item->setToolTip(item->text());
    item->setEditable(true);
    blockPoolViews(true);
    poolModel->appendRow(item);
    blockPoolViews(false);
    const int row = poolModel->rowCount() - 1;
    // The new sequence is the work tree's first; the selection writes the previous one back
    // and copies the pool's row, which does not exist yet: show the new one directly.
    QItemSelectionModel* sel = ui->sequenceView->selectionModel();
    const QModelIndex previous = sel->currentIndex();
    // This has to be posted while curSeq is still the previous sequence. It also comes before the
    // add event, so the core stores the old copy first and then inserts the new sequence behind
    // the last row.
    if (previous.isValid())
        postEvent(QByteArray("StimEdit_CoreSwitchSeq") + snapshotToken(curSeq) + ' ' +
                  QByteArray::number(previous.row() + 1));
    blockPoolViews(true);
    sel->setCurrentIndex(poolModel->index(row, 0), QItemSelectionModel::ClearAndSelect);
    blockPoolViews(false);
    // Channel and segment rows exist below the current sequence only, so those of the one just
    // left are taken out.
    if (previous.isValid())
        if (QStandardItem* it = poolModel->itemFromIndex(previous))
            it->removeRows(0, it->rowCount());
    curSeq = s;
    // m_workRow names the list row that the work copy belongs to. It has to change together with
    // curSeq, because renames, moves and shownCopyFailed rely on the pair.
    m_workRow = row;
    fillSequenceItems(poolModel->index(row, 0));
    postEvent(QByteArray("StimEdit_CoreAddSeq") + snapshotToken(curSeq) + ' ' + QByteArray::number(row + 1));
    setModified();
    emit sigSyncSequence(poolModel->index(row, 0), previous);
}

void StimEdit::duplSequence()
{
    noteRun(__func__);
    const QModelIndex cur = ui->sequenceView->currentIndex();
    if (!editable() || !workTree || !curSeq || !cur.isValid() || poolModel->rowCount() >= maxSequences)
        return;
    // The name is taken from the list row and made unique: a copy of "Ramp" becomes "Ramp1" if
    // that is free.
    const QByteArray unique = uniquePoolLabel(poolModel, Tree::labelBytes(cur.data().toString()));
    TreeNode copy = nullptr;
    {
        QMutexLocker lock(&m_workLock);
        // The copy is made from the work copy and so includes edits the pool does not have yet. It
        // goes in as the first child, while curSeq keeps pointing to the original until the switch
        // further down.
        if (workTree->insertCopyAtRoot(curSeq, 1)) {
            copy = workTree->rootChild(1);
            Tree::setNodeLabel(copy, unique.left(31));
        }
    }
    if (!copy)
        return;
    auto* item = new QStandardItem(Tree::labelString(unique.left(31)));
    item->setToolTip(item->text());
    item->setEditable(true);
    blockPoolViews(true);
    poolModel->appendRow(item);
    const int row = poolModel->rowCount() - 1;
    // curSeq is still the original here, so its state is stored under the old row before the work
    // copy changes.
    postEvent(QByteArray("StimEdit_CoreSwitchSeq") + snapshotToken(curSeq) + ' ' + QByteArray::number(cur.row() + 1));
    ui->sequenceView->selectionModel()->setCurrentIndex(poolModel->index(row, 0), QItemSelectionModel::ClearAndSelect);
    blockPoolViews(false);
    if (QStandardItem* it = poolModel->itemFromIndex(cur))
        it->removeRows(0, it->rowCount());
    curSeq = copy;
    m_workRow = row;
    fillSequenceItems(poolModel->index(row, 0));
    postEvent(QByteArray("StimEdit_CoreAddSeq") + snapshotToken(curSeq) + ' ' + QByteArray::number(row + 1));
    setModified();
    emit sigSyncSequence(poolModel->index(row, 0), cur);
}

void StimEdit::delSequence()
{
    noteRun(__func__);
    if (!editable())
        return;
    const int count = poolModel->rowCount();
    // Tested on the list, as the pool may not have caught up with earlier events.
    if (count <= 1) {
        okBox(QStringLiteral("The last sequence cannot be deleted."));
        return;
    }
    const QModelIndex cur = ui->sequenceView->currentIndex();
    if (!cur.isValid() || !curSeq || !pool)
        return;
    const int row = cur.row();
    // The next row takes over, or the previous one when the last row is deleted. With 3 rows,
    // deleting row 1 picks row 2, and deleting row 2 picks row 1.
    const int neighbour = row + 1 < count ? row + 1 : row - 1;
    // The neighbour is copied before the core removes the row, so the rows still agree.
    {
        QMutexLocker lock(&m_workLock);
        pool->copyToWorkPool(workTree, neighbour + 1, true);
        curSeq = workTree->rootChild(1);
    }
    // The flag and the blocked signals cover the removal and the new selection together, so that
    // the deleted sequence is not written back and the list's own handlers do not load a row in
    // between.
    removingSequence = true;
    blockModelSignals(true);
    blockPoolViews(true);
    poolModel->removeRow(row);
    // A neighbour behind the deleted row has moved up by one: after deleting row 1, the former row
    // 2 is found at row 1. A neighbour in front keeps its row.
    const QModelIndex next = poolModel->index(neighbour > row ? row : neighbour, 0);
    ui->sequenceView->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    blockPoolViews(false);
    blockModelSignals(false);
    removingSequence = false;
    // This event needs no snapshot, so its key ends in a space and the row number follows
    // directly.
    postEvent(QByteArray("StimEdit_CoreDelSeq ") + QByteArray::number(row + 1));
    m_workRow = next.row();
    fillSequenceItems(next);
    ui->StimEdit_DelSequence->setEnabled(poolModel->rowCount() > 1);
    setModified();
}

// A row was dropped: `from` was its row, `to` is the row it stands at now. The pool moves it
// in front of the row that held position t before the source row was taken out.
void StimEdit::finishDragNDrop(const QModelIndex& parent, int from, int to)
{
    if (parent.isValid()) {
        // Only segments are dragged below the sequence level; channels cannot be.
        if (parent.parent().isValid())
            moveSegment(from, to);
        return;
    }
    const int count = poolModel->rowCount();
    // Moving row 1 down to row 3 gives t = 4 and posts "2 5", since pool positions count from 1.
    // Moving row 3 up to row 1 gives t = 1 and posts "4 2".
    const int t = to > from ? to + 1 : to;
    if (from < 0 || from >= count || t < 0 || t > count)
        return;
    // The work copy goes back under its row before the move; afterwards it stays the work
    // copy at its new row, so that nothing is read from a pool the core has not moved yet.
    const int work = m_workRow;
    // Posted before the move, because the row number in it is the one from before the move.
    if (work >= 0)
        postEvent(QByteArray("StimEdit_CoreSaveSeq") + snapshotToken(curSeq) + ' ' + QByteArray::number(work + 1));
    postEvent(QByteArray("StimEdit_CoreMoveSeq ") + QByteArray::number(from + 1) + ' ' + QByteArray::number(t + 1));
    // The dragged row may be the work copy's own or may pass over it. Moving 1 to 3 takes a work
    // copy from row 2 to row 1, and moving 3 to 1 takes it from row 2 to row 3. Rows outside the
    // range keep their number.
    if (work == from)
        m_workRow = to;
    else if (from < work && work <= to)
        m_workRow = work - 1;
    else if (to <= work && work < from)
        m_workRow = work + 1;
    blockPoolViews(true);
    if (m_workRow >= 0)
        ui->sequenceView->selectionModel()->setCurrentIndex(poolModel->index(m_workRow, 0),
                                                            QItemSelectionModel::ClearAndSelect);
    blockPoolViews(false);
    if (m_workRow >= 0)
        fillSequenceItems(poolModel->index(m_workRow, 0));
}

// ---------------------------------------------------------------------------------------------
// Channels

void StimEdit::addChannel()
{
    noteRun(__func__);
    const QModelIndex seqIndex = ui->sequenceView->currentIndex();
    if (!editable() || !curSeq || !seqIndex.isValid())
        return;
    const int n = Tree::childCount(curSeq);
    const int lastLink = n > 0 ? Stim::chanRec(Tree::childNode(curSeq, n))->linkedChannel : 0;
    const int photoKind = Settings::values().photoKind;
    const bool photoDigital = photoKind == 2 || photoKind == 3;
    const bool photoAnalog = photoKind == 1 || photoKind == 4;
    const int filterDac = program() && program()->actionOf("Photometry_DacFilter")
                              ? program()->actionOf("Photometry_DacFilter")->listIndex()
                              : 0;
    ChannelSelect dialog(this, photoDigital, photoAnalog, filterDac);
    prepareChannelSelect(dialog, nullptr);
    const int accepted = dialog.exec();
    // Called before the result is looked at, so it happens after a cancel as well.
    enablePhotoInputs(false, false);
    int outKind = 0, outChannel = 0, inKind = 0, inChannel = 0;
    dialog.outputSelection(outKind, outChannel);
    dialog.inputSelection(inKind, inChannel);
    // A channel with neither an output nor an input is not created, even when the dialog was
    // accepted.
    if (accepted != QDialog::Accepted || (outKind == 0 && inKind == 0))
        return;
    if (n >= maxChannels) {
        CoreProgram::error(QStringLiteral("No further channels can be added."));
        return;
    }
    TreeNode node = nullptr;
    {
        QMutexLocker lock(&m_workLock);
        // A further channel starts as a copy of the last one and so brings its segments along. The
        // fields that belong to one particular channel, such as units, channel numbers, leak and
        // compression settings, are reset below.
        if (n >= 1 && workTree->insertCopy(Tree::childNode(curSeq, n), curSeq, n + 1)) {
            node = Tree::childNode(curSeq, n + 1);
            Stim::ChannelRec* c = Stim::chanRec(node);
            std::strcpy(c->adUnit, "V");
            std::strcpy(c->daUnit, "V");
            c->adChannel = 0;
            c->daChannel = 0;
            c->digOutBit = 0;
            c->zeroSegment = 0;
            c->flags = Stim::ChannelFlag::StimScale;
            c->leakStore = 0;
            c->leakPulsesOn = false;
            std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
            c->compressFlags = 0;
            c->compressSkip = 0;
            c->compressOffset = 0;
            if (n == 1) {
                c->adChannel = int16_t(Settings::values().voltageIn);
                c->linkedChannel = 1;
            }
        } else if (n == 0) {
            // The first channel has nothing to be copied from and may arrive without segments,
            // which the insertSegment call further down makes up for.
            node = workTree->addChannel(curSeq);
        }
        if (node) {
            Stim::ChannelRec* c = Stim::chanRec(node);
            c->daMode = uint8_t(outKind);
            c->adMode = uint8_t(inKind);
            // A channel with an output is linked to itself, and one without takes over the link of
            // the last channel. For a third channel (n = 2) this is 3 with an output, and whatever
            // channel 2 is linked to without one.
            c->linkedChannel = outKind != 0 ? n + 1 : lastLink;
            if (outKind == Stim::AnalogOutput) {
                c->daChannel = int16_t(outChannel);
                // Scaled as its DA is: by the amplifier on its stimulus output, else by the DA's
                // own table, as choosing the DA in the channel's panel does.
                c->flags = StimLinks::IsStimDac(outChannel) ? Stim::ChannelFlag::StimScale
                                                            : Stim::ChannelFlag::DaScaling;
            } else if (outKind == Stim::DigitalOutput) {
                c->digOutBit = int16_t(outChannel);
            } else if (outKind == Stim::DigitalWordOut && photoDigital) {
                c->flags |= Stim::ChannelFlag::Wavelength;
            }
            if (inKind == Stim::AnalogInput || inKind == Stim::DigitalInput)
                c->adChannel = int16_t(inChannel);
        }
    }
    if (!node)
        return;
    // Set after the locked block has ended, unlike the plain input channel numbers above.
    if (inKind == Stim::VirtualTrace) {
        bool ok = true;
        setVirtualInput(Stim::chanRec(node), inChannel, ok);
    }
    fillSequenceItems(seqIndex);
    // The new channel has to be current before insertSegment is called, because that method works
    // on the current channel. Its row is n, as n was the count before the insert.
    ui->channelView->setCurrentIndex(poolModel->index(n, 0, seqIndex));
    if (Tree::childCount(node) == 0)
        insertSegment(0, 0, true);
    // A channel on the light source's DA or position output is a wavelength or position
    // channel, with its unit ("nm") and levels, as one switched there in its panel is.
    if (outKind == Stim::AnalogOutput || outKind == Stim::DigitalWordOut) {
        updateWavelengthChannels(node);
        revalidate();
    }
    setModified();
}

void StimEdit::delChannel()
{
    noteRun(__func__);
    const QModelIndex cur = ui->channelView->currentIndex();
    if (!editable() || !cur.isValid() || !curSeq || !curChan)
        return;
    // The last channel of a sequence stays.
    if (Tree::childCount(curSeq) < 2)
        return;
    {
        QMutexLocker lock(&m_workLock);
        TreeNode node = curChan;
        workTree->removeNode(node);
    }
    // Both pointers refer to nodes that are gone now. They have to be null before the refill,
    // which looks at the sequence again.
    curChan = nullptr;
    curSeg = nullptr;
    refillCurrentSequence();
    setModified();
}

void StimEdit::refillCurrentSequence()
{
    const QModelIndex seqIndex = ui->sequenceView->currentIndex();
    if (seqIndex.isValid())
        fillSequenceItems(seqIndex);
}

// ---------------------------------------------------------------------------------------------
// Segments

bool StimEdit::insertSegment(int mode, int position, bool select)
{
    if (!curSeq || !curChan)
        return false;
    const QModelIndex chanIndex = ui->channelView->currentIndex();
    const QModelIndex segIndex = ui->segmentView->currentIndex();
    if (!chanIndex.isValid())
        return false;
    const int count = Tree::childCount(curChan);
    if (count >= maxSegments)
        return false;
    // Mode 0 appends, mode 1 inserts at the current row, mode 2 does the same with a copy of the
    // current segment, and mode 3 puts such a copy at the given position. Without a current
    // segment the row is -1 in modes 1 and 2, and nothing is inserted.
    int row = mode == 0 ? count : mode == 3 ? position : segIndex.row();
    if (row < 0)
        return false;
    const Stim::SegmentRec* source = sgm();
    // The source is copied by value before the tree changes, so that its content does not depend
    // on where its node is afterwards.
    Stim::SegmentRec copy{};
    if (source)
        copy = *source;
    const Stim::ChannelRec* current = chan();
    const int chanRow = chanIndex.row();
    bool any = false;
    {
        QMutexLocker lock(&m_workLock);
        // The channels sharing one timing get the segment at the same row, last channel first.
        for (int c = Tree::childCount(curSeq); c >= 1; --c) {
            TreeNode ch = Tree::childNode(curSeq, c);
            const bool same = ch == curChan;
            // A channel with separate timing changes alone. Otherwise every channel without
            // separate timing takes part, which keeps the rows of the group in step.
            if (current->separateTiming ? !same : Stim::chanRec(ch)->separateTiming)
                continue;
            const int n = Tree::childCount(ch);
            // The row counts from 0, so the same number counted from 1 names the segment in front
            // of the new one: inserting at row 2 looks at segment 2. At row 0 there is nothing in
            // front.
            if (n > 0 && row > 0 && row <= n && Stim::segRec(Tree::childNode(ch, row))->segClass == Stim::Continuous) {
                // The lock is let go while the message waits for the user, as others need it
                // meanwhile.
                lock.unlock();
                okBox(QStringLiteral("Cannot append a segment after a continuous segment!"));
                lock.relock();
                continue;
            }
            TreeNode seg = mode == 0 ? workTree->addSegment(ch) : workTree->insertSegment(ch, row + 1);
            if (!seg)
                continue;
            if (mode >= 2 && source) {
                // The tree gave the new segment a mark of its own, which has to survive when the
                // copied record is laid over it.
                const int32_t mark = Stim::segRec(seg)->mark;
                *Stim::segRec(seg) = copy;
                Stim::segRec(seg)->mark = mark;
            }
            any = true;
        }
    }
    // If no channel took the segment, list and selection stay as they are.
    if (!any)
        return false;
    const QModelIndex seqIndex = ui->sequenceView->currentIndex();
    fillSequenceItems(seqIndex);
    // Refilling rebuilds the rows below the sequence, so the indexes fetched at the start are
    // stale. New ones are built from the remembered row numbers.
    const QModelIndex newChan = poolModel->index(chanRow, 0, seqIndex);
    ui->channelView->setCurrentIndex(newChan);
    if (select)
        ui->segmentView->setCurrentIndex(poolModel->index(row, 0, newChan));
    setModified();
    return true;
}

void StimEdit::appendSegment()
{
    noteRun(__func__);
    if (editable())
        insertSegment(0, 0, true);
}

void StimEdit::insSegment()
{
    // The new segment takes the current row, and the current segment moves down by one.
    if (editable())
        insertSegment(1, 0, true);
}

void StimEdit::duplSegment()
{
    if (!editable())
        return;
    // The copy goes in at the current row and pushes the original behind it, and nothing may stand
    // behind a continuous segment.
    if (sgm() && sgm()->segClass == Stim::Continuous) {
        okBox(QStringLiteral("Cannot duplicate a continuous segment !"));
        return;
    }
    insertSegment(2, 0, true);
}

void StimEdit::duplSegments()
{
    const QModelIndex cur = ui->segmentView->currentIndex();
    if (!editable() || !cur.isValid() || !curChan)
        return;
    const int r = cur.row();
    const int c = Tree::childCount(curChan);
    // The dialog is given the number of segments from the current one to the end: 4 with 5
    // segments and the current one at row 1.
    DuplicateSegments dialog(this, c - r);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int k = dialog.howMany->value(), m = dialog.howOften->value();
    const int chanRow = ui->channelView->currentIndex().row();
    for (int copy = 0; copy < m; ++copy) {
        const int e = r + k - 1;
        // The block is copied from its last segment to its first, each time to the place right
        // behind the block. With r = 1 and k = 2, row 2 is copied to row 3, then row 1 is copied
        // to row 3 and pushes the other copy to row 4, so the order is kept. The originals do not
        // move.
        for (int j = e; j >= r; --j) {
            // Fetched anew on each pass, because insertSegment rebuilds the list.
            const QModelIndex chanIndex = poolModel->index(chanRow, 0, ui->sequenceView->currentIndex());
            ui->segmentView->setCurrentIndex(poolModel->index(j, 0, chanIndex));
            insertSegment(3, e + 1, false);
        }
    }
    const QModelIndex chanIndex = poolModel->index(chanRow, 0, ui->sequenceView->currentIndex());
    ui->segmentView->setCurrentIndex(poolModel->index(r, 0, chanIndex));
}

bool StimEdit::canDeleteSegment(int row, bool report) const
{
    // The row goes in every channel of the current one's timing group: each of them must
    // allow it before any is touched.
    if (!curSeq || !curChan)
        return false;
    // A channel with separate timing has no group, so it is the only one asked.
    if (Stim::chanRec(curChan)->separateTiming)
        return canDeleteSegmentOf(curChan, row, report);
    for (int c = 1; c <= Tree::childCount(curSeq); ++c) {
        TreeNode ch = Tree::childNode(curSeq, c);
        if ((ch == curChan || !Stim::chanRec(ch)->separateTiming) && !canDeleteSegmentOf(ch, row, report))
            return false;
    }
    return true;
}

bool StimEdit::canDeleteSegmentOf(TreeNode channel, int row, bool report) const
{
    // Channels linked to this one name relevant X and Y segments in it.
    const int n = Tree::nodeIndex(channel);
    int largest = 0;
    for (int c = 1; curSeq && c <= Tree::childCount(curSeq); ++c) {
        const Stim::ChannelRec* ch = Stim::chanRec(Tree::childNode(curSeq, c));
        if (ch->linkedChannel != n)
            continue;
        // Relevant segments are numbered from 1 and rows from 0. Deleting row 1 is therefore
        // refused when a linked channel names segment 2.
        const bool x = ch->relXSegment == row + 1, y = ch->relYSegment == row + 1;
        if (x || y) {
            if (report)
                CoreProgram::error(QStringLiteral("Relevant %1 can't be deleted!")
                                       .arg(x && y ? QStringLiteral("X-Y-Segments")
                                                   : x ? QStringLiteral("X-Segment") : QStringLiteral("Y-Segment")));
            return false;
        }
        largest = qMax(largest, qMax(ch->relXSegment, ch->relYSegment));
    }
    // The relevant numbers are not adjusted by a deletion, so each has to exist afterwards too.
    // With 3 segments and a relevant segment 3, deleting row 0 would leave 2, and is refused.
    if (Tree::childCount(channel) - 1 < largest) {
        if (report)
            CoreProgram::error(QStringLiteral("Must keep enough segments to have valid relevant segments!"));
        return false;
    }
    return true;
}

bool StimEdit::delSegment()
{
    noteRun(__func__);
    const QModelIndex cur = ui->segmentView->currentIndex();
    if (!editable() || !curSeq || !curChan || !curSeg || !cur.isValid())
        return false;
    const Stim::ChannelRec* current = chan();
    // Channels with shared timing are judged by the first channel of the sequence, one with
    // separate timing by itself.
    TreeNode timing = current->separateTiming ? curChan : Tree::childNode(curSeq, 1);
    if (Tree::childCount(timing) <= 1) {
        okBox(QStringLiteral("You cannot delete all segments of a Stimulus channel!"));
        return false;
    }
    if (Tree::childCount(curChan) < 2)
        return false;
    const int a = cur.row();
    // Asked for the whole timing group before the tree is touched, so a refusal leaves every
    // channel as it was.
    if (!canDeleteSegment(a, true))
        return false;
    const int chanRow = ui->channelView->currentIndex().row();
    {
        QMutexLocker lock(&m_workLock);
        for (int c = Tree::childCount(curSeq); c >= 1; --c) {
            TreeNode ch = Tree::childNode(curSeq, c);
            const bool same = ch == curChan;
            if (current->separateTiming ? !same : Stim::chanRec(ch)->separateTiming)
                continue;
            // A channel of the group that is too short has no segment at this row and is passed
            // over, and one with a single segment keeps it.
            TreeNode seg = Tree::childNode(ch, a + 1);
            if (seg && Tree::childCount(ch) > 1)
                workTree->removeNode(seg);
        }
    }
    // The node may be gone, so the pointer is cleared before the list is filled again.
    curSeg = nullptr;
    const QModelIndex seqIndex = ui->sequenceView->currentIndex();
    fillSequenceItems(seqIndex);
    const QModelIndex chanIndex = poolModel->index(chanRow, 0, seqIndex);
    ui->channelView->setCurrentIndex(chanIndex);
    // The segment in front becomes current, or the new first one when row 0 was deleted.
    ui->segmentView->setCurrentIndex(poolModel->index(qMax(0, a - 1), 0, chanIndex));
    setModified();
    return true;
}

void StimEdit::editFileTemplate()
{
    noteRun(__func__);
    if (!curSeq || !curChan || reviewMode)
        return;
    const double h = seq()->sampleInterval;
    // Written this way round so that a value that is not a number is turned away too. The interval
    // is the divisor below.
    if (!(h > 0))
        return;
    // Rounded and not cut, because the quotient of two floating point times can fall just below
    // the whole number: 999.9999 has to count as 1000 points.
    const int d = int(std::round(StimSweep::MaxChannelDuration(curSeq, curChan) / h));
    const QString poolPath = Settings::Path(Settings::PathKey::StimPool);
    // Without a pool path a made-up file name is used, so the folder becomes the current
    // directory.
    const QString folder = QFileInfo(poolPath.isEmpty() ? QStringLiteral("./x") : poolPath).absolutePath() + '/';
    FileTemplateEdit dialog(this, seq(), chan(), d, folder);
    if (dialog.exec() && dialog.adjustSegmentsChecked())
        adjustToTemplate(dialog.points());
}

void StimEdit::adjustToTemplate(int points)
{
    if (!curSeq || !curChan || !editable())
        return;
    const double h = seq()->sampleInterval;
    const int d = int(std::round(StimSweep::MaxChannelDuration(curSeq, curChan) / h));
    double l = std::abs(d - points) * h;
    const int chanRow = ui->channelView->currentIndex().row();
    // Deleting a segment rebuilds the list, so each step selects its row again by number. sgm,
    // delSegment and segDurationChanged then work on that segment.
    auto selectRow = [&](int row) {
        const QModelIndex chanIndex = poolModel->index(chanRow, 0, ui->sequenceView->currentIndex());
        ui->channelView->setCurrentIndex(chanIndex);
        ui->segmentView->setCurrentIndex(poolModel->index(row, 0, chanIndex));
    };
    if (points < d) {
        // The template is shorter: shorten the channel from its end.
        const int before = Tree::childCount(curChan);
        for (int row = before - 1; row >= 0; --row) {
            selectRow(row);
            if (!sgm())
                break;
            const double o = sgm()->duration;
            // The time still to be removed fits into this segment and leaves at least one sample.
            // With segments of 10 and 5 ms, a 1 ms interval and 7 ms to remove, the second is
            // deleted, 2 ms are left over, and the first is set to 8 ms.
            if (l < o && o - l >= h) {
                segDurationChanged(o - l);
                break;
            }
            // A segment that may not be deleted, or the only one of the channel, is cut to one
            // sample interval instead. After a deletion the rest can turn out slightly negative,
            // and the next segment is then lengthened by that amount.
            if (before > 1 && canDeleteSegment(row, false) && delSegment()) {
                l -= o;
            } else {
                segDurationChanged(h);
                l -= o - h;
            }
        }
    } else if (points > d) {
        // Only a longer template needs more stimulus; an equal one leaves the segments alone.
        appendSegment();
        // appendSegment has made the new segment current, so the missing time goes to it.
        segDurationChanged(l);
    }
}

void StimEdit::seqItemChanged(QStandardItem* item)
{
    // Only top-level items are sequences. Changes to channel and segment rows end here.
    if (!item || item->parent() || item->model() != poolModel)
        return;
    const int row = item->row();
    // Tool tips and refills change items too; only a text that differs from the sequence's
    // label is a rename.
    TreeNode sequence = row == m_workRow ? curSeq : (pool ? pool->rootChild(row + 1) : nullptr);
    if (sequence && Tree::labelString(sequence) == item->text())
        return;
    QByteArray name = Tree::labelBytes(item->text());
    // A name left empty falls back to the default one.
    if (name.isEmpty())
        name = "New Sequence";
    const QByteArray unique = uniquePoolLabel(poolModel, name, row);
    {
        // Setting the text changes the item again and would lead back into this method. The
        // blocked model does not tell the view either, hence the explicit update below.
        const QSignalBlocker block(poolModel);
        item->setText(Tree::labelString(unique));
        item->setToolTip(item->text());
    }
    ui->sequenceView->viewport()->update();
    if (curSeq && row == m_workRow) {
        // The pool takes the new label when the work copy is written back.
        QMutexLocker lock(&m_workLock);
        Tree::setNodeLabel(curSeq, unique);
    }
    setModified();
}

bool StimEdit::moveSegment(int from, int to)
{
    if (!editable() || !curSeq || !curChan)
        return false;
    const int count = Tree::childCount(curChan);
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return false;
    // 1-based insertion position counted before the source row is taken out.
    const int insertAt = (from < to ? to + 1 : to) + 1;
    // After the move no segment may stand behind a continuous one.
    auto keepsContinuousLast = [&](TreeNode ch) {
        const int n = Tree::childCount(ch);
        // A channel too short for either row cannot make the same move.
        if (from >= n || to >= n)
            return false;
        const bool movedContinuous = Stim::segRec(Tree::childNode(ch, from + 1))->segClass == Stim::Continuous;
        const bool lastContinuous = Stim::segRec(Tree::childNode(ch, n))->segClass == Stim::Continuous;
        // A continuous segment may go to the last place only, and another segment may not take the
        // last place from a continuous one. With 4 segments the last row is 3.
        if (movedContinuous)
            return to == n - 1;
        return !(lastContinuous && to == n - 1);
    };
    if (!keepsContinuousLast(curChan)) {
        okBox(QStringLiteral("Cannot append a segment after a continuous segment!"));
        // The list may already show the dropped order, so it is filled again from the unchanged
        // tree.
        refillCurrentSequence();
        return false;
    }
    const int chanRow = Tree::nodeIndex(curChan) - 1;
    {
        QMutexLocker lock(&m_workLock);
        if (!chan()->separateTiming) {
            for (int c = Tree::childCount(curSeq); c >= 1; --c) {
                TreeNode ch = Tree::childNode(curSeq, c);
                // The current channel is moved after the loop, and channels with separate timing
                // stay out of the move.
                if (ch == curChan || Stim::chanRec(ch)->separateTiming)
                    continue;
                if (!keepsContinuousLast(ch)) {
                    okBox(QStringLiteral("Cannot append a segment after a continuous segment!"));
                    continue;
                }
                workTree->moveChild(ch, from + 1, insertAt);
            }
        }
        // Moving row 0 to row 2 gives insertAt 4: segment 1 goes in front of the place 4 counted
        // before it is taken out, and so ends up as segment 3.
        workTree->moveChild(curChan, from + 1, insertAt);
    }
    curSeg = nullptr;
    const QModelIndex seqIndex = ui->sequenceView->currentIndex();
    fillSequenceItems(seqIndex);
    const QModelIndex chanIndex = poolModel->index(chanRow, 0, seqIndex);
    ui->channelView->setCurrentIndex(chanIndex);
    ui->segmentView->setCurrentIndex(poolModel->index(to, 0, chanIndex));
    setModified();
    return true;
}

int StimEdit::deleteSegments(int count)
{
    const QModelIndex cur = ui->segmentView->currentIndex();
    if (!editable() || !curChan || !cur.isValid() || count < 1)
        return 0;
    const int r = cur.row();
    // With 5 segments, asking for 9 from row 0 is cut to 4, and from row 2 to 3.
    const int c = Tree::childCount(curChan);
    if (c < 2) {
        okBox(QStringLiteral("You cannot delete all segments of a Stimulus channel!"));
        return 0;
    }
    // At least one segment always remains.
    count = qMin(count, r == 0 ? c - 1 : c - r);
    const int chanRow = Tree::nodeIndex(curChan) - 1;
    int deleted = 0;
    // Deleted from the last row back to the first, so the rows still to come keep their numbers.
    // For r = 2 and count = 3 these are 4, 3 and 2.
    for (int row = r + count - 1; row >= r; --row) {
        const QModelIndex chanIndex = poolModel->index(chanRow, 0, ui->sequenceView->currentIndex());
        ui->segmentView->setCurrentIndex(poolModel->index(row, 0, chanIndex));
        // A refusal, for example because of a relevant segment, ends the loop. The segments behind
        // it are already gone, and the result says how many.
        if (!delSegment())
            break;
        ++deleted;
    }
    return deleted;
}

void StimEdit::delSegments()
{
    if (!editable() || !curChan)
        return;
    bool ok = false;
    // The upper bound is simply the largest int, because deleteSegments cuts the number to what
    // the channel can spare.
    const int count = QInputDialog::getInt(this, tr("Delete Segments ..."),
                                           tr("How many segments do you want to delete:"), 1, 1, 2147483647, 1, &ok);
    if (ok)
        deleteSegments(count);
}
